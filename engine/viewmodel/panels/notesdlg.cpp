/*
 * Reads the current note into a view for the controls and turns their edits into undo steps on
 * that note's row. The row is looked up afresh through CurrentNoteRow for each action, and edits
 * do nothing when it is negative; creating needs no current note. Moving between notes changes the
 * current note and perhaps the frame, with no undo group opened for the move. Spinner edits run
 * through SpinnerDragStep, with gDragged carrying the open drag from one notification to the next.
 */
#include "viewmodel/panels/notesdlg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/spindrag.h"

// The length is fixed in the header: an entry beyond kNoteTipCount does not compile, and a missing
// one leaves an element with id 0 and null text.
const NoteTip kNoteTips[kNoteTipCount] = {
    {IDC_NOTE_TEXT, "Text to be displayed in the note"},
    {IDC_NOTE_COLOR, "Background color of the note"},
    {IDC_NOTE_CREATE, "Create a new note"},
    {IDC_NOTE_DELETE, "Delete this note"},
    {IDC_NOTE_SHOT, "Set the camera/shot for this note --- can be for ALL"},
    {IDC_NOTE_SHOWN, "Whether note is shown or not"},
    {IDC_NOTE_BEGIN, "First frame that the note is shown"},
    {IDC_NOTE_END, "Last frame that the note is shown"},
    {IDC_NOTE_BEGIN_HERE, "Set the first frame to the current frame"},
    {IDC_NOTE_END_HERE, "Set the last frame to the current frame"},
    {IDC_NOTE_BACK, "Go back to the previous note"},
    {IDC_NOTE_NEXT, "Go to the next note"},
    {IDC_NOTE_GO, "Go to this note's starting frame"},
    {IDC_NOTE_STATIONARY, "ON: Pans and zooms ignored. OFF: Sticks to location on image."},
};

namespace {

int32_t gDragged = 0;

void LogError(const char* text) {
  if (AppErrorLog) AppErrorLog->Add(text);
}

int32_t NoteInt(const SceneDoc& doc, int32_t row, int32_t attr, int32_t dflt) {
  return RowRead(doc, A_NOTE, row).Int(attr, dflt);
}

int32_t ClampFrame(int32_t f) { return std::clamp(f, 0, kNoteFrameMax); }

// One change of the current note's row in its own undo group.
template <typename F>
bool Step(SceneDoc& doc, const char* name, F&& f) {
  // Looked up before the group opens, so a note that is gone leaves no empty undo group behind.
  const int32_t row = CurrentNoteRow(doc);
  if (row < 0) return false;
  doc.BeginUndo();
  f(row);
  doc.AcceptUndo(name);
  return true;
}

bool SetInt(SceneDoc& doc, int32_t attr, int32_t value, const char* name) {
  const int32_t row = CurrentNoteRow(doc);
  // The fallback value + 1 can never equal value, so an attribute that is not stored counts as a
  // change and gets written.
  if (row < 0 || NoteInt(doc, row, attr, value + 1) == value) return false;
  return Step(doc, name, [&](int32_t r) { doc.SetInt(value, A_NOTE, r, attr); });
}

// The first note, in row order, of the shot (-1: of every shot); -1 none.
int32_t FirstNoteOf(const SceneDoc& doc, int32_t shot) {
  // The comparison is exact: -1 finds only notes meant for every shot, not a note of just any
  // shot.
  for (int32_t r = 0; r < SceneNoteCount(doc); ++r)
    if (GetNoteShot(doc, r) == shot) return r;
  return -1;
}

// Adds a note as "Add Note" does and makes it current.
void Create(SceneDoc& doc) {
  int32_t row = -1;
  doc.BeginUndo();
  row = AddNote(doc);
  doc.AcceptUndo("Add note");
  // The new note becomes current by its identity, not its row, and only after the undo group has
  // closed.
  SetCurrentNote(doc, GetNoteRuid(doc, row));
}

bool Delete(SceneDoc& doc) {
  const int32_t row = CurrentNoteRow(doc);
  if (row < 0) return false;
  // Read while the row still exists, because the shot decides which note becomes current
  // afterwards.
  const int32_t shot = GetNoteShot(doc, row);
  doc.BeginUndo();
  DeleteNote(doc, row);
  doc.AcceptUndo("Deleted note");
  // Prefers a remaining note of the same shot, then one meant for every shot; with neither,
  // identity 0 is set.
  int32_t next = FirstNoteOf(doc, shot);
  if (next < 0) next = FirstNoteOf(doc, -1);
  SetCurrentNote(doc, next >= 0 ? GetNoteRuid(doc, next) : 0);
  return true;
}

bool StepTo(SceneDoc& doc, int32_t dir) {
  const int32_t row = CurrentNoteRow(doc);
  if (row < 0) return false;
  const std::vector<int32_t> order = NoteStepOrder(doc);
  const auto at = std::find(order.begin(), order.end(), row);
  if (at == order.end()) return false;
  // Stepping does not wrap round: in the order {4, 1, 7} with row 7 current, dir +1 gives k = 3,
  // which is refused.
  const std::ptrdiff_t k = (at - order.begin()) + dir;
  if (k < 0 || k >= static_cast<std::ptrdiff_t>(order.size())) return false;
  const int32_t to = order[static_cast<size_t>(k)];
  SetCurrentNote(doc, GetNoteRuid(doc, to));
  const int32_t b = NoteInt(doc, to, NOTE_BEGIN, 0), e = NoteInt(doc, to, NOTE_END, 0);
  // Moves the frame only when the note would not cover it. For a note over 20 to 50, frame 35
  // stays and frame 60 becomes 20.
  if (doc.currentFrame < b || doc.currentFrame > e) SetCurrentFrame(doc, b);
  return true;
}

}  // namespace

