// The bench's drawing: scaling by area, and the turned needle, on any value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "drawing/raster.h"

namespace {

using namespace bench;

uint32_t grey(uint32_t v) {
  return v << 16 | v << 8 | v;
}

TEST(Scaled, ReductionAveragesWhatEachPixelCovers) {
  // A one-pixel checkerboard halved is its mean everywhere, not one of its colours.
  Image board(8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) board.at(x, y) = (x + y) % 2 ? 0xFFFFFF : 0;
  const Image half = scaled(board, 4, 4);
  for (uint32_t p : half.pixels) EXPECT_EQ(p, grey(128)) << std::hex << p;

  // A one-pixel rim reduced by 306 to 153, and by 306 to 100, stays whole: every
  // column it crosses keeps some of it, where picking pixels would leave gaps.
  for (int to : {153, 100}) {
    Image rim(306, 20, 0);
    for (int x = 0; x < 306; ++x) rim.at(x, 9) = 0xFFFFFF;
    const Image small = scaled(rim, to, 10);
    for (int x = 0; x < to; ++x) {
      uint32_t brightest = 0;
      for (int y = 0; y < 10; ++y) brightest = std::max(brightest, small.at(x, y) & 0xFF);
      EXPECT_GT(brightest, 40u) << "column " << x << " of " << to;
    }
  }
}

TEST(Scaled, KeepsBrightnessAndWholeFactorEnlargementIsExact) {
  // Flat colours stay exactly themselves at any size: the weights add up to one.
  for (auto [w, h] : {std::pair{7, 3}, {153, 151}, {1, 1}, {613, 5}}) {
    const Image flat = scaled(Image(306, 302, 0xFF8001), w, h);
    for (uint32_t p : flat.pixels) ASSERT_EQ(p, 0xFF8001u) << w << "x" << h;
  }
  Image two(2, 1);
  two.at(0, 0) = 0x102030;
  two.at(1, 0) = 0xF0E0D0;
  const Image big = scaled(two, 6, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(big.at(x, y), x < 3 ? 0x102030u : 0xF0E0D0u);
  EXPECT_EQ(scaled(two, 2, 1).pixels, two.pixels);
  EXPECT_TRUE(scaled(two, 0, 5).pixels.empty());
  EXPECT_TRUE(scaled(Image(), 3, 3).pixels == std::vector<uint32_t>(9, 0));
}

TEST(BlitRotated, TurnsAboutThePivotAndDrawsNothingForAnAngleThatIsNoNumber) {
  // A bar from the pivot to the right, turned 90 degrees clockwise, points down.
  Image bar(10, 1, 0xFFFFFF);
  Image canvas(21, 21, 0);
  blitRotated(canvas, bar, 0.5, 0.5, 10.5, 10.5, 90, false);
  for (int y = 11; y < 20; ++y) EXPECT_EQ(canvas.at(10, y), 0xFFFFFFu) << y;
  EXPECT_EQ(canvas.at(15, 10), 0u);
  // A huge angle draws at some angle, with no undefined arithmetic (the sanitizers
  // watch); one that is no number draws nothing.
  for (double odd :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300}) {
    Image blank(21, 21, 0);
    blitRotated(blank, bar, 0.5, 0.5, 10.5, 10.5, odd, false);
    if (!std::isfinite(odd)) EXPECT_EQ(blank.pixels, Image(21, 21, 0).pixels);
  }
  // Far off the canvas, or on an empty one: nothing drawn, nothing touched.
  Image small(4, 4, 0);
  blitRotated(small, bar, 0.5, 0.5, 1e9, -1e9, 45, false);
  EXPECT_EQ(small.pixels, Image(4, 4, 0).pixels);
  Image none;
  blitRotated(none, bar, 0.5, 0.5, 0, 0, 45, false);
}

}  // namespace
