#include "testhost/host_call.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

extern "C" void testhost_callModule(testhost::ModuleCall* call);

namespace testhost {
namespace {

uint16_t callerWord = WindowsControlWord;
uint32_t stackOffset = 0;
std::function<void(const FpuFault&)> faultHandler;

std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Flags set in `status` that `controlWord` leaves unmasked.
uint16_t unmaskedFlags(uint16_t status, uint16_t controlWord) {
  return status & ~controlWord & gauge::X87Exceptions;
}

// Register stack depth from the status word's TOP field (0 when empty).
unsigned stackDepth(uint16_t status) {
  return (8 - ((status >> 11) & 7)) & 7;
}

}  // namespace

void setCallerControlWord(uint16_t word) {
  // Kept as the processor reports it once loaded (reserved bit 6 reads as 1), which is
  // what a module that saves and restores it hands back.
  const uint16_t own = gauge::x87ControlWord();
  gauge::clearX87Exceptions();
  gauge::loadX87ControlWord(word);
  callerWord = gauge::x87ControlWord();
  gauge::loadX87ControlWord(own);
}
uint16_t callerControlWord() {
  return callerWord;
}
void setCallerStackOffset(uint32_t bytes) {
  stackOffset = bytes & 15;
}

bool parseControlWord(const std::string& text, uint16_t* word) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text.c_str(), &end, 16);
  if (text.empty() || *end || value > 0xFFFF) return false;
  *word = static_cast<uint16_t>(value);
  return true;
}

void setFpuFaultHandler(std::function<void(const FpuFault&)> handler) {
  faultHandler = std::move(handler);
}

std::string FpuFault::describe() const {
  if (!entry) return "a module " + what;
  return "module entry " + hex(static_cast<unsigned>(reinterpret_cast<uintptr_t>(entry))) + " " +
         what;
}

void reportFpuFault(const void* entry, const std::string& what) {
  const FpuFault fault{entry, what};
  if (faultHandler) {
    faultHandler(fault);
    return;
  }
  std::fprintf(stderr, "testhost: %s\n", fault.describe().c_str());
  std::exit(3);
}

void checkServiceState(const char* service) {
  // Read before this function computes anything.
  const uint16_t word = gauge::x87ControlWord();
  if (word != callerWord) {
    reportFpuFault(nullptr, std::string("called ") + service + " with control word " + hex(word) +
                                ", not the caller's " + hex(callerWord));
    return;
  }
  // Under a word that masks every exception no flag can be unmasked: the status word,
  // which waits for the module's arithmetic to finish, need not be read.
  if ((word & gauge::X87Exceptions) == gauge::X87Exceptions) return;
  const uint16_t status = gauge::x87StatusWord();
  if (unmaskedFlags(status, word))
    reportFpuFault(nullptr, std::string("called ") + service + " with exception flags " +
                                hex(unmaskedFlags(status, word)) +
                                " pending, unmasked in the caller's word");
}

void callModule(ModuleCall& call) {
  call.controlWord = callerWord;
  call.stackOffset = stackOffset;
  testhost_callModule(&call);
  const void* entry = call.function;
  if (call.controlWordAfter != callerWord)
    reportFpuFault(entry, "returned with control word " + hex(call.controlWordAfter) +
                              ", called with " + hex(callerWord));
  if (const uint16_t flags = unmaskedFlags(call.statusAfter, callerWord))
    reportFpuFault(entry, "returned with exception flags " + hex(flags) +
                              " pending that the caller's word " + hex(callerWord) + " unmasks");
  const unsigned depth = stackDepth(call.statusAfter);
  if (depth != (call.returnsFloat ? 1u : 0u))
    reportFpuFault(entry,
                   "returned with " + std::to_string(depth) + " values on the x87 register stack");
  if (call.returnsFloat) {
    const double asDouble = static_cast<double>(call.st0);
    const bool exact = static_cast<long double>(asDouble) == call.st0 ||
                       (std::isnan(asDouble) && std::isnan(call.st0));
    if (!exact) reportFpuFault(entry, "returned a value in ST0 that is not a double");
  }
}

}  // namespace testhost
