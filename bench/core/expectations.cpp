/*
 * Parses expect lines, follows a run frame by frame and judges how each expectation came out.
 * parseExpectation reads the text, and placeExpectation turns its times into the frames from and
 * to, both included. An ExpectationCheck needs findNeedles before its first frame call, since
 * needle readings arrive in the order of the slots assigned there. frame then records spans of
 * lights and voices, withheld stretches, key counts and needle readings, and outcomes judges them
 * once the number of frames run is known. A recorded span ends before its to, and a negative to
 * means it is still on.
 */
#include "core/expectations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "core/scenario.h"
#include "core/text.h"

namespace bench {

namespace {

constexpr const char* OpenQuote = "\u201C";
constexpr const char* CloseQuote = "\u201D";

// A word of an expect line: quoted ("sink rate", or in the report's curly quotes)
// or plain.
struct Word {
  std::string text;
  bool quoted = false;
};

// Compares bytes, which suits the curly quotes since each takes several in UTF-8. A remainder
// shorter than the mark simply compares unequal.
bool startsWith(const std::string& s, size_t at, const char* with) {
  return s.compare(at, std::char_traits<char>::length(with), with) == 0;
}

// The words up to a comment; false with *why at a quote not closed.
bool wordsOf(const std::string& text, std::vector<Word>* words, std::string* why) {
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Reached only between words or right after a plain one, so a # inside quotes stays part of
    // the text.
    if (c == '#') break;
    const bool straight = c == '"';
    if (straight || startsWith(text, i, OpenQuote)) {
      // The closing mark must be of the same sort as the opening one, so a straight quote may
      // stand inside curly ones and the other way round.
      const size_t start = i + (straight ? 1 : std::char_traits<char>::length(OpenQuote));
      const size_t close = straight ? text.find('"', start) : text.find(CloseQuote, start);
      if (close == std::string::npos) {
        *why = "a quote is not closed";
        return false;
      }
      words->push_back({text.substr(start, close - start), true});
      i = close + (straight ? 1 : std::char_traits<char>::length(CloseQuote));
      continue;
    }
    size_t end = i;
    // Stops at # too, so 120#note gives the word 120. A quote in the middle of a plain word does
    // not end it.
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r' &&
           text[end] != '#')
      ++end;
    words->push_back({text.substr(i, end - i), false});
    i = end;
  }
  return true;
}

// One end of WHEN: "120" or "6.5s".
bool endOf(const std::string& word, Expectation::End* end) {
  // A final s means seconds, where fractions are allowed; without it the word must be a whole
  // frame number. The bound is the same number for both, and placeExpectation later checks the
  // real frame against the run.
  if (!word.empty() && word.back() == 's') {
    double s = 0;
    if (!readNumber(word.substr(0, word.size() - 1), &s) || s < 0 || s > MaxScenarioFrames)
      return false;
    *end = {s, true, false};
    return true;
  }
  int f = 0;
  if (!readWholeNumber(word, &f, 0, MaxScenarioFrames)) return false;
  *end = {double(f), false, false};
  return true;
}

// Fills begin and end from one word. A single time gives both the same value, 80..199 sets each,
// and 80.. marks the end open, to be settled by placeExpectation when the length of the run is
// known.
bool whenOf(const std::string& word, Expectation* e) {
  const size_t dots = word.find("..");
  if (dots == std::string::npos) {
    if (!endOf(word, &e->begin)) return false;
    e->end = e->begin;
    return true;
  }
  if (!endOf(word.substr(0, dots), &e->begin)) return false;
  const std::string rest = word.substr(dots + 2);
  if (rest.empty()) {
    e->end = {0, false, true};
    return true;
  }
  return endOf(rest, &e->end);
}

