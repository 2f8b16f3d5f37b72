// Calls into a module as a simulator thread makes them. Every call the hosts make
// into a module (its module routines, gauge routines, callbacks, mouse functions and
// needle value callbacks) goes through hostCall, which sets the caller's x87 control
// word explicitly for that call, whatever this program's start-up code chose, and
// can set the stack off its 16-byte alignment. After the call it checks what the
// module must leave behind: the caller's control word unchanged, no exception flag
// pending that this word unmasks, the x87 stack as it was (one value in ST0 for a
// routine that returns a double, and that value an exact double). Anything else is a
// fault, reported to the fault handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>

#include "gauge/fpu.h"
#include "gauge/records.h"

namespace testhost {

// The word a Windows thread starts with; hosts call with it unless told otherwise.
inline constexpr uint16_t WindowsControlWord = 0x027F;

// The caller's state for every following call: its x87 control word, and how many
// bytes (0, 4, 8 or 12) the stack is off 16-byte alignment at the call.
void setCallerControlWord(uint16_t word);
uint16_t callerControlWord();
void setCallerStackOffset(uint32_t bytes);

// Parses "0x027F"-style words for the hosts' command lines; false if it is not one.
bool parseControlWord(const std::string& text, uint16_t* word);

struct FpuFault {
  const void* entry;  // the entry called, or null when the module called a service
  std::string what;   // what the module did, in words: "returned with control word ..."
  std::string describe() const;
};
// Receives every fault; by default it is printed and the process ends (exit code 3).
void setFpuFaultHandler(std::function<void(const FpuFault&)> handler);
void reportFpuFault(const void* entry, const std::string& what);

// What a host service finds when a module calls it: the caller's own control word
// and none of the module's flags pending. Reported as a fault otherwise.
void checkServiceState(const char* service);

#pragma pack(push, 4)
struct ModuleCall {
  const void* function;
  uint32_t args[3];
  uint32_t argCount;
  uint32_t stackOffset;
  uint16_t controlWord;
  uint16_t controlWordAfter;
  uint16_t statusAfter;
  uint16_t unused;
  uint32_t eax;
  uint32_t edx;
  uint32_t returnsFloat;
  uint32_t unused2;
  long double st0;
};
#pragma pack(pop)
static_assert(offsetof(ModuleCall, controlWord) == 24);
static_assert(offsetof(ModuleCall, returnsFloat) == 40);
static_assert(offsetof(ModuleCall, st0) == 48);

// Makes the call and checks it; the ModuleCall holds what came back.
void callModule(ModuleCall& call);

template <class T>
uint32_t argumentWord(T value) {
  static_assert(sizeof(T) <= 4, "module entry arguments are 32-bit words");
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
  else
    return static_cast<uint32_t>(value);
}

// hostCall(header.routines.updateRoutine), hostCall(rect.mouseFunction, nullptr, flags), ...
template <class R, class... P, class... A>
R hostCall(R(GAUGE_STDCALL* function)(P...), A... args) {
  static_assert(sizeof...(P) == sizeof...(A) && sizeof...(P) <= 3);
  ModuleCall call{};
  call.function = reinterpret_cast<const void*>(function);
  uint32_t words[] = {argumentWord(static_cast<P>(args))..., 0};
  std::memcpy(call.args, words, sizeof(uint32_t) * sizeof...(P));
  call.argCount = sizeof...(P);
  call.returnsFloat = std::is_floating_point_v<R>;
  callModule(call);
  if constexpr (std::is_floating_point_v<R>)
    return static_cast<R>(call.st0);
  else if constexpr (!std::is_void_v<R>)
    return static_cast<R>(call.eax);
}

}  // namespace testhost
