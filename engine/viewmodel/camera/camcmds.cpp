/*
 * Supplies the camera view's commands: button states and texts, checkline types, zoom presets, the
 * near clip distance and colour sampling. State queries try the document's flags first, then the
 * display buttons, then the bar visibility list. Setting a checkline type is the one operation
 * here that edits the scene, and it does so inside a single undo step. Sampling a frame fetches it
 * from the shot cache, averages pixels around a point and releases the image again.
 */
#include "viewmodel/camera/camcmds.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "commands/cmdids.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/camera/cammode.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "shots/shotcache.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

std::string Fmt(const char* fmt, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

}  // namespace

// Returns 1 when the id is known and state has been written, 0 when it is not, in which case state
// is left untouched.
int32_t CamCommandState(const CamCmdView& view, int32_t id, uint32_t& state) {
  if (!view.doc) return 0;
  const SceneDoc& d = *view.doc;
  const uint32_t vf = UiState(d).view_flags, tf = UiState(d).taffy_flags;
  // Taking a bool reduces any flag bit to exactly 0 or 1, so 0x10000 does not leak into state; the
  // returned 1 lets each case answer in one statement.
  auto bit = [&](bool on) {
    state = on ? 1u : 0u;
    return 1;
  };
  switch (id) {
    case IDM_VIEW_SHOWSEL: return bit(vf & 0x1);
    case IDM_VIEW_SOLID: return bit(vf & 0x10);
    case IDM_VIEW_TRACKERS: return bit(vf & 0x20);
    case IDM_VIEW_TRAILS: return bit(vf & 0x100);
    case IDM_VIEW_IMAGE: return bit(vf & 0x200);
    case IDM_VIEW_ONLYTHIS: return bit(vf & 0x400);
    case IDM_VIEW_SHOWPTS: return bit(vf & 0x4);
    case IDM_VIEW_LENSGRID: return bit(vf & 0x10000);
    case IDM_VIEW_OUTLSOLID: return bit(vf & 0x100000);
    case IDM_VIEW_TOON: return bit(vf & 0x200000);
    case IDM_VIEW_SPLINES: return bit(vf & 0x800000);
    case IDM_VIEW_RADAR: return bit(tf & 0x200);
    case IDM_VIEW_ONLYSELECTED: return bit(tf & 0x800);
    case IDM_VIEW_XHAIRS: return bit(tf & 0x2000);
    case IDM_VIEW_ONLYVIS3D: return bit(tf & 0x4000);
    // One field drives both follow buttons, so at most one of them shows as on.
    case IDM_TRACK_PAN2FOLLOW: return bit(UiState(d).panToFollow == 1);
    case IDM_TRACK_PAN2FOLLOW3D: return bit(UiState(d).panToFollow == 2);
    case IDM_VPT_LOCKSEL: return bit(UiState(d).should_lock != 0);
    case IDM_EDIT_POLYGON: return bit(UiState(d).rectangular_lasso == 0);
    case IDM_EDIT_RECTANGLE: return bit(UiState(d).rectangular_lasso != 0);
    case IDM_EDIT_LASSOTRACKER: return bit(UiState(d).lasso_meshes == 0);
    case IDM_EDIT_LASSOMESH: return bit(UiState(d).lasso_meshes != 0);
    default: break;
  }
  CamDisplay shown;
  shown.channel = view.channel;
  shown.rotoView = view.rotoView;
  if (bool on = false; CamDisplayButtonOn(shown, id, on)) return bit(on);
  // Bar ids run consecutively from IDM_MOVBAR_FIRST: the first id plus 2 reads barVisible[2]. The
  // test for a negative n must precede the unsigned cast.
  const int32_t n = id - IDM_MOVBAR_FIRST;
  if (n >= 0 && n < static_cast<int32_t>(view.barVisible.size())) return bit(view.barVisible[size_t(n)] != 0);
  return 0;
}

