#include "app/hooktable.h"

#include "app/batchdlg.h"
#include "app/camvuapp.h"
#include "app/kdvhost.h"
#include "app/language.h"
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
#include "app/tidyupdlg.h"
#include "app/undodlg.h"
#include "app/viewarea.h"
#include "app/vucapp.h"
#include "views/phaseview.h"
#include "commands/ctlcmd.h"
#include "controls/execglue.h"
#include "grapheditor/hierview.h"
#include "shell/hooktable.h"
#include "shell/meshhooks.h"
#include "tools/addmany.h"
#include "tools/alignlinks.h"
#include "tools/coordpanel.h"
#include "tools/vshiftwin.h"
#include "tools/finetune.h"
#include "tools/lenspanel.h"
#include "tools/prepui.h"
#include "tools/spinaldlg.h"
#include "tools/threed.h"
#include "tools/trkpanel.h"
#include "app/tooltips.h"
#include "viewports/vumgr.h"
#include "app/perspui.h"
#include "views/camvu.h"
#include "viewmodel/cammesh.h"
#include "viewmodel/camoverlay.h"
#include "viewmodel/saveseqmesh.h"

namespace {

HINSTANCE g_instance = nullptr;

struct Installer {
  const char* what;
  void (*install)();
};

// In order: a later row may replace an earlier one's hook by a form derived from it.
const Installer kInstallers[] = {
    {"views, panels, carrier and main-window hooks", [] { InstallPanelsAndViews(g_instance); }},
    {"view-configuration cache: screen, reopening, preference buttons", InstallViewConfigCache},
    {"menu hooks over the tracker layer's, and the menu commands", InstallMenuSupport},
    {"executor hooks over the tracker layer's", InstallControlCommandHooks},
    {"playback: Play and the play buttons' looks", InstallPlayback},
    {"executor and menu hooks of the camera views, over the executor's", InstallCamViewHooks},
    {"undo hooks", InstallUndoHooks},
    {"language files and the update check", InstallLanguageSupport},
    {"writer-settings dialogs", InstallWriterDialogs},
    {"batch dialog over batch tracking", InstallBatchSupport},
    {"progress dialog", InstallProgressDialog},
    {"solve dialog, its message boxes and the Solver Output window", [] {
       InstallSolveDialog();
       InstallSolverOutput();
     }},
    {"hierarchy view: the floating window and its reopening", InstallHierarchyView},
    {"sequence-writer dialog", InstallSaveSequenceDialog},
    {"lens-preset question and the lens-grid commands", InstallLensGridCommands},
    {"where new notes go: the camera views", InstallCamViewNoteHooks},
    // Over every earlier row: the mesh forms of the creation, tracker, object
    // and deletion hooks (shared with the batch table's install).
    {"mesh hooks", InstallMeshHookTable},
    {"mesh file messages and questions", InstallMeshFileUi},
    {"tracker panel: the button states the tracker commands start from", InstallTrackerToolHooks},
    {"coordinate-system tool: its button on the Coordinates or the summary panel", InstallCoordToolHooks},
    {"script run-time errors in a warning box, over the batch form", InstallScriptHost},
    {"phase buttons: redraws and tracker blinks in the views", InstallPhaseUi},
    {"ViewShift phase: the settings window of its Details button", InstallViewShiftWindow},
    {"camera view editing: the tracker panel's settings and the menu's key texts", InstallCamViewAppHooks},
    {"phase clipboard: the system clipboard as Unicode text", InstallPhaseClipboard},
    {"3-D panel: its questions, boxes and modifier keys", InstallThreeDPanelHooks},
    {"mesh alignment through links: its dialog", InstallAlignLinksDialog},
    {"Fine-Tune Trackers panel: menu command 40308", RegisterFineTuneCommands},
    {"camera view: checkline, light and blip picks (under the mesh picks, installed with the batch table)",
     InstallCamOverlayPickHooks},
    {"camera view: mesh picking over the pick hooks", [] { InstallCamMeshPickHooks(); }},
    {"sequence writer: meshes drawn over the frames", [] { InstallSaveSeqMeshHooks(); }},
    {"script runs: posted script commands, the shell's folders, the clipboard", InstallScriptRunSupport},
    {"script dialogs: the dialog window of Show and Detach", InstallScriptDialogs},
    {"script tidy-up: dialog 238 over the script-folder verification", InstallTidyUpDialog},
    {"perspective views: capture, cursors, keys, the Maya-style question and the menu", InstallPerspectNavUi},
    {"Add many trackers: dialog 175 and menu command 40220", InstallAddManyDialog},
    {"viewport layout manager: dialogs 126-128 and menu command 40062",
     [] { InstallViewManager(SetDialogTooltips); }},
    {"lens panels: the advanced lens dialog swapped on lens-model changes", InstallLensPanelHooks},
    {"spinal editing: dialog 179, menu command 40245, its status lines and busy colour", [] {
       RegisterSpinalDialog();
       InstallSpinalHooks();
     }},
    {"perspective views: commands, toolbars, the lock menu and click selection", InstallPerspectCommandUi},
    {"remote-control listener: verbs sent to the main window, and start-up's listeners", InstallListenerHost},
    {"Image Preprocessor: the modal window and menu command 40147", InstallPrepUIWindow},
};

}  // namespace

void InstallProgramHookTable(HINSTANCE instance, const std::function<void()>& own) {
  g_instance = instance;
  InstallBatchHookTable();
  if (own) own();
  for (const Installer& row : kInstallers) row.install();
}

void UninstallProgramHookTable() {
  UninstallPrepUIWindow();
  UninstallListenerHost();
  UninstallLensPanelHooks();
  UninstallSpinalHooks();
  UninstallAddManyDialog();
  UninstallScriptDialogs();
  UninstallTidyUpDialog();
  UninstallPhaseClipboard();
  UninstallPerspectNavUi();
  UninstallPerspectCommandUi();
  UninstallPhaseUi();
  SetCamViewAppHooks(nullptr);
  UninstallTrackerToolHooks();
  UninstallCoordToolHooks();
  UninstallThreeDPanelHooks();
  UninstallAlignLinksDialog();
  SetControlHooks(nullptr);
  UninstallMeshFileUi();
  UninstallMeshHookTable();
  UninstallBatchHookTable();
}
