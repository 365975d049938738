#pragma once
// The viewing dialog: the program's only top-level dialog. It owns the
// current site, the video and render threads of a running video, the site
// caption and status line, the eight PTZ and output buttons, the soft keys
// and the cover test's timer.

#include <QIcon>
#include <QImage>
#include <QPoint>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "camera/IPCam.h"
#include "resources/ResourceIds.h"
#include "viewer/RenderThread.h"
#include "viewer/ScreenMemory.h"
#include "viewer/SiteList.h"
#include "viewer/TextLine.h"
#include "viewer/VideoThread.h"
#include "viewer/dialogs/CameraDeletion.h"
#include "viewer/dialogs/CommandWorker.h"
#include "viewer/ui/CoverTest.h"
#include "viewer/ui/Dialog.h"

class QEventLoop;
class QLabel;

// 0 free; 1 held by StartVideo or StopVideo; 2 held by a cover-test tick.
// The viewing dialog changes it only through its VideoBusyHold.
extern std::atomic<int32_t> VideoBusy;
// 1 while the Site command runs.
extern std::atomic<int32_t> SiteBusy;

// The eight panel buttons in layout order.
inline constexpr int PanelButtonIds[8] = {res::kPtzLeftButton, res::kPtzUpButton,   res::kPtzDownButton,
                                          res::kPtzRightButton, res::kZoomInButton, res::kZoomOutButton,
                                          res::kOutput1Button,  res::kOutput2Button};

// A PTZ command record with every field unset; the caller sets the action.
IPCamPtzCommand InitPtzCommandRecord();

// "Small", "Middle" or "Big" for any stored video size (taken modulo 3, a
// negative value included).
const char16_t* VideoSizeName(int32_t videoSize);
// The site caption's text, cut to 127 characters.
std::u16string SiteCaptionText(const SiteRecord& site);

// What the site list's modal run gave the Site command.
struct SiteListOutcome {
  int result = ui::IDCANCEL;  // IDOK, IDCANCEL or -1
  int selectedIndex = -1;
  bool closedByCover = false;
};
// Runs the site list modally over the viewing dialog: by default the site
// list dialog; tests put in their own.
using SiteListRunner = std::function<SiteListOutcome(ui::Dialog* parent)>;
void SetSiteListRunner(SiteListRunner runner);  // an empty runner restores the default

class MainDialog : public ui::Dialog {
  Q_OBJECT
 public:
  static constexpr int kTimerId = 1;  // the cover test's window timer

  MainDialog();
  ~MainDialog() override;

  SiteRecord currentSite{};
  // Both exist only while a video runs (between Start and Stop).
  std::unique_ptr<VideoThread> videoThread;
  std::unique_ptr<RenderThread> renderThread;
  ui::CoverWatch cover;
  uint8_t ptzPanelShown = 0;
  ViewRect captionRect{};
  ViewRect statusRect{};
  // The controls kSiteCaption and kStatusLine show these texts.
  TextLine siteCaption;
  TextLine statusLine;
  QIcon appIcon;

  void StartVideo();
  void StopVideo();
  void OnSite();
  void OnStream(int n);
  void SendDvrKey(int32_t key);
  void SendPtzAction(int32_t action);
  void ToggleOutput(int output);
  void ShowInfo();
  void HideInfo();
  void OnPtzControl();
  void ShowPtzPanel();
  void HidePtzPanel();
  void OnSnapshot();
  void OnGprs();
  void OnExit();
  void UpdateSiteCaption();

  // The screen memory the render thread draws into (null before the dialog
  // runs).
  ScreenMemory* Screen() const { return screen_.get(); }
  // Waits until every device command handed over has reached the device.
  void WaitForCommands() { commands_.WaitIdle(); }
  // A stopped run's camera is still being deleted.
  bool DeletingCamera() const { return deletion_.Busy(); }
  // After the dialog's end: runs the event loop until the camera still being
  // deleted is gone, so that the window system's events are still handled.
  void WaitForCameraDeletion();
  bool PictureBuffersReady() const { return buffersReady_; }

 protected:
  bool OnInitDialog() override;
  void DestroyWindow() override;
  bool OnCommand(int id) override;
  void OnTimer(int id) override;
  bool PreTranslateMessage(const ui::Message& message) override;
  void paintEvent(QPaintEvent* event) override;
  // False when the two picture buffers cannot be had.
  virtual bool AllocatePictureBuffers();

 private:
  void Layout();
  void SwitchDisplayMode();
  // Stops, joins and deletes the render thread, then stops the video thread
  // and hands it to the camera deletion, which joins and deletes it once
  // the device command under way has ended. True when it began a deletion.
  bool EndThreads();
  // On this thread once a camera deletion has ended: a Start chosen
  // meanwhile begins.
  void OnCameraDeleted();
  void EndLibrary();
  // Runs a device command on the command thread for the running video's
  // camera; nothing when no video runs.
  void RunDeviceCommand(std::function<void(VideoThread&)> command);
  void MoveTextLine(int id, TextLine& line, const ViewRect& rect);
  void ShowTextLines(bool shown);
  // A text line's label: what workers write is shown at most once per
  // 100 ms (the latest text then), what this thread writes at once.
  struct TextLineLabel {
    std::atomic<bool> pending{false};            // a worker's change waits to be shown
    std::chrono::steady_clock::time_point shown;  // this thread only
  };
  void ConnectTextLine(TextLine& line, int id, TextLineLabel& shown);
  QLabel* Label(int id) const;
  // Asks for a repaint of what the drawings changed.
  void RepaintScreen();
  // Where the screen's top left corner lies in the dialog's coordinates.
  QPoint ScreenOrigin() const;

  std::unique_ptr<ScreenMemory> screen_;
  QImage shown_;  // what a paint converts for the backing store; kept so that no paint allocates
  std::atomic<bool> screenDrawn_{false};
  std::atomic<bool> repaintPending_{false};
  TextLineLabel captionLabel_;
  TextLineLabel statusLabel_;
  CommandWorker commands_;
  // The stopped video thread while the deletion joins it (that thread's
  // alone then); declared before the deletion, which goes first.
  std::unique_ptr<VideoThread> endingVideo_;
  CameraDeletion deletion_;
  bool startPending_ = false;  // a Start waits for the camera deletion
  QEventLoop* deletionLoop_ = nullptr;  // WaitForCameraDeletion's
  bool libraryStarted_ = false;
  bool buffersReady_ = false;
};
