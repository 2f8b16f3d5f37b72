// The bench's drawing against the naive drawing (raster_reference.h), pixel for pixel:
// blits, turned needles and scaling over tables of cases, faces drawn again when any
// part of a draw changes, and the panels of the built-in scenarios frame by frame. Built natively
// (SSE arithmetic) and for the bench's i686 target under Wine (x87 arithmetic, in the control word
// the bench's drawing thread starts with).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "drawing/drawing.h"
#include "gauge/fpu.h"
#include "raster_reference.h"
#include "recorded_frames.h"

namespace {

using namespace bench;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

struct Random {
  uint64_t state;
  uint32_t operator()() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return uint32_t(state >> 16);
  }
};

// Colours with pure black among them one pixel in `blackOneIn`, and near-black ones
// that are not transparent.
Image noise(int w, int h, Random& random, int blackOneIn = 4) {
  Image image(w, h);
  for (uint32_t& p : image.pixels) {
    const uint32_t r = random();
    p = r % uint32_t(blackOneIn) == 0 ? 0 : r % 7 == 0 ? 0x000001 : (r >> 3) & 0xFFFFFF;
  }
  return image;
}

class DrawingDifferential : public ::testing::Test {
 protected:
  void SetUp() override {
    word_ = gauge::x87ControlWord();
    gauge::loadX87ControlWord(gauge::ModuleControlWord);
  }
  void TearDown() override { gauge::loadX87ControlWord(word_); }
  uint16_t word_ = 0;
};

TEST_F(DrawingDifferential, BlitClipsAtEveryEdgeWithAndWithoutTransparency) {
  Random random{1};
  const std::pair<int, int> canvases[] = {{13, 9}, {1, 1}, {0, 0}, {64, 3}};
  const std::pair<int, int> pictures[] = {{5, 7}, {1, 1}, {20, 20}, {0, 3}, {13, 9}};
  // Inside, touching and crossing each edge, just outside it and far beyond.
  const int positions[] = {-1000000000, -25, -6, -5, -4, -1, 0,  1,         2,
                           8,           9,   12, 13, 14, 63, 64, 1000000000};
  int changed = 0;
  for (auto [cw, ch] : canvases)
    for (auto [pw, ph] : pictures) {
      const Image canvas = noise(cw, ch, random), picture = noise(pw, ph, random);
      for (int x : positions)
        for (int y : positions)
          for (bool transparent : {false, true}) {
            Image drawn = canvas, naive = canvas;
            blit(drawn, picture, x, y, transparent);
            reference::blit(naive, picture, x, y, transparent);
            ASSERT_EQ(drawn.pixels, naive.pixels)
                << cw << "x" << ch << " canvas, " << pw << "x" << ph << " at (" << x << ", " << y
                << ")" << (transparent ? ", black transparent" : "");
            changed += drawn.pixels != canvas.pixels;
          }
    }
  EXPECT_GT(changed, 500) << "most cases draw something";
}

