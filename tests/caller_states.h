// The processor states a host thread may call a module with, one table for every
// module's tests: each case is run in each state and must give what it gives in a
// fresh Windows thread's state, with the caller's word handed back untouched and
// nothing pending (the fault handler of gauge_test.h fails the test otherwise).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testhost/host_call.h"

namespace gaugetest {

struct CallerState {
  uint16_t controlWord;
  uint32_t stackOffset;  // bytes off 16-byte alignment at the call
  const char* name;
};

inline const CallerState WindowsThread = {0x027F, 0, "Windows"};

inline const CallerState callerStates[] = {
    WindowsThread,
    {0x007F, 0, "Precision24"},      // a Direct3D device's thread
    {0x037F, 0, "Precision64"},      // mingw's start-up code
    {0x027E, 0, "InvalidUnmasked"},  // a NaN compared traps
    {0x1332, 0, "DelphiDefault"},    // invalid, divide by zero, overflow unmasked
    {0x027F, 4, "StackOff4"},        // a host that aligns its stack to 4 bytes only
    {0x027F, 8, "StackOff8"},
    {0x1332, 12, "DelphiStackOff12"},
};

inline std::string callerStateName(const testing::TestParamInfo<CallerState>& info) {
  return info.param.name;
}

// Every module call made within sets this state; afterwards calls are made as from
// a fresh Windows thread again.
class AsCaller {
 public:
  explicit AsCaller(const CallerState& state) {
    testhost::setCallerControlWord(state.controlWord);
    testhost::setCallerStackOffset(state.stackOffset);
  }
  ~AsCaller() {
    testhost::setCallerControlWord(WindowsThread.controlWord);
    testhost::setCallerStackOffset(WindowsThread.stackOffset);
  }
  AsCaller(const AsCaller&) = delete;
  AsCaller& operator=(const AsCaller&) = delete;
};

// Per-step traces of one case in two states, compared step by step so that a
// difference names the first step where it appears.
inline void expectSameSteps(const std::vector<std::string>& expected,
                            const std::vector<std::string>& actual) {
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    if (actual[i] != expected[i]) {
      ADD_FAILURE() << "first difference at step " << i << ": expected \"" << expected[i]
                    << "\", got \"" << actual[i] << "\"";
      return;
    }
}

}  // namespace gaugetest
