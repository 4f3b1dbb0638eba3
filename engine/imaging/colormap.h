// Colour lookup tables read from LUT files (.cube, .1dlut, .3dl, .csp, .ilut,
// .olut): an optional 3-D grid of output colours and up to three 1-D curves
// applied before it, and their application to 16-bit and float pixels.
//
// A map is immutable once read and shared by reference; the count changes
// atomically, so maps may be released on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A 1-D curve through knots with ascending x, with its 16-bit table.
struct ColorMapCurve {
  std::vector<double> x, y;
  std::vector<uint16_t> table;  // 65536 entries: output for each 16-bit input

  // Linear interpolation between the knots, the end values outside them.
  double Eval(double v) const;
};

// The curve through the knots, or null when there is none: fewer than two
// knots, lengths that differ, the identity (within 2^-17 from 0 to 1), or
// every segment outside [0, 1].
std::unique_ptr<ColorMapCurve> MakeColorMapCurve(const std::vector<double>& x, const std::vector<double>& y);

class ColorMap {
 public:
  std::atomic<int32_t> refs{0};
  std::string name;  // cache key: base name, a .cube title, or the path
  std::string path;  // as the loader was given it
  int64_t fileTime = 0;  // last modification, nanoseconds since the epoch

  int32_t nr = 0, ng = 0, nb = 0;  // grid points per axis, 0 without a grid
  int32_t mr = 0, mg = 0, mb = 0;  // highest index per axis
  std::vector<uint64_t> grid16;    // per entry red, green, blue, 0 as 16-bit lanes (red lowest)
  std::vector<float> gridF;        // per entry red, green, blue
  int32_t fillOrder = 0;           // 0 the file lists red fastest, 1 blue fastest
  int32_t cur[3] = {0, 0, 0};      // fill cursor (red, green, blue index)
  std::unique_ptr<ColorMapCurve> curve[3];  // red, green, blue; null is identity

  // Zeroed grids for nr, ng, nb; the cursor is left as it is.
  void AllocTables();
  // Stores one entry at the cursor and advances it in the fill order.
  void AddEntry(float r, float g, float b);
  size_t Index(int32_t ir, int32_t ig, int32_t ib) const {
    return (static_cast<size_t>(ir) * ng + ig) * nb + ib;
  }
  bool HasCurves() const { return curve[0] || curve[1] || curve[2]; }
};

// Largest grid size per axis and largest 1-D row count a file may ask for.
constexpr int32_t kColorMapMaxGrid = 256;
constexpr int32_t kColorMapMaxRows = 65536;

// Reads a LUT file into a new map (count 0). Null for a path that is not a
// regular file, cannot be read or has another extension (error left empty),
// or for a file the reader refuses (error holds the message to show).
// keyedByPath: the map's name becomes the path.
ColorMap* LoadColorMapFile(const char* path, bool keyedByPath, std::string* error = nullptr);
// Takes and drops a reference; the last release frees the map.
void RetainColorMap(ColorMap* map);
void ReleaseColorMap(ColorMap* map);

// count pixels of four uint16 lanes (red, green, blue, fourth); in and out may
// be the same row. The fourth lane of out is written 0 only with a grid.
void ApplyColorMap16(const ColorMap& map, const uint16_t* in, uint16_t* out, int32_t count);
// count pixels of three floats; in and out may be the same row.
void ApplyColorMapFloat(const ColorMap& map, const float* in, float* out, int32_t count);

// A LUT file found in the script folders: its title (file name without folder
// and extension) and its path.
struct ColorMapFileEntry {
  std::string title, path;
};

// The LUT files (the six extensions, any case) directly inside the folders, in
// folder order and, within a folder, by name.
std::vector<ColorMapFileEntry> ScanColorMapFiles(const std::vector<std::string>& folders);

// Reader messages go here once the cache lock is released; the program's hook
// passes them to the user-interface thread. Null drops them.
using ColorMapReportFn = void (*)(const std::string& text);
ColorMapReportFn SetColorMapReport(ColorMapReportFn fn);

// The program's maps, sorted by name (bytes compared unsigned), each entry
// holding one reference. Every operation runs under one lock.
class ColorMapCache {
 public:
  ColorMapCache() = default;
  ColorMapCache(const ColorMapCache&) = delete;
  ColorMapCache& operator=(const ColorMapCache&) = delete;
  ~ColorMapCache();

  // A new reference to the map cached under the name, or the file of that
  // path loaded and cached under its path; null for an empty name or a
  // failed load (the table unchanged).
  ColorMap* Acquire(const std::string& name);
  // Loads entry i's file again (keyed as it was); answers the new index of
  // the entry, or -1 for a bad index or a failed load (the entry removed).
  int32_t ReloadAt(int32_t index);
  // Loads the file keyed by path, replacing an entry of the same name.
  bool AddFile(const std::string& path);
  // Keeps the listed maps whose file time is unchanged, loads the others
  // keyed by name; maps cached by path leave the table.
  void Rescan(const std::vector<ColorMapFileEntry>& list);
  int32_t Count() const;
  std::string NameAt(int32_t index) const;
  // Every name in table order, taken under the lock in one go.
  std::vector<std::string> Names() const;

 private:
  ColorMap* Load(const std::string& path, bool byPath, std::vector<std::string>& errors);
  void Sort();
  mutable std::mutex mu_;
  std::vector<ColorMap*> table_;
};
