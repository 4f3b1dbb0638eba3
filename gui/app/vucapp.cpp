#include "app/vucapp.h"

#include <string>
#include <vector>

#include "app/carrier.h"
#include "app/mainhooks.h"
#include "app/prefsdlg.h"
#include "commands/cmdids.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "app/vucwin.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "foundation/scriptscan.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "viewmodel/panels/prefsdlg.h"
#include "scripting/scriptrun.h"
#include "shots/shotcache.h"
#include "tools/advfeat.h"
#include "tools/featpanel.h"
#include "uitext/translate.h"
#include "viewmodel/base/toolsettings.h"
#include "viewmodel/base/viewstate.h"
#include "shell/assistvuc.h"
#include "viewmodel/base/vucache.h"
#include "foundation/hookform.h"

namespace {

class AppVucOpen final : public VucOpenHooks {
 public:
  explicit AppVucOpen(ScriptRunHooks& scripts) : scripts_(scripts) {}
  // Posted: at start-up the window opens once the main window is up, above it.
  void SendCommand(SceneDoc&, int32_t id) override {
    if (AppMainWnd) PostMessageA(AppMainWnd, WM_COMMAND, static_cast<WPARAM>(id), 0);
  }
  // Deferred as the commands are: a carrier made while the program starts
  // would end up under the main window.
  void ShowPanel(SceneDoc& doc, int32_t panel, int32_t carrier) override {
    pending_.push_back({&doc, panel, carrier});
    if (pending_.size() == 1) SetTimer(nullptr, 0, 0, ShowPending);
  }
  void OpenAdvancedFeatureControl(SceneDoc& doc) override { OpenAdvFeature(doc, FeaturePanelWindow()); }
  int32_t FindToolScript(const std::string& title) override { return ::FindToolScript(title.c_str()); }
  void RunScriptMenuCommand(SceneDoc& doc, int32_t id) override { ::RunScriptMenuCommand(doc, id); }
  // The script bar of that title in the script-bar list.
  bool OpenScriptBar(SceneDoc& doc, const std::string& name) override {
    for (int32_t i = 0; i < ScriptBarList.Count(); ++i) {
      const ScriptEntry* e = ScriptBarList[i];
      if (e && e->title && name == e->title) {
        scripts_.OpenScriptBar(doc, e->path.Text());
        return true;
      }
    }
    return false;
  }
  // Script bars keep the base form: the program has no script bar window.

 private:
  ScriptRunHooks& scripts_;
  struct Pending {
    SceneDoc* doc;
    int32_t panel;
    int32_t carrier;
  };
  static inline std::vector<Pending> pending_;

  static void CALLBACK ShowPending(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    std::vector<Pending> todo;
    todo.swap(pending_);
    for (const Pending& p : todo)
      if (p.doc == AppDoc) ::ShowPanel(*p.doc, p.panel, p.carrier);
  }
};

// The Preferences dialog's services: the buttons of the "File Open" group
// (0 scene as preferences, 1 remove, 2 scene to preferences, 3 placements as
// preferences) and the writer-settings buttons (5 to 9), the tool-tip
// languages of the translation files, and the shot caches rebuilt for a new
// disk-cache depth.
class AppPrefsButtons final : public PrefsDialogHooks {
 public:
  explicit AppPrefsButtons(MainViewHooks& mainView) : mainView_(mainView) {}
  std::vector<std::string> TooltipLanguages() override {
    std::vector<std::string> out;
    for (const LanguageFileRef& f : ScanLanguageFiles(".csv")) out.push_back(f.title);
    return out;
  }
  bool ServesButton(int32_t code) override { return (code >= 0 && code <= 3) || IsWriterSettingsButton(code); }
  void AreaButton(HWND dialog, int32_t code) override {
    if (IsWriterSettingsButton(code)) {
      std::string warning;
      if (EditWriterSettingsPref(dialog, code, &warning) == 0 && !warning.empty())
        MessageBoxA(dialog, warning.c_str(), "Zentrovue", MB_OK | MB_ICONWARNING);
      return;
    }
    if (!AppDoc) return;
    SceneDoc& doc = *AppDoc;
    switch (code) {
      case 0:
        VucStorePrefs(doc, false);
        break;
      case 3:
        VucStorePrefs(doc, true);
        break;
      case 1:
        VucRemovePrefs();
        break;
      case 2:
        if (PrefInt(PREF_vucacheMode, 3) == 0) break;
        VucCloseWindows(doc);
        mainView_.SetupWindowsFromState(doc, 1);
        break;
      default:
        break;
    }
  }
  void ReloadShotCaches() override {
    if (AppDoc) RebuildShotCaches(*AppDoc);
  }

 private:
  MainViewHooks& mainView_;
};

}  // namespace

void SaveMainViewState(SceneDoc& doc) {
  VucEntry* e = VucSaveWindow(VucHandle(AppMainWnd));
  if (!e) return;
  SaveViewState(doc, *e, doc.currentPanel < 0, AppControlWindows.timeBar != nullptr);
  WriteToolSettings(*e);
  SaveAssistantViewState(AppVucTable());
}

void LoadMainViewState(SceneDoc& doc, bool usePrefs) {
  AppVucTable().VucLoad(doc, usePrefs);
  if (VucEntry* e = AppVucTable().FindEntry(VUC_MAIN, 0)) {
    LoadViewState(doc, *e);
    ReadToolSettings(*e);
  }
  if (LoadAssistantViewState(AppVucTable())) CurrentMainListenerHooks().LaunchAssistant(doc, false);
  if (AppMainWnd) VucAttach(VUC_MAIN, 0, 1, VucHandle(AppMainWnd));
}

VucOpenHooks& ProgramVucOpen(ScriptRunHooks& scripts) { return HookFormOver<AppVucOpen>(scripts); }

PrefsDialogHooks& ProgramPrefsButtons(MainViewHooks& mainView) { return HookFormOver<AppPrefsButtons>(mainView); }

void InstallViewConfigCache() {
  VucAddReopenKind(IDM_LAUNCH_AXISCTL);
  VucAddReopenKind(IDM_WINDOW_FLOATCAM);
  VucAddReopenKind(IDM_LAUNCH_PERSP);
}
