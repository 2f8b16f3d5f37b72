// What a bench run leaves behind: the panel and each gauge as PNG pictures (one for
// every frame that changed what is drawn), the audio of the run, the events and
// inputs as CSV, and an HTML page that plays them together: the audio's clock
// drives the picture, the plot shows inputs and what lit, spoke and was pressed, and
// the events jump to their frames.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/scenario.h"
#include "drawing/raster.h"

namespace bench {

// An input of the run, or a value the gauges showed, over its frames: plotted in the
// pilot's unit with the simulator's value beside it.
struct Series {
  Variable what;
  std::vector<double> values;  // the simulator's, one every RunRecord::seriesStride frames
};

// A stretch of frames in which a subject was on, [from, to).
struct Span {
  int from, to;
};

// A row of the plot: when one subject was on.
struct Band {
  EventKind kind;
  std::string subject;
  std::vector<Span> spans;
};

// An entry of the page's list of events: a subject over a stretch (a light lit or
// flashing, a voice speaking, a press held, sound withheld) or a moment.
struct Listed {
  int from, to;  // to == from for a moment
  EventKind kind;
  std::string text;
};

// A change of picture: from frame `from` on, the one first drawn at frame `file`
// (whose PNG is named after that frame). A picture that comes back, as a flashing
// light's does, is written once.
struct PictureChange {
  int from, file;
};

// The pictures of one gauge at its own size.
struct FacePictures {
  std::string gauge;
  int width = 0, height = 0;
  std::vector<PictureChange> pictures;
};

// An expectation of the scenario as the page shows it: the frames it looked at, and
// where it failed.
struct CheckedLine {
  int line = 0, from = 0, to = 0, frame = 0;
  bool holds = true;
  std::string written, expected, happened;  // the line as written, after "expect"
};

// What the page of a run shows: bounded, however long the run; the CSV files have all.
struct RunRecord {
  std::string title, intent;
  std::string indexLink;  // the page of all runs, when there is one
  int rate = 18;
  int frames = 0;  // run so far
  int panelWidth = 0, panelHeight = 0;
  std::vector<Series> series;
  int seriesStride = 1;
  std::vector<Band> bands;
  std::vector<Listed> listed;
  size_t eventCount = 0;
  std::vector<PictureChange> pictures;  // of the panel
  std::vector<FacePictures> faces;
  int picturesEnd = -1;  // the frame the pictures stopped at, past MaxPictureChanges
  std::string audioFile;
  std::string stoppedBecause;       // empty when the run went to its end
  std::vector<std::string> alerts;  // what lit or spoke, in the order it first did
  int firstAlert = -1;              // the frame it first did
  int firstLit = -1;                // the frame a warning light first lit
  std::vector<CheckedLine> expectations;
};

// Events the page lists; events.csv has every one.
inline constexpr size_t MaxListedEvents = 2000;
// Points of each input the page plots.
inline constexpr int MaxPlottedPoints = 2000;
// Stretches each subject's row of the plot shows.
inline constexpr size_t MaxSpansPerBand = 4000;
// Changes of picture the page maps, for the panel and for each gauge; past them the
// run goes on without pictures.
inline constexpr size_t MaxPictureChanges = 100000;

// Removes what an earlier run wrote into `dir` under a report's names (its page, CSV
// files, audio and pictures), so that a report written there holds only its own run's
// files; anything else in the folder stays.
void clearReport(const std::string& dir);

// A run's files as it goes: a row of inputs.csv for every frame and of events.csv
// for every event, written as they come, and the bounded record its page is made
// from.
class RunLog {
 public:
  ~RunLog();
  bool open(const std::string& dir, RunRecord record, int plannedFrames, std::string* error);
  void frame(int frame, const std::vector<double>& inputs);
  void addEvent(const Event& e);
  // What frame `frame` draws of the panel (`face` < 0) or of gauge `face`: a PNG
  // only for a picture not seen before. False with *error when it cannot be written.
  bool draw(int face, int frame, const Image& image, std::string* error);
  void setExpectations(std::vector<CheckedLine> lines) { record_.expectations = std::move(lines); }
  // Finishes the CSV files and writes index.html; `stoppedBecause` says why the run
  // ended early, if it did.
  bool close(const std::string& stoppedBecause, std::string* error);
  const RunRecord& record() const { return record_; }

 private:
  std::string dir_;
  RunRecord record_;
  std::map<std::string, size_t> bandOf_;  // subject to its band
  struct Open {
    int since;
    EventKind kind;
  };
  std::map<std::string, Open> openSince_;  // subjects on, since when
  std::vector<Listed> moments_;
  // Clipping of the mix in frames close together is one entry.
  struct Clipping {
    int from = -1, to = -1;
    long long samples = 0;
  } clipping_;
  void endClipping();
  // For each view (the panel, then each gauge): the picture shown last and the file
  // of each picture written, by content.
  struct View {
    Image last;
    bool any = false;
    std::map<std::pair<uint64_t, uint64_t>, int> files;
  };
  std::vector<View> views_;
  void endSpan(const std::string& subject, const Open& open, int to);
  std::FILE* inputs_ = nullptr;
  std::FILE* events_ = nullptr;
};

// The name of a panel picture's file, or of gauge `face`'s, relative to the run's
// folder.
std::string pictureName(int frame);
std::string facePictureName(size_t face, int frame);

// Writes a PNG with stb_image_write; false when the file cannot be written.
bool writePng(const std::string& path, const Image& image);

// Writes index.html into `dir`.
bool writeReport(const std::string& dir, const RunRecord& run, std::string* error);

// A page listing several runs: each with its title, intent, length, what it raised
// and a picture of its first alert.
struct RunSummary {
  std::string title, intent, link;
  double seconds = 0;
  std::vector<std::string> alerts;
  std::string thumbnail;  // relative to the index; empty without a picture
  std::string stoppedBecause;
  size_t expectations = 0, failed = 0;
};
// Pages beside the runs that the index links to, with a picture: the alert envelopes.
struct IndexPage {
  std::string title, intent, link, thumbnail;
};
bool writeIndex(const std::string& path, const std::vector<RunSummary>& runs, std::string* error,
                const std::vector<IndexPage>& pages = {});

// The summary of a run whose page lies at `link`, relative to the index.
RunSummary summaryOf(const RunRecord& run, const std::string& link, const std::string& folder);

}  // namespace bench
