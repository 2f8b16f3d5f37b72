/*
 * Turns panel and scenario files into parsed structures and lists a folder's scenarios. Both
 * readers go through readFile and then the parser, and a failure in either returns false; the
 * parser's warnings go to stderr and do not fail the read.
 */
#include "front/inputs.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

#include "core/text.h"
#include "testhost/module.h"

namespace bench {

bool readFile(const std::string& path, std::string* text, std::string* error) {
  if (readWholeFile(path, text)) return true;
  *error = testhost::hostPath(path) + ": cannot be read";
  return false;
}

bool readPanel(const std::string& path, PanelConfig* config, std::string* error) {
  std::string text;
  if (!readFile(path, &text, error) ||
      !parsePanelConfig(text, testhost::hostPath(path), config, error))
    return false;
  for (const std::string& w : config->warnings)
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  return true;
}

bool readScenario(const std::string& path, Scenario* scenario, std::string* error,
                  std::string* text) {
  std::string read;
  if (!text) text = &read;
  if (!readFile(path, text, error) ||
      !parseScenario(*text, testhost::hostPath(path), scenario, error))
    return false;
  for (const std::string& w : scenario->warnings)
    std::fprintf(stderr, "bench: warning: %s\n", w.c_str());
  if (scenario->name.empty()) {
    // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole path is kept.
    // "runs\a.b.scn" becomes "a.b.scn", then "a.b".
    scenario->name = path.substr(path.find_last_of("\\/") + 1);
    scenario->name = scenario->name.substr(0, scenario->name.rfind('.'));
  }
  return true;
}

std::vector<std::string> builtInScenarios(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((dir + "\\*.scn").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  // FindFirstFileA has already filled entry, hence the do-while. The names come without dir.
  do names.push_back(entry.cFileName);
  while (FindNextFileA(find, &entry));
  FindClose(find);
  // The search promises no order. Comparison is by character, so "10_x.scn" comes before
  // "1_x.scn".
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace bench
