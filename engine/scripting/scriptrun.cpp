/*
 * Runs script files as tools, importers and exporters, and finds them by menu id, title or path. A
 * menu id reaches RunScriptMenuCommand, which turns it into a list position and passes it to the
 * matching runner, or to the installed hooks for Python and assistant files. The three runners
 * share ScriptRun and one order: open the files, begin an undo group, evaluate, close the group,
 * redraw. The interpreter goes when the run leaves scope, unless a modeless dialog still needs it.
 * The installed hooks and the kept interpreters are process-wide.
 */
#include "scripting/scriptrun.h"

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/errlog.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"
#include "kodrel/builtin.h"
#include "kodrel/interp.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "shots/shotaxs.h"

namespace {

ScriptRunHooks g_defaultHooks;
ScriptRunHooks* g_hooks = &g_defaultHooks;

// Interpreters a modeless script dialog keeps alive.
std::vector<KdvInterp*> g_kept;

void Note(const char* text) { SetStatusText(text); }

void Box(const char* caption, const char* text) { UiMessageBox(caption, text, UIB_OK | UII_WARNING); }

bool IsBatch(SceneDoc& doc) { return doc.batch_job != 0; }

// One run of a script: steps common to the three runners.
struct ScriptRun {
  SceneDoc& doc;
  // Held by reference, so the forms must outlive the run; the temporary from InstalledForms lasts
  // until the runner returns.
  const RunForms& forms;
  KdvInterp* in = nullptr;
  bool keepOutput = true;

  ScriptRun(SceneDoc& d, int32_t kind, const RunForms& f) : doc(d), forms(f) {
    in = new KdvInterp(&doc, false);
    in->kind = kind;
  }
  // The run owns its interpreter until here. Unwanted outputs are discarded while it is still
  // open; then it is deleted or, if keepAlive was set, closed and put in g_kept until
  // ReleaseKeptInterpreter deletes it.
  ~ScriptRun() {
    if (!in) return;
    if (!keepOutput) in->DiscardOutputs();
    if (in->keepAlive) {
      in->Close();
      g_kept.push_back(in);
    } else {
      delete in;
    }
  }
  bool OpenScript(const char* path) {
    in->scriptName = strdup(path);
    in->scriptFile = std::fopen(path, "rb");
    if (!in->scriptFile) {
      Box(path, "Couldn't open script");
      return false;
    }
    return true;
  }
  bool OpenOutput(const char* path) {
    if (!KdvOpenOutput(in->output, path)) {
      Box(path, "Couldn't open output file");
      return false;
    }
    return true;
  }
  // Parses and evaluates inside the open undo group; answers whether the
  // script added an undo record.
  bool Evaluate(const char* title) {
    const int32_t parseErrors = in->Parse();
    // Set after parsing, so the run's title replaces one that Parse may have left. It is released
    // with free, hence strdup; an empty title is stored as null.
    std::free(in->title);
    in->title = title && *title ? strdup(title) : nullptr;
    const int32_t shots = TableRows(doc, A_SHOT);
    // Shot records are put on both sides of the script's own, so one follows the script's changes
    // whether the group is undone backwards or redone forwards.
    for (int32_t s = 0; s < shots; ++s) doc.PutUndo(new UndoValidateShot(&doc, s, 0, 0));
    // Counted after the shot records so that they do not pass for changes by the script. With two
    // shots in a fresh group, before is 2: three records from the script make 5 and answer true,
    // none leaves 2 and answers false.
    const int32_t before = doc.pending.Count();
    forms.menu.SetWaitCursor(true);
    // A script with parse errors is not evaluated, but the steps after this still run, so the
    // caller's undo group gets its closing records.
    if (parseErrors == 0 && in->root) {
      KdvRef* root = in->root->AddRef();
      {
        // The program shows its progress and Cancel once the run goes on.
        struct Running {
          KdvHost& host;
          KdvInterp& in;
          Running(KdvHost& h, KdvInterp& i) : host(h), in(i) { host.RunBegins(in); }
          ~Running() { host.RunEnds(in); }
        } running(forms.host, *in);
        KdvRef* v = root->Eval();
        if (v) v->AddRef()->Release();
      }
      root->Release();
    }
    in->FlushDeletions();
    forms.menu.SetWaitCursor(false);
    const bool changed = doc.pending.Count() > before;
    for (int32_t s = 0; s < shots; ++s) {
      // Acted on before it is handed over: the undo manager may drop it at once.
      UndoValidateShot* after = new UndoValidateShot(&doc, s, 1, 0);
      if (doc.shot_caches) after->Act();
      doc.PutUndo(after);
    }
    return changed;
  }
  // As after Undo: a script may have renamed, made or deleted objects.
  void Redraw() {
    RefreshActiveObject(doc);
    forms.doc.UpdateWindowTitle(doc);
    forms.menu.RedrawAll(doc);
  }
};

Str JoinFolder(const Str& folder, const char* name) {
  Str out;
  out.AssignStr(folder);
  if (out.Len() > 0 && out.CharAt(out.Len() - 1) != '/' && out.CharAt(out.Len() - 1) != '\\') out.AppendChar('/');
  out.Append(name);
  return out;
}

// The folder part of a path with its separator ("" when none).
Str FolderOf(const char* path) {
  // cut ends up just behind the last separator: "C:\a\b.txt" gives "C:\a\", and "b.txt" gives "".
  const char* cut = nullptr;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') cut = p + 1;
  Str out;
  if (cut) out.AssignMidCStr(path, 0, static_cast<int32_t>(cut - path));
  return out;
}

}  // namespace

