// The built .gau files as the simulator finds them: exports, imports, the records
// as loaded, the DLL entry, bitmaps and the version resource.
#include <algorithm>
#include <map>
#include <set>

#include "caller_states.h"
#include "gauge_test.h"
#include "testhost/image.h"

namespace {

using namespace gaugetest;

struct BitmapSize {
  unsigned id;
  int width, height;
};

struct ModuleFacts {
  const char* file;
  const char* gaugeName;
  uint32_t linkVersion;
  const char* description;
  const char* version;  // the brake gauge's is fixed; the others follow the project's
  std::vector<BitmapSize> bitmaps;
  bool playsSound = false;
};

const ModuleFacts modules[] = {
    {"brakegauge.gau",
     "DC-9 hyd brake gauge by Quillet(c)",
     0,
     "Flight Simulator 98 Gauge",
     "1.0.0.0",
     {{4096, 306, 302}, {8192, 122, 21}}},
    {"vsgauge.gau",
     "vsgauge",
     0,
     "Flight Simulator 2000 Gauge",
     GAUGE_PROJECT_FILE_VERSION,
     {{4096, 40, 75}}},
    {"balancelamp.gau",
     "balancelamp",
     0,
     "FS2000 Gauge",
     GAUGE_PROJECT_FILE_VERSION,
     {{4096, 46, 25}, {4352, 46, 23}}},
    {"KX_915_GPWS.gau",
     "gpws",
     0x900,
     "FS2004 Gauge",
     GAUGE_PROJECT_FILE_VERSION,
     {{4592, 74, 74}, {4593, 74, 36}, {4594, 74, 38}, {4595, 74, 37}},
     true},
};

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// Loaded as a plain DLL, before any host has touched it.
class ModuleFileTest : public ::testing::TestWithParam<ModuleFacts> {
 protected:
  void SetUp() override {
    path = testhost::besideExecutable(GetParam().file);
    handle = LoadLibraryA(path.c_str());
    ASSERT_NE(handle, nullptr) << path << " does not load, error " << GetLastError();
  }
  void TearDown() override {
    if (handle) FreeLibrary(handle);
  }
  uint32_t rvaOf(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) -
                                 reinterpret_cast<uintptr_t>(handle));
  }
  std::string path;
  HMODULE handle = nullptr;
};

TEST_P(ModuleFileTest, ExportsOnlyTheTwoRecordsAsData) {
  const auto exports = testhost::exportsOf(handle);
  ASSERT_EQ(exports.size(), 2u);
  EXPECT_EQ(exports[0].name, "ImportTable");
  EXPECT_EQ(exports[0].ordinal, 1u);
  EXPECT_EQ(exports[1].name, "Linkage");
  EXPECT_EQ(exports[1].ordinal, 2u);
  for (const auto& e : exports) {
    auto section = testhost::sectionOf(handle, e.rva);
    ASSERT_TRUE(section) << e.name;
    EXPECT_FALSE(section->executable()) << e.name << " lies in " << section->name;
    EXPECT_TRUE(section->writable()) << e.name << " lies in " << section->name;
  }
}

// A module that needs nothing of the system imports nothing: the small ones, whose
// every routine works on their own records.
TEST_P(ModuleFileTest, ImportsOnlySystemDlls) {
  std::set<std::string> allowed = {"kernel32.dll", "user32.dll", "msvcrt.dll"};
  if (GetParam().playsSound) allowed.insert("dsound.dll");
  const auto dlls = testhost::importedDlls(handle);
  EXPECT_EQ(dlls.empty(), !GetParam().playsSound);
  for (const auto& dll : dlls) EXPECT_TRUE(allowed.count(lower(dll))) << "imports " << dll;
}

