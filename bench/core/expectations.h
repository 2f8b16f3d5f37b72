// What a scenario says must happen, and whether it did: its "expect" lines, read,
// and checked against a flight's events and needles as the flight goes.
//
//   expect WHEN spoken "sink rate"          the voice speaks at some frame of WHEN
//   expect WHEN never spoken "pull up"      at no frame of WHEN
//   expect WHEN lit "PULL UP"               the light is lit at some frame of WHEN
//   expect WHEN lit "PULL UP" flashing      ... and flashing then (lit again within
//                                           FlashGapFrames of going dark)
//   expect WHEN never lit "BELOW G/S"       dark at every frame of WHEN
//   expect WHEN needle "Brake pressure" 3000 ±50   within 50 of 3000 at every frame
//   expect WHEN key "VS increment" 3        exactly three such key events within WHEN
//   expect WHEN sound withheld              the simulator withholds sound at every
//                                           frame of WHEN, and no voice starts in it
//
// WHEN is a frame (120), a range of frames, both ends included (36..120), or a range
// to the run's end (200..); each frame may be given in seconds instead (2s, 6.5s..),
// the frame nearest that time at the run's rate. Phrases are the words a clip speaks
// and lights their legends, as the report shows them; a needle is named by its label
// ("Brake pressure"), its gauge's name in panel.cfg or its module's file name; a key
// event by the report's words ("VS increment") or its number. A name without quotes
// is the rest of the words. "±" may be written "+-".
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/events.h"

namespace bench {

enum class Expected { Spoken, NeverSpoken, Lit, NeverLit, Needle, Keys, SoundWithheld };

struct Expectation {
  Expected what = Expected::Spoken;
  std::string subject;  // the phrase, light, needle or key event as written
  bool flashing = false;
  double value = 0, tolerance = 0;  // a needle's
  int count = 0;                    // key events
  bool keyById = false;             // the key event given by its number, in `count`'s stead
  unsigned keyId = 0;
  int from = 0, to = 0;  // frames, both included
  std::string source;    // the scenario's file, as the user knows it
  int line = 0;
  std::string written;  // the line as written, without "expect" and comments

  // Before the run's frames and rate are known: WHEN as read.
  struct End {
    double at = 0;
    bool seconds = false;
    bool open = false;  // "A..": to the run's end
  } begin, end;
};

// Reads the words of an expect line after "expect" (`text`, comments and all); false
// with *why saying what is wrong with it. Frames are placed by placeExpectation once
// the run's length and rate are known.
bool parseExpectation(const std::string& text, Expectation* e, std::string* why);
// Its frames at the run's rate; false with *why when they fall past the run.
bool placeExpectation(Expectation* e, int frames, int rate, std::string* why);

// "frames 36..120", "frame 36", "2s..5s (frames 36..90)": WHEN as a reader is told it.
std::string whenWords(const Expectation& e);
// What it expects, in words: "\u201Csink rate\u201D spoken within frames 36..120".
std::string expectedWords(const Expectation& e);

// What came of one expectation.
struct Outcome {
  bool holds = false;
  std::string happened;  // what did happen, when it does not hold
  int frame = 0;         // where it failed: what the report marks
};

// A needle of the panel, by the names an expectation may give it.
struct NeedleNames {
  std::string label, unit, gauge, module;
};

// Checks a run's expectations frame by frame: told each frame's needles and events,
// then how far the run went. Only what the expectations name is kept, so a long run's
// check stays small.
class ExpectationCheck {
 public:
  ExpectationCheck(std::vector<Expectation> expectations, int rate);
  // The needles an expectation names, among the panel's; false with *error
  // ("FILE:LINE: ...") for a name that gives no needle or more than one.
  bool findNeedles(const std::vector<NeedleNames>& needles, std::string* error);
  // Which of the panel's needles findNeedles wants each frame, by index.
  const std::vector<size_t>& needlesWanted() const { return wanted_; }
  // Frame `frame`'s needles (the values of needlesWanted(), in that order) and events.
  void frame(int frame, const std::vector<double>& needles, const std::vector<Event>& events);
  // Every expectation's outcome, the run having flown `framesRun` frames; an
  // expectation the run stopped before deciding does not hold.
  std::vector<Outcome> outcomes(int framesRun) const;
  // Warnings for lights named that the panel does not show ("FILE:LINE: ...").
  std::vector<std::string> unknownLights(const std::vector<std::string>& lights) const;
  const std::vector<Expectation>& expectations() const { return expectations_; }

 private:
  struct Span {
    int from, to;  // [from, to); to is -1 while on
  };
  struct Subject {
    std::vector<Span> spans;
    bool other = false;  // named by no expectation: kept for the hints, within bounds
  };
  static constexpr size_t MaxOtherSubjects = 64, MaxOtherSpans = 1000;
  struct NeedleSeen {
    bool any = false, off = false;
    int offFrame = 0;
    double offValue = 0, low = 0, high = 0;
  };
  void on(std::map<std::string, Subject>& subjects, const std::string& name, bool isOn, int frame);
  Outcome spans(const Expectation& e, const std::map<std::string, Subject>& of, int framesRun,
                bool voice) const;
  // What else was on within WHEN: the hint of a failure.
  std::string others(const Expectation& e, const std::map<std::string, Subject>& of,
                     int framesRun) const;

  std::vector<Expectation> expectations_;
  int rate_;
  std::vector<size_t> wanted_;       // panel needle of each needle expectation's slot
  std::vector<int> slotOf_;          // each expectation's needle slot, or -1
  std::vector<NeedleSeen> needles_;  // per expectation
  std::vector<std::string> units_;   // per expectation, its needle's unit
  // Key events counted for an expectation: how many, the first few frames, and the
  // frame of the one past its count.
  struct KeysSeen {
    size_t count = 0;
    std::vector<int> first;
    int over = -1;
  };
  static constexpr size_t KeyFramesTold = 6;
  std::vector<KeysSeen> keys_;           // per expectation
  std::vector<size_t> keyed_, needled_;  // the expectations of key events, of needles
  std::map<std::string, Subject> lights_, voices_;
  size_t named_ = 0;  // subjects the expectations name
  std::vector<Span> withheld_;
  std::vector<std::pair<int, std::string>> started_;  // voices started while withheld
  bool withheldNow_ = false;
};

}  // namespace bench
