#include "report/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>

#include "core/text.h"
#include "report/viewer_page.h"
#include "testhost/module.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FILENAME_WIDE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace bench {
namespace {

std::string json(double v) {
  if (!std::isfinite(v)) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

template <class T, class F>
std::string jsonList(const std::vector<T>& items, F&& each) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + each(items[i]);
  return out + "]";
}

std::string seconds(int frame, int rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", double(frame) / rate);
  return text;
}

// The list of the page from the stretches and moments: a light whose lit stretches
// come back within FlashGapFrames is one entry, flashing.
std::vector<Listed> listOf(const std::vector<Band>& bands, const std::vector<Listed>& moments) {
  std::vector<Listed> listed = moments;
  // A light's pressed face that a press shows is the press's entry, not one of its own.
  std::set<int> pressedAt;
  for (const Band& band : bands)
    if (band.kind == EventKind::Mouse)
      for (const Span& s : band.spans) pressedAt.insert(s.from);
  for (const Band& band : bands) {
    const bool pressedFace =
        band.kind == EventKind::Light && band.subject.find(" pressed") != std::string::npos;
    for (size_t i = 0; i < band.spans.size();) {
      if (pressedFace && pressedAt.count(band.spans[i].from)) {
        ++i;
        continue;
      }
      size_t j = i;
      while (band.kind == EventKind::Light && j + 1 < band.spans.size() &&
             band.spans[j + 1].from - band.spans[j].to <= FlashGapFrames)
        ++j;
      const Span whole{band.spans[i].from, band.spans[j].to};
      std::string text;
      if (band.kind == EventKind::Light)
        text = band.subject + (j > i                                                ? " flashing"
                               : band.subject.find(" pressed") != std::string::npos ? ""
                                                                                    : " lit");
      else if (band.kind == EventKind::Voice)
        text = "\u201C" + band.subject + "\u201D spoken";
      else
        text = band.subject;
      listed.push_back({whole.from, whole.to, band.kind, text});
      i = j + 1;
    }
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Listed& a, const Listed& b) { return a.from < b.from; });
  if (listed.size() > MaxListedEvents) listed.resize(MaxListedEvents);
  return listed;
}

}  // namespace

std::string pictureName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", frame);
  return name;
}

std::string facePictureName(size_t face, int frame) {
  char name[40];
  std::snprintf(name, sizeof name, "frames/g%zu_%06d.png", face, frame);
  return name;
}

RunLog::~RunLog() {
  if (inputs_) std::fclose(inputs_);
  if (events_) std::fclose(events_);
}

void clearReport(const std::string& dir) {
  for (const char* name : {"index.html", "inputs.csv", "events.csv", "audio.wav"})
    DeleteFileA((dir + "\\" + name).c_str());
  // The pictures a run writes, by their names.
  WIN32_FIND_DATAA entry;
  const std::string frames = dir + "\\frames";
  HANDLE find = FindFirstFileA((frames + "\\*.png").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    // frames/000012.png, and a gauge's frames/g1_000012.png.
    static const std::regex picture(R"((g\d+_)?\d{6}\.png)");
    do {
      const std::string name = entry.cFileName;
      if (std::regex_match(name, picture)) DeleteFileA((frames + "\\" + name).c_str());
    } while (FindNextFileA(find, &entry));
    FindClose(find);
  }
  RemoveDirectoryA(frames.c_str());  // only when nothing else is in it
}

bool RunLog::open(const std::string& dir, RunRecord record, int plannedFrames, std::string* error) {
  dir_ = dir;
  record_ = std::move(record);
  record_.frames = 0;
  record_.seriesStride = std::max(1, (plannedFrames + MaxPlottedPoints - 1) / MaxPlottedPoints);
  inputs_ = std::fopen((dir + "\\inputs.csv").c_str(), "w");
  events_ = std::fopen((dir + "\\events.csv").c_str(), "w");
  if (!inputs_ || !events_) {
    *error = testhost::hostPath(dir) + ": cannot write inputs.csv and events.csv";
    return false;
  }
  // A row a frame: written in large blocks, not a system call every few rows.
  std::setvbuf(inputs_, nullptr, _IOFBF, 1 << 20);
  std::setvbuf(events_, nullptr, _IOFBF, 1 << 16);
  std::fputs("frame", inputs_);
  // The simulator's values, in its units.
  for (const Series& s : record_.series) {
    const std::string& unit = s.what.simUnit.empty() ? s.what.unit : s.what.simUnit;
    std::fprintf(inputs_, ",%s",
                 csvField(unit.empty() ? s.what.name : s.what.name + " (" + unit + ")").c_str());
  }
  std::fputs("\n", inputs_);
  std::fputs("frame,time_s,kind,subject,state,detail\n", events_);
  return true;
}

