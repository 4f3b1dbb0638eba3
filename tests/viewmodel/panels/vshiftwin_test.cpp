// The ViewShift settings window's portable half: the shown phase and caption
// for locked and following windows, instance numbers, the output extension
// rule, and the lock, duplicate, step, delete and compression buttons with
// their undo names, and the Shot menu's command that opens one.
#include "viewmodel/panels/vshiftwin.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "phases/kindkit.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"

namespace {

using kindkit::Edit;

using kindkit::UndoName;

struct Ui : ViewShiftWindowUi {
  void Message(const char* text) override { messages.push_back(text); }
  bool EditCompression(const std::string& ext, std::string& text) override {
    asked.push_back(ext);
    if (!confirm) return false;
    text = answer;
    return true;
  }
  std::vector<std::string> messages, asked;
  bool confirm = true;
  std::string answer = "codec=prores";
};

// Rows: 0 ViewShift A, 1 solver, 2 ViewShift B, 3 ViewShift C.
struct WinScene {
  WinScene() {
    for (const int32_t k : {PHASE_KIND_VIEWSHIFT, PHASE_KIND_SOLVER, PHASE_KIND_VIEWSHIFT, PHASE_KIND_VIEWSHIFT})
      rows.push_back(kindkit::AddRow(doc, k));
    Edit(doc, [&] {
      const char* names[] = {"A", "S", "B", "C"};
      for (size_t i = 0; i < rows.size(); ++i) {
        doc.SetString(names[i], A_PHASE, rows[i], PHASE_NAME);
        const Point pos(0, 100.0 * i), size(80, 80);
        doc.SetValue(DT_POINT, &pos, sizeof pos, A_PHASE, rows[i], PHASE_VIEWPOS);
        doc.SetValue(DT_POINT, &size, sizeof size, A_PHASE, rows[i], PHASE_VIEWSIZE);
      }
      return 0;
    });
  }
  void Select(int32_t r) {
    Edit(doc, [&] {
      ClearPhaseSelection(doc);
      if (r >= 0) SetPhaseSelected(doc, r, true);
      return 0;
    });
  }
  std::vector<int32_t> Selected() {
    std::vector<int32_t> out;
    for (int32_t r = 0, n = doc.GetSafeCount(A_PHASE); r < n; ++r)
      if (IsPhaseSelected(doc, r)) out.push_back(r);
    return out;
  }
  TrkScene ts{20};
  SceneDoc& doc = ts.doc;
  std::vector<int32_t> rows;
};

TEST(ViewShiftWindow, ShownPhaseAndCaptionForLockedAndFollowingWindows) {
  WinScene s;
  ViewShiftWindowState follow, locked;
  EXPECT_EQ(ViewShiftShownRow(s.doc, follow), -1);
  EXPECT_EQ(ViewShiftWindowCaption(s.doc, follow), "ViewShift Phase Settings");
  s.Select(0);
  Ui ui;
  ASSERT_TRUE(ViewShiftWindowButton(s.doc, locked, VSB_LOCK, ui));
  EXPECT_EQ(locked.locked, PhaseRowRuid(s.doc, 0));
  EXPECT_EQ(ViewShiftWindowCaption(s.doc, locked), "ViewShift A Settings (locked)");
  // Selecting B changes only the following window.
  s.Select(2);
  EXPECT_EQ(ViewShiftShownRow(s.doc, follow), 2);
  EXPECT_EQ(ViewShiftWindowCaption(s.doc, follow), "ViewShift B Settings");
  EXPECT_EQ(ViewShiftShownRow(s.doc, locked), 0);
  // A selected phase of another kind, or two selected: nothing shown, buttons do nothing.
  s.Select(1);
  EXPECT_EQ(ViewShiftShownRow(s.doc, follow), -1);
  Edit(s.doc, [&] {
    SetPhaseSelected(s.doc, 2, true);
    return 0;
  });
  EXPECT_EQ(ViewShiftShownRow(s.doc, follow), -1);
  EXPECT_FALSE(ViewShiftWindowButton(s.doc, follow, VSB_NEXT, ui));
  // Unlocking follows the selection again.
  s.Select(3);
  ViewShiftWindowButton(s.doc, locked, VSB_LOCK, ui);
  EXPECT_EQ(locked.locked, 0);
  EXPECT_EQ(ViewShiftShownRow(s.doc, locked), 3);
}

TEST(ViewShiftWindow, InstanceNumbersAndOutputExtension) {
  uint32_t mask = 0;
  EXPECT_EQ(ViewShiftTakeInstance(mask), 0);
  EXPECT_EQ(ViewShiftTakeInstance(mask), 1);
  EXPECT_EQ(ViewShiftTakeInstance(mask), 2);
  ViewShiftFreeInstance(mask, 1);
  EXPECT_EQ(ViewShiftTakeInstance(mask), 1);
  mask = 0x7fffffffu;
  EXPECT_EQ(ViewShiftTakeInstance(mask), 31);
  EXPECT_EQ(ViewShiftTakeInstance(mask), 31);
  const std::pair<const char*, const char*> names[] = {
      {"out.mov", "mov"},          {"C:\\shots\\out_0001.png", "png"}, {"/a/b.c/out.0001", ""},
      {"frames/out.exr0012", "exr0012"}, {"/a.b/name", ""},         {"noext", ""},
      {".mov", "mov"},                {"x.", ""},                       {"", ""},
      {"a.tar.gz", "gz"},          {"dir.v2\\file", ""},
  };
  for (const auto& [n, e] : names) EXPECT_EQ(ViewShiftOutputExtension(n), e) << n;
}

TEST(ViewShiftWindow, DuplicateStepAndDeleteAsOneUndoStepEach) {
  WinScene s;
  s.Select(2);
  ViewShiftWindowState w;
  Ui ui;
  ViewShiftWindowButton(s.doc, w, VSB_LOCK, ui);
  // Duplicate from a locked window: the copy is selected and the window locked to it.
  ASSERT_TRUE(ViewShiftWindowButton(s.doc, w, VSB_DUPLICATE, ui));
  EXPECT_EQ(UndoName(s.doc), "Duplicate viewshift");
  const int32_t copy = s.doc.GetSafeCount(A_PHASE) - 1;
  EXPECT_EQ(s.Selected(), std::vector<int32_t>{copy});
  EXPECT_EQ(w.locked, PhaseRowRuid(s.doc, copy));
  Point pos;
  s.doc.GetValue(DT_POINT, &pos, sizeof pos, A_PHASE, copy, PHASE_VIEWPOS);
  // From y = 200 down by 100 a step: 300 meets C (300..380), 400 is free.
  EXPECT_EQ(pos.x, 0.0);
  EXPECT_EQ(pos.y, 400.0);
  EXPECT_EQ(FindOverlappingPhase(s.doc, pos, Point(80, 80), copy), -1);
  // Stepping from B (unlocked).
  ViewShiftWindowButton(s.doc, w, VSB_LOCK, ui);
  s.Select(2);
  struct StepCase {
    int32_t button;
    int32_t want;
  };
  for (const StepCase k : {StepCase{VSB_NEXT, 3}, StepCase{VSB_NEXT, copy}, StepCase{VSB_PREVIOUS, 0},
                           StepCase{VSB_PREVIOUS, 0}, StepCase{VSB_NEXT, 2}}) {
    ViewShiftWindowButton(s.doc, w, k.button, ui);
    EXPECT_EQ(s.Selected(), std::vector<int32_t>{k.want}) << k.button;
    EXPECT_EQ(UndoName(s.doc), "Previous viewshift");
  }
  // Delete B: the first ViewShift row left is selected.
  const int32_t n = s.doc.GetSafeCount(A_PHASE);
  ViewShiftWindowButton(s.doc, w, VSB_DELETE, ui);
  EXPECT_EQ(UndoName(s.doc), "Delete viewshift");
  EXPECT_EQ(s.doc.GetSafeCount(A_PHASE), n - 1);
  EXPECT_EQ(s.Selected(), std::vector<int32_t>{0});
  s.doc.UndoStep();
  EXPECT_EQ(s.doc.GetSafeCount(A_PHASE), n);
  EXPECT_EQ(s.Selected(), std::vector<int32_t>{2});
}

TEST(ViewShiftWindow, CompressionOptionsByTheOutputType) {
  WinScene s;
  s.Select(0);
  ViewShiftWindowState w;
  auto setFile = [&](const char* f) {
    Edit(s.doc, [&] {
      s.doc.SetString(f, A_PHASE, 0, PHASE_PARAM0 + VSP_FILE);
      return 0;
    });
  };
  auto compression = [&] {
    Str t;
    s.doc.GetString(t, A_PHASE, 0, PHASE_PARAM0 + VSP_COMPRESS);
    return std::string(t.Text());
  };
  Ui ui;
  setFile("/out/shot.0001");
  ViewShiftWindowButton(s.doc, w, VSB_COMPRESS, ui);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0],
            "You must set the file name and type to be able to set the compression options for the correct type.");
  // A type whose writer has options: cancelled leaves the text and the undo history.
  setFile("/out/shot.jpg");
  const std::string undo = UndoName(s.doc);
  ui.confirm = false;
  ViewShiftWindowButton(s.doc, w, VSB_COMPRESS, ui);
  ASSERT_EQ(ui.asked.size(), 1u);
  EXPECT_EQ(ui.asked.back(), "jpg");
  EXPECT_EQ(compression(), "");
  EXPECT_EQ(UndoName(s.doc), undo);
  ui.confirm = true;
  ViewShiftWindowButton(s.doc, w, VSB_COMPRESS, ui);
  EXPECT_EQ(compression(), "codec=prores");
  EXPECT_EQ(UndoName(s.doc), "Set compression options");
  // A type without options says so.
  setFile("/out/shot.bmp");
  ViewShiftWindowButton(s.doc, w, VSB_COMPRESS, ui);
  EXPECT_EQ(ui.messages.back(), "This file type has no compression options");
}

