// The whole viewer pipeline without a window: the library receives a stream
// (RTSP from GStreamer's RTSP server, or a device's own framing from the
// emulator), the frame callback queues it, the video thread decodes, the
// render thread converts and draws into a screen memory. One case runs the
// program itself instead: the viewing dialog shows the run on Qt's offscreen
// platform. For the RTSP streams ffmpeg decodes and converts the same server
// stream in the same run, once on one thread and once with its defaults,
// taking turns with our run.
//
// The figure compared is the CPU time (user + system) per decoded frame
// after start-up: from the moment the kWarmUpFrames-th picture came out to
// the last, on both sides, so that neither side's start-up (process start,
// connecting, the stream probe, our device questions) counts; ours is that
// of the pipeline's threads (the run's own waiting thread left out), with
// the dialog's window thread among them. Beside it is the whole-run figure:
// each of our runs is a process of its own, this program started again, so
// that on both sides it is the whole process from its start to its exit.
// Each case runs several times; the median and the range of the runs are
// printed.
//
// Run by hand: bench_viewer_pipeline [--frames=N] [--runs=N] [benchmark flags]

#include <QApplication>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "camera/IPCam.h"
#include "platform/Process.h"
#include "tests/support/GstreamerServer.h"
#include "tools/emulator/Device.h"
#include "tools/emulator/StreamOptions.h"
#include "viewer/FrameQueue.h"
#include "viewer/PictureState.h"
#include "viewer/RenderThread.h"
#include "viewer/SiteList.h"
#include "viewer/TextLine.h"
#include "viewer/VideoThread.h"
#include "viewer/dialogs/MainDialog.h"
#include "viewer/ui/Dialog.h"
#include "viewer/ui/Shell.h"

