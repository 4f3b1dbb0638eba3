/*
 * Implements the dialogs a script builds and shows. Calling the NewDialog global makes a dialog
 * object, whose member calls then append items, choices, tooltips and functions. Show and Detach
 * fill the current values from the defaults and then from the dialog's sticky file, and hand the
 * object to the hooks that put it on screen. The script reads and writes the values as attributes
 * named after the items. A value the script has set wins over both the sticky file and the
 * default.
 */
#include "kodrel/kdvdialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/folders.h"
#include "foundation/hookslot.h"
#include "foundation/safefile.h"
#include "kodrel/interp.h"

namespace {

// The fallback hooks, in force until others are set: nothing appears, so a modal dialog leaves the
// prepared values as they are.
ScriptDialogHooks gHeadless;
ScriptDialogHooks* gHooks = &gHeadless;

constexpr const char* kBadCall = "Bad Dialog member function call";
// Longest sticky name and text, as read back.
constexpr int32_t kStickyNameMax = 8100;
constexpr int32_t kStickyTextMax = 8191;

// The copy is from std::malloc, so its owner must release it with std::free, as FreeTexts does.
// Null is copied as an empty text.
char* HeapCopy(const char* s) {
  if (!s) s = "";
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  return p;
}

void FreeTexts(Tab<char*>& t) {
  for (int32_t i = 0; i < t.Count(); ++i) std::free(t[i]);
  t.Clear();
}

// Appends deep copies, so each list frees its own texts; the target must start empty to end up
// equal to the source.
void CopyTexts(const Tab<char*>& from, Tab<char*>& to) {
  for (int32_t i = 0; i < from.Count(); ++i) to.Append(HeapCopy(from[i]));
}

// Any value's printed text.
Str TextOfArg(KdvRef* a) {
  Str s;
  if (!a) return s;
  char* t = a->TextInto(nullptr, 0);
  s.Assign(t ? t : "");
  std::free(t);
  return s;
}

Str NameOfArg(KdvRef* a) {
  Str s;
  if (a) a->GetText(s);
  return s;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Consumes the line end too. After "\r\n" the "\n" stays unread, which does no harm because the
// next fscanf skips leading white space.
void SkipLine(FILE* f) {
  int c;
  while ((c = std::fgetc(f)) != EOF && c != '\r' && c != '\n') {
  }
}

}  // namespace

// Neither kDialogOk nor kDialogCancelled, so Show saves nothing and discards nothing.
int32_t ScriptDialogHooks::ShowModal(DialogObjectThing&) { return kDialogNotShown; }
bool ScriptDialogHooks::CreateModeless(DialogObjectThing&) { return false; }
void ScriptDialogHooks::RefreshControl(DialogObjectThing&, int32_t) {}

// Affects only dialogs made afterwards: an object keeps the hooks it was constructed with.
ScriptDialogHooks* SetScriptDialogHooks(ScriptDialogHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
ScriptDialogHooks& CurrentScriptDialogHooks() { return *gHooks; }

DialogItem::~DialogItem() {
  FreeTexts(choiceTexts);
  FreeTexts(choiceValues);
}

// ---- NewDialog

void NewDialogThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "NewDialog"); }

// The member name is ignored. A wrong argument count, a null first argument or an empty name gives
// null without a report here; otherwise the new dialog is handed out with reference count 0.
KdvRef* NewDialogThing::Call(const char*, Tab<KdvRef*>& args, int32_t) {
  if (args.Count() < 1 || args.Count() > 2 || !args[0]) return nullptr;
  const Str name = NameOfArg(args[0]);
  if (name.Len() == 0) return nullptr;
  Str title;
  if (args.Count() == 2 && args[1]) title = NameOfArg(args[1]);
  return new DialogObjectThing(interp, name.Text(), title.Text());
}

// ---- the dialog object

DialogObjectThing::DialogObjectThing(KdvInterp* in, const char* n, const char* t)
    : DialogObjectThing(in, n, t, CurrentScriptDialogHooks()) {}

