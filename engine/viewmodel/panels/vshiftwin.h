// The portable half of the ViewShift settings window: which phase a window
// shows, its caption, its instance numbers, and the buttons that step
// between, duplicate, lock and delete ViewShift phases or set the output's
// compression options.
#pragma once

#include <cstdint>
#include <string>

#include "scenedb/ruid.h"

class SceneDoc;
class SceneDb;

constexpr int32_t kViewShiftDialog = 235;

struct ViewShiftWindowState {
  RUID locked = 0;   // 0: follows the selected phase
  int32_t instance = -1;
};

// The row the window shows: the locked phase (-1 when deleted), else the one
// selected phase when it is a ViewShift phase, else -1.
int32_t ViewShiftShownRow(const SceneDb& db, const ViewShiftWindowState& w);
// "ViewShift Phase Settings" without a shown phase, else "ViewShift <name>
// Settings", with " (locked)" when locked.
std::string ViewShiftWindowCaption(const SceneDb& db, const ViewShiftWindowState& w);

// The lowest free instance number 0..30 of the mask (31 when all are taken).
int32_t ViewShiftTakeInstance(uint32_t& mask);
void ViewShiftFreeInstance(uint32_t& mask, int32_t instance);

// The extension of an output name: the text after the last "." that follows
// at least one other character, skipping trailing digits of a frame number;
// empty for "name.0001", for none, and past a "/" or "\".
std::string ViewShiftOutputExtension(const std::string& name);

// What the window asks of the user interface for its buttons.
class ViewShiftWindowUi {
 public:
  virtual ~ViewShiftWindowUi() = default;
  // A message box captioned "ViewShift".
  virtual void Message(const char* text) = 0;
  // The window that owns the writers' dialogs.
  virtual void* Owner() { return nullptr; }
  // The compression dialog of the extension's writer on the text; false when
  // cancelled or when there is no writer.
  virtual bool EditCompression(const std::string& extension, std::string& text);
};

// A button of the window for its shown phase (nothing without one): 9 lock,
// 10 compression, 11 duplicate, 12 previous, 13 next, 14 delete; any other
// number is the phase's own button. Answers whether a phase was shown.
bool ViewShiftWindowButton(SceneDoc& doc, ViewShiftWindowState& w, int32_t button, ViewShiftWindowUi& ui);
// A right click on a button: the shown phase's panel command.
void ViewShiftWindowRightClick(SceneDoc& doc, const ViewShiftWindowState& w, int32_t button);

// The Shot menu's "ViewShift": makes sure exactly one ViewShift phase is
// selected (the first selected one, else the first one, else a new one moved
// below the boxes it meets), each change one undo step, then opens a settings
// window.
void NewViewShiftCommand(SceneDoc& doc);
