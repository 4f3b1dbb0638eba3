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
#include "app/proresdlg.h"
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
#include "views/viewmenus.h"
#include "commands/ctlcmd.h"
#include "commands/recent.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/prefgdi.h"
#include "controls/spinner.h"
#include "controls/testdoors.h"
#include "foundation/crash.h"
#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "shots/colormaps.h"
#include "foundation/progjob.h"
#include "foundation/scriptverify.h"
#include "foundation/uihooks.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "viewmodel/graph/gredit.h"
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
#include "viewmodel/prep/prepui.h"
#include "commands/lensgridscene.h"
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
#include "viewmodel/panels/coordpanel.h"
#include "viewmodel/base/create.h"
#include "commands/menucmd.h"
#include "exchange/filmimp.h"
#include "scripting/scriptrun.h"
#include "scripting/zvxscene.h"
#include "features/harvest.h"
#include "kodrel/interp.h"
#include "kodrel/kdvcancel.h"
#include "viewmodel/persp/alignlinks.h"
#include "app/shotdlg.h"
#include "shots/shotsetup.h"
#include "tools/featpanel.h"
#include "tools/summary.h"
#include "viewmodel/panels/featpanel.h"
#include "mesh/meshfile.h"
#include "imageio/movout.h"
#include "viewmodel/panels/lenspanel.h"
#include "viewmodel/prep/prepsetmgr.h"
#include "viewmodel/panels/summary.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/viewhooks.h"
#include "viewmodel/panels/threedpanel.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/vucache.h"

using zv::CurrentMeshFileHooks;
using zv::MeshFileHooks;
using zv::SetMeshFileHooks;

