// Grid rectification: a tracked calibration grid (grid cell -> image position)
// becomes an undistort map (output pixel -> source pixel) and a redistort map
// (source pixel -> output pixel).
//
// Grid coordinates (gx, gy) are cell numbers, integer at tracked points. Image
// coordinates (x, y) are aspect-scaled: x = u * aspect, y = v with (u, v) from -1
// to 1 across the width and height; the edge-based pixel position is
// ((x / aspect + 1) / 2 * srcW, (y + 1) / 2 * srcH).
//
// The caller fills the source description and the points (trackers or a point
// file) and supplies a sink that saves a finished map; the maps are float planes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

// One grid row (params are gx) or grid column (params are gy), sorted by param.
struct GridLine {
  double key = 0.0;
  std::vector<double> params, xs, ys, x2, y2;
  std::vector<double> work;  // spline set-up scratch, kept between builds

  int32_t Count() const { return static_cast<int32_t>(params.size()); }
  // Inserted after any sample with an equal param.
  void AddSample(double param, double x, double y);
  // Natural splines of x and y over params; false with fewer than 2 samples.
  bool Prepare();
  // Whether t lies within [first - margin, last + margin].
  bool Covers(double t, double margin) const;
  void Clear();
};

// The line with that key in a list sorted by key, inserted when absent.
GridLine& FindOrAddGridLine(std::vector<GridLine*>& list, double key);

// Per-worker scratch of the mappings and map writers.
struct GridWorkCache {
  std::vector<float> row;
  std::vector<uint8_t> mask;
  GridLine acrossCols, acrossRows;
  uint64_t generation = 0;  // of the grid the cross lines were built from; 0 none
  std::vector<GridLine> columnLines;  // undistort map: the curve of constant gx per output column
  GridWorkCache() { acrossCols.key = acrossRows.key = -1.0; }
  void Free();
};

// Image position and its tangents at a grid point.
struct GridMapping {
  double x = 0.0, y = 0.0;
  double dxdgx = 0.0, dydgx = 0.0, dxdgy = 0.0, dydgy = 0.0;
};

struct GridCellBox {
  int32_t minX = 1 << 30, minY = 1 << 30, maxX = -(1 << 30), maxY = -(1 << 30);
};

// Builds a cross line at t from lines (columns when fromColumns); returns its sample count.
int32_t BuildCrossLine(GridLine& cross, bool fromColumns, const std::vector<GridLine*>& lines,
                       const std::vector<uint8_t>& filled, const GridCellBox& box, int32_t stride, double t,
                       double margin);

// Cancel and progress of a run, answered by the caller; may be called from workers.
class RectifyProgress {
 public:
  virtual ~RectifyProgress() = default;
  virtual bool CancelRequested() = 0;
  // percent 0 .. 100 over both maps; text such as "Undistort map: 12/1080".
  virtual void Report(int32_t percent, const std::string& text) = 0;
  // "Writing undistort map" and the like.
  virtual void SetMessage(const std::string& text) { (void)text; }
};

// A finished map: RGB floats (3 per pixel) and an optional mask plane.
struct RectifyMap {
  int32_t width = 0, height = 0;
  std::vector<float> rgb;
  std::vector<uint8_t> mask;  // empty without the alpha option
  float* Row(int32_t y) { return rgb.data() + static_cast<size_t>(y) * static_cast<size_t>(width) * 3; }
};

// Saves a map to path (format by its extension); false with err set on failure.
using RectifyMapSaver = std::function<bool(const std::string& path, const RectifyMap& map,
                                           const std::string& compression, double pixelAspect, std::string& err)>;

// Whether an image point (u, v) of the shot belongs to the camera object (not
// hidden by a mask); by default every point does.
using RectifyVisibility = std::function<bool(double u, double v)>;

class GridRectifier {
 public:
  // ---- source ----
  int32_t srcW = 1920, srcH = 1080;
  double aspect = 16.0 / 9.0, invAspect = 9.0 / 16.0, pixelAspect = 1.0, plateW = 36.0;
  double lineMargin = 1.25;
  int32_t frame = 0;

  // ---- points and grid ----
  std::vector<Point> gridPts, imagePts;
  GridCellBox box;
  std::vector<GridLine*> columns, rows;
  std::vector<uint8_t> filled;   // occupancy bits over box
  int32_t filledStride = 0;       // bytes per row of filled
  std::vector<int32_t> cellIndex; // point index per cell, -1 none

  // ---- options ----
  int32_t onePass = 0, keepSharp = 0, mult16 = 0, squarePixels = 0, sameAspect = 0, writeAlpha = 0, clampMaps = 0;
  double border = 0.1;
  int32_t padding = 4;
  std::string compression;
  int32_t fixedW = 0, fixedH = 0;
  int32_t flags = 0;
  int32_t limitMinX = -1000, limitMinY = -1000, limitMaxX = 1000, limitMaxY = 1000;
  std::string pointFile;
  int32_t frameStart = 0, frameEnd = -1;
  int32_t latticeRows = 18;
  int32_t weightMode = 0;
  double weightOffset = 1.0;
  int32_t tiltCount = 0;
  double gridSpacing = 1.0, gridDistance = 100.0;