TEST_F(DrawingDifferential, TurnedNeedleIsTheReferenceAtAnyAngleAndPlace) {
  Random random{2};
  // A needle like the brake gauge's (a bar on black), an odd small one, one pixel,
  // and a square of noise.
  Image bar(122, 21, 0);
  for (int y = 8; y < 13; ++y)
    for (int x = 0; x < 122; ++x) bar.at(x, y) = 0xEBEBEB;
  const Image needles[] = {bar, noise(7, 3, random), Image(1, 1, 0xFF0000), noise(30, 30, random)};
  std::vector<double> angles;
  for (double a = -3; a < 363; a += 11.3) angles.push_back(a);
  for (double a :
       {0.0,    -0.0,      45.0, 90.0, 180.0, 270.0, 360.0,  720.0,   -45.0,
        1e-300, 1e6 + 0.3, -1e6, 1e15, -1e15, 1e300, -1e300, 5.7e307, 1.7976931348623157e308,
        NaN,    Inf,       -Inf})
    angles.push_back(a);
  const Image canvas = noise(80, 61, random, 1000);
  int drawnCases = 0;
  for (const Image& needle : needles) {
    const std::pair<double, double> pivots[] = {{0.5, 0.5},
                                                {needle.width / 2.0, needle.height / 2.0},
                                                {40.5, 10.5},
                                                {-5.5, 30},
                                                {3.25, 1.75}};
    // The centre, near and across each edge and corner, outside, far off, no number.
    const std::pair<double, double> places[] = {
        {40.5, 30.5},   {2.5, 30.5}, {79.5, 30.5}, {40.5, 0.5},  {40.5, 60.5}, {0, 0},
        {80.25, 61.75}, {-20, 30},   {1e9, 30},    {-1e9, -1e9}, {NaN, 30},    {40, Inf}};
    for (auto [px, py] : pivots)
      for (auto [ax, ay] : places)
        for (double degrees : angles)
          for (bool transparent : {false, true}) {
            Image drawn = canvas, naive = canvas;
            blitRotated(drawn, needle, px, py, ax, ay, degrees, transparent);
            reference::blitRotated(naive, needle, px, py, ax, ay, degrees, transparent);
            ASSERT_EQ(drawn.pixels, naive.pixels)
                << needle.width << "x" << needle.height << " about (" << px << ", " << py
                << ") at (" << ax << ", " << ay << "), " << degrees << " degrees"
                << (transparent ? ", black transparent" : "");
            drawnCases += drawn.pixels != canvas.pixels;
          }
  }
  EXPECT_GT(drawnCases, 5000) << "most cases draw something";
  // Pivots that are no number or infinite, and images with nothing in them.
  for (double odd : {NaN, Inf, -Inf, 1e300})
    for (auto [px, py] : {std::pair{odd, 0.5}, {0.5, odd}}) {
      Image drawn = canvas, naive = canvas;
      blitRotated(drawn, bar, px, py, 40, 30, 30, false);
      reference::blitRotated(naive, bar, px, py, 40, 30, 30, false);
      ASSERT_EQ(drawn.pixels, naive.pixels) << "pivot (" << px << ", " << py << ")";
    }
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    Image drawn = canvas, naive = canvas, none;
    blitRotated(drawn, Image(w, h), 0.5, 0.5, 40, 30, 30, false);
    reference::blitRotated(naive, Image(w, h), 0.5, 0.5, 40, 30, 30, false);
    ASSERT_EQ(drawn.pixels, naive.pixels);
    blitRotated(none, bar, 0.5, 0.5, 0, 0, 30, false);
    EXPECT_TRUE(none.pixels.empty());
  }
}

TEST_F(DrawingDifferential, ScalingIsTheReferenceAtEverySize) {
  Random random{3};
  Image topBits = noise(9, 6, random);
  for (uint32_t& p : topBits.pixels) p |= 0xA5000000;
  const Image sources[] = {noise(74, 74, random),
                           noise(306, 302, random),
                           noise(7, 3, random),
                           noise(1, 1, random),
                           noise(2, 1, random),
                           noise(5, 9, random),
                           topBits};
  // One scaler for every case in turn: its weights must follow each change of size.
  Scaler scaler;
  int cases = 0;
  for (const Image& src : sources) {
    const int w = src.width, h = src.height;
    const std::pair<int, int> sizes[] = {
        {w, h},         {2 * w, 2 * h},         {3 * w, h},     {w, 4 * h},     {w / 2, h / 2},
        {w / 2 + 1, h}, {(w + 1) / 2, h / 2},   {1, 1},         {w + 1, h - 1}, {13, 7},
        {2 * w, h / 2}, {w * 5 / 3, h * 7 / 4}, {w * 2 / 3, h}, {153, 151},     {0, 3}};
    for (auto [tw, th] : sizes) {
      Image out;
      scaler.scale(src, tw, th, out);
      const Image naive = reference::scaled(src, tw, th);
      ASSERT_EQ(out.width, naive.width);
      ASSERT_EQ(out.height, naive.height);
      ASSERT_EQ(out.pixels, naive.pixels) << w << "x" << h << " to " << tw << "x" << th;
      ASSERT_EQ(scaled(src, tw, th).pixels, naive.pixels)
          << w << "x" << h << " to " << tw << "x" << th;
      ++cases;
    }
  }
  // Sources of other sizes in turn to one size: the weights must follow a change of
  // the source's size alone.
  for (auto [tw, th] : {std::pair{13, 7}, {1, 1}, {37, 37}})
    for (const Image& src : sources) {
      Image out;
      scaler.scale(src, tw, th, out);
      ASSERT_EQ(out.pixels, reference::scaled(src, tw, th).pixels)
          << src.width << "x" << src.height << " to " << tw << "x" << th;
      ++cases;
    }
  Image out;
  scaler.scale(Image(), 3, 3, out);
  EXPECT_EQ(out.pixels, reference::scaled(Image(), 3, 3).pixels);
  EXPECT_EQ(cases, 7 * 15 + 3 * 7);
}

