// The PrepSet manager's model: list rows, selection, commands, clipboard and
// prepset files of one shot.
#include "viewmodel/prep/prepsetmgr.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/prepset.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/prep/prepui.h"

namespace {

int32_t RowInt(const SceneDb& db, int32_t row, int32_t attr, int32_t dflt) {
  return RowRead(db, A_PREPSET, row).Int(attr, dflt);
}

// A row counts as a prepset only if its shot cell holds an integer. Loops over the table test this
// first, because the row count alone does not prove that a row is filled.
bool IsPrepRow(const SceneDb& db, int32_t row) { return db.GetSafeType(A_PREPSET, row, PREPSET_SHOT) == DT_INT; }

// One clipboard per document, keyed by the document's address. An entry stays until
// ForgetPrepSetClipboard erases it; otherwise a later document at the same address would find the
// old rows.
std::map<const SceneDoc*, std::unique_ptr<SceneDb>>& Clipboards() {
  static std::map<const SceneDoc*, std::unique_ptr<SceneDb>> boards;
  return boards;
}

std::unique_ptr<SceneDb> EmptyClipboard() {
  auto db = std::make_unique<SceneDb>();
  db->suppress = 1;
  db->MakeNode(A_PREPSET);
  return db;
}

int64_t ShotRuidOf(const SceneDoc& doc, int32_t shot) {
  return ShotRow(doc, shot).Ruid();
}

constexpr const char* kPrpFilter = "Image Preprocessor Prepsets|*.prp";
constexpr const char* kActiveOrNothing = "Either only the active prepset should be selected, or nothing should be selected.";

}  // namespace

// A shot beyond the end of the cache table has no frames to flush, but the document's mesh caches
// are flushed in either case.
void PSMValidateShot::Act() {
  ShotCacheTable& t = DocShotCacheTable(*doc);
  if (shot >= 0 && shot < t.Count()) FlushShotStaleFrames(t, shot, true);
  FlushMeshCaches(*doc);
}

// Phase 0 records are put before an edit and act only on undo; phase 1 records are put after it
// and act only on redo. As undo runs backwards, both flush once the shot's data has already
// changed.
void PSMValidateShot::Undo() {
  if (phase == 0) Act();
}

void PSMValidateShot::Redo() {
  if (phase == 1) Act();
}

SceneDb& PrepSetClipboard(const SceneDoc& doc) {
  std::unique_ptr<SceneDb>& db = Clipboards()[&doc];
  if (!db) db = EmptyClipboard();
  return *db;
}

void ForgetPrepSetClipboard(const SceneDoc& doc) { Clipboards().erase(&doc); }

// A free name is returned unchanged. Row skip is left out of the search, so a freshly copied row
// does not clash with itself.
std::string PrepSetCopyName(const SceneDoc& doc, int32_t shot, const std::string& name, int32_t skip) {
  if (FindPrepSetByName(doc, shot, name.c_str(), skip) < 0) return name;
  std::string base = name;
  int32_t counter = 0;
  const std::string tail = " Copy";
  const size_t mid = name.find(" Copy ");
  // A taken "Sky" tries "Sky Copy", then "Sky Copy 1". A taken "Sky Copy" is cut back to "Sky" and
  // starts at "Sky Copy 1", so the suffix does not pile up.
  if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
    base = name.substr(0, name.size() - tail.size());
    counter = 1;
  } else if (mid != std::string::npos) {
    base = name.substr(0, mid);
    // The 6 steps over " Copy " to the number behind it: a taken "Sky Copy 3" gives base "Sky" and
    // counter 4, so "Sky Copy 4" is tried next.
    counter = std::atoi(name.c_str() + mid + 6) + 1;
  }
  for (;; ++counter) {
    char buf[64];
    std::snprintf(buf, sizeof buf, counter == 0 ? " Copy" : " Copy %d", counter);
    const std::string candidate = base + buf;
    if (FindPrepSetByName(doc, shot, candidate.c_str(), skip) < 0) return candidate;
  }
}

