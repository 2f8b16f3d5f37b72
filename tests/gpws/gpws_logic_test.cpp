// The GPWS frame steps on their own, natively under the sanitizers: the alert chain
// and its boundary arithmetic, the history slot rule, the callouts and the element
// flag walk, as tables of cases.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "busy_flight.h"
#include "frame_steps.h"

namespace {

using namespace gpws;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// State carried over from earlier frames, seeded so that one call can reach an alert which in
// flight takes many. The cases name just the fields that matter, and designated initialisers must
// follow the declaration order.
struct Before {
  // Negative while the ground comes nearer. A slot holds a height change times 128 and adds a
  // third of itself here, so -6000 stands for a fall of 140.625 in radio height.
  double heightRateSum = 0;
  // Frames for which the terrain alert has sounded. In a deep breach, 32 turns it into a pull up
  // and 31 does not.
  int32_t terrainCounter = 0;
  uint32_t afterTakeoff = 0;
  // Altitude loss is measured from here. With 300 stored and 290 flown the loss is 10, which
  // alerts at radio height 90 but not at 100, so the bound depends on height.
  double maxAltitude = 0;
  uint32_t tooLowArmed = 0;
};

struct ChainCase {
  const char* name;
  FrameInputs in;
  Before before;
  AlertState expected;
};

// Fields not listed keep the defaults of a new GpwsState, including its empty history.
GpwsState stateFrom(const Before& b) {
  GpwsState s;
  s.heightRateSum = b.heightRateSum;
  s.terrainCounter = b.terrainCounter;
  s.afterTakeoff = b.afterTakeoff;
  s.maxAltitude = b.maxAltitude;
  s.tooLowArmed = b.tooLowArmed;
  return s;
}

// Cases come in pairs on either side of a limit, such as 471.9 and 471.92 around a terrain
// boundary of 471.912. The last ones seed several alerts at once to pin their ranking: terrain,
// then after take-off, then too low.
TEST(AlertChain, TableOfCases) {
  // Speeds: 9216 gives speed factor 0, 7000 gives 1.
  const ChainCase cases[] = {
      {"h = 762 is outside the envelope",
       {.radioHeight = 762, .verticalSpeed = -9000, .speed = 9216},
       {},
       AlertNone},
      {"pull up at h 30, vs -2000", {.radioHeight = 30, .verticalSpeed = -2000}, {}, AlertPullUp},
      {"sink rate at h 40, vs -2000",
       {.radioHeight = 40, .verticalSpeed = -2000},
       {},
       AlertSinkRate},
      {"the pull-up floor holds at -1950",
       {.radioHeight = 20, .verticalSpeed = -1949},
       {},
       AlertSinkRate},
      {"below the floor", {.radioHeight = 20, .verticalSpeed = -1951}, {}, AlertPullUp},
      {"level flight with an empty history", {.radioHeight = 1}, {}, AlertNone},
      {"terrain inside the boundary",
       {.radioHeight = 471.9, .speed = 7000},
       {.heightRateSum = -6000},
       AlertTerrain},
      {"outside the boundary",
       {.radioHeight = 471.92, .speed = 7000},
       {.heightRateSum = -6000},
       AlertNone},
      {"deep breach after 32 sounded frames escalates",
       {.radioHeight = 400, .speed = 7000},
       {.heightRateSum = -6000, .terrainCounter = 32},
       AlertPullUp},
      {"deep breach after 31 frames does not",
       {.radioHeight = 400, .speed = 7000},
       {.heightRateSum = -6000, .terrainCounter = 31},
       AlertTerrain},
      {"deep breach in landing configuration does not",
       {.radioHeight = 400, .gear = 16383, .flaps = 16383, .speed = 7000},
       {.heightRateSum = -6000, .terrainCounter = 36},
       AlertTerrain},
      {"shallow breach does not",
       {.radioHeight = 411, .speed = 7000},
       {.heightRateSum = -6000, .terrainCounter = 36},
       AlertTerrain},
      {"altitude lost after take-off",
       {.radioHeight = 90, .altitude = 290, .verticalSpeed = -1},
       {.afterTakeoff = 1, .maxAltitude = 300},
       AlertDontSink},
      {"altitude loss within the bound",
       {.radioHeight = 100, .altitude = 290, .verticalSpeed = -1},
       {.afterTakeoff = 1, .maxAltitude = 300},
       AlertNone},
      {"too low gear", {.radioHeight = 150, .speed = 7000}, {.tooLowArmed = 1}, AlertTooLowGear},
      {"too low terrain, gear up",
       {.radioHeight = 250, .speed = 9000},
       {.tooLowArmed = 1},
       AlertTooLowTerrain},
      {"too low terrain above its bound",
       {.radioHeight = 290, .speed = 9000},
       {.tooLowArmed = 1},
       AlertNone},
      {"too low flaps",
       {.radioHeight = 40, .gear = 16383, .speed = 5000},
       {.tooLowArmed = 1},
       AlertTooLowFlaps},
      {"too low terrain, gear down",
       {.radioHeight = 250, .gear = 16383, .speed = 9000},
       {.tooLowArmed = 1},
       AlertTooLowTerrain},
      {"not armed: no too-low alert", {.radioHeight = 150, .speed = 7000}, {}, AlertNone},
      {"a non-zero disarm clears the arming",
       {.radioHeight = 150, .tooLowDisarm = 1, .speed = 7000},
       {.tooLowArmed = 1},
       AlertNone},
      {"landing configuration clears the arming",
       {.radioHeight = 40, .gear = 16001, .flaps = 10001, .speed = 5000},
       {.tooLowArmed = 1},
       AlertNone},
      {"after take-off outranks too low",
       {.radioHeight = 90, .altitude = 290, .verticalSpeed = -1, .speed = 7000},
       {.afterTakeoff = 1, .maxAltitude = 300, .tooLowArmed = 1},
       AlertDontSink},
      {"terrain outranks after take-off and too low",
       {.radioHeight = 90, .altitude = 290, .verticalSpeed = -1, .speed = 7000},
       {.heightRateSum = -6000, .afterTakeoff = 1, .maxAltitude = 300, .tooLowArmed = 1},
       AlertTerrain},
      {"not a number anywhere", {NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN, NaN}, {}, AlertNone},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new state for each case, so no latch or counter leaks into the next. A seeded sum survives
    // the single call because a first frame writes no history slot.
    GpwsState s = stateFrom(c.before);
    evaluateAlertModes(s, c.in);
    EXPECT_EQ(s.alertState, c.expected);
  }
}

// The expected values of the third term fit -435.4 - 0.167 * sum: -3000 gives 65.6 and -6000 gives
// 566.6. At -20000 it would be 2904.6, so the cap of 768 decides.
TEST(AlertChain, TerrainBoundaryIsTheLeastOfThreeTerms) {
  struct Case {
    double speed, sum, boundary;
  } cases[] = {
      {7000, -6000, 471.912},                       // terms 524.2, 471.912, 566.6
      {7000, 0, -435.4},                            // level flight: no terrain alert can arise
      {9216, -6000, 566.6},                         // speed factor 0: cap 768, closure line 768
      {9216, -20000, 768},    {8192, -3000, 65.6},  // t = 0.5: terms 646.1, 583.996 and 65.6
  };
  for (const auto& c : cases) {
    GpwsState s;
    s.heightRateSum = c.sum;
    // 5000 is above all the boundaries listed, so this also requires the boundary to be worked out
    // on frames that raise no alert.
    evaluateAlertModes(s, {.radioHeight = 5000, .speed = c.speed});
    EXPECT_NEAR(s.terrainBoundary, c.boundary, 1e-9) << c.speed << " " << c.sum;
  }
  GpwsState s;
  evaluateAlertModes(s, {.speed = 8192});
  // Exact comparison is possible because 0.5 has an exact binary form; 8192 lies halfway between
  // 9216, factor 0, and 7168.
  EXPECT_EQ(s.speedFactor, 0.5);
}

// One state flies through all these frames, so their order matters: each expectation rests on
// latches left by the calls before it.
TEST(AlertChain, ArmingAndTheAfterTakeoffLatch) {
  GpwsState s;
  evaluateAlertModes(s, {.radioHeight = 213});
  EXPECT_EQ(s.tooLowArmed, 0u) << "213 exactly does not arm";
  evaluateAlertModes(s, {.radioHeight = 213.01});
  EXPECT_EQ(s.tooLowArmed, 1u);
  evaluateAlertModes(s, {.radioHeight = 50});
  EXPECT_EQ(s.tooLowArmed, 1u) << "kept when falling again";

  evaluateAlertModes(s, {.radioHeight = 10, .altitude = 120, .verticalSpeed = 3});
  EXPECT_EQ(s.afterTakeoff, 1u);
  EXPECT_EQ(s.maxAltitude, 120);
  evaluateAlertModes(s, {.radioHeight = 100, .altitude = 180, .verticalSpeed = 3});
  EXPECT_EQ(s.maxAltitude, 180) << "follows the highest altitude";
  // Altitude 170 is below the stored 180, so this checks two things at once: the latch holds at
  // the limit and the maximum does not follow the aircraft down.
  evaluateAlertModes(s, {.radioHeight = 213, .altitude = 170});
  EXPECT_EQ(s.afterTakeoff, 1u) << "213 exactly does not end the latch";
  EXPECT_EQ(s.maxAltitude, 180);
  evaluateAlertModes(s, {.radioHeight = 214, .altitude = 170});
  EXPECT_EQ(s.afterTakeoff, 0u);
}

TEST(AlertChain, HistoryRecordsScaledChangesFromTheSecondFrame) {
  GpwsState s;
  evaluateAlertModes(s, {.radioHeight = 100, .tick = 3});
  EXPECT_EQ(s.heightRateSum, 0) << "the first frame writes no slot";
  evaluateAlertModes(s, {.radioHeight = 97, .tick = 4});
  // The change from 100 to 97 is -3, stored as -384 in the slot of tick 4; the sum takes a third
  // of it, -128.
  EXPECT_EQ(s.heightRateHistory[4], -3 * 128);
  EXPECT_EQ(s.heightRateSum, -128);
  // Same tick, same height: the change is now 0 and replaces the -384 instead of being added to
  // it.
  evaluateAlertModes(s, {.radioHeight = 97, .tick = 4});
  EXPECT_EQ(s.heightRateHistory[4], 0) << "the last frame of a tick stands in its slot";
}

// Ticks are cut toward zero before wrapping: -109.7 becomes -109, then -1, then slot 107, while
// -0.5 becomes slot 0. NaN and the infinities have no remainder and go to slot 0.
TEST(HeightRateSlot, AnyTickLandsInTheRing) {
  struct Case {
    double tick;
    int slot;
  } cases[] = {
      {0, 0},    {107, 107}, {108, 0},      {5.9, 5},      {2147483647.0, 2147483647 % 108},
      {-1, 107}, {-108, 0},  {-0.5, 0},     {-109.7, 107}, {NaN, 0},
      {Inf, 0},  {-Inf, 0},  {4.9e-324, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(heightRateSlot(c.tick), c.slot) << c.tick;
  // These lie outside the range of int32_t, two of them by just one. Only the ring's bounds are
  // asserted here, since a slot outside them would index past the history.
  for (double tick : {1e300, -1e300, 9.007199254740993e15, 2147483648.0, -2147483649.0}) {
    const int slot = heightRateSlot(tick);
    EXPECT_TRUE(slot >= 0 && slot < HeightRateSlots) << tick;
  }
}

// ---------------------------------------------------------------------------
// Callouts, with a recording player.

std::vector<int> played;
// The handle is a callout index plus one, not a real buffer, so it must not be dereferenced;
// taking one off gives the index back.
int recordPlay(SoundBuffer clip, uint32_t) {
  played.push_back(static_cast<int>(reinterpret_cast<uintptr_t>(clip)) - 1);
  return 1;
}
int nothing(SoundBuffer) {
  return 1;
}
int nothingAt(SoundBuffer, uint32_t) {
  return 1;
}
// Filled by position. Only the first operation records, so calls to the other three leave no trace
// in the list.
const SoundOps recorder = {&recordPlay, &nothing, &nothingAt, &nothing};

struct CalloutTest : ::testing::Test {
  // The list is global and outlives each fixture, so it is emptied here. Handles start at 1 to
  // keep callout 0 from having a null one.
  void SetUp() override {
    played.clear();
    for (int i = 0; i < CalloutCount; ++i)
      state.calloutSounds[i] = reinterpret_cast<SoundBuffer>(static_cast<uintptr_t>(i + 1));
  }
  // Runs one frame and returns just the clips it started. The latches stay in the state between
  // calls, so a test's earlier heights decide what a later one plays.
  std::vector<int> at(double h, double vs) {
    played.clear();
    runCallouts(state, {.radioHeight = h, .verticalSpeed = vs}, recorder);
    return played;
  }
  GpwsState state;
};

// Callouts start out spent and are armed by flying above their height. 500 metres is about 1640
// ft, below the 2500 ft callout, so index 0 is not armed; the others sound once each, although the
// descent goes on for many frames below them.
TEST_F(CalloutTest, DescentFrom500MetresCallsAllButTheFirst) {
  std::vector<int> calls;
  for (double h = 500; h > 0; h -= 0.25) {
    auto now = at(h, -3);
    calls.insert(calls.end(), now.begin(), now.end());
  }
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

// A latch of 1 means spent and 0 means armed. Both comparisons are strict: 156 arms the callout,
// 155 leaves it waiting and 154.9 sounds it.
TEST_F(CalloutTest, ThresholdItselfNeitherTriggersNorRearms) {
  at(155, -3);
  EXPECT_EQ(state.calloutLatches[2], 1u) << "not re-armed at 155 exactly";
  at(156, -3);
  EXPECT_EQ(state.calloutLatches[2], 0u);
  EXPECT_TRUE(at(155, -3).empty());
  EXPECT_EQ(at(154.9, -3), std::vector<int>{2});
}

// The silent frames must leave the latch armed, or the callout would be lost when the descent
// resumes.
TEST_F(CalloutTest, LevelOrClimbingBelowAnArmedHeightWaitsForTheDescent) {
  at(160, -3);
  EXPECT_TRUE(at(150, 0).empty());
  EXPECT_TRUE(at(150, 2).empty());
  EXPECT_EQ(at(150, -0.1), std::vector<int>{2});
}

// 400 arms the callouts below it, and the drop to 60 passes five of them in a single frame. Index
// 6, at 32.5, is not yet reached.
TEST_F(CalloutTest, SeveralHeightsInOneFrameHighestFirst) {
  at(400, -3);
  EXPECT_EQ(at(60, -50), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Re-arming depends on height alone: the first pass at 40 is descending, the second climbing, and
// both arm index 6.
TEST_F(CalloutTest, GoAroundRearms) {
  at(40, -3);
  EXPECT_EQ(at(30, -3), std::vector<int>{6});
  at(40, 5);  // climbing back above 32.5
  EXPECT_EQ(at(30, -3), std::vector<int>{6});
}

// ---------------------------------------------------------------------------
// The element flag walk.

TEST(ElementFlags, WalkStopsWhereTheChainEnds) {
  // Four elements linked one after another and also laid out as an array, so e[n] is what a walk
  // of n steps should reach.
  LightChain chain;
  gauge::ElementHeader* e = chain.root();
  for (int i = 0; i < 4; ++i) e[i].imageFlags = 0;
  setElementFlagsAt(e, 3, gauge::ImageHidden);
  EXPECT_EQ(e[3].imageFlags, gauge::ImageHidden);
  setElementFlagsAt(e, 4, 0x1);  // beyond the last level: nothing changes
  setElementFlagsAt(e, 0xFFFFFFFF, 0x1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(e[i].imageFlags, 0u);
  EXPECT_EQ(e[3].imageFlags, gauge::ImageHidden);
  clearElementFlagsAt(e, 3, gauge::ImageHidden);
  EXPECT_EQ(e[3].imageFlags, 0u);

  gauge::ElementHeader* emptyList[1] = {nullptr};
  e[1].nextElements = emptyList;  // a list whose first entry is empty
  // The walk to level 2 goes through e[1], whose list is present but holds a null. It must stop
  // there, leaving e[2] untouched although that element still exists.
  setElementFlagsAt(e, 2, 0x4);
  EXPECT_EQ(e[2].imageFlags, 0u);
}

}  // namespace
