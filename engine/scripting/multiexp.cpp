/*
 * Keeps the scene's list of exporters as text entries and runs them one after another. Every edit
 * reads the whole list, changes the copy and writes it back through SetMultiExportList, which
 * makes it one undo step. A run splits each entry into title and tail, finds the exporter by exact
 * title, works out a folder and file name, and stores that path in the scene before calling the
 * exporter. The stored path also carries state from one entry to the next, because the following
 * entry takes its folder from it.
 */
#include "scripting/multiexp.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "commands/menucmd.h"
#include "foundation/scriptscan.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scripting/scriptrun.h"

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The folder part of a path without its last separator ("" when none).
std::string FolderPart(const std::string& path) {
  // A separator at position 0 is kept so that the root survives: "/a.x" gives "/", while "out/a.x"
  // gives "out".
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string() : path.substr(0, cut == 0 ? 1 : cut);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return IsSep(folder.back()) ? folder + name : folder + "/" + name;
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> PrefEntries() {
  std::vector<std::string> out;
  if (!AppPrefs || AppPrefs->GetSafeType(PREF_EXPORTLIST) != DT_NOD) return out;
  const int32_t n = AppPrefs->GetCount(PREF_EXPORTLIST);
  for (int32_t i = 0; i < n; ++i) {
    // Items that are not strings are dropped here, so positions in the result can differ from
    // those in the preferences.
    if (AppPrefs->GetType(PREF_EXPORTLIST, i) != DT_STR) continue;
    Str t;
    AppPrefs->GetString(t, PREF_EXPORTLIST, i);
    out.push_back(t.Text() ? t.Text() : "");
  }
  return out;
}

std::vector<std::string> ListEntries(SceneDoc& doc) {
  std::vector<std::string> out;
  const int32_t n = doc.GetSafeCount(A_SCENE, SCENE_EXPORTERS);
  for (int32_t i = 0; i < n; ++i) {
    Str t;
    if (doc.GetSafeType(A_SCENE, SCENE_EXPORTERS, i) == DT_STR) doc.GetString(t, A_SCENE, SCENE_EXPORTERS, i);
    // An item that is not a string still adds an empty entry, which keeps each position equal to
    // the scene's index; the edits by index k rely on that.
    out.push_back(t.Text() ? t.Text() : "");
  }
  return out;
}

// In a batch job without a log the text is dropped, since no message box may hold up the job.
void Say(SceneDoc& doc, Str* log, const std::string& text) {
  if (log)
    log->Append(text.c_str());
  else if (!doc.batch_job)
    UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_WARNING);
}

void SetExportFile(SceneDoc& doc, const std::string& file, const char* step) {
  doc.BeginUndo();
  doc.SetString(file.c_str(), A_SCENE, SCENE_EXPFIL);
  doc.AcceptUndo(step);
}

}  // namespace

std::vector<std::string> MultiExportList(SceneDoc& doc) { return ListEntries(doc); }

void SetMultiExportList(SceneDoc& doc, const std::vector<std::string>& entries, const char* step) {
  doc.BeginUndo();
  const int32_t n = doc.GetSafeCount(A_SCENE, SCENE_EXPORTERS);
  // The old items go first; otherwise a shorter new list would leave the tail of the old one
  // behind.
  if (n > 0) doc.DeleteItems(n, A_SCENE, SCENE_EXPORTERS, 0);
  for (size_t i = 0; i < entries.size(); ++i)
    doc.SetString(entries[i].c_str(), A_SCENE, SCENE_EXPORTERS, static_cast<int32_t>(i));
  doc.AcceptUndo(step);
}

void AddMultiExport(SceneDoc& doc, const std::string& title) {
  std::vector<std::string> l = ListEntries(doc);
  l.push_back(title);
  SetMultiExportList(doc, l, "Add multi-export");
}

bool RemoveMultiExport(SceneDoc& doc, int32_t k) {
  std::vector<std::string> l = ListEntries(doc);
  if (k < 0 || k >= static_cast<int32_t>(l.size())) return false;
  l.erase(l.begin() + k);
  SetMultiExportList(doc, l, "Remove multi-export");
  return true;
}

std::string MultiExportTailOf(const std::string& entry) {
  const size_t semi = entry.find(';');
  // The test keeps substr from throwing when nothing follows the ";": for "A;" semi is 1 and 1 + 2
  // exceeds the size 2, so the tail is empty.
  return semi == std::string::npos || semi + 2 > entry.size() ? std::string() : entry.substr(semi + 2);
}

bool SetMultiExportTail(SceneDoc& doc, int32_t k, const std::string& tail) {
  std::vector<std::string> l = ListEntries(doc);
  if (k < 0 || k >= static_cast<int32_t>(l.size())) return false;
  // Only the title of the old entry is kept, so a new tail replaces the old one: "A; _v1" with the
  // tail "out/" becomes "A; out/".
  l[k] = ParseMultiExportEntry(l[k]).title + "; " + tail;
  SetMultiExportList(doc, l, "Set export filename suffix");
  return true;
}

void ResetMultiExportFromPrefs(SceneDoc& doc) { SetMultiExportList(doc, PrefEntries(), "Set exports from prefs"); }

void SaveMultiExportAsPrefs(SceneDoc& doc) {
  if (!AppPrefs) return;
  const std::vector<std::string> l = ListEntries(doc);
  // The counter stays raised for all the edits below and must be lowered again on every way out,
  // so don't return between the two.
  ++AppPrefs->suppress;
  if (AppPrefs->GetSafeType(PREF_EXPORTLIST) == DT_NOD) {
    const int32_t n = AppPrefs->GetCount(PREF_EXPORTLIST);
    if (n > 0) AppPrefs->DeleteItems(n, PREF_EXPORTLIST, 0);
  }
  for (size_t i = 0; i < l.size(); ++i) AppPrefs->SetString(l[i].c_str(), PREF_EXPORTLIST, static_cast<int32_t>(i));
  --AppPrefs->suppress;
}

