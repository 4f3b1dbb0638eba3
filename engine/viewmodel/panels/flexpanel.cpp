/*
 * Drives the editing of flexes and the curves attached to them: it fills a view struct from the
 * document, turns control ids into undoable edits, and runs curve tracking on a worker thread.
 * Each command first resolves the current flex and curve, then offers the id to FlexCommand and,
 * if that declines, to CurveCommand; a handled id ends in a redraw. List positions are translated
 * to table rows by the same helper functions that filled the lists, so the two must stay in step.
 * Pick and import modes live in UiState, outside undo, and are reset when the panel closes. A
 * tracking run writes to the document from its thread, so it has to be joined before its undo step
 * is accepted.
 */
#include "viewmodel/panels/flexpanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/statreg.h"
#include "foundation/str.h"
#include "foundation/threads.h"
#include "numeric/matrix.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "uitext/uitext.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/camera/flexovl.h"
#include "viewmodel/base/thing.h"

// ---------------------------------------------------------------- curve tracking

void CurveTrackRun::Reset(int32_t c) {
  // Joins an earlier run first, because its thread still uses the job fields reset below. Options
  // such as doAll and keyMode are left alone, so they carry over from one use of the dialog to the
  // next.
  Wait();
  curve = c;
  running.store(0);
  job.cancel.store(0);
  job.progress.store(0.0);
}

bool CurveTrackRun::Start(SceneDoc& doc, std::function<void()> done) {
  Wait();
  // A curve of -1 asks for all curves, and a frame of -1 for tracking that is not confined to one
  // frame; the single-frame command fills in both.
  job.request.curve = doAll ? -1 : curve;
  job.request.frame = -1;
  job.request.object = doc.activeObject;
  job.request.continuousUpdate = continuousUpdate != 0;
  job.request.keyMode = keyMode;
  job.request.animationRangeOnly = animRangeOnly != 0;
  job.progress.store(0.0);
  job.cancel.store(0);
  // Set before the thread starts. Were it set afterwards, a run that finished at once would have
  // its 0 overwritten and would look active for good.
  running.store(1);
  // The callback holds this, so the run object must outlive its thread. running is cleared before
  // done is called, so done already sees a finished run.
  thread_ = StartTrackCurves(doc, job, [this, done = std::move(done)] {
    running.store(0);
    if (done) done();
  });
  // No thread means the callback cannot be relied on to clear the flag, so it is cleared here and
  // the caller gets false.
  if (!thread_) running.store(0);
  return thread_ != nullptr;
}

void CurveTrackRun::Wait() {
  // Safe to repeat: after the join the pointer is empty, and a further call does nothing.
  if (thread_) thread_->Join();
  thread_.reset();
}

CurveTrackRun& TheCurveTrackRun() {
  // One run for the whole program, living until exit, which satisfies the lifetime its thread
  // callback needs.
  static CurveTrackRun run;
  return run;
}

// ---------------------------------------------------------------- the panel