int32_t CamViewOracle::Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) {
  (void)colour, (void)alpha;
  return CamCommandState(view_, id, state);
}

// The neutral value shows the plain name, anything else the number: 2.2 gives "y=2.200". The
// comparison is exact, so 1.0001 already shows as "y=1.000".
std::string CamGammaButtonText(double gamma) { return gamma != 1.0 ? Fmt("y=%.3lf", gamma) : "Gamma"; }
std::string CamExposeButtonText(double exposure) { return exposure != 0.0 ? Fmt("x=%.3lf", exposure) : "Expose"; }
std::string CamRotoButtonText(int32_t rotoView, double rotoAlpha) {
  return rotoView ? Fmt("a=%.1lf%%", rotoAlpha * 100) : "RotoMask";
}

// ---------------------------------------------------------------- checklines

const char* const kCklLengthQuestion =
    "There are already other lines with distances.\rMake this the only one (YES), leave the existing\rone as is "
    "(NO), or cancel?";

// The low part is the axis, 1 to 3 for X to Z. Lying on the axis adds 256 and having a length adds
// another 512, so 769 is 512 + 256 + 1. Other ids give -1, which callers must filter out before
// SetCheckLineType, as that stores the type unchecked.
int32_t CheckLineTypeOfCommand(int32_t id) {
  switch (id) {
    case IDM_TRK_NOT_ORIENTED: return 0;
    case IDM_TRK_PARALLEL_X_AXIS: return 1;
    case IDM_TRK_PARALLEL_Y_AXIS: return 2;
    case IDM_TRK_PARALLEL_Z_AXIS: return 3;
    case IDM_TRK_ON_X_AXIS: return 257;
    case IDM_TRK_ON_Y_AXIS: return 258;
    case IDM_TRK_ON_Z_AXIS: return 259;
    case IDM_TRK_ON_X_AXIS_LENGTH: return 769;
    case IDM_TRK_ON_Y_AXIS_LENGTH: return 770;
    case IDM_TRK_ON_Z_AXIS_LENGTH: return 771;
    default: return -1;
  }
}

namespace {

int32_t CklType(const SceneDoc& doc, int32_t o, int32_t i) {
  return ObjectRow(doc, o).CheckType(i);
}

}  // namespace

// Acts on the current thing and returns false, with the scene unchanged, when that is not a
// checkline or the user cancels.
bool SetCheckLineType(SceneDoc& doc, int32_t type, const std::function<CklAnswer(const char*)>& ask) {
  Thing* cur = CurrentThing(doc);
  if (!cur) return false;
  int32_t c = -1;
  cur->OwnerObject(&c);
  const bool isLine = cur->Kind() == TK_CHECKLINE;
  const int32_t n = cur->LightIndex();
  // The thing belongs to this function, so everything needed is read first and the delete comes
  // before the early return.
  delete cur;
  if (!isLine || c < 0 || n < 0) return false;
  int32_t t = type;
  // The menu names axes Z up; the stored type uses the scene's convention.
  if (SceneAxes(doc) != 0) {
    const int32_t axis = t & CKL_AXIS_MASK;
    // 5 - axis swaps 2 and 3 and the other bits are kept, so 258 becomes 259. X and unoriented
    // lines need no change.
    if (axis == 2 || axis == 3) t = (t & ~CKL_AXIS_MASK) | (5 - axis);
  }
  // Opened before the question so that clearing the other line's length and setting this one undo
  // together; cancelling abandons the step.
  doc.BeginUndo();
  if (t & CKL_LENGTH) {
    const int32_t lines = ObjectRow(doc, c).CheckLineCount();
    for (int32_t i = 0; i < lines; ++i) {
      if (i == n || !(CklType(doc, c, i) & CKL_LENGTH)) continue;
      // Without a callback the answer is NO: the other line keeps its length and this one gets its
      // own as well.
      const CklAnswer a = ask ? ask(kCklLengthQuestion) : CKL_ANSWER_NO;
      if (a == CKL_ANSWER_CANCEL) {
        doc.AbandonUndo();
        return false;
      }
      if (a == CKL_ANSWER_YES) ObjectEdit(doc, c).SetCheckType(i, CklType(doc, c, i) & ~CKL_LENGTH);
      break;  // only the first other line is asked about
    }
  }
  ObjectEdit(doc, c).SetCheckType(n, t);
  doc.AcceptUndo("Set checkline type");
  return true;
}

