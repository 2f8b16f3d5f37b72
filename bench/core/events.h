// What changes in a frame, as the pilot sees and hears it: the events a run tells
// (a light lit, a voice speaking, a press, a key, sound withheld, the mix clipping),
// kept within bounds however much a gauge does, and the words they are told in: the
// lights of the four gauges by their legends, clips by the words they speak, images
// and clips of other gauges by their numbers and file names. Free of Windows.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

// In the order the caps' lines are told in, when several kinds reach them in a frame.
enum class EventKind { Key, Light, Mix, Mouse, Sound, Voice };
// The kind as the report's files and pages write it: "light", "voice", ...
const char* kindName(EventKind kind);
// Kinds whose events turn a subject on and off (a stretch), not single moments.
inline bool stretches(EventKind kind) {
  return kind == EventKind::Light || kind == EventKind::Voice || kind == EventKind::Mouse ||
         kind == EventKind::Sound;
}

// One event: a subject turned on or off (a light lit or dark, a voice speaking or
// stopped, a press or its release, sound withheld or allowed), or a single moment (a
// key event, the mix clipping).
struct Event {
  int frame = 0;
  EventKind kind = EventKind::Light;
  std::string subject;  // "PULL UP", "too low gear", "press on gpws", "VS increment", ...
  bool on = true;
  std::string detail;  // the whole of it in words: "PULL UP lit"
  int amount = 0;      // the samples that clipped; a key event's number
};

// Events of one kind told in one frame, at most; the rest are counted in one more.
inline constexpr int MaxEventsPerKindAndFrame = 32;

// The events of a run as they come, within MaxEventsPerKindAndFrame of each kind a
// frame.
class EventLog {
 public:
  // An event, unless its kind has had its share of this frame.
  void note(int frame, EventKind kind, const std::string& subject, bool on, std::string detail,
            int amount = 0);
  // An event told whatever the caps (what they left out, for one).
  void tell(Event e) { events_.push_back(std::move(e)); }
  // The end of a frame: what went past the caps is said, once for each kind.
  void closeFrame(int frame);
  // The events since the last take.
  std::vector<Event> take();

 private:
  std::map<EventKind, int> noted_;  // events of each kind in this frame
  std::vector<Event> events_;
};

// A light dark for no longer than this many frames between two lit stretches is
// flashing: one entry of the report's list, two lines of the live console.
inline constexpr int FlashGapFrames = 20;

// The console's account of a flight as it happens: a line for each event ("frame 12:
// PULL UP lit"), except that a light flashing is told twice, when it lights and when it
// stops ("frame 90: PULL UP dark, flashing since frame 12"). So a light's going dark is
// told once FlashGapFrames more frames have run without it lighting again.
class ConsoleTeller {
 public:
  // The lines for the events of frames up to `frame`, and for the lights that have
  // stayed dark long enough by then.
  std::vector<std::string> tell(const std::vector<Event>& events, int frame);
  // What was still to be told, when the flight ends.
  std::vector<std::string> finish();

 private:
  struct Light {
    int litSince = 0;
    int darkSince = -1;  // dark, not yet told
    bool flashing = false;
    std::string dark;  // the event's words for its going dark
  };
  void tellDark(const std::string& subject, Light& light, std::vector<std::string>& lines);
  std::map<std::string, Light> lights_;
};

// An image above a gauge's background as the pilot sees it: what it is ("PULL UP",
// "BELOW G/S pressed") and the words for it shown and hidden ("PULL UP lit", "PULL UP
// dark"); for an image not known, "gauge image 4711" shown or hidden.
struct ImageWords {
  std::string subject, shown, hidden;
  bool known = true;
};
ImageWords imageWords(const std::string& gauge, unsigned resourceId);

// A needle as the pilot reads it: what it shows ("Brake pressure") and its unit
// ("psi"); for a needle not known, "gauge needle 8192" and no unit.
struct NeedleWords {
  std::string label, unit;
};
NeedleWords needleWords(const std::string& gauge, unsigned resourceId);

// The words of a clip, from its file name: "too low gear" for KX_915_too_low_gear,
// "2500 ft" for ZOLM_Boeing_2500ft; any other name with its underscores as spaces.
std::string spokenWords(const std::string& clipName);

}  // namespace bench