// The oldest simulator runs on Windows 98, whose system DLLs lack these functions of
// later Windows: a module importing one of them does not load there at all.
TEST_P(ModuleFileTest, ImportsNothingWindows98Lacks) {
  const std::set<std::string> later = {"GetFileSizeEx",
                                       "SetFilePointerEx",
                                       "GetModuleHandleExA",
                                       "GetModuleHandleExW",
                                       "GetTickCount64",
                                       "InitializeCriticalSectionEx",
                                       "FlsAlloc",
                                       "FlsGetValue",
                                       "FlsSetValue",
                                       "FlsFree",
                                       "GetSystemTimePreciseAsFileTime"};
  const auto functions = testhost::importedFunctions(handle);
  for (const auto& f : functions)
    EXPECT_FALSE(later.count(f.substr(f.find('!') + 1))) << "imports " << f;
}

TEST_P(ModuleFileTest, RecordsAsLoaded) {
  auto* imports = reinterpret_cast<gauge::ImportTable*>(GetProcAddress(handle, "ImportTable"));
  auto* linkage = reinterpret_cast<gauge::ModuleLinkage*>(GetProcAddress(handle, "Linkage"));
  ASSERT_TRUE(imports && linkage);

  EXPECT_EQ(imports->rows[0].entryId, 0x0Fu);
  EXPECT_EQ(imports->rows[0].entryPointer, nullptr);
  EXPECT_TRUE(allZero(&imports->rows[1], sizeof imports->rows[1]));

  EXPECT_EQ(linkage->moduleId, 0x13u);
  EXPECT_EQ(linkage->reserved0C, 0u);
  EXPECT_EQ(linkage->reserved10, 0u);
  EXPECT_EQ(linkage->linkVersion, GetParam().linkVersion);
  for (auto routine : {linkage->moduleInit, linkage->moduleDeinit}) {
    auto section = testhost::sectionOf(handle, rvaOf(reinterpret_cast<const void*>(routine)));
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->executable());
  }
  ASSERT_NE(linkage->gaugeHeaders[0], nullptr);
  EXPECT_EQ(linkage->gaugeHeaders[1], nullptr);
  EXPECT_STREQ(linkage->gaugeHeaders[0]->gaugeName, GetParam().gaugeName);

  // The element tree is a chain; every element names the header and leaves the
  // host's words zero.
  gauge::GaugeHeader* header = linkage->gaugeHeaders[0];
  EXPECT_TRUE(allZero(header->hostOwned30, sizeof header->hostOwned30));
  int depth = 0;
  for (gauge::ElementHeader* e = *header->elementList; e;
       e = e->nextElements ? e->nextElements[0] : nullptr, ++depth) {
    SCOPED_TRACE(testing::Message() << "element at depth " << depth);
    ASSERT_LT(depth, 8);
    EXPECT_EQ(e->gaugeHeader, header);
    EXPECT_TRUE(allZero(e->hostOwned10, sizeof e->hostOwned10));
    EXPECT_EQ(e->hostOwned24, 0u);
    EXPECT_TRUE(allZero(e->hostOwned34, sizeof e->hostOwned34));
    EXPECT_EQ(e->imageFlags & gauge::ImageHidden, 0u);
    if (e->nextElements) {
      EXPECT_EQ(e->nextElements[1], nullptr);
    }
    if (e->elementKind == gauge::ElementKindStaticImage) {
      EXPECT_EQ(reinterpret_cast<gauge::StaticImageElement610*>(e)->imageData, nullptr);
      // 610 images carry 16 host bytes after imageData, 800 images 32.
      const size_t hostBytes = header->headerVersion == gauge::HeaderVersion800 ? 32 : 16;
      EXPECT_TRUE(allZero(reinterpret_cast<uint8_t*>(e) + 0x40, hostBytes));
    } else {
      EXPECT_TRUE(e->elementKind == gauge::ElementKindNeedle ||
                  e->elementKind == gauge::ElementKindIcon)
          << "kind " << e->elementKind;
    }
  }
  EXPECT_GE(depth, 1);

  // Every routine of the header is code of this module.
  const auto& r = linkage->gaugeHeaders[0]->routines;
  for (const void* routine : {reinterpret_cast<const void*>(r.queryRoutine),
                              reinterpret_cast<const void*>(r.installRoutine),
                              reinterpret_cast<const void*>(r.initializeRoutine),
                              reinterpret_cast<const void*>(r.updateRoutine),
                              reinterpret_cast<const void*>(r.generateRoutine),
                              reinterpret_cast<const void*>(r.drawRoutine),
                              reinterpret_cast<const void*>(r.killRoutine)}) {
    auto section = testhost::sectionOf(handle, rvaOf(routine));
    ASSERT_TRUE(section);
    EXPECT_TRUE(section->executable());
  }
}