// The call runs later from the UI queue and holds the document's address, so the document must
// still exist then. The id is checked against the lists again at that time.
void ScriptRunHooks::PostScriptCommand(SceneDoc& doc, int32_t id) {
  SceneDoc* d = &doc;
  CurrentUiHooks().PostToUi([d, id] { RunScriptMenuCommand(*d, id); });
}

void ScriptRunHooks::LaunchPython(SceneDoc&, const char* path) {
  Str t;
  t.Format("Python scripts are not available: %s", path);
  Note(t.Text());
}

void ScriptRunHooks::OpenScriptBar(SceneDoc&, const char* path) {
  Str t;
  t.Format("Script bars open in the program's window: %s", path);
  Note(t.Text());
}

void ScriptRunHooks::RunAssistantFile(SceneDoc&, const char* path) {
  Str t;
  t.Format("The assistant is not available: %s", path);
  Note(t.Text());
}

ScriptRunHooks* SetScriptRunHooks(ScriptRunHooks* hooks) {
  // Answers null when the default was installed, so the result can be passed back in to restore
  // the former state.
  ScriptRunHooks* old = g_hooks == &g_defaultHooks ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_defaultHooks;
  return old;
}
ScriptRunHooks& CurrentScriptRunHooks() { return *g_hooks; }
RunForms InstalledForms() { return {CurrentDocHooks(), CurrentMenuHooks(), CurrentKdvHost(), *g_hooks}; }

// Deletes just the interpreters held in g_kept; for another pointer it touches nothing and answers
// false.
bool ReleaseKeptInterpreter(KdvInterp* in) {
  for (size_t i = 0; i < g_kept.size(); ++i)
    if (g_kept[i] == in) {
      g_kept.erase(g_kept.begin() + static_cast<std::ptrdiff_t>(i));
      delete in;
      return true;
    }
  return false;
}

Str ScriptTitleOfFile(const char* path) { return ScriptFileStem(path ? path : ""); }

Str ScriptOutputPath() {
  Str folder;
  folder.Assign(UserFolder ? UserFolder : "");
  return JoinFolder(folder, "script_output.txt");
}

// Turns a filter of NUL-separated strings ending in an empty one into a single text: "Text",
// "*.txt" becomes "Text|*.txt".
std::string DialogFilterText(const char* filter) {
  std::string out;
  const char* p = filter;
  while (*p && p < filter + 510) {
    if (!out.empty()) out += '|';
    out += p;
    p += std::strlen(p) + 1;
  }
  return out;
}

