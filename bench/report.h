// What a bench run leaves behind: the panel as PNG frames, the audio of the run, the
// events and inputs as CSV, and an HTML page that shows them together.
#pragma once

#include <string>
#include <vector>

#include "raster.h"

namespace bench {

struct Series {
  std::string name;
  std::vector<double> values;  // one per frame
};

struct ReportEvent {
  int frame;
  std::string kind;
  std::string detail;
};

struct RunRecord {
  std::string title;
  int rate = 18;
  int frames = 0;
  int panelWidth = 0;
  std::vector<Series> series;
  std::vector<ReportEvent> events;
  std::vector<std::pair<int, std::string>> snapshots;  // frame, PNG file name
  std::string audioFile;
};

// Writes a PNG with stb_image_write; false when the file cannot be written.
bool writePng(const std::string& path, const Image& image);

// Writes index.html, events.csv and inputs.csv into `dir`.
bool writeReport(const std::string& dir, const RunRecord& run, std::string* error);

// A page linking several runs' reports.
bool writeIndex(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& runs, std::string* error);

}  // namespace bench
