#include "viewer/dialogs/MainDialog.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/Clock.h"
#include "viewer/FrameQueue.h"
#include "viewer/PictureState.h"
#include "viewer/dialogs/SiteListDialog.h"
#include "viewer/ui/CoverTest.h"
#include "viewer/ui/Shell.h"

// 0 when free, 1 while a Start or Stop is under way, 2 while OnTimer makes its cover test.
std::atomic<int32_t> VideoBusy{0};
std::atomic<int32_t> SiteBusy{0};

using namespace res;

namespace {

constexpr int kCoverPeriodMs = 100;
constexpr int kPauseMs = 100;
// The video stops at the tenth covered tick in a row; a Smartphone closes
// the dialog past the thirtieth.
constexpr ui::CoverLimit kCoverStopLimit{10, ui::CoverLimit::kAt};
constexpr ui::CoverLimit kCoverCloseLimit{30, ui::CoverLimit::kAbove};
constexpr int kCaptionLimit = 127;
// A worker's text reaches its label at most this often.
constexpr int kTextLineRepaintMs = 100;
// How long a Stop waits for the camera deletion on the window's thread, so
// that a device that answers its teardown at once is gone with the Stop.
constexpr std::chrono::milliseconds kDeletionGrace{150};

constexpr char16_t kStopText[] = u"Stop";
constexpr char16_t kDeletingText[] = u"Stop: deleting the camera...";
constexpr char16_t kDeletingThenStartText[] = u"Deleting the camera... the video starts after it";

constexpr char kUnreadableListMessage[] = "The site list %1 could not be read: %2.";
constexpr char kUnreadableUserListMessage[] =
    "The site list %1 could not be read: %2. Changes to the sites will not be saved over it.";

// Above the menu bar, the status line's row and the caption's rows over it,
// both a little right of the bar's left edge. The PTZ panel covers those
// rows in five columns.
constexpr int kStatusRows = 1;
constexpr int kCaptionRows = 2;
constexpr int kTextIndent = 2;
constexpr int kPanelColumns = 5;
constexpr int kPanelGap = 1;  // a button is this much narrower and lower than its cell

// The panel's grid: a cross of directions in the first three columns, zoom
// in the fourth, the outputs in the fifth.
struct PanelCell {
  int button, column, row;
};
constexpr PanelCell kPanelCells[] = {
    {kPtzLeftButton, 0, 1}, {kPtzUpButton, 1, 0},   {kPtzDownButton, 1, 2}, {kPtzRightButton, 2, 1},
    {kZoomInButton, 3, 0},  {kZoomOutButton, 3, 1}, {kOutput1Button, 4, 0}, {kOutput2Button, 4, 1},
};

struct PtzBinding {
  int button;
  int key;
  int32_t action;
};
constexpr PtzBinding kPtzBindings[] = {
    {kPtzUpButton, Qt::Key_2, IPCAM_PTZ_UP},        {kPtzDownButton, Qt::Key_8, IPCAM_PTZ_DOWN},
    {kPtzLeftButton, Qt::Key_4, IPCAM_PTZ_LEFT},    {kPtzRightButton, Qt::Key_6, IPCAM_PTZ_RIGHT},
    {kZoomInButton, Qt::Key_3, IPCAM_PTZ_ZOOM_IN}, {kZoomOutButton, Qt::Key_9, IPCAM_PTZ_ZOOM_OUT},
};

SiteListOutcome RunSiteListDialog(ui::Dialog* parent) {
  SiteListDialog list(parent);
  SiteListOutcome outcome;
  outcome.result = list.DoModal();
  outcome.selectedIndex = list.selectedIndex;
  outcome.closedByCover = list.closedByCover != 0;
  return outcome;
}
SiteListRunner siteListRunner = &RunSiteListDialog;

// VideoBusy for one Start, Stop or cover-test tick: every change of it goes
// through a hold. The hold takes it from 0 to its holder's value and, when
// it took it, gives it back on every way out unless another holder has it.
class VideoBusyHold {
 public:
  enum Holder : int32_t { kStartOrStop = 1, kCoverTick = 2 };
  // What the hold found: it took VideoBusy, or a tick or a Start or Stop
  // held it already.
  enum Kind { kTaken, kCoverTestHolds, kOtherHolds };