bool RunScriptMenuCommand(SceneDoc& doc, int32_t id) {
  auto stale = [](const char* what, int32_t id) {
    Str t;
    t.Format("%s %d is no longer listed; find new scripts to bind it again", what, id);
    Note(t.Text());
    return false;
  };
  // Ids map to list positions by subtracting the base: ID_EXPORTER_BASE + 2 is the third exporter.
  // The id alone does not name a script, so a rescan can change what it runs.
  if (id >= ID_EXPORTER_BASE && id < ID_EXPORTER_BASE + kScriptIdRoom) {
    const int32_t k = id - ID_EXPORTER_BASE;
    if (k >= ExporterScriptList.Count()) return stale("Exporter", id);
    ExportCommand(doc, ExporterScriptList[k]->title);
    return true;
  }
  if (id >= ID_IMPORTER_BASE && id < ID_IMPORTER_BASE + kScriptIdRoom) {
    const int32_t k = id - ID_IMPORTER_BASE;
    if (k >= ImporterScriptList.Count()) return stale("Importer", id);
    RunImporter(doc, k);
    return true;
  }
  if (id >= ID_SCRIPT_BASE && id < ID_SCRIPT_BASE + kScriptIdRoom) {
    const int32_t k = id - ID_SCRIPT_BASE;
    if (k >= ToolScriptList.Count()) return stale("Script", id);
    const ScriptEntry& e = *ToolScriptList[k];
    AddRecentScript(e.title);
    // Copies: the run may rescan the lists.
    const Str path = e.path;
    const Str title = Str::FromCStr(e.title);
    if (e.kind && std::strcmp(e.kind, ".mwj") == 0)
      g_hooks->RunAssistantFile(doc, path.Text());
    else if (e.kind && std::strcmp(e.kind, ".py") == 0)
      g_hooks->LaunchPython(doc, path.Text());
    else
      RunToolScript(doc, path.Text(), title.Text());
    return true;
  }
  return false;
}

void RunScriptFile(SceneDoc& doc, const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  const char* bslash = std::strrchr(path, '\\');
  // A dot in a folder name is no extension: in "/a.py/run" the last dot comes before the last
  // slash, so the file runs as a tool script.
  if (dot && ((slash && dot < slash) || (bslash && dot < bslash))) dot = nullptr;
  if (dot && std::strcmp(dot, ".mwj") == 0)
    g_hooks->RunAssistantFile(doc, path);
  else if (dot && std::strcmp(dot, ".py") == 0)
    g_hooks->LaunchPython(doc, path);
  else
    RunToolScript(doc, path, ScriptTitleOfFile(path).Text());
}

// The setting holds either a file, known by its ending and run at once, or a tool script's title,
// which is posted. An ending is compared only when the text is long enough to contain it.
void RunScriptSetting(SceneDoc& doc, int32_t pref) {
  Str text;
  PrefString(pref, text, "");
  if (text.Len() == 0) return;
  auto ends = [&](const char* e) {
    const int32_t n = static_cast<int32_t>(std::strlen(e));
    return text.Len() >= n && std::strcmp(text.Text() + text.Len() - n, e) == 0;
  };
  if (ends(".py") || ends(".kdv") || ends(".mwj"))
    RunScriptFile(doc, text.Text());
  else
    PostRunScript(doc, text.Text());
}

int32_t FindToolScript(const char* title) {
  if (!title) return -1;
  // Positions from kScriptIdRoom on have no id in the tool range, so they are not searched. The
  // match is exact, and the first of equal titles wins.
  for (int32_t i = 0; i < ToolScriptList.Count() && i < kScriptIdRoom; ++i)
    if (std::strcmp(ToolScriptList[i]->title, title) == 0) return i;
  return -1;
}

int32_t PostRunScript(SceneDoc& doc, const char* title) {
  const int32_t k = FindToolScript(title);
  if (k < 0) return 0;
  g_hooks->PostScriptCommand(doc, ID_SCRIPT_BASE + k);
  return 1;
}

