// Lasso selection in the camera view: the inside rule of a lasso polygon
// drawn with the mouse (winding number, so a loop drawn twice or a figure of
// eight still selects what it encloses), the parallel task that marks the
// view object's trackers inside it, the rectangular lasso, and the lasso of a
// roto spline's control points.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "scene/map3d.h"
#include "tracking/trkrow.h"

class SceneDoc;
class TrkAxs;

// Coordinates beyond this (normalised image units) are never inside a lasso.
constexpr double kLassoFar = 1e6;

// A lasso polygon, ready for many inside tests. The box is cut into bands
// at the vertices' heights, so an edge that meets a band mostly spans it,
// and each band into cells across. A cell holds the winding count of the
// spanning edges that lie clear to its right and the few that come near it;
// a test adds the crossings of those few, and of the band's edges that end
// within it and reach past the cell (only where the polygon has more heights
// than bands). Edges are classed with margins far above the rounding of the
// side test, so the answer is the plain winding number's over every edge.
class LassoPolygon {
 public:
  // The first n points of pts (the polygon without its closing point).
  LassoPolygon(const Point* pts, int32_t n);
  explicit LassoPolygon(const std::vector<Point>& pts) : LassoPolygon(pts.data(), static_cast<int32_t>(pts.size())) {}

  // False for fewer than 3 distinct points or a vertex that is not finite
  // or lies beyond kLassoFar: such a polygon encloses nothing.
  bool Usable() const { return usable_; }
  // Non-zero winding number; a point that is not finite or lies beyond
  // kLassoFar is outside.
  bool Inside(double x, double y) const { return InBox(x, y) && BandWinding(x, y) != 0; }
  bool Inside(const Point& p) const { return Inside(p.x, p.y); }
  // The winding number itself (0 for an unusable polygon or a far point).
  int32_t Winding(double x, double y) const { return InBox(x, y) ? BandWinding(x, y) : 0; }
  // Within the rows and columns where the winding number can be non-zero:
  // the polygon's box without its top row (the half-open row rule leaves it
  // alone, and a point beside the polygon sees as many upward as downward
  // crossings on one side). False for an unusable polygon, a point that is
  // not finite and one beyond kLassoFar.
  bool InBox(double x, double y) const { return (y >= minY_) & (y < maxY_) & (x >= minX_) & (x <= maxX_); }

  // The winding numbers of n points that are all in the box, as Winding
  // gives them. A polygon of few edges counts every edge at each point,
  // several points at once; a larger one looks each point up in its bands.
  void WindingOfBoxed(const double* xs, const double* ys, int32_t n, int32_t* wn) const;

  // Polygons of at most this many edges take the direct count.
  static constexpr int32_t kLassoDirectEdges = 16;

  // The most bands, and about how many pieces of edges spanning bands the
  // bands are chosen to hold at most. A polygon with more distinct heights
  // than bands has bands that some edges only partly cross.
  static constexpr int32_t kLassoBands = 1024;
  static constexpr int32_t kLassoPieces = 1 << 16;

 private:
  struct Edge {
    double x0, y0, x1, y1;
  };
  struct Band {
    double x0, x1, scale;  // the cells' span across and cells per unit
    int32_t cols;
    uint32_t cell;     // the band's first cell
    uint32_t partial;  // the band's first edge in partial_
  };
  struct Cell {
    int32_t base;      // the winding count of the spanning edges clear to the right
    uint32_t first;    // the cell's near edges: first up to the next cell's first
    uint32_t partial;  // how many of the band's partial edges the cell tests
  };
  // The winding number of a point in the box.
  int32_t BandWinding(double x, double y) const;
  struct BandScratch;
  // The construction's steps: the band edges (their count returned), the
  // height look-up, and one band's cells and edges.
  int32_t PlaceRows(const Point* pts, int32_t n);
  void FillLook(int32_t bands);
  void FillBand(int32_t band, const Point* pts, int32_t n, const std::vector<uint32_t>& start,
                const std::vector<int32_t>& spans, BandScratch& s);
  bool usable_ = false;
  double minX_ = 0, maxX_ = 0, minY_ = 0, maxY_ = 0;
  double lookScale_ = 0;              // look-up slots per unit of height
  std::vector<double> rows_;          // band b is [rows_[b], rows_[b + 1])
  struct Slot {
    double top;    // the top of the band
    int32_t band;  // the lowest band a point of the slot may be in
  };
  std::vector<Slot> look_;            // per slot of height
  std::vector<Band> bands_;
  std::vector<Cell> cells_;           // band after band, and one closing cell
  std::vector<Edge> edges_;           // each cell's near edges, cell after cell, and two level ones
  std::vector<Edge> partial_;         // per band, the edges that end within it
  std::vector<double> direct_;        // x0, y0, x1, y1 of every edge, for the direct count
};

