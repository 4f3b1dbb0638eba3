#include "scene/docopen.h"

#include "foundation/crash.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "scene/keysel.h"
#include "scene/missing.h"
#include "scenedb/node.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/schema.h"
#include "scene/scnattr.h"
#include "scene/upgrade.h"
#include "scene/uvupgrade.h"

double opened_release = 0;
int64_t opened_scene_ruid = 0;

namespace {

// Scenes with this many scene attributes or fewer store texts in a code page.
constexpr int32_t kLastCodePageLayout = 107;

// Moves the read tree into the document's emptied root.
void AdoptTree(SceneDoc& doc, SceneDb& read) {
  NodeTab* dst = doc.Root();
  NodeTab* src = read.Root();
  dst->Reserve(src->Count());
  for (int32_t i = 0; i < src->Count(); ++i) delete dst->Exchange(i, src->Exchange(i, nullptr));
}

}  // namespace

int32_t OpenScene(SceneDoc& doc, const char* path, bool keepWindows) {
  DocHooks& hooks = CurrentDocHooks();
  ZV_ASSERT_TEXT(!doc.holding, "!holding");
  if (doc.holding || !path) return 0;
  if (!doc.AskSave()) return 0;

  // Read aside first: an unreadable file leaves the open scene alone.
  SceneDb read;
  if (!ReadScene(read, path)) {
    Str text;
    Str line;
    line.Format("Could not open the scene file %s: %s", path, SceneIoReadErrorText());
    hooks.ErrorLogAdd(line.Text());
    text.Format("Could not open the scene file %s\rError: %s", path, SceneIoReadErrorText());
    UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
    return 0;
  }

  if (!keepWindows) hooks.CloseViewWindows(doc);
  doc.activeObject = 0;
  doc.activeShot = 0;
  doc.Reset();
  AdoptTree(doc, read);
  doc.file_name.Assign(path);
  ++doc.suppress;
  hooks.MarkTrkSelectionStale(doc);
  --doc.suppress;

  const double version = SceneFileVersion(doc);
  const int32_t vn = VersionNumber(version);
  Str text;
  if (version > kCurrentFileVersion) {
    text.Format("File is from a later version(%d) than your Zentrovue %d,  success questionable.", vn,
                kProgramVersionNumber);
    UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
  }

  ++doc.suppress;
  if (doc.GetSafeCount(A_SCENE) <= kLastCodePageLayout)
    doc.ConvertStringsToUtf8(PrefInt(PREF_upgradeCodePage, 1252));
  int32_t upgrades = RunUpgradeLadder(doc, version, path);
  upgrades += hooks.UpgradeViewState(doc, vn);
  int32_t missing = 0;
  CheckSceneFiles(doc, &missing);
  if (version < kUvConventionVersion) UpgradeUvCoordinates(doc);
  if (upgrades != 0) ClearKeySelection(doc);
  hooks.ReloadFileMeshes(doc);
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
