/*
 * Works out in view pixels what the preprocessor preview shows, picks trackers by click or lasso,
 * and fetches the preview's bitmap. PlanPrepPreview rebuilds the warp plan first and then maps
 * outlines, checklines and trackers through the PrepUI's view mapping. Tracker picking uses the
 * same pixel list as drawing, so a hit matches what is on screen. A lasso keeps one undo group
 * open from its begin to its end or cancel, with drag_mode 8 marking it as running.
 */
#include "viewmodel/prep/prepdraw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "imaging/dispgamma.h"
#include "numeric/winding.h"
#include "prefs/prefs.h"
#include "scene/objects.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "imaging/image.h"
#include "prep/prepwarp.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/uistate.h"

namespace {

// The kind names the image plane the point is given in; the result is in view pixels.
PrepPx Px(const PrepUI& ui, const Point& p, int32_t kind) {
  PrepPx q;
  ui.ViewPointFromImage(p, kind, q.x, q.y);
  return q;
}

// The image as bottom-up 24-bit rows.
bool ToBitmap(ImgBuffer& img, PrepBitmap& out) {
  const int32_t w = img.Wid(), h = img.Hei();
  if (w <= 0 || h <= 0) return false;
  const size_t row = static_cast<size_t>(DisplayRowBytes(w, 24));
  out.width = w, out.height = h;
  out.bits.assign(row * static_cast<size_t>(h), 0);
  // Image row 0 is written last in memory: with three rows, row 0 goes to slot 2. The buffer was
  // zeroed, so any padding at the row ends stays 0.
  for (int32_t y = 0; y < h; ++y) img.GetRow8(0, y, w, out.bits.data() + static_cast<size_t>(h - 1 - y) * row);
  return true;
}

}  // namespace

// The two bits are independent and may both be set. A result of 0 makes PrepPreviewBitmap take the
// finished camera frame instead of running the preprocessor.
int32_t PrepPreviewFlags(const PrepUI& ui, int32_t filterState) {
  return (filterState != 0 ? PREP_GEOMONLY : 0) | (ui.dtype == PREP_PLANE_PADDED ? PREP_LENSONLY : 0);
}

// A straight edge may become curved in the view, so each side is mapped in 12 pieces. The outline
// has 49 points, the last repeating the first.
std::vector<PrepPx> PrepMappedRect(const PrepUI& ui, double x0, double y0, double x1, double y1, int32_t kind) {
  const Point c[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  std::vector<PrepPx> out;
  out.push_back(Px(ui, c[0], kind));
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t i = 1; i <= 12; ++i) {
      const Point& a = c[side];
      const Point& b = c[side + 1];
      // The double product comes before the division, so no integer division occurs: on a side
      // from -1 to 1, i = 3 gives -1 + 2 * 3 / 12 = -0.5.
      out.push_back(Px(ui, Point(a.x + (b.x - a.x) * i / 12, a.y + (b.y - a.y) * i / 12), kind));
    }
  return out;
}

std::vector<PrepGridSeg> PrepLatLongGrid(const PrepUI& ui, const PrepRect& view) {
  const int32_t kind = ui.dtype == PREP_PLANE_PADDED ? PREP_PT_FINAL : PREP_PT_PADDED;
  // One 32nd of the view's width, the longest horizontal run a dash may have: 30 pixels in a view
  // 960 wide.
  const int32_t reach = view.Width() >> 5;
  std::vector<PrepGridSeg> out;
  auto piece = [&](const Point& a, const Point& b, bool major) {
    PrepGridSeg g{Px(ui, a, kind), Px(ui, b, kind), major};
    // A dash whose ends land on opposite sides of the view would be drawn straight across it, so
    // it is dropped.
    if (std::abs(g.b.x - g.a.x) <= reach) out.push_back(g);
  };
  for (int32_t lat : {60, 30, 0, -30, -60}) {
    const double y = lat / 90.0;
    const int32_t c = lat == 0 ? 3 : 1;
    // Dashes start every 6 degrees and are 1 degree long, or 3 on the equator. The last starts at
    // 176 and ends at 179 at most, so none runs past the edge at 180.
    for (int32_t lon = -178; lon <= 176; lon += 6) piece(Point(lon / 180.0, y), Point((lon + c) / 180.0, y), lat == 0);
  }
  // 180 is not listed because it is the same meridian as -180.
  for (int32_t lon : {-180, -120, -60, 0, 60, 120}) {
    const double x = lon / 180.0;
    const int32_t c = lon == 0 ? 3 : 1;
    for (int32_t lat = -88; lat <= 86; lat += 6) piece(Point(x, lat / 90.0), Point(x, (lat + c) / 90.0), lon == 0);
  }
  return out;
}

