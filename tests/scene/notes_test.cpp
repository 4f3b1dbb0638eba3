// Notes: new-note values, numbers that never repeat, shots by identity, the
// default span and placement of an added note, undo.
#include "scene/notes.h"

#include <gtest/gtest.h>

#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/testkit.h"
#include "prefs/prefs.h"
#include "support/expect_assert.h"

namespace {

using namespace edittest;

class NotesTest : public EditFixture {
 protected:
  int32_t Int(int32_t row, int32_t a) const { return doc.GetInt(A_NOTE, row, a); }
};

TEST_F(NotesTest, NewNoteValuesAndNumbers) {
  // The scene's own counter supplies the expected number, so the test does not depend on where
  // numbering starts.
  const int32_t first = doc.GetInt(A_SCENE, SCENE_NEXTNOTE);
  SetPrefInt(PREF_noteStationary, 1);
  doc.BeginUndo();
  const int32_t r = NewNote(doc);
  doc.AcceptUndo("Add note");
  EXPECT_EQ(r, 0);
  EXPECT_EQ(Int(r, NOTE_NUMBER), first);
  Str text;
  doc.GetString(text, A_NOTE, r, NOTE_TEXT);
  EXPECT_STREQ(text.Text(), "Double-click to enter text");
  EXPECT_EQ(GetNotePoint(doc, r).x, -0.95);
  EXPECT_EQ(GetNotePoint(doc, r).y, -0.95);
  EXPECT_EQ(Int(r, NOTE_SHOWN), 1);
  EXPECT_EQ(doc.GetLongId(A_NOTE, r, NOTE_SHOT), 0);
  EXPECT_EQ(Int(r, NOTE_COLOR), kNoteDefaultColor);
  EXPECT_EQ(doc.GetType(A_NOTE, r, NOTE_UATTR), DT_NOD);
  EXPECT_EQ(GetNoteStationary(doc, r), 1);
  EXPECT_GT(GetNoteRuid(doc, r), 0);

  // Deleting and adding again gives the next number, not the same one.
  doc.BeginUndo();
  // Delete and add share one undo group, so a single UndoStep brings the first note back. The
  // counter is undone with them: it goes from first + 2 back to first + 1.
  DeleteNote(doc, r);
  const int32_t again = NewNote(doc);
  doc.AcceptUndo("Add note");
  EXPECT_EQ(Int(again, NOTE_NUMBER), first + 1);
  doc.UndoStep();
  EXPECT_EQ(Int(0, NOTE_NUMBER), first);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_NEXTNOTE), first + 1);
}

TEST_F(NotesTest, ShotByIdentitySurvivesRenumbering) {
  const int32_t camB = AddCamera();
  const int32_t camC = AddCamera();
  int32_t n = -1;
  Fill([&] {
    n = NewNote(doc);
    // Set by shot index, but the note keeps the shot's identity, which is why the index read back
    // follows the shot as rows move.
    SetNoteShot(doc, n, 2);
  });
  EXPECT_EQ(GetNoteShot(doc, n), 2);
  doc.BeginUndo();
  int32_t o = camB;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete Object");
  EXPECT_EQ(GetNoteShot(doc, n), 1);  // camera C's shot moved down
  doc.BeginUndo();
  // Deleting camera B moved camera C's object row down by one as well.
  o = camC - 1;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete Object");
  EXPECT_EQ(GetNoteShot(doc, n), -1);  // its shot is gone: every shot
  Fill([&] { SetNoteShot(doc, n, -1); });
  EXPECT_EQ(doc.GetLongId(A_NOTE, n, NOTE_SHOT), 0);
}

// Answers a corner for shot 0 only. Its x of -1.5 lies outside the expected range, so the note
// must end up at -1.0, while 0.25 passes unchanged.
struct Placed : NoteHooks {
  bool ViewCornerForShot(SceneDoc&, int32_t shot, Point& out) override {
    if (shot != 0) return false;
    out = Point(-1.5, 0.25);
    return true;
  }
};

TEST_F(NotesTest, AddNoteSpanAndPlacement) {
  struct Case {
    int32_t span, frame;
    bool view;
    int32_t begin, end;
    // A span of 24 from frame 100 ends at 100 + 24 - 1 = 123. A span of 0 covers the shot's range,
    // 0 to 9, whatever the current frame; the end column is not read for that case.
    Point pos;
  } cases[] = {{24, 100, false, 100, 123, Point(-0.9, -0.9)}, {0, 3, true, 0, 0, Point(-1.0, 0.25)}};
  Placed hooks;
  for (const Case& c : cases) {
    SetPrefInt(PREF_noteDefaultFrames, c.span);
    SetNoteHooks(c.view ? &hooks : nullptr);
    doc.currentFrame = c.frame;
    doc.activeShot = 0;
    Fill([&] {
      doc.SetInt(c.begin, A_SHOT, 0, SHOT_START);
      doc.SetInt(c.span ? 200 : 9, A_SHOT, 0, SHOT_END);
    });
    doc.BeginUndo();
    const int32_t r = AddNote(doc);
    doc.AcceptUndo("Add note");
    EXPECT_EQ(Int(r, NOTE_BEGIN), c.begin);
    EXPECT_EQ(Int(r, NOTE_END), c.span ? c.end : 9);
    EXPECT_EQ(GetNoteShot(doc, r), 0);
    EXPECT_EQ(GetNotePoint(doc, r).x, c.pos.x);
    EXPECT_EQ(GetNotePoint(doc, r).y, c.pos.y);
  }
  // The hook object is local to this test, so the global pointer is cleared before it goes away.
  SetNoteHooks(nullptr);
  EXPECT_EQ(TNObject(doc), 1);
}

TEST_F(NotesTest, RowOutsideTableIsInternalError) {
  EXPECT_ZV_ASSERT(GetNoteRuid(doc, 3), "row >= 0 && row < GetCount(A_NOTE)");
}

}  // namespace
