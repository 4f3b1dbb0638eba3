/*
 * Hands the listed lens files to the lens cache as presets and reads map images into separate
 * float channels, choosing the decoder by the file's extension.
 */
#include "solver/lensscan.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/scriptscan.h"
#include "imageio/dpx.h"
#include "imageio/exr.h"
#include "imageio/png.h"
#include "imageio/reader.h"
#include "imageio/tiffrdr.h"
#include "lens/lensfile.h"

void FileLensPresets(const char* mapSuffix) {
  SetMapImageLoader(LoadMapImage);
  LensCaliCache& cache = TheLensCaliCache();
  cache.mapSuffix = mapSuffix ? mapSuffix : "";
  std::vector<LensPreset> presets;
  for (int32_t i = 0; i < LensFileList.Count(); ++i) presets.push_back({LensFileList[i]->title, LensFileList[i]->path.Text()});
  cache.ScanLensFiles(presets);
}

bool LoadMapImage(const char* path, MapImage& out) {
  std::string ext = LensFileExtension(path);
  // The characters go in as unsigned because tolower is undefined for negative values.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = IMG_DEPTH_FLOAT;
  ImgBuffer* b = nullptr;
  if (ext == ".exr") {
    b = ReadEXRFile(path, &o);
  } else if (ext == ".tif" || ext == ".tiff") {
    b = ReadTIFFImage(path, &o);
  } else if (ext == ".dpx") {
    b = ReadDPXImage(path, &o);
  } else if (ext == ".png") {
    b = ReadPNGImage(path, &o);
  }
  // An unknown extension ends here as well, with out left untouched.
  if (!b) return false;
  const int32_t w = b->Wid(), h = b->Hei();
  out = MapImage();
  // An image needs at least two pixels each way; a smaller one is refused with out already
  // emptied. The buffer is released on this path too.
  if (w < 2 || h < 2) {
    b->Release();
    return false;
  }
  out.w = w;
  out.h = h;
  const size_t n = static_cast<size_t>(w) * h;
  out.r.resize(n);
  out.g.resize(n);
  out.b.resize(n);
  std::vector<float> row(static_cast<size_t>(w) * 3);
  // The mask plane stays empty unless the mask state is 1.
  const bool mask = b->MaskState() == 1;
  if (mask) out.mask.resize(n);
  for (int32_t y = 0; y < h; ++y) {
    b->GetRowFloat(0, y, w, row.data());
    for (int32_t x = 0; x < w; ++x) {
      // Rows are stored one after another: in an image 4 wide, x = 1 of row 2 is element 9.
      const size_t i = static_cast<size_t>(y) * w + x;
      out.r[i] = row[3 * x];
      out.g[i] = row[3 * x + 1];
      out.b[i] = row[3 * x + 2];
    }
    if (mask) b->GetMaskRow(0, y, w, out.mask.data() + static_cast<size_t>(y) * w);
  }
  b->Release();
  return true;
}
