// The GPWS gauge driven through its exports as the simulator drives it: records,
// the callback's dispatch, connections and the sounds they load, the frame's order,
// the audio gate, lights, mouse areas, alerts, callouts, the self-test and the
// glideslope cancel. DirectSound is a recording stand-in hooked into the module's
// imports, so every clip it starts, stops and rewinds is seen.
#include "gpws_fixture.h"

namespace {

using namespace gpwstest;

// ---------------------------------------------------------------------------
// Records

TEST_F(GpwsTest, HeaderElementsAndMouseRowsAsTheHostReadsThem) {
  const auto& h = header();
  EXPECT_EQ(h.headerVersion, 800u);
  EXPECT_STREQ(h.gaugeName, "gpws");
  EXPECT_EQ(h.nominalWidth, 100u);
  EXPECT_NE(h.gaugeCallback, nullptr);
  EXPECT_TRUE(allZero(reinterpret_cast<const uint8_t*>(&h) + 0x58, 116));
  EXPECT_EQ(module->linkage().linkVersion, 0x900u);

  struct Image {
    unsigned id;
    int y;
    uint32_t flags;
    bool failures;
  } images[] = {
      {4592, 0, 0x1, false}, {4593, 38, 0x7, true}, {4594, 37, 0x3, true}, {4595, 0, 0x7, true}};
  for (unsigned level = 0; level < 4; ++level) {
    SCOPED_TRACE(level);
    const gauge::ElementHeader* e = element(level);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->elementKind, gauge::ElementKindStaticImage);
    EXPECT_EQ(e->resourceId, images[level].id);
    EXPECT_EQ(e->positionX, 0);
    EXPECT_EQ(e->positionY, images[level].y);
    EXPECT_EQ(e->imageFlags, images[level].flags);
    EXPECT_EQ(e->gaugeHeader, &header());
    if (images[level].failures) {
      ASSERT_NE(e->failures, nullptr);
      EXPECT_EQ(e->failures, element(1)->failures);  // one list, shared
      EXPECT_EQ(e->failures[0].failureKey, 20u);
      EXPECT_EQ(e->failures[0].failureAction, 3u);
      EXPECT_TRUE(allZero(&e->failures[1], sizeof(gauge::FailureRecord)));
    } else {
      EXPECT_EQ(e->failures, nullptr);
    }
  }
  EXPECT_EQ(element(3)->nextElements, nullptr);

  struct Row {
    uint32_t kind;
    int32_t x, y, w, hgt, cursor;
    uint32_t flags;
    const char* tooltip;
    bool function;
  } expected[] = {
      {gauge::MouseRowParent, 0, 0, 0, 0, -1, 0, nullptr, false},
      {gauge::MouseRowParent, 0, 0, 74, 36, -1, 0, nullptr, false},
      {gauge::MouseRowTooltip, 0, 0, 0, 0, -1, 0, "GPWS Light", false},
      {gauge::MouseRowChild, 0, 0, 74, 36, 5, 0x20220800, nullptr, true},
      {gauge::MouseRowParentEnd, 0, 0, 0, 0, -1, 0, nullptr, false},
      {gauge::MouseRowParent, 0, 37, 74, 37, -1, 0, nullptr, false},
      {gauge::MouseRowTooltip, 0, 0, 0, 0, -1, 0, "Below Glideslope Warning Light", false},
      {gauge::MouseRowChild, 0, 0, 74, 37, 5, 0x20220800, nullptr, true},
      {gauge::MouseRowParentEnd, 0, 0, 0, 0, -1, 0, nullptr, false},
      {gauge::MouseRowParentEnd, 0, 0, 0, 0, -1, 0, nullptr, false},
      {gauge::MouseRowEnd, 0, 0, 0, 0, -1, 0, nullptr, false},
  };
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    const gauge::MouseRect& r = rows()[i];
    EXPECT_EQ(r.rowKind, expected[i].kind);
    EXPECT_EQ(r.boxX, expected[i].x);
    EXPECT_EQ(r.boxY, expected[i].y);
    EXPECT_EQ(r.boxWidth, expected[i].w);
    EXPECT_EQ(r.boxHeight, expected[i].hgt);
    EXPECT_EQ(r.cursor, expected[i].cursor);
    EXPECT_EQ(r.helpId, 0u);
    EXPECT_EQ(r.mouseFlags, expected[i].flags);
    EXPECT_EQ(r.reserved20, 0u);
    EXPECT_EQ(r.reserved28, 0u);
    if (expected[i].tooltip)
      EXPECT_STREQ(r.tooltipText, expected[i].tooltip);
    else
      EXPECT_EQ(r.mouseFunction != nullptr, expected[i].function);
  }
  // The lower light's child box lies inside its parent, 37 rows down.
  EXPECT_EQ(testhost::hitTest(rows(), 10, 36).child, nullptr);
  EXPECT_EQ(testhost::hitTest(rows(), 10, 35).child, &rows()[3]);
  EXPECT_EQ(testhost::hitTest(rows(), 73, 73).child, &rows()[7]);
  EXPECT_EQ(testhost::hitTest(rows(), 10, 50).tooltip, "Below Glideslope Warning Light");
}

