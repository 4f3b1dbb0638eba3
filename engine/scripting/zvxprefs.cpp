/*
 * Exposes the preference store to scripts as three lists: folders, colours and the rows of the
 * preference table. List items carry a 0-based row and look up their data again on each access, so
 * they show the store's current state. Table values pass through ReadValue and WriteValue, which
 * convert between stored and displayed units. The array methods work on raw preference ids and
 * 1-based positions, and their changes, like folder changes, are made with undo recording
 * suppressed.
 */
#include "scripting/zvxprefs.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kodrel/interp.h"
#include "prefs/colors.h"
#include "prefs/prefdesc.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scripting/zvxwrap.h"

namespace {

const ZvxClass kFolderPref{"ZvxFolderPref", "ZvxFolderPref %d", VK_OBJECT, ZVX_CMP_INDEXES, -1, ZVX_DEL_NONE};

const ZvxClass kColorPref{"ZvxColorPref", "ZvxColorPref %d", VK_OBJECT, ZVX_CMP_INDEXES, -1, ZVX_DEL_NONE};

// The colour table's descriptor rows in their offered order.
const PrefColorDef* ColorRow(int32_t row) {
  // PrefColorDefs fills in n, so it must run before the range test. A row outside the table gives
  // null, which callers turn into an empty name or an error.
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  return row >= 0 && row < n ? &defs[row] : nullptr;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

const ZvxClass kPref{"ZvxPref", "ZvxPref %d", VK_OBJECT, ZVX_CMP_INDEXES, -1, ZVX_DEL_NONE};

// The store type of a row's preference: DT_INT, DT_DBL, DT_STR, or 0 for
// rows without one of those.
int32_t ValueType(const SettingDef& row) {
  // Answering 0 when there is no store also protects the readers and writers: they switch on this
  // type and so do not touch AppPrefs in that case.
  if (!AppPrefs || row.attr < 0) return 0;
  const int32_t t = AppPrefs->GetSafeType(row.attr);
  return t == DT_INT || t == DT_DBL || t == DT_STR ? t : 0;
}

// The first row of that key holding a value.
const SettingDef* ValueRow(const char* key) {
  // Rows that share the key but hold no value are passed over, so they cannot hide a later row
  // that does.
  for (const SettingDef& row : prefsGUI)
    if (row.key && Is(row.key, key) && ValueType(row)) return &row;
  return nullptr;
}

KdvRef* ReadValue(KdvInterp* in, const SettingDef& row, int32_t ln) {
  // Scripts see the stored number times the display scale, and WriteValue divides by the same
  // factor. With a scale of 100, a stored 0.5 reads as 50, and writing 50 stores 0.5.
  const double scale = SettingDisplayScale(row);
  switch (ValueType(row)) {
    case DT_INT: return NewDoubleThing(in, AppPrefs->GetInt(row.attr) * scale, ln);
    case DT_DBL: return NewDoubleThing(in, AppPrefs->GetDouble(row.attr) * scale, ln);
    case DT_STR: {
      Str t;
      AppPrefs->GetString(t, row.attr);
      return NewStringThing(in, t.Text() ? t.Text() : "", ln);
    }
    default: return NewStringThing(in, "", ln);
  }
}

// Stores the script value; false when the row holds no value.
bool WriteValue(const SettingDef& row, KdvRef* value) {
  const double scale = SettingDisplayScale(row);
  switch (ValueType(row)) {
    case DT_INT: {
      // Rounding comes after the division, so it applies to the stored unit. In the default
      // rounding mode halves go to the even neighbour: 2.5 becomes 2.
      const double v = std::nearbyint(value->ToDouble() / scale);
      // The size is tested before the cast because converting a double outside the integer's range
      // is undefined. Such values, and NaN, which fails the comparison, store 0; 3e9 is one
      // example.
      SetPrefInt(row.attr, std::fabs(v) < 2147483648.0 ? static_cast<int32_t>(v) : 0);
      return true;
    }
    case DT_DBL: SetPrefDouble(row.attr, value->ToDouble() / scale); return true;
    case DT_STR: {
      Str t;
      value->GetText(t);
      SetPrefString(row.attr, t.Text() ? t.Text() : "");
      return true;
    }
    default: return false;
  }
}

// Gives -1 for negative numbers, for a million or more and for NaN, so the cast sees only values
// that fit.
int32_t RoundedId(KdvRef* v) {
  const double d = std::nearbyint(v->ToDouble());
  return d >= 0 && d < 1e6 ? static_cast<int32_t>(d) : -1;
}

// An invalid id, an absent store or an entry that is not a list all count as 0, so a count above 0
// also proves that AppPrefs exists.
int32_t ListCount(int32_t id) {
  return id >= 0 && AppPrefs && AppPrefs->GetSafeType(id) == DT_NOD ? AppPrefs->GetCount(id) : 0;
}

std::string FolderText(int32_t i) {
  // An absent store, a list too short for this folder or an entry that is not text reads as an
  // empty string.
  if (!AppPrefs || AppPrefs->GetSafeType(PREF_FOLDER) != DT_NOD || i >= AppPrefs->GetCount(PREF_FOLDER) ||
      AppPrefs->GetType(PREF_FOLDER, i) != DT_STR)
    return std::string();
  Str t;
  AppPrefs->GetString(t, PREF_FOLDER, i);
  return t.Text() ? t.Text() : "";
}

}  // namespace

ZvxFolderPrefListThing::ZvxFolderPrefListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, zvx::FolderPrefList) {}

