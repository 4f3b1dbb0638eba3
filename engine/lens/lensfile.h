// Lens files (".lni": an XML radial table plus preprocessor settings), map
// images as lenses, and the process-wide cache of lens maps by name.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "lens/calimap.h"

// Lens files larger than this are refused.
constexpr int64_t kMaxLensFileSize = 16 << 20;

// A map image as float planes (R, G, B) and an optional 8-bit mask.
struct MapImage {
  int32_t w = 0, h = 0;
  std::vector<float> r, g, b;
  std::vector<uint8_t> mask;  // empty: no mask plane
};
// Reads a float or 16-bit map image in process; installed by the lens-file scan (solver/lensscan.h).
using MapImageLoader = bool (*)(const char* path, MapImage& out);
void SetMapImageLoader(MapImageLoader loader);

// A lens given as an undistort map image and an optional redistort companion.
class ImageMapCali : public CaliMap {
 public:
  // suffix: appended to the base name for the redistort map ("Redistort").
  ImageMapCali(const char* path, const char* suffix);
  // From images in memory (either may be empty, w = 0).
  ImageMapCali(MapImage undistort, MapImage redistort);
  int32_t IsValid() const override { return undistortMap.w > 0 ? 1 : 0; }
  int32_t NeedsWholeSource() const override { return 1; }
  int32_t IsImageMap() const override { return 1; }
  Point Distort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  Point Undistort(Point& out, const Point& in, double aspect, int32_t* valid) const override;
  Point InvertSearch(Point& out, const Point& in, int32_t* valid) const;

  MapImage undistortMap, redistortMap;

 private:
  static Point Sample(const MapImage& m, const Point& in);
  bool PixelValid(int32_t x, int32_t y) const;
  double Distance(int32_t x, int32_t y, double tR, double tG) const;
};

// The redistort companion's path: the base name with the suffix appended.
std::string RedistortPath(const std::string& path, const std::string& suffix);

// The table-driven map of a lens file.
class TabLensCali : public CaliMap {
 public:
  static TabLensCali* Load(const char* path);
};

// The extension from the last "." (empty when only digits follow it, or
// none comes before a separator); skipDrive leaves a "X:" prefix alone.
std::string LensFileExtension(const std::string& path, bool skipDrive = false);
// A regular file (no device, pipe or socket) of at most maxSize bytes.
bool IsReadableRegularFile(const char* path, int64_t maxSize, int64_t* fileTime);

// A new map (no reference) for a lens file or a map image; null on failure.
CaliMap* LoadLensCali(const char* path, const char* mapSuffix = "Redistort");

// The .lni presets of the script folders: first line "<Lens title=..." or "//LENS title".
struct LensPreset {
  std::string title, path;
};
std::vector<LensPreset> ScanLensPresets(const std::vector<std::string>& folders);

// The SETTINGS children of a lens file in document order (tag, text); false
// when the file is not a readable lens file.
struct LensSetting {
  std::string tag, text;
};
bool ReadLensFileSettings(const char* path, std::vector<LensSetting>& out);

class LensCaliCache {
 public:
  LensCaliCache();
  ~LensCaliCache();
  LensCaliCache(const LensCaliCache&) = delete;
  LensCaliCache& operator=(const LensCaliCache&) = delete;

  void ScanLensFiles(const std::vector<LensPreset>& presets);
  // With one reference added for the caller; null for an empty or unloadable name.
  CaliMap* GetLensFileCali(const std::string& name);
  void ReloadLensCali(const std::string& path);
  void ForgetLensCali(const std::string& title);
  void ReloadLensCaliAt(int32_t index);
  // The path of the last entry named `name`, else the name itself.
  std::string PathOf(const std::string& name);
  int32_t Count();
  std::string NameAt(int32_t index);
  // Every entry's name in table order, taken under the lock in one go.
  std::vector<std::string> Names();
  CaliMap* NullMap() const { return nullMap_; }
  std::string mapSuffix = "Redistort";

 private:
  void Sort();
  std::mutex lock_;
  std::vector<CaliMap*> entries_;
  CaliMap* nullMap_;
};

// The process-wide cache (made on first use; start-up makes it first).
LensCaliCache& TheLensCaliCache();
