/*
 * Works out a script dialog's rows, sizes and texts, moves values between its items, its controls
 * and the view cache, and runs script functions for it. Layout is calculated from the items alone:
 * labels are found for the whole list first, then rows are stacked from the top, and the window's
 * size follows from where they end. DialogButtonPushed and ReloadScriptDialog both read the
 * controls into the items before they call into the interpreter, so the script sees what the user
 * entered.
 */
#include "scripting/scriptdlg.h"

#include <cctype>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/menucmd.h"
#include "foundation/statreg.h"
#include "kodrel/interp.h"
#include "scene/doc.h"
#include "scripting/scriptrun.h"
#include "uitext/uitext.h"
#include "viewmodel/base/vucache.h"

namespace {

// The translations of script tooltips are looked up in this table.
const NamedString kKodrelArgs[] = {{nullptr, nullptr}};
NamedStringTable kKodrelArgTable = {"kodrel_args", kKodrelArgs, nullptr};
StaticRegistration<NamedStringTable> kKodrelArgReg(NamedStringTableList, kKodrelArgTable);

// Layout constants at normal resolution.
constexpr int32_t kFirstTop = 20, kStep = 30;
constexpr int32_t kLabelX = 32, kLabelW = 180, kRowH = 24;
constexpr int32_t kColumnX = kLabelX + kLabelW + 16;  // 228
constexpr int32_t kWideW = 280, kFileEditW = 200, kBrowseX = 434, kSmallW = 70;
constexpr int32_t kButtonsX = 522, kButtonW = 100, kButtonH = 28;
// The detached width equals kButtonsX, so such a window ends where the modal window's button
// column would begin. The modal minimum of 154 leaves 4 units under the Defaults button, which
// ends at 122 + 28 = 150.
constexpr int32_t kModalW = 630, kDetachedW = 522, kMinModalH = 154, kBottomGap = 10;

// The one guard against a refresh inside another, process-wide.
bool gReloading = false;

std::string NumberText(const char* fmt, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Both spellings of a type give the same pattern: ".txt" and "txt" become "*.txt". An empty type
// matches all files.
std::string Pattern(const std::string& type) {
  if (type.empty()) return "*.*";
  return type[0] == '.' ? "*" + type : "*." + type;
}

// Holds an interpreter value for the length of a call.
void CallFunction(KdvInterp& in, const char* name) {
  KdvRef* g = in.LookupGlobal(name);
  KdvRef* f = g ? g->Eval() : nullptr;
  if (!f) {
    in.RunTimeError("Button or radio pushed with undefined function", 0);
    return;
  }
  // Keeps the function alive should the script give the global another value while it runs.
  KdvHold hold(f);
  Tab<KdvRef*> none;
  KdvRef* r = f->Call(name, none, 0);
  if (r) r->AddRef()->Release();
}

void SetFrameGlobal(KdvInterp& in) {
  if (!in.frameVar) return;
  const int32_t frame = CurrentKdvHost().CurrentFrame(in.doc);
  in.frameVar->Assign(NewDoubleThing(&in, frame, 0));
}

// The views after a script function, as after a tool script.
void UpdateViews(SceneDoc* doc) {
  if (!doc) return;
  ::FlushMeshCaches(*doc);
  CurrentMenuHooks().RedrawAll(*doc);
  CurrentDocHooks().UpdateWindowTitle(*doc);
}

}  // namespace

int32_t DialogFirstRowTop(int32_t s) { return kFirstTop << s; }
int32_t DialogRowStep(int32_t s) { return kStep << s; }

bool DialogItemHasRow(int32_t code) { return code != DLG_STARTRADIO && code != DLG_HIDDEN; }

// The group label waits in pending until the next radio takes it. StartRadio "Mode" followed by
// radios "A" and "B" gives "", "Mode", ""; the radios' own labels go beside their buttons in
// DialogRowControls. The result has one entry per item, so its indexes match the dialog's.
std::vector<std::string> DialogRowLabels(const DialogObjectThing& d) {
  std::vector<std::string> out(static_cast<size_t>(d.ItemCount()));
  std::string group;
  bool pending = false;
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const DialogItem& it = d.Item(i);
    if (it.code == DLG_STARTRADIO) {
      group = it.label.Text();
      pending = true;
    } else if (it.code == DLG_RADIO) {
      out[i] = pending ? group : std::string();
      pending = false;
    } else if (DialogItemHasRow(it.code)) {
      out[i] = it.label.Text();
    }
  }
  return out;
}