  explicit VideoBusyHold(Holder holder) : holder_(holder) {
    int32_t expected = 0;
    if (VideoBusy.compare_exchange_strong(expected, holder)) kind_ = kTaken;
    else kind_ = expected == kCoverTick ? kCoverTestHolds : kOtherHolds;
    owed_ = kind_ == kTaken;
  }
  ~VideoBusyHold() {
    if (!owed_) return;
    int32_t expected = holder_;
    VideoBusy.compare_exchange_strong(expected, 0);
  }
  VideoBusyHold(const VideoBusyHold&) = delete;
  VideoBusyHold& operator=(const VideoBusyHold&) = delete;
  Kind Held() const { return kind_; }
  // Start's end: VideoBusy becomes 0 whatever it holds, whoever took it.
  void Clear() {
    VideoBusy.exchange(0);
    owed_ = false;
  }

 private:
  Holder holder_;
  Kind kind_;
  bool owed_;  // to be given back on the way out
};

// SiteBusy held for one Site command, let go on every way out.
class SiteBusyHold {
 public:
  // Refuses a second Site command that arrives while the first is still showing its list.
  SiteBusyHold() {
    int32_t expected = 0;
    taken_ = SiteBusy.compare_exchange_strong(expected, 1);
  }
  ~SiteBusyHold() {
    if (taken_) SiteBusy.store(0);
  }
  SiteBusyHold(const SiteBusyHold&) = delete;
  SiteBusyHold& operator=(const SiteBusyHold&) = delete;
  bool Taken() const { return taken_; }

 private:
  bool taken_;
};

void StopAndWait(WorkerThread& thread) {
  thread.Stop();
  try {
    thread.Wait();
  } catch (...) {
    // The thread object goes all the same.
  }
}

void ClearFrameQueue() {
  // No producer exists here: both threads have been joined and the camera
  // client's threads have ended with the video thread.
  FrameQueue.Clear();
}

}  // namespace

// Starts from all zero bytes, then sets the listed fields to -1. SendPtzAction replaces only the
// action.
IPCamPtzCommand InitPtzCommandRecord() {
  IPCamPtzCommand record;
  std::memset(&record, 0, sizeof(record));
  record.code = IPCAM_CMD_PTZ;
  record.ptzModel = -1;
  record.ptzId = -1;
  record.baudRate = -1;
  record.speed = -1;
  record.action = -1;
  record.presetNumber = -1;
  return record;
}

const char16_t* VideoSizeName(int32_t videoSize) {
  static const char16_t* const names[kVideoSizeCount] = {u"Small", u"Middle", u"Big"};
  return names[((videoSize % kVideoSizeCount) + kVideoSizeCount) % kVideoSizeCount];
}

std::u16string SiteCaptionText(const SiteRecord& site) {
  const std::u16string name = FieldText(site.name);
  const std::u16string host = FieldText(site.host);
  if (name.empty() && host.empty()) return u"SITE:  --------\n-.-.-.- : - (---)";
  // One pass over the format, so that a "%3" in a name or host stays as it is.
  const QString text = QStringLiteral("SITE:  %1\n%2:%3 STREAM%4 (%5)")
                           .arg(QString::fromStdU16String(name), QString::fromStdU16String(host),
                                QString::number(site.port), QString::number(static_cast<int>(site.streamIndex) + 1),
                                QString::fromUtf16(VideoSizeName(site.videoSize)));
  return std::u16string(Utf16Cut(text.toStdU16String(), kCaptionLimit));
}

