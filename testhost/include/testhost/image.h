// Reads what a loaded module's PE image and resources hold: exports, imported DLLs,
// section of an address, bitmap and version resources.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testhost {

struct ExportEntry {
  std::string name;
  uint32_t ordinal;
  uint32_t rva;
};

std::vector<ExportEntry> exportsOf(HMODULE module);
std::vector<std::string> importedDlls(HMODULE module);
// The functions imported by name from the import table, as "dll!function".
std::vector<std::string> importedFunctions(HMODULE module);

struct SectionInfo {
  std::string name;
  uint32_t characteristics;
  bool executable() const { return characteristics & IMAGE_SCN_MEM_EXECUTE; }
  bool writable() const { return characteristics & IMAGE_SCN_MEM_WRITE; }
};
std::optional<SectionInfo> sectionOf(HMODULE module, uint32_t rva);
// Bytes of executable code in the image.
uint32_t codeSize(HMODULE module);

// A bitmap resource decoded to top-down RGB pixels (0xRRGGBB).
struct Bitmap {
  int width = 0;
  int height = 0;
  int bitCount = 0;
  uint32_t compression = 0;
  unsigned paletteSize = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Ids of the module's RT_BITMAP resources and the languages each exists in.
struct ResourceEntry {
  unsigned id;
  std::vector<unsigned> languages;
};
std::vector<ResourceEntry> bitmapResources(HMODULE module);

// Bitmaps larger than this each way are not decoded: no gauge has one, and the sizes
// a header may claim would not fit a 32-bit process.
inline constexpr int MaxBitmapPixels = 4096;

// Decodes an 8-bit palettised bitmap of the given id and language; nullopt with
// *error set when it is missing, not of that form, larger than MaxBitmapPixels, or
// when its header, palette or rows would lie outside the resource.
std::optional<Bitmap> loadBitmap(HMODULE module, unsigned id, unsigned language,
                                 std::string* error);

// A string of the version resource's "040904b0" table, e.g. "FileDescription".
std::optional<std::string> versionString(const std::string& modulePath, const std::string& key);

// The version resource's numbers, each as "a.b.c.d".
struct FixedVersions {
  std::string file, product;
};
std::optional<FixedVersions> fixedVersions(const std::string& modulePath);

}  // namespace testhost
