/*
 * Puts gauge images, needles, clip names and events into words, and bounds how many events a frame
 * can add. EventLog counts and stores events through note, closeFrame sums up what went past the
 * cap and restarts the counts, and take hands over the batch. ConsoleTeller turns events into
 * lines but holds a light's going dark back until it is known whether the light is flashing, so
 * finish has to follow the last tell or a held darkness goes untold.
 */
#include "core/events.h"

#include <cctype>

namespace bench {
namespace {

struct KnownImage {
  const char* gauge;
  unsigned resourceId;
  const char* subject;
  const char* shown;
  const char* hidden;
};

constexpr KnownImage knownImages[] = {
    {"gpws", 4595, "PULL UP", "PULL UP lit", "PULL UP dark"},
    {"gpws", 4593, "BELOW G/S", "BELOW G/S lit", "BELOW G/S dark"},
    {"gpws", 4594, "BELOW G/S pressed", "BELOW G/S pressed", "BELOW G/S released"},
    {"balancelamp", 4352, "ELEV OUT OF TRIM", "ELEV OUT OF TRIM lit", "ELEV OUT OF TRIM dark"},
};

// The needles the bench knows, by what they show and in what unit.
struct KnownNeedle {
  const char* gauge;
  unsigned resourceId;
  const char* label;
  const char* unit;
};

constexpr KnownNeedle knownNeedles[] = {
    {"DC-9 hyd brake gauge by Quillet(c)", 8192, "Brake pressure", "psi"},
};

}  // namespace

// The gauge name must match exactly, case included, as well as the number, because two gauges may
// use the same resource number.
NeedleWords needleWords(const std::string& gauge, unsigned resourceId) {
  for (const KnownNeedle& k : knownNeedles)
    if (gauge == k.gauge && resourceId == k.resourceId) return {k.label, k.unit};
  return {gauge + " needle " + std::to_string(resourceId), ""};
}

ImageWords imageWords(const std::string& gauge, unsigned resourceId) {
  for (const KnownImage& k : knownImages)
    if (gauge == k.gauge && resourceId == k.resourceId) return {k.subject, k.shown, k.hidden};
  const std::string subject = gauge + " image " + std::to_string(resourceId);
  // The false marks the words as made up from the number, where a table entry leaves known at
  // true.
  return {subject, subject + " shown", subject + " hidden", false};
}

const char* kindName(EventKind kind) {
  switch (kind) {
    case EventKind::Light: return "light";
    case EventKind::Voice: return "voice";
    case EventKind::Mouse: return "mouse";
    case EventKind::Key: return "key";
    case EventKind::Sound: return "sound";
    case EventKind::Mix: return "mix";
  }
  return "";
}

void EventLog::note(int frame, EventKind kind, const std::string& subject, bool on,
                    std::string detail, int amount) {
  // The count goes on past the cap so that closeFrame can tell the excess: of 40 light events 32
  // are stored, and the summary says 8 more.
  int& count = noted_[kind];
  if (++count <= MaxEventsPerKindAndFrame)
    events_.push_back({frame, kind, subject, on, std::move(detail), amount});
}

void EventLog::closeFrame(int frame) {
  for (auto& [kind, count] : noted_)
    if (count > MaxEventsPerKindAndFrame)
      events_.push_back({frame, kind, "", true,
                         "and " + std::to_string(count - MaxEventsPerKindAndFrame) +
                             " more in this frame, not listed"});
  // Without this the next frame would start with this frame's share already used.
  noted_.clear();
}

std::vector<Event> EventLog::take() {
  std::vector<Event> taken;
  // Swapping empties events_ but leaves noted_ alone, so taking events in mid-frame does not renew
  // the cap.
  taken.swap(events_);
  return taken;
}

std::string spokenWords(const std::string& clipName) {
  std::string words = clipName;
  for (const char* prefix : {"KX_915_", "ZOLM_Boeing_"})
    if (words.rfind(prefix, 0) == 0) words.erase(0, std::string(prefix).size());
  for (char& c : words)
    if (c == '_') c = ' ';
  // File names have no apostrophes.
  if (words.rfind("dont ", 0) == 0) words.replace(0, 4, "don't");
  // "2500ft" reads "2500 ft".
  if (words.size() > 2 && words.compare(words.size() - 2, 2, "ft") == 0 &&
      std::isdigit(static_cast<unsigned char>(words[words.size() - 3])))
    words.insert(words.size() - 2, " ");
  return words;
}

namespace {

std::string line(int frame, const std::string& words) {
  return "frame " + std::to_string(frame) + ": " + words;
}

}  // namespace

void ConsoleTeller::tellDark(const std::string& subject, Light& light,
                             std::vector<std::string>& lines) {
  // The line carries the frame the light went dark, which lies before the frame in which it is
  // told.
  lines.push_back(line(light.darkSince, light.flashing ? subject + " dark, flashing since frame " +
                                                             std::to_string(light.litSince)
                                                       : light.dark));
  light.darkSince = -1;
  light.flashing = false;
}

std::vector<std::string> ConsoleTeller::tell(const std::vector<Event>& events, int frame) {
  std::vector<std::string> lines;
  for (const Event& e : events) {
    if (e.kind != EventKind::Light) {
      lines.push_back(line(e.frame, e.detail));
      continue;
    }
    Light& light = lights_[e.subject];
    if (!e.on) {
      light.darkSince = e.frame;
      light.dark = e.detail;
    } else if (light.darkSince >= 0 && e.frame - light.darkSince <= FlashGapFrames) {
      // A short gap drops the held darkness and adds no line. Dark at 30 and lit at 50 is a gap of
      // 20, so flashing; lit at 51, the darkness is told and a new lit line follows.
      light.darkSince = -1;
      light.flashing = true;
    } else {
      if (light.darkSince >= 0) tellDark(e.subject, light, lines);
      light.litSince = e.frame;
      lines.push_back(line(e.frame, e.detail));
    }
  }
  for (auto& [subject, light] : lights_)
    if (light.darkSince >= 0 && frame - light.darkSince > FlashGapFrames)
      tellDark(subject, light, lines);
  return lines;
}

std::vector<std::string> ConsoleTeller::finish() {
  std::vector<std::string> lines;
  for (auto& [subject, light] : lights_)
    if (light.darkSince >= 0) tellDark(subject, light, lines);
  return lines;
}

}  // namespace bench