void RunLog::frame(int frame, const std::vector<double>& inputs) {
  std::fprintf(inputs_, "%d", frame);
  for (double v : inputs) std::fprintf(inputs_, ",%.17g", v);
  std::fputs("\n", inputs_);
  if (frame % record_.seriesStride == 0)
    for (size_t i = 0; i < inputs.size() && i < record_.series.size(); ++i)
      record_.series[i].values.push_back(inputs[i]);
  record_.frames = frame + 1;
}

void RunLog::addEvent(const Event& e) {
  std::fprintf(events_, "%d,%.4f,%s,%s,%s,%s\n", e.frame, double(e.frame) / record_.rate,
               kindName(e.kind), csvField(e.subject).c_str(), e.on ? "on" : "off",
               csvField(e.detail).c_str());
  ++record_.eventCount;
  const bool stretch = stretches(e.kind);
  if (e.kind == EventKind::Mix && !e.subject.empty()) {
    if (clipping_.from >= 0 && e.frame - clipping_.to > FlashGapFrames) endClipping();
    if (clipping_.from < 0) clipping_.from = e.frame;
    clipping_.to = e.frame + 1;
    clipping_.samples += e.amount;
    return;
  }
  if (!stretch || e.subject.empty()) {
    if (moments_.size() < MaxListedEvents) moments_.push_back({e.frame, e.frame, e.kind, e.detail});
    return;
  }
  if (e.on) {
    if (!openSince_.count(e.subject)) openSince_[e.subject] = {e.frame, e.kind};
    if (record_.firstAlert < 0 && (e.kind == EventKind::Light || e.kind == EventKind::Voice) &&
        e.subject.find(" pressed") == std::string::npos)
      record_.firstAlert = e.frame;
    if (record_.firstLit < 0 && e.kind == EventKind::Light &&
        e.subject.find(" pressed") == std::string::npos)
      record_.firstLit = e.frame;
    const std::string alert =
        e.kind == EventKind::Voice ? "\u201C" + e.subject + "\u201D" : e.subject;
    if ((e.kind == EventKind::Light || e.kind == EventKind::Voice) &&
        e.subject.find(" pressed") == std::string::npos &&
        std::find(record_.alerts.begin(), record_.alerts.end(), alert) == record_.alerts.end())
      record_.alerts.push_back(alert);
    return;
  }
  auto open = openSince_.find(e.subject);
  if (open == openSince_.end()) return;
  endSpan(e.subject, open->second, e.frame);
  openSince_.erase(open);
}

void RunLog::endClipping() {
  if (clipping_.from < 0) return;
  const long long n = clipping_.samples;
  if (moments_.size() < MaxListedEvents)
    moments_.push_back({clipping_.from, clipping_.to, EventKind::Mix,
                        "the mix clipped: " + std::to_string(n) +
                            (n == 1 ? " sample" : " samples") + " at full scale"});
  clipping_ = {};
}

void RunLog::endSpan(const std::string& subject, const Open& open, int to) {
  auto [band, added] = bandOf_.emplace(subject, record_.bands.size());
  if (added) record_.bands.push_back({open.kind, subject, {}});
  std::vector<Span>& spans = record_.bands[band->second].spans;
  if (spans.size() < MaxSpansPerBand) spans.push_back({open.since, to});
}

namespace {

// Two independent 64-bit hashes of a picture: the key its file is found by.
std::pair<uint64_t, uint64_t> contentKey(const Image& image) {
  uint64_t a = 0xcbf29ce484222325ull ^ uint64_t(image.width) << 32 ^ uint64_t(image.height);
  uint64_t b = 0x9e3779b97f4a7c15ull + uint64_t(image.width) * 31 + uint64_t(image.height);
  for (uint32_t p : image.pixels) {
    a = (a ^ p) * 0x100000001b3ull;
    b = (b + p * 0xbf58476d1ce4e5b9ull);
    b = (b << 31 | b >> 33) * 0x94d049bb133111ebull;
  }
  return {a, b};
}

}  // namespace

