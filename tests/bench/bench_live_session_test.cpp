// The live window's session, without its windows: what the user does lands at the
// next frame to run, as a scenario's lines do; the flight is taken over by hand when
// a control moves; the recording replays what the engine was given.
#include <gtest/gtest.h>

#include <cmath>

#include "core/events.h"
#include "live/session.h"

namespace {

using namespace bench;

constexpr const char* Steady =
    "# Level at 1000 m.\nname steady\nframes 50\nset RADIO_HEIGHT 1000\nset ALTITUDE 1000\n";

Scenario parsed(const std::string& text) {
  Scenario s;
  std::string error;
  EXPECT_TRUE(parseScenario(text, "test.scn", &s, &error)) << error << "\n" << text;
  return s;
}

// Runs frames until the next to run is `frame`, as the loop does after each frame.
void runTo(LiveSession& session, int frame, const std::vector<uint32_t>& read = {614, 73, 65}) {
  while (session.frame() < frame) session.frameRan(read);
}

TEST(LiveSession, ClicksAndThePauseLandAtTheNextFrameAndInTheRecording) {
  LiveSession session(parsed(Steady), Steady, true);
  runTo(session, 3);
  session.press(true, 84, 46);
  runTo(session, 7);
  session.press(false, 84, 46);
  EXPECT_TRUE(session.soundAllowed());
  session.toggleSound();
  EXPECT_FALSE(session.soundAllowed()) << "withheld from the next frame on";
  const Scenario& flight = session.flight();
  ASSERT_EQ(flight.mouse.size(), 2u);
  EXPECT_EQ(flight.mouse[0].frame, 3);
  EXPECT_TRUE(flight.mouse[0].press);
  EXPECT_EQ(flight.mouse[1].frame, 7);
  ASSERT_EQ(flight.gate.size(), 1u);
  EXPECT_EQ(flight.gate[0].frame, 7);
  EXPECT_FALSE(session.byHand());
  // Not taken over: the scenario's own text, then the lines of what was done, of the
  // frames that ran.
  const std::string recorded = session.recording(7);
  EXPECT_EQ(recorded.rfind(Steady, 0), 0u) << recorded;
  EXPECT_NE(recorded.find("at 3 press 84 46\n"), std::string::npos) << recorded;
  EXPECT_EQ(recorded.find("at 7 release"), std::string::npos) << "frame 7 has not run";
  const Scenario replay = parsed(session.recording(8));
  ASSERT_EQ(replay.mouse.size(), 2u);
  EXPECT_EQ(replay.gate.size(), 1u);
}

TEST(LiveSession, AControlTakesTheFlightOverAndTheRecordingReplaysIt) {
  LiveSession session(parsed(Steady), Steady, true);
  runTo(session, 10);
  EXPECT_EQ(session.shownValue(614), 1000) << "what the scenario gave the frame last run";
  EXPECT_TRUE(session.setByHand(614, 200));
  EXPECT_TRUE(session.byHand());
  EXPECT_EQ(session.takenAt(), 10);
  EXPECT_EQ(session.shownValue(614), 200) << "by hand: what the next frame delivers";
  EXPECT_FALSE(session.setByHand(614, 200)) << "the same value again changes nothing";
  EXPECT_FALSE(session.setByHand(614, std::nan(""))) << "no number is no value";
  EXPECT_FALSE(session.takeOver()) << "taken over once";
  EXPECT_TRUE(session.setByHand(65, -1000 * FootPerMinute));
  runTo(session, 40);
  // The heights followed the descent.
  EXPECT_LT(session.flight().valueOf(614, 39), 200);
  const Scenario replay = parsed(session.recording(40));
  for (uint32_t token : {614u, 73u, 65u})
    for (int f = 0; f < 40; ++f)
      ASSERT_EQ(replay.valueOf(token, f), session.flight().valueOf(token, f))
          << nameOfToken(token) << " at frame " << f;
}

// After a scenario's end, whatever the user does flies on by hand: a click, the
// simulator's pause and a control each take the flight over, the frames go on, and the
// recording replays all of it.
TEST(LiveSession, AfterTheEndTheFlightGoesOnByHandAndItsRecordingReplaysIt) {
  LiveSession session(parsed(Steady), Steady, true);
  runTo(session, 50);
  EXPECT_TRUE(session.ended());
  EXPECT_EQ(stateWords(session, LiveState::Ended).rfind("the scenario has ended", 0), 0u);
  session.press(true, 84, 46);
  EXPECT_FALSE(session.ended()) << "a click after the end flies on by hand";
  EXPECT_TRUE(session.byHand());
  EXPECT_EQ(session.takenAt(), 50);
  runTo(session, 60);
  session.press(false, 84, 46);
  session.toggleSound();
  EXPECT_TRUE(session.setByHand(614, 30));
  runTo(session, 70);
  const Scenario replay = parsed(session.recording(70));
  ASSERT_EQ(replay.mouse.size(), 2u);
  EXPECT_EQ(replay.mouse[0].frame, 50);
  EXPECT_EQ(replay.mouse[1].frame, 60);
  ASSERT_EQ(replay.gate.size(), 1u);
  EXPECT_EQ(replay.gate[0].frame, 60);
  EXPECT_FALSE(replay.gate[0].soundAllowed);
  EXPECT_EQ(replay.frames, 70);
  for (int f = 0; f < 70; ++f)
    ASSERT_EQ(replay.valueOf(614, f), session.flight().valueOf(614, f)) << "frame " << f;
  EXPECT_EQ(replay.valueOf(614, 65), 30);
  EXPECT_NE(stateWords(session, LiveState::Running).find("by hand since frame 50"),
            std::string::npos);

  session.restart();
  EXPECT_EQ(session.frame(), 0);
  EXPECT_FALSE(session.byHand());
  EXPECT_EQ(session.flight().valueOf(614, 0), 1000);
  // Without a scenario the flight is by hand from frame 0 and never ends.
  Scenario none;
  none.frames = 1;
  LiveSession free(none, "", false);
  EXPECT_TRUE(free.byHand());
  runTo(free, 5);
  EXPECT_FALSE(free.ended());
  EXPECT_EQ(stateWords(free, LiveState::Paused).rfind("paused", 0), 0u);
}

// By hand the aircraft stays one aircraft: a typed height moves the other with it (the
// ground stays where it is), neither puts it under the ground, and a descent ends on it.
TEST(LiveSession, HeightsStayOneAircraftThroughTypedValuesAndADescentToTheGround) {
  const std::vector<uint32_t> read = {614, 73, 65};
  LiveSession session(parsed(Steady + std::string("set ALTITUDE 1300\n")), "", true);
  runTo(session, 5, read);
  ASSERT_EQ(session.shownValue(73) - session.shownValue(614), 300) << "the ground at 300 m";
  EXPECT_TRUE(session.setByHand(614, 100, read));
  EXPECT_EQ(session.shownValue(73), 400) << "the altitude follows a typed radio height";
  EXPECT_TRUE(session.setByHand(73, 350, read));
  EXPECT_EQ(session.shownValue(614), 50) << "the radio height follows a typed altitude";
  EXPECT_TRUE(session.setByHand(73, 100, read));
  EXPECT_EQ(session.shownValue(614), 0) << "an altitude under the ground puts it on the ground";
  EXPECT_EQ(session.shownValue(73), 300);
  EXPECT_TRUE(session.setByHand(614, 20, read));
  session.setByHand(614, -20, read);
  EXPECT_EQ(session.shownValue(614), 0) << "no radio height below 0";
  EXPECT_EQ(session.shownValue(73), 300);
  // From 200 m at 4000 ft/min down: on the ground in about 10 s, then still.
  session.setByHand(614, 200, read);
  session.setByHand(65, -4000 * FootPerMinute, read);
  const int from = session.frame();
  runTo(session, from + 18 * 12, read);
  const int last = session.frame() - 1;
  EXPECT_EQ(session.flight().valueOf(614, last), 0);
  EXPECT_NEAR(session.flight().valueOf(73, last), 300, 1e-9) << "the altitude stopped there";
  EXPECT_EQ(session.flight().valueOf(65, last), 0) << "on the ground the descent has ended";
  for (int f = from; f <= last; ++f)
    ASSERT_NEAR(session.flight().valueOf(73, f) - session.flight().valueOf(614, f), 300, 1e-9)
        << "frame " << f;
}

// The console tells a flashing light twice, when it lights and when it stops; a light
// lit once, and lit again after a longer dark, each time.
TEST(ConsoleTeller, AFlashingLightIsTwoLines) {
  ConsoleTeller teller;
  std::vector<std::string> told;
  auto light = [](int frame, bool on) {
    return Event{frame, EventKind::Light, "PULL UP", on, on ? "PULL UP lit" : "PULL UP dark"};
  };
  for (int frame = 0; frame < 400; ++frame) {
    std::vector<Event> events;
    // Flashing from 10 to 100 (lit 10, dark 10), lit again at 200 to 250, and at 300
    // to 310, the end of the flight before its dark is told.
    if (frame >= 10 && frame < 110 && frame % 20 == 10) events.push_back(light(frame, true));
    if (frame >= 20 && frame <= 100 && frame % 20 == 0) events.push_back(light(frame, false));
    if (frame == 200 || frame == 300) events.push_back(light(frame, true));
    if (frame == 250 || frame == 390) events.push_back(light(frame, false));
    if (frame == 150) events.push_back({frame, EventKind::Mouse, "press", true, "a press"});
    for (const std::string& line : teller.tell(events, frame)) told.push_back(line);
  }
  for (const std::string& line : teller.finish()) told.push_back(line);
  const std::vector<std::string> expected = {
      "frame 10: PULL UP lit",   "frame 100: PULL UP dark, flashing since frame 10",
      "frame 150: a press",      "frame 200: PULL UP lit",
      "frame 250: PULL UP dark", "frame 300: PULL UP lit",
      "frame 390: PULL UP dark"};
  EXPECT_EQ(told, expected);
}
}  // namespace
