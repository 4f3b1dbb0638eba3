/*
 * Edits a working copy of the view layouts, whose panes are stored as fractions of the area and
 * turned into pixels for each test. A press either grabs gutters, saving the panes for a cancel,
 * or selects a pane; moves then drag step by step from the last point. Methods that change panes
 * go through the current layout and the selected index, which they check first. Nothing reaches
 * the caller's table until the working copy is committed.
 */
#include "viewmodel/base/layouts.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace {

struct KindRow {
  const char* name;
  bool onceOnly;
};

// Indexed by kind, so the rows must keep the order of the ViewKind values.
const KindRow kKindRows[VKIND_COUNT] = {
    {"Camera", true},          {"Top", false},           {"Bottom", false},        {"Left", false},
    {"Right", false},          {"Front", false},         {"Back", false},          {"Tracker Graph", true},
    {"Object Graph", true},    {"Lifetimes", true},      {"Axis Control", false},  {"Graph Editor", false},
    {"DozovEvidu", false},     {"Perspective", true},    {"Perspective B", true},  {"Perspective C", true},
    {"Perspective D", true},   {"Phase View", true},     {"Solve Out", true},      {"Camera B", true},
    {"LCamera", true},         {"RCamera", true},        {"Other DozovEvidu", true}, {"LDozovEvidu", true},
    {"RDozovEvidu", true},     {"Hierarchy View", false}, {"Splash", false},
};

// In the default rounding mode a tie goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Px(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

// The grown-by-g test of a Shift or Control drag.
bool NearPane(const PxRect& r, int32_t g, int32_t x, int32_t y) {
  // With g 3, a pane from 100 to 200 takes x from 97 to 202.
  return r.left - g <= x && x < r.right + g && r.top - g <= y && y < r.bottom + g;
}

}  // namespace

const char* ViewKindName(int32_t kind) {
  if (kind < 0 || kind >= VKIND_COUNT) kind = VKIND_CAM;
  return kKindRows[kind].name;
}

bool ViewKindOnceOnly(int32_t kind) {
  if (kind < 0 || kind >= VKIND_COUNT) kind = VKIND_CAM;
  return kKindRows[kind].onceOnly;
}

std::string CutLayoutName(const std::string& text) {
  size_t at = text.find_first_not_of(" \t");
  // Text of blanks and tabs alone becomes an empty name; trailing blanks are kept.
  if (at == std::string::npos) return std::string();
  std::string s = text.substr(at);
  const size_t brk = s.find_first_of("\r\n");
  if (brk != std::string::npos) s.resize(brk);
  if (s.size() <= kLayoutNameBytes) return s;
  // s[n] is the first byte dropped. With a two-byte character at 62 and 63, s[63] is a
  // continuation byte, so n falls to 62 and the whole character goes.
  size_t n = kLayoutNameBytes;
  // Back over continuation bytes to the start of the character cut through.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  s.resize(n);
  return s;
}

PxRect PanePixels(const LayoutPane& p, int32_t width, int32_t height) {
  PxRect r;
  // Panes that share a fraction round to the same pixel, so neighbours leave no gap between them.
  r.left = Px(p.ulfx * width);
  r.top = Px(p.ulfy * height);
  r.right = Px(p.lrfx * width);
  r.bottom = Px(p.lrfy * height);
  return r;
}

bool WriteLayoutFile(const std::string& path, const std::string& text, std::string& why) {
  // Cleared so that a value left by an earlier call is not reported as the reason.
  errno = 0;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    why = errno ? std::strerror(errno) : "it cannot be opened for writing";
    return false;
  }
  const size_t wrote = std::fwrite(text.data(), 1, text.size(), f);
  // Taken before fclose, which may change errno.
  const int err = wrote == text.size() ? 0 : (errno ? errno : EIO);
  // Buffered bytes may reach the disk only here, so a failed close also counts as a failed write.
  const bool closed = std::fclose(f) == 0;
  if (err || !closed) {
    why = std::strerror(err ? err : (errno ? errno : EIO));
    return false;
  }
  return true;
}

void ViewManager::LoadWorkingLayouts(const std::vector<ViewLayout>& table) { layouts = table; }

void ViewManager::CommitLayouts(std::vector<ViewLayout>& table) const {
  // Empty names are filled in on the table's side alone; the working copy keeps them empty.
  table = layouts;
  for (ViewLayout& l : table)
    if (l.name.empty()) l.name = "Untitled";
}

ViewLayout* ViewManager::Current() {
  return current >= 0 && current < static_cast<int32_t>(layouts.size()) ? &layouts[current] : nullptr;
}
const ViewLayout* ViewManager::Current() const {
  return current >= 0 && current < static_cast<int32_t>(layouts.size()) ? &layouts[current] : nullptr;
}