TEST_F(GpwsTest, StandardRoutinesMakeOnlyTheirElementListCall) {
  gauge::ElementHeader* r = root();
  hostCall(routines().queryRoutine);
  hostCall(routines().installRoutine, 0x55AA);
  hostCall(routines().initializeRoutine);
  hostCall(routines().updateRoutine);
  hostCall(routines().generateRoutine, 2);
  hostCall(routines().drawRoutine);
  hostCall(routines().killRoutine);
  EXPECT_EQ(calls(), (std::vector{
                         call(Service::ElementListQuery, r),
                         call(Service::ElementListInstall, r, 0x55AA),
                         call(Service::ElementListInitialize, r),
                         call(Service::ElementListUpdate, r),
                         call(Service::ElementListGenerate, r, 2),
                         call(Service::ElementListPlot, r),
                         call(Service::ElementListKill, r),
                     }));
}

// ---------------------------------------------------------------------------
// The callback

TEST_F(GpwsTest, OtherServiceCodesAreIgnored) {
  for (uint32_t code : {0u, 1u, 9u, 11u, 13u, 16u, 0xFFFFFFFFu}) callback(code, 0x1234);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(hook->creations(), 0);
  EXPECT_TRUE(device.events.empty());
}

TEST_F(GpwsTest, FrameRefreshesTheNineVariablesInOrderAndNothingElse) {
  frame();
  const auto c = calls();
  ASSERT_EQ(c.size(), 9u);
  const uint32_t order[] = {41, 614, 73, 65, 331, 329, 60, 1, 64};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(c[i].service, Service::LookupVar);
    EXPECT_EQ(varOf(c[i])->tokenId, order[i]) << i;
  }
  EXPECT_TRUE(panel.callsOf(Service::InitializeVar).empty());
}

