// The live window's flight by hand: a session taken over from a scenario and flown by
// hand, written as a scenario, must give `run` the same values at every frame, bit for
// bit; the heights follow the vertical speed; the controls read in pilot's units.
#include <gtest/gtest.h>

#include <cmath>

#include "core/flight.h"
#include "core/scenario.h"
#include "core/variables.h"

namespace {

using namespace bench;

constexpr uint32_t Tokens[] = {1, 41, 60, 64, 65, 73, 329, 331, 614, 999};

Scenario parsed(const std::string& text) {
  Scenario s;
  std::string error;
  EXPECT_TRUE(parseScenario(text, "test.scn", &s, &error)) << error << "\n" << text;
  return s;
}

// Every value of every frame, every press and every sound change the same.
void expectSameFlight(const Scenario& live, const Scenario& replay, int frames) {
  for (uint32_t token : Tokens)
    for (int f = 0; f < frames; ++f) {
      const double a = live.valueOf(token, f), b = replay.valueOf(token, f);
      ASSERT_TRUE(a == b || (std::isnan(a) && std::isnan(b)))
          << nameOfToken(token) << " at frame " << f << ": " << a << " live, " << b << " replayed";
    }
  ASSERT_EQ(replay.mouse.size(), live.mouse.size());
  for (size_t i = 0; i < live.mouse.size(); ++i) {
    EXPECT_EQ(replay.mouse[i].frame, live.mouse[i].frame);
    EXPECT_EQ(replay.mouse[i].press, live.mouse[i].press);
    EXPECT_EQ(replay.mouse[i].x, live.mouse[i].x);
  }
  ASSERT_EQ(replay.gate.size(), live.gate.size());
  for (size_t i = 0; i < live.gate.size(); ++i) {
    EXPECT_EQ(replay.gate[i].frame, live.gate[i].frame);
    EXPECT_EQ(replay.gate[i].soundAllowed, live.gate[i].soundAllowed);
  }
}

TEST(HandFlight, TakenOverAndFlownReplaysValueForValue) {
  struct Case {
    const char* what;
    const char* scenario;
    int takeOverAt;
  };
  const Case cases[] = {
      {"ramps and a profile cut in the middle, a set not yet reached",
       "frames 400\nramp RADIO_HEIGHT 10 300 700.3 12.7\n"
       "profile SPEED 0:9000 90:7000.1 333:5000\nat 250 set GEAR 16383\n"
       "set VERTICAL_SPEED -900\nat 5 press 84 46\nat 7 release 84 46\nat 150 sound off\n",
       123},
      {"a track from its first at-line, and a tick counter of its own",
       "frames 300\nat 20 set FLAPS 16383\nat 40 set FLAPS 8000\nprofile TICK 0:0 299:1\n"
       "at 60 set 999 -3.25\n",
       80},
      {"taken over where a ramp ends, and before a profile starts",
       "frames 200\nramp ALTITUDE 0 50 1000 900\nprofile GLIDESLOPE 100:-10 150:-80\n", 51},
      {"no scenario at all: everything by hand from frame 0", "frames 1\n", 0},
  };
  const std::vector<uint32_t> read(std::begin(Tokens), std::end(Tokens));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scenario live = parsed(c.scenario);
    const Scenario before = live;
    takeOver(live, c.takeOverAt);
    // Up to the frame taken over, the scenario's own values.
    for (uint32_t token : Tokens)
      for (int f = 0; f < c.takeOverAt; ++f)
        ASSERT_EQ(live.valueOf(token, f), before.valueOf(token, f)) << nameOfToken(token) << f;
    // Then flown by hand: a descent, the heights following it, controls moved, a click.
    const int end = c.takeOverAt + 400;
    for (int f = c.takeOverAt; f < end; ++f) {
      if (f > 0) flyFrame(live, f, read);
      if (f == c.takeOverAt + 3) setByHand(live, 65, f, -1300.48);
      if (f == c.takeOverAt + 30) setByHand(live, 614, f, 300.1);
      if (f == c.takeOverAt + 31) setByHand(live, 614, f, 250);
      if (f == c.takeOverAt + 200) setByHand(live, 65, f, 0);
      if (f == c.takeOverAt + 210) setByHand(live, 331, f, 16383);
      if (f == c.takeOverAt + 220) live.mouse.push_back({f, true, 3, 4});
    }
    expectSameFlight(live, parsed(scenarioText(live, end, "by hand\nsecond line")), end);
  }
}