// The name the words from `first` to before `last` give: one quoted word, or plain
// words joined by spaces.
bool nameOf(const std::vector<Word>& w, size_t first, size_t last, std::string* name) {
  if (first >= last) return false;
  // A quoted name must be the one word given and not empty; quoted and plain words together are
  // refused.
  if (w[first].quoted) {
    *name = w[first].text;
    return last == first + 1 && !name->empty();
  }
  name->clear();
  for (size_t i = first; i < last; ++i) {
    if (w[i].quoted) return false;
    *name += (name->empty() ? "" : " ") + w[i].text;
  }
  return true;
}

// "±50", "+-50", "+/-50", or the sign as a word of its own before the number.
bool toleranceOf(const std::vector<Word>& w, size_t* at, double* tolerance) {
  if (*at >= w.size()) return false;
  std::string t = w[*at].text;
  for (const char* sign : {"\u00B1", "+/-", "+-"})
    if (t.rfind(sign, 0) == 0) {
      // The number may be attached to the sign or be the next word. Either way *at ends up past
      // the number, which lets the caller check that nothing follows.
      t.erase(0, std::char_traits<char>::length(sign));
      if (t.empty()) {
        if (++*at >= w.size()) return false;
        t = w[*at].text;
      }
      ++*at;
      return readNumber(t, tolerance) && *tolerance >= 0;
    }
  return false;
}

std::string quoted(const std::string& s) {
  return OpenQuote + s + CloseQuote;
}

// Six significant digits without trailing zeros: 3000 gives 3000 and 2.50 gives 2.5. From 1e9 on
// three digits do, as for a value that is not a number, which fails the comparison.
std::string amount(double v) {
  char text[48];
  std::snprintf(text, sizeof text, std::fabs(v) < 1e9 ? "%.6g" : "%.3g", v);
  return text;
}

}  // namespace

