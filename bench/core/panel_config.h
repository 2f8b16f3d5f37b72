// The panel description the bench reads: the simulator's own panel.cfg style.
// Only [Window..] sections and their gaugeNN= lines matter; everything else is kept
// out of the way as the simulator would.
#pragma once

#include <string>
#include <vector>

namespace bench {

// A panel's gauges lie within this many pixels each way: positions from 0 to one
// less, sizes from 1 to this. (The simulators' panels are a few thousand at most.)
inline constexpr int MaxPanelPixels = 4096;
// Gauges one panel may place, at most: each costs the pictures of its face at its own
// size (about a megabyte for a 306 x 302 dial), and an aircraft's panels place a few
// hundred at the very most.
inline constexpr size_t MaxGaugesOnPanel = 512;

struct GaugePlacement {
  std::string module;  // file name without ".gau"
  std::string gauge;   // gauge name inside the module
  // A size of 0 is the gauge's own; a width alone (height 0) keeps its proportions.
  int x = 0, y = 0, width = 0, height = 0;
  int line = 0;        // where it was read, for messages
  std::string window;  // its section as written: "[Window00]"
};

struct PanelConfig {
  std::string source;  // the file it was read from, for messages
  std::vector<GaugePlacement> gauges;
  // Lines read past as the simulator reads past them, each said: "FILE:LINE: ...".
  std::vector<std::string> warnings;
};

// Parses panel.cfg text as the simulator reads it: a gauge line is module!gauge, x, y
// with a width and a height, a width alone, or neither (decimal numbers read for their
// whole part, a trailing comma allowed); a line of text without "=" is passed over
// with a warning. On a line it cannot read, returns false with *error naming the
// source, the line number and what is wrong.
bool parsePanelConfig(const std::string& text, const std::string& source, PanelConfig* config,
                      std::string* error);

}  // namespace bench
