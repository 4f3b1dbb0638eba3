// What the panel, room and view-layout code asks of the user interface: panel
// carriers, the time bar, the play bar, the room bar, the view area and its
// pane windows. The base class is the headless form: it keeps no windows and
// answers as if every request succeeded.
#pragma once

#include <cstdint>

class SceneDoc;

// A rectangle in view-area pixels.
struct PxRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PxRect& o) const {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

class ViewHooks {
 public:
  virtual ~ViewHooks() = default;

  // ---- panels ----
  virtual void ShowPanel(SceneDoc& doc, int32_t panel, int32_t secondary) {
    (void)doc, (void)panel, (void)secondary;
  }
  virtual void HideAllPanels(SceneDoc& doc) { (void)doc; }

  // ---- time bar, play bar, room bar, redraws ----
  virtual bool HasTimeBar(SceneDoc& doc) {
    (void)doc;
    return true;
  }
  virtual void ShowTimeBar(SceneDoc& doc, bool show) { (void)doc, (void)show; }
  // Refills the "Layout:" drop-down from the layout table when refill is set.
  virtual void RefreshPlayBar(SceneDoc& doc, bool refill) { (void)doc, (void)refill; }
  virtual void RebuildRoomBar(SceneDoc& doc) { (void)doc; }
  // Everything redrawn in the document's usual order.
  virtual void RedrawAll(SceneDoc& doc, int32_t flags) { (void)doc, (void)flags; }
  // Posts a menu command to the main window.
  virtual void PostMainCommand(int32_t id) { (void)id; }

  // ---- the room editor ----
  // Runs the "Edit Room Tab" dialog on room index (adding: a new room to be
  // inserted there); the index of the room written on OK, -1 on cancel.
  virtual int32_t EditRoom(SceneDoc& doc, int32_t index, bool adding) {
    (void)doc, (void)index, (void)adding;
    return -1;
  }

  // Update now, erase, invalidate.
  virtual void RedrawViewArea(SceneDoc& doc) { (void)doc; }
};

// Installs the hooks (null restores the headless form); returns the previous ones.
ViewHooks* SetViewHooks(ViewHooks* hooks);
ViewHooks& CurrentViewHooks();

// The view area and its pane windows. The base class is the headless form:
// no view area.
class PaneHooks {
 public:
  virtual ~PaneHooks() = default;
  // The view area's client size; false when there is no view area.
  virtual bool ViewAreaSize(SceneDoc& doc, int32_t& w, int32_t& h) {
    (void)doc;
    w = h = 0;
    return false;
  }
  // A pane window of the kind at the rectangle (null when none could be made).
  virtual void* CreatePaneWindow(SceneDoc& doc, int32_t kind, const PxRect& r) {
    (void)doc, (void)kind, (void)r;
    return nullptr;
  }
  virtual void DestroyPaneWindow(void* window) { (void)window; }
  virtual void MovePaneWindow(void* window, const PxRect& r) { (void)window, (void)r; }
};

// Installs the hooks (null restores the headless form); returns the previous ones.
PaneHooks* SetPaneHooks(PaneHooks* hooks);
PaneHooks& CurrentPaneHooks();