std::string PrepSetTooltip(const SceneDoc& doc, int32_t row) {
  std::string t = SlotText(doc, A_PREPSET, row, PREPSET_DESC);
  if (!t.empty() && t.back() != '\r' && t.back() != '\n') t += "\r\n";
  t += "Affects:";
  // The value -1 means everything and is also the default for a missing cell. Otherwise bits 0-5
  // select the names in array order, so 5 reads "Affects: Rez Blur"; with none of the six set the
  // text ends in "nothing".
  const int32_t a = RowInt(doc, row, PREPSET_AFFECTS, -1);
  if (a == -1) return t + " All";
  const char* names[] = {" Rez", " Color", " Blur", " Lens", " Stab", " ROI"};
  bool any = false;
  for (int32_t i = 0; i < 6; ++i)
    if (a & (1 << i)) t += names[i], any = true;
  return any ? t : t + " nothing";
}

std::string PrepSetPrefsPath() { return FolderFile(UserFolder, "prepsetprefs.prp"); }

// The document may be null; Shot then gives -1 and OnCommand does nothing. Otherwise the manager
// starts on the document's active shot.
PrepSetManager::PrepSetManager(SceneDoc* d, bool m) : doc(d), modal(m), docHooks(CurrentDocHooks()) {
  if (doc) shotRuid = activeRuidSeen = ShotRuidOf(*doc, doc->activeShot);
}

int32_t PrepSetManager::Box(const char* text, int32_t type) { return UiMessageBox("Zentrovue", text, type); }

std::vector<PrepSetShotRow> PrepSetShotRows(const SceneDoc& doc) {
  std::vector<PrepSetShotRow> rows;
  for (int32_t s = 0; s < TableRows(doc, A_SHOT); ++s) {
    // Missing rows are left out, so a position in this list is not a shot row: with shots 0 and 2
    // present, entry 1 is shot 2. Each entry therefore carries its own row number.
    if (!RowExists(doc, A_SHOT, s)) continue;
    Str name;
    const int32_t cam = ShotCameraObject(doc, s);
    if (cam >= 0) GetObjName(doc, cam, name);
    rows.push_back({s, name.Text() ? name.Text() : ""});
  }
  return rows;
}

// Flushes the cached frames at once and leaves no undo record, unlike PrepSetManager::Validate.
void PrepSetFlushShot(SceneDoc& doc, int32_t shot) {
  ShotCacheTable& t = DocShotCacheTable(doc);
  if (shot >= 0 && shot < t.Count()) FlushShotStaleFrames(t, shot, true);
}

void PrepSetManager::OpenPreprocessor() { DoMenuCommand(*doc, IDM_SHOT_IMGPREP, 0); }

// The shot is remembered by its RUID, not its row, and the row is looked up on each call. Callers
// treat a negative result as no shot.
int32_t PrepSetManager::Shot() {
  if (!doc) return -1;
  const int64_t active = ShotRuidOf(*doc, doc->activeShot);
  // A change of the document's active shot since the last call overrides whatever ChooseShot set.
  // While the active shot stays the same, the chosen one holds.
  if (active != activeRuidSeen) {
    activeRuidSeen = active;
    shotRuid = active;
  }
  if (shotRuid == 0) return -1;
  return FindRowByRuid(*doc, shotRuid, A_SHOT, SHOT_RUID);
}

void PrepSetManager::ChooseShot(int32_t shot) {
  const int64_t r = ShotRuidOf(*doc, shot);
  // A RUID of 0 stands for no shot, so such a choice is ignored and the former one kept.
  if (r != 0) shotRuid = r;
}

// Rows come in ascending table order. Click relies on this list matching Rows entry by entry, and
// DeleteSelected relies on the order.
std::vector<int32_t> PrepSetManager::ShotRows() {
  std::vector<int32_t> rows;
  const int32_t s = Shot();
  if (s < 0) return rows;
  const int32_t n = doc->GetSafeCount(A_PREPSET);
  for (int32_t r = 0; r < n; ++r)
    if (IsPrepRow(*doc, r) && doc->GetInt(A_PREPSET, r, PREPSET_SHOT) == s) rows.push_back(r);
  return rows;
}

std::vector<int32_t> PrepSetManager::Selected() {
  std::vector<int32_t> out;
  for (int32_t r : ShotRows())
    if (RowInt(*doc, r, PREPSET_PICKED, 0)) out.push_back(r);
  return out;
}

