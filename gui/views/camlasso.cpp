// The camera view's lasso: the drag that draws the polygon and the
// selection it makes (viewmodel/camlasso does the inside tests on the
// worker pool).
#include "views/camvu.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "controls/prefgdi.h"
#include "controls/testdoors.h"
#include "scene/doc.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/viewhooks.h"

namespace {

// Both values in drag.mouseMode mean a lasso is running; zero means no drag, which LassoBegin
// requires.
constexpr int32_t kLassoMode = 8, kCtrlLassoMode = 88;

// With the test doors open, the polygon a lasso ended with goes to the
// standard error, for the user-interface tests.
void LogLasso(const std::vector<Point>& pts) {
  if (!TestDoorsOpen()) return;
  // Writes the point count, then x and y pairs; seventeen significant digits let a double be read
  // back exactly.
  std::fprintf(stderr, "camview: lasso %zu", pts.size());
  for (const Point& p : pts) std::fprintf(stderr, " %.17g %.17g", p.x, p.y);
  std::fprintf(stderr, "\n");
  std::fflush(stderr);
}

bool Lassoing(const CamDrag& d) { return d.mouseMode == kLassoMode || d.mouseMode == kCtrlLassoMode; }

// Drops the repeated closing point: A, B, C, A becomes A, B, C. The input must already be closed,
// or a real vertex is lost.
std::vector<Point> OpenPolygon(const std::vector<Point>& closed) {
  if (closed.empty()) return {};
  return std::vector<Point>(closed.begin(), closed.end() - 1);
}

// The selection belongs to the document, so its other open views need repainting along with the
// dragged one.
void InvalidateViews(SceneDoc& doc) {
  for (CamView* v : std::vector<CamView*>(OpenCamViews()))
    if (v->doc == &doc) InvalidateRect(v->hwnd, nullptr, FALSE);
}

}  // namespace

// Expects lassoPts to be closed, as LassoMove leaves it around this call.
void CamView::LassoTrackers(Map3DCamView& mapper) {
  const std::vector<Point> poly = OpenPolygon(UiState(*doc).lassoPts);
  const bool ctrl = drag.mouseMode == kCtrlLassoMode;
  const bool onlyVisible3D = ViewFlag2(CAMTAF_3D_IF_VISIBLE);
  const std::vector<int32_t> hit =
      LassoedTrackers(*doc, mapper, object, poly, doc->currentFrame, ctrl, onlyVisible3D);
  SelectTrackers(*doc, hit);
}

void CamView::LassoSplinePoints() {
  const int32_t s = CamSelectedSpline(*doc);
  if (s < 0) return;
  // Reads the keyboard as it is now, not the drag mode; Ctrl wins when Shift is down too.
  const LassoSplineMode mode = GetKeyState(VK_CONTROL) < 0 ? LASSO_REMOVE
                               : GetKeyState(VK_SHIFT) < 0 ? LASSO_ADD
                                                           : LASSO_REPLACE;
  ::LassoSplinePoints(*doc, s, OpenPolygon(UiState(*doc).lassoPts), doc->currentFrame, mode);
}

bool CamView::LassoBegin(int32_t x, int32_t y, WPARAM keys) {
  if (drag.mouseMode != 0) return false;
  FitImage();
  if (!geom.HasImage()) return false;
  drag.mouseMode = (keys & MK_CONTROL) ? kCtrlLassoMode : kLassoMode;
  CamLassoBegin(*doc, object, geom.PixelToNorm(geom.ClientToPixel(Point(x, y))));
  drag.mousePressX = x, drag.mousePressY = y;
  // Capture keeps moves coming from outside the window; LassoMove and LassoEnd refuse to act
  // without it.
  SetCapture(hwnd);
  return true;
}

