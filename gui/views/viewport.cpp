/*
 * Runs a viewport window: it paints the scene with GDI or OpenGL and turns mouse input into picks,
 * tool drags, lassos, creations, zooms and pans. ViewportClassProc makes the Viewport, restores
 * its stored view and passes messages to WndProc. Drawing, picking and dragging share the mapping
 * in ctx_.state, which SetViewAxes brings up to date before use. mouse_ is the left button's
 * state: 0 idle, 1 pressed, 2 dragging, 8 or 9 lasso, kCreating for a creation. It must be reset
 * before the capture is released, because the capture-change message cancels whatever is still
 * active.
 */
#include "views/viewport.h"

#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/keymap.h"
#include "commands/menucmd.h"
#include "commands/uievents.h"
#include "controls/control.h"
#include "controls/cursor.h"
#include "controls/dpi.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "controls/text.h"
#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/base/uistate.h"
#include "views/camvu.h"
#include "views/meshdraw.h"
#include "views/vptwin.h"
#include "viewmodel/base/create.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/camera/camview.h"
#include "scene/delete.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/persp/vptclick.h"
#include "viewmodel/persp/vptgeom.h"
#include "viewmodel/base/vptgl.h"
#include "viewmodel/base/vucache.h"
#include "viewports/ogltip.h"

namespace {


constexpr int32_t kCreateCursor = 104;
constexpr int32_t kViewportEntry = IDM_VIEW_FILLWIN;  // configuration entries (one a kind) share its id

// Creation data of a pane: the document and the viewport kind.
struct ViewportCreate {
  SceneDoc* doc;
  int32_t kind;
};

// The test door: a registered message answering
// the document's current frame for wParam 1, the client width at creation
// for 2 and the current one for 3.
UINT StateMessage() {
  static const UINT msg = TestDoorMessage("ZvViewportState");
  return msg;
}

// The Coordinates panel (main panel 2) is the panel shown.
bool CoordinatesPanelOpen(const SceneDoc& doc) { return doc.currentPanel == 2; }

}  // namespace

// Runs from WM_DESTROY, while the window handle is still valid for releasing the GL context. The
// menu is this view's own copy, so it is destroyed here.
Viewport::~Viewport() {
  ReleaseGL();
  if (menu_) DestroyMenu(menu_);
}

// Reads the client size, axes and title afresh, since any of them may have changed since the last
// message. Call it before mapping between pixels and the scene.
void Viewport::SetViewAxes() {
  RECT r{};
  GetClientRect(hwnd_, &r);
  ctx_.state.width = r.right - r.left;
  ctx_.state.height = r.bottom - r.top;
  ctx_.state.view = VptViewAxes(Doc(), kind_, &title_);
  // The first call with a non-empty client fits the scene, once. An empty client gives no usable
  // zoom, so the fit waits; a restored view sets fitted_ beforehand and skips it.
  if (!fitted_ && ctx_.state.width > 0 && ctx_.state.height > 0) {
    fitted_ = true;
    VptZoomToFill(VptSceneExtent(ctx_, Doc().currentFrame), ctx_.state.width, ctx_.state.height,
                  ctx_.state.centerX, ctx_.state.centerY, ctx_.state.scale);
  }
}

void Viewport::DrawRuns(HDC dc, const std::vector<VptRun>& runs) {
  const int32_t trackerWidth = ctx_.highDpi ? PrefInt(PREF_thicker_2x, 2) : PrefInt(PREF_thicker, 1);
  for (const VptRun& run : runs) {
    // A negative width stands for the user's tracker thickness.
    const int32_t width = run.pen.width < 0 ? trackerWidth : run.pen.width;
    HPEN own = nullptr;
    HPEN pen = nullptr;
    // Pens of preference entries come from PrefPen and are not deleted here; a plain colour gets a
    // pen of its own, deleted after it is selected out.
    if (run.pen.entry >= 0) {
      pen = PrefPen(run.pen.entry, width);
    } else {
      own = CreatePen(PS_SOLID, width, static_cast<COLORREF>(run.pen.color));
      pen = own;
    }
    HGDIOBJ old = SelectObject(dc, pen);
    for (const VptSeg& s : run.segs) {
      MoveToEx(dc, s.a.x, s.a.y, nullptr);
      LineTo(dc, s.b.x, s.b.y);
    }
    SelectObject(dc, old);
    if (own) DeleteObject(own);
  }
}

