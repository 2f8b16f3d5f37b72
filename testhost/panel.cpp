/*
 * Implements the service routines a gauge module calls, all static and reaching the one live Panel
 * through a file-level pointer. Each routine checks the state the module left in the FPU, finds
 * the panel, passes element and variable records to the optional check, records the call and only
 * then acts on it. Variable requests end in deliver, which writes into the module's own record,
 * while installing an element list leaves the module a pointer to memory the Panel owns. A Panel
 * must therefore exist before a module is loaded and outlive it.
 */
#include "testhost/panel.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "testhost/host_call.h"

namespace testhost {
namespace {

// Not owned: the constructor sets it and the destructor clears it.
Panel* activePanel = nullptr;

Panel& current() {
  if (!activePanel) {
    // A module called a service with no panel alive: nothing sensible can follow.
    std::fputs("testhost: a panel service was called with no active Panel\n", stderr);
    std::abort();
  }
  return *activePanel;
}

// Width and height of a bitmap resource of the module that holds the given record.
bool bitmapSizeFor(const void* record, unsigned resourceId, int32_t* width, int32_t* height) {
  HMODULE module = nullptr;
  // The record lies inside the module's image, so its address is enough to identify the module.
  // The reference count is left unchanged, so no FreeLibrary is owed.
  if (!GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(record), &module))
    return false;
  HRSRC found =
      FindResourceExA(module, reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(resourceId),
                      MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  // The size is tested before the header is read, so a truncated resource is refused rather than
  // read past its end.
  if (!found || SizeofResource(module, found) < sizeof(BITMAPINFOHEADER)) return false;
  HGLOBAL loaded = LoadResource(module, found);
  const auto* info = loaded ? static_cast<const BITMAPINFOHEADER*>(LockResource(loaded)) : nullptr;
  // The outputs are written only past this point, so on failure the caller's values stand. A
  // top-down bitmap has a negative height: -200 is given as 200.
  if (!info) return false;
  *width = info->biWidth;
  *height = info->biHeight < 0 ? -info->biHeight : info->biHeight;
  return true;
}

}  // namespace

const char* serviceName(Service service) {
  switch (service) {
    case Service::ElementListQuery: return "elementListQuery";
    case Service::ElementListInstall: return "elementListInstall";
    case Service::ElementListInitialize: return "elementListInitialize";
    case Service::ElementListUpdate: return "elementListUpdate";
    case Service::ElementListGenerate: return "elementListGenerate";
    case Service::ElementListPlot: return "elementListPlot";
    case Service::ElementListKill: return "elementListKill";
    case Service::MouseListInstall: return "mouseListInstall";
    case Service::MouseListRegister: return "mouseListRegister";
    case Service::MouseListUnregister: return "mouseListUnregister";
    case Service::TriggerKeyEvent: return "triggerKeyEvent";
    case Service::InitializeVar: return "initializeVar";
    case Service::LookupVar: return "lookupVar";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}

std::ostream& operator<<(std::ostream& out, const ServiceCall& call) {
  // The longest text, elementListInitialize with three eight-digit values, takes 57 characters and
  // its terminator. Arguments a service does not have print as 0x0.
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s(0x%x, 0x%x, 0x%x)", serviceName(call.service),
                static_cast<unsigned>(call.args[0]), static_cast<unsigned>(call.args[1]),
                static_cast<unsigned>(call.args[2]));
  return out << buffer;
}

Panel::Panel() {
  // Throwing before anything is assigned leaves the existing panel active, since the destructor
  // does not run for an object whose constructor threw.
  if (activePanel) throw std::logic_error("testhost: only one Panel may be active");
  services_.elementListQuery = &Panel::elementListQuery;
  services_.elementListInstall = &Panel::elementListInstall;
  services_.elementListInitialize = &Panel::elementListInitialize;
  services_.elementListUpdate = &Panel::elementListUpdate;
  services_.elementListGenerate = &Panel::elementListGenerate;
  services_.elementListPlot = &Panel::elementListPlot;
  services_.elementListKill = &Panel::elementListKill;
  services_.mouseListInstall = &Panel::mouseListInstall;
  services_.mouseListRegister = &Panel::mouseListRegister;
  services_.mouseListUnregister = &Panel::mouseListUnregister;
  services_.triggerKeyEvent = &Panel::triggerKeyEvent;
  services_.initializeVar = &Panel::initializeVar;
  services_.lookupVar = &Panel::lookupVar;
  activePanel = this;
}

// Modules must be unloaded first: moduleDeinit runs in Module's destructor, and a service it
// called with no panel left would abort in current().
Panel::~Panel() {
  if (activePanel == this) activePanel = nullptr;
}

double Panel::variable(uint32_t tokenId) const {
  if (tokenId < SmallTokens) return smallVariables_[tokenId];
  // Uses find rather than indexing, so that asking for an unset token adds no entry. Token 1023 is
  // read from the array, 1024 from this map.
  auto it = variables_.find(tokenId);
  return it == variables_.end() ? 0.0 : it->second;
}

std::vector<ServiceCall> Panel::callsOf(Service service) const {
  std::vector<ServiceCall> out;
  std::copy_if(calls_.begin(), calls_.end(), std::back_inserter(out),
               [&](const ServiceCall& c) { return c.service == service; });
  return out;
}

const HostBitmapRecord* Panel::lastBitmapRecord() const {
  return bitmapRecords_.empty() ? nullptr : bitmapRecords_.back().get();
}

void Panel::deliver(gauge::ModuleVar* var) {
  // Both variable services answer through here, so a value changed by setVariable reaches the
  // module at its next request, not before.
  const uint32_t token = var->tokenId;
  var->value = variable(token);
  noteAsked(token);
}

// Every frame asks for every variable again: a small token is checked in one look.
void Panel::noteAsked(uint32_t token) {
  if (token < SmallTokens) {
    if (smallAsked_[token]) return;
    // Marked even when the list below is already full, so later requests for this token still
    // return at once. Larger tokens are searched for in the list, which never exceeds
    // MaxTokensListed entries.
    smallAsked_[token] = true;
  } else if (std::find(tokensAsked_.begin(), tokensAsked_.end(), token) != tokensAsked_.end()) {
    return;
  }
  if (tokensAsked_.size() < MaxTokensListed) tokensAsked_.push_back(token);
}

void GAUGE_STDCALL Panel::elementListQuery(gauge::ElementHeader* root) {
  checkServiceState("elementListQuery");
  Panel& panel = current();
  // The check comes before recording and any use of the record, so a record it rejects leaves no
  // trace in calls_.
  panel.check(Service::ElementListQuery, root);
  panel.record(call(Service::ElementListQuery, root));
}

void GAUGE_STDCALL Panel::elementListInstall(gauge::ElementHeader* root, uint32_t resourceHandle) {
  checkServiceState("elementListInstall");
  Panel& panel = current();
  panel.check(Service::ElementListInstall, root);
  panel.record(call(Service::ElementListInstall, root, resourceHandle));
  // Only a static image has the imageData field written below; for another kind of root,
  // lastBitmapRecord() keeps returning the earlier record.
  if (root->elementKind != gauge::ElementKindStaticImage) return;
  auto record = std::make_unique<HostBitmapRecord>();
  record->tag = 0x50414D42;  // "BMAP"
  record->resourceId = root->resourceId;
  // The result can be ignored because make_unique zeroes the record: a bitmap that is not found
  // leaves width and height at 0.
  bitmapSizeFor(root, root->resourceId, &record->width, &record->height);
  // Both static image variants keep imageData right after the element header.
  reinterpret_cast<gauge::StaticImageElement610*>(root)->imageData = record.get();
  // Moving the unique_ptr does not move the record, so the address just given to the module holds
  // as the vector grows. Records are kept until the Panel is destroyed.
  panel.bitmapRecords_.push_back(std::move(record));
}

// Like update, generate, plot and kill, this only checks and records: no element is changed and no
// module callback is run.
void GAUGE_STDCALL Panel::elementListInitialize(gauge::ElementHeader* root) {
  checkServiceState("elementListInitialize");
  Panel& panel = current();
  panel.check(Service::ElementListInitialize, root);
  panel.record(call(Service::ElementListInitialize, root));
}

void GAUGE_STDCALL Panel::elementListUpdate(gauge::ElementHeader* root) {
  checkServiceState("elementListUpdate");
  Panel& panel = current();
  panel.check(Service::ElementListUpdate, root);
  panel.record(call(Service::ElementListUpdate, root));
}

void GAUGE_STDCALL Panel::elementListGenerate(gauge::ElementHeader* root, uint32_t phase) {
  checkServiceState("elementListGenerate");
  Panel& panel = current();
  panel.check(Service::ElementListGenerate, root);
  panel.record(call(Service::ElementListGenerate, root, phase));
}

void GAUGE_STDCALL Panel::elementListPlot(gauge::ElementHeader* root) {
  checkServiceState("elementListPlot");
  Panel& panel = current();
  panel.check(Service::ElementListPlot, root);
  panel.record(call(Service::ElementListPlot, root));
}

void GAUGE_STDCALL Panel::elementListKill(gauge::ElementHeader* root) {
  checkServiceState("elementListKill");
  Panel& panel = current();
  panel.check(Service::ElementListKill, root);
  panel.record(call(Service::ElementListKill, root));
}

void GAUGE_STDCALL Panel::mouseListInstall(gauge::MouseRect* rects, gauge::GaugeHeader* gauge,
                                           void* referenceSize) {
  checkServiceState("mouseListInstall");
  Panel& panel = current();
  panel.record(call(Service::MouseListInstall, rects, gauge, referenceSize));
  // Remembered because mouseListRegister is not given the reference size and has to find it by the
  // list's address.
  panel.installedMouseLists_.emplace_back(rects, referenceSize);
}

void GAUGE_STDCALL Panel::mouseListRegister(gauge::MouseRect* rects, gauge::GaugeHeader* gauge) {
  checkServiceState("mouseListRegister");
  Panel& panel = current();
  panel.record(call(Service::MouseListRegister, rects, gauge));
  const void* referenceSize = nullptr;
  // The search runs to the end, so the latest installation of a list decides its size; a list
  // never installed is registered with null.
  for (const auto& [list, size] : panel.installedMouseLists_)
    if (list == rects) referenceSize = size;
  panel.mouseLists_.push_back({rects, gauge, referenceSize});
}

void GAUGE_STDCALL Panel::mouseListUnregister(gauge::MouseRect* rects, gauge::GaugeHeader* gauge) {
  checkServiceState("mouseListUnregister");
  Panel& panel = current();
  panel.record(call(Service::MouseListUnregister, rects, gauge));
  // Both list and gauge must match, and an unknown pair removes nothing. The installed entry
  // stays, so registering the list again still finds its size.
  std::erase_if(panel.mouseLists_, [&](const MouseListRegistration& r) {
    return r.rects == rects && r.gauge == gauge;
  });
}

void GAUGE_STDCALL Panel::triggerKeyEvent(uint32_t keyEvent, uint32_t value) {
  checkServiceState("triggerKeyEvent");
  Panel& panel = current();
  panel.record(call(Service::TriggerKeyEvent, keyEvent, value));
  // Kept whether or not recording is on. Once 4096 events wait to be taken, the next one only
  // raises the dropped count, and the earliest events are the ones retained.
  if (panel.keyEvents_.size() < MaxKeptKeyEvents)
    panel.keyEvents_.emplace_back(keyEvent, value);
  else
    ++panel.droppedKeyEvents_;
}

void GAUGE_STDCALL Panel::initializeVar(gauge::ModuleVar* var) {
  checkServiceState("initializeVar");
  Panel& panel = current();
  panel.check(Service::InitializeVar, var);
  panel.record(call(Service::InitializeVar, var));
  panel.deliver(var);
}

// Answers exactly as initializeVar does; only the recorded service differs, which lets a test tell
// the two requests apart.
void GAUGE_STDCALL Panel::lookupVar(gauge::ModuleVar* var) {
  checkServiceState("lookupVar");
  Panel& panel = current();
  panel.check(Service::LookupVar, var);
  panel.record(call(Service::LookupVar, var));
  panel.deliver(var);
}

}  // namespace testhost