TEST_F(GpwsTest, FirstConnectionLoadsTheClipsAndLastDisconnectionReleasesThem) {
  connect();
  EXPECT_EQ(hook->creations(), 1);
  ASSERT_EQ(device.buffers.size(), 20u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(device.buffer(i).bytes(), clipBytes(i)) << i;

  connect();  // a second window: nothing more is loaded
  EXPECT_EQ(device.buffers.size(), 20u);
  disconnect();
  EXPECT_TRUE(device.events.empty()) << "released while still connected";

  disconnect();
  std::vector<SoundEvent> releases;
  for (int i = 0; i < 20; ++i) releases.push_back({Kind::Release, i, 0});
  EXPECT_EQ(device.events, releases);
  EXPECT_EQ(device.references, 1u) << "the device was not released";

  // A later connection opens a fresh device and loads again.
  connect();
  EXPECT_EQ(hook->creations(), 2);
  EXPECT_EQ(device.buffers.size(), 40u);
  disconnect();
}

TEST_F(GpwsTest, MissingClipsStaySilentAndEverythingElseWorks) {
  DeleteFileA((folder + "\\" + clipPaths[PullUp]).c_str());
  connect();
  EXPECT_EQ(device.buffers.size(), 19u);  // the pull-up clip failed to load
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  frames(2);
  EXPECT_TRUE(lit(3));  // the light flashes regardless
  disconnect();
}

TEST_F(GpwsTest, WithoutADeviceNothingLoadsAndFramesRun) {
  hook.reset();
  hook = std::make_unique<testhost::DirectSoundHook>(module->handle(), nullptr);
  connect();
  EXPECT_EQ(hook->creations(), 1);
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  frames(3);
  EXPECT_TRUE(lit(3));
  disconnect();
}

TEST_F(GpwsTest, FramesBeforeAnyConnectionShowLightsAndSoundNothing) {
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  frames(2);
  EXPECT_TRUE(lit(3));
  EXPECT_TRUE(device.events.empty());
  EXPECT_EQ(hook->creations(), 0);
}

// ---------------------------------------------------------------------------
// The audio gate, seen through the pull-up warning: played while open, held
// stopped and rewound while closed.

TEST_F(GpwsTest, AudioGateFollowsGlobalDll) {
  connect();
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  auto open = [&] { return played(frame(), PullUp, 1); };

  EXPECT_TRUE(open()) << "without GLOBAL.DLL the gate is open";

  uint32_t* words = loadGlobal(true);
  ASSERT_NE(words, nullptr);
  uint32_t& b20 = words[0xB20 / 4];
  uint32_t& w268 = words[0x268 / 4];
  uint32_t& w5d4 = words[0x5D4 / 4];
  uint32_t& d48 = words[0xD48 / 4];
  struct Case {
    uint32_t b20, w268, w5d4, d48;
    bool open;
  } cases[] = {
      {1, 0, 0, 0, true},    {1, 0, 0, 0x12, false}, {1, 0, 0, 0x2, false}, {1, 0, 0, 0x21, true},
      {1, 0, 0, 0xF3, true}, {0, 0, 0, 0, false},    {2, 0, 0, 0, false},   {1, 1, 0, 0, false},
      {1, 0, 5, 0, false},   {0, 7, 7, 0x12, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << c.b20 << " " << c.w268 << " " << c.w5d4 << " " << c.d48);
    b20 = c.b20;
    w268 = c.w268;
    w5d4 = c.w5d4;
    d48 = c.d48;
    const auto events = frame();
    EXPECT_EQ(played(events, PullUp, 1), c.open);
    if (!c.open) {
      // Held stopped and rewound every frame.
      EXPECT_NE(std::find(events.begin(), events.end(), SoundEvent{Kind::Stop, PullUp, 0}),
                events.end());
      EXPECT_NE(std::find(events.begin(), events.end(), SoundEvent{Kind::SetPosition, PullUp, 0}),
                events.end());
    }
  }
  unloadGlobal();
  EXPECT_TRUE(open()) << "GLOBAL.DLL gone again";

  // A GLOBAL.DLL that has no Linkage is not the simulator's: the gate stays open.
  ASSERT_EQ(loadGlobal(false), nullptr);
  ASSERT_NE(global, nullptr);
  EXPECT_TRUE(open());
  disconnect();
}

TEST_F(GpwsTest, ClosedGateFreezesCalloutsAndKeepsLightsFlashing) {
  uint32_t* words = loadGlobal(true);
  ASSERT_NE(words, nullptr);
  connect();
  fly({.radioHeight = 400, .verticalSpeed = -5});
  frame();  // above 1000 ft: arms that callout
  words[0xD48 / 4] = 2;
  fly({.radioHeight = 300, .verticalSpeed = -5});
  EXPECT_TRUE(plays(frame()).empty());  // passed with the gate closed
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  frames(2);
  EXPECT_TRUE(lit(3));
  // When the gate opens below the height while descending, the call comes then.
  words[0xD48 / 4] = 0;
  fly({.radioHeight = 299, .verticalSpeed = -5});
  EXPECT_TRUE(played(frame(), Callout1000, 0));
  disconnect();
}

// ---------------------------------------------------------------------------
// Mouse areas

TEST_F(GpwsTest, MouseFunctionsSetFlagsForTheNextFrame) {
  EXPECT_EQ(hostCall(rows()[7].mouseFunction, nullptr, 0x20000000), 0);
  frame();
  EXPECT_TRUE(lit(2)) << "pressed look while held";
  EXPECT_EQ(hostCall(rows()[7].mouseFunction, nullptr, 0x00220800), 0);
  frame();
  EXPECT_FALSE(lit(2));

  // A test press counts frames; any event without the pressed bit clears it.
  EXPECT_EQ(hostCall(rows()[3].mouseFunction, nullptr, 0xFFFFFFFF), 0);
  frames(5);
  EXPECT_TRUE(lit(1)) << "self-test lights the below-glideslope light";
  EXPECT_EQ(hostCall(rows()[3].mouseFunction, nullptr, 0xDFFFFFFF), 0);
  frame();
  frame();
  EXPECT_FALSE(lit(1));
}

// ---------------------------------------------------------------------------
// Lights

TEST_F(GpwsTest, GpwsLightFlashesInItsCycleWhileAnyAlertLasts) {
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  std::string pattern;
  for (int i = 0; i < 82; ++i) {
    frame();
    pattern += lit(3) ? '#' : '.';
  }
  // flashCounter is 1 in the first frame: lit 1-10 and 21-28 of every 41.
  const std::string cycle =
      std::string(10, '#') + std::string(10, '.') + std::string(8, '#') + std::string(13, '.');
  EXPECT_EQ(pattern, cycle + cycle);
  EXPECT_EQ(root()->imageFlags, 0x1u) << "the background is never touched";

  fly({});
  for (int i = 0; i < 41; ++i) {
    frame();
    ASSERT_FALSE(lit(3)) << "no alert, dark in frame " << i;
  }
}

TEST_F(GpwsTest, BelowGlideslopeLightAndItsVoice) {
  connect();
  const Flight below = {
      .glideslope = -60, .radioHeight = 200, .altitude = 200, .verticalSpeed = -3, .gear = 1};
  struct Case {
    Flight flight;
    bool lit;
  } cases[] = {
      {below, true},
      {{.glideslope = -55, .radioHeight = 200, .gear = 1}, false},
      {{.glideslope = -60, .radioHeight = 305, .gear = 1}, false},
      {{.glideslope = -60, .radioHeight = 20, .gear = 1}, false},
      {{.glideslope = -60, .radioHeight = 21, .gear = 1}, true},
      {{.glideslope = -60, .radioHeight = 200, .gear = 0}, false},
      {{.glideslope = NaN, .radioHeight = 200, .gear = 1}, false},
  };
  for (const auto& c : cases) {
    fly(c.flight);
    frame();
    EXPECT_EQ(lit(1), c.lit) << c.flight.glideslope << " " << c.flight.radioHeight << " "
                             << c.flight.gear;
  }

  // The voice comes when the flash counter reaches 40, then once every 41 frames.
  fly(below);
  std::vector<int> voiced;
  for (int i = 0; i < 3 * 41; ++i)
    if (played(frame(), Glideslope, 0)) voiced.push_back(i);
  ASSERT_EQ(voiced.size(), 3u);
  EXPECT_EQ(voiced[1] - voiced[0], 41);
  EXPECT_EQ(voiced[2] - voiced[1], 41);

  // Leaving the condition stops a playing voice without rewinding it.
  device.buffer(Glideslope).playing = true;
  fly({});
  const auto events = frame();
  EXPECT_FALSE(lit(1));
  EXPECT_EQ(std::count(events.begin(), events.end(), SoundEvent{Kind::Stop, Glideslope, 0}), 1);
  EXPECT_EQ(std::count(events.begin(), events.end(), SoundEvent{Kind::SetPosition, Glideslope, 0}),
            0);
  disconnect();
}

TEST_F(GpwsTest, GlideslopeCancelLastsUntilAClimb) {
  connect();
  fly({.glideslope = -60, .radioHeight = 200, .verticalSpeed = -3, .gear = 1});
  frame();
  EXPECT_TRUE(lit(1));
  device.buffer(Glideslope).playing = true;

  pressCancel(true);
  auto events = frame();
  EXPECT_FALSE(lit(1));
  EXPECT_TRUE(lit(2));
  EXPECT_EQ(std::count(events.begin(), events.end(), SoundEvent{Kind::Stop, Glideslope, 0}), 1);

  pressCancel(false);
  frames(50);
  EXPECT_FALSE(lit(1)) << "the cancellation outlasts the press";
  EXPECT_FALSE(lit(2));

  fly({.glideslope = -60, .radioHeight = 200, .verticalSpeed = 0.5, .gear = 1});
  frame();  // a climbing frame releases the latch at its end
  EXPECT_FALSE(lit(1));
  frame();
  EXPECT_TRUE(lit(1));
  disconnect();
}

// ---------------------------------------------------------------------------
// The self-test, frame by frame.

TEST_F(GpwsTest, SelfTestSequence) {
  connect();
  pressTest(true);
  for (int n = 1; n <= 4; ++n) {
    frame();
    EXPECT_FALSE(lit(1)) << "frame " << n;
  }
  for (int n = 5; n <= 10; ++n) {
    const auto events = frame();
    EXPECT_TRUE(lit(1)) << "frame " << n;
    EXPECT_EQ(played(events, Glideslope, 0), n == 6) << "frame " << n;
  }
  // From frame 11 the light stays on only while the voice plays.
  frames(5);
  EXPECT_TRUE(lit(1));
  device.buffer(Glideslope).finishPlaying();
  frame();  // frame 16
  EXPECT_FALSE(lit(1));
  frames(15);  // up to frame 31
  EXPECT_FALSE(lit(3)) << "no alert yet";
  auto events = frame();  // frame 32: evaluation stops, the test sets pull up
  EXPECT_FALSE(played(events, PullUp, 1));
  events = frame();  // frame 33: the pull-up warning loops, the light flashes
  EXPECT_TRUE(played(events, PullUp, 1));
  bool flashed = false;
  for (int i = 0; i < 41; ++i) {
    EXPECT_TRUE(played(frame(), PullUp, 1));
    flashed |= lit(3);
  }
  EXPECT_TRUE(flashed);

  // Holding for over 1000 frames keeps it going.
  frames(1000);
  EXPECT_TRUE(played(frame(), PullUp, 1));

  // Release: the counter returns to 0 at the end of the next frame, and the frame
  // after that evaluates again, ending the warning.
  pressTest(false);
  EXPECT_TRUE(played(frame(), PullUp, 1));
  events = frame();
  EXPECT_FALSE(played(events, PullUp, 1));
  EXPECT_NE(std::find(events.begin(), events.end(), SoundEvent{Kind::SetPosition, PullUp, 0}),
            events.end());
  disconnect();
}

// ---------------------------------------------------------------------------
// Alerts, seen through the warning each one sounds.

TEST_F(GpwsTest, EachAlertSoundsItsWarning) {
  struct Case {
    const char* name;
    Flight flight;
    int clip;  // -1: no warning
    uint32_t flags;
  } cases[] = {
      {"pull up", {.radioHeight = 30, .verticalSpeed = -2000}, PullUp, 1},
      {"sink rate", {.radioHeight = 40, .verticalSpeed = -2000}, SinkRate, 1},
      {"h = 762 is outside the envelope", {.radioHeight = 762, .verticalSpeed = -9000}, -1, 0},
      {"level flight, armed but above the too-low heights", {.radioHeight = 250}, -1, 0},
  };
  connect();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A jump in radio height between cases looks like terrain closure for a frame;
    // with one tick the next frame overwrites that history slot again.
    fly(c.flight);
    frames(2);
    const auto warnings = plays(frame());
    if (c.clip < 0)
      EXPECT_TRUE(warnings.empty());
    else
      EXPECT_EQ(warnings, (std::vector{SoundEvent{Kind::Play, c.clip, c.flags}}));
  }
  disconnect();
}

