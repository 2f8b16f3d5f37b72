#include "engine/gauge_calls.h"

#include <cstdio>
#include <cstring>
#include <iterator>

#include "gauge/global_module.h"
#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/records_check.h"

namespace bench {
namespace {

// A gauge that hands the simulator's processor state back changed (its control word,
// a pending exception flag, values left on the x87 stack) breaks the simulator's own
// arithmetic or traps at its next floating-point instruction: stopped like a crash.
void stateFault(const testhost::FpuFault& fault) {
  const std::string call = currentCall();
  stopRun(call.empty() ? fault.describe() : call + ": " + fault.what, ExitGaugeFault);
}

// Where the name of the clip looked up last goes (the next buffer's name of the device
// the module was handed), and the functions clips are looked up with.
std::string* nextClipName = nullptr;
decltype(&FindResourceA) realFindResource = nullptr;
decltype(&CreateFileA) realCreateFile = nullptr;

void nameNextClip(const char* lookedUp) {
  if (!nextClipName || !lookedUp) return;
  std::string clip = lookedUp;
  clip = clip.substr(clip.find_last_of("\\/") + 1);
  *nextClipName = clip.substr(0, clip.rfind('.'));
}

HRSRC WINAPI namingFindResource(HMODULE module, LPCSTR name, LPCSTR type) {
  // A resource asked for by number names no clip.
  if (HIWORD(reinterpret_cast<uintptr_t>(name))) nameNextClip(name);
  return realFindResource(module, name, type);
}

HANDLE WINAPI namingCreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE temp) {
  nameNextClip(name);
  return realCreateFile(name, access, share, sa, disposition, flags, temp);
}

// Records checked and found sound that are kept before the memory of them starts over.
constexpr size_t MaxCheckedRecords = 4096;

}  // namespace

GaugeCalls::GaugeCalls(testhost::Panel& panel) : panel_(panel) {
  testhost::setFpuFaultHandler(stateFault);
  // What the host's service table holds, to tell when a gauge writes into it: every
  // module calls through the one table, so a gauge's garbage there would crash the
  // next module to call a service.
  pristine_ = *panel_.services();
  panel_.setRecordCheck(
      [](void* calls, testhost::Service s, void* record) {
        static_cast<GaugeCalls*>(calls)->checkRecord(s, record);
      },
      this);
}

GaugeCalls::~GaugeCalls() {
  panel_.setRecordCheck(nullptr, nullptr);
}

// The simulator walks the chain from the root a gauge hands its element services and
// writes the variables it hands initializeVar and lookupVar: a record it cannot use
// there would crash or hang it, so here it stops the run naming the gauge. A sound
// root other than the one the gauge's header gives is said, once a gauge: the bench
// draws the header's chain.
void GaugeCalls::checkRecord(testhost::Service service, void* record) {
  const uint64_t key = uint64_t(reinterpret_cast<uintptr_t>(calling_)) << 32 |
                       static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
  // The records of the last few calls answer at one comparison: a frame hands the same
  // dozen again.
  uint64_t& recent = recent_[(key ^ key >> 32) >> 2 & (std::size(recent_) - 1)];
  if (key && recent == key) return;
  checkNewRecord(service, record, key, recent);
}