// Reads when, an optional never, the kind and then what that kind needs. On failure *why holds the
// message and *e may be partly filled, so it is of use only after true. The frames from and to are
// not set here; that takes placeExpectation.
bool parseExpectation(const std::string& text, Expectation* e, std::string* why) {
  std::vector<Word> w;
  if (!wordsOf(text, &w, why)) return false;
  {
    // The line is rebuilt from its words, so comments and extra spaces are gone and curly quotes
    // around words become straight ones.
    std::string written;
    for (const Word& word : w)
      written += (written.empty() ? "" : " ") + (word.quoted ? "\"" + word.text + "\"" : word.text);
    e->written = written;
  }
  if (w.size() < 2) {
    *why =
        "expect needs when (a frame F, a range A..B or A.., in frames or in seconds as 2.5s) "
        "and what is to happen then";
    return false;
  }
  if (w[0].quoted || !whenOf(w[0].text, e)) {
    *why = "\"" + w[0].text +
           "\" is not a frame F, a range A..B or an open range A..: frames are whole numbers "
           "from 0 to " +
           std::to_string(MaxScenarioFrames) + ", seconds end in s (2.5s)";
    return false;
  }
  // Only like units can be compared here. For 2.5s..40 the order depends on the frame rate, so
  // placeExpectation decides.
  if (!e->end.open && e->begin.seconds == e->end.seconds && e->end.at < e->begin.at) {
    *why = "the range " + w[0].text + " ends before it begins";
    return false;
  }
  size_t i = 1;
  bool never = false;
  // A quoted "never" is not the keyword, and neither is a quoted kind below: it leaves kind empty
  // and ends in an error.
  if (w[i].text == "never" && !w[i].quoted) never = true, ++i;
  const std::string kind = i < w.size() && !w[i].quoted ? w[i].text : "";
  // May step past the last word, as in 120 never. The branches below therefore test the size
  // before they index, and nameOf refuses an empty stretch.
  ++i;
  auto fail = [&](const std::string& what) {
    *why = what;
    return false;
  };
  if (kind == "spoken") {
    e->what = never ? Expected::NeverSpoken : Expected::Spoken;
    if (!nameOf(w, i, w.size(), &e->subject))
      return fail("spoken needs the phrase, as the report shows it: spoken \"sink rate\"");
  } else if (kind == "lit") {
    e->what = never ? Expected::NeverLit : Expected::Lit;
    // A plain flashing at the end is the keyword only if a name stands before it, so lit flashing
    // asks for a light of that name. After never it is not taken off and stays among the name's
    // words.
    size_t last = w.size();
    if (!never && last > i + 1 && !w[last - 1].quoted && w[last - 1].text == "flashing")
      e->flashing = true, --last;
    if (!nameOf(w, i, last, &e->subject))
      return fail("lit needs the light's legend, as the report shows it: lit \"PULL UP\"" +
                  std::string(never ? "" : ", and flashing after it if it must flash"));
  } else if (never) {
    return fail("never goes with spoken and lit, not \"" + kind + "\"");
  } else if (kind == "needle") {
    e->what = Expected::Needle;
    // The name, then the value and the tolerance.
    size_t v = i;
    while (v < w.size() && !readNumber(w[v].text, &e->value)) ++v;
    // The first word that reads as a number ends the name. In needle Eng 2 50 ±5 that is 2, then
    // 50 is no tolerance and the line is refused; a name holding such a word has to be quoted as a
    // whole.
    size_t t = v + 1;
    const bool read = v < w.size() && nameOf(w, i, v, &e->subject) &&
                      toleranceOf(w, &t, &e->tolerance) && t == w.size();
    if (!read)
      return fail(
          "needle needs a needle's name, a value and a tolerance: needle \"Brake pressure\" "
          "3000 \u00B150");
  } else if (kind == "key") {
    e->what = Expected::Keys;
    if (w.size() < i + 2 || !readWholeNumber(w.back().text, &e->count, 0, MaxScenarioFrames * 64) ||
        !nameOf(w, i, w.size() - 1, &e->subject))
      return fail("key needs a key event and how many of it: key \"VS increment\" 3");
    // One plain whole number in place of a name picks the event by its number: key 65 3 wants
    // three events numbered 65, while key "65" 3 looks for the name 65.
    int id = 0;
    if (!w[i].quoted && w.size() == i + 2 && readWholeNumber(w[i].text, &id, 0, 0x7fffffff))
      e->keyById = true, e->keyId = unsigned(id);
  } else if (kind == "sound") {
    e->what = Expected::SoundWithheld;
    if (w.size() != i + 1 || w[i].text != "withheld")
      return fail("sound takes \"withheld\": expect 80..199 sound withheld");
  } else {
    return fail(
        "expect takes spoken, never spoken, lit, never lit, needle, key or sound withheld "
        "after when, not \"" +
        (i - 1 < w.size() ? w[i - 1].text : std::string()) + "\"");
  }
  return true;
}

// Settles from and to for a run of the given frames and rate, and leaves both untouched when it
// returns false. Everything after it, from the words to the check, relies on these two.
bool placeExpectation(Expectation* e, int frames, int rate, std::string* why) {
  auto frameOf = [rate](const Expectation::End& end) {
    // Seconds are rounded to the nearest frame: at a rate of 18, 2.5s is frame 45. The wide type
    // keeps a large time multiplied by the rate from overflowing before the range checks.
    return end.seconds ? static_cast<long long>(std::llround(end.at * rate))
                       : static_cast<long long>(end.at);
  };
  const long long from = frameOf(e->begin);
  const long long to = e->end.open ? frames - 1 : frameOf(e->end);
  // Mixed units are caught here: 2.5s..40 at a rate of 18 becomes 45 and 40. So is an open range
  // that starts after the last frame.
  if (to < from) {
    *why = "the range ends before it begins (frames " + std::to_string(from) + " and " +
           std::to_string(to) + ")";
    return false;
  }
  // Frames count from 0, so a run of 200 frames ends at 199 and 200 is already refused. With from
  // not above to, this bounds both.
  if (to >= frames) {
    *why = "frame " + std::to_string(to) + " is past the last frame of the run (" +
           std::to_string(frames - 1) + ", of " + std::to_string(frames) + " frames)";
    return false;
  }
  e->from = int(from);
  e->to = int(to);
  return true;
}

