#pragma once
// The viewer's connection to one camera and its decoding loop: creates and
// starts the camera, waits for the connection while showing progress, sets
// the resolution of the site's size class, checks the device's permission for
// handheld viewers, then decodes the queued frames. Deletes every camera of
// the library before it ends.

#include <cstdint>
#include <mutex>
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

  // Runs one synchronous IPCamCommand on the camera, never overlapping the
  // clearing of the handle before the cameras are deleted: IPCAM_IS_NULL when
  // there is no camera (not made yet, or being deleted).
  int Command(IPCamCommandRecord* record);

  // The camera handle; null before IPCamCreate and once deletion begins.
  IPCamHandle Camera() const;

  // The status line's texts, formatted as printf does.
  void ShowStatus(const char* format, ...);
  void ShowCameraStatus();

 protected:
  uint32_t Run() override;

 private:
  void ClearCamera();

  IPCamStreamInfo streamInfo{};
  mutable std::mutex cameraLock_;  // held across each Command and the clearing
  IPCamHandle camera_ = nullptr;
};

// The name under which a camera status is shown ("Unknow status:%d\n" for
// codes without one).
std::string CameraStatusText(int status);
