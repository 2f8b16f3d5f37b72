// The bench's drawn frame against its floor, on the frames the bench drew under Wine
// (tests/fixtures/drawing, written by record_drawing.exe):
//   build/native/drawing_cost [ROUNDS [DIR]]
// For each recorded panel, every frame is drawn by the bench's drawing (drawing.h), by
// the floor (drawing_floor.h) and by the naive drawing (raster_reference.h), each on
// its own and timed, the best of ROUNDS (default 5). Then the three side by side,
// frame by frame: the pixels must be the same, and the same as the bench drew under
// Wine (the recorded checksums), or this fails.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawing/drawing.h"
#include "drawing_floor.h"
#include "raster_reference.h"
#include "recorded_frames.h"

namespace {

using namespace bench;

using Clock = std::chrono::steady_clock;

// Microseconds a frame over every frame of the panel, the best of `rounds`, each
// round with a drawing made anew by `make` and going through the frames again until
// a fifth of a second has passed, so that a short panel is timed long enough.
template <class Make>
double timed(const RecordedPanel& panel, int rounds, Make make) {
  double best = 1e300;
  uint32_t seen = 0;
  for (int r = 0; r < rounds; ++r) {
    auto drawing = make();
    const auto start = Clock::now();
    double seconds = 0;
    int passes = 0;
    for (; seconds < 0.2; ++passes) {
      for (const RecordedPanel::Run& run : panel.runs)
        for (int f = 0; f < run.frames; ++f) seen += drawing.draw(run.draws).pixels[0];
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    }
    best = std::min(best, seconds / passes);
  }
  if (seen == 1) std::printf(" ");  // the pictures are used
  return 1e6 * best / panel.frames();
}

// The first frame where the three differ, or where the bench's differs from what was
// recorded; -1 when there is none.
int firstDifference(const RecordedPanel& panel, std::string* what) {
  PanelDrawing drawing(panel.width, panel.height, panel.background, panel.gauges);
  floor::Panel floorPanel(panel.width, panel.height, panel.background, panel.gauges);
  reference::Panel naive(panel.width, panel.height, panel.background, panel.gauges);
  int frame = 0;
  for (const RecordedPanel::Run& run : panel.runs)
    for (int f = 0; f < run.frames; ++f, ++frame) {
      const Image& drawn = drawing.draw(run.draws);
      if (floorPanel.draw(run.draws).pixels != drawn.pixels) return *what = "the floor", frame;
      if (naive.draw(run.draws).pixels != drawn.pixels) return *what = "the naive drawing", frame;
      for (size_t g = 0; g < panel.gauges.size(); ++g)
        if (naive.face(g).pixels != drawing.face(g).pixels)
          return *what = "gauge " + std::to_string(g) + "'s naive face", frame;
      if (f == 0 && pictureChecksum(drawn) != run.checksum)
        return *what = "what the bench drew under Wine", frame;
    }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const std::string dir = argc > 2 ? argv[2] : GAUGE_DRAWING_FRAMES;
  RecordedFrames recorded;
  std::string error;
  if (!readRecordedFrames(dir, &recorded, &error)) {
    std::fprintf(stderr, "drawing_cost: %s\n", error.c_str());
    return 2;
  }
  bool agree = true;
  for (const RecordedPanel& p : recorded.panels) {
    const double bench =
        timed(p, rounds, [&] { return PanelDrawing(p.width, p.height, p.background, p.gauges); });
    const double least =
        timed(p, rounds, [&] { return floor::Panel(p.width, p.height, p.background, p.gauges); });
    const double plain = timed(
        p, rounds, [&] { return reference::Panel(p.width, p.height, p.background, p.gauges); });
    std::printf(
        "%s: %d frames of %d x %d\n  drawn %.2f us a frame, floor %.2f us, ratio %.2f (naive "
        "%.2f us, %.1f times the floor)\n",
        p.title.c_str(), p.frames(), p.width, p.height, bench, least, bench / least, plain,
        plain / least);
    std::string what;
    const int frame = firstDifference(p, &what);
    if (frame >= 0) {
      std::printf("  frame %d: the bench's drawing differs from %s\n", frame, what.c_str());
      agree = false;
    }
  }
  return agree ? 0 : 1;
}
