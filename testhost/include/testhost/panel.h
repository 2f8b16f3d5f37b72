// A stand-in for the simulator's panel system: the service table a gauge module
// calls, recording every call with its arguments, answering variable requests with
// values set by the caller, and filling the root image's bitmap record during
// element list installation as the simulator does.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "gauge/panel_services.h"

namespace testhost {

enum class Service : uint8_t {
  ElementListQuery,
  ElementListInstall,
  ElementListInitialize,
  ElementListUpdate,
  ElementListGenerate,
  ElementListPlot,
  ElementListKill,
  MouseListInstall,
  MouseListRegister,
  MouseListUnregister,
  TriggerKeyEvent,
  InitializeVar,
  LookupVar,
};

const char* serviceName(Service service);

// One service call as the module made it: arguments as 32-bit words, pointers as
// their addresses.
struct ServiceCall {
  Service service;
  std::array<uintptr_t, 3> args{};
  bool operator==(const ServiceCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ServiceCall& call);

template <class... Args>
ServiceCall call(Service service, Args... args) {
  static_assert(sizeof...(Args) <= 3);
  ServiceCall c{service, {}};
  size_t i = 0;
  auto put = [&](auto a) {
    if constexpr (std::is_pointer_v<decltype(a)>)
      c.args[i++] = reinterpret_cast<uintptr_t>(a);
    else
      c.args[i++] = static_cast<uintptr_t>(a);
  };
  (put(args), ...);
  return c;
}

// The record the host stores in a root image's imageData. At +4 lies the reference
// size that version-610 gauges pass to mouseListInstall.
#pragma pack(push, 1)
struct HostBitmapRecord {
  uint32_t tag;  // 'BMAP'
  int32_t width;
  int32_t height;
  uint32_t resourceId;
};
#pragma pack(pop)

struct MouseListRegistration {
  gauge::MouseRect* rects;
  gauge::GaugeHeader* gauge;
  const void* referenceSize;
};

class Panel {
 public:
  // The panel becomes the process's active one: the service table's routines have
  // no context argument, so one panel serves at a time.
  Panel();
  ~Panel();
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  gauge::PanelServices* services() { return &services_; }

  // Value delivered for a token by initializeVar and lookupVar (0.0 until set).
  void setVariable(uint32_t tokenId, double value) {
    if (tokenId < SmallTokens)
      smallVariables_[tokenId] = value;
    else
      variables_[tokenId] = value;
  }
  double variable(uint32_t tokenId) const;
  // The tokens the gauges have asked for by initializeVar or lookupVar, in the order
  // first asked; the first MaxTokensListed of them.
  static constexpr size_t MaxTokensListed = 64;
  const std::vector<uint32_t>& tokensAsked() const { return tokensAsked_; }

  const std::vector<ServiceCall>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  // A long run need not keep every call: with recording off only key events are kept.
  void setRecording(bool on) { recording_ = on; }
  // Key events sent since the last call, in order: (event id, value). At most
  // MaxKeptKeyEvents are kept between two takes; the rest are only counted.
  static constexpr size_t MaxKeptKeyEvents = 4096;
  std::vector<std::pair<uint32_t, uint32_t>> takeKeyEvents() { return std::move(keyEvents_); }
  size_t takeDroppedKeyEvents() { return std::exchange(droppedKeyEvents_, 0); }
  std::vector<ServiceCall> callsOf(Service service) const;

  // Called with each record a module hands a service (the root of an element list
  // call, the variable of initializeVar and lookupVar) before the service uses it,
  // for a host to check what the module presents; a check that finds a fault does
  // not return. None unless set. A plain function and its context: it is called for
  // every variable of every gauge every frame.
  using RecordCheck = void (*)(void* context, Service, void* record);
  void setRecordCheck(RecordCheck check, void* context) {
    recordCheck_ = check;
    recordCheckContext_ = context;
  }

  // The bitmap record handed to the root image of the last elementListInstall.
  const HostBitmapRecord* lastBitmapRecord() const;
  // Mouse lists registered and not yet unregistered, in registration order.
  const std::vector<MouseListRegistration>& registeredMouseLists() const { return mouseLists_; }

 private:
  static void GAUGE_STDCALL elementListQuery(gauge::ElementHeader* root);
  static void GAUGE_STDCALL elementListInstall(gauge::ElementHeader* root, uint32_t resourceHandle);
  static void GAUGE_STDCALL elementListInitialize(gauge::ElementHeader* root);
  static void GAUGE_STDCALL elementListUpdate(gauge::ElementHeader* root);
  static void GAUGE_STDCALL elementListGenerate(gauge::ElementHeader* root, uint32_t phase);
  static void GAUGE_STDCALL elementListPlot(gauge::ElementHeader* root);
  static void GAUGE_STDCALL elementListKill(gauge::ElementHeader* root);
  static void GAUGE_STDCALL mouseListInstall(gauge::MouseRect* rects, gauge::GaugeHeader* gauge,
                                             void* referenceSize);
  static void GAUGE_STDCALL mouseListRegister(gauge::MouseRect* rects, gauge::GaugeHeader* gauge);
  static void GAUGE_STDCALL mouseListUnregister(gauge::MouseRect* rects, gauge::GaugeHeader* gauge);
  static void GAUGE_STDCALL triggerKeyEvent(uint32_t keyEvent, uint32_t value);
  static void GAUGE_STDCALL initializeVar(gauge::ModuleVar* var);
  static void GAUGE_STDCALL lookupVar(gauge::ModuleVar* var);

  void record(ServiceCall call) {
    if (recording_) calls_.push_back(call);
  }
  void check(Service service, void* record) {
    if (recordCheck_) recordCheck_(recordCheckContext_, service, record);
  }
  void deliver(gauge::ModuleVar* var);
  void noteAsked(uint32_t tokenId);

  gauge::PanelServices services_{};
  // The simulator's tokens are small numbers: looked up by index, every frame, for
  // every variable of every gauge.
  static constexpr uint32_t SmallTokens = 1024;
  std::array<double, SmallTokens> smallVariables_{};
  std::map<uint32_t, double> variables_;
  std::array<bool, SmallTokens> smallAsked_{};
  std::vector<uint32_t> tokensAsked_;
  std::vector<ServiceCall> calls_;
  bool recording_ = true;
  std::vector<std::pair<uint32_t, uint32_t>> keyEvents_;
  size_t droppedKeyEvents_ = 0;
  std::vector<std::unique_ptr<HostBitmapRecord>> bitmapRecords_;
  std::vector<MouseListRegistration> mouseLists_;
  std::vector<std::pair<gauge::MouseRect*, const void*>> installedMouseLists_;
  RecordCheck recordCheck_ = nullptr;
  void* recordCheckContext_ = nullptr;
};

}  // namespace testhost
