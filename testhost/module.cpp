#include "testhost/module.h"

#include "testhost/host_call.h"
#include "testhost/panel.h"

namespace testhost {

std::unique_ptr<Module> Module::load(const std::string& path, Panel& panel, std::string* error) {
  HMODULE handle = LoadLibraryA(path.c_str());
  if (!handle) {
    const DWORD code = GetLastError();
    *error = hostPath(path) + ": cannot be loaded (error " + std::to_string(code) + ")";
    SetLastError(code);  // for callers that say it in words
    return nullptr;
  }
  auto* linkage = reinterpret_cast<gauge::ModuleLinkage*>(GetProcAddress(handle, "Linkage"));
  auto* imports = reinterpret_cast<gauge::ImportTable*>(GetProcAddress(handle, "ImportTable"));
  if (!linkage || !imports) {
    *error = hostPath(path) + ": no " + (linkage ? "ImportTable" : "Linkage") + " export";
    FreeLibrary(handle);
    return nullptr;
  }
  std::unique_ptr<Module> module(new Module);
  module->handle_ = handle;
  module->path_ = path;
  module->linkage_ = linkage;
  module->importTable_ = imports;
  // The table goes in before anything of the module runs.
  imports->rows[0].entryPointer = panel.services();
  if (linkage->moduleInit) hostCall(linkage->moduleInit);
  return module;
}

Module::~Module() {
  if (linkage_ && linkage_->moduleDeinit) hostCall(linkage_->moduleDeinit);
  FreeLibrary(handle_);
}

gauge::ElementHeader* elementAt(gauge::ElementHeader* root, unsigned depth) {
  gauge::ElementHeader* element = root;
  for (unsigned i = 0; i < depth && element; ++i)
    element = element->nextElements ? element->nextElements[0] : nullptr;
  return element;
}

std::string besideExecutable(const std::string& fileName) {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  size_t slash = self.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + fileName;
}

std::string hostPath(const std::string& path) {
  // Wine's kernel32 exports the mapping from its drives to the host's folders.
  using ToUnix = char*(__cdecl*)(const wchar_t*);
  static const auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix || path.empty()) return path;
  const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return path;
  std::wstring wide(size_t(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
  char* unix = toUnix(wide.c_str());
  if (!unix) {
    // Wine maps only what lies in folders that exist: a path into one that does not is
    // its nearest existing folder's host path, and the rest as it was named.
    const size_t cut = path.find_last_of("\\/");
    if (cut == std::string::npos || cut + 1 >= path.size() || cut < 3) return path;
    const std::string parent = hostPath(path.substr(0, cut));
    if (parent == path.substr(0, cut)) return path;
    std::string rest = path.substr(cut + 1);
    return parent + "/" + rest;
  }
  std::string shown(unix);
  HeapFree(GetProcessHeap(), 0, unix);
  return shown;
}

}  // namespace testhost
