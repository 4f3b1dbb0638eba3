/*
 * Turns the state of a PrepUI into what its preview paints: a plan of outlines, handles and
 * checklines in view pixels, and a 24-bit bitmap of the frame. PlanPrepPreview rebuilds the
 * window's warp plan first, because the mapping of points to pixels depends on it. The flags from
 * PrepPreviewFlags go to both the plan and the bitmap, and for the bitmap they also choose between
 * the finished camera frame and a fresh preprocessing run. Checklines and their selection are
 * shared globals that the mouse tools change.
 */
#include "viewmodel/prepdraw.h"

#include <cstring>

#include "imaging/dispgamma.h"
#include "imaging/image.h"
#include "prep/prepwarp.h"
#include "scene/doc.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/fetchbuild.h"
#include "shots/prepckl.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "viewmodel/camgeom.h"

namespace {

// An attribute that is not stored as an integer reads as 0, so the flags tested below count as
// off.
int32_t ShotInt(const SceneDoc& doc, int32_t shot, int32_t attr) {
  return doc.GetSafeType(A_SHOT, shot, attr) == DT_INT ? doc.GetInt(A_SHOT, shot, attr) : 0;
}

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
  // Image row y goes to row h - 1 - y of the buffer: with 480 rows, row 0 is written to row 479.
  // Bytes past the pixels of a row stay zero from the assign.
  for (int32_t y = 0; y < h; ++y) img.GetRow8(0, y, w, out.bits.data() + static_cast<size_t>(h - 1 - y) * row);
  return true;
}

}  // namespace

// The two bits combine freely. The result is 0 only for the final plane with filterState 0, the
// one case in which PrepPreviewBitmap uses the finished camera frame.
int32_t PrepPreviewFlags(const PrepUI& ui, int32_t filterState) {
  return (filterState != 0 ? PREP_GEOMONLY : 0) | (ui.dtype == PREP_PLANE_PADDED ? PREP_LENSONLY : 0);
}

// Answers 49 points, the first corner plus 12 for each side, and the last repeats the first to
// close the outline. The steps let the outline follow edges that the mapping bends.
std::vector<PrepPx> PrepMappedRect(const PrepUI& ui, double x0, double y0, double x1, double y1, int32_t kind) {
  const Point c[5] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  std::vector<PrepPx> out;
  out.push_back(Px(ui, c[0], kind));
  for (int32_t side = 0; side < 4; ++side)
    for (int32_t i = 1; i <= 12; ++i) {
      const Point& a = c[side];
      const Point& b = c[side + 1];
      out.push_back(Px(ui, Point(a.x + (b.x - a.x) * i / 12, a.y + (b.y - a.y) * i / 12), kind));
    }
  return out;
}

void PlanPrepPreview(PrepUI& ui, const PrepRect& view, int32_t flags, PrepPaint& out) {
  out = PrepPaint();
  out.flags = flags;
  if (!ui.doc) return;
  SceneDoc& doc = *ui.doc;
  ui.RebuildWarpPlan(&view, flags);
  const int32_t shown = ui.dtype == PREP_PLANE_FINAL ? PREP_PT_FINAL : PREP_PT_PADDED;
  const PrepPx p0 = Px(ui, Point(-1, -1), shown), p1 = Px(ui, Point(1, 1), shown);
  // The corners map to pixels inside the image, while right and bottom are exclusive, hence the 1
  // added: a corner at pixel 799 gives a right edge of 800.
  out.image = {p0.x, p0.y, p1.x + 1, p1.y + 1};
  const bool vr = (ShotInt(doc, ui.shot, SHOT_360VR) & 1) != 0;
  if (!vr)
    out.other = PrepMappedRect(ui, -1, -1, 1, 1, ui.dtype == PREP_PLANE_PADDED ? PREP_PT_FINAL : PREP_PT_PADDED);
  if (!ShotInt(doc, ui.shot, SHOT_PREAPPLY) && !vr) {
    double r[4] = {0, 0, 1, 1};
    // During an ROI drag the outline follows the working copy that MouseDown and MouseMove fill.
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
    // A selection beyond the end of the list counts as none, since the list can shrink while the
    // selection stays.
    const int32_t sel = PrepChecklineSel >= 0 && PrepChecklineSel / 4 < n ? PrepChecklineSel / 4 : -1;
    const int32_t part = sel >= 0 ? PrepChecklineSel % 4 : -1;
    for (int32_t i = 0; i < n; ++i) {
      PrepCklDraw d;
      d.start = Px(ui, PrepChecklines[size_t(i)].start, PREP_PT_SOURCE);
      d.end = Px(ui, PrepChecklines[size_t(i)].end, PREP_PT_SOURCE);
      // Part 0 marks the line and both ends, part 1 only the start and part 2 only the end. A
      // selection of 6 is checkline 1 with its end marked.
      d.lineSelected = i == sel && part == 0;
      d.startSelected = i == sel && part != 2;
      d.endSelected = i == sel && part != 1;
      out.checklines.push_back(d);
    }
  }
  out.centre = Px(ui, Point(0, 0), shown);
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
    bool ok = GetCamFrameDib(doc, ui.shot, f, buf, d) && d.header.bitCount == 24;
    if (ok) {
      const size_t bytes = static_cast<size_t>(DisplayRowBytes(d.header.width, 24)) *
                           static_cast<size_t>(d.header.height);
      out.width = d.header.width, out.height = d.header.height;
      // The pixels are copied out before the frame and its buffer are released, and both releases
      // run on failure too.
      out.bits.assign(d.pixels, d.pixels + bytes);
    }
    ReleaseCamFrameDib(d);
    FreeDibBuffer(buf);
    return ok;
  }
  ShotCacheRef cache = DocShotCacheTable(doc).At(ui.shot);
  if (!cache) return false;
  // The raw frame is read at the number halved for interlaced shots, while the preprocessing below
  // gets the unhalved frame f.
  ImgBuffer* raw = ReadShotFrameRaw(*cache, ui.CurrentFrame(true));
  if (!raw) return false;
  ImgBuffer* img = PreprocessShotImage(doc, ui.shot, f, raw, flags);
  // Released before the result is checked, so the early return below leaves no reference to raw
  // held.
  raw->Release();
  if (!img) return false;
  const bool ok = ToBitmap(*img, out);
  img->Release();
  return ok;
}
