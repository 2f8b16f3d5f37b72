#include "testhost/image.h"

#include <algorithm>

namespace testhost {
namespace {

const IMAGE_NT_HEADERS32* ntHeaders(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  return reinterpret_cast<const IMAGE_NT_HEADERS32*>(base + dos->e_lfanew);
}

template <class T>
const T* atRva(HMODULE module, uint32_t rva) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(module) + rva);
}

}  // namespace

std::vector<ExportEntry> exportsOf(HMODULE module) {
  std::vector<ExportEntry> out;
  const auto& dir = ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (!dir.VirtualAddress) return out;
  const auto* table = atRva<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
  const auto* functions = atRva<DWORD>(module, table->AddressOfFunctions);
  const auto* names = atRva<DWORD>(module, table->AddressOfNames);
  const auto* ordinals = atRva<WORD>(module, table->AddressOfNameOrdinals);
  for (DWORD i = 0; i < table->NumberOfFunctions; ++i) {
    if (!functions[i]) continue;
    ExportEntry entry{"", static_cast<uint32_t>(table->Base + i), functions[i]};
    for (DWORD n = 0; n < table->NumberOfNames; ++n)
      if (ordinals[n] == i) entry.name = atRva<char>(module, names[n]);
    out.push_back(entry);
  }
  return out;
}

std::vector<std::string> importedDlls(HMODULE module) {
  std::vector<std::string> out;
  const auto& dir = ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return out;
  for (const auto* desc = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name;
       ++desc)
    out.emplace_back(atRva<char>(module, desc->Name));
  // Delay-loaded DLLs count as imports too.
  const auto& delay =
      ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
  if (delay.VirtualAddress)
    for (const auto* desc = atRva<IMAGE_DELAYLOAD_DESCRIPTOR>(module, delay.VirtualAddress);
         desc->DllNameRVA; ++desc)
      out.emplace_back(atRva<char>(module, desc->DllNameRVA));
  return out;
}

std::vector<std::string> importedFunctions(HMODULE module) {
  std::vector<std::string> out;
  const auto& dir = ntHeaders(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (!dir.VirtualAddress) return out;
  for (const auto* desc = atRva<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name;
       ++desc) {
    // The lookup table keeps the names after binding; the address table may not.
    const DWORD table = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
    for (const auto* thunk = atRva<IMAGE_THUNK_DATA32>(module, table); thunk->u1.AddressOfData;
         ++thunk)
      if (!(thunk->u1.Ordinal & IMAGE_ORDINAL_FLAG32))
        out.push_back(std::string(atRva<char>(module, desc->Name)) + "!" +
                      atRva<IMAGE_IMPORT_BY_NAME>(module, thunk->u1.AddressOfData)->Name);
  }
  return out;
}

std::optional<SectionInfo> sectionOf(HMODULE module, uint32_t rva) {
  const auto* nt = ntHeaders(module);
  const auto* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    uint32_t size = std::max(section->Misc.VirtualSize, section->SizeOfRawData);
    if (rva >= section->VirtualAddress && rva < section->VirtualAddress + size) {
      char name[9] = {};
      std::copy_n(section->Name, 8, name);
      return SectionInfo{name, section->Characteristics};
    }
  }
  return std::nullopt;
}

uint32_t codeSize(HMODULE module) {
  const auto* nt = ntHeaders(module);
  const auto* section = IMAGE_FIRST_SECTION(nt);
  uint32_t total = 0;
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section)
    if (section->Characteristics & IMAGE_SCN_MEM_EXECUTE) total += section->Misc.VirtualSize;
  return total;
}

namespace {

BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR param) {
  reinterpret_cast<std::vector<unsigned>*>(param)->push_back(language);
  return TRUE;
}

BOOL CALLBACK collectBitmap(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR param) {
  // Named (non-numeric) bitmaps are listed with id 0.
  const unsigned id =
      IS_INTRESOURCE(name) ? static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)) : 0;
  ResourceEntry entry{id, {}};
  EnumResourceLanguagesA(module, type, name, &collectLanguage,
                         reinterpret_cast<LONG_PTR>(&entry.languages));
  reinterpret_cast<std::vector<ResourceEntry>*>(param)->push_back(entry);
  return TRUE;
}

}  // namespace

std::vector<ResourceEntry> bitmapResources(HMODULE module) {
  std::vector<ResourceEntry> out;
  EnumResourceNamesA(module, reinterpret_cast<LPCSTR>(RT_BITMAP), &collectBitmap,
                     reinterpret_cast<LONG_PTR>(&out));
  return out;
}