// Draws minor lines, then major lines, then the axes, so the stronger line wins where they share a
// pixel. Returns the spacing, which DrawLabelsGDI prints.
double Viewport::DrawGridGDI(HDC dc) {
  const ViewportMapState& s = ctx_.state;
  const float g = VptGridSpacing(s.scale);
  VptGridLines lines;
  VptGridLayout(s, g, lines);
  const int32_t W = s.width, H = s.height;
  auto vertical = [&](int32_t x) {
    MoveToEx(dc, x, 0, nullptr);
    LineTo(dc, x, H);
  };
  auto horizontal = [&](int32_t y) {
    MoveToEx(dc, 0, y, nullptr);
    LineTo(dc, W, y);
  };
  // The first SelectObject gives back the DC's own pen; the later ones give back grid pens, so
  // their results are dropped.
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_GRID_LINES, 0));
  for (int32_t x : lines.minorX) vertical(x);
  for (int32_t y : lines.minorY) horizontal(y);
  SelectObject(dc, PrefPen(PREFCOLOR_MAJOR_GRID_LINES, 0));
  for (int32_t x : lines.majorX) vertical(x);
  for (int32_t y : lines.majorY) horizontal(y);
  SelectObject(dc, PrefPen(PREFCOLOR_3D_AXES, 0));
  vertical(lines.axisX);
  horizontal(lines.axisY);
  SelectObject(dc, old);
  return g;
}