// An empty runner brings back the real dialog.
void SetSiteListRunner(SiteListRunner runner) { siteListRunner = runner ? std::move(runner) : &RunSiteListDialog; }

MainDialog::MainDialog() : Dialog(kViewingDialogTemplate, nullptr), appIcon(ui::LoadIcon(kAppIcon)) {
  std::memset(&currentSite, 0, sizeof(currentSite));
}

MainDialog::~MainDialog() {
  // Only a dialog that never ran its teardown still has threads here.
  commands_.CancelPending();
  EndThreads();
  // The program ends when the last camera is deleted, and the library then.
  deletion_.Wait();
  EndLibrary();
}

bool MainDialog::EndThreads() {
  if (renderThread) {
    StopAndWait(*renderThread);
    renderThread.reset();
  }
  if (!videoThread) return false;
  videoThread->Stop();
  // Its own until the deletion ends; the dialog makes no video thread before.
  endingVideo_ = std::move(videoThread);
  deletion_.Begin(
      [this] {
        StopAndWait(*endingVideo_);
        // No command may still use the thread object when it goes.
        commands_.CancelAndWait();
        endingVideo_.reset();
        ClearFrameQueue();
      },
      [this] { QMetaObject::invokeMethod(this, [this] { OnCameraDeleted(); }, Qt::QueuedConnection); });
  return true;
}

void MainDialog::OnCameraDeleted() {
  // A later Stop's deletion may have begun since: its own end comes after.
  if (deletion_.Busy()) return;
  if (deletionLoop_) deletionLoop_->quit();
  // A dialog on its way out starts nothing: its teardown would only have to
  // delete that camera too.
  if (!Running() || Ending()) {
    startPending_ = false;
    return;
  }
  if (startPending_) {
    startPending_ = false;
    StartVideo();
  } else if (statusLine.Text() == kDeletingText) {
    // Only the deletion's own text: another may have come since.
    statusLine.Set(kStopText);
  }
}

void MainDialog::WaitForCameraDeletion() {
  QEventLoop loop;
  deletionLoop_ = &loop;
  // A deletion still busy now posts its end after this.
  if (deletion_.Busy()) loop.exec();
  deletionLoop_ = nullptr;
}

void MainDialog::EndLibrary() {
  if (libraryStarted_) IPCamUninit();
  libraryStarted_ = false;
}

QLabel* MainDialog::Label(int id) const { return ControlAs<QLabel>(id); }

void MainDialog::ConnectTextLine(TextLine& line, int id, TextLineLabel& shown) {
  QLabel* label = Label(id);
  if (!label) return;
  // A change queued for a label of an earlier window never came.
  shown.pending.store(false);
  // Workers only queue a repaint; the text is read on this thread, and Qt
  // gets the copy that Text() makes under the line's lock (a race in Qt's
  // own copying would not be reported by the thread checks).
  auto show = [&line, label, &shown] {
    shown.pending.store(false);
    shown.shown = std::chrono::steady_clock::now();
    label->setText(QString::fromStdU16String(line.Text()));
  };
  // The status line changes with every frame: shown that often, its label
  // and the picture under it would be repainted for text nobody can read.
  auto showInTime = [label, show, &shown] {
    const auto due = shown.shown + std::chrono::milliseconds(kTextLineRepaintMs);
    const auto now = std::chrono::steady_clock::now();
    if (now >= due) return show();
    QTimer::singleShot(std::chrono::ceil<std::chrono::milliseconds>(due - now), label, show);
  };
  line.SetChangedHandler([label, show, showInTime, &shown] {
    if (QThread::currentThread() == label->thread()) return show();
    if (!shown.pending.exchange(true)) QMetaObject::invokeMethod(label, showInTime, Qt::QueuedConnection);
  });
  show();
}

