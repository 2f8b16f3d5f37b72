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

struct GaugePlacement {
  std::string module;  // file name without ".gau"
  std::string gauge;   // gauge name inside the module
  int x = 0, y = 0, width = 0, height = 0;
  int line = 0;  // where it was read, for messages
};

struct PanelConfig {
  std::string source;  // the file it was read from, for messages
  std::vector<GaugePlacement> gauges;
};

// Parses panel.cfg text. On a line it cannot read, returns false with *error naming
// the source, the line number and what is wrong.
bool parsePanelConfig(const std::string& text, const std::string& source, PanelConfig* config,
                      std::string* error);

}  // namespace bench
