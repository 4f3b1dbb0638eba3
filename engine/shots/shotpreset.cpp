/*
 * Keeps named image-format presets in a config table, matches them against a shot and copies
 * values between the two. A preset is a section of that table, found by a marker key, and its
 * place in the section list is also its place in the combo box. Choosing a combo entry loads the
 * table if needed, then applies, saves or deletes, and finally matches the shot again to pick the
 * row to show. Applying writes to the shot inside an undo group, while saving and deleting change
 * the table and its text file.
 */
#include "shots/shotpreset.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "foundation/config.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scenedb/typededit.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"

namespace {

// Used in two ways: as the key whose presence marks a section as a preset, and as the value stored
// under kType.
constexpr uint32_t kShot = ConfigTag("SHOT");
constexpr uint32_t kType = ConfigTag("type");
constexpr uint32_t kName = ConfigTag("name");
constexpr uint32_t kAspc = ConfigTag("aspc");
constexpr uint32_t kBkpw = ConfigTag("bkpw");
constexpr uint32_t kSqez = ConfigTag("sqez");
constexpr uint32_t kFrps = ConfigTag("frps");
constexpr uint32_t kRoll = ConfigTag("roll");
constexpr uint32_t kItlc = ConfigTag("itlc");

// Set before any file is read, so a failed load warns once and is not tried again until
// UnloadShotPresets.
bool loaded = false;

// An empty or null folder gives the bare file name, which is relative to the current directory.
std::string InFolder(const char* folder) {
  std::string p = folder ? folder : "";
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
  return p + "shotpreset.txt";
}

// A disabled rolling shutter counts as 0 whatever fraction the row still holds, so a leftover
// fraction does not spoil a match.
double RollOf(const SceneDb& db, int32_t shot) {
  return ShotRow(db, shot).Int(SHOT_ROLLENA, 0) ? ShotRow(db, shot).Dbl(SHOT_ROLLFRAC, 0.0) : 0.0;
}

// The old entry is removed first, so that the key does not end up with two texts.
void SetText(uint32_t section, uint32_t key, const char* text) {
  ConfigRemove(ShotPresetTable, section, key);
  ShotPresetTable.Add(section, key, 0.0, text);
}

// Entries of one section can lie in several buckets, so all are scanned. Kept entries slide down
// over removed ones: a bucket of sections A, B, A without A moves B from index 1 to 0 and ends
// with count 1. The text is freed before its entry is overwritten or cut off.
void RemoveSection(uint32_t section) {
  for (Tab<ConfigEntry>& b : ShotPresetTable.buckets) {
    int32_t k = 0;
    for (int32_t i = 0; i < b.Count(); ++i) {
      if (b[i].section == section) {
        std::free(b[i].text);
        continue;
      }
      b[k++] = b[i];
    }
    b.SetCount(k);
  }
}

}  // namespace

// A non-empty environment variable replaces the user folder's file for both loading and saving.
std::string ShotPresetPath() {
  const char* env = std::getenv("ZENTROVUE_SHOT_PRESETS");
  if (env && *env) return env;
  return InFolder(UserFolder);
}

void LoadShotPresets() {
  if (loaded) return;
  loaded = true;
  ShotPresetTable.Clear();
  if (ReadConfigText(ShotPresetTable, ShotPresetPath().c_str())) return;
  // The program folder's presets serve as a fallback when the user's file cannot be read.
  if (ReadConfigText(ShotPresetTable, InFolder(ProgramFolder).c_str())) return;
  UiMessageBox("Zentrovue", "Could not find shotpresets?!", UIB_OK | UII_WARNING);
}

void UnloadShotPresets() {
  loaded = false;
  ShotPresetTable.Clear();
}

// Writes to the user's path even when the presets came from the program folder, so the next load
// finds the saved copy first.
bool SaveShotPresets() {
  const std::string path = ShotPresetPath();
  if (WriteConfigText(path.c_str())) return true;
  std::string text = "Could not save the shot presets to " + path;
  const char* why = ConfigErrorText();
  if (why && *why) text += std::string(": ") + why;
  CurrentShotSetupHooks().StatusText(text.c_str());
  CurrentShotSetupHooks().ErrorLog(text.c_str());
  return false;
}

int32_t ShotPresetList(Tab<uint32_t>& tags) { return ConfigSectionsWithKey(ShotPresetTable, kShot, tags); }