void PlanPrepPreview(PrepUI& ui, const PrepRect& view, int32_t flags, PrepPaint& out) {
  out = PrepPaint();
  out.flags = flags;
  if (!ui.doc) return;
  SceneDoc& doc = *ui.doc;
  // Comes before the first Px call, so that the points below are mapped with the plan for this
  // view and these flags.
  ui.RebuildWarpPlan(&view, flags);
  const int32_t shown = ui.dtype == PREP_PLANE_FINAL ? PREP_PT_FINAL : PREP_PT_PADDED;
  const PrepPx p0 = Px(ui, Point(-1, -1), shown), p1 = Px(ui, Point(1, 1), shown);
  // The right and bottom edges are exclusive, hence the added pixel.
  out.image = {p0.x, p0.y, p1.x + 1, p1.y + 1};
  const bool vr = ShotIs360(doc, ui.shot);
  if (!vr)
    out.other = PrepMappedRect(ui, -1, -1, 1, 1, ui.dtype == PREP_PLANE_PADDED ? PREP_PT_FINAL : PREP_PT_PADDED);
  else if (ui.show_trackers)
    out.grid = PrepLatLongGrid(ui, view);
  if (!ShotRow(doc, ui.shot).Int(SHOT_PREAPPLY, 0) && !vr) {
    // Centre x and y, then half width and half height; the initial values cover the whole image
    // from -1 to 1.
    double r[4] = {0, 0, 1, 1};
    // During a region drag the working copy is drawn, so the outline follows the mouse rather than
    // the stored region.
    if (ui.drag_mode == 1 || ui.drag_mode == 2)
      std::memcpy(r, ui.roi_work, sizeof r);
    else
      GetShotRoiAt(doc, ui.shot, ui.CurrentFrame(true), &r[0], &r[1], &r[2], &r[3]);
    out.roi = true;
    out.roiOutline = PrepMappedRect(ui, r[0] - r[2], r[1] - r[3], r[0] + r[2], r[1] + r[3], PREP_PT_FINAL);
    out.roiHandle = Px(ui, Point(r[0] + r[2], r[1] + r[3]), PREP_PT_FINAL);
  }
  if (!vr) {
    const int32_t n = static_cast<int32_t>(PrepChecklines.size());
    // A selection number that no longer fits the list counts as none.
    const int32_t sel = PrepChecklineSel >= 0 && PrepChecklineSel / 4 < n ? PrepChecklineSel / 4 : -1;
    const int32_t part = sel >= 0 ? PrepChecklineSel % 4 : -1;
    for (int32_t i = 0; i < n; ++i) {
      PrepCklDraw d;
      d.start = Px(ui, PrepChecklines[size_t(i)].start, PREP_PT_SOURCE);
      d.end = Px(ui, PrepChecklines[size_t(i)].end, PREP_PT_SOURCE);
      d.lineSelected = i == sel && part == 0;
      // Part 0 is the whole line and marks both ends as well; part 1 marks only the start and part
      // 2 only the end. Selection 9 thus marks the start of checkline 2.
      d.startSelected = i == sel && part != 2;
      d.endSelected = i == sel && part != 1;
      out.checklines.push_back(d);
    }
  }
  if (ui.show_trackers) out.trackers = PrepTrackerPixels(ui);
  if (!vr && ShotRow(doc, ui.shot).GyroPathCount(1) > 0) {
    out.poi = true;
    ui.PoiPixel(out.poiAt.x, out.poiAt.y);
  }
  out.centre = Px(ui, Point(0, 0), shown);
}

std::vector<PrepTrackerPx> PrepTrackerPixels(PrepUI& ui) {
  std::vector<PrepTrackerPx> out;
  if (!ui.doc) return out;
  const int32_t obj = ShotCameraObject(*ui.doc, ui.shot);
  if (obj < 0) return out;
  TrkAxs& axs = Trk(*ui.doc);
  const int32_t n = ui.GetFrame();
  // On a solved object a solved tracker shows where its 3-D point projects.
  const bool solvedPath = ObjectRow(*ui.doc, obj).PathCount() > 0;
  Map3DUV map(*ui.doc);
  if (solvedPath) {
    int32_t camera = obj;
    map.Prepare(Transform(), n, camera);
  }
  // Selected trackers are collected apart and appended last, so drawing in list order puts them on
  // top.
  std::vector<PrepTrackerPx> selected;
  for (int32_t i = 0; i < axs.NTrkInObj(obj); ++i) {
    const int32_t t = axs.NthObjTrk(obj, i);
    Point p;
    double fom = 0;
    Vector w;
    const bool projected = solvedPath && axs.GetTrkSolvedWorld(t, n, w) && map.ProjectNdc(w, p);
    // A tracker without a usable projection falls back to its tracked position on this frame, and
    // is left out when that is not valid either.
    if (!projected && !(axs.GetTrkFrame(t, n, p, fom, false) & TRK_VALID)) continue;
    PrepTrackerPx d;
    d.tracker = t;
    d.at = Px(ui, p, PREP_PT_PADDED);
    d.selected = axs.IsTrkSelected(t);
    (d.selected ? selected : out).push_back(d);
  }
  out.insert(out.end(), selected.begin(), selected.end());
  return out;
}

