// The panel test bench's engine: loading errors, what it draws, where a mouse press
// lands, and the voices it tells with the stand-in device and with the real one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "engine/engine.h"
#include "gauge/fpu.h"
#include "raster_reference.h"
#include "testhost/module.h"

namespace {

using namespace bench;

std::string bin(const std::string& file) {
  return testhost::besideExecutable(file);
}

PanelConfig panelOf(const std::string& text) {
  PanelConfig config;
  std::string error;
  EXPECT_TRUE(parsePanelConfig(text, "test.cfg", &config, &error)) << error;
  return config;
}

std::string loadError(const std::string& panelText, const std::string& dir) {
  Engine engine;
  std::string error;
  EXPECT_FALSE(engine.loadPanel(panelOf(panelText), dir, &error));
  return error;
}

TEST(BenchLoading, ErrorsNameTheFileAndWhatIsWrong) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir =
      std::string(temp) + "bench-loading-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  std::ofstream(dir + "\\notadll.gau") << "just some text, not a program";
  CopyFileA(bin("global_stub_without_linkage\\GLOBAL.DLL").c_str(),
            (dir + "\\noexport.gau").c_str(), FALSE);

  struct Case {
    std::string panel, dir, message;
  } cases[] = {
      {"gauge00=missing!odd, 0, 0", bin("fixtures"), "missing.gau: no such gauge module"},
      {"gauge00=notadll!odd, 0, 0", dir, "notadll.gau: not a 32-bit Windows DLL"},
      {"gauge00=noexport!odd, 0, 0", dir, "noexport.gau: no Linkage export"},
      {"gauge00=oddid!odd, 0, 0", bin("fixtures"), "oddid.gau: module id is 0x14"},
      {"gauge00=oddversion!odd, 0, 0", bin("fixtures"),
       "oddversion.gau: gauge \"odd\" has header version 700"},
      {"gauge00=brakegauge!nope, 0, 0", bin("."),
       "brakegauge.gau: offers no gauge named \"nope\" (it offers \"DC-9 hyd brake gauge by "
       "Quillet(c)\")"},
  };
  for (const Case& c : cases) {
    const std::string error = loadError("[Window00]\n" + c.panel + "\n", c.dir);
    EXPECT_EQ(error.rfind("test.cfg:2: ", 0), 0u) << "names the panel line: " << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  DeleteFileA((dir + "\\notadll.gau").c_str());
  DeleteFileA((dir + "\\noexport.gau").c_str());
  RemoveDirectoryA(dir.c_str());
}

class BenchPanelTest : public ::testing::Test {
 protected:
  void load(const std::string& text) {
    std::string error;
    ASSERT_TRUE(engine.loadPanel(panelOf(text), bin("."), &error)) << error;
    engine.open();
  }
  void frame(Scenario& s, uint32_t token, double value) {
    s.tracks[token].points = {{0, value}};
    engine.runFrame(s, count++);
  }
  Engine engine;
  int count = 0;
};

TEST_F(BenchPanelTest, DrawsLightsNeedleAndTransparency) {
  load(
      "[Window00]\ngauge00=balancelamp!balancelamp, 0, 0\n"
      "gauge01=brakegauge!DC-9 hyd brake gauge by Quillet(c), 50, 0\n");
  ASSERT_EQ(engine.panelWidth(), 50 + 306);
  ASSERT_EQ(engine.panelHeight(), 302);
  Scenario s;

  // The lit legend's pure black is transparent: the unlit background shows between
  // its letters, and its frame is amber, over the unlit frame, which shows nowhere
  // around it.
  frame(s, 319, 20000);
  Image lit = engine.render();
  const uint32_t unlitFace = 0x22211F, unlitFrame = 0x585652;
  EXPECT_EQ(lit.at(1, 12), unlitFace) << "inside the lit frame, between letters";
  const uint32_t frameRow = lit.at(20, 1);
  EXPECT_GT(frameRow >> 16, 0xC0u) << std::hex << frameRow;
  EXPECT_GT((frameRow >> 8) & 0xFF, 0x80u);
  for (int y = 0; y < 25; ++y)
    for (int x = 0; x < 46; ++x) ASSERT_NE(lit.at(x, y), unlitFrame) << "lit, at " << x << "," << y;
  frame(s, 319, 0);
  EXPECT_EQ(engine.render().at(20, 1), unlitFrame) << "hidden: the unlit legend alone";

  // The needle points from the pivot (153, 151) of the dial (drawn at x 50) towards
  // its dial point: (157, 31) for 0, (41, 214) for 3000. Looked at 45 pixels out,
  // between the hub and the numerals, where the face is bare.
  auto white = [](uint32_t c) { return (c >> 16) > 0xB0 && ((c >> 8) & 0xFF) > 0xB0; };
  auto towards = [](int x, int y) {
    const double dx = x - 153, dy = y - 151, len = std::hypot(dx, dy);
    return std::pair{50 + 153 + int(std::lround(45 * dx / len)),
                     151 + int(std::lround(45 * dy / len))};
  };
  const auto [zeroX, zeroY] = towards(157, 31);
  const auto [fullX, fullY] = towards(41, 214);
  Image dial = engine.render();
  EXPECT_TRUE(white(dial.at(zeroX, zeroY))) << std::hex << dial.at(zeroX, zeroY);
  EXPECT_FALSE(white(dial.at(fullX, fullY)));
  // Full pressure: sixty value requests later the needle stands at 3000.
  s.tracks[135].points = {{0, 20}};
  for (int i = 0; i < 61; ++i) engine.runFrame(s, count++);
  Image full = engine.render();
  EXPECT_TRUE(white(full.at(fullX, fullY))) << std::hex << full.at(fullX, fullY);
  EXPECT_FALSE(white(full.at(zeroX, zeroY)));
  // Only the lamp is a light; the dial's needle turns and is never one.
  int lightEvents = 0;
  for (const Event& e : engine.takeEvents())
    if (e.kind == EventKind::Light) {
      ++lightEvents;
      EXPECT_EQ(e.subject, "ELEV OUT OF TRIM") << e.detail;
    }
  EXPECT_GT(lightEvents, 0);
  engine.close();
}

// The dial's graduations lie where the needle points, and its tip reaches them. At
// each value the needle passes (steps of 50), just past its tip the dial shows a
// tick at every 100 and the bare face halfway between. At rest, and where it parks
// at 3000 out to the numerals, it covers none of the face's lettering.
TEST_F(BenchPanelTest, NeedleTipMeetsTheGraduationOfItsValue) {
  load("[Window00]\ngauge00=brakegauge!DC-9 hyd brake gauge by Quillet(c), 0, 0\n");
  std::string error;
  const Image& dial = engine.bitmap(engine.gauges()[0].module, 4096, &error);
  ASSERT_EQ(dial.width, 306) << error;
  auto luma = [](uint32_t c) {
    return int(2 * (c >> 16) + 5 * ((c >> 8) & 0xFF) + (c & 0xFF)) / 8;
  };
  const double pivotX = 153.5, pivotY = 151.5;  // the pivot pixel's centre

  Scenario s;
  for (int k = 0; k <= 60; ++k) {
    // One step of 50 a frame once the first source reads full.
    frame(s, 135, k == 0 ? 0 : 20);
    const int value = 50 * k;
    SCOPED_TRACE(value);
    engine.render();
    const Image& shown = engine.face(0);
    // The needle is what differs from the dial; its tip the farthest of it, its
    // direction that of its pointer.
    double tip = 0, sumX = 0, sumY = 0;
    std::vector<std::pair<int, int>> needle;
    for (int y = 0; y < dial.height; ++y)
      for (int x = 0; x < dial.width; ++x) {
        if (dial.at(x, y) == 0 || shown.at(x, y) == dial.at(x, y)) continue;
        needle.push_back({x, y});
        const double dx = x + 0.5 - pivotX, dy = y + 0.5 - pivotY, r = std::hypot(dx, dy);
        tip = std::max(tip, r);
        if (r > 25) sumX += dx / r, sumY += dy / r;
      }
    ASSERT_GT(tip, 25);
    const double len = std::hypot(sumX, sumY), ux = sumX / len, uy = sumY / len;
    const int cx = int(std::floor(pivotX + ux * (tip + 3)));
    const int cy = int(std::floor(pivotY + uy * (tip + 3)));
    int brightest = 0;
    for (int y = cy - 1; y <= cy + 1; ++y)
      for (int x = cx - 1; x <= cx + 1; ++x) brightest = std::max(brightest, luma(dial.at(x, y)));
    if (value % 100 == 0)
      EXPECT_GT(brightest, 128) << "no tick just past the tip, at " << cx << "," << cy;
    else
      EXPECT_LT(brightest, 64) << "a tick halfway between two, at " << cx << "," << cy;

    if (value == 0 || value == 3000) {
      for (auto [x, y] : needle) {
        if (std::hypot(x + 0.5 - pivotX, y + 0.5 - pivotY) < (value == 0 ? tip - 8 : 50)) {
          ASSERT_LT(luma(dial.at(x, y)), 64) << "lettering under the needle at " << x << "," << y;
        }
      }
    }
  }
  engine.close();
}

// Every frame the engine draws is the picture the naive drawing makes from
// the same element draws: the built-in panel through every built-in scenario, and the
// gauges at sizes that are no whole factor of theirs through the flashing lights, the
// self-test and the swinging needle. Drawn in the control word of the bench's drawing
// thread.
TEST(BenchDrawing, EveryFrameIsTheReferencePictureOfItsElementDraws) {
  struct DrawingThreadWord {
    const uint16_t saved = gauge::x87ControlWord();
    DrawingThreadWord() { gauge::loadX87ControlWord(gauge::ModuleControlWord); }
    ~DrawingThreadWord() { gauge::loadX87ControlWord(saved); }
  } word;
  std::ifstream in(bin("scenarios\\panel.cfg"), std::ios::binary);
  const std::string builtIn((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const struct {
    std::string panel;
    std::vector<std::string> scenarios;
  } cases[] = {
      {builtIn,
       {"1_approach", "2_sink_rate_pull_up", "3_terrain", "4_takeoff_dont_sink", "5_too_low",
        "6_self_test", "7_brakes_trim_vs", "8_sound_withheld"}},
      {"[Window00]\ngauge00=KX_915_GPWS!gpws, 3, 4, 101, 93\n"
       "gauge01=brakegauge!DC-9 hyd brake gauge by Quillet(c), 110, 0, 200, 190\n"
       "gauge02=vsgauge!vsgauge, 300, 10, 23, 61\n"
       "gauge03=balancelamp!balancelamp, 290, 80, 70, 40\n",
       {"2_sink_rate_pull_up", "6_self_test", "7_brakes_trim_vs"}},
  };
  for (const auto& c : cases)
    for (const std::string& name : c.scenarios) {
      std::ifstream file(bin("scenarios\\" + name + ".scn"), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
      Scenario scenario;
      std::string error;
      ASSERT_TRUE(parseScenario(text, name, &scenario, &error)) << error;
      Engine engine;
      ASSERT_TRUE(engine.loadPanel(panelOf(c.panel), bin("."), &error)) << error;
      reference::Panel first(engine.panelWidth(), engine.panelHeight(), PanelColour,
                             engine.facePlacements());
      engine.open();
      for (int f = 0; f < scenario.frames; ++f) {
        engine.runFrame(scenario, f);
        const Image& drawn = engine.render();
        ASSERT_EQ(drawn.pixels, first.draw(engine.drawn()).pixels) << name << ", frame " << f;
        for (size_t g = 0; g < engine.gauges().size(); ++g)
          ASSERT_EQ(engine.face(g).pixels, first.face(g).pixels)
              << name << ", frame " << f << ", gauge " << g;
      }
      engine.close();
    }
}

// A placement with a width alone keeps the gauge's proportions: the GPWS gauge is
// 74 x 74, the brake dial 306 x 302.
TEST_F(BenchPanelTest, AWidthAloneKeepsTheGaugesProportions) {
  load(
      "[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0, 148\n"
      "gauge01=brakegauge!DC-9 hyd brake gauge by Quillet(c), 150, 0, 153,\n");
  ASSERT_EQ(engine.gauges().size(), 2u);
  EXPECT_EQ(engine.gauges()[0].placement.height, 148);
  EXPECT_EQ(engine.gauges()[1].placement.width, 153);
  EXPECT_EQ(engine.gauges()[1].placement.height, 151);
  EXPECT_EQ(engine.panelHeight(), 151);
}

// Every window is drawn on one picture at its own coordinates: where one window's gauge
// lies over another window's, the bench says so, once for the two windows.
TEST(BenchWindows, AGaugeOverAnotherWindowsIsSaid) {
  Engine engine;
  std::string error;
  ASSERT_TRUE(engine.loadPanel(
      panelOf("[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n"
              "[Window01]\ngauge00=balancelamp!balancelamp, 10, 10\n"
              "gauge01=vsgauge!vsgauge, 20, 0\n"
              "[Window02]\ngauge00=brakegauge!DC-9 hyd brake gauge by Quillet(c), 200, 0\n"),
      bin("."), &error))
      << error;
  ASSERT_EQ(engine.warnings().size(), 1u);
  EXPECT_NE(engine.warnings()[0].find("test.cfg:4: [Window01]'s balancelamp!balancelamp lies over "
                                      "[Window00]'s KX_915_GPWS!gpws (line 2)"),
            std::string::npos)
      << engine.warnings()[0];
}

TEST_F(BenchPanelTest, MousePressesLandOnNestedAreasOfScaledGauges) {
  load(
      "[Window00]\ngauge00=KX_915_GPWS!gpws, 10, 10, 148, 148\n"
      "gauge01=vsgauge!vsgauge, 200, 0, 80, 150\n");
  const GaugeOnPanel* on = nullptr;
  const gauge::MouseRect* gpwsRows = engine.gauges()[0].header->mouseRects;
  struct Case {
    int x, y;
    const gauge::MouseRect* expected;
  } cases[] = {
      {84, 46, &gpwsRows[3]},    // upper light: gauge (37, 18)
      {84, 120, &gpwsRows[7]},   // lower light: gauge (37, 55), inside its parent at row 37
      {84, 83, nullptr},         // gauge row 36 lies in neither area
      {9, 50, nullptr},          // outside the gauge
      {157, 157, &gpwsRows[7]},  // the last pixel
  };
  for (const auto& c : cases)
    EXPECT_EQ(engine.hitTest(c.x, c.y, &on), c.expected) << c.x << "," << c.y;

  // The thumbwheel, drawn at twice its size: presses step the autopilot's setting.
  Scenario s;
  s.mouse = {{0, true, 240, 30}, {1, false, 240, 30}, {2, true, 240, 120}, {3, true, 205, 60}};
  for (int f = 0; f < 4; ++f) engine.runFrame(s, f);
  EXPECT_EQ(engine.vsSetting(), 0) << "one up, one down, one beside the wheel";
  s.mouse = {{4, true, 240, 30}, {5, true, 240, 30}};
  for (int f = 4; f < 6; ++f) engine.runFrame(s, f);
  EXPECT_EQ(engine.vsSetting(), 2 * VsStep);
  engine.close();
}

TEST_F(BenchPanelTest, RecordsWhichClipsPlayAndMixesWhatTheyPlay) {
  // The gauge finds its clips in the Sound folder of the simulator's folder.
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(bin("..").c_str()));
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string wav =
      std::string(temp) + "bench-audio-" + std::to_string(GetCurrentProcessId()) + ".wav";
  ASSERT_TRUE(engine.recordAudio(wav));
  load("[Window00]\ngauge00=KX_915_GPWS!gpws, 0, 0\n");
  Scenario s;
  s.rate = 18;
  s.tracks[614].points = {{0, 30, false}, {61, 1000, false}};
  s.tracks[65].points = {{0, -2000, false}, {61, 0, false}};
  s.tracks[64].points = {{0, 8000}};
  std::vector<Event> events;
  for (int f = 0; f < 80; ++f) {
    engine.runFrame(s, f);
    for (Event& e : engine.takeEvents()) events.push_back(std::move(e));
  }
  engine.close();
  ASSERT_TRUE(engine.finishAudio());
  SetCurrentDirectoryA(previous);

  auto has = [&](int frame, const std::string& kind, const std::string& detail) {
    return std::any_of(events.begin(), events.end(), [&](const Event& e) {
      return e.frame == frame && kindName(e.kind) == kind && e.detail == detail;
    });
  };
  EXPECT_TRUE(has(0, "voice", "\u201Cpull up\u201D spoken"));
  EXPECT_TRUE(has(61, "voice", "\u201Cpull up\u201D stops")) << "stopped when the alert ends";
  // The flash cycle: lit for frames 0 to 9 (said at frame 0, the first look), dark 10
  // to 19, lit again from 20; nothing said of the lights that frame 0 leaves dark.
  EXPECT_TRUE(has(0, "light", "PULL UP lit"));
  EXPECT_TRUE(has(10, "light", "PULL UP dark"));
  EXPECT_TRUE(has(20, "light", "PULL UP lit"));
  EXPECT_FALSE(has(0, "light", "BELOW G/S dark"));
  EXPECT_FALSE(has(0, "light", "BELOW G/S released"));

  // 80 frames at 18 a second, mono 16-bit at 22050 Hz, loud while the warning plays.
  std::ifstream in(wav, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  DeleteFileA(wav.c_str());
  ASSERT_GT(bytes.size(), 44u);
  const size_t samples = (bytes.size() - 44) / 2;
  EXPECT_NEAR(double(samples), 80.0 / 18 * 22050, 2.0);
  int peak = 0;
  for (size_t i = 0; i < samples; ++i) {
    const int16_t v = int16_t(uint8_t(bytes[44 + 2 * i]) | uint8_t(bytes[45 + 2 * i]) << 8);
    peak = std::max(peak, std::abs(int(v)));
  }
  EXPECT_GT(peak, 3000) << "the pull-up warning is in the track";
}

// The built-in panel and one of the built-in scenarios, as copied beside the tests.
std::string builtInFile(const std::string& name) {
  std::ifstream in(bin("scenarios\\" + name), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Scenario builtInScenario(const std::string& name) {
  Scenario scenario;
  std::string error;
  EXPECT_TRUE(parseScenario(builtInFile(name + ".scn"), name, &scenario, &error)) << error;
  return scenario;
}

// The gauge finds its clips in the Sound folder of the simulator's folder: the build's.
struct InSimulatorFolder {
  char previous[MAX_PATH];
  InSimulatorFolder() {
    GetCurrentDirectoryA(MAX_PATH, previous);
    SetCurrentDirectoryA(bin("..").c_str());
  }
  ~InSimulatorFolder() { SetCurrentDirectoryA(previous); }
};

// The voice and light events of frames [from, to) of `scenario`, appended to `told`
// as "frame: words"; the others are dropped. `lights` counts the lights'.
void fly(Engine& engine, const Scenario& scenario, int from, int to, std::vector<std::string>* told,
         int* lights = nullptr) {
  for (int f = from; f < to; ++f) {
    engine.runFrame(scenario, f);
    for (const Event& e : engine.takeEvents()) {
      if (e.kind != EventKind::Voice && e.kind != EventKind::Light) continue;
      if (e.kind == EventKind::Light && lights) ++*lights;
      told->push_back(std::to_string(e.frame) + ": " + e.detail);
    }
  }
}

// With the machine's own device (ALSA's null device here, which takes sound faster
// than real time) the gauges hear every clip play for its length in frames, as the
// stand-in plays it: every voice and every light comes in the same frame as in `run`,
// the self-test's BELOW G/S (lit while its clip plays) and the terrain call's repeats
// too.
TEST(LiveSound, TellsTheVoicesAndLightsTheStandInTells) {
  if (std::getenv("GAUGE_EXPECT_NO_SOUND_DEVICE")) GTEST_SKIP() << "needs ALSA's null device";
  InSimulatorFolder folder;
  const PanelConfig panel = panelOf(builtInFile("panel.cfg"));
  for (const char* name : {"2_sink_rate_pull_up", "3_terrain", "5_too_low", "6_self_test"}) {
    SCOPED_TRACE(name);
    const Scenario scenario = builtInScenario(name);
    std::string error;
    std::vector<std::string> standIn, real;
    {
      Engine engine(false);
      ASSERT_TRUE(engine.loadPanel(panel, bin("."), &error)) << error;
      engine.open();
      EXPECT_EQ(engine.soundDevice(), SoundDevice::Opened);
      fly(engine, scenario, 0, scenario.frames, &standIn);
      engine.close();
    }
    {
      Engine engine(true);
      ASSERT_TRUE(engine.loadPanel(panel, bin("."), &error)) << error;
      EXPECT_EQ(engine.soundDevice(), SoundDevice::NotAsked) << "before the gauge connects";
      engine.open();
      ASSERT_EQ(engine.soundDevice(), SoundDevice::Opened);
      // In something like real time, for the device to fall behind or run ahead.
      for (int f = 0; f < scenario.frames; ++f) {
        fly(engine, scenario, f, f + 1, &real);
        if (f % 4 == 0) Sleep(1);
      }
      engine.close();
    }
    EXPECT_FALSE(standIn.empty());
    EXPECT_EQ(real, standIn);
  }
}

// Where ALSA offers no device the real DirectSoundCreate fails: the engine says so,
// tells no voice, and the gauges fly on; a panel whose modules never ask says that.
TEST(LiveSoundWithoutDevice, SaysMissingAndTheGaugesFlyOn) {
  if (!std::getenv("GAUGE_EXPECT_NO_SOUND_DEVICE"))
    GTEST_SKIP() << "runs in the no-device test entry";
  InSimulatorFolder folder;
  const struct {
    std::string panel, scenario;
    SoundDevice device;
  } cases[] = {
      {builtInFile("panel.cfg"), "2_sink_rate_pull_up", SoundDevice::Missing},
      {"[Window00]\ngauge00=brakegauge!DC-9 hyd brake gauge by Quillet(c), 0, 0\n"
       "gauge01=balancelamp!balancelamp, 310, 0\n",
       "7_brakes_trim_vs", SoundDevice::NotAsked},
  };
  for (const auto& c : cases) {
    const Scenario scenario = builtInScenario(c.scenario);
    Engine engine(true);
    std::string error;
    ASSERT_TRUE(engine.loadPanel(panelOf(c.panel), bin("."), &error)) << error;
    engine.open();
    EXPECT_EQ(engine.soundDevice(), c.device) << c.panel;
    std::vector<std::string> told;
    int lights = 0;
    fly(engine, scenario, 0, scenario.frames, &told, &lights);
    engine.close();
    EXPECT_EQ(int(told.size()), lights) << "a voice was told: " << told.back();
    EXPECT_GT(lights, 0) << "the gauges still run: " << c.panel;
  }
}

// An aircraft's panel names modules the bench does not have: each gauge of a module
// that is missing, is no DLL or is not a gauge module of this generation is an
// outlined placeholder where the panel puts it, one warning a module, and the rest of
// the panel flies. (Without placeholders such a panel is refused: BenchLoading.)
TEST(BenchPlaceholders, MissingModulesAreOutlinedAndTheRestFlies) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string dir =
      std::string(temp) + "bench-aircraft-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(dir.c_str(), nullptr);
  CopyFileA(bin("KX_915_GPWS.gau").c_str(), (dir + "\\KX_915_GPWS.gau").c_str(), FALSE);
  CopyFileA(bin("fixtures\\oddid.gau").c_str(), (dir + "\\OtherSim.gau").c_str(), FALSE);
  std::ofstream(dir + "\\Notes.gau", std::ios::binary) << "not a module";
  InSimulatorFolder folder;
  Engine engine;
  std::string error;
  ASSERT_TRUE(engine.loadPanel(panelOf("[Window00]\n"
                                       "gauge00=KX_915_GPWS!gpws, 0, 0\n"
                                       "gauge01=SimIcons!Kneeboard, 100, 0, 80, 40\n"
                                       "gauge02=SimIcons!Map, 0, 100\n"
                                       "gauge03=OtherSim!Clock, 200, 0, 30\n"
                                       "gauge04=Notes!Page, 300, 0\n"),
                               dir, &error, true))
      << error;
  ASSERT_EQ(engine.placeholders().size(), 4u);
  ASSERT_EQ(engine.warnings().size(), 3u) << "one warning a module";
  EXPECT_NE(engine.warnings()[0].find(
                "SimIcons.gau: no such gauge module: its gauges are shown as placeholders"),
            std::string::npos)
      << engine.warnings()[0];
  EXPECT_NE(engine.warnings()[1].find("module id is 0x14"), std::string::npos)
      << engine.warnings()[1];
  EXPECT_NE(engine.warnings()[2].find("Notes.gau"), std::string::npos) << engine.warnings()[2];
  const GaugePlacement& map = engine.placeholders()[1].placement;
  EXPECT_EQ(map.width, PlaceholderSide) << "no size given: the placeholder's own";
  EXPECT_EQ(engine.placeholders()[2].placement.height, 30) << "a width alone: square";
  EXPECT_EQ(engine.panelWidth(), 300 + PlaceholderSide);
  EXPECT_EQ(engine.panelHeight(), 100 + PlaceholderSide);
  engine.open();
  Scenario s = builtInScenario("2_sink_rate_pull_up");
  std::vector<std::string> told;
  fly(engine, s, 0, s.frames, &told);
  EXPECT_FALSE(told.empty()) << "the GPWS gauge flies beside the placeholders";
  const Image& panel = engine.render();
  EXPECT_EQ(panel.at(140, 0), 0x9A9CA0u) << "the placeholder's outline";
  EXPECT_EQ(panel.at(179, 20), 0x9A9CA0u);
  engine.close();
  for (const char* f : {"KX_915_GPWS.gau", "OtherSim.gau", "Notes.gau"})
    DeleteFileA((dir + "\\" + f).c_str());
  RemoveDirectoryA(dir.c_str());
}

}  // namespace
