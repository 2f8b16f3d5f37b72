// A gauge module loaded the way the simulator loads one: LoadLibrary, the two
// exports found by name, the panel's service table stored in ImportTable before any
// routine is called, then moduleInit. Destruction calls moduleDeinit and unloads.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "gauge/records.h"

namespace testhost {

class Panel;

class Module {
 public:
  // Null with *error set when the file cannot be loaded or lacks an export.
  static std::unique_ptr<Module> load(const std::string& path, Panel& panel, std::string* error);
  ~Module();
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;

  HMODULE handle() const { return handle_; }
  const std::string& path() const { return path_; }
  gauge::ModuleLinkage& linkage() { return *linkage_; }
  gauge::ImportTable& importTable() { return *importTable_; }
  gauge::GaugeHeader& gauge(size_t index = 0) { return *linkage_->gaugeHeaders[index]; }
  gauge::ElementHeader* root(size_t index = 0) { return *gauge(index).elementList; }

 private:
  Module() = default;
  HMODULE handle_ = nullptr;
  std::string path_;
  gauge::ModuleLinkage* linkage_ = nullptr;
  gauge::ImportTable* importTable_ = nullptr;
};

// Element n levels below the root along the first-child chain, or null.
gauge::ElementHeader* elementAt(gauge::ElementHeader* root, unsigned depth);

// A file beside the running executable (the build puts modules and tests together).
std::string besideExecutable(const std::string& fileName);
// A path as the user of the machine knows it: under Wine the host's own (/srv/x
// rather than Z:\srv\x), on Windows the path unchanged. For what is printed, never
// for opening files.
std::string hostPath(const std::string& path);

}  // namespace testhost
