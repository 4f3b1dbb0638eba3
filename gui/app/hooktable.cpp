#include "app/hooktable.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/batchdlg.h"
#include "app/camvuapp.h"
#include "app/ctlapp.h"
#include "app/cancelldlg.h"
#include "app/kdvhost.h"
#include "app/language.h"
#include "app/mainhooks.h"
#include "app/lensgridcmd.h"
#include "app/listenhost.h"
#include "app/mainwnd.h"
#include "app/meshui.h"
#include "app/menus.h"
#include "app/phaseui.h"
#include "app/playback.h"
#include "app/progdlg.h"
#include "app/saveseqdlg.h"
#include "app/scriptdlg.h"
#include "app/solvedlg.h"
#include "app/solvout.h"
#include "app/sound.h"
#include "app/tidyupdlg.h"
#include "app/undodlg.h"
#include "app/viewarea.h"
#include "app/vucapp.h"
#include "views/phaseview.h"
#include "commands/ctlcmd.h"
#include "commands/recent.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "foundation/errlog.h"
#include "foundation/progjob.h"
#include "foundation/scriptverify.h"
#include "foundation/uihooks.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/gredit.h"
#include "kodrel/kdvdialog.h"
#include "phases/phaseops.h"
#include "phases/phvshift.h"
#include "grapheditor/hierview.h"
#include "shell/batch.h"
#include "shell/hooktable.h"
#include "tools/addmany.h"
#include "tools/alignlinks.h"
#include "tools/coordpanel.h"
#include "tools/vshiftwin.h"
#include "tools/finetune.h"
#include "tools/lenspanel.h"
#include "tools/prepsetwin.h"
#include "tools/prepui.h"
#include "tools/holdtool.h"
#include "tools/grnscrn.h"
#include "tools/spinaldlg.h"
#include "tools/stereopanel.h"
#include "tools/threed.h"
#include "tools/trkpanel.h"
#include "app/tooltips.h"
#include "viewports/vumgr.h"
#include "app/perspui.h"
#include "views/camvu.h"
#include "viewmodel/prepui.h"
#include "solver/lensgridscene.h"
#include "foundation/undo.h"
#include "phases/phasexml.h"
#include "app/prefsdlg.h"
#include "app/vucwin.h"
#include "app/timebar.h"
#include "scene/notes.h"
#include "listener/progverbs.h"
#include "listener/sceneverbs.h"
#include "shell/timebar.h"
#include "shell/update.h"
#include "solver/solverun.h"
#include "viewmodel/coordpanel.h"
#include "viewmodel/create.h"
#include "commands/menucmd.h"
#include "exchange/filmimp.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxscene.h"
#include "features/harvest.h"
#include "kodrel/interp.h"
#include "kodrel/kdvcancel.h"
#include "viewmodel/alignlinks.h"
#include "app/shotdlg.h"
#include "shots/shotsetup.h"
#include "tools/featpanel.h"
#include "tools/summary.h"
#include "viewmodel/featpanel.h"
#include "mesh/meshfile.h"
#include "viewmodel/lenspanel.h"
#include "viewmodel/prepsetmgr.h"
#include "viewmodel/summary.h"
#include "viewmodel/perscmd.h"
#include "viewmodel/perspnav.h"
#include "viewmodel/viewhooks.h"
#include "viewmodel/threedpanel.h"
#include "viewmodel/trkcmds.h"
#include "viewmodel/timescrub.h"
#include "viewmodel/vucache.h"

