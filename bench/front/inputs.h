// The files a flight is made of, read and parsed, each error naming the file (and
// the line) as the user knows it.
#pragma once

#include <string>
#include <vector>

#include "core/panel_config.h"
#include "core/scenario.h"

namespace bench {

// The whole of a text file the bench reads; *error names the file when it cannot be.
bool readFile(const std::string& path, std::string* text, std::string* error);
bool readPanel(const std::string& path, PanelConfig* config, std::string* error);
// A scenario file read and parsed; one without a name of its own is named after
// its file. With `text`, the file's text as read too.
bool readScenario(const std::string& path, Scenario* scenario, std::string* error,
                  std::string* text = nullptr);

// The scenario files (*.scn) in a folder, by name in order.
std::vector<std::string> builtInScenarios(const std::string& dir);

}  // namespace bench
