/*
 * Keeps notes as rows of A_NOTE and remembers, outside the scene, which note each document has
 * current. NewNote makes a row of fixed defaults, and AddNote then fits it to the active shot and
 * current frame. The row getters and setters check their row through ValidRow and otherwise answer
 * a neutral value or do nothing. Links to shots and to the current note are held as identities and
 * turned into rows only when asked for, so they survive rows moving.
 */
#include "scene/notes.h"

#include <map>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "prefs/prefs.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "foundation/hookslot.h"

namespace {

NoteHooks gHeadless;
// Keyed by the document's address and kept out of the scene tables, so changing the current note
// records no undo.
std::map<const SceneDoc*, int64_t> gCurrent;
NoteHooks* gHooks = &gHeadless;

// The type is tested before the count, so a document without a note table fails the check like a
// bad row does. A failure also raises the assert, so callers should not use this to probe for
// rows.
bool ValidRow(const SceneDoc& doc, int32_t row) {
  const bool ok = doc.GetSafeType(A_NOTE) == DT_NOD && row >= 0 && row < doc.GetCount(A_NOTE);
  ZV_ASSERT_TEXT(ok, "row >= 0 && row < GetCount(A_NOTE)");
  return ok;
}

int32_t ShotInt(const SceneDoc& doc, int32_t shot, int32_t attr, int32_t dflt) {
  return DatumValueOr<int32_t>(SafeNodeAt(doc, A_SHOT, shot, attr), DT_INT, dflt);
}

}  // namespace

NoteHooks* SetNoteHooks(NoteHooks* hooks) {
  return SwapHooks(gHooks, &gHeadless, hooks);
}

NoteHooks& CurrentNoteHooks() { return *gHooks; }

int32_t NewNote(SceneDoc& doc) {
  if (doc.GetSafeType(A_NOTE) != DT_NOD) doc.MakeNode(A_NOTE);
  const int32_t row = doc.GetCount(A_NOTE);
  // The counter holds the number to hand out: a new scene starts it at 1, so the first note gets 1
  // and leaves 2. DeleteNote does not lower it, so after deleting note 3 the next is still 4.
  const int32_t number = DatumValueOr<int32_t>(SafeNodeAt(doc, A_SCENE, SCENE_NEXTNOTE), DT_INT, 0);
  doc.SetInt(number + 1, A_SCENE, SCENE_NEXTNOTE);
  doc.MakeNode(A_NOTE, row);
  doc.SetLongId(NewRuid(), A_NOTE, row, NOTE_RUID);
  doc.SetInt(number, A_NOTE, row, NOTE_NUMBER);
  doc.SetString("Double-click to enter text", A_NOTE, row, NOTE_TEXT);
  const Point pos(-0.95, -0.95);
  doc.SetValue(DT_POINT, &pos, sizeof pos, A_NOTE, row, NOTE_POS);
  doc.SetInt(1, A_NOTE, row, NOTE_SHOWN);
  doc.SetLongId(0, A_NOTE, row, NOTE_SHOT);
  doc.SetInt(0, A_NOTE, row, NOTE_BEGIN);
  doc.SetInt(0, A_NOTE, row, NOTE_END);
  doc.SetInt(kNoteDefaultColor, A_NOTE, row, NOTE_COLOR);
  doc.MakeNode(A_NOTE, row, NOTE_UATTR);
  doc.SetInt(PrefInt(PREF_noteStationary, 0), A_NOTE, row, NOTE_STATIONARY);
  return row;
}

void DeleteNote(SceneDoc& doc, int32_t row) {
  // The current-note entry is left alone: its identity then finds no row and CurrentNoteRow
  // answers -1.
  if (ValidRow(doc, row)) doc.DeleteItems(1, A_NOTE, row);
}

int64_t GetNoteRuid(const SceneDoc& doc, int32_t row) {
  return ValidRow(doc, row) ? DatumValueOr<int64_t>(SafeNodeAt(doc, A_NOTE, row, NOTE_RUID), DT_LONGID, 0) : 0;
}

// Begin and end are written separately and not compared, so keeping them in order is up to the
// caller.
void SetNoteBegin(SceneDoc& doc, int32_t row, int32_t frame) {
  if (ValidRow(doc, row)) doc.SetInt(frame, A_NOTE, row, NOTE_BEGIN);
}

void SetNoteEnd(SceneDoc& doc, int32_t row, int32_t frame) {
  if (ValidRow(doc, row)) doc.SetInt(frame, A_NOTE, row, NOTE_END);
}

