// What the views ask of the main window: its context menus, the keys shown in
// menu items, the whole-program redraw and the solve dialog. The base class
// is the headless form: no menus, no keys shown, the views' own refresh and
// the executor's solve step.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

class ViewMenuHooks {
 public:
  virtual ~ViewMenuHooks() = default;
  // The context-menu bar the main window keeps (its pop-ups by position);
  // null: none.
  virtual HMENU ContextMenuBar() { return nullptr; }
  // A copy of pop-up `index` of the context-menu resource, which the caller
  // keeps; null: none.
  virtual HMENU ContextPopup(int32_t index) { return (void)index, nullptr; }
  // Appends the keys bound in a keyboard context to a menu's items.
  virtual void ShowMenuKeys(HMENU menu, int32_t context) { (void)menu, (void)context; }
  // Redraws every view of the program.
  virtual void RedrawAll(SceneDoc& doc);
  // Solves the document as the Solve dialog does, keeping the room.
  virtual void RunSolve(SceneDoc& doc);
  // Blinks a tracker in every view. Headless: nothing.
  virtual void FlashTracker(SceneDoc& doc, int32_t tracker) { (void)doc, (void)tracker; }
};

// Installs the hooks (null: the headless form); answers the previous ones.
ViewMenuHooks* SetViewMenuHooks(ViewMenuHooks* hooks);
ViewMenuHooks& CurrentViewMenuHooks();