// Needs placeExpectation first. A time written in frames is given as frames alone; one with
// seconds keeps its own form with the frames after it, as in 2.5s (frame 45) or 2.5s..100 (frames
// 45..100) at a rate of 18.
std::string whenWords(const Expectation& e) {
  const std::string frames = e.from == e.to
                                 ? "frame " + std::to_string(e.from)
                                 : "frames " + std::to_string(e.from) + ".." + std::to_string(e.to);
  if (!e.begin.seconds && !(e.end.seconds && !e.end.open)) return frames;
  auto end = [](const Expectation::End& x) {
    return x.seconds ? amount(x.at) + "s" : std::to_string(int(x.at));
  };
  const std::string written =
      end(e.begin) + (e.from == e.to && !e.end.open ? "" : ".." + (e.end.open ? "" : end(e.end)));
  return written + " (" + frames + ")";
}

std::string expectedWords(const Expectation& e) {
  const std::string when = whenWords(e);
  const bool single = e.from == e.to;
  // The wording follows the rule of each kind: one moment in the range is enough for a light or a
  // phrase, while a needle and withheld sound must hold in each frame, hence throughout.
  const std::string within = (single ? "at " : "within ") + when;
  const std::string throughout = (single ? "at " : "throughout ") + when;
  switch (e.what) {
    case Expected::Spoken: return quoted(e.subject) + " spoken " + within;
    case Expected::NeverSpoken: return quoted(e.subject) + " never spoken " + within;
    case Expected::Lit:
      return quoted(e.subject) + " lit" + (e.flashing ? " flashing " : " ") + within;
    case Expected::NeverLit: return quoted(e.subject) + " never lit " + within;
    case Expected::Needle:
      return "the needle " + quoted(e.subject) + " at " + amount(e.value) + " \u00B1" +
             amount(e.tolerance) + " " + throughout;
    case Expected::Keys:
      return std::to_string(e.count) + " " + (e.keyById ? "" : quoted(e.subject) + " ") +
             (e.count == 1 ? "key event " : "key events ") +
             (e.keyById ? "numbered " + std::to_string(e.keyId) + " " : "") + within;
    case Expected::SoundWithheld: return "sound withheld " + throughout;
  }
  return "";
}

// The other members take their size from expectations_, as the parameter has been moved from by
// then. Members are initialised in the order of their declaration, so expectations_ must stay
// declared ahead of them.
ExpectationCheck::ExpectationCheck(std::vector<Expectation> expectations, int rate)
    : expectations_(std::move(expectations)),
      rate_(rate),
      slotOf_(expectations_.size(), -1),
      needles_(expectations_.size()),
      units_(expectations_.size()),
      keys_(expectations_.size()) {
  // The lights and voices named are followed from the start, the others as the hints
  // of a failure (what lit or spoke instead) allow.
  for (size_t i = 0; i < expectations_.size(); ++i)
    if (expectations_[i].what == Expected::Keys) keyed_.push_back(i);
  // Indexing creates the entry, and its other flag stays unset. That frees the named subjects from
  // the caps in on, so a named light is recorded however many others light up.
  for (const Expectation& e : expectations_) {
    if (e.what == Expected::Lit || e.what == Expected::NeverLit) lights_[e.subject];
    if (e.what == Expected::Spoken || e.what == Expected::NeverSpoken) voices_[e.subject];
  }
  // Counts the names of both maps, so either map has room for its own named subjects and at least
  // MaxOtherSubjects more.
  named_ = lights_.size() + voices_.size();
}