int32_t PrepTrackerAt(PrepUI& ui, int32_t x, int32_t y) {
  const std::vector<PrepTrackerPx> all = PrepTrackerPixels(ui);
  const int32_t r = PickRadius.load();
  // The hit area is a cross of two overlapping bars. With radius 4 and a tracker at x = 100, the
  // horizontal bar takes x from 92 to 109 within 4 pixels of its y; the vertical bar does the same
  // with the axes swapped.
  auto hit = [&](const PrepTrackerPx& d) {
    const int32_t X = d.at.x, Y = d.at.y;
    return (X - r - 4 <= x && x < X + r + 6 && Y - r <= y && y < Y + r + 1) ||
           (X - r <= x && x < X + r + 1 && Y - r - 4 <= y && y < Y + r + 6);
  };
  // Selected trackers are tried first, so where two overlap the click goes to the one drawn on
  // top.
  for (bool sel : {true, false})
    for (const PrepTrackerPx& d : all)
      if (d.selected == sel && hit(d)) return d.tracker;
  return -1;
}

bool PrepSelectTrackerAt(PrepUI& ui, int32_t x, int32_t y, bool shift) {
  if (!ui.doc || ui.doc->holding) return false;
  const int32_t t = PrepTrackerAt(ui, x, y);
  if (t < 0) return false;
  TrkAxs& axs = Trk(*ui.doc);
  // Opened only after a hit, so a click on empty space leaves no undo step and answers false.
  ui.doc->BeginUndo();
  if (shift) {
    axs.SetTrkSelected(t, !axs.IsTrkSelected(t));
  } else {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(t, true);
  }
  ui.doc->AcceptUndo("Select tracker");
  ui.RefreshViews(0);
  return true;
}

// Only adds to the selection and opens no undo group itself; the caller clears or rolls back
// beforehand.
void PrepSelectTrackersInLasso(PrepUI& ui, const std::vector<PrepPx>& lasso) {
  if (!ui.doc || lasso.size() < 3) return;
  std::vector<Point> poly;
  for (const PrepPx& p : lasso) poly.emplace_back(p.x, p.y);
  // The polygon is closed by repeating its first point, and the count handed to WindingNumber
  // leaves that repeat out.
  poly.push_back(poly.front());
  TrkAxs& axs = Trk(*ui.doc);
  for (const PrepTrackerPx& d : PrepTrackerPixels(ui))
    if (WindingNumber(Point(d.at.x, d.at.y), poly.data(), static_cast<int32_t>(poly.size()) - 1) != 0)
      axs.SetTrkSelected(d.tracker, true);
}

void PrepLassoBegin(PrepUI& ui, std::vector<PrepPx>& lasso, int32_t x, int32_t y) {
  if (!ui.doc || ui.doc->holding) return;
  ui.doc->BeginUndo();
  Trk(*ui.doc).ClearTrkSelection();
  // Marked after the clearing, so each rollback during the drag returns to an empty selection, not
  // to the one before the lasso.
  ui.doc->MarkSubUndo();
  lasso.assign(1, PrepPx{x, y});
  ui.drag_mode = 8;
  ui.RefreshViews(0);
}

void PrepLassoMove(PrepUI& ui, std::vector<PrepPx>& lasso, int32_t x, int32_t y) {
  if (ui.drag_mode != 8 || lasso.empty()) return;
  // A point is added once the mouse is more than 4 pixels away on either axis, doubled for each
  // step of dpiShift.
  const int32_t tol = 4 << ui.dpiShift;
  if (std::abs(x - lasso.back().x) <= tol && std::abs(y - lasso.back().y) <= tol) return;
  lasso.push_back(PrepPx{x, y});
  if (UiState(*ui.doc).rectangular_lasso) {
    // A rectangle from the first point to the last.
    std::vector<Point> poly;
    for (const PrepPx& p : lasso) poly.emplace_back(p.x, p.y);
    MakeLassoRect(poly, -1, UiState(*ui.doc).rectangular_lasso);
    lasso.clear();
    for (const Point& p : poly) lasso.push_back(PrepPx{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)});
  }
  if (lasso.size() < 3) return;
  // Takes back the previous move's selection before selecting anew; otherwise trackers the lasso
  // no longer encloses would stay selected.
  ui.doc->RollbackSubUndo();
  PrepSelectTrackersInLasso(ui, lasso);
  ui.RefreshViews(0);
}