std::vector<DialogCtlDef> DialogRowControls(const DialogObjectThing& d, int32_t i, int32_t top,
                                             const std::string& label) {
  const int32_t s = d.dpiShift;
  const DialogItem& it = d.Item(i);
  std::vector<DialogCtlDef> out;
  if (!DialogItemHasRow(it.code)) return out;
  auto add = [&](int32_t kind, int32_t id, int32_t x, int32_t w, const std::string& text) {
    DialogCtlDef c;
    c.kind = kind;
    c.id = id;
    c.x = x << s;
    c.y = top;
    c.width = w << s;
    c.height = kRowH << s;
    c.text = text;
    out.push_back(c);
  };
  // Ids encode the item's index: item 3 has control 1003 and Browse button 4003. The two ranges
  // stay apart while a dialog has no more than 3000 items.
  const int32_t id = kDialogItemIdBase + i;
  add(DCK_LABEL, 0, kLabelX, kLabelW, label);
  switch (it.code) {
    case DLG_STRING:
    case DLG_INT:
    case DLG_FLOAT:
      add(DCK_EDIT, id, kColumnX, kWideW, "");
      break;
    case DLG_OPENFILE:
    case DLG_SAVEFILE:
    case DLG_PATH:
      add(DCK_EDIT, id, kColumnX, kFileEditW, "");
      add(DCK_BROWSE, kDialogBrowseIdBase + i, kBrowseX, kSmallW, "Browse");
      break;
    case DLG_CHECK:
      add(DCK_CHECK, id, kColumnX, kSmallW, "");
      break;
    case DLG_RADIO:
      add(DCK_RADIO, id, kColumnX, kWideW, it.label.Text());
      break;
    case DLG_BUTTON:
      add(DCK_BUTTON, id, kColumnX, kSmallW, it.defaultText.Text());
      break;
    case DLG_INFO:
      add(DCK_INFO, id, kColumnX, kWideW, it.defaultText.Text());
      break;
    case DLG_CHOICE:
      add(DCK_CHOICE, id, kColumnX, kWideW, "");
      break;
    default:
      break;
  }
  return out;
}

// nextTop is where another row would start. Three rows at normal resolution give 20 + 3 * 30 =
// 110, so the height is 120; a modal window is raised to 154, a detached one stays at 120.
void DialogClientSize(const DialogObjectThing& d, int32_t nextTop, int32_t& width, int32_t& height) {
  const int32_t s = d.dpiShift;
  width = (d.detached ? kDetachedW : kModalW) << s;
  height = nextTop + (kBottomGap << s);
  if (!d.detached && height < (kMinModalH << s)) height = kMinModalH << s;
}

std::vector<DialogButtonPlace> DialogButtonPlaces(int32_t s) {
  return {{1, kButtonsX << s, 20 << s, kButtonW << s, kButtonH << s},
          {2, kButtonsX << s, 54 << s, kButtonW << s, kButtonH << s},
          {kScriptDialogDefaults, kButtonsX << s, 122 << s, kButtonW << s, kButtonH << s}};
}

ScriptDialogLayout LayoutScriptDialog(const DialogObjectThing& d) {
  ScriptDialogLayout out;
  const std::vector<std::string> labels = DialogRowLabels(d);
  int32_t top = DialogFirstRowTop(d.dpiShift);
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    if (!DialogItemHasRow(d.Item(i).code)) continue;
    for (DialogCtlDef& c : DialogRowControls(d, i, top, labels[i])) out.controls.push_back(c);
    top += DialogRowStep(d.dpiShift);
  }
  DialogClientSize(d, top, out.width, out.height);
  return out;
}

// The dialog's own title is used unchanged. Otherwise the run's title comes before the scene's
// exporter type, and " Settings" is added unless the window is detached or belongs to a tool
// script: a modal dialog of an exporter titled "Points" shows "Points Settings".
std::string ScriptDialogCaption(const DialogObjectThing& d, const char* sceneExportType) {
  if (d.title.Len() > 0) return d.title.Text();
  KdvInterp* in = d.Interp();
  std::string caption = in && in->title ? in->title : (sceneExportType ? sceneExportType : "");
  if (!d.detached && !(in && in->kind == KDV_KIND_TOOL)) caption += " Settings";
  return caption;
}