// Row 0 is the prompt, the presets follow from row 1, and the two commands come last;
// ShotPresetComboChosen relies on this order. A preset without a name still gets an empty row, or
// later rows would point at the wrong preset.
void ShotPresetComboTexts(std::vector<std::string>& out) {
  out.clear();
  out.emplace_back("Apply Image Format Preset");
  Tab<uint32_t> tags;
  ShotPresetList(tags);
  for (int32_t i = 0; i < tags.Count(); ++i) {
    const char* n = ConfigGetText(ShotPresetTable, tags[i], kName);
    out.emplace_back(n ? n : "");
  }
  out.emplace_back("Save As...");
  out.emplace_back("Delete preset");
}

int32_t FindMatchingPreset(const ShotSetupRecord& rec, uint32_t* tag) {
  const SceneDoc& doc = *rec.doc;
  const int32_t s = rec.shot;
  const double aspect = ShotRow(doc, s).Aspect(0.0), width = ShotRow(doc, s).Dbl(SHOT_PLATEW, 0.0),
               squeeze = ShotRow(doc, s).Dbl(SHOT_SQEZ, 0.0), rate = ShotRow(doc, s).Rate(),
               roll = RollOf(doc, s);
  const int32_t interlace = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  Tab<uint32_t> tags;
  ShotPresetList(tags);
  const ConfigTable& t = ShotPresetTable;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    const uint32_t g = tags[i];
    if (std::fabs(ConfigGetDouble(t, g, kAspc) - aspect) < 0.001 &&
        std::fabs(ConfigGetDouble(t, g, kBkpw) - width) < 0.01 &&
        std::fabs(ConfigGetDouble(t, g, kSqez) - squeeze) < 0.001 &&
        std::fabs(ConfigGetDouble(t, g, kFrps) - rate) < 0.01 && std::fabs(ConfigGetDouble(t, g, kRoll) - roll) < 0.0001 &&
        ConfigGetInt(t, g, kItlc) == interlace) {
      if (tag) *tag = g;
      return i;
    }
  }
  return -1;
}

// All values are checked before the first write, so a refused preset leaves the shot untouched.
// Keys the preset lacks leave the shot's own values in place. The writes need an undo group opened
// by the caller.
bool ApplyShotPreset(ShotSetupRecord& rec, uint32_t tag) {
  SceneDoc& doc = *rec.doc;
  const int32_t s = rec.shot;
  const ConfigTable& t = ShotPresetTable;
  // A preset file's value no writer takes refuses the whole preset.
  const struct {
    uint32_t key;
    const char* what;
    const char* (*refusal)(double);
  } measures[] = {{kAspc, "aspect", ShotEdit::AspectRefusal},
                  {kBkpw, "plate width", ShotEdit::PlateWidthRefusal},
                  {kSqez, "squeeze", ShotEdit::SqueezeRefusal},
                  {kFrps, "frame rate", ShotEdit::RateRefusal},
                  {kRoll, "rolling-shutter fraction", ShotEdit::RollFractionRefusal}};
  auto refuse = [&](const char* what, const char* why) {
    const char* name = ConfigGetText(t, tag, kName);
    char text[320];
    std::snprintf(text, sizeof text, "The preset \"%s\" holds a %s that cannot be used (%s); the shot is unchanged.",
                  name ? name : "", what, why);
    UiMessageBox("Zentrovue", text, UIB_OK | UII_WARNING);
    return false;
  };
  for (const auto& m : measures)
    if (ConfigHas(t, tag, m.key))
      if (const char* why = m.refusal(ConfigGetDouble(t, tag, m.key))) return refuse(m.what, why);
  if (ConfigHas(t, tag, kItlc))
    if (const char* why = ShotEdit::InterlaceRefusal(ConfigGetInt(t, tag, kItlc))) return refuse("interlace mode", why);
  ShotEdit shot(doc, s);
  if (ConfigHas(t, tag, kAspc)) shot.SetRefAspect(ConfigGetDouble(t, tag, kAspc));
  if (ConfigHas(t, tag, kBkpw)) shot.SetPlateWidth(ConfigGetDouble(t, tag, kBkpw));
  if (ConfigHas(t, tag, kSqez)) shot.SetSqueeze(ConfigGetDouble(t, tag, kSqez));
  if (ConfigHas(t, tag, kFrps)) shot.SetRate(ConfigGetDouble(t, tag, kFrps));
  if (ConfigHas(t, tag, kRoll)) {
    const double r = ConfigGetDouble(t, tag, kRoll);
    // A fraction of 0 means rolling shutter off: the switch is cleared and the shot keeps its
    // earlier fraction.
    if (r != 0) shot.SetRollFraction(r);
    shot.SetRollingShutter(r != 0);
  }
  if (ConfigHas(t, tag, kItlc)) shot.SetInterlace(ConfigGetInt(t, tag, kItlc));
  // Runs after the last write, so the derived aspects are computed from the new values.
  UpdateShotAspects(DocShotCacheTable(doc), s, 0);
  return true;
}

