// Native helper of the burn-in checks, built against the engine library:
// writes the normal glyph strip as a 32-bit bitmap file.
//   zvburnstrip FILE
#include <cstdio>
#include <vector>

#include "viewmodel/persp/perburn.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zvburnstrip FILE\n");
    return 2;
  }
  const std::vector<uint8_t> bmp = BurnStripBitmap(BurnStripKind::normal);
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  const bool ok = std::fwrite(bmp.data(), 1, bmp.size(), f) == bmp.size();
  return std::fclose(f) == 0 && ok ? 0 : 1;
}