Point GetNotePoint(const SceneDoc& doc, int32_t row) {
  if (!ValidRow(doc, row)) return Point();
  return DatumValueOr<Point>(SafeNodeAt(doc, A_NOTE, row, NOTE_POS), DT_POINT, Point());
}

void SetNotePoint(SceneDoc& doc, int32_t row, const Point& p) {
  // Stored as given; only NotePositionForShot limits a position to -1..1.
  if (ValidRow(doc, row)) doc.SetValue(DT_POINT, &p, sizeof p, A_NOTE, row, NOTE_POS);
}

int32_t GetNoteStationary(const SceneDoc& doc, int32_t row) {
  if (!ValidRow(doc, row)) return 0;
  return DatumValueOr<int32_t>(SafeNodeAt(doc, A_NOTE, row, NOTE_STATIONARY), DT_INT, 0);
}

void SetNoteShot(SceneDoc& doc, int32_t row, int32_t shot) {
  if (!ValidRow(doc, row)) return;
  int64_t id = 0;
  // A shot row without a readable identity leaves id at 0, which ties the note to every shot, just
  // as a negative shot does.
  if (shot >= 0) id = DatumValueOr<int64_t>(SafeNodeAt(doc, A_SHOT, shot, SHOT_RUID), DT_LONGID, 0);
  doc.SetLongId(id, A_NOTE, row, NOTE_SHOT);
}

int32_t GetNoteShot(const SceneDoc& doc, int32_t row) {
  if (!ValidRow(doc, row)) return -1;
  const int64_t id = DatumValueOr<int64_t>(SafeNodeAt(doc, A_NOTE, row, NOTE_SHOT), DT_LONGID, 0);
  return id ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
}

Point NotePositionForShot(SceneDoc& doc, int32_t shot) {
  Point p;
  // A view's corner can lie outside the image, so each coordinate is limited on its own: (-1.3,
  // 0.4) becomes (-1, 0.4).
  if (!gHooks->ViewCornerForShot(doc, shot, p)) return Point(-0.9, -0.9);
  auto clamp = [](double v) { return v < -1.0 ? -1.0 : v > 1.0 ? 1.0 : v; };
  return Point(clamp(p.x), clamp(p.y));
}

int32_t TNObject(const SceneDoc& doc) { return TableRows(doc, A_OBJECT); }

int32_t AddNote(SceneDoc& doc) {
  const int32_t row = NewNote(doc);
  const int32_t shot = doc.activeShot;
  SetNoteShot(doc, row, shot);
  const int32_t span = PrefInt(PREF_noteDefaultFrames, 24);
  // The end frame is included, hence the -1: a span of 24 from frame 100 covers 100 to 123.
  if (span != 0) {
    SetNoteBegin(doc, row, doc.currentFrame);
    SetNoteEnd(doc, row, doc.currentFrame + span - 1);
  } else {
    // With no usable active shot both reads fall back to 0, giving a note on frame 0 alone.
    SetNoteBegin(doc, row, ShotInt(doc, shot, SHOT_START, 0));
    SetNoteEnd(doc, row, ShotInt(doc, shot, SHOT_END, 0));
  }
  SetNotePoint(doc, row, NotePositionForShot(doc, shot));
  return row;
}

int64_t CurrentNoteRuid(const SceneDoc& doc) {
  const auto it = gCurrent.find(&doc);
  return it == gCurrent.end() ? 0 : it->second;
}

void SetCurrentNote(const SceneDoc& doc, int64_t ruid) {
  // Identity 0 erases the entry instead of storing it, so the map holds only documents that have a
  // current note.
  if (ruid)
    gCurrent[&doc] = ruid;
  else
    gCurrent.erase(&doc);
}

int32_t CurrentNoteRow(const SceneDoc& doc) {
  const int64_t ruid = CurrentNoteRuid(doc);
  return ruid ? FindRowByRuid(doc, ruid, A_NOTE, NOTE_RUID) : -1;
}

int32_t NoteToOpen(const SceneDoc& doc, int32_t row) {
  const int32_t n = doc.GetSafeType(A_NOTE) == DT_NOD ? doc.GetCount(A_NOTE) : 0;
  // A row past the end answers -1 and does not fall through to the search, which is for negative
  // rows.
  if (row >= 0) return row < n ? row : -1;
  for (int32_t r = 0; r < n; ++r) {
    const int32_t shot = GetNoteShot(doc, r);
    // A note whose shot has been deleted also gives a negative shot here and so counts as a note
    // of every shot. With shot 2 active and notes on shots 1, 2 and 2, row 1 is answered.
    if (shot < 0 || shot == doc.activeShot) return r;
  }
  return -1;
}