namespace {

// std::clamp would pass a NaN through, so non-finite values are caught first and become lo. With
// limits 0 and 100, 250 gives 100, while infinity gives 0.
double Clamp(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The objects a flex may hang on: every one that is not a camera, in order.
std::vector<int32_t> ParentObjects(const SceneDoc& doc) {
  // Refresh and the parent command both use this list, so an index picked in the control leads
  // back to the right object row.
  std::vector<int32_t> out;
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (RowExists(doc, A_OBJECT, o) && !IsCamera(doc, o)) out.push_back(o);
  return out;
}

// The curves the curve list shows: the flex's, or all without one.
std::vector<int32_t> ListedCurves(SceneDoc& doc, int32_t flex) {
  // Positions in this list are not curve rows once a flex filters it. If curves 1 and 4 belong to
  // the flex, list entry 1 is curve 4.
  FlexAxs fx(doc);
  std::vector<int32_t> out;
  for (int32_t c = 0; c < fx.CurveCount(); ++c)
    if (flex < 0 || TableRow(doc, A_CURVE, c).Int(CURVE_FLEX, -1) == flex) out.push_back(c);
  return out;
}

void Select(SceneDoc& doc, Thing* t) {
  // Takes ownership of t and frees it on return, so callers hand over a newly made thing and must
  // not use it afterwards.
  std::unique_ptr<Thing> hold(t);
  SetCurrentThing(doc, t);
}

}  // namespace

CurveTrackSettings CurveTrackSettingsOf(const SceneDoc& doc, int32_t curve) {
  CurveTrackSettings s;
  // An invalid curve returns the struct's defaults with has still false, which tells the caller
  // there is nothing to edit.
  if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return s;
  const TableRow row(doc, A_CURVE, curve);
  s.has = true;
  // Accepts integer and floating slots alike, because the search width is stored as an integer
  // while the others are doubles. A slot without a number keeps the struct's default.
  const auto number = [&](int32_t a, double dflt) {
    return row.Type(a) == DT_INT ? static_cast<double>(row.Int(a, 0)) : row.Dbl(a, dflt);
  };
  s.name = SlotText(doc, A_CURVE, curve, CURVE_NAME);
  s.filterSize = number(CURVE_FILTSIZE, s.filterSize);
  s.searchWidth = number(CURVE_SRCHWID, s.searchWidth);
  s.sharpness = number(CURVE_SHARP, s.sharpness);
  s.reject = number(CURVE_REJECT, s.reject);
  return s;
}

bool StoreCurveTrackSettings(SceneDoc& doc, int32_t curve, const CurveTrackSettings& s) {
  if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return false;
  doc.SetDouble(s.filterSize, A_CURVE, curve, CURVE_FILTSIZE);
  // The cast drops the fraction, so a width of 12.7 is stored as 12. This function opens no undo
  // step; that is left to the caller.
  doc.SetInt(static_cast<int32_t>(s.searchWidth), A_CURVE, curve, CURVE_SRCHWID);
  doc.SetDouble(s.sharpness, A_CURVE, curve, CURVE_SHARP);
  doc.SetDouble(s.reject, A_CURVE, curve, CURVE_REJECT);
  return true;
}

int32_t FlexPanel::Current(int32_t& curve) { return CurrentFlex(doc_, &curve); }

FlexPanelView FlexPanel::Refresh() {
  FlexPanelView v;
  FlexAxs fx(doc_);
  int32_t curve = -1;
  const int32_t flex = Current(curve);
  v.newFlexLit = host_.CreationToolOn();
  for (int32_t f = 0; f < fx.FlexCount(); ++f) v.flexNames.push_back(SlotText(doc_, A_FLEX, f, FLEX_NAME));
  v.flexSel = flex;
  v.flexControls = flex >= 0;
  if (flex >= 0) {
    const TableRow row(doc_, A_FLEX, flex);
    v.parents.push_back("(world)");
    const std::vector<int32_t> objs = ParentObjects(doc_);
    const int32_t obj = row.Int(FLEX_OBJ, -1);
    // Entry 0 is the world, and objects follow from 1. A parent that is missing from the list,
    // such as a camera, also shows as the world.
    v.parentSel = 0;
    for (size_t k = 0; k < objs.size(); ++k) {
      v.parents.push_back(SlotText(doc_, A_OBJECT, objs[k], OBJ_NAME));
      if (objs[k] == obj) v.parentSel = int32_t(k) + 1;
    }
    const double err = row.Dbl(FLEX_ERR, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2lf hpix", err);
    // An error of exactly 0, which is also what a missing value reads as, is taken to mean that no
    // solution exists.
    v.error = err == 0 ? "(not solved)" : buf;
    v.count = Clamp(row.Int(FLEX_COUNT, 16), 0, 4096);
    v.stiff = Clamp(row.Dbl(FLEX_STIFF, 1), 0, 100);
    v.stretch = Clamp(row.Dbl(FLEX_STRETCH, 1), 0, 100);
    v.endiness = Clamp(row.Dbl(FLEX_ENDINESS, 1), 0, 100);
    v.showFlex = row.Int(FLEX_SHOW, 1) != 0;
    // Two attributes per end: one says whether a point was set and enables the checkbox, the other
    // is its mode, where 0 is exact and nonzero, the default, is perpendicular.
    v.startExactEnabled = row.Int(FLEX_HASSTART, 0) != 0;
    v.startExact = row.Int(FLEX_STARTMD, 1) == 0;
    v.endExactEnabled = row.Int(FLEX_HASEND, 0) != 0;
    v.endExact = row.Int(FLEX_ENDMD, 1) == 0;
    v.startLit = UiState(doc_).FlexEndPick == kFlexPickStart;
    v.endLit = UiState(doc_).FlexEndPick == kFlexPickEnd;
  }
  const std::vector<int32_t> curves = ListedCurves(doc_, flex);
  for (size_t k = 0; k < curves.size(); ++k) {
    v.curveNames.push_back(SlotText(doc_, A_CURVE, curves[k], CURVE_NAME));
    // The selection is the position in the filtered list, not the curve's row number.
    if (curves[k] == curve) v.curveSel = int32_t(k);
  }
  v.curveControls = curve >= 0;
  if (curve >= 0) {
    v.curveFlexes.push_back("(none)");
    for (int32_t f = 0; f < fx.FlexCount(); ++f) {
      const TableRow row(doc_, A_FLEX, f);
      std::string s = SlotText(doc_, A_FLEX, f, FLEX_NAME);
      // The suffix tells visible flexes (+) from hidden ones (-) and is followed by the parent
      // object's name. A parent index outside the object table adds no name.
      s += row.Int(FLEX_SHOW, 1) ? " + " : " - ";
      const int32_t o = row.Int(FLEX_OBJ, -1);
      if (o >= 0 && o < TableRows(doc_, A_OBJECT)) s += SlotText(doc_, A_OBJECT, o, OBJ_NAME);
      v.curveFlexes.push_back(s);
    }
    const TableRow row(doc_, A_CURVE, curve);
    const int32_t cf = row.Int(CURVE_FLEX, -1);
    v.curveFlexSel = cf >= 0 && cf < fx.FlexCount() ? cf + 1 : -1;
    v.showCurve = row.Int(CURVE_SHOW, 1) != 0;
    // Enabling is animated, so the checkbox depends on the current frame and can change as the
    // user scrubs.
    v.enableCurve = fx.IsCurveEnabled(curve, doc_.currentFrame);
  }
  v.truncateEnabled = curve >= 0;
  TrkAxs& trk = Trk(doc_);
  // The count below comes from the selection cache, which has to be rebuilt first to reflect the
  // present selection.
  trk.RebuildSelCache();
  v.roughEnabled = trk.NSelected() > 0;
  v.roughLit = UiState(doc_).CurveImportMode;
  v.keyAll = UiState(doc_).CurveKeyAll;
  return v;
}

// One undo step of the given name around the change.
void FlexPanel::Step(const char* name, const std::function<void()>& change) {
  // A return inside the callback leaves only the callback, so the step is still accepted.
  doc_.BeginUndo();
  change();
  doc_.AcceptUndo(name);
}

void FlexPanel::Invert(int32_t table, int32_t row, int32_t attr, int32_t dflt, const char* name) {
  // dflt must match the default Refresh uses for the attribute. An unset FLEX_SHOW reads as 1 and
  // shows as visible, so the first click has to write 0.
  Step(name, [&] { doc_.SetInt(TableRow(doc_, table, row).Int(attr, dflt) ? 0 : 1, table, row, attr); });
}

// A flex's start or end point: picked in the view (the creation tool off),
// or reset by a right click.
void FlexPanel::EndPointCommand(bool isStart, int32_t code, int32_t flex) {
  const int32_t pick = isStart ? kFlexPickStart : kFlexPickEnd;
  const int32_t has = isStart ? FLEX_HASSTART : FLEX_HASEND;
  if (code == 1) {  // right click
    if (flex >= 0)
      Step(isStart ? "Reset flex start point" : "Reset flex end point", [&] { doc_.SetInt(0, A_FLEX, flex, has); });
    UiState(doc_).FlexEndPick = 0;
    return;
  }
  // A second click on the same button ends picking, while a click on the other button switches
  // straight to that end.
  UiState(doc_).FlexEndPick = UiState(doc_).FlexEndPick == pick ? 0 : pick;
  if (UiState(doc_).FlexEndPick == pick && flex >= 0)
    Step(isStart ? "Select flex start point" : "Select flex end point", [&] {
      doc_.SetInt(1, A_FLEX, flex, has);
      Select(doc_, FlexThing::Make(doc_, flex, pick));
    });
  // Picking an end point and creating with the tool both use clicks in the view, so starting a
  // pick turns the tool off.
  if (UiState(doc_).FlexEndPick != 0 && host_.CreationToolOn()) host_.SetCreationTool(false);
}

// The flexes: creation, names and lists, visibility, solving, end points and parent.
bool FlexPanel::FlexCommand(int32_t id, int32_t code, int32_t index, const std::string& text, int32_t flex,
                            int32_t curve) {
  // True means the id belongs here, even if there was nothing to do, for example without a current
  // flex. False passes it on to CurveCommand.
  FlexAxs fx(doc_);
  switch (id) {
    case IDC_FLEX_NEWF:
      host_.SetCreationTool(!host_.CreationToolOn());
      return true;
    case IDC_FLEX_DELETEF:
      if (flex >= 0) Step("Kill flex", [&] {
          // The selection is dropped before the delete, so it cannot go on referring to a row that
          // is gone or has been taken over by another flex.
          ClearCurrentThing(doc_);
          fx.DeleteFlex(flex);
        });
      return true;
    case IDC_FLEX_FNAME:
    case IDC_FLEX_CNAME: {
      const bool isFlex = id == IDC_FLEX_FNAME;
      const int32_t row = isFlex ? flex : curve;
      const int32_t table = isFlex ? A_FLEX : A_CURVE, attr = isFlex ? FLEX_NAME : CURVE_NAME;
      if (code == kFlexListEdit) {
        // Unchanged text returns before a step is opened, so leaving the field without editing
        // adds nothing to the undo history.
        if (row < 0 || text == SlotText(doc_, table, row, attr)) return true;
        doc_.BeginUndoMerge("Change Name");
        doc_.SetString(text.c_str(), table, row, attr);
        doc_.AcceptUndo("Change Name");
      } else if (code == kFlexListSelect) {
        if (isFlex) {
          if (index >= 0 && index < fx.FlexCount())
            Step("Select a flex", [&] { Select(doc_, FlexThing::Make(doc_, index, -1)); });
        } else {
          const std::vector<int32_t> curves = ListedCurves(doc_, flex);
          Step("Select a flex", [&] {
            // The index is mapped through the filtered list. A position outside it clears the
            // selection instead of picking a curve.
            if (index >= 0 && index < int32_t(curves.size()))
              Select(doc_, CurveThing::Make(doc_, curves[size_t(index)], -1));
            else
              ClearCurrentThing(doc_);
          });
        }
      }
      return true;
    }
    case IDC_FLEX_SHOWF:
      if (flex >= 0) Invert(A_FLEX, flex, FLEX_SHOW, 1, "Change flex visibility");
      return true;
    case IDC_FLEX_SOLVE:
      if (flex >= 0) Step("Solve flex", [&] {
          FitFlex(doc_, flex);
          Select(doc_, FlexThing::Make(doc_, flex, -1));
        });
      return true;
    case IDC_FLEX_SOLVE_ALL:
      Step("Solve all flexes", [&] {
        // A flex of -1 fits every flex. The current thing and any tracker selection are then
        // dropped in the same step, so undo brings them back together with the fit.
        FitFlex(doc_, -1);
        ClearCurrentThing(doc_);
        TrkAxs& trk = Trk(doc_);
        trk.RebuildSelCache();
        if (trk.NSelected() > 0) trk.ClearTrkSelection();
      });
      return true;
    case IDC_FLEX_CLRSOLN:
      // An empty set of way points stands for no solution; the flex and its curves stay.
      if (flex >= 0) Step("Clear flex solution", [&] { fx.SetFlexWayPoints(flex, {}); });
      return true;
    case IDC_FLEX_STARTPT:
    case IDC_FLEX_ENDPT: EndPointCommand(id == IDC_FLEX_STARTPT, code, flex); return true;
    case IDC_FLEX_STARTEXACT:
      if (flex >= 0) Invert(A_FLEX, flex, FLEX_STARTMD, 1, "Change flex start mode");
      return true;
    case IDC_FLEX_ENDEXACT:
      if (flex >= 0) Invert(A_FLEX, flex, FLEX_ENDMD, 1, "Change flex end mode");
      return true;
    case IDC_FLEX_FPARENT:
      if (flex >= 0 && code == kFlexListSelect) {
        const std::vector<int32_t> objs = ParentObjects(doc_);
        // Undoes the shift made for the world entry: index 2 is the second object in the list,
        // while 0 or an index out of range stores -1 for the world.
        const int32_t o = index >= 1 && index <= int32_t(objs.size()) ? objs[size_t(index - 1)] : -1;
        Step("Change flex's parent object", [&] { doc_.SetInt(o, A_FLEX, flex, FLEX_OBJ); });
      }
      return true;
    default:
      return false;
  }
}

// The curves: creation, enable, visibility, parent, import and tracking.
bool FlexPanel::CurveCommand(int32_t id, int32_t code, int32_t index, int32_t flex, int32_t curve) {
  FlexAxs fx(doc_);
  const int32_t frame = doc_.currentFrame;
  switch (id) {
    case IDC_FLEX_KEYALL:
      // An interface mode and not document data, so it is flipped without an undo step; the import
      // mode below works the same way.
      UiState(doc_).CurveKeyAll = !UiState(doc_).CurveKeyAll;
      return true;
    case IDC_FLEX_NEWC:
      Step("Add curve", [&] {
        const int32_t c = fx.NewCurve(flex);
        // A failed creation leaves only the callback, before a row of -1 could be written to.
        if (c < 0) return;
        doc_.SetInt(FlexCameraOf(doc_, doc_.activeObject), A_CURVE, c, CURVE_CAMERA);
        Select(doc_, CurveThing::Make(doc_, c, -1));
      });
      return true;
    case IDC_FLEX_DELETEC:
      if (curve >= 0) Step("Kill curve", [&] {
          ClearCurrentThing(doc_);
          doc_.DeleteItems(1, A_CURVE, curve);
          // A curve's auxiliary data sits in a second table under the same row number, so both
          // rows must go together or later curves would pair with the wrong data. That table may
          // be shorter, hence the check.
          if (curve < doc_.GetSafeCount(A_CURVEAUX)) doc_.DeleteItems(1, A_CURVEAUX, curve);
        });
      return true;
    case IDC_FLEX_CRVENA:
      // Writes the opposite of the state in force at the current frame, which may come from an
      // earlier key.
      if (curve >= 0)
        Step("Animated curve enable", [&] { fx.SetCurveEnable(curve, frame, !fx.IsCurveEnabled(curve, frame)); });
      return true;
    case IDC_FLEX_SHOWC:
      if (curve >= 0) Invert(A_CURVE, curve, CURVE_SHOW, 1, "Change curve visibility");
      return true;
    case IDC_FLEX_CPARENT:
      if (curve >= 0 && code == kFlexListSelect) {
        // Entry 0 is "(none)", so index 3 means flex 2; 0 or an index out of range stores -1 and
        // detaches the curve.
        const int32_t f = index >= 1 && index <= fx.FlexCount() ? index - 1 : -1;
        Step("Change curve's parent flex", [&] { doc_.SetInt(f, A_CURVE, curve, CURVE_FLEX); });
      }
      return true;
    case IDC_FLEX_ROUGH:
      UiState(doc_).CurveImportMode = !UiState(doc_).CurveImportMode;
      return true;
    case IDC_FLEX_TRUNC:
      if (curve >= 0) Step("Truncate curve keys", [&] {
          // Keeps entries 0 to t-1 and at least one. At frame 20 a track of 50 entries loses 30,
          // from entry 20 on; at frame 0 only the first entry stays.
          const int32_t t = frame > 0 ? frame : 1;
          const int32_t n = fx.CurvePointCount(curve);
          for (int32_t j = 0; j < n; ++j) {
            const int32_t len = fx.CurveTrackLength(curve, j);
            if (len > t) doc_.DeleteItems(len - t, A_CURVEAUX, curve, j, t);
            // Runs for each control point after its cut, so the values between keys are worked out
            // from the keys that remain.
            fx.InterpolateCurveCP(curve, j);
          }
        });
      return true;
    case IDC_FLEX_TUNETHIS:
      // Needs a key on this frame to start from. The tracking runs directly in the step, without
      // the worker thread.
      if (curve >= 0 && fx.IsCurveKeyAny(curve, frame)) Step("Tune curve on frame", [&] {
          CurveTrackRequest r;
          r.curve = curve;
          r.frame = frame;
          r.object = doc_.activeObject;
          r.continuousUpdate = true;
          TrackCurves(doc_, r);
        });
      return true;
    case IDC_FLEX_TUNEALL: {
      CurveTrackRun& run = TheCurveTrackRun();
      // The step spans the whole dialog because the worker edits the document while it is open.
      // Waiting before the accept keeps late writes inside the step, even if the dialog returns
      // with the thread still running.
      run.Reset(curve);
      doc_.BeginUndo();
      host_.RunCurveTrackDialog(run);
      run.Wait();
      doc_.AcceptUndo("Curve tracking control");
      return true;
    }

    default:
      return false;
  }
}

void FlexPanel::Command(int32_t id, int32_t code, int32_t index, const std::string& text) {
  int32_t curve = -1;
  // Flex and curve are looked up once, before the command can change the selection, so both
  // handlers work on the same pair.
  const int32_t flex = Current(curve);
  if (!FlexCommand(id, code, index, text, flex, curve) && !CurveCommand(id, code, index, flex, curve)) return;
  host_.RedrawAll();
}

void FlexPanel::Spinner(int32_t id, int32_t flags, double value) {
  int32_t curve = -1;
  const int32_t flex = Current(curve);
  const char* name = nullptr;
  int32_t attr = -1;
  switch (id) {
    case IDC_FLEX_SPNSTIFF: name = "Flex stiffness", attr = FLEX_STIFF; break;
    case IDC_FLEX_SPNSTRET: name = "Flex stretchiness", attr = FLEX_STRETCH; break;
    case IDC_FLEX_SPNENDY: name = "Flex endishness", attr = FLEX_ENDINESS; break;
    case IDC_FLEX_SPNCOUNT: name = "Flex point count", attr = FLEX_COUNT; break;
    default: return;
  }
  // The flags are tested independently and in this order, so one call may carry several, such as
  // begin, value and end for a single typed number.
  if (flags & kFlexSpinBegin) {
    dragState = id;
    doc_.BeginUndo();
    doc_.MarkSubUndo();
  }
  if (flags & kFlexSpinValue) {
    // Returns to the mark set at the start of the drag before writing, so each value replaces the
    // last. Dragging through 1, 2 and 3 leaves one change to 3 in a single step.
    doc_.RollbackSubUndo();
    if (flex >= 0) {
      if (attr == FLEX_COUNT)
        doc_.SetInt(static_cast<int32_t>(std::lround(Clamp(value, 0, 4096))), A_FLEX, flex, attr);
      else
        doc_.SetDouble(value, A_FLEX, flex, attr);
    }
  }
  if (flags & kFlexSpinEnd) {
    doc_.AcceptUndo(name);
    dragState = 0;
  }
  if (flags & kFlexSpinCancel) {
    // Abandoning the step drops the whole drag, which brings back the value from before it began.
    doc_.AbandonUndo();
    dragState = 0;
  }
  host_.RedrawAll();
}

void FlexPanel::Closed() {
  // Without the panel there would be no button to leave these modes, so view clicks would keep
  // being taken as picks or imports. The key-all setting is kept.
  UiState(doc_).FlexEndPick = 0;
  UiState(doc_).CurveImportMode = false;
}

namespace {

// FlexPointTip picks entries by position, start at 0 and end at 1, so their order matters; the
// null pair ends the table.
const NamedString kFlexTextPairs[] = {
    {"flexstart_tip",
     "Click to set flex start point. Button is blue in simple place-on-tracker mode for setup. Right-click to remove "
     "the start point."},
    {"flexend_tip", "Click to set flex end point. Button is blue in simple place-on-tracker mode for setup."},
    {nullptr, nullptr},
};
NamedStringTable kFlexTexts = {"flexpanel", kFlexTextPairs, nullptr};
// Adds the table to the shared list during static initialization, before any tip is asked for by
// key.
StaticRegistration<NamedStringTable> kFlexTextsReg(NamedStringTableList, kFlexTexts);

}  // namespace

std::string FlexPointTip(SceneDoc& doc, bool start, bool original) {
  const int32_t flex = CurrentFlex(doc);
  if (flex < 0) {
    const NamedString& t = kFlexTextPairs[start ? 0 : 1];
    std::string text;
    // The built-in text is used when the original wording is requested or when the lookup finds no
    // replacement.
    if (original || LookupUiText(&kFlexTexts, UiTextHash(t.key), text) <= 0) text = t.text;
    return text;
  }
  const int32_t has = start ? FLEX_HASSTART : FLEX_HASEND, at = start ? FLEX_START : FLEX_END;
  // Same convention as in Refresh: a nonzero or missing mode is perpendicular, and 0 is exact.
  const bool perpendicular = TableRow(doc, A_FLEX, flex).Int(start ? FLEX_STARTMD : FLEX_ENDMD, 1) != 0;
  char buf[256];
  // With a point set, the tip gives its coordinates and mode. Otherwise it says which control
  // point will be used: the first for the start, the last for the end.
  if (TableRow(doc, A_FLEX, flex).Int(has, 0) != 0) {
    const Vector p = TableRow(doc, A_FLEX, flex).Vec(at);
    std::snprintf(buf, sizeof buf, "%s point: %lg, %lg, %lg (%s). ", start ? "Start" : "End", p.x, p.y, p.z,
                  perpendicular ? "perpendicular" : "exact");
  } else {
    std::snprintf(buf, sizeof buf, "%s will be %s the %s control point. ", start ? "Start" : "End",
                  perpendicular ? "perpendicular to" : "same as", start ? "first" : "last");
  }
  return std::string(buf) + (start ? "Button is blue in simple place-on-tracker mode for setup. Right-click to remove "
                                     "the start point."
                                   : "Button is blue in simple place-on-tracker mode for setup.");
}
