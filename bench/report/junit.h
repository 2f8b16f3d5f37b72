// What `bench check` leaves for a CI system: JUnit XML, a suite for each scenario and
// a case for each expectation, failed ones with what happened, the scenario's own
// fault (unreadable, a gauge that crashed or hung) as an error. Free of Windows.
#pragma once

#include <string>
#include <vector>

#include "core/expectations.h"

namespace bench {

struct CheckedScenario {
  std::string file;  // as the user knows it
  std::string name;
  double seconds = 0;
  std::vector<Expectation> expectations;
  std::vector<Outcome> outcomes;  // one for each expectation, once flown
  std::string error;              // what stopped it from being checked, if anything
  bool flown = false;             // false for one the check stopped before
};

// The XML of the scenarios checked.
std::string junitXml(const std::vector<CheckedScenario>& scenarios);

}  // namespace bench