NoteSettingsView NoteSettingsValues(const SceneDoc& doc) {
  NoteSettingsView v;
  const int32_t row = CurrentNoteRow(doc);
  if (row < 0) return v;
  v.row = row;
  char title[64];
  std::snprintf(title, sizeof title, "Note%d Settings", NoteInt(doc, row, NOTE_NUMBER, 0));
  v.title = title;
  v.text = NoteText(doc, row);
  v.color = NoteColorOr(doc, row, kNoteDefaultColor);
  v.defaultColor = v.color == kNoteDefaultColor;
  v.begin = ClampFrame(NoteInt(doc, row, NOTE_BEGIN, 0));
  v.end = ClampFrame(NoteInt(doc, row, NOTE_END, 0));
  v.shown = NoteInt(doc, row, NOTE_SHOWN, 0);
  v.stationary = GetNoteStationary(doc, row);
  const int32_t shots = TableRows(doc, A_SHOT);
  for (int32_t s = 0; s < shots; ++s) {
    Str name;
    // A shot without a camera still adds an entry, an empty one, so that an entry's index equals
    // its shot row.
    const int32_t cam = ShotCameraObject(doc, s);
    if (cam >= 0) GetObjName(doc, cam, name);
    v.shots.emplace_back(name.Text() ? name.Text() : "");
  }
  v.shots.emplace_back("All");
  const int32_t shot = GetNoteShot(doc, row);
  // "All" follows the last shot, so with 3 shots a note for every shot shows entry 3.
  v.shotIndex = shot >= 0 ? shot : shots;
  return v;
}

std::string NoteTextToStore(const std::string& text) {
  std::string t = text;
  while (!t.empty() && (t.back() == '\r' || t.back() == '\n')) t.pop_back();
  return t;
}

bool NoteCommitText(SceneDoc& doc, const std::string& text, const char* undoName) {
  const int32_t row = CurrentNoteRow(doc);
  if (row < 0) return false;
  // Trimmed before the comparison, so a line break typed at the end records no step.
  const std::string t = NoteTextToStore(text);
  if (t == NoteText(doc, row)) return false;
  return Step(doc, undoName, [&](int32_t r) { doc.SetString(t.c_str(), A_NOTE, r, NOTE_TEXT); });
}

