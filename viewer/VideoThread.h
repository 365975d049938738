#pragma once
// The viewer's connection to one camera and its decoding loop: creates and
// starts the camera, waits for the connection while showing progress, sets
// the resolution of the site's size class, checks the device's permission for
// handheld viewers, then decodes the queued frames. Deletes every camera of
// the library before it ends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "camera/IPCam.h"
#include "viewer/FrameDecoder.h"
#include "viewer/SiteList.h"
#include "viewer/TextLine.h"
#include "viewer/WorkerThread.h"

class VideoThread : public WorkerThread {
 public:
  // Parked; the decoder opens for MPEG-4 (its exception reaches the caller).
  VideoThread();
  ~VideoThread() override;

  // Set by the Start command before Resume.
  SiteRecord site{};
  TextLine* statusWindow = nullptr;  // null shows nothing
  uint64_t statusRun = 0;            // the run the status texts belong to

  FrameDecoder decoder;  // the render thread converts its picture

  // Runs one synchronous IPCamCommand on the camera: IPCAM_IS_NULL when
  // there is no camera (not made yet, or being deleted). The deletion of the
  // camera ends a command under way at once.
  int Command(IPCamCommandRecord* record);

  // Asks the device one of the thread's own questions (code 3, 4, 4132) on
  // a helper thread and waits for the answer or for the stop, whichever
  // comes first; IPCAM_IS_OVER when the stop came first. The question left
  // running then is ended by the camera's deletion, and the body waits for
  // it before it ends.
  template <typename Record>
  int Ask(Record* record) {
    return Ask(AsCommandRecord(record), sizeof(Record));
  }

  // The camera handle; null before IPCamCreate and once deletion begins.
  IPCamHandle Camera() const;

  // The status line's texts, formatted as printf does.
  void ShowStatus(const char* format, ...);
  void ShowCameraStatus();

 protected:
  uint32_t Run() override;

 private:
  struct Question;
  int Ask(IPCamCommandRecord* record, size_t size);
  // Clears the camera, deletes every camera of the library and waits for a
  // question still running; the result of IPCamAllDelete.
  int DeleteCameras();
  void ClearCamera();

  void ShowText(const std::u16string& text);
  void Pace(int queueLength, bool keyFrame);

  IPCamStreamInfo streamInfo{};
  // Read by the dialog's command thread while this thread sets and clears it.
  std::atomic<IPCamHandle> camera_{nullptr};
  std::unique_ptr<Question> question_;  // the question left running by a stop
};

// The name under which a camera status is shown ("Unknow status:%d\n" for
// codes without one).
std::string CameraStatusText(int status);

// The lowest resolution flag of a site's size class (0 Small, 1 Middle,
// 2 Big; any other value as Small) that the mask offers; 0 when none.
int32_t ResolutionFlagFor(uint32_t mask, int32_t videoSize);

// A code-4 record that leaves every setting as it is (each field -1).
IPCamVideoParams InitSetVideoRecord();

// The frame loop's pause after a record taken at queue length q: the ms to
// sleep (0 a yield), or kNoPacingPause.
inline constexpr int kNoPacingPause = -1;
int PacingPauseMs(int q, int lowMark, int highMark, bool keyFrame);

// A site's host as the 8-bit text handed to IPCamCreate: at most 100 bytes.
std::string HostText(const char16_t (&field)[100]);

// The status text of the connection wait's n-th turn (n from 1).
std::string ConnectingText(int n);
