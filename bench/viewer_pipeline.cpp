// The whole viewer pipeline without a window: the library receives a stream
// (RTSP from GStreamer's RTSP server, or a device's own framing from the
// emulator), the frame callback queues it, the video thread decodes, the
// render thread converts and draws into a screen memory. Each run reports
// the process's CPU time (user + system) per decoded frame, the frames
// received, decoded, drawn and dropped, and the peak RSS; for the RTSP
// streams ffmpeg decodes and converts the same server stream in the same run
// and the ratio of the two is printed.
//
// Run by hand: bench_viewer_pipeline [--frames=N] [benchmark flags]

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

int gFrames = 250;  // decoded frames per run (10 s at 25 fps)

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
};

double CpuSeconds(const rusage& usage) {
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double SelfCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return CpuSeconds(usage);
}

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
  bool ok = false;
  double cpuSeconds = 0;
  uint64_t received = 0, decoded = 0, drawn = 0, dropped = 0;
  uint64_t droppedRunning = 0;  // after the first picture: the start-up's device queries let the queue fill
};

// The viewer's Start, a wait for the frames, and its Stop.
PipelineResult RunViewer(uint16_t devicePort, int32_t protocolType, int frames) {
  FrameQueue.Clear();
  ResetFlowControl();
  PipelineCounters.Reset();
  NewPicture.store(0);
  DrawingPaused.store(0);
  ScrollX.store(0);
  ScrollY.store(0);
  DialogRect = {0, 0, kScreenWidth, kScreenHeight};
  ScreenMemory screen(kScreenWidth, kScreenHeight);
  TextLine status, caption;
  caption.SetVisible(false);

  SiteRecord site = NewSiteRecord();
  SetFieldText(site.host, u"127.0.0.1");
  site.port = devicePort;
  site.protocolType = static_cast<uint8_t>(protocolType);

  PipelineResult result;
  const double before = SelfCpuSeconds();
  auto video = std::make_unique<VideoThread>();
  video->site = site;
  video->statusWindow = &status;
  video->statusRun = status.BeginRun();
  auto render = std::make_unique<RenderThread>();
  render->screen = &screen;
  render->caption = &caption;
  render->captionRun = caption.BeginRun();
  render->videoDecoder = &video->decoder;
  video->Resume();
  render->Resume();

  // Bounded: a stream that never comes ends the run as failed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(frames * 200 + 30000);
  bool running = false;
  uint64_t droppedAtStart = 0;
  while (PipelineCounters.decoded.load() < static_cast<uint64_t>(frames) &&
         std::chrono::steady_clock::now() < deadline) {
    if (!running && PipelineCounters.decoded.load() > 0) {
      running = true;
      droppedAtStart = PipelineCounters.dropped.load();
    }
    // Seldom: this thread's wake-ups are counted with the pipeline's.
    std::this_thread::sleep_for(std::chrono::milliseconds(running ? 100 : 10));
  }
  result.ok = PipelineCounters.decoded.load() >= static_cast<uint64_t>(frames);
  result.received = PipelineCounters.received.load();
  result.decoded = PipelineCounters.decoded.load();
  result.drawn = PipelineCounters.drawn.load();
  result.dropped = PipelineCounters.dropped.load();
  result.droppedRunning = result.dropped - droppedAtStart;

  render->Stop();
  render->Wait();
  render.reset();
  video->Stop();
  video->Wait();
  video.reset();
  FrameQueue.Clear();
  result.cpuSeconds = SelfCpuSeconds() - before;
  return result;
}

struct FfmpegResult {
  bool ok = false;
  double cpuSeconds = 0;
  long frames = 0;
};

// ffmpeg decodes the same server stream on one thread and converts it to
// the screen's format; its CPU time is that of the child process alone.
// A stream that stops arriving ends ffmpeg instead of holding the benchmark.
constexpr char kFfmpegIoTimeoutUs[] = "10000000";