bool CamView::LassoMove(int32_t x, int32_t y, WPARAM keys) {
  if (!Lassoing(drag) || GetCapture() != hwnd) return false;
  // The mouse must travel more than 4 pixels, or 8 at high DPI, along one axis. From (100, 100), a
  // move to (104, 96) adds nothing and (105, 100) adds a point. The small move still counts as
  // handled.
  const int32_t d = 4 << (highDpi ? 1 : 0);
  if (std::abs(x - drag.mousePressX) <= d && std::abs(y - drag.mousePressY) <= d) return true;
  FitImage();
  UiState(*doc).lassoPts.push_back(geom.PixelToNorm(geom.ClientToPixel(Point(x, y))));
  MakeLassoRect(UiState(*doc).lassoPts, -1, UiState(*doc).rectangular_lasso);
  // The next distance is measured from this accepted point, not from the original press.
  drag.mousePressX = x, drag.mousePressY = y;
  if (UiState(*doc).lassoPts.size() >= 3) {
    // Pressing Ctrl during the drag switches the mode; letting go does not switch it back.
    if (keys & MK_CONTROL) drag.mouseMode = kCtrlLassoMode;
    // Closed only while the selection runs and popped afterwards, so the next point extends the
    // open path.
    UiState(*doc).lassoPts.push_back(UiState(*doc).lassoPts.front());
    // The selection is redone with the whole polygon on each accepted point, so the rollback has
    // to come before it.
    doc->RollbackSubUndo();
    // A selected spline with the roto panel current takes the lasso for its points; otherwise
    // trackers are selected, unless meshes are being lassoed, when nothing is selected during the
    // drag.
    if (doc->currentPanel == CAMPICK_ROTO_PANEL && CamSelectedSpline(*doc) >= 0) {
      LassoSplinePoints();
    } else if (!UiState(*doc).lasso_meshes) {
      Map3DCamView mapper(mapState);
      int32_t cam = object;
      mapper.Prepare(Transform(), doc->currentFrame, cam);
      LassoTrackers(mapper);
    }
    UiState(*doc).lassoPts.pop_back();
  }
  InvalidateViews(*doc);
  return true;
}

bool CamView::LassoEnd() {
  if (!Lassoing(drag) || GetCapture() != hwnd) return false;
  const bool ctrl = drag.mouseMode == kCtrlLassoMode;
  // Cleared before the release because ReleaseCapture sends WM_CAPTURECHANGED at once; a
  // LassoCancel reached from there then finds no lasso and leaves the polygon for CamLassoFinish.
  drag.mouseMode = 0;
  ReleaseCapture();
  if (CamLassoFinish(*doc, ctrl).kind == CAMLASSO_SELECTED) LogLasso(UiState(*doc).lastLasso);
  forms.view.RedrawAll(*doc, 0);
  return true;
}

// Unlike LassoEnd this does not need the capture, which may already be gone, and releases it only
// if still held.
bool CamView::LassoCancel() {
  if (!Lassoing(drag)) return false;
  drag.mouseMode = 0;
  if (GetCapture() == hwnd) ReleaseCapture();
  CamLassoAbandon(*doc);
  forms.view.RedrawAll(*doc, 0);
  return true;
}

void CamView::DrawLasso(HDC dc) {
  if (!Lassoing(drag) || GetCapture() != hwnd || UiState(*doc).lassoPts.size() < 2) return;
  std::vector<POINT> pts;
  for (const Point& n : UiState(*doc).lassoPts) {
    const Point c = geom.NormToClient(n);
    int32_t x, y;
    // One vertex that does not convert to client integers drops the whole outline for this paint.
    if (!CamClientInt(c.x, x) || !CamClientInt(c.y, y)) return;
    pts.push_back(POINT{x, y});
  }
  // Closes the local copy only; lassoPts stays open for the drag.
  pts.push_back(pts.front());
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_SELECTED_TRACKERS, 0));
  Polyline(dc, pts.data(), static_cast<int>(pts.size()));
  SelectObject(dc, old);
}