// A face is drawn over what an earlier one left: only a first bitmap that covers it
// whole, with nothing transparent, may leave out the background.
TEST_F(DrawingDifferential, FaceOverAnEarlierOneIsTheReferenceFace) {
  Random random{5};
  const Image exact = noise(40, 30, random), larger = noise(42, 32, random);
  const Image narrower = noise(39, 30, random), needle = noise(9, 3, random);
  const struct {
    const Image* bitmap;
    int x, y;
    bool transparent, turned;
  } firsts[] = {
      {&exact, 0, 0, false, false},    {&exact, 1, 0, false, false},
      {&exact, 0, 1, false, false},    {&exact, -1, 0, false, false},
      {&exact, 0, -1, false, false},   {&larger, -1, -1, false, false},
      {&larger, -3, -1, false, false}, {&narrower, 0, 0, false, false},
      {&exact, 0, 0, true, false},     {&exact, 0, 0, false, true},
      {nullptr, 0, 0, false, false},
  };
  for (const auto& c : firsts) {
    std::vector<ElementDraw> draws;
    if (c.bitmap) {
      ElementDraw d{c.bitmap, c.turned, c.transparent, c.x, c.y, 20, 15, 20, 15, 33};
      draws.push_back(d);
    }
    draws.push_back({&needle, true, true, 0, 0, 1.5, 1.5, 20.5, 15.5, 120});
    for (auto [w, h] : {std::pair{40, 30}, {41, 30}, {40, 29}}) {
      Image face = noise(40, 30, random, 1000);
      drawFace(face, w, h, 0x26282C, draws);
      Image naive(w, h, 0x26282C);
      for (const ElementDraw& d : draws)
        if (d.turned)
          reference::blitRotated(naive, *d.bitmap, d.pivotX, d.pivotY, d.atX, d.atY, d.degrees,
                                 d.blackTransparent);
        else
          reference::blit(naive, *d.bitmap, d.x, d.y, d.blackTransparent);
      ASSERT_EQ(face.width, w);
      ASSERT_EQ(face.pixels, naive.pixels)
          << (c.bitmap ? std::to_string(c.bitmap->width) : "no") << " bitmap at (" << c.x << ", "
          << c.y << ") on " << w << "x" << h << (c.transparent ? ", black transparent" : "")
          << (c.turned ? ", turned" : "");
    }
  }
}