// Ties each needle expectation to exactly one needle, by label, by gauge name or by module name
// whatever its case. It returns false at the first name that fits none or several, with the source
// line and the choices in *error.
bool ExpectationCheck::findNeedles(const std::vector<NeedleNames>& needles, std::string* error) {
  for (size_t i = 0; i < expectations_.size(); ++i) {
    const Expectation& e = expectations_[i];
    if (e.what != Expected::Needle) continue;
    std::vector<size_t> found;
    for (size_t n = 0; n < needles.size(); ++n)
      if (e.subject == needles[n].label || e.subject == needles[n].gauge ||
          lowerCase(e.subject) == lowerCase(needles[n].module))
        found.push_back(n);
    std::string all;
    for (const NeedleNames& n : needles)
      all += (all.empty() ? "" : ", ") + quoted(n.label) + " (" + n.module + ")";
    const std::string at = e.source + ":" + std::to_string(e.line) + ": ";
    if (found.empty()) {
      *error = at + "no needle of the panel is called " + quoted(e.subject) + "; " +
               (needles.empty() ? "the panel has none" : "its needles: " + all);
      return false;
    }
    if (found.size() > 1) {
      *error = at + quoted(e.subject) + " names " + std::to_string(found.size()) +
               " needles; name one by its label: " + all;
      return false;
    }
    // The slot is the place in wanted_, not in the panel's list: frame expects its readings in the
    // order of wanted_. Two expectations on one needle get a slot each.
    slotOf_[i] = int(wanted_.size());
    needled_.push_back(i);
    wanted_.push_back(found[0]);
    units_[i] = needles[found[0]].unit;
  }
  return true;
}

// Opens or closes a span of one subject. Repeating a state changes nothing: on while a span is
// open and off while none is are both ignored.
void ExpectationCheck::on(std::map<std::string, Subject>& subjects, const std::string& name,
                          bool isOn, int frame) {
  auto it = subjects.find(name);
  if (it == subjects.end()) {
    // Subjects no expectation names, kept for the hints only: a gauge with a thousand
    // lights keeps the check small.
    if (subjects.size() >= named_ + MaxOtherSubjects) return;
    it = subjects.emplace(name, Subject{}).first;
    it->second.other = true;
  }
  std::vector<Span>& spans = it->second.spans;
  const bool open = !spans.empty() && spans.back().to < 0;
  if (isOn && !open) {
    // Past the cap a new span is dropped, and the off event that follows finds nothing open. Named
    // subjects are not cut, since their verdict depends on the spans.
    if (it->second.other && spans.size() >= MaxOtherSpans) return;
    spans.push_back({frame, -1});
  } else if (!isOn && open) {
    // A clip that starts and ends within one frame was still heard in it.
    spans.back().to = std::max(frame, spans.back().from + 1);
  }
}

