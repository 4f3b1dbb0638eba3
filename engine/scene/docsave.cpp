/*
 * Saves the scene, picks its file names and asks about unsaved changes. A save settles the name
 * first, by version increment or dialog, then stamps file-only values inside an undo group, writes
 * the file and abandons the group. Moving to a new version drops the old name from the recent
 * files and may delete one older version. The save questions end in the same SaveScene, and a
 * failed save counts as a cancel so that callers do not discard changes.
 */
#include "scene/docsave.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/docfs.h"
#include "scenedb/iosvc.h"
#include "scene/newscene.h"
#include "scenedb/node.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

constexpr int32_t kMaxBranches = 26 * 26 * 26;
constexpr int32_t kWriteTries = 3;

std::string SceneFolderPref() {
  if (!AppPrefs || AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_SCENE) != DT_STR) return std::string();
  Str s;
  AppPrefs->GetString(s, PREF_FOLDER, PREF_FOLDER_SCENE);
  return s.Text();
}

// Values that exist only in the file; recorded inside the caller's group.
void StampSaveValues(SceneDoc& doc, DocRoomHooks& rooms) {
  StampSceneTime(doc, false);
  rooms.StoreLayoutsInScene(doc);
  rooms.StoreRoomsInScene(doc);
  doc.SetInt(doc.currentPanel, A_SCENE, SCENE_CURPANEL);
  doc.SetInt(doc.playFirst, A_SCENE, SCENE_ANIMS);
  doc.SetInt(doc.playLast, A_SCENE, SCENE_ANIME);
  doc.SetInt(doc.currentFrame, A_SCENE, SCENE_CURFRAME);
  doc.SetLongId(LoadMachineToken(), A_SCENE, SCENE_SAVEMACH);
  doc.SetLongId(LastRuid.load(), A_SCENE, SCENE_MAXRUID);
  doc.SetString(doc.file_name.Text(), A_SCENE, SCENE_FILENAME);
  std::vector<std::string> configs;
  if (rooms.SaveViewConfigs(doc, configs)) {
    if (doc.GetSafeType(A_SCENE, SCENE_VUCACHE) != DT_NOD) doc.MakeNode(A_SCENE, SCENE_VUCACHE);
    // Old entries go first, so a shorter cache leaves no stale rows behind the new ones.
    const int32_t old = doc.GetCount(A_SCENE, SCENE_VUCACHE);
    if (old > 0) doc.DeleteItems(old, A_SCENE, SCENE_VUCACHE, 0);
    for (size_t k = 0; k < configs.size(); ++k)
      doc.SetString(configs[k].c_str(), A_SCENE, SCENE_VUCACHE, static_cast<int32_t>(k));
  }
}

// The write with its retries. The new file is written beside the target and
// takes its place in one rename; with a backup wanted, the old file becomes
// the backup (by a link or a copy) just before that, so the scene's name
// holds the old or the new whole scene at every moment.
bool WriteWithBackup(const SceneDoc& doc, const char* target, bool backup, std::string& error) {
  const bool compress = PrefInt(PREF_COMPRESS) != 0;
  const std::string path = NativePath(target);
  bool ok = false;
  for (int32_t k = 0; k < kWriteTries && !ok; ++k)
    ok = WriteScene(doc, path.c_str(), compress, backup ? ".bac" : nullptr) != 0;
  // Read after the last try, so the message belongs to the final failure.
  if (!ok) error = SceneIoErrorText();
  return ok;
}

}  // namespace

std::string FirstSaveName(const SceneDb& db) {
  const ShotRow first(db, 0);
  if (!first.HasName()) return std::string();
  Str name = first.Name();
  FileNameParts p = SplitFileName(name.Text());
  if (p.base.empty()) return std::string();
  p.ext = ".zvj";
  // With a scene folder preference only "plate.zvj" is proposed, since the save dialog starts in
  // that folder; otherwise the file lands beside the shot, "C:\shots\plate.mov" giving
  // "C:\shots\plate.zvj".
  if (!SceneFolderPref().empty()) return p.base + p.ext;
  return JoinFileName(p);
}

