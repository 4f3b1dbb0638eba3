// View layouts as data: the pane kinds, the layout records, and the editor of
// the layout manager, which works on a copy of the layout table (gutter hit
// test and drags, splitting, retyping, naming). The table itself, its file and
// the view area belong to shell/layouts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/base/viewhooks.h"

// The 27 kinds of view pane.
enum ViewKind : int32_t {
  VKIND_CAM = 0, VKIND_TOP, VKIND_BOTTOM, VKIND_LEFT, VKIND_RIGHT, VKIND_FRONT, VKIND_BACK, VKIND_TRKGRPH, VKIND_OBJGRPH,
  VKIND_BARGRPH, VKIND_AXISCTL, VKIND_GREDIT, VKIND_SIMUL, VKIND_PERSPECT, VKIND_PERSPB, VKIND_PERSPC, VKIND_PERSPD,
  VKIND_PHASE, VKIND_SOLVEOUT, VKIND_CAMB, VKIND_CAML, VKIND_CAMR, VKIND_SIMULO, VKIND_SIMULL, VKIND_SIMULR,
  VKIND_HIERVIEW, VKIND_SPLASH,
  VKIND_COUNT
};

struct LayoutPane {
  int32_t kind = VKIND_CAM;
  double ulfx = 0, ulfy = 0, lrfx = 1, lrfy = 1;      // the rectangle
  double ulfrx = 0, ulfry = 0, lrfrx = 1, lrfry = 1;  // the reset rectangle
};

struct ViewLayout {
  std::string name;
  std::vector<LayoutPane> panes;
};

// The name shown for a kind (the manager's preview and its type list); an
// index out of range is taken as "Camera".
const char* ViewKindName(int32_t kind);
// Kinds a layout may hold only once.
bool ViewKindOnceOnly(int32_t kind);

// The layout file keeps 63 bytes of a name: a name entered in the manager is
// cut there (at a whole UTF-8 character), without the leading blanks the
// reader skips and from the first line break on.
constexpr size_t kLayoutNameBytes = 63;
std::string CutLayoutName(const std::string& text);

// A pane's rectangle in pixels of a W x H area: each edge rounded to the
// nearest integer, ties to even.
PxRect PanePixels(const LayoutPane& pane, int32_t width, int32_t height);

// Writes layout file text to path (replacing the file); false with the reason
// in why when it cannot be written whole.
bool WriteLayoutFile(const std::string& path, const std::string& text, std::string& why);

// Modifier bits of a gutter drag.
constexpr int32_t kDragShift = 1, kDragControl = 2;

// One open layout manager: the working copy of the layouts and what is being
// edited. The window side keeps the size of the preview and passes it in.
class ViewManager {
 public:
  int32_t highDpi = 0;
  int32_t current = 0;
  int32_t selected = -1;  // pane of the current layout; -1 none
  std::vector<ViewLayout> layouts;
  std::vector<LayoutPane> dragBackup;
  int32_t dragMode = 0;  // 0 none, 1 vertical gutter, 2 horizontal, 3 both
  int32_t lastX = 0, lastY = 0;

  // Half-width of a gutter in pixels.
  int32_t Gutter() const { return 3 << highDpi; }

  // The working copy from the table; the table from the working copy (an
  // empty name is written as "Untitled", so the file reads back whole).
  void LoadWorkingLayouts(const std::vector<ViewLayout>& table);
  void CommitLayouts(std::vector<ViewLayout>& table) const;

  ViewLayout* Current();
  const ViewLayout* Current() const;

  // 0 none; bit 1 a vertical gutter at x, bit 2 a horizontal one at y.
  int32_t HitGutter(int32_t x, int32_t y, int32_t width, int32_t height) const;
  // The first pane whose pixel rectangle holds the point; -1 none.
  int32_t PaneAt(int32_t x, int32_t y, int32_t width, int32_t height) const;
  // Moves the grabbed gutters from (x0, y0) to (x1, y1); false when refused
  // (a shrinking pane below the minimum size, or panes overlapping), and then
  // nothing changed.
  bool DragGutters(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                   int32_t modifiers);
  // A press at (x, y): on a gutter starts a drag (true), else selects the pane
  // under it, if any.
  bool Press(int32_t x, int32_t y, int32_t width, int32_t height);
  // A move during a drag: the drag step, then the point becomes the last one.
  bool MoveDrag(int32_t x, int32_t y, int32_t width, int32_t height, int32_t modifiers);
  void EndDrag() { dragMode = 0; }
  // Right button, Escape or the capture lost: the panes as the drag found them.
  void CancelDrag();
  // Every pane of the current layout back to its reset rectangle.
  void ResetPanes();

  // The selected pane in two halves; false without a selection.
  bool SplitPane(bool horizontal);
  // Removes the selected pane unless it is the only one.
  bool DeletePane();
  // Removes the current layout unless it is the only one.
  bool DeleteLayout();
  // The name proposed for a duplicate of the current layout.
  std::string DuplicateName() const;
  // Appends a copy of the current layout under the name, which becomes current.
  void AddDuplicate(const std::string& name);
  // The selected pane's kind; false (nothing changes) when the kind is
  // once-only and another pane shows it.
  bool SetPaneKind(int32_t kind);
  // The current layout's name from entered text (cut as the file keeps it).
  void Rename(const std::string& text);
};

// The layout manager preview's cursors: the west-east and north-south sizing
// cursors over one gutter, the program's cursor 100 over both, else the arrow.
constexpr int32_t kVuMgrCursorSizeWE = 32644, kVuMgrCursorSizeNS = 32645, kVuMgrCursorBoth = 100,
                  kVuMgrCursorArrow = 32512;
// The cursor of a gutter hit (a HitGutter value or a drag mode).
int32_t GutterCursor(int32_t hit);
// The cursor at (x, y) of a width x height preview: the drag's while one is
// under way, else the gutter's under the point.
int32_t ViewManagerCursor(const ViewManager& m, int32_t x, int32_t y, int32_t width, int32_t height);