bool MainDialog::OnInitDialog() {
  Dialog::OnInitDialog();
  cover.Reset();
  ptzPanelShown = 0;
  setWindowIcon(appIcon);
  if (ui::HandheldScreen* screen = ui::HandheldScreen::Instance()) screen->setWindowIcon(appIcon);
  CenterWindow();

  const QSize metrics = ui::ScreenMetrics();
  screen_ = std::make_unique<ScreenMemory>(metrics.width(), metrics.height());
  screen_->SetChangedHandler([this] {
    screenDrawn_.store(true);
    if (!repaintPending_.exchange(true))
      QMetaObject::invokeMethod(
          this, [this] {
            repaintPending_.store(false);
            RepaintScreen();
          },
          Qt::QueuedConnection);
  });
  ConnectTextLine(siteCaption, kSiteCaption, captionLabel_);
  ConnectTextLine(statusLine, kStatusLine, statusLabel_);
  statusLine.Set(QStringLiteral("V%1 Scr: %2X%3")
                     .arg(QString::fromUtf8(ui::kVersion), QString::number(metrics.width()),
                          QString::number(metrics.height()))
                     .toStdU16String());

  std::string platformType;
  if (ui::GetPlatformType(&platformType)) IsSmartPhone.store(platformType == "SmartPhone" ? 1 : 0);
  DialogRect = WindowRect();
  SetTimer(kTimerId, kCoverPeriodMs);

  if (!CreateMenuBar(kViewingMenuBar)) return true;
  OverrideBackKey();
  Layout();

  SiteListProblem problem;
  if (!LoadSiteList(&problem)) {
    const QString text = QString::fromUtf8(problem.userFile ? kUnreadableUserListMessage : kUnreadableListMessage)
                             .arg(QString::fromStdString(problem.path), QString::fromStdString(problem.reason));
    ui::AppMessageBox(this, text);
  }
  if (!SiteList.empty()) currentSite = SiteList.front();
  else std::memset(&currentSite, 0, sizeof(currentSite));
  UpdateSiteCaption();
  if (ui::HandheldScreen* screen = ui::HandheldScreen::Instance()) screen->BringToFront();

  IPCamInit();
  libraryStarted_ = true;

  if (ui::AvailablePhysicalMemory() <= 3ull * PictureBufferSize.load()) {
    ui::AppMessageBox(this, QStringLiteral("Out of memory!!!Viewer will not support Mega-Pixel."));
    MaxPictureWidth.store(kFallbackPictureWidth);
    MaxPictureHeight.store(kFallbackPictureHeight);
    PictureBufferSize.store(PictureBufferBytes(kFallbackPictureWidth, kFallbackPictureHeight));
  }
  buffersReady_ = AllocatePictureBuffers();
  if (!buffersReady_) {
    ui::AppMessageBox(this, QStringLiteral("Not enough memory for the picture buffers: video cannot be shown."));
  }
  return true;
}