TEST_F(GpwsTest, TooLowAlertsOnceArmed) {
  connect();
  fly({.radioHeight = 300, .speed = 9000});
  frame();  // above 213 m: armed
  struct Case {
    const char* name;
    Flight flight;
    int clip;
  } cases[] = {
      {"gear", {.radioHeight = 150, .speed = 7000}, TooLowGear},
      {"terrain", {.radioHeight = 250, .speed = 9000}, TooLowTerrain},
      {"flaps", {.radioHeight = 40, .gear = 16383, .speed = 5000}, TooLowFlaps},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fly(c.flight);
    frames(2);  // past the closure that the jump between cases looks like
    EXPECT_EQ(plays(frame()), (std::vector{SoundEvent{Kind::Play, c.clip, 1}}));
  }
  // Leaving a state stops and rewinds its warning at once.
  fly({.radioHeight = 300, .gear = 16383, .speed = 9000});
  const auto events = frame();
  EXPECT_TRUE(plays(events).empty());
  EXPECT_NE(std::find(events.begin(), events.end(), SoundEvent{Kind::Stop, TooLowFlaps, 0}),
            events.end());
  disconnect();
}

TEST_F(GpwsTest, AltitudeLossAfterTakeoff) {
  connect();
  fly({.radioHeight = 10, .altitude = 300, .verticalSpeed = 5});
  frame();  // low and climbing: latched with the altitude
  fly({.radioHeight = 90, .altitude = 290, .verticalSpeed = -1});
  EXPECT_EQ(plays(frame()), (std::vector{SoundEvent{Kind::Play, DontSink, 1}}));
  fly({.radioHeight = 100, .altitude = 290, .verticalSpeed = -1});
  EXPECT_TRUE(plays(frame()).empty());
  disconnect();
}

