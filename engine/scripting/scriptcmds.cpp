/*
 * Connects main-menu commands to the script run-time and brings what depends on the script folders
 * up to date after a scan. RegisterScriptMenuCommands installs handlers that hold a title or a
 * first id, never a list entry, so the script lists are read when a command is chosen. The two
 * rescan commands differ only in the tidy flag and share RescanScripts, which fills the lists
 * before their dependants read them.
 */
#include "scripting/scriptcmds.h"

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/errlog.h"
#include "foundation/scriptscan.h"
#include "foundation/scriptverify.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scripting/multiexp.h"
#include "scripting/scriptrun.h"
#include "shots/colormaps.h"
#include "solver/lensscan.h"

bool ScriptMenusStale = false;

namespace {

void OpenFolder(int32_t which) {
  if (!OpenScriptFolder(which)) SetStatusText("The folder could not be opened");
}

}  // namespace

ScriptMenuNames CurrentScriptMenuNames() {
  ScriptMenuNames n;
  for (int32_t i = 0; i < ExporterScriptList.Count(); ++i) n.exporters.push_back(ExporterScriptList[i]->title);
  for (int32_t i = 0; i < ImporterScriptList.Count(); ++i) n.importers.push_back(ImporterScriptList[i]->title);
  for (int32_t i = 0; i < ToolScriptList.Count(); ++i) n.scripts.push_back(ToolScriptList[i]->title);
  return n;
}

void ScanLensFilesStep() {
  Str suffix;
  PrefString(PREF_uvMapSuffix, suffix, "Redistort");
  FileLensPresets(suffix.Text());
}

void RescanScripts(SceneDoc&, bool tidy) {
  TidyUpScripts(tidy ? 1 : 0);
  // The steps below use the lists these scans fill, so they have to stay after the loop;
  // CurrentScriptMenuNames copies its titles straight from them.
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  ScriptMenusStale = true;
  ScanLensFilesStep();
  RescanColorMaps();
  RefreshScriptKeyActions(CurrentScriptMenuNames());
}

void RegisterScriptMenuCommands() {
  for (const ToolScriptCommand& c : kToolScriptCommands) {
    const char* title = c.title;
    RegisterMenuCommand(c.id, [title](SceneDoc& d, int32_t) {
      // PostRunScript answers 0 when no listed tool script has this exact title, so the message is
      // about a missing script, not a failed run.
      if (PostRunScript(d, title)) return;
      Str text;
      text.Format("The tool script \"%s\" is not in the script folders: it may have been moved or renamed "
                  "(Script > Find new scripts lists them again).",
                  title);
      UiMessageBox("Zentrovue", text.Text(), UIB_OK | UII_WARNING);
    });
  }
  RegisterMenuCommand(IDM_EXPORT_AGAIN, [](SceneDoc& d, int32_t) { ExportCommand(d, nullptr); });
  RegisterMenuCommand(IDM_EXPORT_MULTIPLE, [](SceneDoc& d, int32_t) { RunMultiExport(d, nullptr); });
  RegisterMenuCommand(IDM_FILE_LOOKSCRIPT, [](SceneDoc& d, int32_t) { RescanScripts(d, false); });
  RegisterMenuCommand(IDM_FILE_TIDYSCRIPTS, [](SceneDoc& d, int32_t) { RescanScripts(d, true); });
  RegisterMenuCommand(IDM_SCRIPT_USERSCR, [](SceneDoc&, int32_t) { OpenFolder(1); });
  RegisterMenuCommand(IDM_SCRIPT_SYSSCR, [](SceneDoc&, int32_t) { OpenFolder(0); });
  RegisterMenuCommand(IDM_FILE_USERAPP, [](SceneDoc&, int32_t) { OpenFolder(2); });
  for (int32_t first : {IDM_EXPORTER_FIRST, IDM_IMPORTER_FIRST, IDM_TOOL_SCRIPT_FIRST})
    ServeMenuRange(first, [first](SceneDoc& d, int32_t k) { RunScriptMenuCommand(d, first + k); });
  ServeMenuRange(IDM_SCRIPT_BAR_FIRST, [](SceneDoc& d, int32_t k) {
    // The menu may still show bars of an earlier scan, so a row past the end of the list does
    // nothing.
    if (k >= ScriptBarList.Count()) return;
    const Str path = ScriptBarList[k]->path;  // a copy: opening may rescan
    CurrentScriptRunHooks().OpenScriptBar(d, path.Text());
  });
}

// The leading :: picks the free function; without it the method would call itself without end.
int32_t ScriptSolverPanelHooks::PostRunScript(SceneDoc& doc, const char* title) { return ::PostRunScript(doc, title); }
