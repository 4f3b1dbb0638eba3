// The notes editor's model: what the controls show, each control's change as
// one undo step that marks the scene changed, text commits, deleting, the
// stepping order, the spinners' drags and the frame rules.
#include "viewmodel/panels/notesdlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/testkit.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/panels/solverpanel.h"

namespace {

using namespace edittest;

class NotesDlgTest : public EditFixture {
 protected:
  void SetUp() override {
    EditFixture::SetUp();
    SetPrefInt(PREF_noteDefaultFrames, 24);
    camB = AddCamera();
    Fill([&] {
      SetObjName(doc, 0, "Left");
      SetObjName(doc, camB, "Right");
      for (int32_t s = 0; s < 2; ++s) {
        doc.SetInt(0, A_SHOT, s, SHOT_START);
        doc.SetInt(199, A_SHOT, s, SHOT_END);
      }
    });
    doc.activeShot = 0;
  }
  void TearDown() override {
    SetCurrentNote(doc, 0);
    EditFixture::TearDown();
  }
  // A note on the shot (-1 every shot) over [b, e], not current.
  int32_t Note(int32_t shot, int32_t b, int32_t e) {
    int32_t r = -1;
    Fill([&] {
      r = NewNote(doc);
      SetNoteShot(doc, r, shot);
      SetNoteBegin(doc, r, b);
      SetNoteEnd(doc, r, e);
    });
    return r;
  }
  void MakeCurrent(int32_t row) { SetCurrentNote(doc, GetNoteRuid(doc, row)); }
  int32_t Int(int32_t row, int32_t a) const { return doc.GetInt(A_NOTE, row, a); }
  std::string Newest() {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // The text field shows the stored text unless a typed one is given.
  bool Command(int32_t id, int32_t value = 0, const char* typed = nullptr) {
    const int32_t row = CurrentNoteRow(doc);
    return NoteSettingsCommand(doc, id, value, typed ? typed : row >= 0 ? NoteText(doc, row) : "");
  }
  int32_t camB = -1;
};

TEST_F(NotesDlgTest, ControlsShowTheCurrentNote) {
  EXPECT_EQ(NoteSettingsValues(doc).row, -1);  // no current note: the editor closes
  const int32_t a = Note(1, -5, 20000000);
  const int32_t b = Note(0, 3, 9);
  Fill([&] {
    doc.SetString("Fix the roto", A_NOTE, b, NOTE_TEXT);
    doc.SetInt(0x204060, A_NOTE, b, NOTE_COLOR);
    doc.SetInt(0, A_NOTE, b, NOTE_SHOWN);
    doc.SetInt(1, A_NOTE, b, NOTE_STATIONARY);
  });
  MakeCurrent(a);
  NoteSettingsView v = NoteSettingsValues(doc);
  EXPECT_EQ(v.row, a);
  EXPECT_EQ(v.title, "Note" + std::to_string(Int(a, NOTE_NUMBER)) + " Settings");
  EXPECT_EQ(v.text, "Double-click to enter text");
  EXPECT_TRUE(v.defaultColor);
  EXPECT_EQ(v.begin, 0);             // clamped to the spinner's range
  EXPECT_EQ(v.end, kNoteFrameMax);
  EXPECT_EQ(v.shown, 1);
  EXPECT_EQ(v.shots, (std::vector<std::string>{"Left", "Right", "All"}));
  EXPECT_EQ(v.shotIndex, 1);
  MakeCurrent(b);
  v = NoteSettingsValues(doc);
  EXPECT_EQ(v.text, "Fix the roto");
  EXPECT_FALSE(v.defaultColor);
  EXPECT_EQ(v.color, 0x204060);
  EXPECT_EQ(v.begin, 3);
  EXPECT_EQ(v.end, 9);
  EXPECT_EQ(v.shown, 0);
  EXPECT_EQ(v.stationary, 1);
  EXPECT_EQ(v.shotIndex, 0);
  // A note whose shot was deleted shows "All".
  MakeCurrent(a);
  doc.BeginUndo();
  int32_t o = camB;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete Object");
  v = NoteSettingsValues(doc);
  EXPECT_EQ(v.shots, (std::vector<std::string>{"Left", "All"}));
  EXPECT_EQ(v.shotIndex, 1);
}

TEST_F(NotesDlgTest, EachChangeIsOneNamedStepThatUndoes) {
  const int32_t r = Note(0, 10, 20);
  MakeCurrent(r);
  doc.currentFrame = 42;
  struct Case {
    int32_t id, value, attr, want;
    const char* undo;
  } cases[] = {
      {IDC_NOTE_COLOR, 0x00FF00, NOTE_COLOR, 0x00FF00, "Set note color"},
      {IDC_NOTE_SHOWN, 0, NOTE_SHOWN, 0, "Set note shown"},
      {IDC_NOTE_STATIONARY, 1, NOTE_STATIONARY, 1, "Set note stationary"},
      {IDC_NOTE_BEGIN_HERE, 0, NOTE_BEGIN, 42, "Set note start frame"},
      {IDC_NOTE_END_HERE, 0, NOTE_END, 42, "Set note end frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.undo);
    const int32_t before = Int(r, c.attr), steps = doc.undolist.Count(), changed = doc.changed;
    ASSERT_TRUE(Command(c.id, c.value));
    EXPECT_EQ(Int(r, c.attr), c.want);
    EXPECT_EQ(doc.undolist.Count(), steps + 1);
    EXPECT_EQ(doc.changed, changed + 1);
    EXPECT_EQ(Newest(), c.undo);
    doc.UndoStep();
    EXPECT_EQ(Int(r, c.attr), before);
    doc.RedoStep();
    EXPECT_EQ(Int(r, c.attr), c.want);
  }
  // The drop-down: an entry of a shot, then "All" (the entry past the shots) and no selection.
  struct Shot {
    int32_t entry, shot;
  } shots[] = {{1, 1}, {2, -1}, {0, 0}, {-1, -1}, {1, 1}, {2, -1}};
  for (const Shot& s : shots) {
    ASSERT_TRUE(Command(IDC_NOTE_SHOT, s.entry));
    EXPECT_EQ(GetNoteShot(doc, r), s.shot) << s.entry;
    EXPECT_EQ(Newest(), "Set note shot");
  }
  EXPECT_EQ(doc.GetLongId(A_NOTE, r, NOTE_SHOT), 0);  // every shot is stored as 0
  // A check box or entry that already shows the stored state records nothing.
  const int32_t steps = doc.undolist.Count();
  EXPECT_FALSE(Command(IDC_NOTE_STATIONARY, 1));
  EXPECT_FALSE(Command(IDC_NOTE_SHOT, 2));
  EXPECT_EQ(doc.undolist.Count(), steps);
}

TEST_F(NotesDlgTest, TextIsStoredWithoutTrailingBreaksAndOnlyWhenChanged) {
  const int32_t r = Note(0, 0, 5);
  MakeCurrent(r);
  struct Case {
    const char* typed;
    const char* stored;
    bool step;
  } cases[] = {
      {"Track the sign\r\n\r\n", "Track the sign", true},
      {"Track the sign", "Track the sign", false},
      {"Track the sign\n", "Track the sign", false},
      {"Two\r\nlines\r", "Two\r\nlines", true},
  };
  for (const Case& c : cases) {
    const int32_t steps = doc.undolist.Count();
    EXPECT_EQ(NoteCommitText(doc, c.typed, "Set note text"), c.step) << c.typed;
    EXPECT_EQ(NoteText(doc, r), c.stored);
    EXPECT_EQ(doc.undolist.Count(), steps + (c.step ? 1 : 0));
    if (c.step) EXPECT_EQ(Newest(), "Set note text");
  }
  doc.UndoStep();
  EXPECT_EQ(NoteText(doc, r), "Track the sign");
}

TEST_F(NotesDlgTest, DeleteMovesToTheShotThenEveryShotThenCloses) {
  const int32_t all = Note(-1, 0, 5);
  const int32_t first = Note(1, 0, 5);
  Note(1, 6, 9);
  Note(0, 0, 5);
  MakeCurrent(first);
  const int64_t allId = GetNoteRuid(doc, all), firstId = GetNoteRuid(doc, first);
  const int64_t sibling = GetNoteRuid(doc, 2);
  ASSERT_TRUE(Command(IDC_NOTE_DELETE));
  EXPECT_EQ(Newest(), "Deleted note");
  EXPECT_EQ(SceneNoteCount(doc), 3);
  EXPECT_EQ(CurrentNoteRuid(doc), sibling);  // the first remaining note of shot 1
  ASSERT_TRUE(Command(IDC_NOTE_DELETE));
  EXPECT_EQ(CurrentNoteRuid(doc), allId);  // none of shot 1 left: the note of every shot
  ASSERT_TRUE(Command(IDC_NOTE_DELETE));
  EXPECT_EQ(CurrentNoteRuid(doc), 0);  // only shot 0's note: the editor closes
  EXPECT_EQ(NoteSettingsValues(doc).row, -1);
  for (int32_t k = 0; k < 3; ++k) doc.UndoStep();
  EXPECT_EQ(SceneNoteCount(doc), 4);
  EXPECT_EQ(FindRowByRuid(doc, firstId, A_NOTE, NOTE_RUID), first);
}

TEST_F(NotesDlgTest, BackAndNextFollowTheSortedNotesOfTheShot) {
  // Rows: 0 shot 0 [30,40]; 1 every shot [10,20]; 2 shot 1 [0,5]; 3 shot 0 [10,15]; 4 shot 0 [10,20].
  Note(0, 30, 40);
  Note(-1, 10, 20);
  Note(1, 0, 5);
  Note(0, 10, 15);
  Note(0, 10, 20);
  MakeCurrent(0);
  // begin, then end, then identity (row 1 was made before row 4)
  EXPECT_EQ(NoteStepOrder(doc), (std::vector<int32_t>{3, 1, 4, 0}));
  doc.currentFrame = 35;
  ASSERT_FALSE(Command(IDC_NOTE_NEXT));  // the last of the order stays
  EXPECT_EQ(CurrentNoteRow(doc), 0);
  ASSERT_TRUE(Command(IDC_NOTE_BACK));
  EXPECT_EQ(CurrentNoteRow(doc), 4);
  EXPECT_EQ(doc.currentFrame, 10);  // outside [10, 20]: to its begin frame
  doc.currentFrame = 12;
  ASSERT_TRUE(Command(IDC_NOTE_BACK));
  EXPECT_EQ(CurrentNoteRow(doc), 1);
  EXPECT_EQ(doc.currentFrame, 12);  // inside its range: stays
  // A changed text is committed first, as its own step.
  ASSERT_TRUE(Command(IDC_NOTE_BACK, 0, "Rig removal\r\n"));
  EXPECT_EQ(NoteText(doc, 1), "Rig removal");
  EXPECT_EQ(Newest(), "Set note test");
  EXPECT_EQ(CurrentNoteRow(doc), 3);
  // A note of every shot steps through the active shot's notes.
  doc.activeShot = 1;
  MakeCurrent(1);
  EXPECT_EQ(NoteStepOrder(doc), (std::vector<int32_t>{2, 1}));
}

TEST_F(NotesDlgTest, CreateAddsOnTheActiveShotAndShowsIt) {
  doc.currentFrame = 100;
  const int32_t number = doc.GetInt(A_SCENE, SCENE_NEXTNOTE);
  ASSERT_TRUE(Command(IDC_NOTE_CREATE));
  EXPECT_EQ(Newest(), "Add note");
  const int32_t r = CurrentNoteRow(doc);
  ASSERT_EQ(r, 0);
  EXPECT_EQ(Int(r, NOTE_BEGIN), 100);
  EXPECT_EQ(Int(r, NOTE_END), 123);
  EXPECT_EQ(GetNoteShot(doc, r), 0);
  EXPECT_EQ(Int(r, NOTE_NUMBER), number);
  ASSERT_TRUE(Command(IDC_NOTE_DELETE));
  ASSERT_TRUE(Command(IDC_NOTE_CREATE));
  EXPECT_EQ(Int(CurrentNoteRow(doc), NOTE_NUMBER), number + 1);  // numbers are not reused
  SetPrefInt(PREF_noteDefaultFrames, 0);
  ASSERT_TRUE(Command(IDC_NOTE_CREATE));
  EXPECT_EQ(Int(CurrentNoteRow(doc), NOTE_BEGIN), 0);
  EXPECT_EQ(Int(CurrentNoteRow(doc), NOTE_END), 199);  // the shot's whole range
}

TEST_F(NotesDlgTest, GoMovesTheFrameWithinTheShotWithoutAStep) {
  const int32_t r = Note(0, 50, 60);
  MakeCurrent(r);
  const int32_t steps = doc.undolist.Count();
  ASSERT_TRUE(Command(IDC_NOTE_GO));
  EXPECT_EQ(doc.currentFrame, 50);
  Fill([&] { SetNoteBegin(doc, r, 500); });
  ASSERT_TRUE(Command(IDC_NOTE_GO));
  EXPECT_EQ(doc.currentFrame, 199);  // clamped to the active shot
  EXPECT_EQ(doc.undolist.Count(), steps);
}

TEST_F(NotesDlgTest, SpinnerDragIsOneStepAndCancelLeavesNone) {
  const int32_t r = Note(0, 10, 20);
  MakeCurrent(r);
  const int32_t steps = doc.undolist.Count();
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_BEGIN, SPN_BEGIN, 10));
  EXPECT_EQ(NoteDragControl(), IDC_NOTE_BEGIN);
  for (double v : {11.0, 12.4, 13.6}) ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_BEGIN, SPN_CHANGE, v));
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_BEGIN, SPN_END, 13.6));
  EXPECT_EQ(Int(r, NOTE_BEGIN), 14);  // rounded
  EXPECT_EQ(doc.undolist.Count(), steps + 1);
  EXPECT_EQ(Newest(), "Note starting frame");
  EXPECT_EQ(NoteDragControl(), 0);
  doc.UndoStep();
  EXPECT_EQ(Int(r, NOTE_BEGIN), 10);
  // A typed entry arrives as one notification with every flag of a drag.
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_END, SPN_BEGIN | SPN_CHANGE | SPN_END, 77));
  EXPECT_EQ(Int(r, NOTE_END), 77);
  EXPECT_EQ(Newest(), "Note ending frame");
  // A cancelled drag leaves the value and the undo list as they were.
  const int32_t before = doc.undolist.Count();
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_END, SPN_BEGIN, 77));
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_END, SPN_CHANGE, 90));
  ASSERT_TRUE(NoteSettingsSpinner(doc, IDC_NOTE_END, SPN_CANCEL, 90));
  EXPECT_EQ(Int(r, NOTE_END), 77);
  EXPECT_EQ(doc.undolist.Count(), before);
  EXPECT_EQ(doc.holding, 0);
  // Notifications without their drag, or from another control, are refused.
  EXPECT_FALSE(NoteSettingsSpinner(doc, IDC_NOTE_END, SPN_CHANGE, 5));
  EXPECT_FALSE(NoteSettingsSpinner(doc, IDC_NOTE_TEXT, SPN_BEGIN, 5));
  EXPECT_EQ(Int(r, NOTE_END), 77);
}

TEST_F(NotesDlgTest, OpeningPicksANoteOfTheActiveShot) {
  EXPECT_EQ(NoteToOpen(doc, -1), -1);
  Note(1, 0, 5);
  EXPECT_EQ(NoteToOpen(doc, -1), -1);  // only another shot's note: none to open
  Note(0, 0, 5);
  Note(-1, 0, 5);
  EXPECT_EQ(NoteToOpen(doc, -1), 1);
  EXPECT_EQ(NoteToOpen(doc, 0), 0);  // a given row is opened as it is
  doc.activeShot = 1;
  EXPECT_EQ(NoteToOpen(doc, -1), 0);
}

}  // namespace
