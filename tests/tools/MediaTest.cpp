/*
 * Checks the emulator's picture makers by a round trip: a PictureSpec is encoded as MPEG-4 frames
 * or a JPEG, the markers in the bytes are looked at, and the decoded picture is compared with the
 * spec in size and colour.
 */
#include "tools/emulator/Media.h"

#include <gtest/gtest.h>

namespace {

using emu::PictureSpec;

TEST(MediaTest, Mpeg4KeyFramesCarryTheirHeadersWhereAsked) {
  PictureSpec spec{176, 144, PictureSpec::Kind::kSolid, {20, 180, 60}};
  // Seven frames with a key frame every third: 0, 3 and 6 are keys.
  const auto frames = emu::MakeMpeg4Frames(spec, 7, 3);
  ASSERT_EQ(frames.size(), 7u);
  std::vector<std::vector<uint8_t>> payloads;
  for (size_t i = 0; i < frames.size(); ++i) {
    const bool key = i % 3 == 0;
    EXPECT_EQ(frames[i].key, key) << i;
    // Key frames open with the VOS start code, the others with a VOP.
    const std::vector<uint8_t> start(frames[i].data.begin(), frames[i].data.begin() + 4);
    EXPECT_EQ(start, (std::vector<uint8_t>{0, 0, 1, static_cast<uint8_t>(key ? 0xB0 : 0xB6)})) << i;
    payloads.push_back(frames[i].data);
  }
  // All payloads go in together and in order, as the frames between keys build on earlier ones.
  auto picture = emu::DecodeMpeg4(payloads);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 176);
  EXPECT_EQ(picture->height, 144);
  EXPECT_TRUE(emu::NearColour(picture->centre, spec.colour));
}

TEST(MediaTest, JpegPicturesShowWhatWasAsked) {
  struct Case {
    PictureSpec spec;
  } cases[] = {{{320, 240, PictureSpec::Kind::kSolid, {200, 30, 30}}},
               {{640, 480, PictureSpec::Kind::kGradient, {}}}};
  for (const auto& c : cases) {
    const auto jpeg = emu::MakeJpeg(c.spec);
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG begins with FF D8 and ends with FF D9.
    EXPECT_EQ(jpeg[0], 0xFF);
    EXPECT_EQ(jpeg[1], 0xD8);
    EXPECT_EQ(jpeg[jpeg.size() - 2], 0xFF);
    EXPECT_EQ(jpeg.back(), 0xD9);
    auto picture = emu::DecodeJpeg(jpeg.data(), jpeg.size());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.spec.width);
    EXPECT_EQ(picture->height, c.spec.height);
    if (c.spec.kind == PictureSpec::Kind::kSolid) {
      EXPECT_TRUE(emu::NearColour(picture->centre, c.spec.colour));
    } else {
      // The gradient runs from dark to bright; its centre has no asked colour to compare.
      EXPECT_LT(picture->left.r, 20);
      EXPECT_GT(picture->right.r, 235);
    }
  }
  // An empty size gives no bytes instead of an error.
  EXPECT_TRUE(emu::MakeJpeg({0, 0, PictureSpec::Kind::kSolid, {}}).empty());
}

}  // namespace
