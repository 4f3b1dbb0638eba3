// Script dialogs: the global "NewDialog", the dialog objects a script fills
// with named items and shows, their remembered ("sticky") values in the user
// folder, and the small hook through which the program shows the window.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "kodrel/kdvcore.h"

class KdvInterp;

// The kind of an item, as the method that made it.
enum DialogCode : int32_t {
  DLG_OPENFILE = 1,
  DLG_SAVEFILE = 2,
  DLG_PATH = 3,
  DLG_STRING = 4,
  DLG_INT = 5,
  DLG_FLOAT = 6,
  DLG_CHECK = 7,
  DLG_STARTRADIO = 8,
  DLG_RADIO = 9,
  DLG_BUTTON = 10,
  DLG_INFO = 11,
  DLG_CHOICE = 12,
  DLG_HIDDEN = 13,
};

// Items whose value is a number (Int, Float, Check, Radio).
inline bool DialogCodeIsNumber(int32_t code) {
  return code == DLG_INT || code == DLG_FLOAT || code == DLG_CHECK || code == DLG_RADIO;
}
// Items whose value is a text (file and folder items, String, Info, Choice, Hidden).
inline bool DialogCodeIsText(int32_t code) {
  return (code >= DLG_OPENFILE && code <= DLG_STRING) || (code >= DLG_INFO && code <= DLG_HIDDEN);
}

struct DialogItem {
  DialogItem() = default;
  ~DialogItem();
  DialogItem(const DialogItem&) = delete;
  DialogItem& operator=(const DialogItem&) = delete;

  int32_t code = 0;
  Str name;
  Str label;
  Str value;
  Str defaultText;
  Str fileTypes;
  Str function;
  Tab<char*> choiceTexts;   // owned heap texts
  Tab<char*> choiceValues;  // owned heap texts, one per shown text
  double number = 0;
  double minimum = 0;
  double defaultNumber = 0;
  double maximum = 10;
  int32_t setByScript = 0;
  void* control = nullptr;  // the item's window while the dialog's window exists
};

class DialogObjectThing;

// What a dialog needs of the program. The base is the headless form: nothing
// is shown and "Show" goes on with the values from the defaults and the sticky
// file, as a repeated export does; a detached window cannot be made.
class ScriptDialogHooks {
 public:
  virtual ~ScriptDialogHooks() = default;
  // Shows the window modally; answers kDialogOk, kDialogCancelled, or
  // kDialogNotShown when nothing was shown.
  virtual int32_t ShowModal(DialogObjectThing& dialog);
  // Creates the detached window; false when it cannot be made.
  virtual bool CreateModeless(DialogObjectThing& dialog);
  // Sets the item's control (every item's when index is negative) from its
  // value while the window exists.
  virtual void RefreshControl(DialogObjectThing& dialog, int32_t index);
};
constexpr int32_t kDialogOk = 1, kDialogCancelled = 0, kDialogNotShown = -1;

// Installs the hooks (null: the headless form); answers the previous ones.
ScriptDialogHooks* SetScriptDialogHooks(ScriptDialogHooks* hooks);
ScriptDialogHooks& CurrentScriptDialogHooks();

// The global "NewDialog": (name [, title]) makes a dialog object.
class NewDialogThing : public KdvRef {
 public:
  explicit NewDialogThing(KdvInterp* in) : KdvRef(in, 0) {}
  KdvRef* Clone() override { return new NewDialogThing(interp); }
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_FUNCTION; }
  const char* TypeName() override { return "NewDialog"; }
  void Describe(char* buffer) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
};

class DialogObjectThing : public KdvRef {
 public:
  struct Tip {
    int32_t id;
    char* text;  // owned
  };

  // Shows itself through the dialog forms installed when it is made.
  DialogObjectThing(KdvInterp* in, const char* name, const char* title);
  DialogObjectThing(KdvInterp* in, const char* name, const char* title, ScriptDialogHooks& hooks);
  ~DialogObjectThing() override;
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_OBJECT; }
  const char* TypeName() override { return "DialogObject"; }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;

  // The first item of exactly that name, or -1.
  int32_t FindItem(const char* name) const;
  DialogItem& Item(int32_t i) { return *items[i]; }
  const DialogItem& Item(int32_t i) const { return *items[i]; }
  int32_t ItemCount() const { return items.Count(); }
  // Appends a new item (owned); answers it.
  DialogItem& AddItem(int32_t code, const char* name, const char* label);

  // Every item's number and text back to its defaults; the items the script
  // set only when all is true.
  void ResetDialogValues(bool all);
  // Reads the sticky file (a missing file changes nothing); writes it anew.
  void LoadStickyValues();
  void SaveStickyValues();
  // user folder/sticky/<name>.txt; makes the sticky folder when missing.
  std::string StickyFilePath() const;
  // The "SetToolTip" and "SetFunction" bodies; false after a reported error.
  bool SetDialogTooltip(const char* item, const char* text);
  bool SetDialogFunction(const char* item, const char* function);

  Str name;
  Str title;
  Tab<DialogItem*> items;
  int32_t showAlways = 0;
  int32_t startFresh = 0;
  int32_t detached = 0;
  void* window = nullptr;
  int32_t dpiShift = 0;
  Tab<Tip> tips;
  Tab<char*> tipKeys;  // owned; one per tip

 private:
  ScriptDialogHooks& hooks_;
  KdvRef* Show();
  KdvRef* Detach(int32_t line);
};

// Defines "NewDialog" in the interpreter.
void RegisterDialogGlobal(KdvInterp& interp);

// The translation key of an item's tooltip: the script file's stem, "::",
// the dialog's name, "::", the item's name.
std::string DialogTipKey(const char* scriptName, const char* dialog, const char* item);