std::vector<PrepSetManager::ListRow> PrepSetManager::Rows() {
  std::vector<ListRow> out;
  for (int32_t r : ShotRows()) {
    std::string text = SlotText(*doc, A_PREPSET, r, PREPSET_NAME);
    const int32_t kind = RowInt(*doc, r, PREPSET_KIND, 0);
    if (kind == kPrepKindImported) text += " (imported)";
    else if (kind == kPrepKindPrefs) text += " (preference)";
    const bool active = RowInt(*doc, r, PREPSET_ACTIVE, 0) != 0, sel = RowInt(*doc, r, PREPSET_PICKED, 0) != 0;
    // Active and selected together have their own colour, so that case must be tested before
    // either one alone.
    const int32_t color = active && sel ? PREFCOLOR_HIER_SELECTED_ACTIVE
                          : active      ? PREFCOLOR_HIER_ACTIVE
                          : sel         ? PREFCOLOR_AXCTL_SELECTED
                                        : PREFCOLOR_UI_BACKGROUND;
    out.push_back({r, text, color});
  }
  return out;
}

// The row is written only on success; on failure the user has already been told, so callers just
// return.
bool PrepSetManager::ExactlyOne(const char* words, int32_t& row) {
  const std::vector<int32_t> sel = Selected();
  if (sel.size() != 1) {
    Box((std::string("Please pre-select exactly one prepset to ") + words).c_str(), UIB_OK | UII_WARNING);
    return false;
  }
  row = sel[0];
  return true;
}

// The active row is handed back even when the answer is false, and is negative if there is none.
// An empty selection passes with or without an active prepset; with none active, a selected row
// fails.
bool PrepSetManager::ActiveOrNothing(int32_t& active) {
  const std::vector<int32_t> sel = Selected();
  active = FindActivePrepSet(*doc, Shot());
  if (sel.empty() || (sel.size() == 1 && sel[0] == active)) return true;
  Box(kActiveOrNothing, UIB_OK | UII_INFO);
  return false;
}

// Call with phase 0 before changing the shot's settings and with phase 1 after, inside the same
// undo step. A negative shot means every existing shot.
void PrepSetManager::Validate(int32_t shot, int32_t phase) {
  std::vector<int32_t> shots;
  if (shot >= 0) shots.push_back(shot);
  else
    for (int32_t s = 0; s < TableRows(*doc, A_SHOT); ++s)
      if (RowExists(*doc, A_SHOT, s)) shots.push_back(s);
  for (int32_t s : shots) doc->PutUndo(new PSMValidateShot(doc, s, phase));
  // Phase 0 only leaves its records, since nothing has changed yet. Phase 1 also flushes now,
  // because the records act on undo and redo but not on the first run.
  if (phase != 1) return;
  ShotCacheTable& t = DocShotCacheTable(*doc);
  for (int32_t s : shots)
    if (s < t.Count()) FlushShotStaleFrames(t, s, true);
  FlushMeshCaches(*doc);
}

// The entry is a position in the shown list, not a table row. A plain click selects that prepset
// alone, shift adds it to the selection, and ctrl takes it out, even with shift held.
void PrepSetManager::Click(int32_t entry, bool shift, bool ctrl) {
  const std::vector<int32_t> rows = ShotRows();
  if (entry < 0 || entry >= static_cast<int32_t>(rows.size())) return;
  doc->BeginUndoMerge("Select PrepSet");
  if (!shift && !ctrl) ClearPrepSetSelection(*doc, Shot());
  doc->SetInt(ctrl ? 0 : 1, A_PREPSET, rows[size_t(entry)], PREPSET_PICKED);
  doc->AcceptUndo("Select PrepSet");
  RefreshAfterCommand();
}