std::string IncrementFileNumber(const std::string& name) {
  const size_t sep = name.find_last_of("/\\:");
  const size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = name.rfind('.');
  // A dot before the file name belongs to a folder, so the number is then sought at the very end.
  if (dot == std::string::npos || dot < start) dot = name.size();
  size_t d = dot;
  while (d > start && std::isdigit(static_cast<unsigned char>(name[d - 1]))) --d;
  const size_t width = dot - d;
  unsigned long long v = 0;
  for (size_t i = d; i < dot; ++i) v = v * 10 + static_cast<unsigned>(name[i] - '0');
  char buf[64];
  // The width keeps leading zeros: "shot_009.zvj" becomes "shot_010.zvj", and "shot99.zvj" grows
  // to "shot100.zvj". A name without digits counts as 0, so "shot.zvj" becomes "shot1.zvj".
  std::snprintf(buf, sizeof buf, "%0*llu", static_cast<int>(width ? width : 1), v + 1);
  return name.substr(0, d) + buf + name.substr(dot);
}

// Writes n in base 26 with the lowest digit first: 0 gives "_A1", 25 "_Z1", 26 "_AB1" and 27
// "_BB1". The closing 1 gives the branch a number of its own to count up.
std::string BranchSuffix(int32_t n) {
  std::string letters;
  while (n >= 26) {
    letters += static_cast<char>('A' + n % 26);
    n /= 26;
  }
  letters += static_cast<char>('A' + n);
  return "_" + letters + "1";
}

void RemoveRecentFile(const char* name) {
  if (!AppPrefs || !name || AppPrefs->GetSafeType(PREF_MRU) != DT_NOD) return;
  const int32_t n = AppPrefs->GetCount(PREF_MRU);
  for (int32_t i = 0; i < n; ++i) {
    if (AppPrefs->GetType(PREF_MRU, i) != DT_STR) continue;
    Str s;
    AppPrefs->GetString(s, PREF_MRU, i);
    if (!SameTextNoCase(s.Text(), name)) continue;
    ++AppPrefs->suppress;
    AppPrefs->DeleteItems(1, PREF_MRU, i);
    --AppPrefs->suppress;
    // Leaves at once because the deletion shifted the rows and made the count stale; only the
    // first match is removed.
    return;
  }
}

void SceneDoc::NextVersionName() {
  if (file_name.Len() == 0) return;
  const std::string cur = file_name.Text();
  RemoveRecentFile(cur.c_str());
  std::string next = IncrementFileNumber(cur);
  // An empty file counts as free. If "shot_004.zvj" already has content, the branch starts from
  // the current "shot_003.zvj" and becomes "shot_003_A1.zvj", so the later version is not
  // overwritten.
  if (FileSize64(next.c_str()) > 0) {
    const FileNameParts p = SplitFileName(cur);
    for (int32_t n = 0; n < kMaxBranches; ++n) {
      FileNameParts b = p;
      b.base += BranchSuffix(n);
      next = JoinFileName(b);
      if (FileSize64(next.c_str()) <= 0) break;
    }
  }
  // Set before pruning, which counts down from the document's current name.
  file_name.Assign(next.c_str());
  PruneFileVersions(*this);
  version_timer.Start();
}

// Walks down from the current number and removes at most one file per call. With a limit of 3 and
// the current name "shot_010", it finds 009 and 008 and deletes 007, leaving room for the new file
// within the limit. The walk ends at the first missing number, so files below a gap stay.
void PruneFileVersions(SceneDoc& doc) {
  const int32_t keep = PrefInt(PREF_limitCnt);
  if (!PrefInt(PREF_limitEna) || doc.file_name.Len() == 0 || keep < 2) return;
  const std::string cur = doc.file_name.Text();
  const FileNameParts p = SplitFileName(cur);
  size_t d = p.base.size();
  while (d > 0 && std::isdigit(static_cast<unsigned char>(p.base[d - 1]))) --d;
  const std::string prefix = p.base.substr(0, d);
  const int width = static_cast<int>(p.base.size() - d);
  if (width > 18) return;  // not a version number we can count down from
  long long v = 0;
  for (size_t i = d; i < p.base.size(); ++i) v = v * 10 + (p.base[i] - '0');

  bool padding = false;
  int32_t found = 0;
  for (long long o = v - 1; o >= 0; --o) {
    char num[32];
    auto nameOf = [&](bool pad) {
      if (pad)
        std::snprintf(num, sizeof num, "%0*lld", width, o);
      else if (o == 0)
        num[0] = 0;
      else
        std::snprintf(num, sizeof num, "%lld", o);
      FileNameParts q = p;
      q.base = prefix + num;
      return JoinFileName(q);
    };
    std::string name = nameOf(padding);
    if (!FileReadable(name.c_str())) {
      // The plain number is tried first and zero padding only once it fails and is shorter than
      // the current width. From then on padding stays on, and a missing padded name ends the walk.
      if (padding || static_cast<int>(std::strlen(num)) >= width) return;
      padding = true;
      name = nameOf(true);
      if (!FileReadable(name.c_str())) return;
    }
    if (++found == keep) {
      if (!SameTextNoCase(name, cur)) RemoveFileQuiet(name.c_str());
      return;
    }
  }
}