TEST_P(ModuleFileTest, ModuleRoutinesCallNothing) {
  FreeLibrary(handle);
  handle = nullptr;
  testhost::Panel panel;
  std::string error;
  auto module = testhost::Module::load(path, panel, &error);  // calls moduleInit
  ASSERT_TRUE(module) << error;
  hostCall(module->linkage().moduleInit);
  hostCall(module->linkage().moduleDeinit);
  EXPECT_TRUE(panel.calls().empty());
}

TEST_P(ModuleFileTest, EntryPointSucceedsWhateverTheReason) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(handle);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const uint8_t*>(handle) + dos->e_lfanew);
  using Entry = BOOL(WINAPI*)(HINSTANCE, DWORD, LPVOID);
  auto entry = reinterpret_cast<Entry>(reinterpret_cast<uintptr_t>(handle) +
                                       nt->OptionalHeader.AddressOfEntryPoint);
  EXPECT_EQ(entry(handle, DLL_THREAD_ATTACH, nullptr), 1);
  EXPECT_EQ(entry(handle, DLL_THREAD_DETACH, nullptr), 1);
  EXPECT_EQ(entry(handle, 0x7F, nullptr), 1);
}

// Every entry the host reaches through the records, in every caller state, with
// every variable not a number: the fault handler fails the test on a control word
// not handed back, a flag left pending or the x87 stack left unbalanced.
TEST_P(ModuleFileTest, EveryEntryHandsTheCallerItsStateBack) {
  FreeLibrary(handle);
  handle = nullptr;
  for (const CallerState& state : callerStates) {
    SCOPED_TRACE(state.name);
    AsCaller as(state);
    testhost::Panel panel;
    for (uint32_t token : {41, 614, 73, 65, 331, 329, 60, 1, 64, 135, 170, 319})
      panel.setVariable(token, std::numeric_limits<double>::quiet_NaN());
    std::string error;
    auto module = testhost::Module::load(path, panel, &error);  // moduleInit
    ASSERT_TRUE(module) << error;
    gauge::GaugeHeader& h = module->gauge();
    hostCall(h.routines.queryRoutine);
    hostCall(h.routines.installRoutine, 0);
    hostCall(h.routines.initializeRoutine);
    hostCall(h.routines.updateRoutine);
    hostCall(h.routines.generateRoutine, 1);
    hostCall(h.routines.drawRoutine);
    if (h.headerVersion == gauge::HeaderVersion800) {
      hostCall(h.gaugeCallback, &h, gauge::ServicePreDraw, 0);
      hostCall(h.gaugeCallback, &h, 99, 0);
    }
    std::vector<gauge::MouseRect*> lists;
    if (h.headerVersion == gauge::HeaderVersion800) lists.push_back(h.mouseRects);
    for (const auto& registered : panel.registeredMouseLists()) lists.push_back(registered.rects);
    for (gauge::MouseRect* row : lists)
      for (; row->rowKind != gauge::MouseRowEnd; ++row)
        if (row->rowKind == gauge::MouseRowChild)
          for (uint32_t flags : {0x20000000u, 0x00020000u})
            hostCall(row->mouseFunction, nullptr, flags);
    for (gauge::ElementHeader* e = module->root(); e;
         e = e->nextElements ? e->nextElements[0] : nullptr)
      if (e->elementKind == gauge::ElementKindNeedle)
        hostCall(reinterpret_cast<gauge::NeedleElement*>(e)->valueCallback, nullptr);
    hostCall(h.routines.killRoutine);
  }  // moduleDeinit
}

