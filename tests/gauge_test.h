// Shared by the module tests: a panel with one real module loaded on it, as the
// simulator would load it, and small readers for record checks.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "testhost/host_call.h"
#include "testhost/module.h"
#include "testhost/panel.h"

namespace gaugetest {

using testhost::call;
using testhost::hostCall;
using testhost::Service;

// What a module leaves in the caller's processor state fails the test that called it.
inline const bool fpuFaultsFailTheTest = [] {
  testhost::setFpuFaultHandler(
      [](const testhost::FpuFault& fault) { ADD_FAILURE() << fault.describe(); });
  return true;
}();

inline bool allZero(const void* bytes, size_t size) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  return std::all_of(p, p + size, [](uint8_t b) { return b == 0; });
}

// Each test loads its own copy: the module is unloaded after the test, so its
// static state starts fresh every time.
class ModuleTest : public ::testing::Test {
 protected:
  explicit ModuleTest(std::string file) : file_(std::move(file)) {}

  void SetUp() override { reload(); }

  // A fresh copy of the module: unloaded and loaded again, its static state as loaded.
  void reload() {
    module.reset();
    std::string error;
    module = testhost::Module::load(testhost::besideExecutable(file_), panel, &error);
    ASSERT_TRUE(module) << error;
  }

  gauge::GaugeHeader& header() { return module->gauge(0); }
  gauge::GaugeRoutineTable& routines() { return header().routines; }
  gauge::ElementHeader* root() { return module->root(0); }
  gauge::ElementHeader* element(unsigned depth) { return testhost::elementAt(root(), depth); }
  const std::vector<testhost::ServiceCall>& calls() { return panel.calls(); }

  // The ModuleVar a recorded variable call was made with.
  static gauge::ModuleVar* varOf(const testhost::ServiceCall& c) {
    return reinterpret_cast<gauge::ModuleVar*>(c.args[0]);
  }

  testhost::Panel panel;
  std::unique_ptr<testhost::Module> module;

 private:
  std::string file_;
};

}  // namespace gaugetest
