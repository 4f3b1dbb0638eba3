#include "scripting/zvxprefs.h"

#include <cmath>
#include <cstring>
#include <string>

#include "kodrel/interp.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

namespace {

const ZvxClass kFolderPrefList{"ZvxFolderPrefList", "ZvxFolderPrefList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass kFolderPref{"ZvxFolderPref", "ZvxFolderPref %d", VK_OBJECT, ZVX_CMP_INDEXES, -1, ZVX_DEL_NONE};

const ZvxClass kColorPrefList{"ZvxColorPrefList", "ZvxColorPrefList", VK_LIST, ZVX_CMP_NEVER, -1, ZVX_DEL_NONE};
const ZvxClass kColorPref{"ZvxColorPref", "ZvxColorPref %d", VK_OBJECT, ZVX_CMP_INDEXES, -1, ZVX_DEL_NONE};

// The colour table's descriptor rows in their offered order.
const PrefColorDef* ColorRow(int32_t row) {
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  return row >= 0 && row < n ? &defs[row] : nullptr;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::string FolderText(int32_t i) {
  if (!AppPrefs || AppPrefs->GetSafeType(PREF_FOLDER) != DT_NOD || i >= AppPrefs->GetCount(PREF_FOLDER) ||
      AppPrefs->GetType(PREF_FOLDER, i) != DT_STR)
    return std::string();
  Str t;
  AppPrefs->GetString(t, PREF_FOLDER, i);
  return t.Text() ? t.Text() : "";
}

}  // namespace

ZvxFolderPrefListThing::ZvxFolderPrefListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, kFolderPrefList) {}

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
  --AppPrefs->suppress;
  return 1;
}

ZvxColorPrefListThing::ZvxColorPrefListThing(KdvInterp* in, int32_t ln) : ZvxThing(in, ln, kColorPrefList) {}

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
  if (!d || !Is(name, "color")) {
    Report("No such attribute");
    return 0;
  }
  if (!value || !AppPrefs) return 0;
  const double v = std::nearbyint(value->ToDouble());
  if (!(std::fabs(v) < 2147483648.0)) return 0;
  SetPrefColor(d->index, static_cast<int32_t>(v));  // never recorded for undo
  ResetPrefColor(d->index);
  return 1;
}
