/*
 * These tests save generated pictures as JPEG files and decode them again with libjpeg, so size
 * and colours are judged from the stored file. The input has blue first and the decoded rows red
 * first, which makes a swap of channels visible. Other tests pin the file names, the numbering of
 * pictures taken in the same second, and the reports of failed writes. Tests that store pictures
 * create a TempProgramFolder first, because SaveSnapshot writes into the program folder.
 */
#include "viewer/Snapshot.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <tuple>

extern "C" {
#include <jpeglib.h>
}

#include "tests/viewer/TempFolder.h"

namespace {

struct Rgb {
  int r, g, b;
};

struct Decoded {
  int width = 0, height = 0, components = 0;
  std::vector<uint8_t> rgb;
  // Rows are packed without padding, three bytes a pixel. The position isn't checked, so x and y
  // must lie inside the picture.
  Rgb At(int x, int y) const {
    const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return {p[0], p[1], p[2]};
  }
};

// The libjpeg part must stay first: the error handler gets a pointer to it and casts that back to
// the whole struct.
struct DecodeErrors {
  jpeg_error_mgr base;
  std::jmp_buf resume;
};

// Reads a JPEG file back as red, green, blue rows.
bool DecodeFile(const std::vector<uint8_t>& file, Decoded* out) {
  jpeg_decompress_struct cinfo;
  DecodeErrors errors;
  cinfo.err = jpeg_std_error(&errors.base);
  // The default handler would exit the process. Jumping back to setjmp turns a bad file into a
  // false return, and the handler must not return to libjpeg.
  errors.base.error_exit = [](j_common_ptr c) { std::longjmp(reinterpret_cast<DecodeErrors*>(c->err)->resume, 1); };
  if (setjmp(errors.resume)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&cinfo, TRUE);
  // This has to stand between reading the header, which sets the default output format, and
  // starting the decoder, which fixes it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  out->width = static_cast<int>(cinfo.output_width);
  out->height = static_cast<int>(cinfo.output_height);
  // This is the count stored in the file, not that of the RGB output, so a grey picture would show
  // up as 1.
  out->components = cinfo.num_components;
  out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out->rgb[static_cast<size_t>(cinfo.output_scanline) * out->width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// JPEG is lossy, so each channel may be off by up to 8.
bool Near(Rgb a, Rgb b) { return std::abs(a.r - b.r) <= 8 && std::abs(a.g - b.g) <= 8 && std::abs(a.b - b.b) <= 8; }

// Four bands top to bottom (red, green, blue, white), held as blue, green,
// red bytes like the converted picture.
std::vector<uint8_t> Bands(int w, int h) {
  const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y) {
    // Integer division spreads uneven heights: with h = 41, row 10 gives 40 / 41 = 0 and row 11
    // gives 44 / 41 = 1, so the red band has 11 rows.
    const Rgb c = colours[y * 4 / h];
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &bgr[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(c.b);
      p[1] = static_cast<uint8_t>(c.g);
      p[2] = static_cast<uint8_t>(c.r);
    }
  }
  return bgr;
}

std::tm LocalTime(int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = 126;
  // Months count from 0 in std::tm, so July goes in as 6 and must appear as 07 in the file name.
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(SnapshotTest, FileNameFromTheLocalTime) {
  EXPECT_EQ(SnapshotFileName(LocalTime(7, 16, 14, 23, 5)), "0716_142305.jpg");
  EXPECT_EQ(SnapshotFileName(LocalTime(1, 2, 3, 4, 5)), "0102_030405.jpg");
  EXPECT_EQ(SnapshotFileName(LocalTime(12, 31, 23, 59, 59)), "1231_235959.jpg");
}

TEST(SnapshotTest, StoredPictureShowsTrueColoursAtItsOwnSize) {
  TempProgramFolder folder;
  // Bands tall enough that the colour subsampling does not blend them.
  for (const auto& [w, h, second] : {std::tuple{64, 48, 4}, std::tuple{33, 41, 5}}) {
    SCOPED_TRACE(w);
    // The width of 33 makes rows of 99 bytes, not a multiple of 4, so code that expects padded
    // rows would skew the picture.
    const auto result = SaveSnapshot(Bands(w, h).data(), w, h, LocalTime(7, 16, 14, 23, second));
    ASSERT_TRUE(result.saved) << result.error;
    const std::string name = second == 4 ? "0716_142304.jpg" : "0716_142305.jpg";
    EXPECT_EQ(result.path, folder.File(name));
    Decoded picture;
    ASSERT_TRUE(DecodeFile(folder.Read(name), &picture));
    EXPECT_EQ(picture.width, w);
    EXPECT_EQ(picture.height, h);
    EXPECT_EQ(picture.components, 3);
    const Rgb expected[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int band = 0; band < 4; ++band) {
      SCOPED_TRACE(band);
      // The middle row of the band, away from blended edges: for h = 48 and band 1, (48 + 24) / 4
      // = 18, within rows 12 to 23.
      const int y = (band * h + h / 2) / 4;
      EXPECT_TRUE(Near(picture.At(w / 2, y), expected[band]));
      EXPECT_TRUE(Near(picture.At(0, y), expected[band]));
    }
  }
}

TEST(SnapshotTest, SnapshotsOfOneSecondNeverReplaceEachOther) {
  TempProgramFolder folder;
  const std::tm when = LocalTime(7, 16, 14, 23, 5);
  const auto red = Bands(16, 4);  // the first band only: all red
  std::vector<std::string> paths;
  for (int i = 0; i < 3; ++i) {
    const auto result = SaveSnapshot(Bands(16, 16).data(), 16, 16, when);
    ASSERT_TRUE(result.saved) << result.error;
    paths.push_back(result.path);
  }
  // The first picture keeps the plain name and later ones count from 2.
  EXPECT_EQ(paths, (std::vector<std::string>{folder.File("0716_142305.jpg"), folder.File("0716_142305_2.jpg"),
                                             folder.File("0716_142305_3.jpg")}));
  // Last year's picture of the same day and time is kept as well.
  const auto before = folder.Read("0716_142305.jpg");
  const auto result = SaveSnapshot(red.data(), 16, 4, LocalTime(7, 16, 14, 23, 5));
  EXPECT_EQ(result.path, folder.File("0716_142305_4.jpg"));
  EXPECT_EQ(folder.Read("0716_142305.jpg"), before);
}

TEST(SnapshotTest, WriteErrorsAreReportedNotFatal) {
  const auto picture = Bands(64, 64);
  // Opening this device succeeds but writing fails for lack of space. Buffered output may show
  // that only when flushed, so the result must cover the flush too. The stream stays open for the
  // caller to close.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  std::string error;
  EXPECT_FALSE(WriteBgrJpeg(full, picture.data(), 64, 64, &error));
  EXPECT_FALSE(error.empty());
  std::fclose(full);

  // Storage that fills up part way: no cut-off file is left behind.
  TempProgramFolder folder;
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 2000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // Noise compresses badly, so the file outgrows the 2000 bytes allowed and the write breaks off.
  std::vector<uint8_t> noise(128 * 128 * 3);
  uint32_t seed = 99;
  for (auto& b : noise) b = static_cast<uint8_t>((seed = seed * 1103515245 + 12345) >> 16);
  const auto cut = SaveSnapshot(noise.data(), 128, 128);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(cut.saved);
  EXPECT_FALSE(cut.error.empty());
  EXPECT_TRUE(folder.Names().empty());

  // The folder object still removes its own path and resets this setting at the end of the test.
  platform::SetProgramFolder(folder.File("missing"));
  testing::internal::CaptureStderr();
  const auto result = SaveSnapshot(picture.data(), 64, 64);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open file \n");
  EXPECT_FALSE(result.saved);
  EXPECT_FALSE(result.error.empty());
}

}  // namespace
