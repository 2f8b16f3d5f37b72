// Writes the scan table's images, and a clip for each format of the player's table,
// as the fuzzers' seed corpus.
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
  auto write = [&](const waveimages::Bytes& image) {
    std::ofstream out(dir / ("seed-" + std::to_string(n++)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
  };
  bool ok = true;
  for (const auto& c : waveimages::scanCases()) ok &= write(c.image);
  for (const auto& c : waveimages::formatCases())
    ok &= write(waveimages::riff({{"fmt ", c.body}, {"data", waveimages::samples(64)}}));
  if (!ok) {
    std::cerr << "write_wave_corpus: cannot write into " << dir << "\n";
    return 1;
  }
  std::cout << "wrote " << n << " seed images into " << dir << "\n";
  return 0;
}