namespace {

void RunTool(const RunForms& forms, SceneDoc& doc, const char* path, const char* title) {
  ScriptRun run(doc, KDV_KIND_TOOL, forms);
  if (!run.OpenScript(path)) return;
  if (!run.OpenOutput(ScriptOutputPath().Text())) return;
  doc.BeginUndo();
  const bool changed = run.Evaluate(title);
  // Without a record from the script the group is abandoned, so a tool that just reads the scene
  // leaves no undo step.
  if (changed) {
    Str name;
    name.Format("Perform tool %s", title ? title : "");
    doc.AcceptUndo(name.Text());
  } else {
    doc.AbandonUndo();
  }
  run.Redraw();
  const int32_t flow = run.in->flow;
  // Both values close the main window; 11 first marks the document unchanged.
  if (flow == 10 || flow == 11) {
    if (flow == 11) doc.changed = 0;
    forms.menu.CloseMainWindow();
  }
}

void Import(const RunForms& forms, SceneDoc& doc, int32_t index) {
  if (index < 0 || index >= ImporterScriptList.Count()) return;
  const ScriptEntry& e = *ImporterScriptList[index];
  const Str title = Str::FromCStr(e.title), script = e.path;
  Str dialogTitle;
  dialogTitle.Format("Select %s File Name", title.Text());
  Str file;
  if (!forms.doc.AskFileName(doc, false, file, DialogFilterText(e.filter).c_str(), dialogTitle.Text(), nullptr))
    return;
  if (file.Len() >= 2048) return;
  ScriptRun run(doc, KDV_KIND_IMPORTER, forms);
  // The files are opened before BeginUndo, so the early returns leave no undo group open.
  run.in->input = std::fopen(file.Text(), "rb");
  if (!run.in->input) {
    Box(file.Text(), "Couldn't open input");
    return;
  }
  run.in->inputName.AssignStr(file);
  if (!run.OpenScript(script.Text())) return;
  if (!run.OpenOutput(ScriptOutputPath().Text())) return;
  doc.BeginUndo();
  // Unlike a tool script's group, an import's is accepted whether or not the script added records.
  run.Evaluate(title.Text());
  if (!IsBatch(doc)) {
    Str line;
    line.Format("%s Import Complete: %s", title.Text(), file.Text());
    forms.doc.ErrorLogAdd(line.Text());
  }
  Str name;
  name.Format("Import %s", title.Text());
  doc.AcceptUndo(name.Text());
  run.Redraw();
}

}  // namespace

void RunToolScript(SceneDoc& doc, const char* path, const char* title) { RunTool(InstalledForms(), doc, path, title); }
void RunImporter(SceneDoc& doc, int32_t index) { Import(InstalledForms(), doc, index); }

// Keeps folder and stem and changes the extension: a last export "/out/a.abc" with kind ".fbx"
// proposes "/out/a.fbx". Without one, or on repeat, the scene's file name is the base, and a scene
// without a file name gives "Unnamed".
Str DefaultExportFile(SceneDoc& doc, const char* kind, bool repeat) {
  Str last;
  doc.GetString(last, A_SCENE, SCENE_EXPFIL);
  Str base;
  if (last.Len() == 0 || repeat) {
    if (doc.file_name.Len() > 0) {
      base = FolderOf(doc.file_name.Text());
      base.AppendStr(ScriptFileStem(doc.file_name.Text()));
    } else {
      base.Assign("Unnamed");
    }
    // The kind is added so that the stem taken again below removes it and not a part of the name:
    // a scene stem "shot.v2" ends as "shot.v2.fbx".
    base.Append(kind ? kind : "");
  } else {
    base = last;
  }
  Str out = FolderOf(base.Text());
  out.AppendStr(ScriptFileStem(base.Text()));
  out.Append(kind ? kind : "");
  return out;
}

