#include "report/junit.h"

#include <algorithm>
#include <cstdio>

#include "core/text.h"

namespace bench {

namespace {

// Text for XML 1.0: escaped, without the control characters it cannot hold.
std::string xml(const std::string& text) {
  std::string kept;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') kept += c;
  return escapeHtml(kept);
}

std::string seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

std::string stem(const std::string& file) {
  const size_t slash = file.find_last_of("\\/");
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  return name.substr(0, name.rfind('.'));
}

}  // namespace

std::string junitXml(const std::vector<CheckedScenario>& scenarios) {
  int tests = 0, failures = 0, errors = 0;
  double time = 0;
  std::string suites;
  for (const CheckedScenario& s : scenarios) {
    int suiteFailures = 0;
    std::string cases;
    const std::string classname = xml(stem(s.file));
    // The flight itself is a case: a scenario without expectations still fails CI
    // when its gauges crash.
    cases += "    <testcase classname=\"" + classname + "\" name=\"flown to its end\" file=\"" +
             xml(s.file) + "\" time=\"" + seconds(s.seconds) + "\"";
    if (!s.error.empty())
      cases +=
          ">\n      <error message=\"" + xml(s.error) + "\" type=\"flight\"/>\n    </testcase>\n";
    else if (!s.flown)
      cases +=
          ">\n      <skipped message=\"not flown: the check stopped first\"/>\n    </testcase>\n";
    else
      cases += "/>\n";
    for (size_t i = 0; i < s.expectations.size(); ++i) {
      const Expectation& e = s.expectations[i];
      cases += "    <testcase classname=\"" + classname + "\" name=\"line " +
               std::to_string(e.line) + ": expect " + xml(e.written) + "\" file=\"" + xml(s.file) +
               "\" line=\"" + std::to_string(e.line) + "\" time=\"0\"";
      if (i >= s.outcomes.size()) {
        cases +=
            ">\n      <skipped message=\"not checked: the check stopped first\"/>\n"
            "    </testcase>\n";
        continue;
      }
      const Outcome& o = s.outcomes[i];
      if (o.holds) {
        cases += "/>\n";
        continue;
      }
      ++suiteFailures;
      const std::string message =
          "frame " + std::to_string(o.frame) + ": expected " + expectedWords(e) + "; " + o.happened;
      cases += ">\n      <failure message=\"" + xml(message) + "\" type=\"expectation\">" +
               xml(s.file + ":" + std::to_string(e.line) + ": " + message) +
               "</failure>\n    </testcase>\n";
    }
    const int suiteTests = int(s.expectations.size()) + 1;
    const int suiteErrors = s.error.empty() ? 0 : 1;
    const int skipped =
        int(s.expectations.size() - std::min(s.expectations.size(), s.outcomes.size())) +
        (!s.flown && s.error.empty());
    suites += "  <testsuite name=\"" + xml(s.name) + "\" file=\"" + xml(s.file) + "\" tests=\"" +
              std::to_string(suiteTests) + "\" failures=\"" + std::to_string(suiteFailures) +
              "\" errors=\"" + std::to_string(suiteErrors) + "\" skipped=\"" +
              std::to_string(skipped) + "\" time=\"" + seconds(s.seconds) + "\">\n" + cases +
              "  </testsuite>\n";
    tests += suiteTests;
    failures += suiteFailures;
    errors += suiteErrors;
    time += s.seconds;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"bench check\" tests=\"" +
         std::to_string(tests) + "\" failures=\"" + std::to_string(failures) + "\" errors=\"" +
         std::to_string(errors) + "\" time=\"" + seconds(time) + "\">\n" + suites +
         "</testsuites>\n";
}

}  // namespace bench