// The terrain boundary from a closure: one frame falling 140.625 m makes the
// history sum -6000, so with speed factor 1 the boundary is 471.912 m.
class TerrainBoundaryTest : public GpwsTest, public testing::WithParamInterface<double> {};

TEST_P(TerrainBoundaryTest, SumOfMinus6000PutsTheBoundaryAt471912) {
  connect();
  fly({.radioHeight = 700, .altitude = 700, .tick = 5, .speed = 7000});
  frame();
  fly({.radioHeight = 700 - 140.625, .altitude = 700, .tick = 6, .speed = 7000});
  frame();
  fly({.radioHeight = GetParam(), .altitude = 700, .tick = 6, .speed = 7000});
  const auto warnings = plays(frame());
  if (GetParam() < 471.912)
    EXPECT_EQ(warnings, (std::vector{SoundEvent{Kind::Play, Terrain, 0}}));
  else
    EXPECT_TRUE(warnings.empty());
  disconnect();
}

INSTANTIATE_TEST_SUITE_P(AroundTheBoundary, TerrainBoundaryTest,
                         testing::Values(471.9, 471.911, 471.913, 471.92));

// Only a connection that finds no other clears the closure history. Two frames
// leave a history sum of -6000; a frame at 471.9 m two frames later is inside the
// boundary that sum gives, unless the history was cleared in between.
class HistoryAcrossConnectionsTest : public GpwsTest, public testing::WithParamInterface<bool> {};