// The number of known folders, not of stored ones: a folder with nothing stored still appears in
// the list, with an empty value.
int32_t ZvxFolderPrefListThing::Elements() { return PREF_FOLDER_COUNT; }

KdvRef* ZvxFolderPrefListThing::MakeItem(int32_t row, int32_t ln) { return new ZvxFolderPrefThing(interp, row, ln); }

bool ZvxFolderPrefListThing::ElementName(int32_t row, Str& out) {
  out.Assign(row >= 0 && row < PREF_FOLDER_COUNT ? FolderPresetNames[row].c_str() : "");
  return true;
}

ZvxFolderPrefThing::ZvxFolderPrefThing(KdvInterp* in, int32_t folder, int32_t ln)
    : ZvxThing(in, ln, kFolderPref, 1, folder) {}

KdvRef* ZvxFolderPrefThing::ReadAttr(const char* name, int32_t ln) {
  const int32_t i = Row();
  if (Is(name, "value")) return NewStringThing(interp, FolderText(i).c_str(), ln);
  if (Is(name, "name")) return NewStringThing(interp, FolderPresetNames[i].c_str(), ln);
  // Scripts see a 1-based index, while Row is 0-based.
  if (Is(name, "index")) return NewDoubleThing(interp, i + 1, ln);
  if (Is(name, "default")) return NewStringThing(interp, FolderPresetDefaults[i].c_str(), ln);
  KdvRuntimeError(interp, ln, "No such attribute");
  return nullptr;
}

int32_t ZvxFolderPrefThing::WriteAttr(const char* name, KdvRef* value, KdvRef*) {
  if (!Is(name, "value")) {
    Report("No such attribute");
    return 0;
  }
  if (!value || !AppPrefs) return 0;
  Str text;
  value->GetText(text);
  // Preference changes are never undoable.
  ++AppPrefs->suppress;
  AppPrefs->SetString(text.Text() ? text.Text() : "", PREF_FOLDER, Row());
  // suppress is a counter, so each increment needs its decrement; an outer caller that already
  // raised it keeps its own suppression.
  --AppPrefs->suppress;
  return 1;
}

ZvxColorPrefListThing::ZvxColorPrefListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, zvx::ColorPrefList) {}

int32_t ZvxColorPrefListThing::Elements() {
  int32_t n = 0;
  PrefColorDefs(n);
  return n;
}

