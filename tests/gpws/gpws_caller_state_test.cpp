// The GPWS gauge's alerts, sounds and lights whatever processor state the host
// calls with: every flight below is flown once as from a fresh Windows thread and
// once in each caller state of the table, frame by frame the same. The flights sit
// on the boundaries where a 24- or 64-bit precision would round the other way, or
// feed values that trap when exceptions are unmasked.
#include <random>

#include "caller_states.h"
#include "gpws_fixture.h"

namespace {

using namespace gpwstest;
using gaugetest::AsCaller;
using gaugetest::CallerState;

// One frame of a flight: the host's values, and a mouse event before the frame
// (-1 none, 0 release, 1 press).
struct FlightFrame {
  Flight values;
  int testButton = -1;
  int cancelButton = -1;
};

struct FlightCase {
  std::string name;
  std::vector<FlightFrame> frames;
};

// The k-th double above (k > 0) or below (k < 0) x.
double ulps(double x, int k) {
  for (; k > 0; --k) x = std::nextafter(x, Inf);
  for (; k < 0; ++k) x = std::nextafter(x, -Inf);
  return x;
}

// Boundaries as the gauge's double arithmetic gives them (folded by the compiler in
// doubles, whatever this program's own precision).
constexpr double PullUpLineAt100 = -1600 - 10.67 * 100;
constexpr double SinkRateLineAt123 = -1300 - 7 * 123.45;
constexpr double DontSinkLine = (300 - 290.3) * 10;
constexpr double TooLowTerrainLineAt9000 = (9000 - 5120) / 13.44;

// Probes of the terrain boundary: before each probe two frames at the same tick leave
// the history sum at drop * 128 / 3 (the frame before was at `from`).
FlightCase terrainProbes(std::string name, double from, double drop,
                         std::initializer_list<double> speeds, double around) {
  FlightCase c{std::move(name), {}};
  for (double speed : speeds)
    for (int k = -4; k <= 4; ++k)
      for (double h : {from, from - drop, ulps(around, k)})
        c.frames.push_back({{.radioHeight = h, .altitude = 700, .tick = 6, .speed = speed}});
  return c;
}

// Each value in turn for each variable, with the rest of a descent that alerts.
FlightCase specialValues() {
  FlightCase c{"SpecialValues", {}};
  const double values[] = {NaN, -NaN, Inf, -Inf, 1e308, -1e308, 4.9e-324, -0.0, 2147483648.5};
  for (double v : values)
    for (double Flight::* var :
         {&Flight::glideslope, &Flight::radioHeight, &Flight::altitude, &Flight::verticalSpeed,
          &Flight::gear, &Flight::flaps, &Flight::disarm, &Flight::tick, &Flight::speed}) {
      Flight f{.glideslope = -60, .radioHeight = 100, .verticalSpeed = -3000, .gear = 1};
      f.*var = v;
      c.frames.push_back({f});
      c.frames.push_back({f});
    }
  return c;
}

FlightCase buttons() {
  FlightCase c{"SelfTestAndCancel", {}};
  const Flight below{.glideslope = -60, .radioHeight = 100, .verticalSpeed = -5, .gear = 1};
  for (int f = 0; f < 45; ++f) c.frames.push_back({below, f == 0 ? 1 : -1});
  c.frames.push_back({below, 0});
  for (int f = 0; f < 5; ++f) c.frames.push_back({below, -1, f == 1 ? 1 : f == 3 ? 0 : -1});
  return c;
}

// This program's own arithmetic in doubles while it lives, as the gauge computes (the
// program's start-up code left 64-bit precision).
class DoubleArithmetic {
 public:
  DoubleArithmetic() : own_(gauge::x87ControlWord()) { gauge::loadX87ControlWord(0x027F); }
  ~DoubleArithmetic() { gauge::loadX87ControlWord(own_); }