// ---------------------------------------------------------------- zoom presets

void CamZoomPreset(CamGeom& g, int32_t mode, bool ctrl, bool shift, double aspect, int32_t W, int32_t H) {
  // Mode 0 lets the keys decide, with Ctrl winning over Shift. Mode 1 and unknown modes reach the
  // default case, which resets zoom and pan.
  if (mode == 0) mode = ctrl ? 2 : shift ? 3 : 1;
  const double A = aspect;
  switch (mode) {
    case 2:
      g.zoom = 1.0;
      // Pan is half the unused room on each side. For W 1000, H 500 and aspect 1.5 the image is
      // 750 wide, so panX is 125; the height has no room left and panY is 0.
      g.panX = std::max(0.0, std::round((W - H * A) / 2));
      g.panY = A > 0 ? std::max(0.0, std::round((H - W / A) / 2)) : 0.0;
      break;
    case 3:
    case 4:
    case 5: {
      const double f = mode == 3 ? 1.0 : mode == 4 ? 0.5 : 2.0;
      // Writing !(A > 0) also rejects a NaN aspect; the sizes are divisors below or make no sense
      // at zero.
      if (W <= 0 || H <= 0 || !(A > 0) || g.imgW <= 0 || g.imgH <= 0) {
        g.zoom = 1.0, g.panX = g.panY = 0.0;
        break;
      }
      const double old = g.zoom;
      // The tighter dimension sets the scale. If height limits, imgH 1080 and H 540 give zoom 2 in
      // mode 3, 1 in mode 4 and 4 in mode 5.
      const double z = A <= static_cast<double>(W) / H ? f * g.imgH / H : f * g.imgW / W;
      // Choosing a preset below 1 that is already in effect resets the pan instead of keeping the
      // centre.
      if (z < 1 && std::fabs(z - old) < 1e-6 * old) {
        g.zoom = z;
        g.panX = g.panY = 0.0;
      } else {
        // The image point at the client centre stays there.
        const Point c = g.CentreFraction();
        // The centre was read while the old zoom still held; it is put back last, once zoom and
        // fit have changed.
        g.zoom = z;
        g.FitImage(g.imgW, g.imgH, A, W, H);
        g.CentreOn(c);
      }
      break;
    }
    default: g.zoom = 1.0, g.panX = g.panY = 0.0; break;
  }
}

// ---------------------------------------------------------------- near clip

double CamViewNearClip(const SceneDoc& doc, int32_t object) {
  const int32_t rows = TableRows(doc, A_OBJECT);
  if (object < 0 || object >= rows) return ScenePNear(doc, 0.0);
  int32_t p = ObjectRow(doc, object).Int(OBJ_PARENT, object);
  // An out-of-range parent falls back to the object itself, so the row read for the world size
  // exists. Only one level of parent is followed.
  if (p < 0 || p >= rows) p = object;
  const double w = ObjectRow(doc, p).Dbl(OBJ_WLDSZ, 0.0);
  return ScenePNear(doc, w);
}

// ---------------------------------------------------------------- eyedropper