// The source may be the document itself. Copies go in at the end of the table, so the row numbers
// still to be copied stay valid. Returns false, with no undo step, if there is no shot or nothing
// to copy.
bool PrepSetManager::AppendCopies(const SceneDb& from, const std::vector<int32_t>& rows, const char* undo) {
  const int32_t shot = Shot();
  if (shot < 0 || rows.empty()) return false;
  doc->BeginUndo();
  std::vector<int32_t> made;
  for (int32_t src : rows) {
    // The count is read anew for each copy, because the previous pass has added a row.
    const int32_t n = doc->GetSafeCount(A_PREPSET);
    doc->CopyNodesFrom(1, from, A_PREPSET, n, -1, A_PREPSET, src, -1);
    // The copy must belong to the target shot before its name is chosen below, so that later
    // copies in the same batch see it as taken. It also becomes an inactive scene prepset with a
    // RUID of its own.
    doc->SetInt(shot, A_PREPSET, n, PREPSET_SHOT);
    doc->SetInt(0, A_PREPSET, n, PREPSET_ACTIVE);
    doc->SetInt(kPrepKindScene, A_PREPSET, n, PREPSET_KIND);
    doc->SetLongId(NewRuid(), A_PREPSET, n, PREPSET_RUID);
    doc->SetString(PrepSetCopyName(*doc, shot, SlotText(*doc, A_PREPSET, n, PREPSET_NAME), n).c_str(), A_PREPSET, n, PREPSET_NAME);
    made.push_back(n);
  }
  // The selection moves from the old rows to the new copies, so a following command works on the
  // copies.
  ClearPrepSetSelection(*doc, shot);
  for (int32_t r : made) doc->SetInt(1, A_PREPSET, r, PREPSET_PICKED);
  doc->AcceptUndo(undo);
  return true;
}

void PrepSetManager::Import(const std::string& path, int32_t kind, const char* undo) {
  const int32_t shot = Shot();
  // With allShots set, the target -1 goes to both Validate and the import, so the caches of every
  // shot are covered. Without it, a missing shot ends the command.
  const int32_t target = allShots ? -1 : shot;
  if (target < 0 && !allShots) return;
  doc->BeginUndo();
  Validate(target, 0);
  const int32_t n = ImportPrepSets(*doc, target, kind, path.c_str());
  Validate(target, 1);
  doc->AcceptUndo(undo);
  if (n < 0) Box("This is not a prepset file; nothing was imported.", UIB_OK | UII_WARNING);
}

void PrepSetManager::Activate() {
  const int32_t shot = Shot();
  int32_t d = -1;
  if (shot < 0 || !ExactlyOne("activate", d)) return;
  int32_t c = FindActivePrepSet(*doc, shot);
  // Without an active prepset there is no row to keep the current settings in, so applying another
  // would overwrite them; the user has to agree first. With one active, they are stored in it
  // below.
  if (c < 0 &&
      Box("Possible unsaved changes in the image preprocessor, proceed (YES)? If not (NO), create a new prepset to "
          "contain the current settings before changing to this prepset.",
          UIB_YESNO | UII_QUESTION) != UIA_YES)
    return;
  if (d == c) {
    const int32_t a = Box("Re-activating the same prepset. Click YES to *store* the current settings to the prepset. "
                          "Click NO to *discard* preprocessor changes and reload the prior settings. Click CANCEL to "
                          "do nothing.",
                          UIB_YESNOCANCEL | UII_QUESTION);
    if (a == UIA_CANCEL) return;
    // Dropping c skips the store step, so the prepset's saved values replace the shot's current
    // ones. On YES, c stays and receives the current settings before they are applied again.
    if (a == UIA_NO) c = -1;
  }
  doc->BeginUndo();
  Validate(shot, 0);
  // The outgoing prepset must take the shot's settings before ApplyPrepSet overwrites them; in the
  // other order its unsaved changes would be lost.
  if (c >= 0) CopyShotPreprocessing(*doc, shot, c);
  ApplyPrepSet(*doc, shot, d);
  SetActivePrepSet(*doc, shot, d);
  UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
  Validate(shot, 1);
  doc->AcceptUndo("Activate image preprocessor preset");
}

// Deletes the selected prepsets, once asked.
void PrepSetManager::DeleteSelected() {
  const std::vector<int32_t> sel = Selected();
  if (sel.empty()) {
    Box("No prepsets are selected; select one or more first.", UIB_OK | UII_INFO);
    return;
  }
  if (Box("Delete selected prepset(s)?", UIB_YESNO | UII_QUESTION) != UIA_YES) return;
  doc->BeginUndo();
  // Rows go from highest to lowest, so a deletion cannot shift the number of a row still to be
  // deleted.
  for (auto it = sel.rbegin(); it != sel.rend(); ++it) DeletePrepSet(*doc, *it);
  doc->AcceptUndo("Delete PrepSets");
}

