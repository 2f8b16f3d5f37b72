// The live window's session, without its windows: what the user does lands at the
// next frame to run, as a scenario's lines do; the flight is taken over by hand when
// a control moves; the recording replays what the engine was given.
#include <gtest/gtest.h>

#include <cmath>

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

TEST(LiveSession, AScenarioEndsAndARestartBeginsItAgain) {
  LiveSession session(parsed(Steady), Steady, true);
  runTo(session, 50);
  EXPECT_TRUE(session.ended());
  session.press(true, 1, 1);
  session.toggleSound();
  EXPECT_TRUE(session.flight().mouse.empty()) << "nothing is done to a flight that has ended";
  EXPECT_TRUE(session.flight().gate.empty());
  // It can be flown on by hand.
  EXPECT_TRUE(session.setByHand(614, 30));
  EXPECT_FALSE(session.ended());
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
}

}  // namespace