// The hooks are kept by reference, so they must outlive this object and its clones.
DialogObjectThing::DialogObjectThing(KdvInterp* in, const char* n, const char* t, ScriptDialogHooks& hooks)
    : KdvRef(in, 0), hooks_(hooks) {
  name.Assign(n ? n : "");
  title.Assign(t ? t : "");
}

DialogObjectThing::~DialogObjectThing() {
  for (int32_t i = 0; i < items.Count(); ++i) delete items[i];
  items.Clear();
  for (int32_t i = 0; i < tips.Count(); ++i) std::free(tips[i].text);
  tips.Clear();
  FreeTexts(tipKeys);
}

// Builds a separate set of items on the same hooks. The title is passed as empty, and the
// tooltips, showAlways and the setByScript marks are not copied.
KdvRef* DialogObjectThing::Clone() {
  auto* d = new DialogObjectThing(interp, name.Text(), "", hooks_);
  d->startFresh = startFresh;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const DialogItem& s = *items[i];
    DialogItem& c = d->AddItem(s.code, s.name.Text(), s.label.Text());
    c.value = s.value;
    c.defaultText = s.defaultText;
    c.fileTypes = s.fileTypes;
    c.function = s.function;
    CopyTexts(s.choiceTexts, c.choiceTexts);
    CopyTexts(s.choiceValues, c.choiceValues);
    c.number = s.number;
    c.minimum = s.minimum;
    c.defaultNumber = s.defaultNumber;
    c.maximum = s.maximum;
  }
  return d;
}

void DialogObjectThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "DialogObject"); }

// Exact, case-sensitive match. With duplicate names the first item answers, so later ones cannot
// be reached by name.
int32_t DialogObjectThing::FindItem(const char* n) const {
  if (!n) return -1;
  for (int32_t i = 0; i < items.Count(); ++i)
    if (std::strcmp(items[i]->name.Text(), n) == 0) return i;
  return -1;
}

// The list stores pointers, so the returned reference stays valid when later items make the list
// grow.
DialogItem& DialogObjectThing::AddItem(int32_t code, const char* n, const char* label) {
  auto* it = new DialogItem;
  it->code = code;
  it->name.Assign(n ? n : "");
  it->label.Assign(label ? label : "");
  items.Append(it);
  return *it;
}

KdvRef* DialogObjectThing::GetAttr(const char* n, int32_t ln) {
  const int32_t i = FindItem(n);
  if (i < 0) return nullptr;
  const DialogItem& it = *items[i];
  if (DialogCodeIsNumber(it.code)) return NewDoubleThing(interp, it.number, ln);
  if (it.code == DLG_STARTRADIO) {
    const char* on = "";
    // A radio group runs from its StartRadio to the next one or the end of the items. For
    // StartRadio "size", Radio "s" (0) and Radio "m" (1), reading "size" gives "m"; with no radio
    // on it gives an empty string.
    for (int32_t k = i + 1; k < items.Count() && items[k]->code != DLG_STARTRADIO; ++k)
      if (items[k]->code == DLG_RADIO && items[k]->number != 0) {
        on = items[k]->name.Text();
        break;
      }
    return NewStringThing(interp, on, ln);
  }
  if (it.code == DLG_BUTTON) {
    KdvRuntimeError(interp, ln, "Can't get value from this item");
    return nullptr;
  }
  return NewStringThing(interp, it.value.Text(), ln);
}

int32_t DialogObjectThing::SetAttr(const char* n, KdvRef* v, KdvRef*) {
  if (!v) {
    KdvRuntimeError(interp, line, "Can not set attribute to null");
    return 1;  // reported here: the assignment adds no message of its own
  }
  const int32_t i = FindItem(n);
  if (i < 0) {
    KdvRuntimeError(interp, line, "Can not set attribute");
    return 1;
  }
  DialogItem& it = *items[i];
  if (DialogCodeIsNumber(it.code))
    it.number = v->ToDouble();
  else
    it.value = TextOfArg(v);
  // From here on, ResetDialogValues(false) and LoadStickyValues leave this item alone.
  it.setByScript = 1;
  if (window) hooks_.RefreshControl(*this, i);
  return 1;
}