// Chunk size of the lasso over n trackers with that many workers: at least
// 32 trackers a chunk and about 16 chunks a worker.
int32_t LassoChunk(int32_t n, int32_t workers);

// The parallel part of the tracker lasso: one mask byte per entry of the
// object's OBJ_TRACKERS list, each written by the worker whose chunk holds
// it. The scene is only read.
class CamLassoTask final : public ParallelTask {
 public:
  // mapper: the view's, prepared for frame. ctrl: the lasso ended with Ctrl
  // (solved 3-D positions count too); onlyVisible3D: a 3-D position counts
  // only for a tracker with a valid 2-D position at the frame.
  CamLassoTask(SceneDoc& doc, Map3DCamView& mapper, int32_t object, const LassoPolygon& polygon, int32_t frame,
               bool ctrl, bool onlyVisible3D);
  void Run(int first, int count, int worker) override;

  int32_t Count() const { return static_cast<int32_t>(trackers_.size()); }
  // The tracker rows, in list order, and their mask bytes (1 inside).
  const std::vector<int32_t>& Trackers() const { return trackers_; }
  const uint8_t* Mask() const { return mask_.get(); }

 private:
  struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  SceneDoc& doc_;
  TrkAxs& axs_;
  Map3DCamView& mapper_;
  const LassoPolygon& polygon_;
  int32_t frame_;
  bool ctrl_, onlyVisible3D_;
  const NodeTab* trackerTable_ = nullptr;
  TrkObjPose pose_;  // the object's placement at the frame (Ctrl lassos)
  std::vector<int32_t> trackers_;
  std::unique_ptr<uint8_t, FreeDeleter> mask_;  // 64-byte aligned, zeroed
};

// Runs the task over its trackers: inline when the pool (null: the
// process-wide one) has no workers, else in chunks of LassoChunk.
void RunCamLassoTask(CamLassoTask& task, ParallelTaskPool* pool = nullptr);

// The trackers of object inside the lasso (polygon without its closing
// point), in list order; the selection is the caller's to apply.
std::vector<int32_t> LassoedTrackers(SceneDoc& doc, Map3DCamView& mapper, int32_t object,
                                     const std::vector<Point>& polygon, int32_t frame, bool ctrl, bool onlyVisible3D,
                                     ParallelTaskPool* pool = nullptr);
// Selects each tracker (with its undo record, in the caller's group).
void SelectTrackers(SceneDoc& doc, const std::vector<int32_t>& trackers);

// A drag as a rectangle: mode -1 takes the setting (the document's
// "rectangular_lasso"), 0 never, 1 always. A rectangular polygon of 2 or 5
// points becomes the 4 corners from its first to its last point; any other
// length stays. Answers the length.
int32_t MakeLassoRect(std::vector<Point>& polygon, int32_t mode, int32_t setting);

// How the spline lasso changes the selected flags of the points inside.
enum LassoSplineMode : int32_t { LASSO_REPLACE = 0, LASSO_ADD = 1, LASSO_REMOVE = 2 };
// The control points (tracks 2 and up) of spline s at the frame tested as
// (x / aspect, y) against the polygon; their selected flags set by the mode.
// Answers how many points are inside; -1 when s is not a spline.
int32_t LassoSplinePoints(SceneDoc& doc, int32_t s, const std::vector<Point>& polygon, int32_t frame,
                          LassoSplineMode mode);

// ---------------------------------------------------------------- the camera view's lasso drag

// The press: one undo group begun, the view's object made active, the
// trackers' selection cleared, a mark set for each move to roll back to,
// and the polygon started at the pressed point.
void CamLassoBegin(SceneDoc& doc, int32_t object, const Point& first);

// How a lasso ends: two points or more select ("Lasso Selection", the
// polygon kept as the last lasso); a plain click clears the selection
// ("Clear Selection"); a Ctrl click changes nothing (no undo step).
enum CamLassoEndKind : int32_t { CAMLASSO_SELECTED = 0, CAMLASSO_CLEARED = 1, CAMLASSO_NOTHING = 2 };
struct CamLassoEnd {
  CamLassoEndKind kind;
  const char* label;  // the undo step's name; null for none
};
CamLassoEnd CamLassoDecideEnd(size_t points, bool ctrl);

// The release: the group ended as CamLassoDecideEnd says, the polygon cleared.
CamLassoEnd CamLassoFinish(SceneDoc& doc, bool ctrl);
// A cancelled lasso: the polygon cleared, the group abandoned.
void CamLassoAbandon(SceneDoc& doc);