// Loading the module runs its DLL entry on the caller's thread: it must leave the
// caller's word alone.
TEST_P(ModuleFileTest, LoadingLeavesTheCallersControlWordAlone) {
  FreeLibrary(handle);
  handle = nullptr;
  const uint16_t own = gauge::x87ControlWord();
  gauge::loadX87ControlWord(0x007F);
  handle = LoadLibraryA(path.c_str());
  const uint16_t after = gauge::x87ControlWord();
  gauge::loadX87ControlWord(own);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(after, 0x007F);
}

TEST_P(ModuleFileTest, BitmapsAtTheirIdsSizesAndLanguage) {
  std::set<unsigned> expectedIds, foundIds;
  for (const auto& b : GetParam().bitmaps) expectedIds.insert(b.id);
  for (const auto& entry : testhost::bitmapResources(handle)) {
    foundIds.insert(entry.id);
    EXPECT_EQ(entry.languages, std::vector<unsigned>{1033}) << "bitmap " << entry.id;
  }
  EXPECT_EQ(foundIds, expectedIds);
  for (const auto& b : GetParam().bitmaps) {
    SCOPED_TRACE(b.id);
    std::string error;
    auto bitmap = testhost::loadBitmap(handle, b.id, 1033, &error);
    ASSERT_TRUE(bitmap) << error;
    EXPECT_EQ(bitmap->width, b.width);
    EXPECT_EQ(bitmap->height, b.height);
    EXPECT_EQ(bitmap->bitCount, 8);
    EXPECT_GT(bitmap->paletteSize, 1u);
  }
}

TEST_P(ModuleFileTest, VersionResourceDescribesTheModule) {
  EXPECT_EQ(testhost::versionString(path, "FileDescription"), GetParam().description);
}

// The numbers and the texts of the version resource give the one version.
TEST_P(ModuleFileTest, VersionResourceCarriesTheModulesVersion) {
  const std::string version = GetParam().version;
  EXPECT_EQ(testhost::versionString(path, "FileVersion"), version);
  EXPECT_EQ(testhost::versionString(path, "ProductVersion"), version);
  const auto fixed = testhost::fixedVersions(path);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->file, version);
  EXPECT_EQ(fixed->product, version);
}