// With all false, only items the script has not set return to their defaults. With all true every
// item does, though the setByScript marks stay.
void DialogObjectThing::ResetDialogValues(bool all) {
  for (int32_t i = 0; i < items.Count(); ++i) {
    DialogItem& it = *items[i];
    if (it.setByScript && !all) continue;
    it.number = it.defaultNumber;
    it.value = it.defaultText;
  }
}

// Makes the folder on first use. With UserFolder "/home/u" and a dialog named "Box" the result is
// "/home/u/sticky/Box.txt"; with no UserFolder the path is relative to the current directory.
std::string DialogObjectThing::StickyFilePath() const {
  std::string folder = UserFolder ? UserFolder : "";
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  folder += "sticky";
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) mkdir(folder.c_str(), 0777);
  return folder + "/" + name.Text() + ".txt";
}

// Reads lines of kind, name and value. Run it after ResetDialogValues, so that items absent from
// the file keep their defaults; a missing file changes nothing.
void DialogObjectThing::LoadStickyValues() {
  FILE* f = std::fopen(StickyFilePath().c_str(), "rb");
  if (!f) return;
  char kind[13];
  char* word = static_cast<char*>(std::malloc(kStickyNameMax + 1));
  char* text = static_cast<char*>(std::malloc(kStickyTextMax + 1));
  if (!word || !text) {
    std::free(word);
    std::free(text);
    std::fclose(f);
    throw std::bad_alloc();
  }
  // The widths must match the buffers: 12 characters plus terminator for kind, and kStickyNameMax
  // plus terminator for word.
  while (std::fscanf(f, "%12s %8100s", kind, word) == 2) {
    const int32_t i = FindItem(word);
    const bool number = Is(kind, "d"), textual = Is(kind, "s");
    // Entries for unknown items, items set by the script and unknown kinds are passed over as
    // whole lines, which keeps the reader in step.
    if (i < 0 || items[i]->setByScript || (!number && !textual)) {
      SkipLine(f);
      continue;
    }
    DialogItem& it = *items[i];
    if (number) {
      double v;
      if (std::fscanf(f, "%lg", &v) == 1) it.number = v;
      continue;
    }
    int c;
    do c = std::fgetc(f);
    while (c == ' ' || c == '\t');
    int32_t n = 0;
    // Decodes pairs of hex digits up to the line end: "486900" gives 0x48 and 0x69, the text "Hi",
    // and the closing 00 is not stored.
    while (c != EOF && c != '\r' && c != '\n') {
      const int d = std::fgetc(f);
      const int hi = HexDigit(c), lo = d == EOF ? -1 : HexDigit(d);
      // When d is itself the line end it has already been consumed, and another SkipLine would
      // swallow the following entry. The bytes decoded so far are still used.
      if (hi < 0 || lo < 0) {
        // Not a pair of digits: the rest of the line is not text.
        if (d != EOF && d != '\r' && d != '\n') SkipLine(f);
        break;
      }
      const int byte = hi * 16 + lo;
      // Bytes beyond kStickyTextMax are dropped, but the loop keeps reading so that the next entry
      // starts on its own line.
      if (byte != 0 && n < kStickyTextMax) text[n++] = static_cast<char>(byte);
      c = std::fgetc(f);
    }
    text[n] = 0;
    it.value.Assign(text);
  }
  std::free(word);
  std::free(text);
  std::fclose(f);
}