// One type makes one pair: label "Text" with "txt" gives "Text Files", "*.txt". Several types,
// split at blanks, make a joint pair first and then one pair per type: "Image" with "jpg png"
// gives "Image Files", "*.jpg;*.png", "jpg Files", "*.jpg", "png Files", "*.png".
std::string ScriptDialogFilter(const char* label, const char* fileTypes) {
  const std::string lab = label ? label : "", types = fileTypes ? fileTypes : "";
  const std::string desc = lab.empty() ? std::string() : lab + " Files";
  std::string out;
  bool blanks = false;
  for (char c : types) blanks = blanks || IsSpace(c);
  if (!blanks) {
    out = desc;
    // The NULs are added as characters; a string literal holding just a NUL would append nothing.
    out += '\0';
    out += Pattern(types);
    out += '\0';
    out += '\0';
    return out;
  }
  std::vector<std::string> words;
  Str src, word;
  src.Assign(types.c_str());
  for (int32_t at = 0; (at = word.NextToken(src, at)) >= 0;) words.push_back(word.Text());
  std::string joined;
  for (const std::string& w : words) joined += (joined.empty() ? "" : ";") + Pattern(w);
  out = desc;
  out += '\0';
  out += joined;
  out += '\0';
  for (const std::string& w : words) {
    out += w + " Files";
    out += '\0';
    out += Pattern(w);
    out += '\0';
  }
  out += '\0';
  return out;
}

// Dialog "Lens Tool" and item "Frame Rate" give "kdv.LensTool.FrameRate". A change to this rule
// would lose the values already stored under the old keys.
std::string DialogRememberedKey(const char* dialog, const char* item) {
  std::string key = "kdv.";
  key += dialog ? dialog : "";
  key += ".";
  key += item ? item : "";
  std::string out;
  for (char c : key)
    if (c != ' ' && c != '\t') out += c;
  return out;
}

// Looks at the item's name, not its label, and ignores case; a part is enough, so "ftpPassword1"
// counts.
bool DialogItemIsSecret(const DialogItem& it) {
  std::string n;
  for (const char* c = it.name.Text(); c && *c; ++c) n += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return n.find("password") != std::string::npos || n.find("passwd") != std::string::npos;
}

// The stored type decides the target: a number goes to number, a text to value.
// StoreRememberedValues chooses the type by item code, and both must build the same key.
void ApplyRememberedValues(DialogObjectThing& d, const VucEntry& entry) {
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    DialogItem& it = d.Item(i);
    if (DialogItemIsSecret(it)) continue;
    const std::string key = DialogRememberedKey(d.name.Text(), it.name.Text());
    double v;
    Str text;
    if (entry.GetDouble(key, v, 0))
      it.number = v;
    else if (entry.GetString(key, text, ""))
      it.value = text;
  }
}

void StoreRememberedValues(const DialogObjectThing& d, VucEntry& entry) {
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    const DialogItem& it = d.Item(i);
    if (DialogItemIsSecret(it)) continue;
    const std::string key = DialogRememberedKey(d.name.Text(), it.name.Text());
    if (DialogCodeIsNumber(it.code))
      entry.SetDouble(key, it.number);
    else if (it.code != DLG_BUTTON)
      entry.SetString(key, it.value.Text());
  }
}

bool RememberedPosition(const VucEntry& entry, int32_t& left, int32_t& top) {
  VucRect r;
  // An empty or inverted rectangle counts as nothing remembered, and left and top stay as the
  // caller set them.
  if (!entry.GetRect("placement", r) || r.Width() <= 0) return false;
  left = r.left;
  top = r.top;
  return true;
}

std::string DialogControlText(const DialogItem& it) {
  if (it.code == DLG_INT) return NumberText("%.0lf", it.number);
  if (it.code == DLG_FLOAT) return NumberText("%lg", it.number);
  return it.value.Text();
}

int32_t DialogChoiceSelection(const DialogItem& it) {
  int32_t sel = -1;
  for (int32_t k = 0; k < it.choiceValues.Count(); ++k)
    if (std::strcmp(it.choiceValues[k], it.value.Text()) == 0) sel = k;
  return sel;
}