TEST_P(HistoryAcrossConnectionsTest, OnlyTheFirstConnectionClearsTheHistory) {
  const bool reconnectFromNone = GetParam();
  connect();
  fly({.radioHeight = 700, .altitude = 700, .tick = 5, .speed = 7000});
  frame();
  fly({.radioHeight = 559.375, .altitude = 700, .tick = 6, .speed = 7000});
  frame();
  if (reconnectFromNone) {
    disconnect();
    frames(2);  // frames after the last disconnection run, silently
    EXPECT_TRUE(plays(device.events).empty());
  }
  connect();
  fly({.radioHeight = 559.375, .altitude = 700, .tick = 7, .speed = 7000});
  frame();
  fly({.radioHeight = 471.9, .altitude = 700, .tick = 8, .speed = 7000});
  const auto warnings = plays(frame());
  if (reconnectFromNone)
    EXPECT_TRUE(warnings.empty());
  else
    EXPECT_EQ(warnings, (std::vector{SoundEvent{Kind::Play, Terrain, 0}}));
}

INSTANTIATE_TEST_SUITE_P(SecondWindowOrFreshStart, HistoryAcrossConnectionsTest,
                         testing::Values(false, true));

// A steady fast descent: the terrain call sounds, restarted whenever it ends, and
// after 32 sounded frames a breach deeper than 60.96 m escalates to pull up, which
// then holds.
TEST_F(GpwsTest, TerrainEscalatesToPullUpAfter32SoundedFrames) {
  connect();
  std::string states;  // per frame: T terrain call started, P pull-up warning, - neither
  for (int f = 0; f < 110; ++f) {
    fly({.radioHeight = 700.0 - 5 * f,
         .altitude = 700,
         .tick = static_cast<double>(f),
         .speed = 7000});
    const auto events = frame();
    states += played(events, PullUp, 1) ? 'P' : played(events, Terrain, 0) ? 'T' : '-';
    device.buffer(Terrain).finishPlaying();
  }
  const size_t firstTerrain = states.find('T');
  const size_t firstPullUp = states.find('P');
  ASSERT_NE(firstTerrain, std::string::npos) << states;
  ASSERT_NE(firstPullUp, std::string::npos) << states;
  EXPECT_GE(firstPullUp - firstTerrain, 32u) << states;
  EXPECT_EQ(states.substr(firstTerrain, firstPullUp - firstTerrain),
            std::string(firstPullUp - firstTerrain, 'T'))
      << states;
  EXPECT_EQ(states.substr(firstPullUp), std::string(states.size() - firstPullUp, 'P')) << states;
}