  // ---- framing ----
  double extMinX = 0, extMinY = 0, extMaxX = 0, extMaxY = 0;
  int32_t outW = 0, outH = 0;
  double outAspect = 0, outPixelAspect = 1;
  int32_t liveX0 = 0, liveY0 = 0, liveX1 = 0, liveY1 = 0;
  double gridToOutSX = 1, gridToOutOX = 0, gridToOutSY = 1, gridToOutOY = 0;
  double outToGridSX = 1, outToGridOX = 0, outToGridSY = 1, outToGridOY = 0;
  double plateWidthOut = 0;
  bool plateWidthKnown = false;

  // ---- RectiFit ----
  double centreX = 0, centreY = 0, scaleX = 1, scaleY = 1;
  Matrix fitA, fitCoef, fitRhs;
  std::vector<double> fitBaseW, fitW;
  int32_t fitMask[65] = {};
  double fitRms = 0, fitMax = 0, fitPct = 0, fitPctErr = 0;
  int32_t fitSolves = 0, fitRebuilds = 0;  // counts of the last RectiFit, for callers and tests
  std::vector<int32_t> fitRebuildPasses;
  bool usedPointFile = false;

  // ---- run ----
  std::string log;
  RectifyProgress* progress = nullptr;
  RectifyVisibility visible;  // empty: every point is visible
  RectifyMapSaver saver;
  std::mutex progressLock;
  int32_t mapDone = 0, mapTotal = 0, mapNextPct = 0;
  std::atomic<bool> cancelled{false};
  ParallelTaskPool* pool = nullptr;  // null: the process-wide pool

  GridRectifier() = default;
  // Source size, image aspect, pixel aspect and plate width in mm.
  GridRectifier(int32_t w, int32_t h, double imageAspect, double pixAspect, double plateWidth);
  ~GridRectifier();
  GridRectifier(const GridRectifier&) = delete;
  GridRectifier& operator=(const GridRectifier&) = delete;

  // ---- grid lines and mappings ----
  void AddPoint(double gx, double gy, double x, double y);
  void ClearGrid();
  void BuildGridLines();
  bool CellFilled(int32_t cx, int32_t cy) const;
  int32_t CellPoint(int32_t cx, int32_t cy) const;
  uint64_t generation = 1;  // changes whenever the lines are rebuilt

  // pixel: source pixel position (edge-based); any output may be null.
  bool GridToImage(const Point& g, GridWorkCache& cache, Point* pixel, GridMapping* map, bool* inside) const;
  // 0 failure, 1 found inside, -1 found outside the covered range.
  // The crossing of V (constant gx, over gy) and H (constant gy, over gx) near g.
  void CrossLinesImage(const GridLine& V, const GridLine& H, const Point& g, Point* pixel, GridMapping* map,
                       bool* inside) const;
  int32_t ImageToGrid(const Point& image, const Point& start, GridWorkCache& cache, Point& grid,
                      bool* inside) const;
  Point NearestGridPoint(const Point& image) const;
  double MeanGridSpacing() const;

  // ---- options and run ----
  bool ParseOptions(const std::string& opts, std::string& message);
  // Reads "frame gx gy x y" lines; returns the points added.
  int32_t ReadPointFile();
  // The grid cell of a tracker name "Grid%dx%d"; false for other names.
  static bool ParseGridTrackerName(const char* name, int32_t& gx, int32_t& gy);
  // Points must already be added (trackers) unless the options name a point file.
  bool Run(int32_t runFrame, const std::string& undistortPath, const std::string& redistortPath,
           const std::string& options, std::string& message);
  void LogSettings(std::string& message, double seconds) const;

  // ---- RectiFit ----
  bool RectiFit();
  void FitAllocate();
  void FitBuildSystem();
  void FitReweightSolve();
  double FitReport(int32_t kind);
  bool FitTryCell(int32_t x, int32_t y);
  std::string fitPrint;  // the coefficient print-out of the last solve

  // ---- tilt ----
  bool FindTilt();
  Point MarchToEdge(const Point& start, const Point& dir) const;
  struct TiltPair {
    double x1, y1, x2, y2;
    int32_t kind;
  };
  int32_t CollectTiltPairs(std::vector<TiltPair>& pairs, int32_t cx, int32_t cy, const Point& offset) const;
  void ApplyTilt(double tilt, double pan, double roll);
  double tiltAngles[3] = {0, 0, 0};

  // ---- framing ----
  bool PlanOutput(std::string& message);
  void RecenterGrid();
  void AutoOutputSize(double a, double b);
  void RowRuns(std::vector<int32_t>& first, std::vector<int32_t>& runEnd) const;
  // {minX, minY, maxX, maxY}
  void LargestCentredRect(double A, const std::vector<int32_t>& first, const std::vector<int32_t>& runEnd,
                          double rect[4]) const;
  void UpdatePlateWidth();

  // ---- maps ----
  float FillValue() const { return writeAlpha == 2 ? 0.0f : 1.0f; }
  // Fill the maps; false when cancelled.
  bool FillUndistortMap(RectifyMap& map);
  bool FillRedistortMap(RectifyMap& map);
  void ReportMapProgress(int32_t kind);
  void EncodePixel(float* px, uint8_t* m, double X, double Y, int32_t wt, int32_t ht, bool inside) const;
  int32_t Workers() const;
  bool IsCancelled();

  void Logf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// printf into a std::string.
std::string RectFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