bool RunLog::draw(int face, int frame, const Image& image, std::string* error) {
  const size_t index = size_t(face + 1);
  if (views_.size() <= index) views_.resize(index + 1);
  View& view = views_[index];
  std::vector<PictureChange>& changes =
      face < 0 ? record_.pictures : record_.faces.at(size_t(face)).pictures;
  if (view.any && image.width == view.last.width && image.height == view.last.height &&
      image.pixels == view.last.pixels)
    return true;
  if (changes.size() >= MaxPictureChanges) {
    if (record_.picturesEnd < 0) record_.picturesEnd = frame;
    return true;
  }
  view.last = image;
  view.any = true;
  auto [file, added] = view.files.emplace(contentKey(image), frame);
  if (added) {
    const std::string name = face < 0 ? pictureName(frame) : facePictureName(size_t(face), frame);
    if (!writePng(dir_ + "\\" + name, image)) {
      *error = testhost::hostPath(dir_ + "\\" + name) + ": cannot be written";
      view.files.erase(file);
      return false;
    }
  }
  changes.push_back({frame, file->second});
  return true;
}

bool RunLog::close(const std::string& stoppedBecause, std::string* error) {
  record_.stoppedBecause = stoppedBecause;
  endClipping();
  // What is still on at the end is on to the end.
  for (const auto& [subject, open] : openSince_) endSpan(subject, open, record_.frames);
  openSince_.clear();
  record_.listed = listOf(record_.bands, moments_);
  bool ok = true;
  for (std::FILE** f : {&inputs_, &events_}) {
    if (*f && (std::ferror(*f) || std::fclose(*f) != 0)) ok = false;
    *f = nullptr;
  }
  if (!ok) {
    *error = testhost::hostPath(dir_) + ": cannot write inputs.csv and events.csv";
    return false;
  }
  return writeReport(dir_, record_, error);
}