// The selected prepsets to the clipboard.
void PrepSetManager::CopySelected(int32_t shot) {
  std::unique_ptr<SceneDb>& board = Clipboards()[doc];
  // The old content is dropped before the selection is looked at, so copying with nothing selected
  // leaves an empty clipboard.
  board = EmptyClipboard();
  int32_t k = 0;
  for (int32_t r : Selected()) {
    // An active row goes with the shot's settings; the scene stays as it was.
    const bool active = RowInt(*doc, r, PREPSET_ACTIVE, 0) != 0;
    if (active) doc->BeginUndo(), CopyShotPreprocessing(*doc, shot, r);
    // The copy is taken between the temporary store and AbandonUndo, while the row holds the
    // shot's current settings. The counter k fills the new board from row 0 without gaps.
    board->CopyNodesFrom(1, *doc, A_PREPSET, k++, -1, A_PREPSET, r, -1);
    if (active) doc->AbandonUndo();
  }
}

// A new prepset of the shot's present settings, named in the configuration dialog.
void PrepSetManager::NewPrepSet(int32_t shot) {
  int32_t active = -1;
  if (shot < 0 || !ActiveOrNothing(active)) return;
  PrepSetConfig c;
  // Row -1 matches no table row, so the name is checked against all of the shot's prepsets. An
  // affects value of -1 starts with every group on.
  c.doc = doc, c.shot = shot, c.affects = -1, c.row = -1;
  if (!RunConfig(c)) return;
  doc->BeginUndo();
  // The prepset active until now keeps the current settings before the new one takes over. The new
  // row gets the same settings, so the image does not change and no cache flush is needed.
  if (active >= 0) CopyShotPreprocessing(*doc, shot, active);
  const int32_t r = AddPrepSet(*doc, shot, c.name.Text() ? c.name.Text() : "");
  doc->SetString(c.description.Text() ? c.description.Text() : "", A_PREPSET, r, PREPSET_DESC);
  doc->SetInt(c.affects, A_PREPSET, r, PREPSET_AFFECTS);
  CopyShotPreprocessing(*doc, shot, r);
  SetActivePrepSet(*doc, shot, r);
  ClearPrepSetSelection(*doc, shot);
  doc->SetInt(1, A_PREPSET, r, PREPSET_PICKED);
  doc->AcceptUndo("New image preprocessor preset");
}

// The one selected prepset's name, description and reach, in the configuration dialog.
void PrepSetManager::AlterPrepSet(int32_t shot) {
  int32_t r = -1;
  if (shot < 0 || !ExactlyOne("rename or alter", r)) return;
  PrepSetConfig c;
  // Passing the row lets the prepset keep its own name in the duplicate check.
  c.doc = doc, c.shot = shot, c.row = r;
  c.name.Assign(SlotText(*doc, A_PREPSET, r, PREPSET_NAME).c_str());
  c.description.Assign(SlotText(*doc, A_PREPSET, r, PREPSET_DESC).c_str());
  c.affects = RowInt(*doc, r, PREPSET_AFFECTS, -1);
  // The dialog works on a copy of the values, so cancelling leaves the row untouched and makes no
  // undo step.
  if (!RunConfig(c)) return;
  doc->BeginUndo();
  doc->SetString(c.name.Text() ? c.name.Text() : "", A_PREPSET, r, PREPSET_NAME);
  doc->SetString(c.description.Text() ? c.description.Text() : "", A_PREPSET, r, PREPSET_DESC);
  doc->SetInt(c.affects, A_PREPSET, r, PREPSET_AFFECTS);
  doc->AcceptUndo("Rename/alter preset");
}