TEST_F(GpwsTest, TerrainCallPlaysToItsEnd) {
  connect();
  fly({.radioHeight = 700, .altitude = 700, .tick = 5, .speed = 7000});
  frame();
  fly({.radioHeight = 700 - 140.625, .altitude = 700, .tick = 6, .speed = 7000});
  frame();
  fly({.radioHeight = 400, .altitude = 700, .tick = 6, .speed = 7000});
  EXPECT_EQ(plays(frame()), (std::vector{SoundEvent{Kind::Play, Terrain, 0}}));
  // The state changes while the call plays: it is neither stopped nor rewound.
  fly({.radioHeight = 400, .altitude = 700, .tick = 6, .speed = 7000});
  const auto events = frame();
  EXPECT_TRUE(plays(events).empty());
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const SoundEvent& e) { return e.clip == Terrain; }),
            0);
  disconnect();
}

// ---------------------------------------------------------------------------
// Callouts

TEST_F(GpwsTest, DescentCallsEachHeightOnceInOrder) {
  connect();
  std::vector<int> calls;
  for (double h = 800; h >= 0; h -= 0.5) {
    fly({.radioHeight = h,
         .altitude = h,
         .verticalSpeed = -4,
         .gear = 16383,
         .flaps = 16383,
         .speed = 5000});
    for (const auto& e : plays(frame()))
      if (e.clip >= Callout2500) calls.push_back(e.clip);
  }
  std::vector<int> expected;
  for (int c = Callout2500; c <= Callout10; ++c) expected.push_back(c);
  EXPECT_EQ(calls, expected);
  disconnect();
}

