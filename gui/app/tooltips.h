// The program's hover tips: the "myToolTips" pop-up, tips on controls (the
// control is subclassed; its record lives in the property "MyToolTipInfo")
// and the tip base of windows that draw their own items.
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <string>

#include "prefs/colors.h"
#include "shell/strips.h"

class SceneDoc;
struct TipEntry;
struct TipTable;

// The text a control hands to its tip, for a parent's answer that asks
// (text pointer value of a tip table entry).
extern const char* const AskParentText;

// Gives a window its tip text (copied); null text removes the tip; the text
// AskParentText makes the tip ask the parent each time (TTN_GETDISPINFOA).
void AttachTooltip(HWND window, const char* text, const char* alt_text = nullptr);
// One control's tip from a table entry, translated when a translation is loaded.
void SetControlTooltip(HWND window, const TipEntry& entry);
// A named tip on a control.
void SetNamedTooltip(HWND window, const char* name);
// Every control of the dialog listed in the table; with keys, buttons get
// the keys bound to their commands. Without a dialog, nothing.
void SetDialogTooltips(SceneDoc* doc, const TipTable* table, HWND dialog, bool with_keys);

// The pop-up window procedure of the class "myToolTips".
LRESULT CALLBACK TipPopupProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// Windows that draw their items themselves derive from this and call
// TipMessage first for every message.
class TTipBase {
 public:
  virtual ~TTipBase();
  virtual bool GetTipText(HWND window, POINT pt, std::string& out) = 0;
  virtual int32_t TipColour() { return PREFCOLOR_TOOL_TIP_BACK; }
  virtual int32_t TipDelay() { return kTipDelayMs; }
  // Never consumes the message.
  LRESULT TipMessage(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
  void HideTip();

  TipTiming timing;
  HWND tip_window = nullptr;
  HWND popup = nullptr;
  std::string text;
};

// Shows a pop-up for text beside the screen point; answers it.
HWND ShowTipPopup(HWND owner, const std::string& text, POINT screen_anchor, int32_t colour);

// With ZENTROVUE_TEST_DOORS=1, a line for the user-interface tests on the
// standard error; nothing otherwise.
void StripTestLog(const char* format, ...);