namespace {

HINSTANCE g_instance = nullptr;
zv::MeshFileHooks* g_meshFileBefore = nullptr;

// A row's uninstall: the headless form back where the program's is still installed.
template <class Iface>
void TakeBack(Iface& (*current)(), Iface* (*set)(Iface*), Iface& form) {
  if (&current() == &form) set(nullptr);
}

// A row's pair for a program form over the one before it: the uninstall puts
// that one back where the program's is still installed.
template <class Iface, Iface* (*Set)(Iface*), Iface& (*Current)(), Iface& (*Form)()>
struct Over {
  static inline Iface* before = nullptr;
  static void Install() { before = Set(&Form()); }
  static void Uninstall() {
    if (&Current() == &Form()) Set(before);
    before = nullptr;
  }
};

// The program's rows, after the batch table's and the caller's: one row per
// install naming the interfaces it installs ("^" before one installed over an
// earlier row's form); their uninstalls run in the reverse order.
const HookInstall kStartRows[] = {
    {"message boxes, the status line and the user-interface thread", "UiHooks",
     [] { SetUiHooks(&ProgramUiHooks()); }, [] { SetUiHooks(nullptr); }},
};

const HookInstall kRows[] = {
    {"documents: the main window's", "DocHooks", [] { SetDocHooks(&ProgramDocHooks()); },
     [] { SetDocHooks(nullptr); }},
    {"documents: rooms, layouts and view configurations", "DocRoomHooks",
     [] { SetDocRoomHooks(&ProgramDocRoomHooks()); }, [] { SetDocRoomHooks(nullptr); }},
    {"preferences: the main window's", "PrefHooks", [] { SetPrefHooks(&ProgramPrefHooks()); },
     [] { SetPrefHooks(nullptr); }},
    {"graph editor: the main window's services", "", [] { zv::SetGreditHooks(&ProgramGreditHooks()); },
     [] { zv::SetGreditHooks(nullptr); }},
    {"views, panels and carrier hooks", "ViewHooks, PaneHooks", [] {
       SetViewHooks(&ProgramViewHooks());
       SetPaneHooks(&ProgramPaneHooks());
       SetCarrierHooks(&ProgramCarrierHooks());
       InstallPanelsAndViews(g_instance);
     }, nullptr},
    // The main window's hooks, one interface per concern.
    {"main window: commands and playback, views and rooms, shots and meshes, the listener",
     "MainHooks, MainViewHooks, MainSceneHooks, MainListenerHooks", [] {
       SetMainHooks(&ProgramMainHooks());
       SetMainViewHooks(&ProgramMainViewHooks());
       SetMainSceneHooks(&ProgramMainSceneHooks());
       SetMainListenerHooks(&ProgramMainListenerHooks());
     }, nullptr},
    {"view-configuration cache: screen, reopening, preference buttons", "VucOpenHooks, VucScreenHooks", [] {
       SetVucScreenHooks(&ProgramVucScreen());
       SetVucOpenHooks(&ProgramVucOpen());
       SetPrefsDialogHooks(&ProgramPrefsButtons());
       InstallViewConfigCache();
     }, nullptr},
    {"menu hooks, the tracker work holding the tracker layer's, and the menu commands",
     "MenuHooks, MenuTrackHooks, MenuViewHooks, MenuShotHooks, MenuToolHooks", [] {
       SetMenuHooks(&ProgramMenuHooks());
       SetMenuTrackHooks(&ProgramMenuTrackHooks());
       SetMenuViewHooks(&ProgramMenuViewHooks());
       SetMenuShotHooks(&ProgramMenuShotHooks());
       SetMenuToolHooks(&ProgramMenuToolHooks());
       InstallMenuSupport();
     }, nullptr},
    {"executor hooks: windows, keys and solve", "ControlHooks, ControlKeyHooks, ControlSolveHooks",
     [] {
       SetControlHooks(&ProgramControlHooks());
       SetControlKeyHooks(&ProgramControlKeyHooks());
       SetControlSolveHooks(&ProgramControlSolveHooks());
       InstallLockBeep();
     }, [] {
       SetControlHooks(nullptr);
       SetControlKeyHooks(nullptr);
       SetControlSolveHooks(nullptr);
     }},
    // The executor's time bar, play bar (holding the controls' buttons),
    // panel switches and layouts by name.
    {"executor hooks: time bar, play bar, panels and layouts", "ControlPlayHooks, ControlPanelHooks",
     [] {
       SetControlPlayHooks(&ProgramControlPlayHooks());
       SetControlPanelHooks(&ProgramControlPanelHooks());
     }, [] {
       SetControlPlayHooks(nullptr);
       SetControlPanelHooks(nullptr);
     }},
    {"playback: Play and the play buttons' looks", "", InstallPlayback, nullptr},
    {"time bar and time scrubbing: the bar's window once it is made", "TimeBarHooks, ScrubHooks", [] {
       SetTimeBarHooks(&ProgramTimeBarHooks());
       SetScrubHooks(&ProgramScrubHooks());
     }, [] {
       TakeBack(CurrentScrubHooks, SetScrubHooks, ProgramScrubHooks());
       TakeBack(CurrentTimeBarHooks, SetTimeBarHooks, ProgramTimeBarHooks());
     }},
    {"cursor wrapping at the screen's edges during drags", "", [] { WrapCursorHook = WrapClientCursor; },
     [] { WrapCursorHook = nullptr; }},
    {"executor view hooks of the camera views and the flash command", "ControlViewHooks", [] {
       SetControlViewHooks(&ProgramControlViewHooks());
       RegisterFlashCommand();
     }, [] { SetControlViewHooks(nullptr); }},
    {"undo hooks", "UndoHooks", [] { SetUndoHooks(&ProgramUndoHooks()); }, [] { SetUndoHooks(nullptr); }},
    {"language files and the update check", "UpdateHooks", [] {
       InstallLanguageSupport();
       SetUpdateHooks(&ProgramUpdateHooks());
     }, nullptr},
    {"writer-settings dialogs", "", InstallWriterDialogs, nullptr},
    {"batch dialog", "BatchUiHooks", [] {
       SetBatchUiHooks(&ProgramBatchUiHooks());
       RegisterBatchCommands();
     }, nullptr},
    {"progress dialog", "ProgressJobHooks", [] {
       SetProgressJobHooks(&ProgramProgressHooks());
       RegisterProgressCommands();
     }, nullptr},
    {"background script calls: dialog 242 with Stop, the function on a worker thread", "CancellableHooks",
     Over<CancellableHooks, SetCancellableHooks, CurrentCancellableHooks, ProgramCancellableHooks>::Install,
     Over<CancellableHooks, SetCancellableHooks, CurrentCancellableHooks, ProgramCancellableHooks>::Uninstall},
    {"solve dialog, its message boxes and the Solver Output window", "SolveAskHooks", [] {
       InstallSolveDialog();
       SetSolveAskHooks(&ProgramSolveAskHooks());
       InstallSolverOutput();
     }, nullptr},
    {"sounds: the task-done sound file and the beeps", "SoundHooks", [] { SetSoundHooks(&ProgramSoundHooks()); },
     [] { TakeBack(CurrentSoundHooks, SetSoundHooks, ProgramSoundHooks()); }},
    {"hierarchy view: the floating window and its reopening", "", InstallHierarchyView, nullptr},
    {"sequence-writer dialog, also the Image Preprocessor's Save Sequence", "SaveSeqDialogHooks", [] {
       SetSaveSeqDialogHooks(&ProgramSaveSeqDialogHooks());
       RegisterSaveSequenceCommands();
     }, nullptr},
    {"lens-preset question and the lens-grid commands", "LensGridSceneHooks", [] {
       SetLensGridSceneHooks(&ProgramLensGridSceneHooks());
       RegisterLensGridCommands();
     }, nullptr},
    {"where new notes go: the camera views", "NoteHooks", [] { SetNoteHooks(&ProgramNoteHooks()); }, nullptr},
    // The mesh forms of the creation, tracker, object and deletion hooks are
    // the batch table's row.
    {"mesh file messages and questions", "",
     [] { g_meshFileBefore = zv::SetMeshFileHooks(&ProgramMeshFileHooks(zv::CurrentMeshFileHooks())); },
     [] { zv::SetMeshFileHooks(g_meshFileBefore); }},
    {"tracker panel: the button states the tracker commands start from", "TrkPanelHooks",
     [] { SetTrkPanelHooks(&ProgramTrkPanelHooks()); },
     [] { TakeBack(CurrentTrkPanelHooks, SetTrkPanelHooks, ProgramTrkPanelHooks()); }},
    {"coordinate-system tool: its button on the Coordinates or the summary panel", "CoordToolHooks",
     [] { SetCoordToolHooks(&ProgramCoordToolHooks()); },
     [] { TakeBack(CurrentCoordToolHooks, SetCoordToolHooks, ProgramCoordToolHooks()); }},
    {"script run-time errors in a warning box, over the batch form", "KdvHost", [] { SetKdvHost(&ProgramKdvHost()); }, nullptr},
    {"phase buttons: redraws and tracker blinks in the views", "PhaseUiHooks", [] { SetPhaseUiHooks(&ProgramPhaseUiHooks()); },
     [] { SetPhaseUiHooks(nullptr); }},
    {"ViewShift phase: the settings window of its Details button", "ViewShiftHooks", [] { SetViewShiftHooks(&ProgramViewShiftHooks()); }, nullptr},
    {"camera view editing: the tracker panel's settings and the menu's key texts", "",
     [] { SetCamViewAppHooks(&ProgramCamViewAppHooks()); }, [] { SetCamViewAppHooks(nullptr); }},
    {"phase clipboard: the system clipboard as Unicode text", "", [] { SetPhaseClipboardHooks(&ProgramPhaseClipboard()); },
     [] { TakeBack(CurrentPhaseClipboardHooks, SetPhaseClipboardHooks, ProgramPhaseClipboard()); }},
    {"3-D panel: its questions, boxes and modifier keys", "CreateUiHooks, ThreeDHooks", [] {
       SetThreeDHooks(&ProgramThreeDHooks());
       SetCreateUiHooks(&ProgramCreateUiHooks());
     }, [] {
       TakeBack(CurrentThreeDHooks, SetThreeDHooks, ProgramThreeDHooks());
       TakeBack(CurrentCreateUiHooks, SetCreateUiHooks, ProgramCreateUiHooks());
     }},
    {"mesh alignment through links: its dialog", "AlignLinksHooks",
     Over<AlignLinksHooks, SetAlignLinksHooks, CurrentAlignLinksHooks, ProgramAlignLinksHooks>::Install,
     Over<AlignLinksHooks, SetAlignLinksHooks, CurrentAlignLinksHooks, ProgramAlignLinksHooks>::Uninstall},
    {"Fine-Tune Trackers panel: menu command 40308", "", RegisterFineTuneCommands, nullptr},
    // The camera view's picks (checklines, lights and blips under the mesh
    // picks) and the sequence writer's meshes and burn-in are the batch
    // table's forms.
    {"script runs: posted script commands, the shell's folders, the clipboard", "FbxImportHooks, ScriptRunHooks, ZvxSceneHooks, ZvxScreenHooks",
     [] {
       SetScriptRunHooks(&ProgramScriptRunHooks());
       InstallScriptRunSupport();
       SetZvxSceneHooks(&ProgramZvxSceneHooks());
       SetZvxScreenHooks(&ProgramZvxScreenHooks());
       SetFbxImportHooks(&ProgramFbxImportHooks());
     }, nullptr},
    {"script dialogs: the dialog window of Show and Detach", "ScriptDialogHooks", [] { SetScriptDialogHooks(&ProgramScriptDialogHooks()); },
     [] { SetScriptDialogHooks(nullptr); }},
    {"script tidy-up: dialog 238 over the script-folder verification", "", [] { SetScriptTidyUpHooks(&ProgramTidyUpDialog()); },
     [] { SetScriptTidyUpHooks(nullptr); }},
    {"perspective views: capture, cursors, keys, the Maya-style question and the menu", "", [] {
       SetPerspNavHooks(&ProgramPerspNavHooks());
       SetPerspPointerHooks(&ProgramPerspPointerHooks());
       SetPerspNoteHooks(&ProgramPerspNoteHooks());
       InstallPerspectNavUi();
     }, [] {
       SetPerspNavHooks(nullptr);
       SetPerspPointerHooks(nullptr);
       SetPerspNoteHooks(nullptr);
       UninstallPerspectNavUi();
     }},
    {"Add many trackers: dialog 175 and menu command 40220", "HarvestHooks", [] {
       Over<HarvestHooks, SetHarvestHooks, CurrentHarvestHooks, ProgramHarvestHooks>::Install();
       RegisterAddManyCommand();
     }, Over<HarvestHooks, SetHarvestHooks, CurrentHarvestHooks, ProgramHarvestHooks>::Uninstall},
    {"viewport layout manager: dialogs 126-128 and menu command 40062", "",
     [] { InstallViewManager(SetDialogTooltips); }, nullptr},
    {"lens panels: the advanced lens dialog swapped on lens-model changes, Align! under the wait cursor", "LensUiHooks",
     [] { SetLensUiHooks(&ProgramLensUiHooks()); }, [] { SetLensUiHooks(nullptr); }},
    {"hold-region tracker prep: dialog 180 and menu command 40248", "", RegisterHoldToolDialog, nullptr},
    {"screen keying control: dialog 161 and menu command 40741", "", RegisterScreenKeying, nullptr},
    {"spinal editing: dialog 179, menu command 40245, its status lines and busy colour", "SpinalUiHooks", [] {
       RegisterSpinalDialog();
       InstallSpinalHooks();
     }, UninstallSpinalHooks},
    {"stereo geometry: dialog 204 and menu command 40335", "", RegisterStereoPanel, nullptr},
    {"perspective views: commands, toolbars, the lock menu and click selection", "", [] {
       SetPerspCmdHooks(&ProgramPerspCmdHooks());
       SetPerspClickHooks(&ProgramPerspClickHooks());
       SetPerspFrameHooks(&ProgramPerspFrameHooks());
     }, [] {
       SetPerspCmdHooks(nullptr);
       SetPerspClickHooks(nullptr);
       SetPerspFrameHooks(nullptr);
     }},
    {"remote-control listener: verbs sent to the main window, and start-up's listeners", "", [] {
       InstallListenerHost();
       SetListenerSceneHooks(&ProgramListenerSceneHooks());
       SetListenerProgramHooks(&ProgramListenerProgramHooks());
     }, [] {
       SetListenerProgramHooks(nullptr);
       SetListenerSceneHooks(nullptr);
       UninstallListenerHost();
     }},
    {"Image Preprocessor: the modal window and menu command 40147", "PrepUIHooks", [] {
       Over<PrepUIHooks, SetPrepUIHooks, CurrentPrepUIHooks, ProgramPrepUIHooks>::Install();
       InstallPrepUIWindow();
     }, [] {
       UninstallPrepUIWindow();
       Over<PrepUIHooks, SetPrepUIHooks, CurrentPrepUIHooks, ProgramPrepUIHooks>::Uninstall();
     }},
    {"PrepSet manager: dialogs 234 and 246, modal from the preprocessor, floating from menu command 40722",
     "PrepSetManagerHooks", [] {
       Over<PrepSetManagerHooks, SetPrepSetManagerHooks, CurrentPrepSetManagerHooks, ProgramPrepSetManagerHooks>::Install();
       InstallPrepSetWindows();
     }, [] {
       UninstallPrepSetWindows();
       Over<PrepSetManagerHooks, SetPrepSetManagerHooks, CurrentPrepSetManagerHooks, ProgramPrepSetManagerHooks>::Uninstall();
     }},
    // Over the batch table's forms; the panels and dialogs register with the window classes.
    {"summary panel: its buttons and boxes", "SummaryHooks", [] { SetSummaryHooks(&ProgramSummaryHooks()); }, nullptr},
    {"feature panel: its buttons and boxes", "FeatureHooks", [] { SetFeatureHooks(&ProgramFeatureHooks()); }, nullptr},
    {"shot dialogs: shot set-up, indexing and the lens workflow", "ShotSetupHooks",
     [] { SetShotSetupHooks(&ProgramShotSetupHooks()); }, nullptr},
};

// The program's own interfaces, held to its table beside the engine's.
template <class Iface, Iface& (*Current)()>
std::string ClassOf() {
  Iface& h = Current();
  return HookClassName(typeid(h), typeid(Iface));
}

#define PROBE(Iface, program) \
  HookProbe { #Iface, &ClassOf<Iface, &Current##Iface>, program, "default", "" }
const HookProbe kProgramProbes[] = {
    PROBE(MainHooks, "PanelMainHooks"),
    PROBE(MainViewHooks, "PanelMainViewHooks"),
    PROBE(MainSceneHooks, "PanelMainSceneHooks"),
    // Its headless form is the one form: scripts and languages.
    PROBE(MainScriptHooks, "default"),
    PROBE(MainListenerHooks, "PanelListenerHooks"),
};
#undef PROBE

std::vector<HookInstall> g_rows;
std::vector<std::string> g_faults;
std::vector<std::string> g_startFaults;

// Test door: ZENTROVUE_TEST_HOOK_ROW "double:WHAT" runs the program's row
// WHAT twice and "drop:WHAT" leaves it out, so that a test sees the start-up
// check fail.
void ChangeRowsForTest(std::vector<HookInstall>& rows) {
  const char* change = TestDoorsOpen() ? std::getenv("ZENTROVUE_TEST_HOOK_ROW") : nullptr;
  if (!change) return;
  const std::string text = change;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  const std::string how = text.substr(0, colon), what = text.substr(colon + 1);
  for (size_t i = 0; i < rows.size(); ++i)
    if (what == rows[i].what) {
      const HookInstall row = rows[i];
      if (how == "double") rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(i), row);
      if (how == "drop") rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
}

void Report(const std::vector<std::string>& faults, size_t from) {
  for (size_t i = from; i < faults.size(); ++i) {
    std::fprintf(stderr, "hook table: %s\n", faults[i].c_str());
    LogTimestamped(("Hook table: " + faults[i]).c_str());
  }
}

}  // namespace

void InstallProgramStartHooks() {
  g_startFaults.clear();
  InstallHookRows(kStartRows, g_startFaults);
}

void InstallProgramHookTable(HINSTANCE instance) {
  g_instance = instance;
  InstallBatchHookTable();
  SetProgramHookProbes(kProgramProbes);
  g_rows.assign(std::begin(kRows), std::end(kRows));
  ChangeRowsForTest(g_rows);
  // The start-up check of the rows: the first phase's, the batch table's,
  // then the program's.
  g_faults = g_startFaults;
  g_faults.insert(g_faults.end(), BatchHookFaults().begin(), BatchHookFaults().end());
  InstallHookRows(g_rows, g_faults);
  Report(g_faults, 0);
}

void CheckProgramHookTable() {
  const size_t from = g_faults.size();
  CheckInstalledHooks(HookSide::program, g_faults);
  Report(g_faults, from);
}

const std::vector<std::string>& ProgramHookFaults() { return g_faults; }

void UninstallProgramHookTable() {
  UninstallHookRows(kStartRows);
  UninstallHookRows(g_rows);
  g_rows.clear();
  UninstallBatchHookTable();
}