bool SampleImageColour(ImgBuffer* image, const Point& uv, double rgb[3]) {
  if (!image || !std::isfinite(uv.x) || !std::isfinite(uv.y)) return false;
  const int32_t W = image->Wid(), H = image->Hei();
  if (W <= 0 || H <= 0) return false;
  // Maps -1..1 across the image to pixel indices, the half pixel moving from edges to centres.
  // With W 100, uv.x 0.5 gives 74.5, which rounds to 74.
  const double fx = (uv.x + 1) * 0.5 * W - 0.5, fy = (uv.y + 1) * 0.5 * H - 0.5;
  // Far points give an empty window; keep the arithmetic in range first.
  if (std::fabs(fx) > 1e9 || std::fabs(fy) > 1e9) return false;
  // Nearest, ties to even (the image's corner then samples 8 x 8).
  const int64_t px = static_cast<int64_t>(std::nearbyint(fx)), py = static_cast<int64_t>(std::nearbyint(fy));
  // Up to 15 x 15 pixels, clipped to the image. A point as far as 7 pixels outside still reaches
  // the edge pixels; at 8 the window is empty and the call fails.
  const int64_t x0 = std::max<int64_t>(px - 7, 0), x1 = std::min<int64_t>(px + 7, W - 1);
  const int64_t y0 = std::max<int64_t>(py - 7, 0), y1 = std::min<int64_t>(py + 7, H - 1);
  if (x1 < x0 || y1 < y0) return false;
  const int32_t cw = static_cast<int32_t>(x1 - x0 + 1), ch = static_cast<int32_t>(y1 - y0 + 1);
  const double gx = (cw - 1) / 2.0, gy = (ch - 1) / 2.0;
  std::vector<float> row(static_cast<size_t>(cw) * 3);
  double sum[3] = {0, 0, 0}, wsum = 0;
  for (int32_t i = 0; i < ch; ++i) {
    image->GetRowFloat(static_cast<int>(x0), static_cast<int>(y0 + i), cw, row.data());
    for (int32_t j = 0; j < cw; ++j) {
      // Dividing by gx + 1 puts zero weight one step beyond the window, so the outermost column
      // still counts (about 0.2 at mid-height of a full window). It also avoids dividing by zero
      // when the window is one pixel wide.
      const double a = (j - gx) / (gx + 1), b = (i - gy) / (gy + 1);
      const double r = std::sqrt(a * a + b * b);
      // Beyond r = 1, in the corners, the cosine turns negative; the max stops those pixels from
      // being subtracted.
      const double w = std::max(0.0, std::cos(r * std::numbers::pi / 2));
      for (int32_t c = 0; c < 3; ++c) sum[c] += w * row[size_t(j) * 3 + size_t(c)];
      wsum += w;
    }
  }
  if (!(wsum > 0)) return false;
  // Dividing by the summed weights keeps the brightness right when clipping has shrunk the window.
  for (int32_t c = 0; c < 3; ++c) rgb[c] = sum[c] / wsum;
  return true;
}

bool SampleFrameColour(SceneDoc& doc, int32_t shot, int32_t frame, const Point& uv, double rgb[3]) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ImgBuffer* img = FetchShotFrameAt(DocShotCacheTable(doc), shot, frame);
  if (!img) return false;
  // An empty stand-in means the frame could not be read.
  const bool ok = dynamic_cast<EmptyImgBuffer*>(img) == nullptr && SampleImageColour(img, uv, rgb);
  // Runs whether or not sampling succeeded, and only after the last read of the pixels.
  img->Release();
  return ok;
}

// Red goes in the lowest byte: (1, 0.5, 0) gives 255, 128 and 0, packed as 0x0080FF.
int32_t PackMatteColour(const double rgb[3]) {
  auto byte = [](double v) {
    // The clamp would pass a NaN on to lround, whose result is then unspecified, so non-finite
    // channels become 0.
    if (!std::isfinite(v)) return 0;
    return static_cast<int32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
  };
  return byte(rgb[0]) | byte(rgb[1]) << 8 | byte(rgb[2]) << 16;
}

bool IntTabContains(const Tab<int32_t>& list, int32_t value) {
  for (int32_t i = 0; i < list.Count(); ++i)
    if (list[i] == value) return true;
  return false;
}