TEST_F(GpwsTest, StartingBelowACalloutNeverCallsIt) {
  connect();
  fly({.radioHeight = 500, .verticalSpeed = -4});
  frame();
  fly({.radioHeight = 300, .verticalSpeed = -4});
  EXPECT_EQ(plays(frame()), (std::vector{SoundEvent{Kind::Play, Callout1000, 0}}));
  disconnect();
}

// ---------------------------------------------------------------------------
// Whatever the host delivers

TEST_F(GpwsTest, AnyHostValueRunsTheFrame) {
  connect();
  const double values[] = {NaN, Inf, -Inf, 1e308, -1e308, 4.9e-324, -0.0, 2147483648.0, -1.0};
  for (double v : values) {
    for (uint32_t token : {41u, 614u, 73u, 65u, 331u, 329u, 60u, 1u, 64u}) {
      fly({});
      panel.setVariable(token, v);
      frame();
    }
    fly(Flight{.glideslope = v,
               .radioHeight = v,
               .altitude = v,
               .verticalSpeed = v,
               .gear = v,
               .flaps = v,
               .disarm = v,
               .tick = v,
               .speed = v});
    frames(3);
  }
  // Still sound afterwards: the gauge computes alerts as before.
  fly({.radioHeight = 30, .verticalSpeed = -2000});
  frame();
  EXPECT_TRUE(played(frame(), PullUp, 1));
  disconnect();
}

}  // namespace

// ---------------------------------------------------------------------------
// The real clips through Wine's DirectSound. Run by its own test entry, whose ALSA
// device writes what is played into a file that the next entry checks.

TEST(RealSound, PullUpWarningAndCalloutsPlay) {
  if (!std::getenv("GAUGE_REAL_SOUND")) GTEST_SKIP() << "runs in the real-sound test entry";
  testhost::Panel panel;
  std::string error;
  auto module =
      testhost::Module::load(testhost::besideExecutable("KX_915_GPWS.gau"), panel, &error);
  ASSERT_TRUE(module) << error;
  // The build's Sound folder lies beside bin/, as in the simulator's folder.
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(testhost::besideExecutable("..").c_str()));
  gauge::GaugeHeader& h = module->gauge();
  // Watched on its way, so that a run without a device fails here and does not pass
  // on less.
  gpwstest::RealDeviceWatch watch(module->handle());
  ASSERT_TRUE(watch.installed());
  hostCall(h.gaugeCallback, &h, gauge::ServiceConnectToWindow,
           static_cast<uint32_t>(reinterpret_cast<uintptr_t>(module->handle())));
  ASSERT_NE(watch.device.real, nullptr) << "no DirectSound device: is ALSA_CONFIG_PATH set?";
  EXPECT_EQ(watch.device.created.size(), 20u);
  auto run = [&](double radioHeight, double verticalSpeed, int frames) {
    panel.setVariable(614, radioHeight);
    panel.setVariable(65, verticalSpeed);
    panel.setVariable(64, 8000);
    for (int i = 0; i < frames; ++i) {
      hostCall(h.gaugeCallback, &h, gauge::ServicePreDraw, 0);
      Sleep(18);  // about the simulator's frame rate
    }
  };
  run(800, -5, 5);     // arms the callouts
  run(30, -2000, 60);  // pull up, looping
  run(160, -5, 5);     // re-arms 500 ft and below, stops the warning
  run(150, -5, 60);    // "five hundred"
  hostCall(h.gaugeCallback, &h, gauge::ServiceDisconnect, 0);
  SetCurrentDirectoryA(previous);
}