bool SaveScene(SceneDoc& doc, int32_t mode) {
  DocHooks& hooks = CurrentDocHooks();
  ZV_ASSERT_TEXT(!doc.holding, "!holding");
  if (doc.holding) return false;

  if (doc.file_name.Len() > 0 && mode == SAVE_NORMAL) {
    // The preference is in minutes, the timer in seconds. A named scene in normal mode skips the
    // dialog; other saves ask for a name.
    if (PrefInt(PREF_autoinc) && doc.version_timer.Elapsed() >= PrefInt(PREF_autoincMin) * 60.0)
      doc.NextVersionName();
  } else {
    Str path;
    if (doc.file_name.Len() > 0)
      path.AssignStr(doc.file_name);
    else
      path.Assign(FirstSaveName(doc).c_str());
    const std::string folder = SceneFolderPref();
    if (!hooks.AskFileName(doc, true, path, "Zentrovue Files|*.zvj", "Zentrovue Save File Name", folder.c_str()))
      return false;
    if (path.Len() == 0) return false;
    doc.file_name.AssignStr(path);
  }

  // The group lets the stamped values reach the file without staying in the open scene, so every
  // path below must abandon it, also when the mesh step is cancelled.
  doc.BeginUndo();
  StampSaveValues(doc, CurrentDocRoomHooks());
  if (CurrentDocMeshHooks().DeDupeMeshesForSave(doc) < 0) {
    doc.AbandonUndo();
    return false;
  }
  std::string error;
  const bool ok = WriteWithBackup(doc, doc.file_name.Text(), PrefInt(PREF_savebackup) != 0, error);
  doc.AbandonUndo();

  if (ok) {
    if (mode != SAVE_COPY) doc.changed = 0;
    return true;
  }
  std::string text =
      "File could not be written(3x), please re-save!\rFile name or path may have non-ASCII characters.\r"
      "Or possible network problem: turn off auto-save?\rError: ";
  text += error;
  UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING);
  return false;
}

bool SaveSceneCopy(SceneDoc& doc) {
  // The dialog puts the copy's name into the document, so name and change mark are restored
  // whether or not the save succeeded.
  const Str kept = doc.file_name;
  const int32_t changed = doc.changed;
  const bool ok = SaveScene(doc, SAVE_COPY);
  doc.file_name = kept;
  doc.changed = changed;
  return ok;
}

SaveAnswer AskSaveChoice(SceneDoc& doc) {
  if (doc.changed == 0) return SaveAnswer::Go;
  // With auto-save on and a name known, the scene is saved without asking.
  if (PrefInt(PREF_autosaveEnable) == 1 && PrefInt(PREF_AUTOSAVE) > 0 && doc.file_name.Len() > 0)
    return SaveScene(doc, SAVE_NORMAL) ? SaveAnswer::Go : SaveAnswer::Cancel;
  const int32_t a = UiMessageBox("Zentrovue", "Scene changed, save file?", UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_YES) return SaveScene(doc, SAVE_NORMAL) ? SaveAnswer::Go : SaveAnswer::Cancel;
  // The change mark is left set here, so a caller that later fails to replace the scene still has
  // it marked as changed.
  if (a == UIA_NO) return SaveAnswer::Declined;
  return SaveAnswer::Cancel;
}

bool SceneDoc::AskSave() {
  switch (AskSaveChoice(*this)) {
    case SaveAnswer::Go: return true;
    // Here declining clears the mark at once, so the same changes are not asked about again.
    case SaveAnswer::Declined: changed = 0; return true;
    case SaveAnswer::Cancel: break;
  }
  return false;
}
