// The body shared by the image format fuzz targets: the input is written to a
// file and read with both option sets a shot uses; a read either fails with a
// reason or gives a whole image, every row and mask row of which is fetched.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "imageio/reader.h"

using FuzzReadFn = ImgBuffer* (*)(const char* path, const ReadOptions* options, Str* err);

inline int FuzzRead(const uint8_t* data, size_t size, const char* ext, FuzzReadFn read) {
  static const std::string path = [&] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/imgfmt_fuzz-" + std::to_string(getpid()) + ext;
  }();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    ReadOptions o;
    o.wantAlpha = pass;
    o.depth = pass ? IMG_DEPTH_16 : IMG_DEPTH_8;
    Str err;
    ImgBuffer* img = read(path.c_str(), &o, &err);
    if (!img) {
      if (err.Len() == 0) std::abort();  // a failure must say why
      continue;
    }
    std::vector<uint16_t> row(4 * static_cast<size_t>(img->Wid()));
    std::vector<uint8_t> mask(img->Wid());
    for (int y = 0; y < img->Hei(); ++y) {
      img->GetRow16(0, y, img->Wid(), row.data());
      img->GetMaskRow(0, y, img->Wid(), mask.data());
    }
    img->Release();
  }
  unlink(path.c_str());
  return 0;
}
