// The live window's session, free of Windows: the flight the engine is given frame by
// frame, and everything the user does to it. A press, a release and the simulator's
// pause become lines of the scenario at the next frame to run, delivered by the
// engine as a scenario's are; moving a control takes the flight over by hand; the
// session since its last start can be written as a scenario that `run` replays. The
// windows only show it and hand it what the user does.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/scenario.h"

namespace bench {

class LiveSession {
 public:
  // `scripted`: flown from a scenario (whose file's text is `text`) until taken over;
  // otherwise by hand from frame 0, every variable at its default.
  LiveSession(Scenario scenario, std::string text, bool scripted);

  // The flight from its beginning again: the scenario as it was, nothing done to it.
  void restart();
  // The flight as the engine is to fly it: the scenario with what the user did.
  const Scenario& flight() const { return flight_; }
  // The next frame to run.
  int frame() const { return frame_; }
  // A frame ran: the next one is due. By hand, the heights follow the vertical speed
  // into it (of the variables in `read`, the ones the gauges read).
  void frameRan(const std::vector<uint32_t>& read);
  // A scenario that has run all its frames (a flight by hand never ends).
  bool ended() const { return scripted_ && frame_ >= flight_.frames; }
  bool scripted() const { return scripted_; }
  bool byHand() const { return byHand_; }
  int takenAt() const { return takenAt_; }
  const std::string& name() const { return flight_.name; }

  // A left press or its release at panel pixel (x, y), at the next frame; after a
  // scenario's end, the flight taken over by hand first.
  void press(bool down, int x, int y);
  // The simulator's sound gate as the next frame has it, and a change of it (P), after
  // a scenario's end by hand.
  bool soundAllowed() const;
  void toggleSound();
  // Takes the flight over by hand from the next frame; false when it already is.
  bool takeOver();
  // What a variable's control shows: by hand, the value the next frame delivers, which
  // is what the hand set; otherwise what the scenario gave the frame last run.
  double shownValue(uint32_t token) const;
  // A control moved: from the next frame the variable holds `value`, the flight taken
  // over first if it was not; a height typed moves the other one the gauges read
  // (`read`) with it (setHeld). True when that changed what the control shows.
  bool setByHand(uint32_t token, double value, const std::vector<uint32_t>& read = {});

  // The session since the last start as a scenario `run` replays, for its first
  // `frames` frames: flown by hand, the flight as it was delivered, frame by frame;
  // otherwise the scenario's own text and the lines of what the user did.
  std::string recording(int frames) const;

 private:
  const Scenario original_;
  const std::string originalText_;
  const bool scripted_;
  Scenario flight_;
  std::vector<std::pair<int, std::string>> done_;  // lines of what the user did, by frame
  int frame_ = 0;
  bool byHand_ = false;
  int takenAt_ = 0;
};

// What the live window is doing: frames running at the scenario's rate, paused (by
// --paused or Space), paused after a step, or the scenario ended.
enum class LiveState { Running, Paused, Stepped, Ended };

// The status line's words for it, and who flies: "paused (Space runs, . or Right steps a
// frame); the scenario flies", "running, by hand since frame 120", ...
std::string stateWords(const LiveSession& session, LiveState state);

}  // namespace bench