namespace {

int gFrames = 250;  // decoded frames per run (10 s at 25 fps)
int gRuns = 3;      // runs of each case

// Start-up ends with this picture, on both sides (a second of the stream):
// by then both have connected, probed and decoded the first key frame.
constexpr uint64_t kWarmUpFrames = 25;

// The screen holds the largest picture whole, so that every pixel is drawn.
constexpr int kScreenWidth = kMaxPictureWidth;
constexpr int kScreenHeight = kMaxPictureHeight;
constexpr int32_t kModel = 60;
constexpr int32_t kStreamsOnHttpPort = 1 << 8;
constexpr int32_t kOffersRtsp = 1 << 9;

enum class Source { kRtsp, kOwnFraming, kPictures };

struct StreamCase {
  Source source;
  int width;
  int height;
  int fps;
  int bitrate;         // RTSP MPEG-4 only
  const char* codec;   // "mpeg4" or "jpeg"
  bool window = false; // the viewing dialog shows the run
};

std::string Label(const StreamCase& c) {
  const char* source = c.source == Source::kRtsp ? "RTSP" : c.source == Source::kOwnFraming ? "KOVA" : "GetData";
  const char* codec = std::strcmp(c.codec, "mpeg4") == 0 ? "MPEG-4" : "JPEG";
  return std::string(source) + " " + codec + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.window ? ", viewing dialog" : "");
}

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A CPU clock (of a process: all its threads; or of one thread), user and
// system, to the nanosecond; -1 when it cannot be read.
double ClockSeconds(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return -1;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double SelfCpuSeconds() { return ClockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

// The pipeline's threads alone: the process without the calling thread,
// which only waits for the frames meanwhile.
double PipelineCpuSeconds() { return SelfCpuSeconds() - ClockSeconds(CLOCK_THREAD_CPUTIME_ID); }

// CPU per frame after start-up: between the first mark taken at or after
// the warm-up picture and the last mark.
class SteadyWindow {
 public:
  void Mark(uint64_t frames, double cpuSeconds) {
    if (frames < kWarmUpFrames || cpuSeconds < 0) return;
    if (!started_) {
      started_ = true;
      firstFrames_ = frames;
      firstCpu_ = cpuSeconds;
    }
    lastFrames_ = frames;
    lastCpu_ = cpuSeconds;
  }
  bool Started() const { return started_; }
  bool Valid() const { return started_ && lastFrames_ > firstFrames_; }
  double MsPerFrame() const {
    return (lastCpu_ - firstCpu_) / static_cast<double>(lastFrames_ - firstFrames_) * 1e3;
  }

 private:
  bool started_ = false;
  uint64_t firstFrames_ = 0, lastFrames_ = 0;
  double firstCpu_ = 0, lastCpu_ = 0;
};

// One run of one side.
struct RunFigures {
  bool ok = false;
  double steadyMs = 0;  // CPU ms per frame after start-up
  double wholeMs = 0;   // CPU ms per frame of the whole process, start to exit
};

void QuietMessageBox(const char*, const char*) {}

// An emulated device in a child process of its own, so that its CPU time
// (encoding, sending) is not the viewer's.
class DeviceProcess {
 public:
  bool Start(const StreamCase& c, uint16_t rtspPort) {
    int ports[2];
    if (pipe(ports) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      close(ports[0]);
      const emu::Family family = c.source == Source::kPictures ? emu::Family::kMyself : emu::Family::kNetwork;
      emu::Device device(family);
      emu::StreamOptions options;
      options.codec = c.codec;
      options.width = c.width;
      options.height = c.height;
      options.frameRate = c.fps;
      options.intervalMs = 1000 / c.fps;
      options.gop = c.fps;
      emu::SetStreamOptions(device, options);
      if (c.source == Source::kRtsp) {
        device.SetSetting("CameraType", std::to_string(kModel | kOffersRtsp));
        device.SetSetting("Rtsp_Port", std::to_string(rtspPort));
        device.SetSetting("Path_Live1", c.codec);
      } else if (c.source == Source::kOwnFraming) {
        device.SetSetting("CameraType", std::to_string(kModel | kStreamsOnHttpPort));
      }
      uint16_t port = device.Start() ? device.Port() : 0;
      if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
      for (;;) pause();
    }
    close(ports[1]);
    uint16_t port = 0;
    const bool read = pid_ > 0 && ::read(ports[0], &port, sizeof port) == sizeof port;
    close(ports[0]);
    port_ = read ? port : 0;
    return port_ != 0;
  }
  ~DeviceProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t Port() const { return port_; }

 private:
  pid_t pid_ = -1;
  uint16_t port_ = 0;
};

struct PipelineResult {
  RunFigures figures;
  double windowMs = 0;  // the window thread's CPU ms per frame after start-up, with a window
  uint64_t received = 0, decoded = 0, drawn = 0, dropped = 0;
  uint64_t droppedRunning = 0;  // after the first picture: the start-up's device queries let the queue fill
  long peakRssKb = 0;           // of the run's process
};

void ResetPipeline() {
  FrameQueue.Clear();
  ResetFlowControl();
  PipelineCounters.Reset();
  NewPicture.store(0);
  DrawingPaused.store(0);
  ScrollX.store(0);
  ScrollY.store(0);
}

SiteRecord DeviceSite(uint16_t devicePort, int32_t protocolType) {
  SiteRecord site = NewSiteRecord();
  SetFieldText(site.host, u"127.0.0.1");
  site.port = devicePort;
  site.protocolType = static_cast<uint8_t>(protocolType);
  return site;
}

// Waits on the calling thread, which takes no part in the pipeline, until
// the frames are decoded (or a bound passes), marking the window after
// start-up for the process without the calling thread and, when given, for
// the window thread's CPU clock.
void WaitForFrames(int frames, PipelineResult& result, SteadyWindow& window, const clockid_t* windowClock,
                   SteadyWindow* windowThread) {
  // Bounded: a stream that never comes ends the run as failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frames * 200 + 30000);
  bool running = false;
  uint64_t droppedAtStart = 0;
  auto mark = [&](uint64_t decoded) {
    window.Mark(decoded, PipelineCpuSeconds());
    if (windowClock) windowThread->Mark(decoded, ClockSeconds(*windowClock));
  };
  for (uint64_t decoded; (decoded = PipelineCounters.decoded.load()) < static_cast<uint64_t>(frames) &&
                         std::chrono::steady_clock::now() < deadline;) {
    if (!running && decoded > 0) {
      running = true;
      droppedAtStart = PipelineCounters.dropped.load();
    }
    mark(decoded);
    // Seldom once the window is open: the whole-run figure counts this
    // thread's wake-ups with the pipeline's.
    std::this_thread::sleep_for(std::chrono::milliseconds(window.Started() ? 100 : 5));
  }
  mark(PipelineCounters.decoded.load());
  result.received = PipelineCounters.received.load();
  result.decoded = PipelineCounters.decoded.load();
  result.drawn = PipelineCounters.drawn.load();
  result.dropped = PipelineCounters.dropped.load();
  result.droppedRunning = result.dropped - droppedAtStart;
}

// The whole-run figure is the process's, taken by the benchmark when the
// run's process has ended (RunViewerProcess).
void Conclude(PipelineResult& result, int frames, const SteadyWindow& window) {
  result.figures.ok = result.decoded >= static_cast<uint64_t>(frames) && window.Valid();
  if (result.figures.ok) result.figures.steadyMs = window.MsPerFrame();
}

// The viewer's Start, a wait for the frames, and its Stop.
PipelineResult RunViewer(uint16_t devicePort, int32_t protocolType, int frames) {
  ResetPipeline();
  DialogRect = {0, 0, kScreenWidth, kScreenHeight};
  ScreenMemory screen(kScreenWidth, kScreenHeight);
  TextLine status, caption;
  caption.SetVisible(false);

  PipelineResult result;
  auto video = std::make_unique<VideoThread>();
  video->site = DeviceSite(devicePort, protocolType);
  video->statusWindow = &status;
  video->statusRun = status.BeginRun();
  auto render = std::make_unique<RenderThread>();
  render->screen = &screen;
  render->caption = &caption;
  render->captionRun = caption.BeginRun();
  render->videoDecoder = &video->decoder;
  video->Resume();
  render->Resume();

  SteadyWindow window;
  WaitForFrames(frames, result, window, nullptr, nullptr);
  render->Stop();
  render->Wait();
  render.reset();
  video->Stop();
  video->Wait();
  video.reset();
  FrameQueue.Clear();
  Conclude(result, frames, window);
  return result;
}

class QuietBoxes : public ui::MessageBoxes {
 public:
  int Show(QWidget*, const QString&, const QString&, unsigned) override { return ui::IDOK; }
};

// The program itself: the viewing dialog on Qt's offscreen platform, on the
// program's own screen size, from its Start to its Stop. The window thread
// shows the status texts and the screen memory as they change; its CPU
// counts with the pipeline's, and is also given alone.
PipelineResult RunWindowedViewer(uint16_t devicePort, int32_t protocolType, int frames) {
  PipelineResult result;
  clockid_t windowClock{};
  if (pthread_getcpuclockid(pthread_self(), &windowClock) != 0) return result;
  ResetPipeline();
  QuietBoxes boxes;
  ui::SetMessageBoxes(&boxes);
  {
    ui::HandheldScreen screen;
    screen.show();
    MainDialog dialog;
    SteadyWindow window, windowThread;
    std::thread watch;
    QTimer::singleShot(0, &dialog, [&] {
      dialog.currentSite = DeviceSite(devicePort, protocolType);
      dialog.StartVideo();
      watch = std::thread([&] {
        WaitForFrames(frames, result, window, &windowClock, &windowThread);
        QMetaObject::invokeMethod(
            &dialog,
            [&] {
              dialog.StopVideo();
              dialog.EndDialog(ui::IDOK);
            },
            Qt::QueuedConnection);
      });
    });
    dialog.DoModal();
    if (watch.joinable()) watch.join();
    FrameQueue.Clear();
    Conclude(result, frames, window);
    if (result.figures.ok && windowThread.Valid()) result.windowMs = windowThread.MsPerFrame();
  }
  ui::SetMessageBoxes(nullptr);
  return result;
}

// ffmpeg decodes the same server stream and converts it to the screen's
// format, in one of two ways. Its progress reports (frames so far) mark its
// window after start-up, read on its CPU clock; the whole-run figure is its
// whole process. A stream that stops arriving ends ffmpeg instead of holding
// the benchmark.
constexpr char kFfmpegIoTimeoutUs[] = "10000000";

enum class FfmpegThreads {
  // "-threads 1" holds the decoder, "-filter_threads 1" the conversion that
  // -pix_fmt inserts: the same work as ours on one thread, so that the
  // ratio does not move with the cores ffmpeg may run on.
  kOne,
  // No thread options, as a user runs it: the decoder and the conversion
  // take threads by the cores they see, which counts their wake-ups too.
  kDefaults,
};

RunFigures RunFfmpeg(const std::string& url, int frames, FfmpegThreads threads) {
  RunFigures result;
  int out[2];
  if (pipe(out) != 0) return result;
  const std::string count = std::to_string(frames);
  std::vector<const char*> args = {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error"};
  if (threads == FfmpegThreads::kOne) args.insert(args.end(), {"-threads", "1", "-filter_threads", "1"});
  args.insert(args.end(), {"-rtsp_transport", "tcp", "-timeout", kFfmpegIoTimeoutUs, "-i", url.c_str(), "-frames:v",
                           count.c_str(), "-pix_fmt", "rgb565le", "-f", "null", "-progress", "pipe:1", "-", nullptr});
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    // Its complaints about the test stream's time stamps are not ours; a
    // failure shows in its exit status and frame count.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDERR_FILENO);
    execvp("ffmpeg", const_cast<char* const*>(args.data()));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  clockid_t clock{};
  const bool clocked = clock_getcpuclockid(pid, &clock) == 0;
  // Reports are blocks of key=value lines ending with "progress=continue",
  // or "progress=end" for the last, which is written as it finishes.
  SteadyWindow window;
  long reported = 0;
  std::string pending;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
    pending.append(buffer, static_cast<size_t>(n));
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
      const std::string line = pending.substr(0, end);
      if (line.rfind("frame=", 0) == 0) {
        reported = std::strtol(line.c_str() + 6, nullptr, 10);
      } else if (line == "progress=continue" && clocked) {
        window.Mark(static_cast<uint64_t>(reported), ClockSeconds(clock));
      }
    }
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && reported > 0 && window.Valid();
  if (result.ok) {
    result.steadyMs = window.MsPerFrame();
    result.wholeMs = CpuSeconds(usage) / static_cast<double>(reported) * 1e3;
  }
  return result;
}

// One of our runs as a process of its own, as each of ffmpeg's is: this
// program started again with --viewer-run (ViewerRun), which writes its
// result to a pipe; the whole-run figure is that process's CPU from its
// start to its exit.
PipelineResult RunViewerProcess(uint16_t devicePort, int32_t protocolType, int frames, bool window) {
  PipelineResult result;
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  const std::string run = "--viewer-run=" + std::to_string(devicePort) + "," + std::to_string(protocolType) + "," +
                          std::to_string(frames) + "," + (window ? "1" : "0") + "," + std::to_string(out[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    fcntl(out[1], F_SETFD, 0);  // the one descriptor the run keeps
    execl("/proc/self/exe", "bench_viewer_pipeline", run.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  PipelineResult reported;
  size_t got = 0;
  for (ssize_t n; got < sizeof reported &&
                  (n = read(out[0], reinterpret_cast<char*>(&reported) + got, sizeof reported - got)) > 0;) {
    got += static_cast<size_t>(n);
  }
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (got == sizeof reported && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    result = reported;
    result.peakRssKb = usage.ru_maxrss;
    if (result.figures.ok) result.figures.wholeMs = CpuSeconds(usage) / static_cast<double>(result.decoded) * 1e3;
  }
  return result;
}

// The run's side of RunViewerProcess: "PORT,PROTOCOL,FRAMES,WINDOW,FD".
int ViewerRun(const char* spec) {
  unsigned port = 0;
  int protocolType = 0, frames = 0, window = 0, fd = -1;
  if (std::sscanf(spec, "%u,%d,%d,%d,%d", &port, &protocolType, &frames, &window, &fd) != 5 || port == 0 ||
      port > 65535 || fd < 0) {
    return 2;
  }
  platform::SetMessageBoxHook(&QuietMessageBox);
  if (IPCamInit() != 1) return 1;
  const uint16_t devicePort = static_cast<uint16_t>(port);
  const PipelineResult result = window ? RunWindowedViewer(devicePort, protocolType, frames)
                                       : RunViewer(devicePort, protocolType, frames);
  IPCamUninit();
  const bool written = write(fd, &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(fd);
  return written ? 0 : 1;
}

// The median and range of a case's runs.
struct Spread {
  double median = 0, low = 0, high = 0;
};

Spread SpreadOf(std::vector<double> values) {
  Spread s;
  if (values.empty()) return s;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  s.low = values.front();
  s.high = values.back();
  return s;
}

std::string Show(const Spread& s) {
  char text[64];
  std::snprintf(text, sizeof text, "%.3f [%.3f, %.3f]", s.median, s.low, s.high);
  return text;
}

// Printed after Google Benchmark's table, one block a case.
std::vector<std::string> gSummary;

// A case's figures of one side, or of its ratio to one of ffmpeg's, run by run.
struct Series {
  std::vector<double> steady, whole;
  void Add(const RunFigures& f) {
    steady.push_back(f.steadyMs);
    whole.push_back(f.wholeMs);
  }
  void AddRatio(const RunFigures& ours, const RunFigures& theirs) {
    steady.push_back(ours.steadyMs / theirs.steadyMs);
    whole.push_back(ours.wholeMs / theirs.wholeMs);
  }
};

// A line of the summary: its label, then the columns after start-up and
// whole run.
constexpr char kRowFormat[] = "  %-28s %-26s %s\n";

std::string Row(const char* label, const Series& series) {
  char text[160];
  std::snprintf(text, sizeof text, kRowFormat, label, Show(SpreadOf(series.steady)).c_str(),
                Show(SpreadOf(series.whole)).c_str());
  return text;
}

enum class Side { kOurs, kFfmpegOne, kFfmpegDefaults };

void BM_ViewerPipeline(benchmark::State& state, StreamCase c) {
  testsupport::GstreamerServer server;
  const bool rtsp = c.source == Source::kRtsp;
  if (rtsp && !server.Start(std::to_string(c.width).c_str(), std::to_string(c.height).c_str(),
                            std::to_string(c.fps).c_str(), std::to_string(c.bitrate).c_str())) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return;
  }
  DeviceProcess device;
  if (!device.Start(c, server.Port())) {
    state.SkipWithError("the emulated device did not start");
    return;
  }
  const int32_t protocolType = rtsp ? IPCAM_PROTOCOL_RTSP : IPCAM_PROTOCOL_AUTO;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/" + c.codec;
  std::vector<Side> order = {Side::kOurs};
  if (rtsp) order = {Side::kOurs, Side::kFfmpegOne, Side::kFfmpegDefaults};

  const char* failure = nullptr;
  Series ours, one, defaults, ratioOne, ratioDefaults;
  std::vector<double> windowThread;
  PipelineResult total;
  for (auto _ : state) {
    for (int run = 0; run < gRuns && !failure; ++run) {
      PipelineResult viewer;
      RunFigures theirsOne, theirsDefaults;
      for (Side side : order) {
        if (side == Side::kOurs) {
          viewer = RunViewerProcess(device.Port(), protocolType, gFrames, c.window);
        } else {
          RunFigures& theirs = side == Side::kFfmpegOne ? theirsOne : theirsDefaults;
          theirs = RunFfmpeg(url, gFrames, side == Side::kFfmpegOne ? FfmpegThreads::kOne : FfmpegThreads::kDefaults);
        }
      }
      // Taking turns at going first, so that a change in the machine's load
      // does not always fall on the same side.
      std::rotate(order.begin(), order.begin() + 1, order.end());
      if (!viewer.figures.ok) {
        failure = "the viewer did not decode the frames in time";
      } else if (rtsp && !(theirsOne.ok && theirsDefaults.ok)) {
        failure = "ffmpeg did not decode the stream";
      }
      if (failure) break;
      total.received += viewer.received;
      total.decoded += viewer.decoded;
      total.drawn += viewer.drawn;
      total.dropped += viewer.dropped;
      total.droppedRunning += viewer.droppedRunning;
      total.peakRssKb = std::max(total.peakRssKb, viewer.peakRssKb);
      ours.Add(viewer.figures);
      windowThread.push_back(viewer.windowMs);
      if (rtsp) {
        one.Add(theirsOne);
        defaults.Add(theirsDefaults);
        ratioOne.AddRatio(viewer.figures, theirsOne);
        ratioDefaults.AddRatio(viewer.figures, theirsDefaults);
      }
    }
  }
  if (failure) {
    state.SkipWithError(failure);
    return;
  }
  state.counters["cpu_ms_per_frame"] = SpreadOf(ours.steady).median;
  state.counters["whole_run_cpu_ms_per_frame"] = SpreadOf(ours.whole).median;
  state.counters["received"] = static_cast<double>(total.received);
  state.counters["decoded"] = static_cast<double>(total.decoded);
  state.counters["drawn"] = static_cast<double>(total.drawn);
  state.counters["dropped"] = static_cast<double>(total.dropped);
  state.counters["dropped_running"] = static_cast<double>(total.droppedRunning);
  state.counters["peak_rss_MiB"] = static_cast<double>(total.peakRssKb) / 1024.0;

  std::string block = Label(c) + ", " + std::to_string(gRuns) + (gRuns == 1 ? " run\n" : " runs\n");
  block += Row("ours", ours);
  if (rtsp) {
    const Spread ratio = SpreadOf(ratioOne.steady);
    state.counters["ffmpeg_cpu_ms_per_frame"] = SpreadOf(one.steady).median;
    state.counters["ratio_to_ffmpeg"] = ratio.median;
    state.counters["ratio_min"] = ratio.low;
    state.counters["ratio_max"] = ratio.high;
    state.counters["ffmpeg_defaults_cpu_ms_per_frame"] = SpreadOf(defaults.steady).median;
    state.counters["ratio_to_ffmpeg_defaults"] = SpreadOf(ratioDefaults.steady).median;
    state.counters["ffmpeg_whole_run_cpu_ms_per_frame"] = SpreadOf(one.whole).median;
    state.counters["whole_run_ratio"] = SpreadOf(ratioOne.whole).median;
    state.counters["ffmpeg_defaults_whole_run_cpu_ms_per_frame"] = SpreadOf(defaults.whole).median;
    state.counters["whole_run_ratio_to_defaults"] = SpreadOf(ratioDefaults.whole).median;
    block += Row("ffmpeg, one thread", one);
    block += Row("ffmpeg, its defaults", defaults);
    block += Row("ratio to one-thread ffmpeg", ratioOne);
    block += Row("ratio to ffmpeg's defaults", ratioDefaults);
  }
  if (c.window) {
    const Spread windowSpread = SpreadOf(windowThread);
    state.counters["window_thread_cpu_ms_per_frame"] = windowSpread.median;
    char text[160];
    std::snprintf(text, sizeof text, "  %-28s %s\n", "window thread", Show(windowSpread).c_str());
    block += text;
  }
  block += "  frames of all runs: received " + std::to_string(total.received) + ", decoded " +
           std::to_string(total.decoded) + ", drawn " + std::to_string(total.drawn) + ", dropped " +
           std::to_string(total.dropped) + " (" + std::to_string(total.droppedRunning) +
           " after the first picture)\n";
  gSummary.push_back(block);
}

BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mpeg4_704x576_25fps_2Mbit, StreamCase{Source::kRtsp, 704, 576, 25, 2000000, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mpeg4_1280x1024_25fps_4Mbit, StreamCase{Source::kRtsp, 1280, 1024, 25, 4000000, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mjpeg_640x480_25fps, StreamCase{Source::kRtsp, 640, 480, 25, 0, "jpeg"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, window_rtsp_mpeg4_704x576_25fps_2Mbit, StreamCase{Source::kRtsp, 704, 576, 25, 2000000, "mpeg4", true})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, kova_mpeg4_704x576_25fps, StreamCase{Source::kOwnFraming, 704, 576, 25, 0, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, getdata_jpeg_640x480_25fps, StreamCase{Source::kPictures, 640, 480, 25, 0, "jpeg"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // The viewing dialog's cases run headless unless a display is asked for.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // One of our runs, started by RunViewerProcess; the program as the viewer
  // starts, with its QApplication.
  if (argc == 2 && std::strncmp(argv[1], "--viewer-run=", 13) == 0) {
    QApplication app(argc, argv);
    return ViewerRun(argv[1] + 13);
  }
  // Our own flags first; the rest is Google Benchmark's.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frames=", 9) == 0) {
      gFrames = std::max(static_cast<int>(kWarmUpFrames) + 1, std::atoi(argv[i] + 9));
    } else if (std::strncmp(argv[i], "--runs=", 7) == 0) {
      gRuns = std::max(1, std::atoi(argv[i] + 7));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!gSummary.empty()) {
    std::printf("\nCPU ms per decoded frame, median [lowest, highest] of the runs. After start-up: from picture %d\n"
                "to the last, on both sides. Whole run: each side's process from its start to its exit.\n"
                "ffmpeg on one thread: -threads 1 -filter_threads 1; with its defaults: no thread options.\n"
                "The headline is the ratio to one-thread ffmpeg after start-up.\n\n",
                static_cast<int>(kWarmUpFrames));
    std::printf(kRowFormat, "", "after start-up", "whole run");
    for (const std::string& block : gSummary) std::printf("%s\n", block.c_str());
  }
  return 0;
}