// Writes the format LoadStickyValues reads. If the file cannot be opened, nothing is saved and
// nothing is reported.
void DialogObjectThing::SaveStickyValues() {
  SafeFileWriter w;
  FILE* f = w.Open(StickyFilePath().c_str());
  if (!f) return;
  for (int32_t i = 0; i < items.Count(); ++i) {
    const DialogItem& it = *items[i];
    if (DialogCodeIsNumber(it.code)) {
      // %lg keeps six significant digits, so 1234.5678 is read back as 1234.57.
      std::fprintf(f, "d %s %lg\n", it.name.Text(), it.number);
    } else if (DialogCodeIsText(it.code) || it.code == DLG_STARTRADIO) {
      const Str& v = it.value;
      std::fprintf(f, "s %s ", it.name.Text());
      // Hex keeps blanks and line ends in a text from breaking the line format. The unsigned cast
      // prevents sign extension: byte 0xE9 prints as e9, not ffffffe9.
      for (int32_t k = 0; k < v.Len(); ++k) std::fprintf(f, "%02x", static_cast<unsigned char>(v.CharAt(k)));
      std::fprintf(f, "00\n");
    }
  }
  w.Commit();
}

// Joins the script path's stem, the dialog and the item, as in "Box::Options::width". A null part
// becomes empty but its separators remain.
std::string DialogTipKey(const char* scriptName, const char* dialog, const char* item) {
  Str path, stem;
  path.Assign(scriptName ? scriptName : "");
  path.SplitPath(nullptr, nullptr, &stem, nullptr);
  std::string key = stem.Text();
  key += "::";
  key += dialog ? dialog : "";
  key += "::";
  key += item ? item : "";
  return key;
}

// Tips are identified by item index: item 3 gets id 1003, and a file or path item also gets 4003.
// The ids stay right because items are only ever appended here.
bool DialogObjectThing::SetDialogTooltip(const char* itemName, const char* text) {
  if (window) {
    KdvRuntimeError(interp, 0, "Tooltips must be set *before* the dialog is shown");
    return false;
  }
  const int32_t i = FindItem(itemName);
  if (i < 0) {
    KdvRuntimeError(interp, 0, "no attribute by this name for tooltip");
    return false;
  }
  // Setting a tip again replaces its text under every id the item has. The key depends only on
  // names, so it is left as it is.
  bool found = false;
  for (int32_t k = 0; k < tips.Count(); ++k)
    if (tips[k].id == 1000 + i || tips[k].id == 4000 + i) {
      std::free(tips[k].text);
      tips[k].text = HeapCopy(text);
      found = true;
    }
  if (found) return true;
  const std::string key = DialogTipKey(interp ? interp->scriptName : nullptr, name.Text(), itemName);
  // tips and tipKeys grow together, so that a key has the same index as its tip.
  tips.Append(Tip{1000 + i, HeapCopy(text)});
  tipKeys.Append(HeapCopy(key.c_str()));
  const int32_t code = items[i]->code;
  if (code == DLG_OPENFILE || code == DLG_SAVEFILE || code == DLG_PATH) {
    tips.Append(Tip{4000 + i, HeapCopy(text)});
    tipKeys.Append(HeapCopy(key.c_str()));
  }
  return true;
}

bool DialogObjectThing::SetDialogFunction(const char* itemName, const char* function) {
  const int32_t i = FindItem(itemName);
  if (i < 0) {
    KdvRuntimeError(interp, 0, "no attribute by this name for function");
    return false;
  }
  items[i]->function.Assign(function ? function : "");
  return true;
}

// Always answers null; the outcome is in the item values and, after a cancel, in the interpreter's
// error state.
KdvRef* DialogObjectThing::Show() {
  // Already on the screen (a button's function showing its own dialog).
  if (window) return nullptr;
  // Order matters: defaults first, then the sticky values over them. Both steps pass over items
  // the script has set.
  ResetDialogValues(false);
  if (!startFresh) LoadStickyValues();
  const int32_t repeat = interp ? interp->repeat : 0;
  // On a repeat run the dialog stays hidden and the script goes on with the values just loaded,
  // unless Reset or Always was called before.
  if (repeat != 0 && !startFresh && !showAlways) return nullptr;
  const int32_t r = hooks_.ShowModal(*this);
  if (r == kDialogOk) {
    SaveStickyValues();
  } else if (r == kDialogCancelled && interp) {
    interp->DiscardOutputs();
    interp->errors = 1;
  }
  return nullptr;
}

