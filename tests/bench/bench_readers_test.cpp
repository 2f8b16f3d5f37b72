// The bench's readers of panel descriptions and scenarios: what they take, and the
// line-numbered errors for what they cannot read.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/panel_config.h"
#include "core/scenario.h"

namespace {

using namespace bench;
using namespace std::string_literals;

TEST(PanelConfig, ReadsGaugeLinesOfWindowSections) {
  const char* text =
      "// a comment\n"
      "[Window Titles]\n"
      "Window00=Main\n"
      "gauge00=ignored!outside a window, 1, 2\n"
      "[Window00]\n"
      "size_mm=640,480\n"
      "gauge00=KX_915_GPWS!gpws, 10, 20, 148, 148   // trailing comment\n"
      "Gauge01 = brakegauge!DC-9 hyd brake gauge by Quillet(c), 4095, 7\n";
  PanelConfig config;
  std::string error;
  ASSERT_TRUE(parsePanelConfig(text, "panel.cfg", &config, &error)) << error;
  ASSERT_EQ(config.gauges.size(), 2u);
  EXPECT_EQ(config.gauges[0].module, "KX_915_GPWS");
  EXPECT_EQ(config.gauges[0].gauge, "gpws");
  EXPECT_EQ(config.gauges[0].width, 148);
  EXPECT_EQ(config.gauges[0].line, 7);
  EXPECT_EQ(config.gauges[1].gauge, "DC-9 hyd brake gauge by Quillet(c)");
  EXPECT_EQ(config.gauges[1].x, 4095);
  EXPECT_EQ(config.gauges[1].width, 0) << "no size: the gauge's own";
}

// Lines the simulator reads in aircraft's own panels: a width alone (the height then
// keeps the gauge's proportions), decimal coordinates read for their whole part, a
// comma at the end, and a line of text without "=", passed over with a warning that
// names the file and line; the gauges of a virtual cockpit, which the simulator draws on
// a texture, are left out with a warning.
TEST(PanelConfig, ReadsTheLinesAircraftPanelsHave) {
  const std::string text =
      "[Window00]\n"
      "Instrument panel, left side\n"
      "gauge00=KX_915_GPWS!gpws, 10, 20, 148\n"
      "gauge01=brakegauge!brakes, 12.7, 30.2, 99.9, 50.5,\n"
      "gauge02=vsgauge!vsgauge, 1, 2,\n"
      "[Vcockpit01]\n"
      "texture00=$panel,512,512\n"
      "gauge00=KX_915_GPWS!gpws, 0, 0, 74, 74\n"
      "gauge01=vsgauge!vsgauge, 80, 0\n";
  PanelConfig config;
  std::string error;
  ASSERT_TRUE(parsePanelConfig(text, "panel.cfg", &config, &error)) << error;
  ASSERT_EQ(config.gauges.size(), 3u);
  const struct {
    int x, y, width, height;
  } expected[] = {{10, 20, 148, 0}, {12, 30, 99, 50}, {1, 2, 0, 0}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(config.gauges[i].x, expected[i].x);
    EXPECT_EQ(config.gauges[i].y, expected[i].y);
    EXPECT_EQ(config.gauges[i].width, expected[i].width);
    EXPECT_EQ(config.gauges[i].height, expected[i].height);
  }
  EXPECT_EQ(config.gauges[2].window, "[Window00]");
  // The virtual cockpit's gauges are said to be left out, once for the section.
  ASSERT_EQ(config.warnings.size(), 2u);
  EXPECT_EQ(config.warnings[0].rfind("panel.cfg:2: not a key=value line", 0), 0u)
      << config.warnings[0];
  EXPECT_EQ(config.warnings[1].rfind("panel.cfg:8: [Vcockpit01]'s gauges are drawn by the "
                                     "simulator on a texture",
                                     0),
            0u)
      << config.warnings[1];
}

TEST(PanelConfig, ErrorsNameTheLine) {
  struct Case {
    std::string text;  // may hold a NUL, as a file may
    const char* error;
  } cases[] = {
      {"[Window00\n", "p.cfg:1: a section header needs its closing ']'"},
      {"[Window00]\njunk\n", "p.cfg: no gaugeNN= line"},
      {"[Window00]\ngauge00=m!g, 1, 2, 3, 4, 5\n", "p.cfg:2: a gauge line reads"},
      {"[Window00]\ngauge00=m!g, 1.5e3, 2\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, 0x10, 2\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, nan, 2\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, 4095.9, 2, 0.5\n", "p.cfg:2: the gauge size must be"},
      {"[Window00]\ngauge00=nomodule, 1, 2\n", "p.cfg:2: a gauge line reads"},
      {"[Window00]\ngauge00=m!g, 1\n", "p.cfg:2: a gauge line reads"},
      {"[Window00]\ngauge00=m!g, one, 2\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, 1, 2, 0, 5\n", "p.cfg:2: the gauge size must be"},
      {"[Window00]\ngauge00=!g, 1, 2\n", "p.cfg:2: the module or gauge name is empty"},
      {"[Window00]\n", "p.cfg: no gaugeNN= line"},
      {"[Window00]\ngauge00=m!g, -500, -500\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, 100000, 0\n", "p.cfg:2: the gauge position must be"},
      {"[Window00]\ngauge00=m!g, 0, 0, 100000, 10\n", "p.cfg:2: the gauge size must be"},
      {"[Window00]\ngauge00=m!g, 0, 0, 65536, 65537\n", "p.cfg:2: the gauge size must be"},
      {"[Window00]\ngauge00=m!g, 0, 0, 4097, 4096\n", "p.cfg:2: the gauge size must be"},
      {"[Window00]\ngau\0ge00=m!g, 0, 0\n"s, "p.cfg:2: a NUL character"},
  };
  for (const auto& c : cases) {
    PanelConfig config;
    std::string error;
    EXPECT_FALSE(parsePanelConfig(c.text, "p.cfg", &config, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
  // A panel of more gauges than the bench flies is refused at the first too many.
  std::string many = "[Window00]\n";
  for (size_t i = 0; i <= MaxGaugesOnPanel; ++i)
    many += "gauge" + std::to_string(i) + "=m!g, 1, 2\n";
  PanelConfig config;
  std::string error;
  EXPECT_FALSE(parsePanelConfig(many, "p.cfg", &config, &error));
  EXPECT_EQ(error, "p.cfg:514: gauge 513: the bench flies at most 512 gauges on one panel");
  many.resize(many.rfind("gauge512"));
  PanelConfig most;
  EXPECT_TRUE(parsePanelConfig(many, "p.cfg", &most, &error)) << error;
  EXPECT_EQ(most.gauges.size(), MaxGaugesOnPanel);
}

TEST(PanelConfig, ByteOrderMarkIsNotPartOfTheFirstLine) {
  PanelConfig config;
  std::string error;
  ASSERT_TRUE(
      parsePanelConfig("\xEF\xBB\xBF[Window00]\ngauge00=m!g, 1, 2\n", "bom.cfg", &config, &error))
      << error;
  EXPECT_EQ(config.gauges.size(), 1u);
  EXPECT_EQ(config.source, "bom.cfg");
}

TEST(Scenario, TracksMouseAndGate) {
  const char* text =
      "# What the flight is for,\n"
      "#   over two lines.\n"
      "name Test flight  # a comment\r\n"
      "frames 100   # comment\n"
      "rate 20\n"
      "set GEAR 16383\n"
      "at 50 set GEAR 0\n"
      "ramp RADIO_HEIGHT 10 30 300 100\n"
      "profile 64 0:9000 40:7000 80:7000\n"
      "at 12 release 3 4\n"
      "at 10 press 3 4\n"
      "at 60 sound off\n";
  Scenario s;
  std::string error;
  ASSERT_TRUE(parseScenario(text, "s.scn", &s, &error)) << error;
  EXPECT_EQ(s.name, "Test flight");
  EXPECT_EQ(s.intent, "What the flight is for, over two lines.");
  EXPECT_EQ(s.frames, 100);
  EXPECT_EQ(s.rate, 20);
  const Track& gear = s.tracks.at(331);
  EXPECT_EQ(gear.at(0), 16383);
  EXPECT_EQ(gear.at(49), 16383) << "a set is a step";
  EXPECT_EQ(gear.at(50), 0);
  EXPECT_EQ(gear.at(99), 0);
  const Track& h = s.tracks.at(614);
  EXPECT_EQ(h.at(0), 300);
  EXPECT_EQ(h.at(20), 200);
  EXPECT_EQ(h.at(90), 100);
  EXPECT_EQ(s.tracks.at(64).at(20), 8000);
  ASSERT_EQ(s.mouse.size(), 2u);
  EXPECT_TRUE(s.mouse[0].press) << "in frame order";
  EXPECT_EQ(s.mouse[0].frame, 10);
  ASSERT_EQ(s.gate.size(), 1u);
  EXPECT_FALSE(s.gate[0].soundAllowed);
}

TEST(Scenario, ErrorsNameTheLine) {
  struct Case {
    std::string text;
    const char* error;
  } cases[] = {
      {"fly higher\n", "s.scn:1: unknown command \"fly\""},
      {"set GEAR 1\n", "s.scn: no \"frames\" line"},
      {"frames 50\nat 60 set GEAR 1\n", "s.scn:2: frame 60 is past the last frame of the run (49"},
      {"frames 50\nat 5 ramp GEAR 10 20 0 1\n", "s.scn:2: \"at\" goes with set, press, release"},
      {"frames 50\nat 5 frames 60\n", "s.scn:2: \"at\" goes with set, press, release"},
      {"frames 0\n", "s.scn:1: frames needs one whole number"},
      {"\nrate 2.5\n", "s.scn:2: rate needs one whole number"},
      {"set ALTITUDE\n", "s.scn:1: set needs a variable and a value"},
      {"set HEIGHT 5\n", "s.scn:1: unknown variable \"HEIGHT\""},
      {"set GEAR down\n", "s.scn:1: \"down\" is not a number"},
      {"set GEAR nan\n", "s.scn:1: \"nan\" is not a number"},
      {"ramp GEAR 10 5 0 1\n", "s.scn:1: ramp frames must be"},
      {"profile GEAR 0:1 x\n", "s.scn:1: \"x\" is not a FRAME:VALUE point"},
      {"at ten press 1 2\n", "s.scn:1: \"at\" needs a frame number"},
      {"at 5 press 1\n", "s.scn:1: press needs panel coordinates"},
      {"sound maybe\n", "s.scn:1: sound takes \"on\" or \"off\""},
      {"at 5 press -1 2\n", "s.scn:1: press needs panel coordinates"},
      {"at 5 release 1 4096\n", "s.scn:1: release needs panel coordinates"},
      {"frames 10\nset GE\0AR 1\n"s, "s.scn:2: a NUL character"},
      {"frames 50\nheights checked\n", "s.scn:2: heights takes \"unchecked\""},
      {"frames 50\nheights unchecked 5\n", "s.scn:2: heights takes \"unchecked\""},
      {"frames 50\nheights unchecked 20 10\n", "s.scn:2: heights takes \"unchecked\""},
      {"frames 50\nheights unchecked 10 50\n", "s.scn:2: frame 50 is past the last frame"},
  };
  for (const auto& c : cases) {
    Scenario s;
    std::string error;
    EXPECT_FALSE(parseScenario(c.text, "s.scn", &s, &error)) << c.text;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// "at" means from that frame on: before it the variable has its default, unless a set
// without "at", a ramp or a profile gives it a value from frame 0; the comment that
// opens the file is the flight's intent.
TEST(Scenario, AtMeansFromThatFrameOn) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(
      parseScenario("# Trim to the stop half way.\n# Then back.\nframes 100\n"
                    "at 50 set ELEVATOR_TRIM 16383\nat 80 set ELEVATOR_TRIM 0\n"
                    "at 40 set TICK 7\n",
                    "s.scn", &s, &error))
      << error;
  EXPECT_EQ(s.intent, "Trim to the stop half way. Then back.");
  EXPECT_EQ(s.valueOf(319, 0), 0) << "the default before frame 50";
  EXPECT_EQ(s.valueOf(319, 49), 0);
  EXPECT_EQ(s.valueOf(319, 50), 16383);
  EXPECT_EQ(s.valueOf(319, 79), 16383);
  EXPECT_EQ(s.valueOf(319, 80), 0);
  EXPECT_EQ(s.valueOf(1, 39), 39) << "the tick counts frames until it is set";
  EXPECT_EQ(s.valueOf(1, 60), 7);
  EXPECT_EQ(s.valueOf(614, 60), 0) << "a variable no line names";

  // A set holds until the next value, whatever order the lines come in.
  Scenario t;
  ASSERT_TRUE(parseScenario("frames 400\nat 355 set GEAR 16383\nset GEAR 0\n", "t.scn", &t, &error))
      << error;
  EXPECT_EQ(t.valueOf(331, 200), 0) << "a step, not a ramp from frame 0";
  EXPECT_EQ(t.valueOf(331, 354), 0);
  EXPECT_EQ(t.valueOf(331, 355), 16383);

  // A ramp or a profile gives its first value from frame 0, whatever frame it starts
  // at; beside an "at" set, the earliest point's value.
  Scenario u;
  ASSERT_TRUE(
      parseScenario("frames 100\nramp RADIO_HEIGHT 10 30 300 100\n"
                    "profile SPEED 40:9000 60:7000\nat 50 set GEAR 1\nramp GEAR 70 80 2 3\n",
                    "u.scn", &u, &error))
      << error;
  EXPECT_EQ(u.valueOf(614, 0), 300);
  EXPECT_EQ(u.valueOf(614, 20), 200);
  EXPECT_EQ(u.valueOf(64, 0), 9000);
  EXPECT_EQ(u.valueOf(331, 0), 1) << "the earliest point's value, not the default";
  EXPECT_EQ(u.valueOf(331, 50), 1);
}

// The heights against the vertical speed (m/s x 256; 1300.5 is 1000 ft/min) over every
// second: a warning names the file, the lines and the frames of each stretch that
// strays by more than the tolerance; what agrees, what the ground explains and what a
// stretch says it does on purpose reads without one.
TEST(Scenario, HeightsTheVerticalSpeedDoesNotExplainAreWarnedAbout) {
  // At 18 frames a second, 1000 ft/min down is 0.282 m a frame.
  const std::string descent = "frames 181\nset VERTICAL_SPEED -1300.5\nset SPEED 12800\n";
  struct Case {
    std::string text;
    std::vector<std::string> warnings;  // each the start of one, in order
  } cases[] = {
      // ALTITUDE and RADIO_HEIGHT following a 1000 ft/min descent over flat ground,
      // and over ground rising 20 m/s (a 21-degree slope at 100 kt), with ALTITUDE and
      // without.
      {descent + "ramp ALTITUDE 0 180 300 249.2\nramp RADIO_HEIGHT 0 180 200 149.2\n", {}},
      {descent + "ramp RADIO_HEIGHT 0 180 300 49.2\n", {}},
      {descent + "ramp ALTITUDE 0 180 300 249.2\nramp RADIO_HEIGHT 0 180 260 9.2\n", {}},
      // 1250 ft/min and 750 ft/min down where it says 1000: within the 300 to spare.
      {descent + "ramp ALTITUDE 0 180 300 236.5\n", {}},
      {descent + "ramp ALTITUDE 0 180 300 261.9\n", {}},
      // 1350 and 650 ft/min: not.
      {descent + "ramp ALTITUDE 0 180 300 231.4\n",
       {"s.scn:2,4: from frame 0 to 180 (0.0 s to 10.0 s) ALTITUDE falls 1350 ft/min where "
        "VERTICAL_SPEED says it falls 1000 ft/min, more than 300 ft/min apart"}},
      {descent + "ramp ALTITUDE 0 180 300 267\n",
       {"s.scn:2,4: from frame 0 to 180 (0.0 s to 10.0 s) ALTITUDE falls 650 ft/min"}},
      // A jump of the altitude, with no vertical speed given.
      {"frames 100\nset ALTITUDE 500\nat 50 set ALTITUDE 450\n",
       {"s.scn:2,3: from frame 32 to 67 (1.8 s to 3.7 s) ALTITUDE falls 9843 ft/min where "
        "VERTICAL_SPEED, not given, says it holds level"}},
      // The old too-low flight: 260 m of radio height lost in 30 frames at 39 kt, and
      // then gained back, with the vertical speed at 77 ft/min down.
      {"frames 200\nset VERTICAL_SPEED -100\nset SPEED 5000\n"
       "profile RADIO_HEIGHT 0:300 60:300 90:40 140:40 170:300\n",
       {"s.scn:2,4: from frame 45 to 105 (2.5 s to 5.8 s) the ground under the aircraft (the "
        "vertical speed's height less RADIO_HEIGHT) rises 30632 ft/min, where a 45-degree slope "
        "at 39 kt rises 3956 ft/min",
        "s.scn:2,4: from frame 125 to 185 (6.9 s to 10.3 s) the ground under the aircraft (the "
        "vertical speed's height less RADIO_HEIGHT) falls 30786 ft/min"}},
      // The ground under an altitude that agrees with the vertical speed.
      {descent + "ramp ALTITUDE 0 180 300 249.2\nprofile RADIO_HEIGHT 0:200 100:200 110:100\n",
       {"s.scn:4,5: from frame 88 to 122 (4.9 s to 6.8 s) the ground under the aircraft "
        "(ALTITUDE less RADIO_HEIGHT) rises 18685 ft/min, where a 45-degree slope at 100 kt rises "
        "10127 ft/min"}},
      // On purpose: the stretch said, the whole run said, or only part of it said.
      {"frames 100\nset ALTITUDE 500\nat 50 set ALTITUDE 450\nheights unchecked 50 50\n", {}},
      {"heights unchecked\nframes 100\nset ALTITUDE 500\nat 50 set ALTITUDE 450\n", {}},
      {"frames 100\nset ALTITUDE 500\nat 50 set ALTITUDE 450\nat 90 set ALTITUDE 400\n"
       "heights unchecked 40 60\n",
       {"s.scn:3,4: from frame 72 to 99 (4.0 s to 5.5 s) ALTITUDE falls"}},
  };
  for (const auto& c : cases) {
    Scenario s;
    std::string error;
    ASSERT_TRUE(parseScenario(c.text, "s.scn", &s, &error)) << error;
    ASSERT_EQ(s.warnings.size(), c.warnings.size())
        << c.text << (s.warnings.empty() ? "" : s.warnings[0]);
    for (size_t i = 0; i < c.warnings.size(); ++i)
      EXPECT_EQ(s.warnings[i].rfind(c.warnings[i], 0), 0u) << c.text << s.warnings[i];
  }
}

// The built-in scenarios fly as an aircraft flies: none draws a warning (the paused
// simulator's stretch is said to be on purpose).
TEST(Scenario, BuiltInScenariosReadWithoutWarnings) {
  int read = 0;
  for (const auto& entry : std::filesystem::directory_iterator(GAUGE_BUILT_IN_SCENARIOS)) {
    if (entry.path().extension() != ".scn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Scenario s;
    std::string error;
    ASSERT_TRUE(parseScenario(text.str(), entry.path().filename().string(), &s, &error)) << error;
    EXPECT_EQ(s.warnings, std::vector<std::string>{}) << entry.path();
    ++read;
  }
  EXPECT_GE(read, 8) << "the eight built-in scenarios in " GAUGE_BUILT_IN_SCENARIOS;
}

// Values between two points stay between them, however far apart they lie.
TEST(Scenario, RampsBetweenExtremesStayFinite) {
  Scenario s;
  std::string error;
  ASSERT_TRUE(
      parseScenario("\xEF\xBB\xBF"
                    "frames 11\nramp RADIO_HEIGHT 0 10 -1e308 1e308\n",
                    "s.scn", &s, &error))
      << error;
  const Track& h = s.tracks.at(614);
  for (int f = 0; f <= 10; ++f) {
    EXPECT_TRUE(std::isfinite(h.at(f))) << f;
    EXPECT_LE(std::fabs(h.at(f)), 1e308) << f;
  }
  EXPECT_EQ(h.at(0), -1e308);
  EXPECT_EQ(h.at(10), 1e308);
  EXPECT_EQ(h.at(5), 0);
}

}  // namespace

namespace expect_lines {

// A scenario of 100 frames at 10 a second with one expect line.
Scenario withLine(const std::string& line, bool* read, std::string* error) {
  Scenario s;
  *read = parseScenario("frames 100\nrate 10\n" + line + "\n", "s.scn", &s, error);
  return s;
}

TEST(Expectations, ReadAsWritten) {
  struct Case {
    const char* line;
    Expected what;
    const char* subject;
    int from, to;
    bool flashing = false;
    double value = 0, tolerance = 0;
    int count = 0;
  } cases[] = {
      {"expect 36 spoken \"sink rate\"", Expected::Spoken, "sink rate", 36, 36},
      {"expect 10..20 spoken sink rate  # the rest of the words", Expected::Spoken, "sink rate", 10,
       20},
      {"expect 2s..5.5s never spoken \u201Cdon't sink\u201D", Expected::NeverSpoken, "don't sink",
       20, 55},
      {"expect 50.. lit \"PULL UP\" flashing", Expected::Lit, "PULL UP", 50, 99, true},
      {"expect 0.. lit \"flashing\"", Expected::Lit, "flashing", 0, 99},
      {"expect 0..4s never lit \"BELOW G/S\"", Expected::NeverLit, "BELOW G/S", 0, 40},
      {"expect 1.04s needle \"Brake pressure\" 3000 \u00B150", Expected::Needle, "Brake pressure",
       10, 10, false, 3000, 50},
      {"expect 5 needle brakegauge -2.5 +- 0.5", Expected::Needle, "brakegauge", 5, 5, false, -2.5,
       0.5},
      {"expect 0.. needle DC-9 hyd brake gauge 0 +/-1", Expected::Needle, "DC-9 hyd brake gauge", 0,
       99, false, 0, 1},
      {"expect 30..40 key \"VS increment\" 3", Expected::Keys, "VS increment", 30, 40, false, 0, 0,
       3},
      {"expect 30..40 key VS decrement 0", Expected::Keys, "VS decrement", 30, 40},
      {"expect 8s.. sound withheld", Expected::SoundWithheld, "", 80, 99},
  };
  for (const Case& c : cases) {
    bool read = false;
    std::string error;
    const Scenario s = withLine(c.line, &read, &error);
    ASSERT_TRUE(read) << c.line << ": " << error;
    ASSERT_EQ(s.expectations.size(), 1u) << c.line;
    const Expectation& e = s.expectations[0];
    EXPECT_EQ(e.what, c.what) << c.line;
    EXPECT_EQ(e.subject, c.subject) << c.line;
    EXPECT_EQ(e.from, c.from) << c.line;
    EXPECT_EQ(e.to, c.to) << c.line;
    EXPECT_EQ(e.flashing, c.flashing) << c.line;
    EXPECT_EQ(e.value, c.value) << c.line;
    EXPECT_EQ(e.tolerance, c.tolerance) << c.line;
    EXPECT_EQ(e.count, c.count) << c.line;
    EXPECT_EQ(e.line, 3) << c.line;
    EXPECT_EQ(e.source, "s.scn");
  }
  // A key event by its number.
  bool read = false;
  std::string error;
  const Scenario s = withLine("expect 0.. key 65894 2", &read, &error);
  ASSERT_TRUE(read) << error;
  EXPECT_TRUE(s.expectations[0].keyById);
  EXPECT_EQ(s.expectations[0].keyId, 65894u);
  EXPECT_EQ(s.expectations[0].count, 2);
}

TEST(Expectations, ErrorsNameTheLine) {
  const struct {
    const char* line;
    const char* error;
  } cases[] = {
      {"expect", "s.scn:3: expect needs when"},
      {"expect 10", "s.scn:3: expect needs when"},
      {"expect soon spoken \"pull up\"", "s.scn:3: \"soon\" is not a frame F, a range A..B"},
      {"expect 1.5 spoken \"pull up\"", "s.scn:3: \"1.5\" is not a frame F"},
      {"expect -1 spoken \"pull up\"", "s.scn:3: \"-1\" is not a frame F"},
      {"expect 20..10 spoken \"pull up\"", "s.scn:3: the range 20..10 ends before it begins"},
      {"expect 5s..20 spoken \"pull up\"", "s.scn:3: the range ends before it begins"},
      {"expect 100 spoken \"pull up\"", "s.scn:3: frame 100 is past the last frame of the run (99"},
      {"expect 5s..10s spoken \"pull up\"", "s.scn:3: frame 100 is past the last frame"},
      {"expect 10 heard \"pull up\"", "s.scn:3: expect takes spoken, never spoken, lit"},
      {"expect 10 spoken", "s.scn:3: spoken needs the phrase"},
      {"expect 10 spoken \"pull up", "s.scn:3: a quote is not closed"},
      {"expect 10 spoken \"pull\" \"up\"", "s.scn:3: spoken needs the phrase"},
      {"expect 10 lit", "s.scn:3: lit needs the light's legend"},
      {"expect 10 never needle x 1 \u00B11", "s.scn:3: never goes with spoken and lit"},
      {"expect 10 never lit \"PULL UP\" flashing", "s.scn:3:"},
      {"expect 10 needle \"Brake pressure\" 3000", "s.scn:3: needle needs a needle's name"},
      {"expect 10 needle \"Brake pressure\" 3000 50", "s.scn:3: needle needs a needle's name"},
      {"expect 10 needle 3000 \u00B150", "s.scn:3: needle needs a needle's name"},
      {"expect 10 needle \"Brake pressure\" 3000 \u00B1-5", "s.scn:3: needle needs"},
      {"expect 10 key \"VS increment\"", "s.scn:3: key needs a key event and how many"},
      {"expect 10 key \"VS increment\" 1.5", "s.scn:3: key needs a key event and how many"},
      {"expect 10 sound", "s.scn:3: sound takes \"withheld\""},
      {"expect 10 sound withheld now", "s.scn:3: sound takes \"withheld\""},
      {"at 5 expect 10 spoken \"pull up\"", "s.scn:3: \"at\" goes with set, press, release"},
  };
  for (const auto& c : cases) {
    bool read = true;
    std::string error;
    withLine(c.line, &read, &error);
    EXPECT_FALSE(read) << c.line;
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.line << " gave: " << error;
  }
}

// The check on events as the engine tells them: a voice and a light on and off, the
// sound gate, key events and a needle.
TEST(Expectations, CheckedAgainstEventsAndNeedles) {
  bool read = false;
  std::string error;
  Scenario s;
  read = parseScenario(
      "frames 100\n"
      "expect 10..20 spoken \"sink rate\"\n"                // 2: on 15..30
      "expect 0..14 never spoken \"sink rate\"\n"           // 3
      "expect 31.. never spoken \"sink rate\"\n"            // 4: fails, on again at 70
      "expect 40..60 lit \"PULL UP\" flashing\n"            // 5: lit 40..45, 50..55
      "expect 56..99 lit \"PULL UP\"\n"                     // 6: fails, dark from 55
      "expect 20..30 sound withheld\n"                      // 7: withheld 20..35
      "expect 20..40 sound withheld\n"                      // 8: fails, allowed at 36
      "expect 0..99 key \"VS increment\" 2\n"               // 9
      "expect 0..99 needle \"Brake pressure\" 0 \u00B11\n"  // 10: fails at 50
      "expect 0..49 needle brakegauge 0 \u00B11\n"          // 11
      "expect 0..99 key 65894 1\n"                          // 12: fails at 61
      "expect 90 spoken \"blip\"\n",                        // 13: on and off at 90
      "c.scn", &s, &error);
  ASSERT_TRUE(read) << error;
  auto ev = [](EventKind kind, const char* subject, bool on, int amount = 0) {
    Event e;
    e.kind = kind;
    e.subject = subject;
    e.on = on;
    e.amount = amount;
    return e;
  };
  // The first `frames` frames flown.
  auto fly = [&](int frames) {
    ExpectationCheck check(s.expectations, s.rate);
    EXPECT_TRUE(check.findNeedles({{"Brake pressure", "psi", "DC-9 brakes", "brakegauge"}}, &error))
        << error;
    EXPECT_EQ(check.needlesWanted(), std::vector<size_t>({0, 0}));
    for (int f = 0; f < frames; ++f) {
      std::vector<Event> events;
      if (f == 15 || f == 70) events.push_back(ev(EventKind::Voice, "sink rate", true));
      if (f == 30 || f == 75) events.push_back(ev(EventKind::Voice, "sink rate", false));
      if (f == 40 || f == 50) events.push_back(ev(EventKind::Light, "PULL UP", true));
      if (f == 45 || f == 55) events.push_back(ev(EventKind::Light, "PULL UP", false));
      if (f == 20 || f == 36) events.push_back(ev(EventKind::Sound, "sound withheld", f == 20));
      if (f == 60 || f == 61) events.push_back(ev(EventKind::Key, "VS increment", true, 65894));
      if (f == 90) events.push_back(ev(EventKind::Voice, "blip", true));
      if (f == 90) events.push_back(ev(EventKind::Voice, "blip", false));
      const double needle = f < 50 ? 0.5 : 40;
      check.frame(f, {needle, needle}, events);
    }
    return check.outcomes(frames);
  };
  const std::vector<Outcome> o = fly(100);
  const std::vector<bool> holds = {true,  true, false, true, false, true,
                                   false, true, false, true, false, true};
  ASSERT_EQ(o.size(), holds.size());
  for (size_t i = 0; i < o.size(); ++i)
    EXPECT_EQ(o[i].holds, holds[i]) << "line " << i + 2 << ": " << o[i].happened;
  EXPECT_EQ(o[2].frame, 70);
  EXPECT_EQ(o[2].happened, "spoken from frame 70 (3.9 s) to 74");
  EXPECT_EQ(o[4].frame, 56);
  EXPECT_EQ(o[6].frame, 36);
  EXPECT_EQ(o[6].happened, "sound was allowed at frame 36");
  EXPECT_EQ(o[8].frame, 50);
  EXPECT_EQ(o[8].happened,
            "it read 40 psi at frame 50 (0.5 to 40 psi over the frames of them flown)");
  // One key event too many fails where it came.
  EXPECT_EQ(o[10].frame, 61);
  EXPECT_EQ(o[10].happened, "there were 2, at frames 60, 61");
  // Stopped early, what it had not yet seen does not hold; what it had, does.
  const std::vector<Outcome> early = fly(25);
  EXPECT_TRUE(early[0].holds);
  EXPECT_TRUE(early[1].holds);
  for (size_t i : {2, 3, 5, 7, 9}) {
    EXPECT_FALSE(early[i].holds) << "line " << i + 2;
    EXPECT_NE(early[i].happened.find("the run stopped at frame 25"), std::string::npos)
        << "line " << i + 2 << ": " << early[i].happened;
  }
  // A needle named twice over, or not at all.
  ExpectationCheck twice(s.expectations, s.rate);
  EXPECT_FALSE(twice.findNeedles(
      {{"Brake pressure", "psi", "a", "brakegauge"}, {"Brake pressure", "psi", "b", "brakegauge2"}},
      &error));
  EXPECT_EQ(error.rfind("c.scn:10: \u201CBrake pressure\u201D names 2 needles", 0), 0u) << error;
  EXPECT_FALSE(ExpectationCheck(s.expectations, s.rate).findNeedles({}, &error));
  EXPECT_EQ(
      error,
      "c.scn:10: no needle of the panel is called \u201CBrake pressure\u201D; the panel has none");
}

}  // namespace expect_lines
