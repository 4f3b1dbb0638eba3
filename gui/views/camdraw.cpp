// The camera view's overlays in GDI: trackers from their shapes, extra
// points, safe-area frames and notes. Every object selected into the device
// context is put back before a routine returns.
#include "views/camvu.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>

#include "commands/cmdids.h"
#include "controls/fonts.h"
#include "controls/prefgdi.h"
#include "controls/text.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/camtrk.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/panels/sceneinfo.h"
#include "viewports/glfont.h"
#include "viewmodel/base/uistate.h"

namespace {

// Keeps the low 24 bits, because a set high byte would change how GDI reads the value: -1 becomes
// 0xFFFFFF.
COLORREF AsColorRef(int32_t c) { return static_cast<COLORREF>(c) & 0xFFFFFFu; }

// An entry of zero or more names a preference, whose colour wins; a negative entry means the
// shape's own colour. The callers select these pens but never delete them.
HPEN PenOf(const CamPen& p) { return p.entry >= 0 ? PrefPen(p.entry, p.width) : TrkPenCache(p.colour, p.width); }
COLORREF ColourOf(const CamPen& p) { return p.entry >= 0 ? PrefColorRef(p.entry) : AsColorRef(p.colour); }

}  // namespace

// The cache keeps each pen for the life of the process and hands out the same handle again, so a
// caller must not delete it. Colours that differ only in the high byte share a pen, as do widths
// of zero and below.
HPEN TrkPenCache(int32_t colour, int32_t width) {
  static std::map<std::pair<int32_t, int32_t>, HPEN> cache;
  const auto key = std::make_pair(colour & 0xFFFFFF, std::max(0, width));
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  HPEN pen = CreatePen(PS_SOLID, key.second, AsColorRef(key.first));
  // A failed creation is not stored, so the next request tries again; the stock pen given
  // meanwhile needs no deleting.
  if (!pen) return static_cast<HPEN>(GetStockObject(BLACK_PEN));
  cache.emplace(key, pen);
  return pen;
}

// Adds this view's partner object, selection flags and panel state to the common settings.
// PickTracker and the press stages gather the shown selection before they call it.
CamTrkView CamView::TrackerView() const {
  CamTrkView v = CamTrkViewFor(*doc, geom, object, highDpi);
  v.partnerObj = partnerObj;
  v.selFlags = selFlags;
  // The Tracker panel answers its buttons only while it is open.
  v.trackerPanelOpen = forms.trkCmd.TrkPanelButton(*doc, CMD_TRK_ZWT) >= 0;
  return v;
}

void DrawCamShapes(HDC dc, const CamTrkShapes& sh, const std::string& name, int32_t highDpi) {
  // Selecting stock objects here yields the caller's pen and brush, to be put back at the end
  // whatever shapes come between.
  HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
  HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  for (const CamShape& c : sh.shapes) {
    switch (c.kind) {
      case CAMSH_LINE:
        SelectObject(dc, PenOf(c.pen));
        MoveToEx(dc, c.x0, c.y0, nullptr);
        LineTo(dc, c.x1, c.y1);
        break;
      case CAMSH_RECT:
        SelectObject(dc, PenOf(c.pen));
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        // Rectangle leaves out the right and bottom edges: the outline through both corners.
        Rectangle(dc, c.x0, c.y0, c.x1 + 1, c.y1 + 1);
        break;
      case CAMSH_FILL: {
        // FillRect leaves out the right and bottom edges too, but no pixel is added here: x1 and
        // y1 of a fill lie just outside it, unlike those of a rectangle.
        RECT r{c.x0, c.y0, c.x1, c.y1};
        FillRect(dc, &r, PrefBrush(c.pen.entry));
        break;
      }
      case CAMSH_CIRCLE:
        SelectObject(dc, PenOf(c.pen));
        SelectObject(dc, GetStockObject(NULL_BRUSH));
        // For a circle x0, y0 is the centre and x1 the radius. Ellipse leaves out the right and
        // bottom edges, hence the + 1: centre 10 and radius 3 give the bounds 7 to 14, which cover
        // pixels 7 to 13.
        Ellipse(dc, c.x0 - c.x1, c.y0 - c.x1, c.x0 + c.x1 + 1, c.y0 + c.x1 + 1);
        break;
    }
  }
  if (sh.label && !name.empty()) {
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, ColourOf(sh.labelPen));
    const int32_t len = static_cast<int32_t>(name.size());
    RECT m{0, 0, 0, 0};
    // DT_CALCRECT only measures: it sets the rectangle to the text's size and draws nothing.
    DrawTextU8(dc, name.c_str(), len, &m, DT_CALCRECT | DT_NOPREFIX);
    const int32_t w = m.right - m.left;
    // Centres the text under the anchor with a spare pixel on either side: ax = 100 and w = 21
    // give 89 to 112. The gap above is 2 pixels, or 4 when highDpi is 1.
    RECT r{sh.ax - w / 2 - 1, sh.ay + (2 << highDpi), sh.ax - w / 2 + w + 1, sh.ay + (2 << highDpi) + (m.bottom - m.top)};
    DrawTextU8(dc, name.c_str(), len, &r, DT_NOPREFIX | DT_CENTER | DT_SINGLELINE);
  }
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
}