void PrepLassoEnd(PrepUI& ui, std::vector<PrepPx>& lasso) {
  if (ui.drag_mode != 8) return;
  ui.drag_mode = 0;
  // The last move has already made the selection. A press without a real drag leaves one point, so
  // the step is just the clearing.
  ui.doc->AcceptUndo(lasso.size() < 2 ? "Clear Selection" : "Lasso Selection");
  lasso.clear();
  ui.RefreshViews(0);
}

void PrepLassoCancel(PrepUI& ui, std::vector<PrepPx>& lasso) {
  if (ui.drag_mode != 8) return;
  ui.drag_mode = 0;
  // Undoes the initial clearing too, bringing back the selection from before the lasso.
  ui.doc->AbandonUndo();
  lasso.clear();
  ui.RefreshViews(0);
}

std::vector<PrepDash> PrepLassoDashes(const std::vector<PrepPx>& lasso) {
  std::vector<PrepDash> out;
  if (lasso.size() < 2) return out;
  constexpr double kDash = 8;
  auto at = [](const PrepPx& a, const PrepPx& b, double t) {
    return PrepPx{static_cast<int32_t>(std::lround(a.x + (b.x - a.x) * t)),
                  static_cast<int32_t>(std::lround(a.y + (b.y - a.y) * t))};
  };
  double s = 0;  // the path's length before the segment
  for (size_t i = 0; i < lasso.size(); ++i) {
    const PrepPx& a = lasso[i];
    // The modulo adds the closing segment from the last point to the first.
    const PrepPx& b = lasso[(i + 1) % lasso.size()];
    const double len = std::hypot(b.x - a.x, b.y - a.y);
    // Repeated points have no length and would divide by zero below.
    if (len <= 0) continue;
    double d = 0;
    while (d < len) {
      // Dashes are counted along the whole path, so the pattern carries on around corners. With 10
      // pixels behind it, a segment starts in dash 1, which ends at 16, so its first piece is 6
      // pixels long and has the odd flag.
      const double k = std::floor((s + d) / kDash);
      const double e = std::min(len, (k + 1) * kDash - s);
      out.push_back(PrepDash{at(a, b, d / len), at(a, b, e / len), static_cast<int64_t>(k) % 2 != 0});
      d = e;
    }
    s += len;
  }
  return out;
}

bool PrepHasSelectedCheckline() {
  return PrepChecklineSel >= 0 && PrepChecklineSel / 4 < static_cast<int32_t>(PrepChecklines.size());
}

bool PrepPreviewBitmap(PrepUI& ui, int32_t flags, PrepBitmap& out) {
  out = PrepBitmap();
  if (!ui.doc) return false;
  SceneDoc& doc = *ui.doc;
  const int32_t f = ui.GetFrame();
  if (flags == 0) {
    DibBuffer buf;
    CamFrameDib d;
    // Only a 24-bit frame is accepted, since the copy below sizes its rows for that depth.
    bool ok = GetCamFrameDib(doc, ui.shot, f, buf, d) && d.header.bitCount == 24;
    if (ok) {
      const size_t bytes = static_cast<size_t>(DisplayRowBytes(d.header.width, 24)) *
                           static_cast<size_t>(d.header.height);
      out.width = d.header.width, out.height = d.header.height;
      // The pixels are copied because the frame and its buffer are released before returning, on
      // success and failure alike.
      out.bits.assign(d.pixels, d.pixels + bytes);
    }
    ReleaseCamFrameDib(d);
    FreeDibBuffer(buf);
    return ok;
  }
  ShotCacheRef cache = DocShotCacheTable(doc).At(ui.shot);
  if (!cache) return false;
  ImgBuffer* raw = ReadShotFrameRaw(*cache, ui.CurrentFrame(true));
  if (!raw) return false;
  ImgBuffer* img = PreprocessShotImage(doc, ui.shot, f, raw, flags);
  // Let go before the result is tested, so a failed preprocessing does not keep the raw frame.
  raw->Release();
  if (!img) return false;
  const bool ok = ToBitmap(*img, out);
  img->Release();
  return ok;
}