FfmpegResult RunFfmpeg(const std::string& url, int frames) {
  FfmpegResult result;
  int out[2];
  if (pipe(out) != 0) return result;
  const std::string count = std::to_string(frames);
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
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-threads", "1", "-rtsp_transport",
           "tcp", "-timeout", kFfmpegIoTimeoutUs, "-i", url.c_str(), "-frames:v", count.c_str(), "-pix_fmt",
           "rgb565le", "-f", "null", "-progress", "pipe:1", "-", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  std::string progress;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) progress.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const size_t at = progress.rfind("frame=");
  if (at != std::string::npos) result.frames = std::strtol(progress.c_str() + at + 6, nullptr, 10);
  result.cpuSeconds = CpuSeconds(usage);
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && result.frames > 0;
  return result;
}

long PeakRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void BM_ViewerPipeline(benchmark::State& state, StreamCase c) {
  platform::SetMessageBoxHook(&QuietMessageBox);
  if (IPCamInit() != 1) {
    state.SkipWithError("IPCamInit failed");
    return;
  }
  testsupport::GstreamerServer server;
  if (c.source == Source::kRtsp &&
      !server.Start(std::to_string(c.width).c_str(), std::to_string(c.height).c_str(), std::to_string(c.fps).c_str(),
                    std::to_string(c.bitrate).c_str())) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    IPCamUninit();
    return;
  }
  DeviceProcess device;
  if (!device.Start(c, server.Port())) {
    state.SkipWithError("the emulated device did not start");
    IPCamUninit();
    return;
  }
  const int32_t protocolType = c.source == Source::kRtsp ? IPCAM_PROTOCOL_RTSP : IPCAM_PROTOCOL_AUTO;

  PipelineResult viewer;
  FfmpegResult ffmpeg;
  for (auto _ : state) {
    viewer = RunViewer(device.Port(), protocolType, gFrames);
    if (c.source == Source::kRtsp) {
      ffmpeg = RunFfmpeg("rtsp://127.0.0.1:" + std::to_string(server.Port()) + "/" + c.codec, gFrames);
    }
  }
  IPCamUninit();
  if (!viewer.ok) {
    state.SkipWithError("the viewer did not decode the frames in time");
    return;
  }
  const double perFrame = viewer.cpuSeconds / static_cast<double>(viewer.decoded);
  state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
  state.counters["received"] = static_cast<double>(viewer.received);
  state.counters["decoded"] = static_cast<double>(viewer.decoded);
  state.counters["drawn"] = static_cast<double>(viewer.drawn);
  state.counters["dropped"] = static_cast<double>(viewer.dropped);
  state.counters["dropped_running"] = static_cast<double>(viewer.droppedRunning);
  state.counters["peak_rss_MiB"] = static_cast<double>(PeakRssKb()) / 1024.0;
  if (c.source == Source::kRtsp) {
    if (!ffmpeg.ok) {
      state.SkipWithError("ffmpeg did not decode the stream");
      return;
    }
    const double ffmpegPerFrame = ffmpeg.cpuSeconds / static_cast<double>(ffmpeg.frames);
    state.counters["ffmpeg_cpu_ms_per_frame"] = ffmpegPerFrame * 1e3;
    state.counters["ratio_to_ffmpeg"] = perFrame / ffmpegPerFrame;
  }
}

BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mpeg4_704x576_25fps_2Mbit, StreamCase{Source::kRtsp, 704, 576, 25, 2000000, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mpeg4_1280x1024_25fps_4Mbit, StreamCase{Source::kRtsp, 1280, 1024, 25, 4000000, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, rtsp_mjpeg_640x480_25fps, StreamCase{Source::kRtsp, 640, 480, 25, 0, "jpeg"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, kova_mpeg4_704x576_25fps, StreamCase{Source::kOwnFraming, 704, 576, 25, 0, "mpeg4"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(BM_ViewerPipeline, getdata_jpeg_640x480_25fps, StreamCase{Source::kPictures, 640, 480, 25, 0, "jpeg"})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace

int main(int argc, char** argv) {
  // Our own flag first; the rest is Google Benchmark's.
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frames=", 9) == 0) {
      gFrames = std::max(1, std::atoi(argv[i] + 9));
    } else {
      rest.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