// Gathers the tracker's state, turns it into shapes and hands those to DrawCamShapes. The mapper
// is used as given, so the caller has to prepare it.
void CamView::DrawTracker(HDC dc, int32_t t, int32_t frame, Map3DCamView& mapper, const CamTrkView& view) {
  CamTrkState st;
  GatherCamTrkState(*doc, view, t, frame, mapper, st);
  if (!st.shown) return;
  CamTrkShapes sh;
  BuildCamTrkShapes(st, view, sh);
  DrawCamShapes(dc, sh, st.name, highDpi);
}

void CamView::DrawExtraPoint(HDC dc, int32_t e, Map3DCamView& mapper) {
  Vector p;
  // A point that is hidden, has no position or cannot be projected is skipped before a pen is
  // made.
  if (!ExtraShown(*doc, e) || !ExtraPosition(*doc, e, p)) return;
  Pixel px;
  if (!mapper.Project(p, px)) return;
  const int32_t s = highDpi ? 1 : 0;
  const int32_t w = std::max(0, PrefInt(s ? PREF_thicker_2x : PREF_thicker));
  const std::unique_ptr<Thing> cur(CurrentThing(*doc));
  const bool current = cur && cur->Kind() == TK_EXTRA && cur->Index() == e;
  const int32_t own = ExtraColorOf(*doc, e);
  HPEN pen = CreatePen(PS_SOLID, w, current ? PrefColorRef(PREFCOLOR_SELECTED_MESH) : AsColorRef(own));
  if (!pen) return;
  HGDIOBJ old = SelectObject(dc, pen);
  // LineTo leaves out its end pixel, which shows with a pen of width 0, so e1 lengthens both
  // strokes by one: with x = 50 and a = 4 the line runs from 46 to 55 and its last pixel is 54.
  const int32_t a = 4 << s, x = px.x, y = px.y, e1 = w == 0 ? 1 : 0;
  MoveToEx(dc, x - a, y - a, nullptr);
  LineTo(dc, x + a + e1, y + a + e1);
  MoveToEx(dc, x + a, y - a, nullptr);
  LineTo(dc, x - a - e1, y + a + e1);
  // The pen must be out of the device context before it is deleted.
  SelectObject(dc, old);
  DeleteObject(pen);
}

void CamView::DrawSafeAreas(HDC dc) {
  if (UiState(*doc).safe_mask == 0) return;
  const std::vector<CamSafeRect> areas = CamSafeAreaList();
  const std::vector<PickRect> rects = CamSafeAreaRects(geom, static_cast<uint32_t>(UiState(*doc).safe_mask), areas);
  if (rects.empty()) return;
  HGDIOBJ old = SelectObject(dc, PrefPen(PREFCOLOR_SAFE_AREA, 0));
  for (const PickRect& r : rects) {
    // Polyline does not close a figure, so the first corner is repeated as the fifth point.
    const POINT pts[5] = {{r.left, r.top}, {r.right, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.left, r.top}};
    Polyline(dc, pts, 5);
  }
  SelectObject(dc, old);
}

// Measures the note with whatever font is selected into dc, so the caller has to select the right
// one first. Returns false, with box untouched, when the note has no anchor.
bool CamView::NoteBox(HDC dc, int32_t row, CamNoteBox& box) {
  int32_t ax, ay;
  if (!CamNoteAnchor(*doc, row, geom, ax, ay)) return false;
  RECT m{0, 0, 0, 0};
  const std::string t = NoteText(*doc, row);
  DrawTextU8(dc, t.c_str(), static_cast<int32_t>(t.size()), &m, DT_NOPREFIX | DT_CALCRECT);
  RECT cr{};
  GetClientRect(hwnd, &cr);
  box = CamNoteLayout(ax, ay, m.right - m.left, m.bottom - m.top, highDpi ? 1 : 0, cr.right, cr.bottom);
  return true;
}