// Prepares the values as Show does, but ignores repeat and showAlways and does not wait for an
// answer. Nothing is saved here.
KdvRef* DialogObjectThing::Detach(int32_t ln) {
  if (!interp || interp->kind != 2) {
    KdvRuntimeError(interp, ln, kBadCall);
    return nullptr;
  }
  if (window) return nullptr;
  ResetDialogValues(false);
  if (!startFresh) LoadStickyValues();
  detached = 1;
  const bool made = hooks_.CreateModeless(*this);
  // Set whether or not the window was made; only keepAlive and errors depend on that.
  interp->flow = 3;
  // Only a window that exists frees the interpreter again.
  if (made)
    interp->keepAlive = 1;
  else
    interp->errors = 1;
  return nullptr;
}

// Dispatches on the exact method name. The fixed methods come first, then the table of item
// makers, and any other name is reported as a bad call.
KdvRef* DialogObjectThing::Call(const char* method, Tab<KdvRef*>& args, int32_t ln) {
  const int32_t n = args.Count();
  auto bad = [&]() -> KdvRef* {
    KdvRuntimeError(interp, ln, kBadCall);
    return nullptr;
  };
  // Checks only that the first count arguments are not null. Callers test n first, since this
  // indexes args without a bound.
  auto present = [&](int32_t count) {
    for (int32_t k = 0; k < count; ++k)
      if (!args[k]) return false;
    return true;
  };
  const char* m = method ? method : "";

  if (Is(m, "Show")) return Show();
  if (Is(m, "Detach")) return Detach(ln);
  if (Is(m, "Always")) {
    showAlways = 1;
    return nullptr;
  }
  // Before the dialog is on screen this makes Show or Detach skip the sticky file, and makes Show
  // ignore repeat. With a window open it restores every default at once, even for items the script
  // has set.
  if (Is(m, "Reset")) {
    if (!window) {
      startFresh = 1;
    } else {
      ResetDialogValues(true);
      hooks_.RefreshControl(*this, -1);
    }
    return nullptr;
  }
  if (Is(m, "HasAttribute")) {
    if (n != 1 || !present(1)) return bad();
    return NewDoubleThing(interp, FindItem(NameOfArg(args[0]).Text()) >= 0 ? 1 : 0, ln);
  }
  if (Is(m, "ChoiceText")) {
    if (n != 1 || !present(1)) return bad();
    const int32_t i = FindItem(NameOfArg(args[0]).Text());
    if (i < 0) return bad();
    const DialogItem& it = *items[i];
    const char* shown = "";
    // Value and shown text share an index. After AddChoice with "Size", "s", "Small", a current
    // value "s" gives "Small"; a value with no match gives an empty string.
    for (int32_t k = 0; k < it.choiceValues.Count() && k < it.choiceTexts.Count(); ++k)
      if (std::strcmp(it.choiceValues[k], it.value.Text()) == 0) {
        shown = it.choiceTexts[k];
        break;
      }
    return NewStringThing(interp, shown, ln);
  }
  if (Is(m, "AddChoice")) {
    if ((n != 2 && n != 3) || !present(2)) return bad();
    const int32_t i = FindItem(NameOfArg(args[0]).Text());
    if (i < 0) return bad();
    const Str v = TextOfArg(args[1]);
    // Without a third argument the value itself is the shown text. Both lists are appended to
    // together, which keeps the pairs aligned.
    const Str shown = n == 3 && args[2] ? TextOfArg(args[2]) : v;
    items[i]->choiceValues.Append(HeapCopy(v.Text()));
    items[i]->choiceTexts.Append(HeapCopy(shown.Text()));
    return nullptr;
  }
  if (Is(m, "SetToolTip") || Is(m, "SetTooltip") || Is(m, "SetTTip") || Is(m, "SetTip")) {
    if (n != 2 || !present(2)) return bad();
    const Str item = NameOfArg(args[0]), text = NameOfArg(args[1]);
    if (item.Len() == 0 || text.Len() == 0) return bad();
    // A failure is reported inside, so the result needs no further handling.
    SetDialogTooltip(item.Text(), text.Text());
    return nullptr;
  }
  if (Is(m, "SetFunction")) {
    if (n != 2 || !present(2)) return bad();
    const Str item = NameOfArg(args[0]), fn = NameOfArg(args[1]);
    if (item.Len() == 0 || fn.Len() == 0) return bad();
    SetDialogFunction(item.Text(), fn.Text());
    return nullptr;
  }

  // The methods that make an item: argument counts allowed, and the code.
  struct Maker {
    const char* name;
    // The limits count all arguments, name and label included.
    int32_t code, least, most;
  };
  static const Maker kMakers[] = {
      {"OpenFile", DLG_OPENFILE, 3, 3}, {"SaveFile", DLG_SAVEFILE, 3, 3}, {"Path", DLG_PATH, 2, 3},
      {"String", DLG_STRING, 3, 3},     {"Int", DLG_INT, 5, 5},           {"Float", DLG_FLOAT, 5, 5},
      {"Check", DLG_CHECK, 3, 4},       {"StartRadio", DLG_STARTRADIO, 2, 2}, {"Radio", DLG_RADIO, 3, 4},
      {"Button", DLG_BUTTON, 3, 1 << 30}, {"Info", DLG_INFO, 3, 3},       {"Choice", DLG_CHOICE, 3, 3},
      {"Hidden", DLG_HIDDEN, 2, 2},
  };
  const Maker* mk = nullptr;
  for (const Maker& k : kMakers)
    if (Is(m, k.name)) mk = &k;
  if (!mk) return bad();
  // Only the required arguments are known to be present after this, so the optional ones are
  // tested again where they are used.
  if (n < mk->least || n > mk->most || !present(mk->least)) return bad();
  // Name and label are texts; for "Hidden" the second is the value.
  const Str itemName = TextOfArg(args[0]), second = TextOfArg(args[1]);
  DialogItem& it = AddItem(mk->code, itemName.Text(), second.Text());
  // The cases fill the default fields, not the current value or number; ResetDialogValues copies
  // them over when the dialog is shown or detached.
  switch (mk->code) {
    case DLG_OPENFILE:
    case DLG_SAVEFILE: {
      const Str types = TextOfArg(args[2]);
      // Drops one leading dot, so ".txt" and "txt" both give "txt". The length test keeps CharAt
      // off an empty text.
      it.fileTypes.Assign(types.Text() + (types.Len() > 0 && types.CharAt(0) == '.' ? 1 : 0));
      break;
    }
    case DLG_PATH:
      if (n == 3 && args[2]) it.defaultText = TextOfArg(args[2]);
      break;
    case DLG_STRING:
    case DLG_INFO:
    case DLG_CHOICE:
      it.defaultText = TextOfArg(args[2]);
      break;
    case DLG_INT:
    case DLG_FLOAT:
      // Scripts give minimum, default, maximum in that order: 1, 5, 10 means a range of 1 to 10
      // starting at 5.
      it.minimum = args[2]->ToDouble();
      it.defaultNumber = args[3]->ToDouble();
      it.maximum = args[4]->ToDouble();
      break;
    case DLG_CHECK:
    case DLG_RADIO:
      it.defaultNumber = args[2]->ToDouble();
      it.minimum = 0;
      it.maximum = 1;
      if (n == 4 && args[3]) it.function = NameOfArg(args[3]);
      break;
    case DLG_BUTTON:
      it.defaultText = TextOfArg(args[2]);
      // A button calls the function that has its own name until SetFunction names another.
      it.function = itemName;
      break;
    case DLG_HIDDEN:
      it.defaultText = second;
      break;
    default:
      break;
  }
  return nullptr;
}

// Makes NewDialog known to scripts run by this interpreter; the object is created with reference
// count 0 and handed to DefineGlobal.
void RegisterDialogGlobal(KdvInterp& interp) { interp.DefineGlobal("NewDialog", new NewDialogThing(&interp)); }