// Takes one frame's readings and events. The events are handled in the order given, so whether a
// voice counts as started while sound was withheld depends on its place relative to a sound event
// of the same frame.
void ExpectationCheck::frame(int frame, const std::vector<double>& needles,
                             const std::vector<Event>& events) {
  if (expectations_.empty()) return;
  for (const Event& ev : events) {
    switch (ev.kind) {
      case EventKind::Light: on(lights_, ev.subject, ev.on, frame); break;
      case EventKind::Voice:
        on(voices_, ev.subject, ev.on, frame);
        if (ev.on && withheldNow_ && started_.size() < MaxOtherSpans)
          started_.push_back({frame, ev.subject});
        break;
      case EventKind::Sound:
        // Only a change opens or closes a stretch. One that starts and ends in the same frame
        // stays empty and covers nothing, unlike a light or voice span, which is given at least
        // one frame.
        if (ev.on && !withheldNow_) withheld_.push_back({frame, -1});
        if (!ev.on && withheldNow_) withheld_.back().to = frame;
        withheldNow_ = ev.on;
        break;
      case EventKind::Key:
        for (size_t i : keyed_) {
          const Expectation& e = expectations_[i];
          // The summary that EventLog::closeFrame adds has an empty subject and amount 0; without
          // the last test it would count as an event numbered 0.
          if (frame < e.from || frame > e.to || ev.subject.empty()) continue;
          if (e.keyById ? unsigned(ev.amount) != e.keyId : ev.subject != e.subject) continue;
          KeysSeen& seen = keys_[i];
          if (seen.first.size() < KeyFramesTold) seen.first.push_back(frame);
          // Tested before counting, so it marks the first event too many: with a count of 3 it is
          // the fourth, and with 0 the first.
          if (seen.count == size_t(e.count)) seen.over = frame;
          ++seen.count;
        }
        break;
      default: break;
    }
  }
  for (size_t i : needled_) {
    const Expectation& e = expectations_[i];
    if (frame < e.from || frame > e.to || size_t(slotOf_[i]) >= needles.size()) continue;
    const double v = needles[slotOf_[i]];
    NeedleSeen& seen = needles_[i];
    seen.low = seen.any ? std::min(seen.low, v) : v;
    seen.high = seen.any ? std::max(seen.high, v) : v;
    seen.any = true;
    // Keeps only the first reading out of tolerance, whose frame the outcome names. Negating the
    // comparison makes a reading that is not a number count as off.
    if (!seen.off && !(std::fabs(v - e.value) <= e.tolerance))
      seen.off = true, seen.offFrame = frame, seen.offValue = v;
  }
}

namespace {

// A span's end for the checks: one still on lasts to the end of what ran.
int endOf(int to, int framesRun) {
  return to < 0 ? framesRun : to;
}

// How far a stretch that ends before frame `to` went: " to 92", " to the run's end".
std::string until(int to, int framesRun) {
  // The end is exclusive, so a stretch whose to is 93 is told as going to 92.
  return to >= framesRun ? " to the run's end" : " to " + std::to_string(to - 1);
}

}  // namespace

// Names what else was on within WHEN, as a hint for a failure. Each subject appears once, with its
// first stretch there, and a stretch begun earlier is told from the start of WHEN.
std::string ExpectationCheck::others(const Expectation& e, const std::map<std::string, Subject>& of,
                                     int framesRun) const {
  std::string said;
  for (const auto& [name, subject] : of) {
    if (name == e.subject) continue;
    for (const Span& s : subject.spans)
      if (s.from <= e.to && endOf(s.to, framesRun) > e.from) {
        said += (said.empty() ? "" : ", ") + quoted(name) + " from frame " +
                std::to_string(std::max(s.from, e.from));
        break;
      }
  }
  return said;
}