// Draws in row order, so where notes overlap the later row lies on top.
void CamView::DrawNotes(HDC dc, int32_t frame) {
  const int32_t n = SceneNoteCount(*doc);
  const int32_t s = highDpi ? 1 : 0, in = 6 << s, k = 10 << s;
  HGDIOBJ oldPen = SelectObject(dc, PrefPen(PREFCOLOR_NOTE_TEXT, 0));
  for (int32_t i = 0; i < n; ++i) {
    if (!CamNoteVisible(*doc, i, shot, frame)) continue;
    CamNoteBox b;
    if (!NoteBox(dc, i, b)) continue;
    const int32_t c = NoteColorOr(*doc, i, CAM_PREF_COLOUR);
    RECT r{b.box.left, b.box.top, b.box.right, b.box.bottom};
    if (c == CAM_PREF_COLOUR) {
      // The preference brush is shared and is not deleted here, unlike the brush made below for a
      // note's own colour.
      FillRect(dc, &r, PrefBrush(PREFCOLOR_NOTE_BACK));
    } else {
      HBRUSH br = CreateSolidBrush(AsColorRef(c));
      if (br) {
        FillRect(dc, &r, br);
        DeleteObject(br);
      }
    }
    // The corner mark at the anchor's corner, both strokes into the box.
    const int32_t cx = b.right ? r.right - 2 : r.left + 1, cy = b.below ? r.bottom - 2 : r.top + 1;
    // Both strokes run inward from the marked corner: with b.right set and r.right = 200 the mark
    // starts at 198 and goes to 188, or to 178 at high resolution.
    const int32_t dx = b.right ? -k : k, dy = b.below ? -k : k;
    MoveToEx(dc, cx, cy, nullptr);
    LineTo(dc, cx + dx, cy);
    MoveToEx(dc, cx, cy, nullptr);
    LineTo(dc, cx, cy + dy);
    const std::string t = NoteText(*doc, i);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, PrefColorRef(PREFCOLOR_NOTE_TEXT));
    RECT tr{r.left + in, r.top + in, r.right - in, r.bottom - in};
    DrawTextU8(dc, t.c_str(), static_cast<int32_t>(t.size()), &tr, DT_NOPREFIX);
  }
  SelectObject(dc, oldPen);
}

int32_t CamView::PickNote(int32_t x, int32_t y, int32_t frame) {
  if (gl && glFont && glFont->Loaded()) return HitTestNote(x, y, frame);  // the boxes on the OpenGL font
  HDC dc = GetDC(hwnd);
  if (!dc) return -1;
  // The context just fetched need not hold the dialog font, and NoteBox measures with the selected
  // one, so it is set before the hit test.
  HGDIOBJ oldFont = SelectObject(dc, DialogFontFor(highDpi));
  const int32_t hit = CamNoteHitTest(*doc, shot, frame, x, y, [&](int32_t row, CamNoteBox& box) { return NoteBox(dc, row, box); });
  SelectObject(dc, oldFont);
  ReleaseDC(hwnd, dc);
  return hit;
}

// Paints from the bottom up: other objects' trackers, then this object's unmarked ones, then the
// shown selection on top.
void CamView::DrawTrackers(HDC dc, Map3DCamView& mapper) {
  if (!(UiState(*doc).view_flags & CAMVU_ANY_TRACKER_LAYER)) return;
  const CamTrkView view = TrackerView();
  TrkAxs& axs = Trk(*doc);
  const int32_t f = doc->currentFrame;
  const bool onlySel = ViewFlag2(CAMVU_ONLY_SELECTED);
  // The flags may be fewer than the trackers, so an index outside them counts as unmarked instead
  // of being read.
  auto marked = [&](int32_t t) { return t >= 0 && t < static_cast<int32_t>(selFlags.size()) && selFlags[size_t(t)]; };
  if (!onlySel && !ViewFlag(CAMVU_ONLY_THIS_OBJECT))
    for (int32_t t = 0; t < axs.TNTracker(); ++t)
      if (axs.GetTrkObj(t) != object) DrawTracker(dc, t, f, mapper, view);
  if (!onlySel)
    for (int32_t i = 0; i < axs.NTrkInObj(object); ++i) {
      const int32_t t = axs.NthObjTrk(object, i);
      // Marked trackers are left to the last loop, which draws the shown selection over everything
      // else.
      if (!marked(t)) DrawTracker(dc, t, f, mapper, view);
    }
  for (const int32_t t : shownSel) DrawTracker(dc, t, f, mapper, view);
}

// Returns -1 without an image. The mapper is prepared and the shown selection gathered first,
// because the pick works from both.
int32_t CamView::PickTracker(int32_t x, int32_t y, int32_t frame) {
  FitImage();
  if (!geom.HasImage()) return -1;
  Map3DCamView mapper(mapState);
  int32_t cam = object;
  mapper.Prepare(Transform(), MAP3D_CURRENT_FRAME, cam);
  GatherShownSelection();
  return CamPickTracker(*doc, TrackerView(), shownSel, frame, mapper, x, y);
}