TEST(HandFlight, HeightsFollowTheVerticalSpeedDownToTheGround) {
  Scenario s = parsed("frames 1\nrate 18\nset RADIO_HEIGHT 10\nset ALTITUDE 500\n");
  takeOver(s, 1);
  // 1000 ft/min down, in m/s x 256.
  const double vs = -1000 * 256 * 0.3048 / 60;
  setByHand(s, 65, 1, vs);
  const std::vector<uint32_t> read = {614, 73, 65};
  for (int f = 2; f <= 19; ++f) flyFrame(s, f, read);
  // One second of it: 1000/60 ft lower.
  EXPECT_NEAR(s.valueOf(614, 19), 10 - 1000.0 / 60 * 0.3048, 1e-9);
  EXPECT_NEAR(s.valueOf(73, 19), 500 - 1000.0 / 60 * 0.3048, 1e-9);
  for (int f = 20; f <= 400; ++f) flyFrame(s, f, read);
  EXPECT_EQ(s.valueOf(614, 400), 0.0) << "no lower than the ground";
  EXPECT_NEAR(s.valueOf(73, 400), 490, 1e-9) << "the altitude stops with it";
  // Without the radio height read, the altitude alone follows.
  Scenario alone = parsed("frames 1\nset ALTITUDE 500\nset VERTICAL_SPEED 256\n");
  takeOver(alone, 1);
  for (int f = 1; f <= 18; ++f) flyFrame(alone, f, {73});
  EXPECT_NEAR(alone.valueOf(73, 18), 501, 1e-9);
  EXPECT_EQ(alone.tracks.count(614), 0u);
}

TEST(HandFlight, ControlsReadInPilotsUnits) {
  EXPECT_DOUBLE_EQ(variableOf(614).toSim(1000), 304.8);
  EXPECT_DOUBLE_EQ(variableOf(65).toSim(-1000), -1000 * 256 * 0.3048 / 60);
  EXPECT_EQ(variableOf(65).reading(-1300.48), "-1000 ft/min");
  EXPECT_EQ(variableOf(41).reading(-63.5), "1.0 dots");
  EXPECT_EQ(variableOf(41).reading(0), "0.0 dots") << "no minus for nothing";
  EXPECT_EQ(variableOf(331).reading(16383), "DOWN");
  EXPECT_EQ(variableOf(331).reading(3), "UP");
  EXPECT_EQ(variableOf(329).reading(16000), "FULL");
  EXPECT_TRUE(variableOf(1).readOnly);
  EXPECT_EQ(variableOf(999).label, "token 999") << "a token the bench does not know";
  EXPECT_EQ(variableOf(999).reading(-7), "-7");
  // The pilot's order first, then the rest as read.
  const auto controls = inPilotOrder({41, 999, 65, 614, 1});
  std::vector<uint32_t> order;
  for (const auto& c : controls) order.push_back(c.token);
  EXPECT_EQ(order, (std::vector<uint32_t>{614, 65, 41, 1, 999}));
}

// Up and Down go to the next multiple of 500 ft/min, from any value a scenario left.
TEST(Flight, ClimbAndDescendStepToTheNextMultipleOf500) {
  const struct {
    double now, up, down;
  } cases[] = {{-1422, -1000, -1500}, {0, 500, -500},           {-500, 0, -1000},
               {78, 500, 0},          {-499.9999999, 0, -1000}, {2500, 3000, 2000}};
  for (const auto& c : cases) {
    EXPECT_EQ(climbStep(c.now, true), c.up) << c.now;
    EXPECT_EQ(climbStep(c.now, false), c.down) << c.now;
  }
  EXPECT_EQ(climbStep(std::nan(""), true), 0);
}

// The simulator's values as the flight window shows them: as finely as the pilot's
// reading and no finer; switches and the tick as they are.
TEST(Flight, SimulatorValuesShownToThePilotsResolution) {
  const struct {
    uint32_t token;
    double sim;
    const char* shown;
  } cases[] = {{614, 362.6555556, "362.7"}, {65, -94.54444444, "-95"}, {65, -0.3, "0"},
               {73, 1000, "1000.0"},        {1, 12345.5, "12345.5"},   {614, std::nan(""), "nan"},
               {614, -1e308, "-1e+308"}};
  for (const auto& c : cases) EXPECT_EQ(variableOf(c.token).simShown(c.sim), c.shown) << c.sim;
  // The pilot's reading of a value far beyond any control's range stays short.
  const Variable height = variableOf(614);
  EXPECT_EQ(height.reading(height.toSim(-1e308)), "-1e+308 ft");
}

}  // namespace