Outcome ExpectationCheck::spans(const Expectation& e, const std::map<std::string, Subject>& of,
                                int framesRun, bool voice) const {
  const auto it = of.find(e.subject);
  // Stands in for a subject never recorded; static, so that the reference below stays valid for
  // the whole call.
  static const Subject none;
  const Subject& subject = it == of.end() ? none : it->second;
  const bool never = e.what == Expected::NeverSpoken || e.what == Expected::NeverLit;
  const char* verb = voice ? "spoken" : "lit";
  // The stretches it was on within WHEN.
  std::vector<Span> within;
  // e.to is included and the span's end is not, hence <= on one side and > on the other. For WHEN
  // 80..199 a span from 60 ending before 80 misses, and one starting at 199 counts.
  for (const Span& s : subject.spans)
    if (s.from <= e.to && endOf(s.to, framesRun) > e.from)
      within.push_back({s.from, endOf(s.to, framesRun)});
  if (never) {
    if (within.empty()) {
      // Silence proves nothing about frames that were not run, so never fails if the run stopped
      // inside WHEN. A stretch that was seen is reported first, whether or not the run stopped.
      if (framesRun <= e.to)
        return {false, "the run stopped at frame " + std::to_string(framesRun) + " before its end",
                framesRun};
      return {true, "", 0};
    }
    // The words give the real start, the outcome's frame is held inside WHEN: lit from 40 with
    // WHEN 50..80 says frame 40 and fails at 50.
    return {false,
            std::string(verb) + " from frame " + std::to_string(within[0].from) + " (" +
                secondsWords(within[0].from, rate_) + ")" + until(within[0].to, framesRun),
            std::max(within[0].from, e.from)};
  }
  // One overlapping stretch settles it, even if the run stopped before the end of WHEN.
  if (!within.empty() && !e.flashing) return {true, "", 0};
  if (!within.empty()) {
    // Flashing: lit again within FlashGapFrames of going dark, around WHEN.
    for (size_t i = 0; i + 1 < subject.spans.size(); ++i) {
      const Span& a = subject.spans[i];
      const Span& b = subject.spans[i + 1];
      // The first dark frame, since a span's end is exclusive. Lit to 29 and again from 50 gives
      // 50 - 30 = 20, still flashing; from 51 it is not.
      const int dark = endOf(a.to, framesRun);
      if (b.from - dark <= FlashGapFrames && a.from <= e.to && endOf(b.to, framesRun) > e.from)
        return {true, "", 0};
    }
    return {false,
            "lit steadily from frame " + std::to_string(within[0].from) +
                until(within[0].to, framesRun) + ", not flashing",
            std::max(within[0].from, e.from)};
  }
  if (framesRun <= e.from)
    return {false, "the run stopped at frame " + std::to_string(framesRun) + " before it",
            framesRun};
  std::string happened = std::string("not ") + verb + " then";
  // Ends as the last stretch over before WHEN, while after keeps the first one beyond it. If both
  // exist, only the later is told.
  const Span* before = nullptr;
  const Span* after = nullptr;
  for (const Span& s : subject.spans) {
    if (endOf(s.to, framesRun) <= e.from) before = &s;
    if (s.from > e.to && !after) after = &s;
  }
  if (after)
    happened += "; first " + std::string(verb) + " after, at frame " + std::to_string(after->from);
  else if (before)
    happened += "; last " + std::string(verb) + " before, at frame " + std::to_string(before->from);
  else
    happened += std::string("; never ") + verb + " in the run";
  const std::string instead = others(e, of, framesRun);
  happened += instead.empty() ? std::string("; nothing ") + verb + " then"
                              : std::string("; ") + verb + " then: " + instead;
  if (framesRun <= e.to) happened += "; the run stopped at frame " + std::to_string(framesRun);
  return {false, happened, e.from};
}