std::vector<int32_t> NoteStepOrder(const SceneDoc& doc) {
  std::vector<int32_t> rows;
  const int32_t cur = CurrentNoteRow(doc);
  if (cur < 0) return rows;
  int32_t shot = GetNoteShot(doc, cur);
  if (shot < 0) shot = doc.activeShot;
  std::vector<std::tuple<int32_t, int32_t, int64_t, int32_t>> keyed;
  for (int32_t r = 0; r < SceneNoteCount(doc); ++r) {
    const int32_t s = GetNoteShot(doc, r);
    // A negative shot means the note belongs to every shot, so it is kept whichever shot is being
    // stepped through.
    if (s >= 0 && s != shot) continue;
    keyed.emplace_back(NoteInt(doc, r, NOTE_BEGIN, 0), NoteInt(doc, r, NOTE_END, 0), GetNoteRuid(doc, r), r);
  }
  // Tuples compare from left to right: (10, 50), (10, 30) and (5, 90) sort to (5, 90), (10, 30),
  // (10, 50). The row is last and is carried along to be picked out below.
  std::sort(keyed.begin(), keyed.end());
  for (const auto& k : keyed) rows.push_back(std::get<3>(k));
  return rows;
}

bool NoteSettingsCommand(SceneDoc& doc, int32_t id, int32_t value, const std::string& text) {
  switch (id) {
    case IDC_NOTE_COLOR: return SetInt(doc, NOTE_COLOR, value, "Set note color");
    case IDC_NOTE_DELETE: return Delete(doc);
    case IDC_NOTE_SHOT: {
      const int32_t row = CurrentNoteRow(doc);
      if (row < 0) return false;
      // An entry that is no shot row becomes -1, every shot. With 3 shots, entry 3 ("All") and -1
      // for no entry both end there.
      const int32_t shot = value >= 0 && value < TableRows(doc, A_SHOT) ? value : -1;
      if (shot == GetNoteShot(doc, row)) return false;
      return Step(doc, "Set note shot", [&](int32_t r) { SetNoteShot(doc, r, shot); });
    }
    case IDC_NOTE_SHOWN: return SetInt(doc, NOTE_SHOWN, value ? 1 : 0, "Set note shown");
    case IDC_NOTE_STATIONARY: return SetInt(doc, NOTE_STATIONARY, value ? 1 : 0, "Set note stationary");
    case IDC_NOTE_BEGIN_HERE:
      return Step(doc, "Set note start frame", [&](int32_t r) { SetNoteBegin(doc, r, doc.currentFrame); });
    case IDC_NOTE_END_HERE:
      return Step(doc, "Set note end frame", [&](int32_t r) { SetNoteEnd(doc, r, doc.currentFrame); });
    case IDC_NOTE_GO: {
      const int32_t row = CurrentNoteRow(doc);
      if (row < 0) return false;
      SetCurrentFrame(doc, NoteInt(doc, row, NOTE_BEGIN, 0));
      return true;
    }
    case IDC_NOTE_CREATE: Create(doc); return true;
    case IDC_NOTE_BACK:
    case IDC_NOTE_NEXT: {
      // The text must be stored before stepping, since it belongs to the note being left. StepTo
      // stands first in the return so that it runs even when text was written, and wrote keeps the
      // answer true when there is no note to step to.
      const bool wrote = NoteCommitText(doc, text, "Set note test");
      return StepTo(doc, id == IDC_NOTE_BACK ? -1 : 1) || wrote;
    }
    default: return false;
  }
}

bool NoteSettingsSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value) {
  if (id != IDC_NOTE_BEGIN && id != IDC_NOTE_END) {
    LogError("Note Settings: a notification came from a control that is not one of its spinners; it was ignored.");
    return false;
  }
  const bool begin = id == IDC_NOTE_BEGIN;
  // SpinnerDragStep receives the edit as a function, and the row is looked up when that function
  // runs, so a note that has gone by then is not written.
  return SpinnerDragStep(doc, gDragged, id, flags, "Note Settings", begin ? "Note starting frame" : "Note ending frame",
                         [&] {
                           const int32_t row = CurrentNoteRow(doc);
                           // Rounds to the nearest whole frame and then limits it: 12.6 gives 13
                           // and -3 gives 0.
                           const int32_t f = ClampFrame(static_cast<int32_t>(std::lround(value)));
                           if (row >= 0) doc.SetInt(f, A_NOTE, row, begin ? NOTE_BEGIN : NOTE_END);
                         });
}

int32_t NoteDragControl() { return gDragged; }
