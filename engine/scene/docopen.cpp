#include "scene/docopen.h"

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scene/keysel.h"
#include "scene/missing.h"
#include "scene/rowcheck.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scene/upgrade.h"
#include "scene/uvupgrade.h"
#include "scenedb/typedrows.h"

double opened_release = 0;
int64_t opened_scene_ruid = 0;

namespace {

// Scenes with this many scene attributes or fewer store texts in a code page.
constexpr int32_t kLastCodePageLayout = 107;

// Exchanges the trees of the document's root and another root, slot by slot.
void ExchangeTrees(NodeTab& a, NodeTab& b) {
  const int32_t na = a.Count(), nb = b.Count(), n = std::max(na, nb);
  a.Reserve(n);
  b.Reserve(n);
  for (int32_t i = 0; i < n; ++i) b.Exchange(i, a.Exchange(i, b.Exchange(i, nullptr)));
  a.Truncate(nb);  // the slots past each tree's own count are empty now
  b.Truncate(na);
}

// Tells the user why the file was not opened, and logs it with its reason.
void ReportUnreadable(const char* path, const char* why) {
  Str line;
  line.Format("Could not open the scene file %s: %s", path, why);
  CurrentDocHooks().ErrorLogAdd(line.Text());
  Str text;
  text.Format("Could not open the scene file %s\rError: %s", path, why);
  UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
}

}  // namespace

int32_t OpenScene(SceneDoc& doc, const char* path, bool keepWindows) {
  DocHooks& hooks = CurrentDocHooks();
  DocMeshHooks& meshes = CurrentDocMeshHooks();
  ZV_ASSERT_TEXT(!doc.holding, "!holding");
  if (doc.holding || !path) return 0;
  // A "No" keeps the changes marked until the new scene has replaced them.
  const SaveAnswer answer = AskSaveChoice(doc);
  if (answer == SaveAnswer::Cancel) return 0;

  // Read aside first: an unreadable file leaves the open scene alone.
  SceneDb read;
  if (!ReadScene(read, path)) {
    ReportUnreadable(path, SceneIoReadErrorText());
    return 0;
  }

  if (!keepWindows) CurrentDocRoomHooks().CloseViewWindows(doc);
  // The open scene is kept aside, with its undo history and state, until the
  // new one is brought up to date: a scene that cannot be is refused.
  const int32_t keptObject = doc.activeObject, keptShot = doc.activeShot;
  ExchangeTrees(*doc.Root(), *read.Root());
  doc.activeObject = 0;
  doc.activeShot = 0;

  const double version = SceneFileVersion(doc);
  const int32_t vn = VersionNumber(version);
  int32_t upgrades = 0;
  std::string refused;
  std::vector<std::string> repairs;
  {
    CrashCheckScope checks;  // a damaged scene is refused instead of halting the program
    ++doc.suppress;
    CurrentDocTrackHooks().MarkTrkSelectionStale(doc);
    --doc.suppress;

    Str text;
    if (version > kCurrentFileVersion) {
      text.Format("File is from a later version(%d) than your Zentrovue %d,  success questionable.", vn,
                  kProgramVersionNumber);
      UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
    }

    ++doc.suppress;
    if (doc.GetSafeType(A_SCENE) == DT_NOD && doc.GetSafeCount(A_SCENE) <= kLastCodePageLayout)
      doc.ConvertStringsToUtf8(PrefInt(PREF_upgradeCodePage, 1252));
    upgrades = RunUpgradeLadder(doc, version, path, &refused);
    if (refused.empty()) upgrades += meshes.UpgradeViewState(doc, vn);
    if (refused.empty() && checks.First().empty()) refused = CheckSceneRows(doc, repairs);
    if (refused.empty() && !checks.First().empty())
      refused = "the scene is damaged and could not be brought up to date (failed check: " + checks.First() + ")";
    --doc.suppress;
  }
  if (!refused.empty()) {
    ExchangeTrees(*doc.Root(), *read.Root());
    doc.activeObject = keptObject;
    doc.activeShot = keptShot;
    ReportUnreadable(path, refused.c_str());
    return 0;
  }

  // The new scene stays: the old one and its history go.
  doc.ClearUndo();
  // The scene's own active object; a damaged entry reads as the first.
  int32_t active = doc.GetSafeType(A_SCENE, SCENE_ACTOBJ) == DT_INT ? doc.GetInt(A_SCENE, SCENE_ACTOBJ) : 0;
  if (active < 0 || active >= TableRows(doc, A_OBJECT)) active = 0;
  doc.activeObject = active;
  doc.activeShot =
      std::max(ObjectRow(doc, active).Shot(), 0);
  doc.branchname.Clear();
  doc.file_name.Assign(path);
  ++doc.suppress;
  for (const std::string& line : repairs) hooks.ErrorLogAdd(line.c_str());
  Str text;
  int32_t missing = 0;
  CheckSceneFiles(doc, &missing);
  if (version < kUvConventionVersion) UpgradeUvCoordinates(doc);
  if (upgrades != 0) ClearKeySelection(doc);
  meshes.ReloadFileMeshes(doc);
  if (upgrades != 0) {
    text.Format("File version updated from Zentrovue %d to current (%d), please re-save.", vn, kProgramVersionNumber);
    if (PrefInt(PREF_notifyUpd)) {
      text.Append(" (See the Save/Export section of the preferences to disable this popup.)");
      UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_INFO);
    } else {
      hooks.ErrorLogAdd(text.Text());
    }
  }
  --doc.suppress;

  opened_release = version;
  opened_scene_ruid = GetSceneRuid(doc);
  doc.changed = 0;
  doc.autosave_timer.Start();
  return 1;
}