INSTANTIATE_TEST_SUITE_P(AllModules, ModuleFileTest, ::testing::ValuesIn(modules),
                         [](const auto& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

// Artwork facts the host relies on: pure black is transparent where elements ask
// for it, so what must vanish has to be exactly black.
class ArtworkTest : public ::testing::Test {
 protected:
  // A colour's brightest channel: how much light it gives, whatever its hue.
  static uint32_t brightness(uint32_t c) { return std::max({c >> 16, (c >> 8) & 0xFF, c & 0xFF}); }

  testhost::Bitmap bitmap(const char* file, unsigned id) {
    HMODULE module = LoadLibraryA(testhost::besideExecutable(file).c_str());
    EXPECT_NE(module, nullptr);
    std::string error;
    auto b = testhost::loadBitmap(module, id, 1033, &error);
    EXPECT_TRUE(b) << error;
    FreeLibrary(module);
    return b.value_or(testhost::Bitmap{});
  }
};

TEST_F(ArtworkTest, NeedleIsBlackBesideItsHubAndPointer) {
  const auto needle = bitmap("brakegauge.gau", 8192);
  ASSERT_EQ(needle.width, 122);
  for (int y = 0; y < needle.height; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(needle.at(x, y), 0u) << x << "," << y;
  EXPECT_NE(needle.at(40, 10), 0u);   // hub on the pivot
  EXPECT_NE(needle.at(121, 10), 0u);  // the tip
  EXPECT_EQ(needle.at(121, 0), 0u);
  EXPECT_EQ(needle.at(121, 20), 0u);
  const uint32_t tip = needle.at(110, 10);
  EXPECT_GT(tip >> 16, 0xC0u) << "the pointer is white";
}

// Edges are smooth, so they must blend into what the host shows behind them, not
// into the transparent black around them: no drawn pixel of the needle is darker than
// the dial's face (its most common colour).
TEST_F(ArtworkTest, NeedleEdgesBlendIntoTheFace) {
  const auto needle = bitmap("brakegauge.gau", 8192);
  const auto dial = bitmap("brakegauge.gau", 4096);
  std::map<uint32_t, int> counts;
  for (uint32_t c : dial.pixels)
    if (c != 0) ++counts[c];
  ASSERT_FALSE(counts.empty());
  const uint32_t face = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) {
                          return a.second < b.second;
                        })->first;
  for (int y = 0; y < needle.height; ++y)
    for (int x = 0; x < needle.width; ++x) {
      const uint32_t c = needle.at(x, y);
      if (c == 0) continue;
      ASSERT_GE(brightness(c), brightness(face)) << std::hex << c << " at " << x << "," << y;
    }
}

// A lit picture lies over its light's unlit one, its pure black transparent: every
// pixel it shows is at least as bright as the unlit one under it (letters blend into
// the unlit lens, no dark fringe), and its brightest is half again as bright as the
// unlit light's.
TEST_F(ArtworkTest, LitPicturesOutshineTheUnlitOnesTheyCover) {
  const struct {
    const char* file;
    unsigned lit, unlit;
    int x, y;  // where the lit picture lies on the unlit one
  } lights[] = {
      {"balancelamp.gau", 4352, 4096, 0, 1},
      {"KX_915_GPWS.gau", 4595, 4592, 0, 0},
      {"KX_915_GPWS.gau", 4593, 4592, 0, 38},
  };
  auto luma = [](uint32_t c) { return (2 * (c >> 16) + 5 * ((c >> 8) & 0xFF) + (c & 0xFF)) / 8; };
  for (const auto& l : lights) {
    SCOPED_TRACE(l.lit);
    const auto lit = bitmap(l.file, l.lit);
    const auto unlit = bitmap(l.file, l.unlit);
    ASSERT_FALSE(lit.pixels.empty());
    uint32_t litPeak = 0, unlitPeak = 0;
    for (int y = 0; y < lit.height; ++y)
      for (int x = 0; x < lit.width; ++x) {
        const uint32_t over = lit.at(x, y), under = unlit.at(x + l.x, y + l.y);
        unlitPeak = std::max(unlitPeak, luma(under));
        if (over == 0) continue;
        litPeak = std::max(litPeak, luma(over));
        EXPECT_GE(brightness(over), brightness(under))
            << std::hex << over << " over " << under << " at " << std::dec << x << "," << y;
      }
    EXPECT_GE(2 * litPeak, 3 * unlitPeak);
  }
}

TEST_F(ArtworkTest, DialIsBlackOutsideItsFace) {
  const auto dial = bitmap("brakegauge.gau", 4096);
  for (auto [x, y] : {std::pair{0, 0}, {305, 0}, {0, 301}, {305, 301}, {1, 151}})
    EXPECT_EQ(dial.at(x, y), 0u) << x << "," << y;
}

TEST_F(ArtworkTest, LitLegendIsAmberOnPureBlackInsideItsFrame) {
  const auto lit = bitmap("balancelamp.gau", 4352);
  ASSERT_EQ(lit.height, 23);
  int black = 0, letters = 0;
  for (int y = 0; y < lit.height; ++y)
    for (int x = 0; x < lit.width; ++x) {
      const uint32_t c = lit.at(x, y);
      const uint32_t r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      const bool frame = x == 0 || y == 0 || x == lit.width - 1 || y == lit.height - 1;
      if (frame) {
        EXPECT_GT(r, 0xC0u) << "frame at " << x << "," << y;
      } else if (c == 0) {
        ++black;
      } else {
        ++letters;
        EXPECT_TRUE(r >= g && g >= b) << "not amber at " << x << "," << y;
      }
    }
  EXPECT_GT(letters, 60);
  EXPECT_GT(black, letters);
}

}  // namespace
