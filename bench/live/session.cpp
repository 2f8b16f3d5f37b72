/*
 * Holds the flight being played: a working copy of the scenario that input edits in place, beside
 * the untouched original that restart copies back. frame_ is the next frame to run, and input is
 * stamped with it. Clicks and sound changes leave a running scenario flying, while setting a value
 * takes it over; from then on frameRan carries the flight forward.
 */
#include "live/session.h"

#include <algorithm>
#include <cmath>

#include "core/flight.h"

namespace bench {

LiveSession::LiveSession(Scenario scenario, std::string text, bool scripted)
    : original_(std::move(scenario)), originalText_(std::move(text)), scripted_(scripted) {
  restart();
}

void LiveSession::restart() {
  flight_ = original_;
  done_.clear();
  frame_ = 0;
  byHand_ = !scripted_;
  takenAt_ = 0;
}

// Counts first, so flyFrame is given the frame about to run, not the one just finished.
void LiveSession::frameRan(const std::vector<uint32_t>& read) {
  ++frame_;
  if (byHand_) flyFrame(flight_, frame_, read);
}

void LiveSession::press(bool down, int x, int y) {
  // After a scenario's end the flight goes on by hand.
  if (ended()) takeOver();
  const MouseAction m{frame_, down, x, y};
  // Inserted after entries of the same frame, so a press and release both made before frame 12
  // runs stay in that order.
  flight_.mouse.insert(std::upper_bound(flight_.mouse.begin(), flight_.mouse.end(), m,
                                        [](const MouseAction& a, const MouseAction& b) {
                                          return a.frame < b.frame;
                                        }),
                       m);
  done_.push_back({frame_, "at " + std::to_string(frame_) + (down ? " press " : " release ") +
                               std::to_string(x) + " " + std::to_string(y)});
}

// The last change at or before frame_ wins, which relies on toggleSound inserting in frame order;
// with no change yet, sound is allowed.
bool LiveSession::soundAllowed() const {
  bool allowed = true;
  for (const GateChange& g : flight_.gate)
    if (g.frame <= frame_) allowed = g.soundAllowed;
  return allowed;
}

void LiveSession::toggleSound() {
  if (ended()) takeOver();
  const bool allowed = soundAllowed();
  const GateChange change{frame_, !allowed};
  flight_.gate.insert(
      std::upper_bound(flight_.gate.begin(), flight_.gate.end(), change,
                       [](const GateChange& a, const GateChange& b) { return a.frame < b.frame; }),
      change);
  done_.push_back(
      {frame_, "at " + std::to_string(frame_) + (allowed ? " sound off" : " sound on")});
}

// False when already by hand, so takenAt_ keeps the frame of the first takeover.
bool LiveSession::takeOver() {
  if (byHand_) return false;
  // The controls start from what the gauges saw last.
  bench::takeOver(flight_, frame_);
  byHand_ = true;
  takenAt_ = frame_;
  return true;
}

// While the scenario flies, the last frame run is what is shown: with frame_ at 30, that is 29. By
// hand, the value already set for frame 30 counts.
double LiveSession::shownValue(uint32_t token) const {
  return flight_.valueOf(token, byHand_ ? frame_ : std::max(frame_ - 1, 0));
}

bool LiveSession::setByHand(uint32_t token, double value, const std::vector<uint32_t>& read) {
  if (!std::isfinite(value)) return false;
  // A scenario that has ended can be flown on by hand too.
  takeOver();
  // Read after the takeover, so both values compared are for frame_.
  const double was = shownValue(token);
  setHeld(flight_, token, frame_, value, read);
  return shownValue(token) != was;
}

// Until a takeover, the original text stands and the logged lines are appended, such as "at 40
// press 12 7"; lines stamped `frames` or later are dropped. By hand, the edited flight itself is
// written out.
std::string LiveSession::recording(int frames) const {
  if (byHand_) {
    std::string comment = "Recorded by bench live";
    if (scripted_)
      comment +=
          ": \"" + original_.name + "\" taken over by hand at frame " + std::to_string(takenAt_);
    return scenarioText(flight_, frames, comment + ".");
  }
  std::string text = originalText_;
  if (!text.empty() && text.back() != '\n') text += '\n';
  text += "# What was done by hand, recorded by bench live:\n";
  for (const auto& [frame, line] : done_)
    if (frame < frames) text += line + "\n";
  return text;
}

std::string stateWords(const LiveSession& session, LiveState state) {
  switch (state) {
    case LiveState::Ended:
      return "the scenario has ended; move a control, click or press T to fly on by hand";
    case LiveState::Paused: {
      std::string s = "paused (Space runs, . or Right steps a frame)";
      if (!session.byHand()) return s + "; the scenario flies";
      return s + (session.scripted() ? "; by hand since frame " + std::to_string(session.takenAt())
                                     : "; by hand");
    }
    case LiveState::Stepped:
    case LiveState::Running: {
      std::string s = state == LiveState::Running
                          ? "running"
                          : "stepped one frame (. or Right steps again, Space runs)";
      if (!session.byHand()) return s + "; the scenario flies, a control or T takes it over";
      return s + (session.scripted() ? "; by hand since frame " + std::to_string(session.takenAt())
                                     : "; by hand");
    }
  }
  return "";
}

}  // namespace bench