// An item whose control is missing keeps its old value. Numbers are clamped: with limits 1 to 100,
// "250" becomes 100 and an empty text, read as 0, becomes 1; both add to the count.
int32_t ReadDialogControls(DialogObjectThing& d, DialogControlReader& controls) {
  int32_t corrected = 0;
  for (int32_t i = 0; i < d.ItemCount(); ++i) {
    DialogItem& it = d.Item(i);
    std::string text;
    switch (it.code) {
      case DLG_OPENFILE:
      case DLG_SAVEFILE:
      case DLG_PATH:
      case DLG_STRING:
      case DLG_INFO:
        if (controls.Text(i, text)) {
          if (text.size() > 1023) text.resize(1023);
          it.value.Assign(text.c_str());
        }
        break;
      case DLG_INT:
      case DLG_FLOAT: {
        if (!controls.Text(i, text)) break;
        double v = it.code == DLG_INT ? static_cast<double>(std::strtoll(text.c_str(), nullptr, 10))
                                      : std::strtod(text.c_str(), nullptr);
        if (v < it.minimum) {
          v = it.minimum;
          ++corrected;
        } else if (v > it.maximum) {
          v = it.maximum;
          ++corrected;
        }
        it.number = v;
        break;
      }
      case DLG_CHECK:
      case DLG_RADIO: {
        bool on = false;
        if (controls.Checked(i, on)) it.number = on ? 1 : 0;
        break;
      }
      case DLG_CHOICE: {
        int32_t sel = -1;
        if (!controls.Selection(i, sel)) break;
        // A selection outside the list, such as -1 for none, clears the value, unlike a missing
        // control.
        if (sel >= 0 && sel < it.choiceValues.Count())
          it.value.Assign(it.choiceValues[sel]);
        else
          it.value.Clear();
        break;
      }
      default:
        break;
    }
  }
  return corrected;
}

std::string OutOfRangeMessage(int32_t corrected) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "Error: %d values were out of range and have been corrected", corrected);
  return buf;
}

std::string ScriptDialogBoxCaption(const DialogObjectThing& d) {
  KdvInterp* in = d.Interp();
  return in && in->title && *in->title ? in->title : "Zentrovue";
}

std::string TranslateDialogTip(const char* key, const char* text) {
  const std::string own = text ? text : "";
  const NamedStringTable* table = FindNamedStringTable("kodrel_args");
  if (!table || !key) return own;
  std::string found;
  const int32_t at = LookupUiText(table, UiTextHash(key), found);
  // LookupUiText answers a one-based row, hence the at - 1 below; a row outside the table falls
  // back to the script's text.
  if (at <= 0 || at > static_cast<int32_t>(UiTextTable.size())) return own;
  const UiTextEntry& row = UiTextTable[at - 1];
  // The key alone is not enough: if the script's text no longer equals the row's built-in text,
  // the translation belongs to other wording and the script's own text is shown.
  if (!row.builtIn || own != row.builtIn || found.empty()) return own;
  return found;
}

bool DialogButtonPushed(DialogObjectThing& d, DialogControlReader& controls, const char* function) {
  KdvInterp* in = d.Interp();
  if (!in) return true;
  // The dialog may go with its interpreter's globals while the function runs.
  KdvHold keep(&d);
  ReadDialogControls(d, controls);
  SceneDoc* doc = in->doc;
  if (d.detached) {
    // A detached window's click counts as a run of its own, so the error count and flow start from
    // zero. A modal window keeps the count, and errors from before the click also make the result
    // false.
    in->errors = 0;
    in->flow = 0;
    SetFrameGlobal(*in);
    if (doc) doc->BeginUndo();
    CallFunction(*in, function);
    if (doc) {
      char name[600];
      std::snprintf(name, sizeof name, "%s::%s", in->title ? in->title : "", function ? function : "");
      doc->AcceptUndo(name);
    }
  } else {
    CallFunction(*in, function);
  }
  in->FlushDeletions();
  UpdateViews(doc);
  return d.detached || in->errors == 0;
}

// Unlike a button click, a refresh opens no undo group and does not redraw the views.
bool ReloadScriptDialog(DialogObjectThing& d, DialogControlReader& controls) {
  KdvInterp* in = d.Interp();
  if (!in || gReloading) return false;
  if (in->doc && in->doc->holding != 0) return false;
  KdvRef* g = in->LookupGlobal("ReloadPanel");
  // ReloadPanel is optional. Testing for it here avoids the run-time error that CallFunction
  // raises for an undefined function.
  if (!g || !g->Eval()) return false;
  KdvHold keep(&d);
  gReloading = true;
  ReadDialogControls(d, controls);
  in->errors = 0;
  in->flow = 0;
  SetFrameGlobal(*in);
  CallFunction(*in, "ReloadPanel");
  gReloading = false;
  return true;
}