namespace {

void Export(const RunForms& forms, SceneDoc& doc, const char* file, int32_t index, int32_t repeat);

bool ExportAs(const RunForms& forms, SceneDoc& doc, const char* title) {
  // A null title means repeat: the scene's last exporter is used, or the preferred one if the
  // scene names none, and a remembered file skips the picker.
  const bool repeat = title == nullptr;
  Str name;
  if (title) {
    name.Assign(title);
  } else {
    doc.GetString(name, A_SCENE, SCENE_EXPTYPE);
    if (name.Len() == 0) PrefString(PREF_DEFEXPORT, name, "");
  }
  int32_t index = -1;
  for (int32_t i = 0; i < ExporterScriptList.Count() && index < 0; ++i)
    if (strcasecmp(ExporterScriptList[i]->title, name.Text()) == 0) index = i;
  if (index < 0) {
    if (!IsBatch(doc) && name.Len() > 0 && strcasecmp(name.Text(), "None") != 0) Box(name.Text(), "Unknown kind of export?");
    return false;
  }
  const ScriptEntry& e = *ExporterScriptList[index];
  const Str exporter = Str::FromCStr(e.title);
  Str file;
  doc.GetString(file, A_SCENE, SCENE_EXPFIL);
  if (!(repeat && file.Len() > 0)) {
    file = DefaultExportFile(doc, e.kind, repeat);
    if (IsBatch(doc) && doc.file_name.Len() > 0) {
      Str folder;
      if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_EXPORT) == DT_STR)
        AppPrefs->GetString(folder, PREF_FOLDER, PREF_FOLDER_EXPORT);
      // This batch branch asks nothing: the proposed file's stem moves to the export folder, so
      // "/p/shot.fbx" with the folder "/exports" gives "/exports/shot.fbx".
      Str stem = ScriptFileStem(file.Text());
      stem.Append(e.kind ? e.kind : "");
      file = JoinFolder(folder, stem.Text());
    } else if (!forms.doc.AskFileName(doc, true, file, DialogFilterText(e.filter).c_str(), "Export File Name",
                                      nullptr) ||
               file.Len() >= 260) {
      return false;
    }
  }
  // Exporting writes a file, not the scene: the remembered exporter and file
  // and what the exporter notes leave the scene unchanged for the save question.
  const int32_t changed = doc.changed;
  Str type, last;
  doc.GetString(type, A_SCENE, SCENE_EXPTYPE);
  doc.GetString(last, A_SCENE, SCENE_EXPFIL);
  // An undo step is added only when the exporter or the file differs, so repeating the same export
  // adds none here.
  if (std::strcmp(type.Text(), exporter.Text()) != 0 || std::strcmp(last.Text(), file.Text()) != 0) {
    doc.BeginUndo();
    doc.SetString(exporter.Text(), A_SCENE, SCENE_EXPTYPE);
    doc.SetString(file.Text(), A_SCENE, SCENE_EXPFIL);
    doc.AcceptUndo("Set Export File Name");
  }
  Export(forms, doc, file.Text(), index, repeat ? 1 : 0);
  // Restored last, since the undo steps above and in Export may have altered it.
  doc.changed = changed;
  return true;
}

void Export(const RunForms& forms, SceneDoc& doc, const char* file, int32_t index, int32_t repeat) {
  if (index < 0 || index >= ExporterScriptList.Count()) return;
  const auto start = std::chrono::steady_clock::now();
  const ScriptEntry& e = *ExporterScriptList[index];
  const Str title = Str::FromCStr(e.title), script = e.path;
  ScriptRun run(doc, KDV_KIND_EXPORTER, forms);
  if (!run.OpenScript(script.Text())) return;
  AddRecentExport(title.Text());
  if (!run.OpenOutput(file)) return;
  if (PrefInt(PREF_CLIP_EXPNAME, 0)) forms.run.PutClipboardText(file);
  run.in->repeat = repeat;
  doc.BeginUndo();
  run.Evaluate(title.Text());
  // A failed export leaves the earlier file of that name as it was.
  if (run.in->errors > 0) run.keepOutput = false;
  if (!IsBatch(doc)) {
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    Str line;
    line.Format("%s Export Complete (%.1fs): %s", title.Text(), secs, file);
    forms.doc.ErrorLogAdd(line.Text());
  }
  // The group is accepted after errors too, so whatever a failed script changed in the scene can
  // be undone.
  Str name;
  name.Format("Export %s", title.Text());
  doc.AcceptUndo(name.Text());
  run.Redraw();
}

}  // namespace

bool ExportCommand(SceneDoc& doc, const char* title) { return ExportAs(InstalledForms(), doc, title); }
void RunExporter(SceneDoc& doc, const char* file, int32_t index, int32_t repeat) {
  Export(InstalledForms(), doc, file, index, repeat);
}
void RunExporter(const RunForms& forms, SceneDoc& doc, const char* file, int32_t index, int32_t repeat) {
  Export(forms, doc, file, index, repeat);
}