// A sequence of frames on two gauges, one scaled to an odd size, each frame changing
// one part of one draw, or nothing: the face must be drawn again whenever it changes.
TEST_F(DrawingDifferential, FaceIsDrawnAgainWhenAnyPartOfADrawChanges) {
  Random random{4};
  const Image dial = noise(40, 30, random), other = noise(40, 30, random);
  const Image needle = noise(20, 5, random), light = noise(12, 9, random);
  const std::vector<FacePlacement> places = {{40, 30, 2, 3, 57, 41}, {40, 30, 60, 3, 40, 30}};
  PanelDrawing drawing(110, 50, 0x26282C, places);
  reference::Panel naive(110, 50, 0x26282C, places);
  ElementDraw back{&dial};
  back.blackTransparent = true;
  ElementDraw hand{&needle, true, false, 0, 0, 2.5, 2.5, 20.5, 15.5, 30};
  ElementDraw lamp{&light, false, true, 5, 6};
  std::vector<std::vector<ElementDraw>> draws = {{back, hand, lamp}, {back, lamp}};
  // Each change alters the picture, so a change the drawing missed would show.
  const std::function<void(ElementDraw&)> changes[] = {
      [&](ElementDraw& d) { d.bitmap = d.bitmap == &dial ? &other : &dial; },
      [](ElementDraw& d) { d.blackTransparent = !d.blackTransparent; },
      [](ElementDraw& d) { d.x += 1; },
      [](ElementDraw& d) { d.y -= 1; },
      [](ElementDraw& d) { d.pivotX += 3; },
      [](ElementDraw& d) { d.pivotY -= 2; },
      [](ElementDraw& d) { d.atX += 4; },
      [](ElementDraw& d) { d.atY += 3; },
      [](ElementDraw& d) { d.degrees += 17; },
      [](ElementDraw& d) { d.turned = !d.turned; },
  };
  for (int frame = 0; frame < 3000; ++frame) {
    const uint32_t r = random();
    auto& gauge = draws[r % 2];
    const size_t pick = (r >> 1) % 16;
    if (pick < std::size(changes)) {
      changes[pick](gauge[(r >> 5) % gauge.size()]);
    } else if (pick == 10 && gauge.size() > 1) {
      gauge.pop_back();  // an element hidden
    } else if (pick == 11 && gauge.size() < 4) {
      gauge.push_back(r & 64 ? hand : lamp);  // one shown
    } else if (pick == 12) {
      gauge.back().degrees = r & 64 ? NaN : -0.0;
    }
    const Image& drawn = drawing.draw(draws);
    const Image expected = naive.draw(draws);
    ASSERT_EQ(drawn.pixels, expected.pixels) << "frame " << frame << ", change " << pick;
    for (size_t g = 0; g < places.size(); ++g)
      ASSERT_EQ(drawing.face(g).pixels, naive.face(g).pixels) << "frame " << frame;
  }
  // The same draws, bit for bit: a needle at an angle that is no number is unchanged,
  // at -0 degrees it is not the one at 0.
  ElementDraw lost = hand;
  lost.degrees = NaN;
  EXPECT_TRUE(sameDraw(lost, lost));
  ElementDraw zero = hand, minusZero = hand;
  zero.degrees = 0, minusZero.degrees = -0.0;
  EXPECT_FALSE(sameDraw(zero, minusZero));
}

TEST_F(DrawingDifferential, PanelsOfTheBuiltInScenariosAreTheReferenceEveryFrame) {
  RecordedFrames recorded;
  std::string error;
  ASSERT_TRUE(readRecordedFrames(GAUGE_DRAWING_FRAMES, &recorded, &error)) << error;
  ASSERT_EQ(recorded.panels.size(), 2u);
  for (const RecordedPanel& p : recorded.panels) {
    PanelDrawing drawing(p.width, p.height, p.background, p.gauges);
    reference::Panel naive(p.width, p.height, p.background, p.gauges);
    int frame = 0;
    for (const RecordedPanel::Run& run : p.runs)
      for (int f = 0; f < run.frames; ++f, ++frame) {
        const Image& drawn = drawing.draw(run.draws);
        ASSERT_EQ(drawn.pixels, naive.draw(run.draws).pixels) << p.title << ", frame " << frame;
        for (size_t g = 0; g < p.gauges.size(); ++g)
          ASSERT_EQ(drawing.face(g).pixels, naive.face(g).pixels)
              << p.title << ", frame " << frame << ", gauge " << g;
        // And what the bench drew under Wine from the same draws.
        if (f == 0) {
          ASSERT_EQ(pictureChecksum(drawn), run.checksum) << p.title << ", frame " << frame;
        }
      }
    EXPECT_GT(frame, 1000) << p.title;
  }
}

}  // namespace
