// The bench's live front end: the panel in a window of its own, driven in real time
// at the scenario's rate through the same engine as `run`, clickable, and heard
// through the machine's own DirectSound device.
#pragma once

#include <string>

namespace bench {

struct LiveOptions {
  std::string gaugesDir;
  bool startPaused = false;  // --paused: frame 0 is run and shown, then the panel waits
  std::string recordPath;    // --record FILE: the session written as a scenario on closing
  bool strict = false;       // --strict: no placeholders for missing modules
};

// Runs the panel (and the scenario, when `scenarioPath` is not empty) until the window
// is closed; returns a process exit code.
int runLive(const std::string& panelPath, const std::string& scenarioPath,
            const LiveOptions& options);

}  // namespace bench
