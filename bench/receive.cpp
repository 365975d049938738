// RTSP receive: the library's CPU per video frame against ffmpeg copying the
// same GStreamer stream ("ffmpeg -rtsp_transport tcp -i URL -c copy -f null
// -"), both reading at once in one run, for an MPEG-4 stream of 1.5 Mbit/s
// and for Motion-JPEG pictures of about 370 KB. CPU is what getrusage counts
// for the library's reading thread and for the ffmpeg process (its start-up
// included, as the library's connect is).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "camera/FrameEvents.h"
#include "camera/IPCamContext.h"
#include "camera/RtpReader.h"
#include "camera/RtspClient.h"
#include "tests/support/GstreamerServer.h"

namespace {

struct StreamCase {
  const char* name;
  const char* path;
  const char* width;
  const char* height;
  const char* fps;
  const char* bitrate;
  const char* pattern;
  int frames;
};

// About ten seconds of each stream.
const StreamCase kMpeg4{"MPEG-4", "mpeg4", "1280", "720", "30", "1500000", "ball", 300};
const StreamCase kJpeg{"Motion-JPEG", "jpeg", "640", "480", "10", "200000", "snow", 100};

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

struct Measured {
  bool ok = false;
  int frames = 0;
  double cpuSeconds = 0;
  double PerFrameUs() const { return frames ? cpuSeconds / frames * 1e6 : 0; }
};

int CountVideo(void* user, uint8_t, IPCamFrame* frame) {
  if (frame->type == IPCAM_FRAME_I || frame->type == IPCAM_FRAME_P) ++*static_cast<int*>(user);
  ipcam::LibraryFrameHeap().Free(frame);
  return 0;
}

// The library on a thread of its own, so that RUSAGE_THREAD counts it alone.
Measured LibraryReceive(uint16_t port, const StreamCase& stream) {
  Measured result;
  std::thread reader([&] {
    int video = 0;
    IPCamContext context("127.0.0.1", 80, "", "", 1, IPCAM_PROTOCOL_RTSP);
    context.sessionRunning = 1;
    context.frameCallback = &CountVideo;
    context.callbackUser = &video;
    context.rtspPort = port;
    CopyText(context.rtspPaths[0], kRtspPathSize, stream.path);
    rusage before{}, after{};
    getrusage(RUSAGE_THREAD, &before);
    bool ok = ipcam::ConnectRtsp(&context, 0) == 0;
    while (ok && video < stream.frames) ok = ipcam::ReadRtspVideo(&context) == 0;
    getrusage(RUSAGE_THREAD, &after);
    ipcam::TeardownAndClose(&context);
    result.ok = ok;
    result.frames = video;
    result.cpuSeconds = Seconds(after.ru_utime) - Seconds(before.ru_utime) + Seconds(after.ru_stime) -
                        Seconds(before.ru_stime);
  });
  reader.join();
  return result;
}

// A stream that stops arriving ends ffmpeg instead of holding the benchmark.
constexpr char kFfmpegIoTimeoutUs[] = "10000000";

Measured FfmpegCopy(uint16_t port, const StreamCase& stream) {
  Measured result;
  const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/" + stream.path;
  const std::string frames = std::to_string(stream.frames);
  const pid_t pid = fork();
  if (pid == 0) {
    execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "fatal", "-rtsp_transport", "tcp", "-timeout", kFfmpegIoTimeoutUs, "-i", url.c_str(),
           "-c", "copy", "-frames:v", frames.c_str(), "-f", "null", "-", nullptr);
    _exit(127);
  }
  if (pid < 0) return result;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.frames = stream.frames;
  result.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  return result;
}

std::vector<std::string> summary;

void Receive(benchmark::State& state, const StreamCase& stream) {
  testsupport::GstreamerServer server;
  if (!server.Start(stream.width, stream.height, stream.fps, stream.bitrate, stream.pattern)) {
    state.SkipWithError("GStreamer's RTSP server did not start");
    return;
  }
  for (auto _ : state) {
    Measured library, ffmpeg;
    std::thread copy([&] { ffmpeg = FfmpegCopy(server.Port(), stream); });
    library = LibraryReceive(server.Port(), stream);
    copy.join();
    if (!library.ok || !ffmpeg.ok) {
      state.SkipWithError(!library.ok ? "the library's stream broke" : "ffmpeg failed (is it installed?)");
      return;
    }
    state.SetIterationTime(library.cpuSeconds);
    state.counters["library_us_per_frame"] = library.PerFrameUs();
    state.counters["ffmpeg_us_per_frame"] = ffmpeg.PerFrameUs();
    state.counters["ratio"] = library.PerFrameUs() / ffmpeg.PerFrameUs();
    char line[160];
    std::snprintf(line, sizeof line, "%-12s library %8.1f us/frame, ffmpeg -c copy %8.1f us/frame, ratio %.2f",
                  stream.name, library.PerFrameUs(), ffmpeg.PerFrameUs(), library.PerFrameUs() / ffmpeg.PerFrameUs());
    summary.push_back(line);
  }
}

BENCHMARK_CAPTURE(Receive, Mpeg4, kMpeg4)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Receive, Jpeg, kJpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nReceive CPU per video frame, library against ffmpeg on the same stream:\n");
  for (const auto& line : summary) std::printf("  %s\n", line.c_str());
  return 0;
}
