/*
 * Edits an image list in memory and writes it to its file after each change, with the shot
 * following if the reader is tied to one. EditIflList opens the session: it keeps the file's
 * original bytes, ties the reader to the shot, and hands it to the editor hook, which may use the
 * SurveyList functions. Accepting updates the shot's aspect; cancelling puts the bytes back and
 * undoes the document's changes. An untied reader changes only the file.
 */
#include "shots/surveylist.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/safefile.h"
#include "foundation/uihooks.h"
#include "imageio/ifl.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"

namespace {

const char kEditorTitle[] = "Zentrovue Image Sequence Editor";

// Callers test this before touching the document, since a list can be edited with no shot, and a
// shot index may lie outside the table.
bool Tied(IFLReader& r) { return r.doc && r.shot >= 0 && r.shot < TableRows(*r.doc, A_SHOT); }

// Writes the list to its file; the next change writes it again when this fails.
void WriteList(IFLReader& r) { WriteIflList(&r, r.ListPath().Text()); }

void ShowFrame(IFLReader& r, int32_t selected, bool fit) {
  SceneDoc& doc = *r.doc;
  // The shot is reloaded before the frame is set and redrawn, so that the redraw works from the
  // changed list.
  DocShotCacheTable(doc).ReloadShot(r.shot);
  SetCurrentFrame(doc, selected);
  if (fit) CurrentShotSetupHooks().FitTimeBar(doc);
  CurrentShotSetupHooks().RedrawAll(doc);
}

// The shot follows a change of the names.
void ShotFollowsCount(IFLReader& r, int32_t selected) {
  if (!Tied(r)) return;
  r.doc->BeginUndo();
  SetShotFrameCountFromList(r);
  r.doc->AcceptUndo("Survey list");
  ShowFrame(r, selected, true);
}

// Writes bytes over a file through a temporary beside it.
bool RestoreBytes(const char* path, const void* data, int64_t size) {
  std::string temp;
  const int fd = CreateTempBeside(path, temp);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  int64_t left = size;
  bool ok = true;
  while (left > 0 && ok) {
    const ssize_t n = write(fd, p, static_cast<size_t>(left));
    // A write interrupted by a signal is retried; a short write just advances p and lowers left,
    // so the loop goes on with the remainder.
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) p += n, left -= n;
  }
  // The data is flushed and the descriptor closed before the replacement, so a failed write never
  // takes the place of the existing file. After any failure the temporary is removed.
  if (ok) ok = fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  std::string error;
  if (ok) ok = ReplaceWithTemp(temp, path, nullptr, error);
  if (!ok) unlink(temp.c_str());
  return ok;
}

// The whole file, which may be empty; false when it cannot be read.
bool ReadBytes(const char* path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  out = s.str();
  // Streaming an empty file sets the fail state on s, not on f, so testing f.bad() lets an empty
  // file count as read.
  return !f.bad();
}

}  // namespace

void SetShotFrameCountFromList(IFLReader& r) {
  if (!Tied(r) || r.NameCount() == 0) return;
  SceneDoc& doc = *r.doc;
  const int32_t n = r.NameCount();
  // Frames count from 0, so 12 names give an End and a playLast of 11 but a frame count of 12.
  ShotEdit(doc, r.shot).SetEnd(n - 1);
  doc.playLast = n - 1;
  ShotEdit(doc, r.shot).SetFrameCount(n);
}

int32_t SurveyListDelete(IFLReader& r, int32_t selected) {
  const int32_t n = r.NameCount();
  // The last remaining name can't be deleted, so the list keeps at least one frame.
  if (n <= 1 || selected < 0 || selected >= n) return -1;
  r.RemoveName(selected);
  MeasureFrames(&r);
  WriteList(r);
  // The selection stays at its index, now the following name, or steps back at the end: deleting
  // index 4 of 5 selects 3.
  const int32_t sel = selected < r.NameCount() ? selected : r.NameCount() - 1;
  ShotFollowsCount(r, sel);
  return sel;
}

int32_t SurveyListAdd(IFLReader& r, int32_t selected, const std::vector<std::string>& files) {
  if (files.empty()) return -1;
  // New files go after the selection, or at the end when there is none. With index 2 selected, two
  // files land at 3 and 4, and 4 is returned.
  int32_t at = selected >= 0 && selected < r.NameCount() ? selected + 1 : r.NameCount();
  MeasureFrames(&r);  // sizes in step before inserting
  for (const std::string& f : files) r.InsertName(at++, f.c_str());
  MeasureFrames(&r);
  WriteList(r);
  ShotFollowsCount(r, at - 1);
  return at - 1;
}