KdvRef* ZvxColorPrefListThing::MakeItem(int32_t row, int32_t ln) { return new ZvxColorPrefThing(interp, row, ln); }

bool ZvxColorPrefListThing::ElementName(int32_t row, Str& out) {
  const PrefColorDef* d = ColorRow(row);
  out.Assign(d ? d->label : "");
  return true;
}

KdvRef* ZvxColorPrefListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (Is(name, "ByKind") && args.Count() == 1 && args[0]) {
    // The kind is compared as a double, without a cast, so a huge number or NaN just matches no
    // row and the result is null. The kind is the descriptor's index field, not its position in
    // the list.
    const double v = std::nearbyint(args[0]->ToDouble());
    const int32_t n = Elements();
    for (int32_t row = 0; row < n; ++row)
      if (static_cast<double>(ColorRow(row)->index) == v) return MakeItem(row, ln);
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

ZvxColorPrefThing::ZvxColorPrefThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, kColorPref, 1, row) {}

KdvRef* ZvxColorPrefThing::ReadAttr(const char* name, int32_t ln) {
  const PrefColorDef* d = ColorRow(Row());
  if (d) {
    if (Is(name, "color")) return NewDoubleThing(interp, PrefColor(d->index, d->color), ln);
    if (Is(name, "kind")) return NewDoubleThing(interp, d->index, ln);
    if (Is(name, "index")) return NewDoubleThing(interp, Row() + 1, ln);
    if (Is(name, "description")) return NewStringThing(interp, d->label, ln);
    if (Is(name, "default")) return NewDoubleThing(interp, d->color, ln);
  }
  KdvRuntimeError(interp, ln, "No such attribute");
  return nullptr;
}

int32_t ZvxColorPrefThing::WriteAttr(const char* name, KdvRef* value, KdvRef*) {
  const PrefColorDef* d = ColorRow(Row());
  // Only the colour can be written; the label, kind and default come from the descriptor table.
  if (!d || !Is(name, "color")) {
    Report("No such attribute");
    return 0;
  }
  if (!value || !AppPrefs) return 0;
  const double v = std::nearbyint(value->ToDouble());
  // Written as a negated test so that NaN is refused too. Unlike an integer preference, which
  // stores 0 for an unusable number, the colour here stays as it was.
  if (!(std::fabs(v) < 2147483648.0)) return 0;
  SetPrefColor(d->index, static_cast<int32_t>(v));  // never recorded for undo
  ResetPrefColor(d->index);
  return 1;
}

ZvxPrefListThing::ZvxPrefListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, zvx::PrefList) {}

// Every table row is counted, including those without a key or value; they show an empty name and
// read as empty text.
int32_t ZvxPrefListThing::Elements() { return kPrefsGUIRows; }

KdvRef* ZvxPrefListThing::MakeItem(int32_t row, int32_t ln) { return new ZvxPrefThing(interp, row, ln); }

bool ZvxPrefListThing::ElementName(int32_t row, Str& out) {
  out.Assign(row >= 0 && row < kPrefsGUIRows && prefsGUI[row].key ? prefsGUI[row].key : "");
  return true;
}

KdvRef* ZvxPrefListThing::ReadAttr(const char* name, int32_t ln) {
  const SettingDef* row = ValueRow(name);
  // Reading an unknown key gives null without an error, whereas writing one reports it.
  return row ? ReadValue(interp, *row, ln) : nullptr;
}

int32_t ZvxPrefListThing::WriteAttr(const char* name, KdvRef* value, KdvRef*) {
  const SettingDef* row = ValueRow(name);
  if (!row) {
    Report("No such attribute");
    return 0;
  }
  return value && WriteValue(*row, value) ? 1 : 0;
}