// The shot's preprocessor back to its defaults (an active prepset with it, once asked).
void PrepSetManager::ResetPreprocessor(int32_t shot) {
  int32_t active = -1;
  if (shot < 0 || !ActiveOrNothing(active)) return;
  if (active >= 0 &&
      Box("This will reset the current prepset. If you want to reset the image preprocessor without changing the "
          "current prepset, Deactivate first.",
          UIB_OKCANCEL | UII_QUESTION) != UIA_OK)
    return;
  doc->BeginUndo();
  // The reset is enclosed by the two Validate calls, so undo and redo also discard the frames made
  // with the other settings.
  Validate(shot, 0);
  ResetShotPreprocessing(*doc, shot);
  InitShotStabParams(*doc, shot, false);
  UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
  Validate(shot, 1);
  doc->AcceptUndo("Reset image preprocessor");
}

void PrepSetManager::Deactivate(int32_t shot) {
  int32_t active = -1;
  if (shot < 0 || !ActiveOrNothing(active)) return;
  if (active < 0) {
    Box("There must be an active prepset to deactivate.", UIB_OK | UII_INFO);
    return;
  }
  doc->BeginUndo();
  // Only the active mark is cleared. The shot keeps its settings, so no frames have to be flushed.
  doc->SetInt(0, A_PREPSET, active, PREPSET_ACTIVE);
  doc->AcceptUndo("Deactivate prepset.");
}

// The designated prepsets written as the preference prepsets, once asked.
void PrepSetManager::SaveAsPreferences(int32_t shot) {
  if (shot < 0) return;
  // This first call passes no path, and its result serves only as the count in the question. The
  // file is written by the second call, after the user agrees.
  const int32_t n = ExportPrepSets(*doc, shot, writeMode, nullptr);
  char text[160];
  if (n > 0)
    std::snprintf(text, sizeof text,
                  "Save %d designated prepsets as preferences, overwriting existing prepset preferences?", n);
  else
    std::snprintf(text, sizeof text, "There aren't any such prepsets!!! Clear existing prepset preferences?");
  if (Box(text, UIB_YESNO | UII_QUESTION) != UIA_YES) return;
  if (ExportPrepSets(*doc, shot, writeMode, PrepSetPrefsPath().c_str()) < 0)
    Box("Write operation failed?", UIB_OK | UII_WARNING);
}

// The kind picked in the label list on the selected (or the active) prepsets.
void PrepSetManager::SetKind(int32_t shot) {
  // List rows 1 to 3 stand for kinds 0 to 2, hence the minus one below. The choice returns to 0 on
  // both ways out, so it is used once.
  if (shot < 0 || labelRow < 1 || labelRow > 3) {
    labelRow = 0;
    return;
  }
  std::vector<int32_t> rows = Selected();
  if (rows.empty() && FindActivePrepSet(*doc, shot) >= 0) rows.push_back(FindActivePrepSet(*doc, shot));
  doc->BeginUndo();
  for (int32_t r : rows) doc->SetInt(labelRow - 1, A_PREPSET, r, PREPSET_KIND);
  doc->AcceptUndo("Set kind of prepset(s)");
  labelRow = 0;
}

// A prepset file read, or written in the write mode; false when the file
// dialog was cancelled.
bool PrepSetManager::FileCommand(bool save, int32_t shot) {
  Str path;
  path.Assign(lastFile.c_str());
  // The dialog starts from the last file used. That name is replaced only after a file is chosen,
  // so cancelling keeps it.
  if (!docHooks.AskFileName(*doc, save, path, kPrpFilter,
                          save ? "Write Image Preprocessor Prepset (.prp) File"
                               : "Open Image Preprocessor Prepset File",
                          PrefFolderText(PREF_FOLDER_PREPSETLIB).c_str()) ||
      path.Len() == 0)
    return false;  // cancelled: no refresh
  lastFile = path.Text();
  if (!save) {
    Import(lastFile, kPrepKindImported, "Import prepsets from file");
    return true;
  }
  // Having no shot counts as -1 and so gives the failure message, while 0 prepsets is reported as
  // a normal write.
  const int32_t n = shot < 0 ? -1 : ExportPrepSets(*doc, shot, writeMode, lastFile.c_str());
  char text[64];
  std::snprintf(text, sizeof text, "Wrote %d prepsets.", n);
  if (n >= 0) Box(text, UIB_OK | UII_INFO);
  else Box("Write operation failed?", UIB_OK | UII_WARNING);
  return true;
}