// Either both buffers get the full size or both end up empty, and StartVideo refuses to run
// without them.
bool MainDialog::AllocatePictureBuffers() {
  try {
    PictureBuffer.assign(PictureBufferSize.load(), 0);
    RotatedBuffer.assign(PictureBufferSize.load(), 0);
    return true;
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  PictureBuffer = {};
  RotatedBuffer = {};
  return false;
}

void MainDialog::Layout() {
  QLabel* caption = Label(kSiteCaption);
  const int rowHeight = caption ? QFontMetrics(caption->font()).height() : 0;
  const ViewRect bar = ScreenToClient(ui::ToViewRect(MenuBar()->geometry()));
  statusRect = ViewRect{bar.left + kTextIndent, bar.top - kStatusRows * rowHeight, bar.right, bar.top};
  captionRect =
      ViewRect{bar.left + kTextIndent, statusRect.top - kCaptionRows * rowHeight, bar.right, statusRect.top};
  HidePtzPanel();
  // A fifth of the dialog's width, one pixel short and rounded toward zero,
  // so that the last column may end short of the right edge.
  const int columnWidth = (DialogRect.right - DialogRect.left) / kPanelColumns - 1;
  for (const PanelCell& cell : kPanelCells) {
    if (QWidget* button = Control(cell.button)) {
      button->setGeometry(captionRect.left + cell.column * columnWidth, captionRect.top + cell.row * rowHeight,
                          columnWidth - kPanelGap, rowHeight - kPanelGap);
      button->update();
    }
  }
}

void MainDialog::MoveTextLine(int id, TextLine& line, const ViewRect& rect) {
  if (QWidget* label = Control(id)) {
    label->setGeometry(ui::ToQRect(rect));
    label->update();
  }
  const ViewRect window = WindowRect();
  // The label is placed in the dialog's coordinates, but the render thread needs screen
  // coordinates, so the window's corner is added: left 2 in a window at 10 becomes 12.
  line.SetWindowRect(ViewRect{rect.left + window.left, rect.top + window.top, rect.right + window.left,
                              rect.bottom + window.top});
}

void MainDialog::ShowTextLines(bool shown) {
  for (int id : {kSiteCaption, kStatusLine})
    if (QWidget* label = Control(id)) label->setVisible(shown);
  siteCaption.SetVisible(shown);
  statusLine.SetVisible(shown);
}

void MainDialog::HidePtzPanel() {
  for (int id : PanelButtonIds)
    if (QWidget* button = Control(id)) button->hide();
  MoveTextLine(kSiteCaption, siteCaption, captionRect);
  MoveTextLine(kStatusLine, statusLine, statusRect);
}

void MainDialog::ShowPtzPanel() {
  MoveTextLine(kSiteCaption, siteCaption,
               ViewRect{captionRect.left, captionRect.top, captionRect.left + 1, captionRect.bottom});
  MoveTextLine(kStatusLine, statusLine, ViewRect{statusRect.left, statusRect.top, statusRect.left + 1, statusRect.bottom});
  for (int id : PanelButtonIds)
    if (QWidget* button = Control(id)) button->show();
}

void MainDialog::OnPtzControl() {
  ptzPanelShown = !ptzPanelShown;
  if (ptzPanelShown) ShowPtzPanel();
  else HidePtzPanel();
  // The press that led to this command may have paused drawing in PreTranslateMessage, so the
  // commands that leave the video running clear the pause themselves.
  DrawingPaused.store(0);
}

void MainDialog::ShowInfo() {
  ShowTextLines(true);
}

void MainDialog::HideInfo() {
  ShowTextLines(false);
}

void MainDialog::UpdateSiteCaption() { siteCaption.Set(SiteCaptionText(currentSite)); }

void MainDialog::StartVideo() {
  StopVideo();
  // A camera that never sends a picture must not seem to show the last
  // picture of the one before, under the new site's caption.
  if (screen_) ClearPictureArea(*screen_, DialogRect);
  if (FieldText(currentSite.host).empty()) return;
  if (!buffersReady_) {
    ui::AppMessageBox(this, QStringLiteral("Not enough memory for the picture buffers: video cannot be shown."));
    return;
  }
  // The library's deletion takes every camera: a camera made now would go
  // with the old one.
  if (deletion_.Busy()) {
    startPending_ = true;
    statusLine.Set(kDeletingThenStartText);
    return;
  }
  // Taking it never waits: every holder runs on this thread, so one that
  // holds it (a Start or Stop that this one interrupts) could not end first.
  VideoBusyHold hold(VideoBusyHold::kStartOrStop);
  if (hold.Held() == VideoBusyHold::kOtherHolds) return;

  ScrollY.store(0);
  WaitForKeyFrame.store(1);
  NewPicture.store(0);
  DrawingPaused.store(0);
  ScrollX.store(0);
  ClearFrameQueue();

  try {
    videoThread = std::make_unique<VideoThread>();
  } catch (const std::exception& e) {
    statusLine.Set(QStringLiteral("Video cannot start: %1").arg(QString::fromUtf8(e.what())).toStdU16String());
    hold.Clear();
    return;
  }
  videoThread->site = currentSite;
  videoThread->statusWindow = &statusLine;
  videoThread->statusRun = statusLine.BeginRun();

  renderThread = std::make_unique<RenderThread>();
  renderThread->screen = screen_.get();
  renderThread->caption = &siteCaption;
  renderThread->captionRun = siteCaption.BeginRun();
  if (currentSite.rotation != 0) {
    renderThread->mode.store(1);
    ShowTextLines(false);
  } else {
    renderThread->mode.store(0);
    ShowTextLines(true);
  }
  renderThread->videoDecoder = &videoThread->decoder;

  videoThread->Resume();
  renderThread->Resume();
  update();
  hold.Clear();
}

void MainDialog::StopVideo() {
  VideoBusyHold hold(VideoBusyHold::kStartOrStop);
  // Another Start or Stop holds it: both run on this thread, so it is one
  // that this call interrupts, and waiting for it would never end.
  if (hold.Held() == VideoBusyHold::kOtherHolds) return;

  startPending_ = false;
  // Commands still waiting for a slow device are moot once the video stops;
  // the one under way ends before the camera is deleted.
  commands_.CancelPending();
  const bool deleting = EndThreads();
  ui::RepaintWindowsAbove(this);
  // Only the deletion that this Stop began is waited for here.
  if (deleting ? deletion_.WaitFor(kDeletionGrace) : !deletion_.Busy()) {
    ClearFrameQueue();
    statusLine.Set(kStopText);
  } else {
    // The deletion empties the queue once the camera's threads have ended.
    statusLine.Set(kDeletingText);
  }
}

void MainDialog::RunDeviceCommand(std::function<void(VideoThread&)> command) {
  if (!videoThread) return;
  VideoThread* video = videoThread.get();
  commands_.Post([video, command] { command(*video); });
}

void MainDialog::SendDvrKey(int32_t key) {
  RunDeviceCommand([key](VideoThread& video) {
    IPCamDvrKey record{IPCAM_CMD_DVR_KEY, key};
    video.Command(AsCommandRecord(&record));
  });
  DrawingPaused.store(0);
}

void MainDialog::SendPtzAction(int32_t action) {
  RunDeviceCommand([action](VideoThread& video) {
    IPCamPtzCommand record = InitPtzCommandRecord();
    record.action = action;
    video.Command(AsCommandRecord(&record));
  });
  DrawingPaused.store(0);
}

void MainDialog::ToggleOutput(int output) {
  RunDeviceCommand([output](VideoThread& video) {
    IPCamIoParams read;
    std::memset(&read, 0, sizeof(read));
    read.code = IPCAM_CMD_GET_IO;
    if (video.Command(AsCommandRecord(&read)) < 0) return;
    // Starts from the device's answer, so the fields not changed here go back as they were read.
    // If the read fails, nothing is written.
    IPCamIoParams write = read;
    write.code = IPCAM_CMD_SET_IO;
    write.outputMode = IPCAM_IO_MODE_STATE;
    // Outputs are numbered from 1, the array from 0. Any nonzero state counts as on and becomes 0.
    uint8_t& state = write.outputs[output - 1];
    state = state == 0 ? 1 : 0;
    video.Command(AsCommandRecord(&write));
  });
  DrawingPaused.store(0);
}

// Only sets a request for the render thread; without a running video nothing happens.
void MainDialog::OnSnapshot() {
  if (renderThread) renderThread->snapshotRequested.store(1);
  DrawingPaused.store(0);
}

void MainDialog::OnGprs() {
  StopVideo();
  ui::ResolveOwnHostName();
}

void MainDialog::OnExit() {
  StopVideo();
  OnOK();
}

void MainDialog::OnStream(int n) {
  // Menu streams 1 to 16 become indexes 0 to 15. Only the current copy changes, not the entry in
  // SiteList.
  currentSite.streamIndex = static_cast<uint8_t>(n - 1);
  UpdateSiteCaption();
  StartVideo();
}

void MainDialog::OnSite() {
  SiteBusyHold hold;
  if (!hold.Taken()) return;
  StopVideo();
  KillTimer(kTimerId);
  platform::SleepMs(kPauseMs);
  const SiteListOutcome outcome = siteListRunner(this);
  if (outcome.closedByCover) {
    SiteBusy.store(0);
    OnCancel();
  }
  SetTimer(kTimerId, kCoverPeriodMs);
  if (outcome.result == ui::IDOK) {
    if (const std::optional<size_t> index = SelectedSiteIndex(outcome.selectedIndex)) {
      currentSite = SiteList[*index];
      // The caption is written before the video starts, so that the render
      // thread's own caption messages of the new run are not cut off.
      UpdateSiteCaption();
      StartVideo();
      return;
    }
  }
  UpdateSiteCaption();
}

bool MainDialog::OnCommand(int id) {
  for (const PtzBinding& binding : kPtzBindings) {
    if (binding.button == id) {
      SendPtzAction(binding.action);
      return true;
    }
  }
  if (id >= ChannelCommand(1) && id <= ChannelCommand(kChannelCount)) {
    SendDvrKey(id - kChannel1Command + 1);
    return true;
  }
  if (id >= StreamCommand(1) && id <= StreamCommand(kStreamCount)) {
    OnStream(id - kStream1Command + 1);
    return true;
  }
  switch (id) {
    case kSnapshotCommand: OnSnapshot(); return true;
    case kStartCommand: StartVideo(); return true;
    case kStopCommand: StopVideo(); return true;
    case kGprsCommand: OnGprs(); return true;
    case kChannelAllCommand: SendDvrKey(IPCAM_DVR_ALL_CHANNELS); return true;
    case kPtzControlCommand: OnPtzControl(); return true;
    case kInfoShowCommand: ShowInfo(); DrawingPaused.store(0); return true;
    case kInfoHideCommand: HideInfo(); DrawingPaused.store(0); return true;
    case kExitCommand: OnExit(); return true;
    case kSiteCommand: OnSite(); return true;
    case kOutput1Button: ToggleOutput(1); return true;
    case kOutput2Button: ToggleOutput(2); return true;
    default: return false;
  }
}

void MainDialog::OnTimer(int) {
  // Never beside a Start or Stop, nor inside another tick; the Stop that the
  // tick calls goes on while the tick holds it.
  VideoBusyHold hold(VideoBusyHold::kCoverTick);
  if (hold.Held() != VideoBusyHold::kTaken) return;
  const int16_t count = cover.Tick(this);
  if (kCoverStopLimit.ReachedBy(count)) StopVideo();
  else if (kCoverCloseLimit.ReachedBy(count) && IsSmartPhone.load()) OnCancel();
}

void MainDialog::SwitchDisplayMode() {
  // Drawing stays paused while the mode and the text lines change, so both belong together when it
  // goes on.
  DrawingPaused.store(1);
  const uint8_t mode = DisplayMode.load() == 0 ? 1 : 0;
  DisplayMode.store(mode);
  if (mode == 1) {
    ui::MessageBeep(ui::kMbOk);
    HideInfo();
  } else {
    ui::MessageBeep(ui::kMbIconHand);
    ShowInfo();
    ui::RepaintWindowsAbove(this);
  }
  DrawingPaused.store(0);
}

// Returning true swallows the message. That happens only for Enter; scroll and camera keys act
// here and are still passed on.
bool MainDialog::PreTranslateMessage(const ui::Message& message) {
  switch (message.type) {
    case ui::Message::kLButtonDown:
      DrawingPaused.store(1);
      // Gives a drawing already under way a moment to end before the press is handled.
      platform::SleepMs(kPauseMs);
      return false;
    case ui::Message::kLButtonUp:
    case ui::Message::kMouseMove:
      DrawingPaused.store(0);
      return false;
    case ui::Message::kHotKey:
      if (message.hotKeyId == ui::kHotKeySoft1 && message.key == ui::VK_TSOFT1) {
        if (message.keyUp) {
          DrawingPaused.store(0);
        } else {
          DrawingPaused.store(1);
          platform::SleepMs(kPauseMs);
        }
      }
      return false;
    case ui::Message::kKeyDown:
      break;
    default:
      return false;
  }
  switch (message.key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      SwitchDisplayMode();
      return true;
    case Qt::Key_Left:
      // The position stays between 0 and the ScrollSteps limits. NewPicture is set even at the
      // edge, which asks for a redraw without waiting for the next decoded frame.
      if (ScrollX.load() > 0) ScrollX.fetch_sub(1);
      NewPicture.store(1);
      return false;
    case Qt::Key_Up:
      if (ScrollY.load() > 0) ScrollY.fetch_sub(1);
      NewPicture.store(1);
      return false;
    case Qt::Key_Right:
      if (ScrollX.load() < ScrollStepsX.load()) ScrollX.fetch_add(1);
      NewPicture.store(1);
      return false;
    case Qt::Key_Down:
      if (ScrollY.load() < ScrollStepsY.load()) ScrollY.fetch_add(1);
      NewPicture.store(1);
      return false;
    default:
      break;
  }
  for (const PtzBinding& binding : kPtzBindings) {
    if (binding.key == message.key) {
      SendPtzAction(binding.action);
      break;
    }
  }
  return false;
}

// The screen memory covers the whole screen; the dialog shows its part.
QPoint MainDialog::ScreenOrigin() const { return QPoint(-DialogRect.left, -DialogRect.top); }

void MainDialog::RepaintScreen() {
  // From the first drawing on, the screen memory gives every pixel of the
  // dialog: nothing need be painted under it.
  setAttribute(Qt::WA_OpaquePaintEvent);
  const ViewRect changed = screen_->TakeChanged();
  if (!IsEmpty(changed)) update(ui::ToQRect(changed).translated(ScreenOrigin()));
}

void MainDialog::paintEvent(QPaintEvent* event) {
  Dialog::paintEvent(event);
  if (!screen_ || !screenDrawn_.load()) return;
  const QRect whole(0, 0, screen_->Width(), screen_->Height());
  if (shown_.size() != whole.size()) shown_ = QImage(whole.size(), QImage::Format_RGB32);
  QPainter painter(this);
  // Only what is repainted, converted to the backing store's own format, and
  // one rectangle at a time: Qt copies such a picture into a rectangle as it
  // is, while a conversion or a clip of several rectangles takes its slow
  // path, which spreads the rows over its worker threads.
  for (const QRect& part : event->region()) {
    const QRect area = part.translated(-ScreenOrigin()) & whole;
    if (area.isEmpty()) continue;
    // Copied under the screen memory's lock, so that Qt only ever reads
    // pixels that no worker writes (the thread checks do not see into Qt).
    ScreenMemory::Reading(*screen_).CopyAsRgb32(ui::ToViewRect(area), shown_.bits(),
                                                static_cast<size_t>(shown_.bytesPerLine()));
    painter.setClipRect(part);
    painter.drawImage(area.topLeft() + ScreenOrigin(), shown_, area);
  }
}

void MainDialog::DestroyWindow() {
  KillTimer(kTimerId);
  StopVideo();
  // Else the library ends with the deletion, which may outlast the window:
  // the dialog's destructor waits for it.
  if (!deletion_.Busy()) EndLibrary();
  PictureBuffer = {};
  RotatedBuffer = {};
  buffersReady_ = false;
  RestoreBackKey();
  siteCaption.SetChangedHandler(nullptr);
  statusLine.SetChangedHandler(nullptr);
  if (screen_) screen_->SetChangedHandler(nullptr);
  Dialog::DestroyWindow();
}
