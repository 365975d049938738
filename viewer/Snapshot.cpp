/*
 * Turns a packed BGR picture into a JPEG file under a name no other file has. SaveSnapshot builds
 * the name from the time, claims the file, hands the open stream to WriteBgrJpeg and removes the
 * file again when anything fails. Errors inside libjpeg come back by longjmp to WriteBgrJpeg,
 * which turns them into a false result and a message.
 */
#include "viewer/Snapshot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>

extern "C" {
#include <jpeglib.h>
}

#include "platform/Process.h"

namespace {

constexpr int kQuality = 100;
// Names tried for one second before giving up.
constexpr int kMaxNamesPerSecond = 1000;

// libjpeg's default error handling ends the program; this one returns to
// the compressing function with the library's message.
struct ErrorManager {
  // Must stay the first member: OnJpegError casts the library's pointer to base back to the whole
  // ErrorManager.
  jpeg_error_mgr base;
  std::jmp_buf resume;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, manager->message);
  // libjpeg requires that error_exit does not return to it, so control jumps to the setjmp in
  // WriteBgrJpeg. The message is formatted first, while cinfo is still intact.
  std::longjmp(manager->resume, 1);
}

void OnJpegMessage(j_common_ptr, int) {}  // warnings and traces: not shown

// Index 1 gives the plain name, 2 turns "0305_140709.jpg" into "0305_140709_2.jpg". The name must
// contain a dot, or the last substr throws.
std::string NameWithSuffix(const std::string& name, int index) {
  if (index <= 1) return name;
  const size_t dot = name.rfind('.');
  return name.substr(0, dot) + "_" + std::to_string(index) + name.substr(dot);
}

}  // namespace

std::string SnapshotFileName(const std::tm& t) {
  char name[64];
  // tm_mon counts from 0, hence the + 1: 5 March, 14:07:09 gives "0305_140709.jpg".
  std::snprintf(name, sizeof(name), "%02d%02d_%02d%02d%02d.jpg", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
  return name;
}

bool WriteBgrJpeg(std::FILE* file, const uint8_t* bgr, int w, int h, std::string* error) {
  if (!file || !bgr || w <= 0 || h <= 0) {
    if (error) *error = "no picture";
    return false;
  }
  jpeg_compress_struct cinfo{};
  ErrorManager errors;
  // The handlers must be in place before jpeg_create_compress, which can already report an error.
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = OnJpegError;
  errors.base.emit_message = OnJpegMessage;
  errors.message[0] = '\0';
  // Nothing below the setjmp keeps a value that changes after it.
  if (setjmp(errors.resume)) {
    jpeg_destroy_compress(&cinfo);
    if (error) *error = errors.message;
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(w);
  cinfo.image_height = static_cast<JDIMENSION>(h);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;  // the rows go in as they are; the file shows true colours
  // The defaults depend on in_color_space, so that is set before; they also reset the quality, so
  // that is set after.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  // jpeg_write_scanlines advances next_scanline itself. With w = 640 a row is 1920 bytes, so row 2
  // starts at byte 3840.
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr + cinfo.next_scanline * rowBytes);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The last buffered bytes reach the file only now.
  if (std::fflush(file) != 0 || std::ferror(file)) {
    if (error) *error = std::strerror(errno);
    return false;
  }
  return true;
}

SnapshotResult SaveSnapshot(const uint8_t* bgr, int w, int h, const std::tm& localTime) {
  SnapshotResult result;
  const std::string folder = platform::ProgramFolder() + "/";
  const std::string name = SnapshotFileName(localTime);
  int fd = -1;
  for (int index = 1; index <= kMaxNamesPerSecond && fd < 0; ++index) {
    result.path = folder + NameWithSuffix(name, index);
    // O_CREAT with O_EXCL tests and creates in one step, so two writers can't both get the same
    // name. Only EEXIST leads to the next suffix; any other error would repeat for every name.
    fd = ::open(result.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    result.error = std::strerror(errno);
    std::fputs("can't open file \n", stderr);
    return result;
  }
  // Once fdopen succeeds the stream owns fd and fclose closes it; until then fd has to be closed
  // by hand.
  std::FILE* file = ::fdopen(fd, "wb");
  if (!file) {
    result.error = std::strerror(errno);
    ::close(fd);
    ::unlink(result.path.c_str());
    return result;
  }
  bool ok = WriteBgrJpeg(file, bgr, w, h, &result.error);
  // The stream is closed even after a failed write, but a close error is recorded only if there is
  // no earlier one.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    result.error = std::strerror(errno);
  }
  if (!ok) {
    ::unlink(result.path.c_str());  // a cut-off picture is worth nothing
    return result;
  }
  result.saved = true;
  return result;
}

SnapshotResult SaveSnapshot(const uint8_t* bgr, int w, int h) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return SaveSnapshot(bgr, w, h, local);
}
