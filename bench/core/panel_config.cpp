/*
 * Reads the text of a panel.cfg into the gauge placements of its window sections, in file order.
 * One pass over the lines tracks the current section, and that state decides whether a gauge line
 * is placed, warned about or ignored. Lines that are not key=value and virtual cockpit gauges only
 * add warnings, while a malformed header or window gauge line stops the parse with an error.
 * Placements read before an error stay in the config, so its contents count only when the parse
 * returns true.
 */
#include "core/panel_config.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "core/text.h"

namespace bench {
namespace {

std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

// A number of pixels: a whole number, or a decimal one read for its whole part as the
// simulator reads it ("12.5" is 12).
bool parseInt(const std::string& text, int low, int high, int* value) {
  const std::string t = trim(text);
  // Without this, an empty field would pass as 0, since strtod stops at once on the terminator.
  if (t.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // The letters shut out forms strtod accepts but a panel should not use: hex, nan, inf and
  // exponents. Testing the range before the cast keeps the conversion defined; the bound is high +
  // 1 because the fraction is dropped, so with a high of 100, "100.9" gives 100 and "101" fails.
  if (*end != '\0' || t.find_first_of("xXnNiIeEpP") != std::string::npos || !(v >= low) ||
      !(v < high + 1.0))
    return false;
  *value = static_cast<int>(v);
  return *value >= low && *value <= high;
}

}  // namespace

bool parsePanelConfig(const std::string& original, const std::string& source, PanelConfig* config,
                      std::string* error) {
  config->source = source;
  TextLines lines(original, source, error);
  auto fail = [&](const std::string& what) { return lines.fail(what); };
  std::string raw;
  bool inWindow = false;
  std::string section;
  // A virtual cockpit's section, and whether its gauges were said to be left out.
  bool inCockpit = false, cockpitTold = false;
  while (lines.next(&raw)) {
    std::string line = raw;
    const size_t comment = line.find("//");
    if (comment != std::string::npos) line.erase(comment);
    line = trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail("a section header needs its closing ']'");
      // [Window00], [Window01], ...; not [Window Titles].
      const std::string lower = lowerCase(line);
      section = line;
      // Index 7 is the character after "[window": '0' in "[Window00]", a space in "[Window
      // Titles]".
      inWindow = lower.rfind("[window", 0) == 0 && lower.size() > 8 &&
                 std::isdigit(static_cast<unsigned char>(lower[7]));
      inCockpit = lower.rfind("[vcockpit", 0) == 0;
      // Reset at each header, so every cockpit section with gauges gets one warning, not one per
      // gauge.
      cockpitTold = false;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      // The simulator passes over a line it cannot read; so does the bench, saying so.
      config->warnings.push_back(source + ":" + std::to_string(lines.number()) +
                                 ": not a key=value line, passed over: \"" + line + "\"");
      continue;
    }
    const std::string key = lowerCase(trim(line.substr(0, eq)));
    if (inCockpit && key.rfind("gauge", 0) == 0 && !cockpitTold) {
      // The simulator draws these onto a texture of the 3D cockpit; the bench has none.
      config->warnings.push_back(source + ":" + std::to_string(lines.number()) + ": " + section +
                                 "'s gauges are drawn by the simulator on a texture of the "
                                 "virtual cockpit, which the bench does not have: not flown");
      cockpitTold = true;
    }
    // Only the key's prefix is tested: its number is not read, and two lines with the same key
    // both place a gauge.
    if (!inWindow || key.rfind("gauge", 0) != 0) continue;
    const std::string value = trim(line.substr(eq + 1));
    const size_t bang = value.find('!');
    if (bang == std::string::npos)
      return fail("a gauge line reads module!gauge, x, y[, width[, height]]");
    // The limit covers all window sections together, not each one.
    if (config->gauges.size() == MaxGaugesOnPanel)
      return fail("gauge " + std::to_string(MaxGaugesOnPanel + 1) + ": the bench flies at most " +
                  std::to_string(MaxGaugesOnPanel) + " gauges on one panel");
    GaugePlacement g;
    g.line = lines.number();
    g.window = section;
    g.module = trim(value.substr(0, bang));
    std::vector<std::string> fields;
    std::string rest = value.substr(bang + 1);
    size_t start = 0;
    for (size_t comma; (comma = rest.find(',', start)) != std::string::npos; start = comma + 1)
      fields.push_back(rest.substr(start, comma - start));
    // The text after the last comma, or all of it without one, so fields[0] exists even for
    // "module!".
    fields.push_back(rest.substr(start));
    // A comma at the end of the line adds nothing.
    if (fields.size() > 1 && trim(fields.back()).empty()) fields.pop_back();
    g.gauge = trim(fields[0]);
    if (g.module.empty() || g.gauge.empty()) return fail("the module or gauge name is empty");
    if (fields.size() < 3 || fields.size() > 5)
      return fail("a gauge line reads module!gauge, x, y[, width[, height]]");
    if (!parseInt(fields[1], 0, MaxPanelPixels - 1, &g.x) ||
        !parseInt(fields[2], 0, MaxPanelPixels - 1, &g.y))
      return fail("the gauge position must be two numbers from 0 to " +
                  std::to_string(MaxPanelPixels - 1));
    // Omitted sizes keep the defaults of GaugePlacement; four fields set the width alone.
    if (fields.size() >= 4) {
      if (!parseInt(fields[3], 1, MaxPanelPixels, &g.width) ||
          (fields.size() == 5 && !parseInt(fields[4], 1, MaxPanelPixels, &g.height)))
        return fail("the gauge size must be numbers from 1 to " + std::to_string(MaxPanelPixels));
    }
    config->gauges.push_back(g);
  }
  // Comes before the empty check, which would otherwise replace the reader's error with its own.
  if (lines.failed()) return false;
  if (config->gauges.empty()) {
    *error = source + ": no gaugeNN= line in any [Window] section";
    return false;
  }
  return true;
}

}  // namespace bench