int32_t ViewManager::HitGutter(int32_t x, int32_t y, int32_t width, int32_t height) const {
  const ViewLayout* lay = Current();
  if (!lay) return 0;
  const int32_t g = Gutter();
  int32_t hit = 0;
  for (const LayoutPane& p : lay->panes) {
    const PxRect r = PanePixels(p, width, height);
    // Edges at exactly 0 or 1 are the area's border and cannot be grabbed. A left edge of 0.5 in a
    // width of 1000 is at 500 and, with a gutter of 3, is hit from 497 to 503.
    if ((p.ulfx != 0 && std::abs(r.left - x) <= g) || (p.lrfx != 1 && std::abs(r.right - x) <= g)) hit |= 1;
    if ((p.ulfy != 0 && std::abs(r.top - y) <= g) || (p.lrfy != 1 && std::abs(r.bottom - y) <= g)) hit |= 2;
  }
  return hit;
}

int32_t ViewManager::PaneAt(int32_t x, int32_t y, int32_t width, int32_t height) const {
  const ViewLayout* lay = Current();
  if (!lay) return -1;
  for (size_t i = 0; i < lay->panes.size(); ++i) {
    const PxRect r = PanePixels(lay->panes[i], width, height);
    // The right and bottom edges are left out, so a point on a shared edge belongs to the pane
    // right of it or below it.
    if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return static_cast<int32_t>(i);
  }
  return -1;
}