// Cases that break end in a refresh of the window, even if the command itself was declined. The
// early returns skip it.
void PrepSetManager::OnCommand(int32_t control, int32_t code) {
  if (!doc) return;
  const int32_t shot = Shot();
  auto selectAll = [&](const char* undo, int32_t how) {  // 0 none, 1 all, 2 invert
    if (shot < 0) return;
    doc->BeginUndo();
    for (int32_t r : ShotRows())
      doc->SetInt(how == 2 ? !RowInt(*doc, r, PREPSET_PICKED, 0) : how, A_PREPSET, r, PREPSET_PICKED);
    doc->AcceptUndo(undo);
  };
  switch (control) {
    case 2356: return;  // the window calls ChooseShot with the chosen shot
    case 2357:
      if (code == 2) Activate();  // double-click
      break;
    case 2358: selectAll("Unselect all prepsets", 0); break;
    case 2359: selectAll("Select all prepsets", 1); break;
    case 2360: selectAll("Invert prepset selection", 2); break;
    case 2361: DeleteSelected(); break;
    case 2362: CopySelected(shot); break;
    case 2363: {
      // A document with nothing copied yet gets an empty board here, so no rows are found and
      // AppendCopies makes no change.
      SceneDb& board = PrepSetClipboard(*doc);
      std::vector<int32_t> rows;
      for (int32_t r = 0; r < board.GetSafeCount(A_PREPSET); ++r)
        if (IsPrepRow(board, r)) rows.push_back(r);
      AppendCopies(board, rows, "Paste PrepSets from clipboard");
      break;
    }
    case 2364: {
      if (shot < 0) break;
      std::vector<int32_t> sel = Selected();
      // With nothing selected, the active prepset is duplicated instead; if there is none either,
      // the empty list makes AppendCopies do nothing.
      if (sel.empty() && FindActivePrepSet(*doc, shot) >= 0) sel.push_back(FindActivePrepSet(*doc, shot));
      AppendCopies(*doc, sel, "Duplicate PrepSets");
      break;
    }
    case 2365: NewPrepSet(shot); break;
    case 2366: AlterPrepSet(shot); break;
    case 2367: Activate(); break;
    case 2368: ResetPreprocessor(shot); break;
    case 2369: Deactivate(shot); break;
    case 2370: Import(PrepSetPrefsPath(), kPrepKindPrefs, "Import prepsets from your preferences"); break;
    case 2371:
    case 2372:
      // False means the file dialog was cancelled, so nothing has changed and the refresh is
      // skipped.
      if (!FileCommand(control == 2372, shot)) return;
      break;
    case 2373: SaveAsPreferences(shot); break;
    case 2374: writeMode = -1; break;
    case 2375: writeMode = 0; break;
    case 2376: writeMode = 1; break;
    case 2377: writeMode = 2; break;
    case 2379: writeMode = -2; break;
    case 2382: allShots = !allShots; break;
    case 2383: SetKind(shot); break;
    case 2386: {
      int32_t active = -1;
      if (shot < 0 || !ActiveOrNothing(active)) break;
      OpenPreprocessor();
      break;
    }
    case 1406:
    case 1407:
      if (control == 1406) doc->UndoStep();
      else doc->RedoStep();
      // Undo or redo can change any part of the scene, not only prepsets, so the active object is
      // refreshed as well as this window.
      RefreshActiveObject(*doc);
      break;
    default: return;
  }
  RefreshAfterCommand();
}

// The window is shown through a hook; if that fails, the hook's reason goes to the user and the
// result is false.
bool OpenPrepSetManager(SceneDoc& doc, void* owner) {
  std::string why;
  if (CurrentPrepUIHooks().ShowPrepSetManager(doc, owner, why)) return true;
  UiMessageBox("Zentrovue", why.c_str(), UIB_OK | UII_WARNING);
  return false;
}

void InstallPrepSetManagerCommand() {
  RegisterMenuCommand(IDM_SHOT_PREPSETMGR, [](SceneDoc& d, int32_t) { OpenPrepSetManager(d, nullptr); });
}