void GaugeCalls::checkNewRecord(testhost::Service service, void* record, uint64_t key,
                                uint64_t& recent) {
  if (checked_.count(key)) {
    recent = key;
    return;
  }
  const std::string call = currentCall();
  const char* named = testhost::serviceName(service);
  std::string gaugeName;
  if (calling_) gaugeName = testhost::readText(calling_->gaugeName, 64).value_or("");
  const std::string who = (call.empty() ? std::string("a module") : call) + ": " +
                          (gaugeName.empty() ? std::string("it") : "gauge \"" + gaugeName + "\"") +
                          " handed " + named;
  if (service == testhost::Service::InitializeVar || service == testhost::Service::LookupVar) {
    if (!testhost::writableMemory(record, sizeof(gauge::ModuleVar)))
      stopRun(who + " a variable record at " + testhost::addressText(record) +
                  " that cannot be written",
              ExitGaugeFault);
  } else {
    auto* root = static_cast<gauge::ElementHeader*>(record);
    const uint32_t version = calling_ ? calling_->headerVersion : gauge::HeaderVersion610;
    std::string why;
    if (!root) stopRun(who + " no root element (a null pointer)", ExitGaugeFault);
    if (!testhost::elementChain(root, version, &why))
      stopRun(who + " a root element the host cannot use: " + why, ExitGaugeFault);
    // Installing a root image stores the host's bitmap record in it.
    if (service == testhost::Service::ElementListInstall &&
        root->elementKind == gauge::ElementKindStaticImage &&
        !testhost::writableMemory(root, sizeof(gauge::StaticImageElement610)))
      stopRun(who + " a root image at " + testhost::addressText(root) + " that cannot be written",
              ExitGaugeFault);
    if (calling_ && testhost::readableMemory(calling_->elementList, sizeof root) &&
        *calling_->elementList != root && warned_.insert(calling_).second)
      std::fprintf(stderr,
                   "bench: warning: %s the root element at %s, where its element list begins at "
                   "%s: the bench draws its element list\n",
                   who.c_str(), testhost::addressText(root).c_str(),
                   testhost::addressText(*calling_->elementList).c_str());
  }
  if (checked_.size() == MaxCheckedRecords) checked_.clear();
  checked_.insert(key);
  recent = key;
}

void GaugeCalls::checkServices(const std::string& module, const char* routine, int frame) {
  if (std::memcmp(panel_.services(), &pristine_, sizeof pristine_) == 0) return;
  const auto* now = reinterpret_cast<const uint32_t*>(panel_.services());
  const auto* was = reinterpret_cast<const uint32_t*>(&pristine_);
  size_t slot = 0;
  while (now[slot] == was[slot]) ++slot;
  char offset[16];
  std::snprintf(offset, sizeof offset, "0x%02X", unsigned(slot * 4));
  stopRun(module + " wrote into the host's service table (the slot at " + offset + ") in its " +
              routine + (frame >= 0 ? " at frame " + std::to_string(frame) : "") +
              ": every module calls the host through that table",
          ExitGaugeFault);
}

void GaugeCalls::start(const std::string& module, gauge::GaugeHeader* header, HMODULE handle) {
  auto& r = header->routines;
  const auto moduleHandle = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
  call(module, header, "query routine", -1, [&] { testhost::hostCall(r.queryRoutine); });
  call(module, header, "install routine", -1,
       [&] { testhost::hostCall(r.installRoutine, moduleHandle); });
  call(module, header, "initialize routine", -1, [&] { testhost::hostCall(r.initializeRoutine); });
}

SimulatorGate::SimulatorGate() {
  global_ =
      LoadLibraryA(testhost::besideExecutable("global_stub_with_linkage\\GLOBAL.DLL").c_str());
  if (global_) words_ = reinterpret_cast<uint32_t*>(GetProcAddress(global_, "Linkage"));
  setSoundAllowed(true);
}

SimulatorGate::~SimulatorGate() {
  if (global_) FreeLibrary(global_);
}

void SimulatorGate::setSoundAllowed(bool allowed) {
  if (!words_) return;
  words_[gauge::GlobalWordB20 / 4] = 1;
  words_[gauge::GlobalWord268 / 4] = 0;
  words_[gauge::GlobalWord5D4 / 4] = 0;
  words_[gauge::GlobalWordD48 / 4] = allowed ? 0 : gauge::GlobalSoundWithheld;
}

ClipNaming::ClipNaming(HMODULE module, std::string* nextName) {
  nextClipName = nextName;
  realFindResource = &FindResourceA;
  realCreateFile = &CreateFileA;
  findResource_ = std::make_unique<testhost::ImportPatch>(
      module, "kernel32.dll", "FindResourceA", 0, reinterpret_cast<void*>(&namingFindResource));
  createFile_ = std::make_unique<testhost::ImportPatch>(module, "kernel32.dll", "CreateFileA", 0,
                                                        reinterpret_cast<void*>(&namingCreateFile));
}

ClipNaming::~ClipNaming() {
  findResource_.reset();
  createFile_.reset();
  nextClipName = nullptr;
}

}  // namespace bench