bool writePng(const std::string& path, const Image& image) {
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(image.pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(image.pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(image.pixels[i]);
  }
  // Made in memory and written here, where a full disk is noticed: the library's own
  // file writer does not check its writes.
  std::string png;
  const auto append = [](void* to, void* data, int size) {
    static_cast<std::string*>(to)->append(static_cast<const char*>(data), size_t(size));
  };
  if (stbi_write_png_to_func(append, &png, image.width, image.height, 3, rgb.data(),
                             image.width * 3) &&
      writeWholeFile(path, png))
    return true;
  // Nothing left that a viewer would take for the picture.
  std::remove(path.c_str());
  return false;
}

namespace {

// "line 14: expected ...; what happened" (or "held").
std::string lineWords(const CheckedLine& c) {
  return "line " + std::to_string(c.line) + ": expected " + c.expected +
         (c.holds ? ": held" : "; " + c.happened);
}

// What the scenario expected, above the viewer: that all held, or each that failed.
std::string expectationsHtml(const std::vector<CheckedLine>& lines) {
  if (lines.empty()) return "";
  size_t failed = 0;
  for (const CheckedLine& c : lines) failed += !c.holds;
  const size_t n = lines.size();
  if (failed == 0)
    return "<p class='meta held'>" +
           (n == 1 ? std::string("The scenario's expectation held.")
                   : "All " + std::to_string(n) + " of the scenario's expectations held.") +
           "</p>\n";
  std::string html = "<div class='failed'><p>" + std::to_string(failed) + " of " +
                     std::to_string(n) + (n == 1 ? " expectation" : " expectations") +
                     " failed (marked in red on the plot and in the events):</p><ul>";
  for (const CheckedLine& c : lines)
    if (!c.holds)
      html += "<li><a href='#frame-" + std::to_string(c.frame) + "' data-frame='" +
              std::to_string(c.frame) + "'>frame " + std::to_string(c.frame) +
              "</a>: " + escapeHtml(lineWords(c)) + "</li>";
  return html + "</ul></div>\n";
}

}  // namespace

bool writeReport(const std::string& dir, const RunRecord& run, std::string* error) {
  const auto changeJson = [](const PictureChange& c) {
    return "[" + std::to_string(c.from) + "," + std::to_string(c.file) + "]";
  };
  std::ofstream html(dir + "\\index.html", std::ios::binary);
  const std::string duration = seconds(run.frames, run.rate);
  html << "<!doctype html><html lang='en'><meta charset='utf-8'><title>" << escapeHtml(run.title)
       << "</title>\n<style>" << ViewerStyle << "</style>\n<body>\n";
  if (!run.indexLink.empty())
    html << "<p class='back'><a href='" << escapeHtml(run.indexLink)
         << "'>\u2190 all scenarios</a></p>\n";
  html << "<h1>" << escapeHtml(run.title) << "</h1>\n";
  if (!run.intent.empty()) html << "<p class='intent'>" << escapeHtml(run.intent) << "</p>\n";
  html << "<p class='meta'>" << run.frames << " frames at " << run.rate << " a second (" << duration
       << ") \u00B7 <a href='events.csv'>events.csv</a> \u00B7 "
       << "<a href='inputs.csv'>inputs.csv</a>";
  if (!run.audioFile.empty())
    html << " \u00B7 <a href='" << escapeHtml(run.audioFile) << "'>" << escapeHtml(run.audioFile)
         << "</a>";
  html << "</p>\n";
  if (!run.stoppedBecause.empty())
    html << "<p class='stopped'>The run stopped at frame " << run.frames << ": "
         << escapeHtml(run.stoppedBecause) << ".</p>\n";
  html << expectationsHtml(run.expectations);
  html << ViewerBody << "<script>const RUN = {\"title\":" << jsonString(run.title)
       << ",\"rate\":" << run.rate << ",\"frames\":" << run.frames
       << ",\"panel\":{\"width\":" << run.panelWidth << ",\"height\":" << run.panelHeight << "}"
       << ",\"pictures\":" << jsonList(run.pictures, changeJson)
       << ",\"picturesEnd\":" << run.picturesEnd << ",\"faces\":"
       << jsonList(run.faces,
                   [&](const FacePictures& face) {
                     return "{\"gauge\":" + jsonString(face.gauge) +
                            ",\"width\":" + std::to_string(face.width) +
                            ",\"height\":" + std::to_string(face.height) +
                            ",\"pictures\":" + jsonList(face.pictures, changeJson) + "}";
                   })
       << ",\"audio\":" << (run.audioFile.empty() ? "null" : jsonString(run.audioFile))
       << ",\"stride\":" << run.seriesStride << ",\"series\":"
       << jsonList(
              run.series,
              [](const Series& s) {
                const Variable& v = s.what;
                return "{\"name\":" + jsonString(v.name) + ",\"label\":" + jsonString(v.label) +
                       ",\"unit\":" + jsonString(v.unit) + ",\"simUnit\":" + jsonString(v.simUnit) +
                       ",\"perUnit\":" + json(v.perUnit) +
                       ",\"decimals\":" + std::to_string(v.decimals()) +
                       ",\"assumed\":" + (v.assumed() ? "true" : "false") +
                       ",\"heldMeans\":" + jsonString(v.heldMeans) + ",\"positions\":" +
                       jsonList(v.positions,
                                [](const SwitchPosition& p) {
                                  return "[" + jsonString(p.name) + "," + json(p.value) + "]";
                                }) +
                       ",\"values\":" + jsonList(s.values, [](double x) { return json(x); }) + "}";
              })
       << ",\"bands\":"
       << jsonList(run.bands,
                   [](const Band& b) {
                     return "{\"kind\":" + jsonString(kindName(b.kind)) +
                            ",\"subject\":" + jsonString(b.subject) + ",\"spans\":" +
                            jsonList(b.spans,
                                     [](const Span& s) {
                                       return "[" + std::to_string(s.from) + "," +
                                              std::to_string(s.to) + "]";
                                     }) +
                            "}";
                   })
       << ",\"listed\":"
       << jsonList(run.listed,
                   [](const Listed& l) {
                     return "[" + std::to_string(l.from) + "," + std::to_string(l.to) + "," +
                            jsonString(kindName(l.kind)) + "," + jsonString(l.text) + "]";
                   })
       << ",\"expectations\":"
       << jsonList(run.expectations,
                   [](const CheckedLine& c) {
                     return "[" + std::to_string(c.from) + "," + std::to_string(c.to) + "," +
                            std::to_string(c.frame) + "," + (c.holds ? "true" : "false") + "," +
                            jsonString(lineWords(c)) + "," +
                            jsonString("line " + std::to_string(c.line) + ": " + c.written) + "]";
                   })
       << ",\"eventCount\":" << run.eventCount << "};\n"
       << ViewerScript << "</script>\n</body></html>\n";
  html.close();
  if (!html) {
    // No page that looks whole where it is not.
    std::remove((dir + "\\index.html").c_str());
    *error = testhost::hostPath(dir + "\\index.html") + ": cannot be written";
    return false;
  }
  return true;
}

RunSummary summaryOf(const RunRecord& run, const std::string& link, const std::string& folder) {
  RunSummary s;
  s.title = run.title;
  s.intent = run.intent;
  s.link = link;
  s.seconds = double(run.frames) / run.rate;
  s.alerts = run.alerts;
  s.stoppedBecause = run.stoppedBecause;
  s.expectations = run.expectations.size();
  for (const CheckedLine& c : run.expectations) s.failed += !c.holds;
  // The picture when a warning light first lit, which shows the alert; else at the
  // first alert, which may be a voice alone; else the first picture.
  if (!run.pictures.empty()) {
    const int at = std::max(run.firstLit >= 0 ? run.firstLit : run.firstAlert, 0);
    int file = run.pictures.front().file;
    for (const PictureChange& c : run.pictures)
      if (c.from <= at) file = c.file;
    s.thumbnail = folder + "/" + pictureName(file);
  }
  return s;
}

bool writeIndex(const std::string& path, const std::vector<RunSummary>& runs, std::string* error,
                const std::vector<IndexPage>& pages) {
  std::ofstream html(path, std::ios::binary);
  html << "<!doctype html><html lang='en'><meta charset='utf-8'><title>Panel test bench</title>\n"
       << "<style>" << ViewerStyle << "</style>\n<body>\n<h1>Panel test bench</h1>\n"
       << "<table class='index'>\n";
  for (const RunSummary& r : runs) {
    char length[32];
    std::snprintf(length, sizeof length, "%.1f s", r.seconds);
    html << "<tr><td class='thumb'>";
    if (!r.thumbnail.empty())
      html << "<a href='" << escapeHtml(r.link) << "'><img src='" << escapeHtml(r.thumbnail)
           << "' alt='the panel at its first alert'></a>";
    html << "</td><td><h2><a href='" << escapeHtml(r.link) << "'>" << escapeHtml(r.title)
         << "</a></h2>";
    if (!r.intent.empty()) html << "<p class='intent'>" << escapeHtml(r.intent) << "</p>";
    html << "<p class='meta'>" << length;
    if (!r.alerts.empty()) {
      html << " \u00B7 raises ";
      for (size_t i = 0; i < r.alerts.size(); ++i)
        html << (i ? ", " : "") << escapeHtml(r.alerts[i]);
    }
    if (r.expectations > 0 && r.failed == 0)
      html << " \u00B7 "
           << (r.expectations == 1
                   ? std::string("its expectation held")
                   : "all " + std::to_string(r.expectations) + " expectations held");
    html << "</p>";
    if (r.failed > 0)
      html << "<p class='stopped'>" << r.failed << " of " << r.expectations
           << (r.expectations == 1 ? " expectation" : " expectations") << " failed</p>";
    if (!r.stoppedBecause.empty())
      html << "<p class='stopped'>Stopped: " << escapeHtml(r.stoppedBecause) << "</p>";
    html << "</td></tr>\n";
  }
  for (const IndexPage& p : pages)
    html << "<tr><td class='thumb'><a href='" << escapeHtml(p.link) << "'><img src='"
         << escapeHtml(p.thumbnail) << "' alt='" << escapeHtml(p.title)
         << "'></a></td><td><h2><a href='" << escapeHtml(p.link) << "'>" << escapeHtml(p.title)
         << "</a></h2><p class='intent'>" << escapeHtml(p.intent) << "</p></td></tr>\n";
  html << "</table>\n</body></html>\n";
  if (!html) {
    *error = testhost::hostPath(path) + ": cannot be written";
    return false;
  }
  return true;
}

}  // namespace bench