namespace {

HINSTANCE g_instance = nullptr;

// A slot row of the program's form, which replaces the batch table's.
#define PROGRAM_ROW(Iface, form) HOOK_ROW(Iface, [](Iface&) -> Iface& { return form(); })
// A slot row of the program's form made over the forms of the slots it takes
// (the interfaces listed), those the tables install.
#define TAKES(Iface) HOOK_FORM(f, Iface)
#define PROGRAM_ROW_TAKING(Iface, form, ...) HOOK_ROW(Iface, [](Iface&, HookForms& f) -> Iface& { return form(__VA_ARGS__); })

// The first phase's rows: the message boxes, the status line and the
// user-interface thread.
const HookRow kStartSlotRows[] = {
    PROGRAM_ROW(UiHooks, ProgramUiHooks),
};
// Threads that may call Win32; kept to the end, as the engine's pools end in
// its static destructors.
const HookRow kThreadRows[] = {
    PROGRAM_ROW(ThreadFactory, ProgramThreadFactory),
};
HookRowsInstalled g_threadsInstalled;

// Crash recovery: the crash dialog. Taken back alone, before the windows close.
const HookRow kCrashRows[] = {
    HOOK_ROW(CrashHook, [](CrashHook&, HookForms& f) -> CrashHook& { return ProgramCrashHook(HOOK_FORM(f, UiHooks)); }),
};
HookRowsInstalled g_crashInstalled;

// The first phase's other install: the colour-map readers' messages.
const HookInstall kStartRows[] = {
    {"colour maps: the readers' messages in warning boxes", "", [] { InstallColorMapSupport(); },
     [] { InstallColorMapSupport(false); }},
};

// The program's slot rows, above the batch table's: one per slot, its
// factory given the batch table's form (the headless one where batch has
// none) and, where it takes other slots' forms, those the two tables
// install.
const HookRow kSlotRows[] = {
    PROGRAM_ROW(DocHooks, ProgramDocHooks),
    PROGRAM_ROW(DocRoomHooks, ProgramDocRoomHooks),
    PROGRAM_ROW(PrefHooks, ProgramPrefHooks),
    PROGRAM_ROW(GreditHooks, ProgramGreditHooks),
    PROGRAM_ROW_TAKING(ViewHooks, ProgramViewHooks, TAKES(DocHooks)),
    PROGRAM_ROW(PaneHooks, ProgramPaneHooks),
    PROGRAM_ROW_TAKING(CarrierHooks, ProgramCarrierHooks, TAKES(DocHooks)),
    // The main window's hooks, one interface per concern.
    PROGRAM_ROW(MainHooks, ProgramMainHooks),
    PROGRAM_ROW_TAKING(MainViewHooks, ProgramMainViewHooks, TAKES(ViewHooks)),
    PROGRAM_ROW(MainSceneHooks, ProgramMainSceneHooks),
    PROGRAM_ROW(MainListenerHooks, ProgramMainListenerHooks),
    // The view-configuration cache: screen, reopening, preference buttons.
    PROGRAM_ROW(VucScreenHooks, ProgramVucScreen),
    PROGRAM_ROW_TAKING(VucOpenHooks, ProgramVucOpen, TAKES(ScriptRunHooks)),
    PROGRAM_ROW_TAKING(PrefsDialogHooks, ProgramPrefsButtons, TAKES(MainViewHooks)),
    // The menu hooks; the tracker work holds the tracker layer's.
    PROGRAM_ROW(MenuHooks, ProgramMenuHooks),
    HOOK_ROW(MenuTrackHooks, [](MenuTrackHooks& batch) -> MenuTrackHooks& { return ProgramMenuTrackHooks(batch); }),
    PROGRAM_ROW_TAKING(MenuViewHooks, ProgramMenuViewHooks, TAKES(MainViewHooks)),
    PROGRAM_ROW(MenuToolHooks, ProgramMenuToolHooks),
    // The executor's windows, keys and solve; its time bar, play bar (holding
    // the controls' buttons), panel switches and layouts by name; the camera
    // views.
    PROGRAM_ROW(ControlHooks, ProgramListenerControlHooks),
    PROGRAM_ROW(ControlKeyHooks, ProgramControlKeyHooks),
    PROGRAM_ROW(ControlSolveHooks, ProgramControlSolveHooks),
    PROGRAM_ROW(ControlPlayHooks, ProgramControlPlayHooks),
    PROGRAM_ROW(ControlPanelHooks, ProgramControlPanelHooks),
    PROGRAM_ROW(ControlViewHooks, ProgramControlViewHooks),
    // The time bar and time scrubbing: the bar's window once it is made.
    PROGRAM_ROW(TimeBarHooks, ProgramTimeBarHooks),
    PROGRAM_ROW(ScrubHooks, ProgramScrubHooks),
    PROGRAM_ROW_TAKING(UndoHooks, ProgramUndoHooks, TAKES(MainListenerHooks)),
    PROGRAM_ROW(UpdateHooks, ProgramUpdateHooks),
    PROGRAM_ROW(BatchUiHooks, ProgramBatchUiHooks),
    PROGRAM_ROW(ProgressJobHooks, ProgramProgressHooks),
    // Background script calls: dialog 242 with Stop, the function on a worker thread.
    PROGRAM_ROW(CancellableHooks, ProgramCancellableHooks),
    PROGRAM_ROW(SolveAskHooks, ProgramSolveAskHooks),
    // The task-done sound file and the beeps.
    PROGRAM_ROW(SoundHooks, ProgramSoundHooks),
    // The lens-preset question.
    PROGRAM_ROW_TAKING(LensGridSceneHooks, ProgramLensGridSceneHooks, TAKES(DocHooks)),
    // Where new notes go: the camera views.
    PROGRAM_ROW(NoteHooks, ProgramNoteHooks),
    // The button states the tracker commands start from.
    PROGRAM_ROW(TrkCmdHooks, ProgramTrkCmdHooks),
    // The coordinate-system tool's button on the Coordinates or the summary panel.
    PROGRAM_ROW(CoordToolHooks, ProgramCoordToolHooks),
    // Script run-time errors in a warning box.
    HOOK_ROW(KdvHost, [](KdvHost& batch) -> KdvHost& { return ProgramKdvHost(batch); }),
    // Phase buttons: redraws and tracker blinks in the views.
    PROGRAM_ROW_TAKING(PhaseUiHooks, ProgramPhaseUiHooks, TAKES(ViewHooks)),
    // The ViewShift phase: the settings window of its Details button.
    HOOK_ROW(ViewShiftHooks, [](ViewShiftHooks& b, HookForms& f) -> ViewShiftHooks& {
      return ProgramViewShiftHooks(b, TAKES(MenuToolHooks));
    }),
    // Camera view editing: the tracker panel's settings and the menu's key texts.
    PROGRAM_ROW(CamViewAppHooks, ProgramCamViewAppHooks),
    // The phase clipboard: the system clipboard as Unicode text.
    PROGRAM_ROW(PhaseClipboardHooks, ProgramPhaseClipboard),
    // The 3-D panel: its questions, boxes and modifier keys.
    PROGRAM_ROW(ThreeDHooks, ProgramThreeDHooks),
    PROGRAM_ROW_TAKING(CreateUiHooks, ProgramCreateUiHooks, TAKES(MenuHooks)),
    // Mesh alignment through links: its dialog.
    PROGRAM_ROW(AlignLinksHooks, ProgramAlignLinksHooks),
    // Script runs: posted script commands, the shell's folders, the clipboard.
    PROGRAM_ROW_TAKING(ScriptRunHooks, ProgramScriptRunHooks, TAKES(UiHooks), TAKES(MainListenerHooks)),
    PROGRAM_ROW(ZvxSceneHooks, ProgramZvxSceneHooks),
    PROGRAM_ROW(FbxImportHooks, ProgramFbxImportHooks),
    // Script dialogs: the dialog window of Show and Detach.
    PROGRAM_ROW(ScriptDialogHooks, ProgramScriptDialogHooks),
    // Script tidy-up: dialog 238 over the script-folder verification.
    PROGRAM_ROW(ScriptTidyUpHooks, ProgramTidyUpDialog),
    // Perspective views: capture, cursors, keys, the Maya-style question;
    // commands, toolbars, the lock menu and click selection.
    PROGRAM_ROW(PerspNavHooks, ProgramPerspNavHooks),
    PROGRAM_ROW(PerspPointerHooks, ProgramPerspPointerHooks),
    PROGRAM_ROW(PerspNoteHooks, ProgramPerspNoteHooks),
    PROGRAM_ROW(PerspCmdHooks, ProgramPerspCmdHooks),
    PROGRAM_ROW(PerspClickHooks, ProgramPerspClickHooks),
    PROGRAM_ROW(PerspFrameHooks, ProgramPerspFrameHooks),
    // Add many trackers: dialog 175.
    PROGRAM_ROW(HarvestHooks, ProgramHarvestHooks),
    // Lens panels: the advanced lens dialog swapped on lens-model changes, Align! under the wait cursor.
    HOOK_ROW(LensUiHooks, [](LensUiHooks& batch) -> LensUiHooks& { return ProgramLensUiHooks(batch); }),
    // Spinal editing: its status lines and busy colour.
    PROGRAM_ROW(SpinalUiHooks, ProgramSpinalUiHooks),
    // The remote-control listener: verbs sent to the main window.
    PROGRAM_ROW(ListenerProgramHooks, ProgramListenerProgramHooks),
    // The Image Preprocessor's modal window, its Save Sequence the sequence
    // writer's dialog, the PrepSet manager's dialogs.
    HOOK_ROW(PrepUIHooks, [](PrepUIHooks&, HookForms& f) -> PrepUIHooks& {
      return ProgramPrepUIHooks(SavePrepSequence, TAKES(CarrierHooks));
    }),
    // The panels' buttons and boxes, the shot dialogs.
    PROGRAM_ROW_TAKING(SummaryHooks, ProgramSummaryHooks, TAKES(CarrierHooks)),
    PROGRAM_ROW_TAKING(FeatureHooks, ProgramFeatureHooks, TAKES(CarrierHooks)),
    PROGRAM_ROW_TAKING(ShotSetupHooks, ProgramShotSetupHooks, TAKES(DocHooks), TAKES(CarrierHooks)),
    // The controls' pens, brushes and dingbat bitmaps.
    PROGRAM_ROW(DrawHandleHooks, ProgramDrawHandles),
    // Cursor wrapping at the screen's edges during drags.
    PROGRAM_ROW(CursorWrapHooks, ProgramCursorWrap),
    // The views' and graph editor's context menus, menu keys, redraws and solve.
    PROGRAM_ROW(ViewMenuHooks, ProgramViewMenus),
    // The writers' settings dialogs: ProRes over the form dialogs.
    HOOK_ROW(WriterSettingsHooks, [](WriterSettingsHooks&) -> WriterSettingsHooks& {
      return ProResWriterSettingsForm(ProgramWriterDialogs());
    }),
    // The mesh files' messages and questions, over the batch table's.
    HOOK_ROW(MeshFileHooks, [](MeshFileHooks& batch, HookForms& f) -> MeshFileHooks& {
      return ProgramMeshFileHooks(batch, TAKES(UiHooks));
    }),
};
#undef PROGRAM_ROW
#undef PROGRAM_ROW_TAKING
#undef TAKES

// The program's other installs, after the slot rows: window classes, menu
// commands and start-up work, which fill no slot; their uninstalls run in the
// reverse order.
const HookInstall kRows[] = {
    {"panels and views", "", [] { InstallPanelsAndViews(g_instance); }, nullptr},
    {"view-configuration cache", "", InstallViewConfigCache, nullptr},
    {"image lists: a new place for a list that cannot be rewritten", "", [] { InstallIflPlaceDialog(); },
     [] { InstallIflPlaceDialog(false); }},
    {"menu support", "", InstallMenuSupport, nullptr},
    {"the lock beep", "", InstallLockBeep, nullptr},
    {"the flash command", "", RegisterFlashCommand, nullptr},
    {"language files", "", InstallLanguageSupport, nullptr},
    {"batch commands", "", RegisterBatchCommands, nullptr},
    {"progress commands", "", RegisterProgressCommands, nullptr},
    {"solve dialog and the Solver Output window", "", [] {
       InstallSolveDialog();
       InstallSolverOutput();
     }, nullptr},
    {"hierarchy view: the floating window and its reopening", "", InstallHierarchyView, nullptr},
    {"sequence-writer commands", "", RegisterSaveSequenceCommands, nullptr},
    {"lens-grid commands", "", RegisterLensGridCommands, nullptr},
    {"Fine-Tune Trackers panel: menu command 40308", "", RegisterFineTuneCommands, nullptr},
    {"script run support", "", InstallScriptRunSupport, nullptr},
    {"perspective views: the menu", "", InstallPerspectNavUi, UninstallPerspectNavUi},
    {"Add many trackers: menu command 40220", "", RegisterAddManyCommand, nullptr},
    {"viewport layout manager: dialogs 126-128 and menu command 40062", "",
     [] { InstallViewManager(SetDialogTooltips); }, nullptr},
    {"hold-region tracker prep: dialog 180 and menu command 40248", "", RegisterHoldToolDialog, nullptr},
    {"screen keying control: dialog 161 and menu command 40741", "", RegisterScreenKeying, nullptr},
    {"spinal editing: dialog 179 and menu command 40245", "", RegisterSpinalDialog, nullptr},
    {"stereo geometry: dialog 204 and menu command 40335", "", RegisterStereoPanel, nullptr},
    {"remote-control listener: its host and the window and menu verbs", "", InstallListenerHost, UninstallListenerHost},
    {"Image Preprocessor: the modal window and menu command 40147", "", InstallPrepUIWindow, UninstallPrepUIWindow},
    {"PrepSet manager: dialogs 234 and 246, modal from the preprocessor, floating from menu command 40722", "",
     InstallPrepSetWindows, UninstallPrepSetWindows},
};

// The program's own interfaces, held to its table beside the engine's.
#define PROBE(Iface) HOOK_PROBE(Iface, "")
const HookProbe kProgramProbes[] = {
    PROBE(MainHooks),
    PROBE(MainViewHooks),
    PROBE(MainSceneHooks),
    HOOK_PROBE(MainScriptHooks, "its headless form is the one form: scripts and languages"),
    PROBE(MainListenerHooks),
    PROBE(GreditHooks),
    PROBE(CarrierHooks),
    PROBE(PrefsDialogHooks),
    PROBE(CamViewAppHooks),
    PROBE(PhaseClipboardHooks),
    PROBE(ScriptTidyUpHooks),
    PROBE(PerspNavHooks),
    PROBE(PerspPointerHooks),
    PROBE(PerspNoteHooks),
    PROBE(PerspCmdHooks),
    PROBE(PerspClickHooks),
    PROBE(PerspFrameHooks),
    PROBE(ListenerProgramHooks),
    PROBE(ThreadFactory),
    PROBE(CursorWrapHooks),
    PROBE(CrashHook),
    PROBE(ViewMenuHooks),
};
#undef PROBE

std::vector<HookRow> g_slotRows;
HookRowsInstalled g_startInstalled, g_installed;
std::vector<std::string> g_faults;
std::vector<std::string> g_startFaults;

// Test door: ZENTROVUE_TEST_HOOK_ROW "double:Iface" gives the program's slot
// Iface two rows and "drop:Iface" leaves its row out, so that a test sees the
// start-up check fail.
void ChangeRowsForTest(std::vector<HookRow>& rows) {
  const char* change = TestDoorsOpen() ? std::getenv("ZENTROVUE_TEST_HOOK_ROW") : nullptr;
  if (!change) return;
  const std::string text = change;
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return;
  const std::string how = text.substr(0, colon), what = text.substr(colon + 1);
  for (size_t i = 0; i < rows.size(); ++i)
    if (what == rows[i].name) {
      const HookRow row = rows[i];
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
  SetProgramHookProbes(kProgramProbes);
  if (g_threadsInstalled.before.empty()) InstallRows(kThreadRows, g_threadsInstalled, g_startFaults);
  InstallRows(kStartSlotRows, g_startInstalled, g_startFaults);
  InstallRows(kCrashRows, g_crashInstalled, g_startFaults);
  InstallHookRows(kStartRows, g_startFaults);
}

void UninstallProgramCrashHook() { UninstallRows(g_crashInstalled); }

void InstallProgramHookTable(HINSTANCE instance) {
  g_instance = instance;
  g_slotRows.assign(std::begin(kSlotRows), std::end(kSlotRows));
  ChangeRowsForTest(g_slotRows);
  // The batch table's rows and the program's in one pass; the start-up check
  // of the rows: the first phase's, then the two tables'.
  InstallBatchHookTable(g_slotRows, g_installed);
  g_faults = g_startFaults;
  g_faults.insert(g_faults.end(), BatchHookFaults().begin(), BatchHookFaults().end());
  InstallHookRows(kRows, g_faults);
  KeepInstalledHooks();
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
  UninstallRows(g_startInstalled);
  UninstallHookRows(kRows);
  UninstallRows(g_installed);
  g_slotRows.clear();
  UninstallBatchHookTable();
}