TEST(NewViewShiftCommand, TheFourCasesWithTheirUndoNames) {
  TrkScene ts{20};
  SceneDoc& d = ts.doc;
  // None at all: a new phase, selected, moved below the box it was made on.
  d.BeginUndo();
  const int32_t other = NewPhaseRow(d, 1);
  d.AcceptUndo("other");
  NewViewShiftCommand(d);
  EXPECT_EQ(UndoName(d), "Create new ViewShift");
  const int32_t a = d.GetCount(A_PHASE) - 1;
  EXPECT_EQ(d.GetInt(A_PHASE, a, PHASE_KIND), PHASE_KIND_VIEWSHIFT);
  EXPECT_TRUE(IsPhaseSelected(d, a));
  EXPECT_FALSE(IsPhaseSelected(d, other));
  Point pa, size;
  d.GetValue(DT_POINT, &pa, sizeof pa, A_PHASE, a, PHASE_VIEWPOS);
  d.GetValue(DT_POINT, &size, sizeof size, A_PHASE, a, PHASE_VIEWSIZE);
  EXPECT_LT(FindOverlappingPhase(d, pa, size, a), 0);
  // Exactly one selected: nothing changes.
  NewViewShiftCommand(d);
  EXPECT_EQ(UndoName(d), "Create new ViewShift");
  // Two selected: the first one only.
  d.BeginUndo();
  const int32_t b = NewPhaseRow(d, PHASE_KIND_VIEWSHIFT);
  SetPhaseSelected(d, b, true);
  SetPhaseSelected(d, a, true);
  d.AcceptUndo("two");
  NewViewShiftCommand(d);
  EXPECT_EQ(UndoName(d), "Select first selected phase");
  EXPECT_TRUE(IsPhaseSelected(d, a));
  EXPECT_FALSE(IsPhaseSelected(d, b));
  // None selected: the first ViewShift phase joins the selection.
  d.BeginUndo();
  ClearPhaseSelection(d);
  SetPhaseSelected(d, other, true);
  d.AcceptUndo("none");
  NewViewShiftCommand(d);
  EXPECT_EQ(UndoName(d), "Select first ViewShift phase");
  EXPECT_TRUE(IsPhaseSelected(d, a));
  EXPECT_TRUE(IsPhaseSelected(d, other));
  EXPECT_FALSE(IsPhaseSelected(d, b));
}

}  // namespace