void Viewport::DrawLabelsGDI(HDC dc, double spacing) {
  SceneDoc& doc = Doc();
  const int32_t m = 4 << ctx_.highDpi, W = ctx_.state.width, H = ctx_.state.height;
  SetTextColor(dc, PrefColorRef(PREFCOLOR_VIEWPORT_LABELS));
  SetTextAlign(dc, TA_LEFT | TA_TOP);
  std::string name = title_;
  if (UiState(doc).edit_pivots) name += " *** EDIT PIVOTS ***";
  TextOutA(dc, m, m, name.c_str(), static_cast<int>(name.size()));
  if (UiState(doc).show_viewport_spacing) {
    const std::string text = VptSpacingText(spacing);
    SetTextAlign(dc, TA_RIGHT | TA_BOTTOM);
    TextOutA(dc, W - m, H - m, text.c_str(), static_cast<int>(text.size()));
  }
  // The triad follows the view kind's own axes, in the user's axis convention.
  const int32_t cosys = UiState(doc).tool_cosys;
  // VptViewAxes would otherwise take in the tool's coordinate system. It is switched off for this
  // one call and put back at once; an early return in between would lose the user's setting.
  UiState(doc).tool_cosys = 0;
  const Transform base = VptViewAxes(doc, kind_, nullptr);
  UiState(doc).tool_cosys = cosys;
  Transform rows;
  VptSceneAxesRows(SceneAxes(doc), rows);
  const VptTriad t = VptTriadLayout(rows * base, H, ctx_.highDpi);
  static const COLORREF kColours[3] = {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
  for (int32_t i = 0; i < 3; ++i)
    DrawAxisArrow(dc, t.ox, t.oy, t.ox + t.dx[i], t.oy + t.dy[i], t.toward[i], kColours[i], "XYZ"[i]);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
}

// Draws one arm of the triad from (ox, oy) to (ex, ey), with an arrowhead and its letter.
void Viewport::DrawAxisArrow(HDC dc, int32_t ox, int32_t oy, int32_t ex, int32_t ey, bool toward, COLORREF colour,
                             char letter) {
  const int32_t s = ctx_.highDpi;
  SetTextColor(dc, colour);
  const double L = std::hypot(double(ex - ox), double(ey - oy));
  // An axis along the line of sight has no length on screen. It shows as its letter with t for
  // toward or a for away, such as Xt, and the return also avoids dividing by zero below.
  if (L == 0) {
    const char text[3] = {letter, toward ? 't' : 'a', 0};
    SetTextAlign(dc, TA_LEFT | TA_BOTTOM);
    TextOutA(dc, ox + (4 << s), oy, text, 2);
    return;
  }
  HPEN pen = CreatePen(PS_SOLID, s ? 3 : 0, colour);
  HGDIOBJ old = SelectObject(dc, pen);
  MoveToEx(dc, ox, oy, nullptr);
  LineTo(dc, ex, ey);
  const int32_t a = 5 << s;
  // (dx, dy) points back from the tip, and the two barbs turn it 45 degrees to either side. For an
  // arrow from (0, 0) to (20, 0) at normal DPI it is (-5, 0), and the barbs end at (15, -5) and
  // (15, 5).
  const int32_t dx = static_cast<int32_t>((ox - ex) * a / L), dy = static_cast<int32_t>((oy - ey) * a / L);
  MoveToEx(dc, ex, ey, nullptr);
  LineTo(dc, ex + dx - dy, ey + dx + dy);
  MoveToEx(dc, ex, ey, nullptr);
  LineTo(dc, ex + dx + dy, ey + dy - dx);
  SelectObject(dc, old);
  DeleteObject(pen);
  const char text[2] = {letter, 0};
  // The letter sits beyond the tip: an arrow to the left has its text ending there, one pointing
  // up has its text above.
  UINT align = ex < ox ? TA_RIGHT : ex == ox ? TA_CENTER : TA_LEFT;
  align |= ey <= oy ? TA_BOTTOM : TA_TOP;
  SetTextAlign(dc, align);
  TextOutA(dc, ex, ey, text, 1);
}

namespace {

// A tracker's name under its mark.
struct TrackerLabel {
  int32_t t;
  PickPoint at;
};

// The runs of the scene's items in their order (paths, trackers, extra
// points, objects, the pivots being edited) and the trackers' labels.
void SceneRuns(VptContext& ctx, int32_t frame, std::vector<VptRun>& runs, std::vector<TrackerLabel>& labels) {
  SceneDoc& doc = *ctx.doc;
  const int32_t nObj = SceneObjectCount(doc);
  for (int32_t obj = 0; obj < nObj; ++obj) VptObjectPathRuns(ctx, obj, runs);
  std::vector<int32_t> order;
  // Runs are painted in the order they are added, so later trackers cover earlier ones.
  VptTrackerDrawOrder(doc, order);
  for (int32_t t : order) {
    TrackerLabel l{t, {}};
    bool has = false;
    // Sets has when the tracker got a position; without one, l.at means nothing and no label is
    // added.
    VptTrackerRuns(ctx, t, frame, runs, &l.at, &has);
    if (has && VptTrackerLabelShown(doc, t)) labels.push_back(l);
  }
  const int32_t nExtra = SceneExtraCount(doc);
  for (int32_t e = 0; e < nExtra; ++e) VptExtraRuns(ctx, e, runs);
  for (int32_t obj = 0; obj < nObj; ++obj)
    if (ObjectShown(doc, obj)) VptObjectRuns(ctx, obj, frame, runs);
  if (UiState(doc).edit_pivots) {
    const int32_t nMesh = SceneMeshCount(doc);
    for (int32_t m = 0; m < nMesh; ++m) {
      const MeshThing mesh(doc, m);
      if (mesh.IsHidden()) continue;
      Transform w;
      mesh.GetWorldTransform(frame, w);
      VptPivotRuns(ctx, mesh, w.Origin(), runs);
    }
  }
}

// Draws the names after the runs, so that marks and paths don't cross the text.
void DrawTrackerLabels(HDC dc, SceneDoc& doc, int32_t highDpi, const std::vector<TrackerLabel>& labels) {
  for (const TrackerLabel& l : labels) {
    Str name;
    TrackerThing(doc, l.t).GetName(name);
    const VptPen pen = VptTrackerLabelPen(doc, l.t);
    // The same rule as for runs: an entry of 0 or more is a preference colour, otherwise the pen's
    // own colour counts.
    SetTextColor(dc, pen.entry >= 0 ? PrefColorRef(pen.entry) : static_cast<COLORREF>(pen.color));
    RECT box{0, 0, 0, 0};
    // DT_CALCRECT measures without drawing. The box is then centred under the mark: with the mark
    // at x 100 and a text 41 wide, it runs from 80 to 121.
    DrawTextU8(dc, name.Text(), -1, &box, DT_CALCRECT | DT_NOPREFIX);
    const int32_t w = box.right - box.left, h = box.bottom - box.top;
    box.left = l.at.x - (w >> 1);
    box.top = l.at.y + (2 << highDpi);
    box.right = box.left + w;
    box.bottom = box.top + h;
    DrawTextU8(dc, name.Text(), -1, &box, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  }
}

void DrawFlashOutlines(HDC dc, VptContext& ctx, int32_t frame) {
  std::vector<PickRect> flash;
  VptFlashOutlines(ctx, frame, flash);
  for (const PickRect& b : flash) {
    // The hollow brush keeps the scene visible inside the ellipse.
    HGDIOBJ ob = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    HGDIOBJ op = SelectObject(dc, PrefPen(PREFCOLOR_FLASH_OUTLINE, 5));
    Ellipse(dc, b.left, b.top, b.right, b.bottom);
    SelectObject(dc, op);
    SelectObject(dc, ob);
  }
}

}  // namespace

// Draws the frame into a bitmap and copies it to the window in one go, so the layers don't
// flicker. Later layers cover earlier ones: grid, meshes, lights and flexes, items, labels,
// flashes, lasso, then title and triad.
void Viewport::Paint() {
  PAINTSTRUCT ps;
  HDC win = BeginPaint(hwnd_, &ps);
  SetViewAxes();
  const int32_t W = ctx_.state.width, H = ctx_.state.height;
  HDC dc = CreateCompatibleDC(win);
  // At least 1 x 1, so an empty client still gives a usable bitmap.
  HBITMAP bmp = CreateCompatibleBitmap(win, std::max(W, 1), std::max(H, 1));
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  SetBkMode(dc, TRANSPARENT);
  RECT r{0, 0, W, H};
  FillRect(dc, &r, PrefBrush(PREFCOLOR_3D_BACKGROUND));
  SceneDoc& doc = Doc();
  const int32_t frame = doc.currentFrame;
  const double spacing = DrawGridGDI(dc);
  DrawMeshes(doc, frame, dc, hwnd_, nullptr, &ctx_.state);
  // Lights and flexes through this viewport's projection, under the items.
  {
    Map3DVpt map(ctx_.state);
    int32_t cam = -1;
    map.Prepare(Transform(), frame, cam);
    const int32_t nLight = SceneLightCount(doc);
    for (int32_t l = 0; l < nLight; ++l) DrawLight(dc, doc, l, frame, map, ctx_.highDpi);
    DrawFlex(doc, dc, frame, map, ctx_.highDpi);
  }
  std::vector<VptRun> runs;
  std::vector<TrackerLabel> labels;
  SceneRuns(ctx_, frame, runs, labels);
  DrawRuns(dc, runs);
  DrawTrackerLabels(dc, doc, ctx_.highDpi, labels);
  DrawFlashOutlines(dc, ctx_, frame);
  DrawLassoGDI(dc);
  DrawLabelsGDI(dc, spacing);
  BitBlt(win, 0, 0, W, H, dc, 0, 0, SRCCOPY);
  // The bitmap must be selected out of the DC before it can be deleted.
  SelectObject(dc, oldBmp);
  DeleteObject(bmp);
  DeleteDC(dc);
  EndPaint(hwnd_, &ps);
}

// Handles a left press in one of three ways: a pick that is finished at once, a step of a
// creation, or the start of a click, tool drag or lasso that Move and Release tell apart.
void Viewport::Press(int32_t x, int32_t y, bool ctrl) {
  SceneDoc& doc = Doc();
  // Presses between the clicks of a creation are ignored; each release counts.
  if (mouse_ == kCreating) return;
  SetViewAxes();
  // The pick modes and the Alt link act on the press itself; the mouse stays idle.
  VptPressModes modes;
  modes.flexEndPick = UiState(doc).FlexEndPick;
  modes.coordToolStep = UiState(doc).coordToolStep;
  modes.rayPickMode = UiState(doc).rayPickMode;
  modes.alt = GetKeyState(VK_MENU) < 0;
  modes.coordPanelOpen = CoordinatesPanelOpen(doc);
  modes.creating = VptCreationOn(doc);
  const VptPressRoute route = VptRoutePress(modes);
  if (route != VPT_PRESS_CREATE && route != VPT_PRESS_TOOL) {
    // The picked item belongs to the caller, hence the unique_ptr; it is null when nothing is
    // under the pointer.
    std::unique_ptr<Thing> hit(VptPickThing(ctx_, doc.currentFrame, x, y, nullptr));
    const int32_t keys = (GetKeyState(VK_SHIFT) < 0 ? MK_SHIFT : 0) | (ctrl ? MK_CONTROL : 0);
    const VptPickOutcome r = VptPressPick(doc, route, hit.get(), keys);
    // A negative index means no tracker to flash.
    if (r.flash >= 0) {
      UiState(doc).flash_list.assign(1, r.flash);
      FlashViews(doc);
    }
    if (r.changed) RedrawAll();
    // mouse_ is still 0 and nothing is captured, so the release that follows does nothing.
    return;
  }
  if (route == VPT_PRESS_CREATE) {
    SetCapture(hwnd_);
    // The cursor replaced here is put back by EndCreating.
    savedCursor_ = SetCursor(LoadCursor(nullptr, IDC_CROSS));
    mouse_ = kCreating;
    pressX_ = x, pressY_ = y;
    VptCreator creator(ctx_);
    CreateAtPress(doc, creator, x, y);
    RedrawAll();
    return;
  }
  // The item under the press becomes current unless the selection is locked.
  pressHit_ = false;
  if (!UiState(doc).should_lock) {
    std::unique_ptr<Thing> hit(VptPickThing(ctx_, doc.currentFrame, x, y, nullptr));
    pressHit_ = hit != nullptr;
    // With Shift the click toggles on release instead.
    if (VptPressSelect(doc, hit.get(), GetKeyState(VK_SHIFT) < 0)) RedrawAll();
  }
  pressX_ = x, pressY_ = y;
  mouse_ = 1;
  SetCapture(hwnd_);
  // The tool drag is set up on the press, before it is known to be one. A click or a lasso undoes
  // it with VptDragCancel.
  VptDragBegin(ctx_, drag_, x, y, ctrl);
}

void Viewport::Move(int32_t x, int32_t y, bool ctrl) {
  if (mouse_ == 0) return;
  if (mouse_ == kCreating) {
    SetViewAxes();
    VptCreator creator(ctx_);
    CreateDrag(Doc(), creator, x, y);
    RedrawAll();
    return;
  }
  if (mouse_ == 8 || mouse_ == 9) return LassoStep(x, y);
  if (mouse_ == 1) {
    // A press and release within the threshold is a click.
    const int32_t threshold = 4 << ctx_.highDpi;
    // The threshold is 4 pixels, or 8 at high DPI. From a press at (100, 100) at normal DPI, (103,
    // 97) is still a click and (104, 100) starts a drag; after that the state is 2 and the test no
    // longer runs.
    if (std::abs(x - pressX_) < threshold && std::abs(y - pressY_) < threshold) return;
    // Nothing under the press: a lasso instead of the tool drag.
    if (!pressHit_ && !UiState(Doc()).should_lock) return LassoBegin(x, y, ctrl);
    mouse_ = 2;
  }
  SetViewAxes();
  int32_t cursor = 0;
  const VptStepResult r = VptDragStep(ctx_, drag_, x, y, ctrl, &cursor);
  // Cancel resets the state, the capture and the drag together. Any other result but DONE leaves
  // the views as they are.
  if (r == VPT_STEP_ABANDON) return Cancel();
  if (r != VPT_STEP_DONE) return;
  if (cursor) SetCursor(GetCursorById(cursor, ctx_.highDpi));
  // Rotate and Scale go on past the monitor's edge: the press row follows the cursor.
  if (cursor != VPT_CURSOR_MOVE) {
    // The wrap works on copies and just the row is stored back, so the press column stays where it
    // was.
    int32_t ox = drag_.pressX, oy = drag_.pressY;
    wrap_.Wrap(hwnd_, POINT{x, y}, &ox, &oy);
    drag_.pressY = oy;
  }
  RedrawAll();
}

// Turns a press on empty space into a lasso. The drag begun by the press is cancelled first, and
// the outline starts at the current pointer, not at the press point.
void Viewport::LassoBegin(int32_t x, int32_t y, bool ctrl) {
  SceneDoc& doc = Doc();
  VptDragCancel(doc, drag_);
  VptLassoBegin(doc, ctrl, GetKeyState(VK_SHIFT) < 0);
  // 9 is a lasso begun with Ctrl, 8 one without. The choice is fixed for the whole lasso, whatever
  // the key does later.
  mouse_ = ctrl ? 9 : 8;
  lasso_.assign(1, PickPoint{x, y});
  RedrawAll();
}

void Viewport::LassoStep(int32_t x, int32_t y) {
  SceneDoc& doc = Doc();
  SetViewAxes();
  std::vector<Point> poly;
  for (const PickPoint& p : lasso_) poly.emplace_back(p.x, p.y);
  poly.emplace_back(x, y);
  // May turn the points into a rectangle, depending on the user's setting. The result replaces
  // lasso_ as a whole, so the next step starts from the reshaped outline; coordinates are cut to
  // whole pixels.
  MakeLassoRect(poly, -1, UiState(doc).rectangular_lasso);
  lasso_.clear();
  for (const Point& p : poly) lasso_.push_back(PickPoint{static_cast<int32_t>(p.x), static_cast<int32_t>(p.y)});
  VptLassoStep(ctx_, poly, mouse_ == 8, doc.currentFrame);
  RedrawAll();
}

void Viewport::LassoEnd() {
  // Needs the point count and the lasso kind, so it runs before both are reset.
  VptLassoEnd(Doc(), lasso_.size(), mouse_ == 8);
  lasso_.clear();
  mouse_ = 0;
  if (GetCapture() == hwnd_) ReleaseCapture();
  RedrawAll();
}

void Viewport::DrawLassoGDI(HDC dc) {
  // One point has no outline to draw.
  if (lasso_.size() < 2) return;
  std::vector<Point> pts;
  for (const PickPoint& p : lasso_) pts.emplace_back(p.x, p.y);
  // Repeats the first point to close the outline on screen; lasso_ itself stays open.
  pts.push_back(pts.front());
  HPEN white = CreatePen(PS_SOLID, 0, RGB(255, 255, 255)), black = CreatePen(PS_SOLID, 0, RGB(0, 0, 0));
  HGDIOBJ old = SelectObject(dc, white);
  // White and black dashes alternate, so the outline shows on light and dark backgrounds alike.
  for (const CamDash& d : CamLassoDashes(pts, 8.0)) {
    SelectObject(dc, d.white ? white : black);
    MoveToEx(dc, static_cast<int>(std::lround(d.a.x)), static_cast<int>(std::lround(d.a.y)), nullptr);
    LineTo(dc, static_cast<int>(std::lround(d.b.x)), static_cast<int>(std::lround(d.b.y)));
  }
  SelectObject(dc, old);
  DeleteObject(white);
  DeleteObject(black);
}

// Ends whatever the press began. A creation may go on to further clicks; a state of 1 means the
// pointer stayed within the threshold, so the press was a click.
void Viewport::Release(int32_t x, int32_t y) {
  if (mouse_ == 8 || mouse_ == 9) return LassoEnd();
  if (mouse_ == 0) return;
  if (mouse_ == kCreating) {
    // More clicks to come keep the capture and the state.
    if (CreateRelease(Doc(), x, y)) EndCreating();
    RedrawAll();
    return;
  }
  const bool moved = mouse_ == 2;
  // Cleared before ReleaseCapture; otherwise the WM_CAPTURECHANGED it sends would run Cancel on a
  // finished drag.
  mouse_ = 0;
  if (moved) {
    if (!VptDragEnd(Doc(), drag_)) MessageBeep(MB_OK);
  } else {
    VptDragCancel(Doc(), drag_);
  }
  if (GetCapture() == hwnd_) ReleaseCapture();
  // Uses the press point, so a small drift before the release doesn't change what was clicked.
  if (!moved && !UiState(Doc()).should_lock) SelectionClick(pressX_, pressY_);
  RedrawAll();
}

void Viewport::EndCreating() {
  mouse_ = 0;
  if (GetCapture() == hwnd_) ReleaseCapture();
  if (savedCursor_) SetCursor(savedCursor_);
  savedCursor_ = nullptr;
}

// A click without a drag: Shift toggles a mesh's or tracker's selection, a
// tracker is deleted in delete mode, nothing under the click deselects; any
// other item became current on the press.
void Viewport::SelectionClick(int32_t x, int32_t y) {
  SceneDoc& doc = Doc();
  SetViewAxes();
  // Picked anew, as the press kept just whether it hit something, not the item.
  std::unique_ptr<Thing> hit(VptPickThing(ctx_, doc.currentFrame, x, y, nullptr));
  VptSelectionClick(doc, hit.get(), GetKeyState(VK_SHIFT) < 0);
}

// Drops the running action without completing it. Does nothing when idle, so it may be called
// again from the capture change that it causes itself.
void Viewport::Cancel() {
  if (mouse_ == 0) return;
  if (mouse_ == kCreating) {
    EndCreating();
    CreateEnd(Doc());
    RedrawAll();
    return;
  }
  if (mouse_ == 8 || mouse_ == 9) {
    mouse_ = 0;
    lasso_.clear();
    VptLassoCancel(Doc());
    if (GetCapture() == hwnd_) ReleaseCapture();
    RedrawAll();
    return;
  }
  mouse_ = 0;
  VptDragCancel(Doc(), drag_);
  if (GetCapture() == hwnd_) ReleaseCapture();
  RedrawAll();
}

// Ties the window to its stored view entry. The client size is set before the restore, because the
// stored zoom depends on the width.
void Viewport::AttachEntry() {
  VucEntry* e = VucAttach(kViewportEntry, kind_, 0, reinterpret_cast<VucWindow>(hwnd_));
  RECT r{};
  GetClientRect(hwnd_, &r);
  ctx_.state.width = r.right - r.left;
  ctx_.state.height = r.bottom - r.top;
  createdWidth_ = ctx_.state.width;
  // A stored zoom keeps the view as it was; without one the first paint fits the scene.
  if (e && VptRestoreViewState(*e, ctx_.state)) fitted_ = true;
}

void Viewport::SaveState() {
  VucEntry* e = VucSaveWindow(reinterpret_cast<VucWindow>(hwnd_));
  // Without an entry there is nowhere to store the view.
  if (!e) return;
  RECT r{};
  GetClientRect(hwnd_, &r);
  const int32_t w = r.right - r.left, h = r.bottom - r.top;
  // The zoom is stored per client width: a client not yet sized keeps the last one.
  if (w > 0) ctx_.state.width = w, ctx_.state.height = h;
  VptSaveViewState(*e, ctx_.state);
}

// The visible world width survives a change of client width.
void Viewport::Resized(int32_t w, int32_t h) {
  // Before the first fit there is no zoom to preserve. After it, a client of 400 pixels at scale
  // 10 shows 40 units, so growing to 800 makes the scale 20.
  if (fitted_ && ctx_.state.width > 0 && w > 0)
    ctx_.state.scale = VptZoomOfSiScale(VptSiScale(ctx_.state.scale, ctx_.state.width), w);
  // Zero sizes are passed over, so a collapsed pane keeps its last size and grows back to the same
  // view.
  if (w > 0) ctx_.state.width = w;
  if (h > 0) ctx_.state.height = h;
}

void Viewport::ZoomAt(int32_t delta, int32_t x, int32_t y) {
  SetViewAxes();
  VptZoomAt(ctx_.state, delta, x, y);
  InvalidateRect(hwnd_, nullptr, FALSE);
  if (ctx_.state.scale > 0) {
    char text[96];
    // The scale is in pixels per world unit: 800 x 600 at scale 20 reads 40W x 30H. The test above
    // keeps the division valid.
    std::snprintf(text, sizeof text, "Display: %lgW x %lgH", ctx_.state.width / ctx_.state.scale,
                  ctx_.state.height / ctx_.state.scale);
    scrubHooks_.SetStatusText(text);
  }
}

void Viewport::PanBegin(int32_t x, int32_t y) {
  if (mouse_ != 0 || panning_) return;
  SetViewAxes();
  panning_ = true;
  panX_ = x, panY_ = y;
  // PanMove works from this starting centre and the press point, not from the last move, so
  // rounding errors don't add up.
  panCenterX_ = ctx_.state.centerX, panCenterY_ = ctx_.state.centerY;
  SetCapture(hwnd_);
  SetCursor(LoadCursor(nullptr, IDC_SIZEALL));
}

void Viewport::PanMove(int32_t x, int32_t y) {
  if (!(ctx_.state.scale > 0)) return;
  // The scene follows the pointer: at scale 20, dragging 40 pixels right moves the centre 2 units
  // left. The sign differs for the row because screen rows grow downward.
  ctx_.state.centerX = panCenterX_ - (x - panX_) / ctx_.state.scale;
  ctx_.state.centerY = panCenterY_ + (y - panY_) / ctx_.state.scale;
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void Viewport::PanEnd() {
  // A middle release can come without a pan, for instance after the capture was lost.
  if (!panning_) return;
  panning_ = false;
  if (GetCapture() == hwnd_) ReleaseCapture();
}

// Brings the pop-up's check marks, greying and shown keys up to date with the document. The menu
// is fetched once and kept until the destructor; with no pop-up to be had the answer is null and
// ContextMenu shows nothing.
HMENU Viewport::RebuildMenus() {
  // The "Viewport" pop-up of the context menus, kept by the view.
  if (!menu_) menu_ = menus_.ContextPopup(2);
  if (!menu_) return nullptr;
  std::vector<VptMenuState> states;
  VptMenuStates(Doc(), states);
  for (const VptMenuState& s : states) {
    CheckMenuItem(menu_, static_cast<UINT>(s.id), MF_BYCOMMAND | (s.checked ? MF_CHECKED : MF_UNCHECKED));
    EnableMenuItem(menu_, static_cast<UINT>(s.id), MF_BYCOMMAND | (s.grey ? MF_GRAYED : MF_ENABLED));
  }
  menus_.ShowMenuKeys(menu_, KCTX_VIEWPORT);
  return menu_;
}

void Viewport::ContextMenu(int32_t x, int32_t y) {
  // Sent as a message to this same window, so WndProc answers it through RebuildMenus.
  HMENU menu = reinterpret_cast<HMENU>(SendMessageA(hwnd_, WM_REBUILD_MENUS, 0, 0));
  if (!menu) return;
  POINT p{x, y};
  ClientToScreen(hwnd_, &p);
  // The chosen item comes back to this window as WM_COMMAND.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, p.x, p.y, 0, hwnd_, nullptr);
}

// Runs a menu command on this view. Those it doesn't handle go to the main window, if there is
// one.
void Viewport::Command(int32_t id) {
  SetViewAxes();
  switch (VptOnCommand(ctx_, id)) {
    case VPT_CMD_DONE: InvalidateRect(hwnd_, nullptr, FALSE); break;
    case VPT_CMD_REDRAW: InvalidateRect(hwnd_, nullptr, FALSE); break;
    case VPT_CMD_REDRAW_ALL: RedrawAll(); break;
    case VPT_CMD_FORWARD:
      if (AppMainWnd) SendMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
      break;
  }
}

// A move: the right-button zoom, a scrub, a pan or the left button's drag;
// the status line follows the pointer.
void Viewport::MouseMoved(int32_t x, int32_t y, WPARAM wparam) {
  if (rightHeld_) {
    const int32_t d = y - rightY_;
    // Moves of 1 or 2 pixels are not lost: rightY_ stays put until the sum passes 2. From 100 to
    // 104 zooms by -4, around the point of the press. Having zoomed also keeps the menu from
    // opening on release.
    if (std::abs(d) > 2) {
      rightY_ = y;
      ZoomAt(-d, zoomAnchorX_, zoomAnchorY_);
      rightZoomed_ = true;
    }
    return;
  }
  if (scrub_.Scrubbing())
    scrub_.DragScrub(static_cast<int32_t>(wparam), x, y);
  else if (panning_)
    PanMove(x, y);
  else
    Move(x, y, (wparam & MK_CONTROL) != 0);
  SetViewAxes();
  scrubHooks_.SetStatusText(VptStatusText(ctx_, x, y).c_str());
}

// Ctrl scrubs time, else the middle button pans; not during another drag.
void Viewport::MiddlePress(int32_t x, int32_t y, WPARAM wparam) {
  // One action at a time, since all of them share the single mouse capture.
  if (mouse_ != 0 || panning_ || rightHeld_ || scrub_.Scrubbing()) return;
  if (wparam & MK_CONTROL)
    scrub_.BeginScrub(&Doc(), hwnd_, Doc().activeObject, static_cast<int32_t>(wparam), x, y, this);
  else
    PanBegin(x, y);
}

// The right button cancels a left drag; else it zooms while held and opens
// the menu when released without zooming.
void Viewport::RightPress(int32_t x, int32_t y) {
  if (mouse_ != 0) {
    // rightHeld_ stays false here, so the release after a cancel doesn't open the menu.
    Cancel();
    return;
  }
  if (panning_ || scrub_.Scrubbing()) return;
  rightHeld_ = true, rightZoomed_ = false;
  rightY_ = y, zoomAnchorX_ = x, zoomAnchorY_ = y;
  SetCapture(hwnd_);
}

void Viewport::RightRelease(int32_t x, int32_t y) {
  if (!rightHeld_) return;
  // Cleared before the capture goes; ContextMenu comes last because the pop-up runs its own
  // message loop.
  rightHeld_ = false;
  if (GetCapture() == hwnd_) ReleaseCapture();
  if (!rightZoomed_) ContextMenu(x, y);
}

LRESULT Viewport::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
  if (tip_) tip_->TipMessage(hwnd_, msg, wparam, lparam);
  GrabFocusOnMouse(hwnd_, msg);
  const int32_t x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  // Number 0 is the null message and must not match if no message was registered.
  if (msg != 0 && msg == StateMessage()) {
    if (wparam == 2) return createdWidth_;
    if (wparam == 3) return ctx_.state.width;
    return wparam == 1 ? Doc().currentFrame : -1;
  }
  switch (msg) {
    // Painting covers the whole client, so erasing first would just flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      // A creation keeps its cross; with creation mode on the creation cursor shows.
      if (LOWORD(lparam) == HTCLIENT) {
        if (mouse_ == kCreating) return TRUE;
        if (mouse_ == 0 && VptCreationOn(Doc())) {
          SetCursor(GetCursorById(kCreateCursor, ctx_.highDpi));
          return TRUE;
        }
      }
      return DefWindowProcA(hwnd_, msg, wparam, lparam);
    case WM_PAINT:
      if (gl_)
        PaintGL();
      else
        Paint();
      return 0;
    case WM_SIZE:
      Resized(LOWORD(lparam), HIWORD(lparam));
      if (tip_) {
        RECT r{};
        GetClientRect(hwnd_, &r);
        tip_->SetViewSize(r.right - r.left, r.bottom - r.top);
      }
      InvalidateRect(hwnd_, nullptr, FALSE);
      return 0;
    // The class takes double-clicks: a quick second press is a press here.
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: Press(x, y, (wparam & MK_CONTROL) != 0); return 0;
    case WM_MOUSEMOVE: MouseMoved(x, y, wparam); return 0;
    case WM_MBUTTONDOWN: MiddlePress(x, y, wparam); return 0;
    case WM_MBUTTONUP:
      if (scrub_.Scrubbing())
        scrub_.EndScrub();
      else
        PanEnd();
      return 0;
    case WM_FWD_MOUSEWHEEL:
      // Delta and position are signed, and the position is used as client coordinates without
      // conversion.
      ZoomAt(static_cast<int16_t>(HIWORD(wparam)), static_cast<int16_t>(LOWORD(lparam)),
             static_cast<int16_t>(HIWORD(lparam)));
      return 1;
    case WM_SAVE_VIEW_STATE: SaveState(); return 0;
    case WM_LBUTTONUP: Release(x, y); return 0;
    case WM_RBUTTONDOWN: RightPress(x, y); return 0;
    case WM_RBUTTONUP: RightRelease(x, y); return 0;
    case WM_CAPTURECHANGED:
      // lparam is the window gaining the capture. When another takes it, pan and right-button zoom
      // just stop where they are, while a left-button action is cancelled.
      if (reinterpret_cast<HWND>(lparam) != hwnd_) panning_ = rightHeld_ = false;
      if (mouse_ != 0 && reinterpret_cast<HWND>(lparam) != hwnd_) Cancel();
      return 0;
    case WM_KEYDOWN:
      if (wparam == VK_ESCAPE && mouse_ != 0) {
        Cancel();
        return 0;
      }
      // Keys this view has no use for go to the main window.
      return AppMainWnd ? SendMessageA(AppMainWnd, msg, wparam, lparam) : 0;
    case WM_REBUILD_MENUS: return reinterpret_cast<LRESULT>(RebuildMenus());
    case WM_COMMAND: {
      const int32_t id = LOWORD(wparam);
      // Listeners hear of the command both before and after it runs, so the two calls must stay
      // around Command.
      control_.NotifyUiEvent(id, hwnd_, UIEV_BEFORE_COMMAND);
      Command(id);
      control_.NotifyUiEvent(id, hwnd_, UIEV_AFTER_COMMAND);
      return 0;
    }
    default: return DefWindowProcA(hwnd_, msg, wparam, lparam);
  }
}


LRESULT CALLBACK ViewportClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return GuardedCall("Viewport", [&]() -> LRESULT {
    if (msg == WM_CREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lparam);
      auto* c = cs ? static_cast<ViewportCreate*>(cs->lpCreateParams) : nullptr;
      // Returning -1 makes the window's creation fail, so a Viewport has a document from the
      // start.
      if (!c || !c->doc) return -1;
      auto* view = new Viewport(hwnd, c->doc, c->kind);
      SetControlObject(hwnd, view);
      view->AttachEntry();
      // OpenGL when the document asks for it; without a context the GDI path paints.
      if (UiState(*c->doc).gl_viewport) view->CreateGLContext();
      return 0;
    }
    auto* view = ControlOf<Viewport>(hwnd);
    // Messages sent before WM_CREATE or after WM_DESTROY find no object.
    if (!view) return DefWindowProcA(hwnd, msg, wparam, lparam);
    if (msg == WM_DESTROY) {
      // The entry lets go of the window first, then the window of the object, and then the object
      // is deleted, so neither is left pointing at freed memory.
      VucDetach(reinterpret_cast<VucWindow>(hwnd));
      SetControlObject(hwnd, nullptr);
      delete view;
      return 0;
    }
    return view->WndProc(msg, wparam, lparam);
  });
}