KdvRef* ZvxPrefListThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  const int32_t n = args.Count();
  // One null argument sends the whole call to the base class, so the code below can use each
  // argument without testing it.
  for (int32_t i = 0; i < n; ++i)
    if (!args[i]) return ZvxThing::Invoke(name, args, ln);
  if (n == 0 && Is(name, "Reload")) {
    MemoryPrefDefaults();
    return nullptr;
  }
  if (n == 0 && Is(name, "ResetRoomPrefsFromFactory")) {
    if (!CurrentKdvHost().ResetRoomsToFactory())
      KdvRuntimeError(interp, ln, "The factory room list is not available here");
    return nullptr;
  }
  if (n == 0 && Is(name, "Save")) return NewDoubleThing(interp, SavePrefsFile() ? 1 : 0, ln);
  if (n == 1 && (Is(name, "ClearArray") || Is(name, "GetCountFromArray"))) {
    const int32_t id = RoundedId(args[0]);
    const int32_t count = ListCount(id);
    if (Is(name, "GetCountFromArray")) return NewDoubleThing(interp, count, ln);
    // Only the first item's type is examined, so a list starting with anything but text is left
    // untouched. The deletion takes all count items from position 0.
    if (count > 0 && AppPrefs->GetType(id, 0) == DT_STR) {
      ++AppPrefs->suppress;
      AppPrefs->DeleteItems(count, id, 0);
      --AppPrefs->suppress;
    }
    return nullptr;
  }
  if (n == 2 && Is(name, "GetStringFromArray")) {
    const int32_t id = RoundedId(args[0]);
    // Turned from 1-based to 0-based and kept as a double until the range is checked, so a number
    // like 1e12 is rejected before the cast to an integer.
    const double i = std::nearbyint(args[1]->ToDouble()) - 1;
    if (i < 0 || i >= ListCount(id) || AppPrefs->GetType(id, static_cast<int32_t>(i)) != DT_STR)
      return NewStringThing(interp, "", ln);
    Str t;
    AppPrefs->GetString(t, id, static_cast<int32_t>(i));
    return NewStringThing(interp, t.Text() ? t.Text() : "", ln);
  }
  if (n == 3 && Is(name, "SetStringFromArray")) {
    const int32_t id = RoundedId(args[0]);
    const double i = std::nearbyint(args[1]->ToDouble()) - 1;
    // Within the list or one past its end.
    if (!AppPrefs || id < 0 || AppPrefs->GetSafeType(id) != DT_NOD || i < 0 || i > ListCount(id)) return nullptr;
    Str t;
    args[2]->GetText(t);
    ++AppPrefs->suppress;
    AppPrefs->SetString(t.Text() ? t.Text() : "", id, static_cast<int32_t>(i));
    --AppPrefs->suppress;
    return nullptr;
  }
  return ZvxThing::Invoke(name, args, ln);
}

ZvxPrefThing::ZvxPrefThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, kPref, 1, row) {}

KdvRef* ZvxPrefThing::ReadAttr(const char* name, int32_t ln) {
  const SettingDef& row = prefsGUI[Row()];
  // Table fields may be null; scripts get an empty string for those.
  auto text = [&](const char* t) { return NewStringThing(interp, t ? t : "", ln); };
  if (Is(name, "value")) return ReadValue(interp, row, ln);
  if (Is(name, "attr")) return text(row.key);
  if (Is(name, "name")) return text(row.label);
  if (Is(name, "description")) return text(row.tooltip);
  if (Is(name, "config")) return text(row.choices);
  if (Is(name, "default")) return text(row.dflt);
  if (Is(name, "group")) return text(row.category);
  if (Is(name, "kind")) return NewDoubleThing(interp, row.code, ln);
  KdvRuntimeError(interp, ln, "No such attribute");
  return nullptr;
}

int32_t ZvxPrefThing::WriteAttr(const char* name, KdvRef* value, KdvRef*) {
  const SettingDef& row = prefsGUI[Row()];
  // A row without a stored value refuses the write with an error, although reading its value gives
  // an empty string.
  if (!Is(name, "value") || !ValueType(row)) {
    Report("No such attribute");
    return 0;
  }
  return value && WriteValue(row, value) ? 1 : 0;
}