// Gives one outcome for each expectation, in the same order. It changes no state, and framesRun
// closes whatever is still on.
std::vector<Outcome> ExpectationCheck::outcomes(int framesRun) const {
  std::vector<Outcome> out;
  const std::string stopped = "the run stopped at frame " + std::to_string(framesRun);
  for (size_t i = 0; i < expectations_.size(); ++i) {
    const Expectation& e = expectations_[i];
    // Starts as met; the cases for needles, keys and sound replace it only when they find a
    // failure.
    Outcome o{true, "", 0};
    switch (e.what) {
      case Expected::Spoken:
      case Expected::NeverSpoken: o = spans(e, voices_, framesRun, true); break;
      case Expected::Lit:
      case Expected::NeverLit: o = spans(e, lights_, framesRun, false); break;
      case Expected::Needle: {
        const NeedleSeen& seen = needles_[i];
        const std::string unit = units_[i].empty() ? "" : " " + units_[i];
        // A wrong reading outranks an early stop, because it already decides the matter. Readings
        // that were all within tolerance still fail if the run ended before WHEN did.
        if (seen.off) {
          o = {false,
               "it read " + amount(seen.offValue) + unit + " at frame " +
                   std::to_string(seen.offFrame) +
                   (e.from == e.to ? ""
                                   : " (" + amount(seen.low) + " to " + amount(seen.high) + unit +
                                         " over the frames of them flown)"),
               seen.offFrame};
        } else if (framesRun <= e.to) {
          o = {false, stopped + " before their end", framesRun};
        }
        break;
      }
      case Expected::Keys: {
        const KeysSeen& seen = keys_[i];
        // The right count is not enough if the run stopped inside WHEN, as more events could have
        // come in the frames left.
        if (seen.count != size_t(e.count) || framesRun <= e.to) {
          std::string frames;
          for (size_t k = 0; k < seen.first.size(); ++k)
            frames += (k ? ", " : "") + std::to_string(seen.first[k]);
          // Only the first frames are kept, so the rest are given as a number: with 5 kept out of
          // 8, the text ends in and 3 more.
          if (seen.count > seen.first.size())
            frames += " and " + std::to_string(seen.count - seen.first.size()) + " more";
          std::string happened = seen.count == 0
                                     ? "there were none"
                                     : "there " + std::string(seen.count == 1 ? "was " : "were ") +
                                           std::to_string(seen.count) + ", at frame" +
                                           (seen.count == 1 ? " " : "s ") + frames;
          if (framesRun <= e.to) happened += "; " + stopped;
          // One too many fails where it came; too few at the end of WHEN.
          o = {false, happened, seen.over >= 0 ? seen.over : std::min(e.to, framesRun)};
        }
        break;
      }
      case Expected::SoundWithheld: {
        // The first frame of WHEN not withheld, and the first voice started in it.
        int allowed = -1;
        // Moves along the withheld stretches to the first frame none covers. For WHEN 80..199,
        // stretches 60..120 and 120..250 take it from 80 to 120 to 250, past the end, so nothing
        // was allowed; had the second begun at 130, it would stay at 120.
        int at = e.from;
        for (const Span& s : withheld_) {
          if (endOf(s.to, framesRun) <= at) continue;
          if (s.from > at) break;
          at = endOf(s.to, framesRun);
          if (at > e.to) break;
        }
        // A frame that was never run is not called allowed; that case falls to the early stop
        // below.
        if (at <= e.to && at < framesRun) allowed = at;
        const auto voice = std::find_if(started_.begin(), started_.end(), [&](const auto& v) {
          return v.first >= e.from && v.first <= e.to;
        });
        // The earlier of the two failures is told, and in the same frame the allowed sound is.
        if (voice != started_.end() && (allowed < 0 || voice->first < allowed))
          o = {false,
               quoted(voice->second) + " started at frame " + std::to_string(voice->first) +
                   " while sound was withheld",
               voice->first};
        else if (allowed >= 0)
          o = {false, "sound was allowed at frame " + std::to_string(allowed), allowed};
        else if (framesRun <= e.to)
          o = {false, stopped + " before their end", framesRun};
        break;
      }
    }
    out.push_back(o);
  }
  return out;
}

// Warns of light names that match none of the given lights, case included. These are warnings for
// the caller to show; the expectations themselves are judged as before.
std::vector<std::string> ExpectationCheck::unknownLights(
    const std::vector<std::string>& lights) const {
  std::vector<std::string> warnings;
  // The set drops duplicates and sorts, so a light shown by several gauges is listed once.
  const std::set<std::string> shown(lights.begin(), lights.end());
  std::string all;
  for (const std::string& l : shown) all += (all.empty() ? "" : ", ") + l;
  for (const Expectation& e : expectations_)
    if ((e.what == Expected::Lit || e.what == Expected::NeverLit) && !shown.count(e.subject))
      warnings.push_back(e.source + ":" + std::to_string(e.line) + ": no gauge of the panel " +
                         "shows a light " + quoted(e.subject) + "; " +
                         (all.empty() ? "it shows none" : "its lights: " + all));
  return warnings;
}

}  // namespace bench