bool SaveShotPresetAs(ShotSetupRecord& rec) {
  Str name;
  if (!CurrentShotSetupHooks().AskPresetName(name)) return false;
  if (name.Len() > kShotPresetNameMax) {
    char text[160];
    std::snprintf(text, sizeof text, "A preset name holds at most %d characters.", kShotPresetNameMax);
    UiMessageBox("Zentrovue", text, UIB_OK | UII_WARNING);
    return false;
  }
  Tab<uint32_t> tags;
  ShotPresetList(tags);
  uint32_t tag = 0;
  bool found = false;
  for (int32_t i = 0; i < tags.Count() && !found; ++i) {
    const char* n = ConfigGetText(ShotPresetTable, tags[i], kName);
    // Names are compared without regard to case. Overwriting reuses the section's tag, so the list
    // does not gain a second preset of that name.
    if (n && strcasecmp(n, name.Text()) == 0) {
      if (UiMessageBox("Zentrovue", "Configuration already exists, overwrite?", UIB_OKCANCEL | UII_QUESTION) != UIA_OK)
        return false;
      tag = tags[i];
      found = true;
    }
  }
  if (!found) {
    // Takes the first tag without a preset marker: with u000 and u001 in use the new preset
    // becomes u002, and a deleted preset's tag can be used again.
    for (int32_t k = 0; k <= 1000 && !found; ++k) {
      char nm[8];
      std::snprintf(nm, sizeof nm, "u%03d", k);
      const uint32_t g = ConfigTag(nm);
      if (!ConfigHas(ShotPresetTable, g, kShot)) {
        tag = g;
        found = true;
      }
    }
    if (!found) {
      UiMessageBox("Zentrovue", "Too many presets, not saved", UIB_OK | UII_WARNING);
      return false;
    }
  }
  const SceneDoc& doc = *rec.doc;
  const int32_t s = rec.shot;
  SetText(tag, kName, name.Text());
  // A double holds any 32-bit tag exactly, so nothing is lost in storing it as a number.
  PresetSetDouble(tag, kType, static_cast<double>(kShot));
  PresetSetDouble(tag, kAspc, ShotRow(doc, s).Aspect(0.0));
  PresetSetDouble(tag, kBkpw, ShotRow(doc, s).Dbl(SHOT_PLATEW, 0.0));
  PresetSetDouble(tag, kSqez, ShotRow(doc, s).Dbl(SHOT_SQEZ, 0.0));
  PresetSetDouble(tag, kFrps, ShotRow(doc, s).Rate());
  PresetSetDouble(tag, kRoll, RollOf(doc, s));
  PresetSetInt(tag, kItlc, ShotRow(doc, s).Int(SHOT_INTLC, 0));
  PresetSetInt(tag, kShot, 1);
  SaveShotPresets();
  return true;
}

// No preset is named by the caller: the one deleted is the first that matches the shot's present
// settings. Without a match it returns before asking.
bool DeleteMatchingPreset(ShotSetupRecord& rec) {
  uint32_t tag = 0;
  if (FindMatchingPreset(rec, &tag) < 0) return false;
  if (UiMessageBox("Zentrovue", "Delete current preset?", UIB_YESNO | UII_QUESTION) != UIA_YES) return false;
  RemoveSection(tag);
  SaveShotPresets();
  return true;
}

int32_t ShotPresetComboChosen(ShotSetupRecord& rec, int32_t entry) {
  LoadShotPresets();
  Tab<uint32_t> tags;
  const int32_t n = ShotPresetList(tags);
  // With 3 presets, entries 1 to 3 apply tags 0 to 2, entry 4 saves and entry 5 deletes. Entry 0,
  // the prompt, changes nothing.
  if (entry >= 1 && entry <= n) {
    rec.doc->BeginUndo();
    if (ApplyShotPreset(rec, tags[entry - 1]))
      rec.doc->AcceptUndo("Preset configuration");
    else
      rec.doc->AbandonUndo();
  } else if (entry == n + 1) {
    SaveShotPresetAs(rec);
  } else if (entry == n + 2) {
    DeleteMatchingPreset(rec);
  }
  // No match gives -1 + 1 = 0, the prompt row. If two presets hold equal values, the earlier one
  // is shown even when the later was chosen.
  return FindMatchingPreset(rec) + 1;
}
