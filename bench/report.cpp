#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO_FILENAME_WIDE
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace bench {
namespace {

std::string escape(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string csvField(const std::string& s) {
  if (s.find_first_of(",\"\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

const char* colourOf(const std::string& kind) {
  if (kind == "clip start") return "#d9480f";
  if (kind == "clip stop") return "#f59f00";
  if (kind == "light on") return "#e03131";
  if (kind == "light off") return "#868e96";
  if (kind == "mouse") return "#1971c2";
  if (kind == "key") return "#2f9e44";
  return "#7048e8";
}

// One small line chart per series over the run, with the events as marks.
std::string plot(const RunRecord& all) {
  // Inputs that never change say nothing on a plot; the CSV keeps them.
  RunRecord run = all;
  std::erase_if(run.series, [](const Series& s) {
    return std::all_of(s.values.begin(), s.values.end(),
                       [&](double v) { return v == s.values.front(); });
  });
  const int width = 900, rowHeight = 70, left = 130, right = 10;
  const int plotWidth = width - left - right;
  const int height = int(run.series.size()) * rowHeight + 30;
  std::ostringstream svg;
  svg << "<svg xmlns='http://www.w3.org/2000/svg' width='" << width << "' height='" << height
      << "' font-family='sans-serif' font-size='11'>\n";
  auto xOf = [&](double frame) {
    return left + (run.frames > 1 ? frame * plotWidth / (run.frames - 1) : 0.0);
  };
  for (const RunEvent& e : run.events)
    svg << "<line x1='" << xOf(e.frame) << "' x2='" << xOf(e.frame) << "' y1='0' y2='"
        << height - 30 << "' stroke='" << colourOf(e.kind) << "' stroke-opacity='0.35'><title>"
        << escape(e.kind + ": " + e.detail) << " (frame " << e.frame << ")</title></line>\n";
  for (size_t i = 0; i < run.series.size(); ++i) {
    const Series& s = run.series[i];
    const int top = int(i) * rowHeight + 8, h = rowHeight - 16;
    double lo = 0, hi = 0;
    bool any = false;
    for (double v : s.values)
      if (std::isfinite(v)) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
      }
    if (hi - lo < 1e-9) hi = lo + 1;
    svg << "<text x='4' y='" << top + h / 2 << "'>" << escape(s.name) << "</text>\n"
        << "<text x='" << left - 4 << "' y='" << top + 9 << "' text-anchor='end' fill='#666'>" << hi
        << "</text><text x='" << left - 4 << "' y='" << top + h
        << "' text-anchor='end' fill='#666'>" << lo << "</text>\n"
        << "<rect x='" << left << "' y='" << top << "' width='" << plotWidth << "' height='" << h
        << "' fill='none' stroke='#ddd'/>\n<polyline fill='none' stroke='#222' points='";
    for (size_t i = 0; i < s.values.size(); ++i)
      if (std::isfinite(s.values[i]))
        svg << xOf(double(i) * run.seriesStride) << ','
            << top + h - (s.values[i] - lo) * h / (hi - lo) << ' ';
    svg << "'/>\n";
  }
  svg << "<text x='" << left << "' y='" << height - 10 << "'>0 s</text><text x='" << width - right
      << "' y='" << height - 10 << "' text-anchor='end'>" << double(run.frames) / run.rate
      << " s</text>\n</svg>\n";
  return svg.str();
}

}  // namespace

bool writePng(const std::string& path, const Image& image) {
  std::vector<uint8_t> rgb(size_t(image.width) * image.height * 3);
  for (size_t i = 0; i < image.pixels.size(); ++i) {
    rgb[3 * i] = uint8_t(image.pixels[i] >> 16);
    rgb[3 * i + 1] = uint8_t(image.pixels[i] >> 8);
    rgb[3 * i + 2] = uint8_t(image.pixels[i]);
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) !=
         0;
}

std::string snapshotName(int frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frames/%06d.png", frame);
  return name;
}

RunLog::~RunLog() {
  if (inputs_) std::fclose(inputs_);
  if (events_) std::fclose(events_);
}

bool RunLog::open(const std::string& dir, RunRecord record, int plannedFrames, std::string* error) {
  dir_ = dir;
  record_ = std::move(record);
  record_.frames = 0;
  record_.seriesStride = std::max(1, (plannedFrames + MaxPlottedPoints - 1) / MaxPlottedPoints);
  inputs_ = std::fopen((dir + "\\inputs.csv").c_str(), "w");
  events_ = std::fopen((dir + "\\events.csv").c_str(), "w");
  if (!inputs_ || !events_) {
    *error = dir + ": cannot write inputs.csv and events.csv";
    return false;
  }
  std::fputs("frame", inputs_);
  for (const Series& s : record_.series) std::fprintf(inputs_, ",%s", csvField(s.name).c_str());
  std::fputs("\n", inputs_);
  std::fputs("frame,time_s,kind,detail\n", events_);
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

void RunLog::addEvent(const RunEvent& e) {
  std::fprintf(events_, "%d,%g,%s,%s\n", e.frame, double(e.frame) / record_.rate,
               csvField(e.kind).c_str(), csvField(e.detail).c_str());
  if (record_.events.size() < MaxListedEvents) record_.events.push_back(e);
  ++record_.eventCount;
}

bool RunLog::close(const std::string& stoppedBecause, std::string* error) {
  record_.stoppedBecause = stoppedBecause;
  bool ok = true;
  for (std::FILE** f : {&inputs_, &events_}) {
    if (*f && std::fclose(*f) != 0) ok = false;
    *f = nullptr;
  }
  if (!ok) {
    *error = dir_ + ": cannot write inputs.csv and events.csv";
    return false;
  }
  return writeReport(dir_, record_, error);
}

bool writeReport(const std::string& dir, const RunRecord& run, std::string* error) {
  std::ofstream html(dir + "\\index.html");
  html << "<!doctype html><meta charset='utf-8'><title>" << escape(run.title)
       << "</title>\n<style>body{font-family:sans-serif;margin:24px;max-width:960px}"
          "img{image-rendering:pixelated;border:1px solid #ccc;background:#000}"
          "table{border-collapse:collapse}td,th{padding:2px 8px;border-bottom:1px solid #eee;"
          "text-align:left;font-size:13px}.strip img{width:160px;margin:2px}</style>\n"
       << "<h1>" << escape(run.title) << "</h1>\n<p>" << run.frames << " frames at " << run.rate
       << " frames per second (" << double(run.frames) / run.rate << " s). "
       << "<a href='events.csv'>events.csv</a> · <a href='inputs.csv'>inputs.csv</a></p>\n";
  if (!run.stoppedBecause.empty())
    html << "<p style='color:#c92a2a'><b>The run stopped at frame " << run.frames << ": "
         << escape(run.stoppedBecause) << ".</b></p>\n";
  if (!run.snapshots.empty()) {
    html << "<h2>Panel</h2>\n<p><img id='panel' src='" << snapshotName(run.snapshots.front())
         << "' style='max-width:100%;width:" << 2 * run.panelWidth << "px'></p>\n"
         << "<p><button id='play'>Play</button> <input id='pos' type='range' min='0' max='"
         << run.snapshots.size() - 1
         << "' value='0' style='width:60%'> <span id='label'></span></p>\n"
         << "<script>const shots=[";
    for (int frame : run.snapshots) html << "[" << frame << ",'" << snapshotName(frame) << "'],";
    html
        << "];const img=document.getElementById('panel'),pos=document.getElementById('pos'),"
           "label=document.getElementById('label');"
           "function show(i){pos.value=i;img.src=shots[i][1];label.textContent='frame '+shots[i][0]"
           "+' ('+(shots[i][0]/"
        << run.rate
        << ").toFixed(1)+' s)';}pos.oninput=()=>show(+pos.value);let timer=null;"
           "document.getElementById('play').onclick=()=>{if(timer){clearInterval(timer);timer=null;"
           "return;}timer=setInterval(()=>show((+pos.value+1)%shots.length),"
        << std::max(
               1,
               1000 *
                   std::max(1, run.snapshots.size() > 1 ? run.snapshots[1] - run.snapshots[0] : 1) /
                   run.rate)
        << ");};show(0);</script>\n";
  }
  if (!run.audioFile.empty())
    html << "<h2>Sound</h2>\n<audio controls src='" << run.audioFile << "'></audio>\n";
  html << "<h2>Inputs and events</h2>\n"
       << plot(run) << "<h2>Events</h2>\n<table><tr><th>frame"
       << "</th><th>time</th><th>what</th><th>detail</th></tr>\n";
  for (const RunEvent& e : run.events)
    html << "<tr><td>" << e.frame << "</td><td>" << double(e.frame) / run.rate
         << " s</td><td style='color:" << colourOf(e.kind) << "'>" << escape(e.kind) << "</td><td>"
         << escape(e.detail) << "</td></tr>\n";
  html << "</table>\n";
  if (run.eventCount > run.events.size())
    html << "<p>and " << run.eventCount - run.events.size()
         << " more events, in <a href='events.csv'>events.csv</a></p>\n";
  if (!html) {
    *error = dir + ": cannot write the report";
    return false;
  }
  return true;
}

bool writeIndex(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& runs, std::string* error) {
  std::ofstream html(path);
  html
      << "<!doctype html><meta charset='utf-8'><title>Panel test bench</title>\n"
         "<style>body{font-family:sans-serif;margin:24px}</style><h1>Panel test bench</h1>\n<ul>\n";
  for (const auto& [title, link] : runs)
    html << "<li><a href='" << escape(link) << "'>" << escape(title) << "</a></li>\n";
  html << "</ul>\n";
  if (!html) {
    *error = path + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace bench
