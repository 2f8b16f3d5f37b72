// Writes the scan table's images as the fuzzer's seed corpus.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "wave_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_wave_corpus DIR\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  int n = 0;
  for (const auto& c : waveimages::scanCases()) {
    std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(c.image.data()),
              static_cast<std::streamsize>(c.image.size()));
    if (!out) {
      std::cerr << "write_wave_corpus: cannot write into " << dir << "\n";
      return 1;
    }
  }
  std::cout << "wrote " << n << " seed images into " << dir << "\n";
  return 0;
}