bool ViewManager::DragGutters(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                              int32_t modifiers) {
  ViewLayout* lay = Current();
  if (!lay || width <= 0 || height <= 0) return false;
  if (x1 == x0 && y1 == y0) return false;
  const int32_t g = Gutter();
  // With Shift or Control, only panes near the starting point follow; without them, every edge on
  // the grabbed line moves, however far along the gutter its pane lies.
  const bool individual = (modifiers & (kDragShift | kDragControl)) != 0;
  const size_t n = lay->panes.size();
  // New rectangles are built aside and tested first, so a refusal leaves the panes untouched.
  std::vector<PxRect> rects(n);
  std::vector<int32_t> dxs(n, 0), dys(n, 0);
  for (size_t i = 0; i < n; ++i) {
    const LayoutPane& p = lay->panes[i];
    PxRect r = PanePixels(p, width, height);
    const PxRect before = r;
    if (!individual || NearPane(before, g, x0, y0)) {
      int32_t& dx = dxs[i];
      int32_t& dy = dys[i];
      if (p.ulfx != 0 && std::abs(before.left - x0) <= g) {
        // The sign tells growth (1) from shrinking (-1): a left edge moved right makes the pane
        // narrower.
        dx = x1 < before.left ? 1 : (x1 > before.left ? -1 : 0);
        r.left = x1;
      }
      if (p.lrfx != 1 && std::abs(before.right - x0) <= g) {
        dx = x1 < before.right ? -1 : (x1 > before.right ? 1 : 0);
        r.right = x1;
      }
      if (p.ulfy != 0 && std::abs(before.top - y0) <= g) {
        dy = y1 < before.top ? 1 : (y1 > before.top ? -1 : 0);
        r.top = y1;
      }
      if (p.lrfy != 1 && std::abs(before.bottom - y0) <= g) {
        dy = y1 < before.bottom ? -1 : (y1 > before.bottom ? 1 : 0);
        r.bottom = y1;
      }
    }
    rects[i] = r;
  }
  int32_t minW = 8, minH = 8;
  // Control lowers the minimum to 8 pixels; otherwise it is a tenth of the area, so 64 for a width
  // of 640.
  if (!(modifiers & kDragControl)) {
    minW = std::max(8, Px(0.1 * width));
    minH = std::max(8, Px(0.1 * height));
  }
  for (size_t i = 0; i < n; ++i) {
    const PxRect& r = rects[i];
    // Only shrinking panes are tested, so one that is already too small can still be enlarged.
    if (dxs[i] == -1 && r.right - r.left < minW) return false;
    if (dys[i] == -1 && r.bottom - r.top < minH) return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const PxRect& a = rects[i];
    if (a.right <= a.left || a.bottom <= a.top) continue;
    for (size_t j = i + 1; j < n; ++j) {
      const PxRect& b = rects[j];
      if (b.right <= b.left || b.bottom <= b.top) continue;
      // The comparisons are strict: panes that merely touch do not overlap.
      if (std::max(a.left, b.left) < std::min(a.right, b.right) && std::max(a.top, b.top) < std::min(a.bottom, b.bottom))
        return false;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    LayoutPane& p = lay->panes[i];
    const PxRect& r = rects[i];
    // Edges that did not move are rewritten from whole pixels too: a third of a width of 100 is
    // pixel 33 and comes back as 0.33.
    p.ulfx = std::max(static_cast<double>(r.left) / width, 0.0);
    p.ulfy = std::max(static_cast<double>(r.top) / height, 0.0);
    p.lrfx = std::min(static_cast<double>(r.right) / width, 1.0);
    p.lrfy = std::min(static_cast<double>(r.bottom) / height, 1.0);
  }
  return true;
}

bool ViewManager::Press(int32_t x, int32_t y, int32_t width, int32_t height) {
  lastX = x, lastY = y;
  const int32_t hit = HitGutter(x, y, width, height);
  if (hit != 0) {
    dragMode = hit;
    // Saved at the press, before any step of the drag, so a cancel undoes the whole drag and not
    // just its last move.
    if (const ViewLayout* lay = Current()) dragBackup = lay->panes;
    return true;
  }
  const int32_t pane = PaneAt(x, y, width, height);
  if (pane >= 0) selected = pane;
  return false;
}

bool ViewManager::MoveDrag(int32_t x, int32_t y, int32_t width, int32_t height, int32_t modifiers) {
  if (dragMode == 0) return false;
  const bool ok = DragGutters(lastX, lastY, x, y, width, height, modifiers);
  lastX = x, lastY = y;
  return ok;
}

void ViewManager::CancelDrag() {
  // Without a drag, dragBackup may hold the panes of an earlier one and must not be put back.
  if (dragMode == 0) return;
  dragMode = 0;
  if (ViewLayout* lay = Current()) lay->panes = dragBackup;
}

void ViewManager::ResetPanes() {
  ViewLayout* lay = Current();
  if (!lay) return;
  for (LayoutPane& p : lay->panes) {
    p.ulfx = p.ulfrx, p.ulfy = p.ulfry;
    p.lrfx = p.lrfrx, p.lrfy = p.lrfry;
  }
}

bool ViewManager::SplitPane(bool horizontal) {
  ViewLayout* lay = Current();
  if (!lay || selected < 0 || selected >= static_cast<int32_t>(lay->panes.size())) return false;
  // Copied by value before the first half changes. A pane from 0.2 to 0.8 is cut at 0.5: the first
  // half ends there and the copy starts there.
  LayoutPane copy = lay->panes[selected];
  LayoutPane& first = lay->panes[selected];
  if (horizontal) {
    const double m = (first.ulfy + first.lrfy) / 2;
    first.lrfy = copy.ulfy = m;
  } else {
    const double m = (first.ulfx + first.lrfx) / 2;
    first.lrfx = copy.ulfx = m;
  }
  // The original keeps its once-only kind, so the new half has to take another.
  if (ViewKindOnceOnly(copy.kind)) copy.kind = VKIND_FRONT;
  lay->panes.push_back(copy);
  return true;
}

bool ViewManager::DeletePane() {
  ViewLayout* lay = Current();
  if (!lay || selected < 0 || selected >= static_cast<int32_t>(lay->panes.size()) || lay->panes.size() < 2)
    return false;
  lay->panes.erase(lay->panes.begin() + selected);
  // Removing the last of three panes moves the selection from 2 to 1; removing an earlier one
  // selects the pane that follows it.
  if (selected >= static_cast<int32_t>(lay->panes.size())) --selected;
  return true;
}

bool ViewManager::DeleteLayout() {
  if (layouts.size() < 2 || !Current()) return false;
  layouts.erase(layouts.begin() + current);
  if (current >= static_cast<int32_t>(layouts.size())) --current;
  // The index referred to the panes of the deleted layout.
  selected = -1;
  return true;
}

std::string ViewManager::DuplicateName() const {
  const ViewLayout* lay = Current();
  // Without a current layout, the leading blank is cut and the proposal is "Copy".
  return CutLayoutName((lay ? lay->name : std::string()) + " Copy");
}

void ViewManager::AddDuplicate(const std::string& name) {
  const ViewLayout* lay = Current();
  if (!lay) return;
  ViewLayout copy;
  copy.name = CutLayoutName(name);
  // The panes are copied before push_back, which may move the layouts and leave lay dangling. The
  // selected index still fits, since the copy has as many panes.
  copy.panes = lay->panes;
  layouts.push_back(std::move(copy));
  current = static_cast<int32_t>(layouts.size()) - 1;
}

bool ViewManager::SetPaneKind(int32_t kind) {
  ViewLayout* lay = Current();
  if (!lay || selected < 0 || selected >= static_cast<int32_t>(lay->panes.size())) return false;
  if (kind < 0 || kind >= VKIND_COUNT) return false;
  // The selected pane itself is passed over, so giving it the kind it already has succeeds.
  if (ViewKindOnceOnly(kind))
    for (size_t i = 0; i < lay->panes.size(); ++i)
      if (static_cast<int32_t>(i) != selected && lay->panes[i].kind == kind) return false;
  lay->panes[selected].kind = kind;
  return true;
}

void ViewManager::Rename(const std::string& text) {
  if (ViewLayout* lay = Current()) lay->name = CutLayoutName(text);
}

int32_t GutterCursor(int32_t hit) {
  return hit == 1 ? kVuMgrCursorSizeWE : hit == 2 ? kVuMgrCursorSizeNS : hit == 3 ? kVuMgrCursorBoth : kVuMgrCursorArrow;
}

int32_t ViewManagerCursor(const ViewManager& m, int32_t x, int32_t y, int32_t width, int32_t height) {
  // During a drag the mode decides, so the cursor holds even when the pointer is off the gutter.
  return GutterCursor(m.dragMode ? m.dragMode : m.HitGutter(x, y, width, height));
}