std::optional<Bitmap> loadBitmap(HMODULE module, unsigned id, unsigned language,
                                 std::string* error) {
  HRSRC found = FindResourceExA(module, reinterpret_cast<LPCSTR>(RT_BITMAP), MAKEINTRESOURCEA(id),
                                static_cast<WORD>(language));
  if (!found) {
    *error = "no bitmap " + std::to_string(id) + " in language " + std::to_string(language);
    return std::nullopt;
  }
  const DWORD size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  const auto* bytes = loaded ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
  if (!bytes || size < sizeof(BITMAPINFOHEADER)) {
    *error = "bitmap " + std::to_string(id) + " is too short";
    return std::nullopt;
  }
  const auto* info = reinterpret_cast<const BITMAPINFOHEADER*>(bytes);
  // Every size below in 64 bits: no header value can wrap it.
  if (info->biSize < sizeof(BITMAPINFOHEADER) || info->biSize > size) {
    *error = "bitmap " + std::to_string(id) + " has a header size of " +
             std::to_string(info->biSize) + " bytes in a resource of " + std::to_string(size);
    return std::nullopt;
  }
  const int64_t height = info->biHeight < 0 ? -int64_t{info->biHeight} : int64_t{info->biHeight};
  if (info->biWidth <= 0 || height <= 0 || info->biWidth > MaxBitmapPixels ||
      height > MaxBitmapPixels) {
    *error = "bitmap " + std::to_string(id) + " says it is " + std::to_string(info->biWidth) +
             " x " + std::to_string(height) + " pixels; the bench draws up to " +
             std::to_string(MaxBitmapPixels) + " each way";
    return std::nullopt;
  }
  Bitmap bitmap;
  bitmap.width = info->biWidth;
  bitmap.height = static_cast<int>(height);
  bitmap.bitCount = info->biBitCount;
  bitmap.compression = info->biCompression;
  bitmap.paletteSize =
      info->biClrUsed ? info->biClrUsed : (info->biBitCount <= 8 ? 1u << info->biBitCount : 0);
  if (bitmap.bitCount != 8 || bitmap.compression != BI_RGB || bitmap.width <= 0 ||
      bitmap.paletteSize > 256) {
    *error = "bitmap " + std::to_string(id) + " is not an uncompressed 8-bit palettised bitmap";
    return std::nullopt;
  }
  const uint64_t stride = (uint64_t(bitmap.width) + 3) & ~uint64_t{3};
  const uint64_t paletteBytes = uint64_t{bitmap.paletteSize} * sizeof(RGBQUAD);
  if (uint64_t{info->biSize} + paletteBytes + stride * uint64_t(bitmap.height) > size) {
    *error = "bitmap " + std::to_string(id) + " is shorter than its header says";
    return std::nullopt;
  }
  const auto* palette = reinterpret_cast<const RGBQUAD*>(bytes + info->biSize);
  const uint8_t* rows = bytes + info->biSize + paletteBytes;
  bitmap.pixels.resize(static_cast<size_t>(bitmap.width) * bitmap.height);
  for (int y = 0; y < bitmap.height; ++y) {
    // Positive heights are stored bottom-up.
    const uint8_t* row = rows + stride * (info->biHeight > 0 ? bitmap.height - 1 - y : y);
    for (int x = 0; x < bitmap.width; ++x) {
      const uint8_t index = row[x];
      const RGBQUAD c = index < bitmap.paletteSize ? palette[index] : RGBQUAD{};
      bitmap.pixels[static_cast<size_t>(y) * bitmap.width + x] =
          (uint32_t{c.rgbRed} << 16) | (uint32_t{c.rgbGreen} << 8) | c.rgbBlue;
    }
  }
  return bitmap;
}

std::optional<std::string> versionString(const std::string& modulePath, const std::string& key) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(modulePath.c_str(), &ignored);
  if (!size) return std::nullopt;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(modulePath.c_str(), 0, size, data.data())) return std::nullopt;
  std::string query = "\\StringFileInfo\\040904b0\\" + key;
  char* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) ||
      !value)
    return std::nullopt;
  return std::string(value, length && value[length - 1] == '\0' ? length - 1 : length);
}

std::optional<FixedVersions> fixedVersions(const std::string& modulePath) {
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(modulePath.c_str(), &ignored);
  if (!size) return std::nullopt;
  std::vector<char> data(size);
  if (!GetFileVersionInfoA(modulePath.c_str(), 0, size, data.data())) return std::nullopt;
  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  if (!VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &length) || !info ||
      length < sizeof *info || info->dwSignature != VS_FFI_SIGNATURE)
    return std::nullopt;
  auto text = [](DWORD ms, DWORD ls) {
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
  };
  return FixedVersions{text(info->dwFileVersionMS, info->dwFileVersionLS),
                       text(info->dwProductVersionMS, info->dwProductVersionLS)};
}

}  // namespace testhost