 private:
  uint16_t own_;
};

// Random flights: in most frames the aircraft sits a few doubles off the pull-up, the
// sink-rate or the too-low-terrain line at a random height or speed; the other values
// lie near their thresholds, anywhere in their range or are special; presses now and
// then.
FlightCase randomFlight(unsigned seed) {
  std::mt19937 random(seed);
  DoubleArithmetic doubles;
  auto uniform = [&](double lo, double hi) {
    return lo + (hi - lo) * std::uniform_real_distribution<double>(0, 1)(random);
  };
  auto nearby = [&](double x) { return ulps(x, int(random() % 5) - 2); };
  auto pick = [&](std::initializer_list<double> around, double lo, double hi) {
    const auto kind = random() % 16;
    if (kind == 0) {
      const double special[] = {NaN, Inf, -Inf, 1e308, -1e308, 0.0};
      return special[random() % 6];
    }
    if (kind < 8) return nearby(around.begin()[random() % around.size()]);
    return uniform(lo, hi);
  };
  FlightCase c{"Random" + std::to_string(seed), {}};
  for (int f = 0; f < 40; ++f) {
    FlightFrame frame{{
        .glideslope = pick({-55}, -120, 40),
        .radioHeight = pick({762, 764, 307, 213, 61, 304.8, 305, 152.4, 45.7, 20, 471.912}, 0, 900),
        .altitude = pick({300, 290.3, 1000}, 0, 2000),
        .verticalSpeed = pick({-1950, 0}, -6000, 3000),
        .gear = pick({16000, 0}, 0, 16383),
        .flaps = pick({10000}, 0, 16383),
        .disarm = random() % 10 == 0 ? 1.0 : 0.0,
        .tick = random() % 4 ? f : pick({107, 108, -1}, -500, 500),
        .speed = pick({7168, 9216, 5735, 5120}, 4000, 10000),
    }};
    Flight& v = frame.values;
    switch (random() % 4) {
      case 0:
        v.radioHeight = uniform(33, 761);
        v.verticalSpeed = nearby(-1600 - 10.67 * v.radioHeight);
        break;
      case 1:
        v.radioHeight = uniform(0, 761);
        v.verticalSpeed = nearby(-1300 - 7 * v.radioHeight);
        break;
      case 2:
        v.speed = uniform(5200, 9200);
        v.radioHeight = nearby((v.speed - 5120) / 13.44);
        break;
      default: break;
    }
    if (random() % 12 == 0) frame.testButton = int(random() % 2);
    if (random() % 12 == 0) frame.cancelButton = int(random() % 2);
    c.frames.push_back(frame);
  }
  return c;
}

std::vector<FlightCase> flights() {
  std::vector<FlightCase> all = {
      // A sum of -6000 at speed factor 1 puts the boundary at 471.912.
      terrainProbes("TerrainBoundary471912", 700, 140.625, {7000}, 471.912),
      // The speed factor's clamp at 1: speeds a double either side of 7168.
      terrainProbes("SpeedClampAt7168", 700, 140.625, {ulps(7168, -1), 7168, ulps(7168, 1)},
                    471.912),
      // The clamp at 0: a sum of -7500 and speeds just below 9216 leave the boundary a
      // few doubles below 768.
      terrainProbes("SpeedClampAt9216", 800, 175.78125, {ulps(9216, -2), ulps(9216, -1), 9216},
                    768),
      specialValues(),
      buttons(),
  };
  FlightCase pullUp{"PullUpLine", {}}, sinkRate{"SinkRateLine", {}}, dontSink{"DontSinkLine", {}},
      tooLow{"TooLowTerrainLine", {{{.radioHeight = 300, .altitude = 300, .speed = 9000}}}};
  for (int k = -3; k <= 3; ++k) {
    pullUp.frames.push_back({{.radioHeight = 100, .verticalSpeed = ulps(PullUpLineAt100, k)}});
    sinkRate.frames.push_back(
        {{.radioHeight = 123.45, .verticalSpeed = ulps(SinkRateLineAt123, k)}});
    dontSink.frames.push_back({{.radioHeight = 10, .altitude = 300, .verticalSpeed = 5}});
    dontSink.frames.push_back(
        {{.radioHeight = ulps(DontSinkLine, k), .altitude = 290.3, .verticalSpeed = -1}});
    tooLow.frames.push_back(
        {{.radioHeight = ulps(TooLowTerrainLineAt9000, k), .altitude = 300, .speed = 9000}});
  }
  for (auto* c : {&pullUp, &sinkRate, &dontSink, &tooLow}) all.push_back(*c);
  for (unsigned seed = 1; seed <= 24; ++seed) all.push_back(randomFlight(seed));
  return all;
}

class GpwsCallerStateTest : public GpwsTest, public testing::WithParamInterface<CallerState> {
 protected:
  void SetUp() override {
    GpwsTest::SetUp();
    // The simulator's GLOBAL.DLL, saying sound may start: without it every frame
    // would look for it on disk.
    uint32_t* words = loadGlobal(true);
    ASSERT_NE(words, nullptr);
    words[0xB20 / 4] = 1;
  }

