// The portable half of the script dialog window: its rows of controls and
// their ids, the window's size and caption, the file pickers' filters, the
// values the view cache remembers, reading the controls back with the number
// limits, tooltip translation, and running the script's functions for clicks
// and refreshes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "kodrel/kdvdialog.h"

class VucEntry;

constexpr int32_t kScriptDialogResource = 151;
// The window's kind in the view cache: the id of the script commands' window.
constexpr int32_t kScriptDialogVucId = IDM_SCRIPT_RUNPYTHON;
constexpr int32_t kScriptDialogDefaults = 6;
constexpr int32_t kDialogItemIdBase = 1000;
constexpr int32_t kDialogBrowseIdBase = 4000;

// What one created control is.
enum DialogCtlKind : int32_t {
  DCK_LABEL,   // right-aligned text left of the control
  DCK_EDIT,    // edit box (file, folder, String, Int, Float)
  DCK_BROWSE,  // the "Browse" button of a file or folder item
  DCK_CHECK,
  DCK_RADIO,
  DCK_BUTTON,
  DCK_INFO,
  DCK_CHOICE,
};

struct DialogCtlDef {
  int32_t kind = 0;
  int32_t id = 0;  // 0 for labels
  int32_t x = 0, y = 0, width = 0, height = 0;
  std::string text;
};

// Sizes at the dialog's DPI: every constant doubled when dpiShift is 1.
int32_t DialogFirstRowTop(int32_t dpiShift);
int32_t DialogRowStep(int32_t dpiShift);
// Whether the item gets a row ("StartRadio" and "Hidden" take none).
bool DialogItemHasRow(int32_t code);
// The label each row shows: a "Radio" shows its group's label on the group's
// first radio and none after; "" for items without a row.
std::vector<std::string> DialogRowLabels(const DialogObjectThing& d);
// The label and controls of item i's row at top: the row's main control
// first after the label, then a "Browse" button where the item has one.
std::vector<DialogCtlDef> DialogRowControls(const DialogObjectThing& d, int32_t i, int32_t top,
                                             const std::string& label);
// The client size for the top of the row after the last.
void DialogClientSize(const DialogObjectThing& d, int32_t nextTop, int32_t& width, int32_t& height);
// "OK", "Cancel" and "Defaults" of a modal window.
struct DialogButtonPlace {
  int32_t id, x, y, width, height;
};
std::vector<DialogButtonPlace> DialogButtonPlaces(int32_t dpiShift);

// Every row as laid out when every control can be made.
struct ScriptDialogLayout {
  std::vector<DialogCtlDef> controls;
  int32_t width = 0, height = 0;
};
ScriptDialogLayout LayoutScriptDialog(const DialogObjectThing& d);

// The window's caption; sceneExportType is the scene's last exporter.
std::string ScriptDialogCaption(const DialogObjectThing& d, const char* sceneExportType);
// The file picker's filter: NUL-separated label and pattern pairs ending in two NULs.
std::string ScriptDialogFilter(const char* label, const char* fileTypes);

// "kdv." + dialog name + "." + item name, without blanks.
std::string DialogRememberedKey(const char* dialog, const char* item);
// Items take the values the entry remembers (absent keys change nothing).
void ApplyRememberedValues(DialogObjectThing& d, const VucEntry& entry);
// Items named as passwords are secrets: never written to nor read from the
// remembered settings.
bool DialogItemIsSecret(const DialogItem& it);
void StoreRememberedValues(const DialogObjectThing& d, VucEntry& entry);
// The remembered placement's left and top when its width is positive.
bool RememberedPosition(const VucEntry& entry, int32_t& left, int32_t& top);

// The text a control shows for its item ("%.0lf" for Int, "%lg" for Float,
// the value for text items).
std::string DialogControlText(const DialogItem& it);
// The "Choice" entry to select: the last whose value equals the item's; -1 when none.
int32_t DialogChoiceSelection(const DialogItem& it);

// The controls as ReadDialogControls sees them; each answers false when the
// item has no control.
class DialogControlReader {
 public:
  virtual ~DialogControlReader() = default;
  virtual bool Text(int32_t item, std::string& out) = 0;
  virtual bool Checked(int32_t item, bool& on) = 0;
  virtual bool Selection(int32_t item, int32_t& index) = 0;
};
// Copies every control's state into its item; answers how many numbers had
// to be brought back into their limits.
int32_t ReadDialogControls(DialogObjectThing& d, DialogControlReader& controls);
// "Error: %d values were out of range and have been corrected"
std::string OutOfRangeMessage(int32_t corrected);
// The caption of the dialog's message boxes: the run's title, else "Zentrovue".
std::string ScriptDialogBoxCaption(const DialogObjectThing& d);

// A tooltip's text in the loaded translation, else the text itself.
std::string TranslateDialogTip(const char* key, const char* text);

// A click that calls the item's function: the controls are read, the function
// runs (a detached window's in an undo step of its own named "title::function",
// with "errors" cleared and "frame" at the current frame), the views are
// brought up to date. False when a modal window must now close as cancelled.
bool DialogButtonPushed(DialogObjectThing& d, DialogControlReader& controls, const char* function);
// A refresh of a detached window: "ReloadPanel" runs when the script defined
// it, no undo group is open and no other script-dialog refresh is running.
// Answers whether it ran.
bool ReloadScriptDialog(DialogObjectThing& d, DialogControlReader& controls);
