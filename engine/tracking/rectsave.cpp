/*
 * Copies a rectification map row by row into a temporary float image, adds the mask rows if the
 * map has them and the image accepts a mask, and saves it.
 */
#include "tracking/rectsave.h"

#include "imageio/movout.h"
#include "imaging/image.h"

bool SaveRectifyMapImage(const std::string& path, const RectifyMap& map, const std::string& compression,
                         double pixelAspect, std::string& err) {
  ImgBuffer* img = NewGenericFloat(map.width, map.height, 1.0f);
  if (!img) {
    err = "Not enough memory for the map image.";
    return false;
  }
  RectifyMap& m = const_cast<RectifyMap&>(map);
  for (int32_t y = 0; y < map.height; ++y) img->PutRowFloat(0, y, map.width, m.Row(y));
  if (!map.mask.empty() && img->SetMaskState(1) != 0)
    for (int32_t y = 0; y < map.height; ++y)
      img->PutMaskRow(0, y, map.width, map.mask.data() + static_cast<size_t>(y) * static_cast<size_t>(map.width));
  const bool ok = SaveImageFile(path.c_str(), img, compression.c_str(), pixelAspect);
  // Released before the result is examined, so a failed write frees the image too.
  img->Release();
  if (!ok) err = "Couldn't write " + path;
  return ok;
}