  // The flight from a freshly loaded module: per frame, what was played, stopped and
  // rewound, and which lights are lit.
  std::vector<std::string> flyFresh(const FlightCase& flight) {
    freshModule();
    std::vector<std::string> steps;
    connect();
    for (const FlightFrame& f : flight.frames) {
      if (f.testButton >= 0) pressTest(f.testButton == 1);
      if (f.cancelButton >= 0) pressCancel(f.cancelButton == 1);
      fly(f.values);
      std::ostringstream step;
      for (const SoundEvent& e : frame()) step << e << ' ';
      step << "lit " << lit(1) << lit(2) << lit(3);
      steps.push_back(step.str());
      // One-shot clips end within the frame, so that each may start again.
      for (auto& buffer : device.buffers)
        if (!buffer->looping) buffer->finishPlaying();
    }
    disconnect();
    return steps;
  }
};

TEST_P(GpwsCallerStateTest, FlightsComeOutAsInAWindowsThread) {
  for (const FlightCase& flight : flights()) {
    SCOPED_TRACE(flight.name);
    const auto expected = flyFresh(flight);
    std::vector<std::string> actual;
    {
      AsCaller as(GetParam());
      actual = flyFresh(flight);
    }
    gaugetest::expectSameSteps(expected, actual);
  }
}

// Slots of about +-1e308 whose sum, added in slot order as doubles, overflows to -inf
// on the way and stays there: the boundary is then the speed cap, 524.2 m, and a
// level flight at 100 m raises the terrain alert. Added in registers with a wider
// exponent the sum would come back to about +3e307, and there would be none.
TEST_P(GpwsCallerStateTest, HistorySumOverflowsAsDoublesDo) {
  AsCaller as(GetParam());
  connect();
  const double step = std::ldexp(1.0, 1016);  // a slot of 2^1023
  auto at = [&](double h, int tick) {
    fly({.radioHeight = h, .altitude = 100, .disarm = 1, .tick = double(tick), .speed = 7000});
    return frame();
  };
  at(0, 0);
  for (int i = 1; i <= 9; ++i) at(step * i, 9 + i);  // slots 10..18: +2^1023
  for (int i = 8; i >= 1; --i) at(step * i, 9 - i);  // slots 1..8: -2^1023
  at(100, 9);                                        // slot 9: about -2^1023
  at(100, 1);                                        // slot 1 back to 0
  device.buffer(Terrain).finishPlaying();
  EXPECT_EQ(plays(at(100, 50)), (std::vector{SoundEvent{Kind::Play, Terrain, 0}}));
  disconnect();
}

INSTANTIATE_TEST_SUITE_P(CallerStates, GpwsCallerStateTest,
                         testing::ValuesIn(gaugetest::callerStates), gaugetest::callerStateName);

}  // namespace