int32_t SurveyListMoveUp(IFLReader& r, int32_t selected) {
  if (selected < 1 || selected >= r.NameCount()) return -1;
  // Both moves pass the upper index of the two neighbours. The number of names is unchanged, so
  // the shot's range is left alone and no undo group is needed.
  r.SwapNames(selected - 1);
  WriteList(r);
  if (Tied(r)) ShowFrame(r, selected - 1, false);
  return selected - 1;
}

int32_t SurveyListMoveDown(IFLReader& r, int32_t selected) {
  if (selected < 0 || selected + 1 >= r.NameCount()) return -1;
  r.SwapNames(selected);
  WriteList(r);
  if (Tied(r)) ShowFrame(r, selected + 1, false);
  return selected + 1;
}

void SurveyListSelect(IFLReader& r, int32_t selected) {
  if (!Tied(r) || selected < 0) return;
  SetCurrentFrame(*r.doc, selected);
  CurrentShotSetupHooks().RedrawAll(*r.doc);
}

bool SurveyListAccept(IFLReader& r) {
  if (WriteIflList(&r, r.ListPath().Text())) return true;
  std::string text = std::string("Couldn't write the IFL file ") + r.ListPath().Text() + ": " + std::strerror(errno);
  CurrentShotSetupHooks().ErrorLog(text.c_str());
  UiMessageBox(kEditorTitle, text.c_str(), UIB_OK | UII_WARNING);
  return false;
}

// Without an override there is no dialog: the list is written at once, and 1 reports success, the
// one answer EditIflList treats as OK.
int32_t ShotSetupHooks::RunSurveyEditor(SceneDoc& doc, IFLReader& edited) {
  (void)doc;
  return SurveyListAccept(edited) ? 1 : 2;
}

bool EditSurveyShotList(SceneDoc& doc, int32_t shot) {
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  if (ShotRow(doc, shot).Int(SHOT_SURVEY, 0) == 0) {
    UiMessageBox(kEditorTitle, "Only survey-style shot image lists can be edited", UIB_OKCANCEL | UII_WARNING);
    return false;
  }
  // The shot's name serves as the path of its list file.
  Str name = ShotRow(doc, shot).Name();
  return EditIflList(doc, shot, name.Text());
}

bool EditIflList(SceneDoc& doc, int32_t shot, const char* path) {
  IFLReader edited, untouched;
  std::string original;
  // The original bytes are read before the editor runs, because list edits reach the file
  // immediately and a cancel could not recover them otherwise.
  if (!ReadBytes(path, original) || !ReadIflList(&edited, path) || !ReadIflList(&untouched, path)) {
    UiMessageBox(kEditorTitle, "Couldn't read the IFL file", UIB_OKCANCEL | UII_WARNING);
    return false;
  }
  doc.BeginDialogUndo();
  double oldAspect = 0;
  if (shot >= 0) {
    edited.doc = &doc;
    edited.shot = shot;
    oldAspect = ShotRow(doc, shot).Aspect(0.0);
  }
  MeasureFrames(&edited);
  ShotSetupHooks& hooks = CurrentShotSetupHooks();
  const bool ok = hooks.RunSurveyEditor(doc, edited) == 1;
  if (ok) {
    if (shot >= 0) {
      doc.BeginUndo();
      ShotEdit(doc, shot).SetRefAspect(edited.Aspect());
      // The old aspect was taken before the editor ran; the splines are rescaled only if the
      // list's aspect really differs.
      if (edited.Aspect() != oldAspect) {
        UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
        hooks.RescaleSplinesForAspect(doc, shot, oldAspect);
      }
      doc.AcceptUndo("Fix up aspect");
    }
    doc.AcceptDialogUndo("Edit IFL");
  } else {
    // the file goes back to the bytes it held before the editor opened
    if (!RestoreBytes(path, original.data(), static_cast<int64_t>(original.size()))) {
      std::string text = std::string("Couldn't restore the IFL file ") + path;
      hooks.ErrorLog(text.c_str());
      UiMessageBox(kEditorTitle, text.c_str(), UIB_OK | UII_WARNING);
    }
    doc.CancelDialogUndo();
  }
  // Done after OK and cancel alike, since in both cases the file may have been rewritten since the
  // shot was last loaded.
  if (shot >= 0) DocShotCacheTable(doc).ReloadShot(shot);
  hooks.RedrawAll(doc);
  return ok;
}
