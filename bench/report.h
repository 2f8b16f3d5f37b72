// What a bench run leaves behind: the panel as PNG frames, the audio of the run, the
// events and inputs as CSV, and an HTML page that shows them together.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "raster.h"

namespace bench {

struct Series {
  std::string name;
  std::vector<double> values;  // one every RunRecord::seriesStride frames
};

struct RunEvent {
  int frame;
  std::string kind;
  std::string detail;
};

// What the page of a run shows: bounded, however long the run; the CSV files have all.
struct RunRecord {
  std::string title;
  int rate = 18;
  int frames = 0;  // run so far
  int panelWidth = 0;
  std::vector<Series> series;
  int seriesStride = 1;
  std::vector<RunEvent> events;  // the first MaxListedEvents
  size_t eventCount = 0;         // all of them
  std::vector<int> snapshots;    // frames drawn into frames/NNNNNN.png
  std::string audioFile;
  std::string stoppedBecause;  // empty when the run went to its end
};

// Events the page lists and marks; events.csv has every one.
inline constexpr size_t MaxListedEvents = 2000;
// Points of each input the page plots.
inline constexpr int MaxPlottedPoints = 2000;

// A run's files as it goes: a row of inputs.csv for every frame and of events.csv for
// every event, written as they come, and the bounded record its page is made from.
class RunLog {
 public:
  ~RunLog();
  bool open(const std::string& dir, RunRecord record, int plannedFrames, std::string* error);
  void frame(int frame, const std::vector<double>& inputs);
  void addEvent(const RunEvent& e);
  void snapshot(int frame) { record_.snapshots.push_back(frame); }
  // Finishes the CSV files and writes index.html; `stoppedBecause` says why the run
  // ended early, if it did.
  bool close(const std::string& stoppedBecause, std::string* error);
  const RunRecord& record() const { return record_; }

 private:
  std::string dir_;
  RunRecord record_;
  std::FILE* inputs_ = nullptr;
  std::FILE* events_ = nullptr;
};

// The name of a drawn frame's file, relative to the run's folder.
std::string snapshotName(int frame);

// Writes a PNG with stb_image_write; false when the file cannot be written.
bool writePng(const std::string& path, const Image& image);

// Writes index.html into `dir`.
bool writeReport(const std::string& dir, const RunRecord& run, std::string* error);

// A page linking several runs' reports.
bool writeIndex(const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& runs, std::string* error);

}  // namespace bench
