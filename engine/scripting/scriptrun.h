// Running scripts: the script menu commands, scripts run by file or by title,
// and the three runners (tool scripts, importers, exporters), each run one
// undo step. All on the user-interface thread.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/str.h"

class SceneDoc;
class KdvInterp;
class DocHooks;
class MenuHooks;
class KdvHost;

// Interpreter kinds.
constexpr int32_t KDV_KIND_IMPORTER = 1;
constexpr int32_t KDV_KIND_TOOL = 2;
constexpr int32_t KDV_KIND_EXPORTER = 3;

// What the runners need of the program beyond the message boxes, file dialogs
// and redraws of the existing hooks. The base is the headless form.
class ScriptRunHooks {
 public:
  virtual ~ScriptRunHooks() = default;
  // Posts the script command to the main window; the headless form queues it
  // on the user-interface work queue.
  virtual void PostScriptCommand(SceneDoc& doc, int32_t id);
  // Python scripts and assistant files: a status-line note until the
  // launchers are present.
  virtual void LaunchPython(SceneDoc& doc, const char* path);
  virtual void RunAssistantFile(SceneDoc& doc, const char* path);
  virtual void PutClipboardText(const char* text) { (void)text; }
  // Opens the script bar of that file in its window; the headless form has none.
  virtual void OpenScriptBar(SceneDoc& doc, const char* path);
};
ScriptRunHooks* SetScriptRunHooks(ScriptRunHooks* hooks);
ScriptRunHooks& CurrentScriptRunHooks();

// The forms a run shows through, bound once where a command starts it.
struct RunForms {
  DocHooks& doc;
  MenuHooks& menu;
  KdvHost& host;
  ScriptRunHooks& run;
};
RunForms InstalledForms();

// 52000..52999 export, 53000..53999 import, 54000..54999 tool scripts. An id
// beyond its list (a stale key binding after a rescan) is ignored with a
// status-line note; false for ids outside the ranges or ignored.
bool RunScriptMenuCommand(SceneDoc& doc, int32_t id);
// By extension: .mwj, .py, else a tool script titled by the file name.
void RunScriptFile(SceneDoc& doc, const char* path);
// The script named by a preference: a file (.py, .kdv, .mwj) or a title.
void RunScriptSetting(SceneDoc& doc, int32_t pref);
// Posts the first tool script of exactly that title; 1 found, 0 not.
int32_t PostRunScript(SceneDoc& doc, const char* title);
// Index of the first tool script of exactly that title; -1 when none.
int32_t FindToolScript(const char* title);
// The title of a script file: no folder, no extension (all digits count as none).
Str ScriptTitleOfFile(const char* path);

void RunToolScript(SceneDoc& doc, const char* path, const char* title);
void RunImporter(SceneDoc& doc, int32_t index);
// title null: "export again". True when the exporter ran.
bool ExportCommand(SceneDoc& doc, const char* title);
void RunExporter(SceneDoc& doc, const char* file, int32_t index, int32_t repeat);
void RunExporter(const RunForms& forms, SceneDoc& doc, const char* file, int32_t index, int32_t repeat);

// The default export file for a scene and exporter extension (see ExportCommand).
Str DefaultExportFile(SceneDoc& doc, const char* kind, bool repeat);
// The NUL-separated dialog filter as the "|"-separated form of the file dialogs.
std::string DialogFilterText(const char* filter);
// "script_output.txt" in the user folder.
Str ScriptOutputPath();
// Frees an interpreter that a detached script dialog kept alive after its run
// (when its window goes); false when it is not one of them.
bool ReleaseKeptInterpreter(KdvInterp* interp);
