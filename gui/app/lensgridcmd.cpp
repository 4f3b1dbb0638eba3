#include "controls/gui.h"

#include "app/lensgridcmd.h"

#include <string>

#include "app/winutil.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "controls/namedlg.h"
#include "features/lgridtrk.h"
#include "foundation/folders.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "shell/rooms.h"
#include "shots/shotcache.h"
#include "commands/lensgridscene.h"
#include "scripting/scriptcmds.h"
#include "solver/lensscan.h"
#include "viewmodel/base/uistate.h"
#include "foundation/hookform.h"

namespace {

constexpr int32_t kTrackerPanel = 0, kLensPanel = 3;
constexpr uint32_t kShowTrackers = 0x20;

// The engine's bounds; the preset's name from the scene's file, else from the
// shot's images; then the name dialog and the save dialog in the user's
// LensGrid script folder.
class Win32LensGridSceneHooks final : public PrepLensGridSceneHooks {
 public:
  explicit Win32LensGridSceneHooks(DocHooks& doc) : doc_(doc) {}
  bool AskLensFile(SceneDoc& doc, std::string& title, std::string& path) override {
    Str name;
    name.Assign(LensPresetTitleFor(doc).c_str());
    if (SetNameDialog(AppMainWnd, name) != IDOK) return false;
    const std::string folder = LensPresetFolder();
    Str chosen;
    chosen.Assign(folder.empty() ? (std::string(name.Text()) + ".lni").c_str()
                                 : FolderFile(folder.c_str(), (std::string(name.Text()) + ".lni").c_str()).c_str());
    if (!doc_.AskFileName(doc, true, chosen, "Lens Preset|*.lni", "Save Lens Preset File",
                                       folder.empty() ? nullptr : folder.c_str()) ||
        chosen.Len() == 0)
      return false;
    title = name.Text();
    path = chosen.Text();
    return true;
  }

 private:
  DocHooks& doc_;
};


void ShowPanel(SceneDoc& doc, int32_t panel) {
  if (doc.currentPanel != panel) SelectRoomForPanel(doc, panel, false);
}

}  // namespace

LensGridSceneHooks& ProgramLensGridSceneHooks(DocHooks& doc) {
  return HookFormOver<Win32LensGridSceneHooks>(doc);
}

void RegisterLensGridCommands() {
  RegisterMenuCommand(IDM_SHOT_GRIDTRACK, [](SceneDoc& doc, int32_t) {
    if (!CreateLensGridTrackersCommand(doc, doc.activeObject, doc.currentFrame)) return;
    ShowPanel(doc, kTrackerPanel);
    UiState(doc).SetViewFlag(kShowTrackers, true);
    CurrentMenuHooks().RedrawAll(doc);
  });
  RegisterMenuCommand(IDM_SHOT_LENSGRID, [](SceneDoc& doc, int32_t) {
    const int32_t frame = doc.currentFrame;
    if (!ProcessLensGridCommand(doc, doc.activeObject, frame)) {
      CurrentMenuHooks().RedrawAll(doc);
      return;
    }
    DocShotCacheTable(doc).ReloadShot(doc.activeShot);
    ::FlushMeshCaches(doc);
    SetCurrentFrame(doc, frame);
    RescanScripts(doc, false);  // the new preset is listed
    ShowPanel(doc, kLensPanel);
    CurrentMenuHooks().RedrawAll(doc);
  });
}