MultiExportEntry ParseMultiExportEntry(const std::string& entry) {
  MultiExportEntry e;
  const size_t semi = entry.find(';');
  if (semi == std::string::npos) {
    e.title = entry;
    return e;
  }
  e.title = entry.substr(0, semi);
  // The tail starts after the ";" and the character after it.
  const std::string tail = semi + 2 <= entry.size() ? entry.substr(semi + 2) : std::string();
  // The last character alone decides: "A; out/" gives the prefix "out", "A; _v1" the suffix "_v1".
  // With "A; /" the prefix is empty but hasPrefix is still set.
  if (!tail.empty() && IsSep(tail.back())) {
    e.prefix = tail.substr(0, tail.size() - 1);
    e.hasPrefix = true;
  } else {
    e.suffix = tail;
  }
  return e;
}

std::string MultiExportPrefixFolder(const std::string& folder, const std::string& sceneFile,
                                    const std::string& prefix) {
  // For the scene file "/p/shots/a.x" and the prefix "../out", base starts as "/p/shots", the
  // "../" takes it to "/p", and the result is "/p/out". Without a scene file name, a dotted prefix
  // is simply joined to folder.
  if (prefix.empty() || prefix[0] != '.' || sceneFile.empty()) return Join(folder, prefix);
  std::string base = FolderPart(sceneFile);
  size_t i = 0;
  for (;;) {
    if (prefix.compare(i, 2, "./") == 0 || prefix.compare(i, 2, ".\\") == 0) {
      i += 2;
    } else if (prefix.compare(i, 3, "../") == 0 || prefix.compare(i, 3, "..\\") == 0) {
      base = FolderPart(base);
      i += 3;
    } else {
      break;
    }
  }
  return Join(base, prefix.substr(i));
}

int32_t RunMultiExport(SceneDoc& doc, Str* log) { return RunMultiExport(InstalledForms(), doc, log); }

int32_t RunMultiExport(const RunForms& forms, SceneDoc& doc, Str* log) {
  const bool batch = doc.batch_job != 0;
  const std::vector<std::string> entries = ListEntries(doc);
  // Groups the undo steps of the whole run into one; it is closed after the loop, which is why the
  // loop leaves by break and not by return.
  if (!batch) doc.BeginDialogUndo();
  const std::string sceneFile = doc.file_name.Text() ? doc.file_name.Text() : "";
  std::string summary;
  int32_t result = static_cast<int32_t>(entries.size());
  for (const std::string& entry : entries) {
    const MultiExportEntry e = ParseMultiExportEntry(entry);
    summary += e.title + "; ";
    int32_t index = -1;
    // The search stops at the first exporter with this title, so a later one of the same title is
    // not reached.
    for (int32_t i = 0; i < ExporterScriptList.Count() && index < 0; ++i)
      if (std::strcmp(ExporterScriptList[i]->title, e.title.c_str()) == 0) index = i;
    if (index < 0) {
      Say(doc, log, "Couldn't locate exporter " + e.title + ", ignored. ");
      continue;
    }
    const std::string name =
        (sceneFile.empty() ? std::string("Unnamed") : std::string(ScriptFileStem(sceneFile.c_str()).Text())) +
        e.suffix;
    // Remembered so that a prefixed entry can put it back. Otherwise the next entry would start
    // from the prefixed folder, and a second "out/" would end up in "out/out".
    const std::string before = SceneSlotText(doc, SCENE_EXPFIL);
    // The folder is taken from the current export file, then from the export folder preference,
    // and last from the scene file.
    std::string folder = FolderPart(before);
    if (folder.empty()) {
      Str f;
      if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_EXPORT) == DT_STR)
        AppPrefs->GetString(f, PREF_FOLDER, PREF_FOLDER_EXPORT);
      folder = f.Text() ? f.Text() : "";
      while (folder.size() > 1 && IsSep(folder.back())) folder.pop_back();
    }
    if (folder.empty()) folder = FolderPart(sceneFile);
    if (e.hasPrefix && !folder.empty()) {
      folder = MultiExportPrefixFolder(folder, sceneFile, e.prefix);
      // mkdir makes only the last level, so a missing parent folder clears the name and ends the
      // run just below.
      if (!IsFolder(folder) && ::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) folder.clear();
    }
    if (folder.empty()) {
      Say(doc, log, "No save folder available, abort");
      result = -1;
      break;
    }
    const char* kind = ExporterScriptList[index]->kind;
    const std::string path = Join(folder, name + (kind ? kind : ""));
    SetExportFile(doc, path, "Set Export File Name");
    RunExporter(forms, doc, path.c_str(), index, 1);
    if (e.hasPrefix) SetExportFile(doc, before, "Restore Export File Name");
  }
  // This part also runs after an abort, so that the undo group is closed; only the log line
  // depends on success.
  if (!batch) {
    doc.AcceptDialogUndo("Multi-export");
    forms.doc.UpdateWindowTitle(doc);
    forms.menu.RedrawAll(doc);
    if (result >= 0) {
      Str line;
      line.Format("Ran %d exporters: %s", static_cast<int>(entries.size()), summary.c_str());
      forms.doc.ErrorLogAdd(line.Text());
    }
  }
  return result;
}
