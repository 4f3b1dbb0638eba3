/*
 * Drives the ViewShift settings window: which phase row it shows, what its buttons do, and how the
 * opening command picks or creates a row. ViewShiftWindowButton first resolves the row through
 * ViewShiftShownRow, from the lock or else the scene's selection, then hands it to a helper or to
 * the phase node. Helpers that edit the scene do so in one named undo step; the lock is window
 * state outside those steps.
 */
#include "viewmodel/panels/vshiftwin.h"

#include <memory>

#include "phases/phasenode.h"
#include "foundation/str.h"
#include "imageio/movout.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

bool IsViewShiftRow(const SceneDb& db, int32_t r) {
  return PhaseRow(db, r).Kind() == PHASE_KIND_VIEWSHIFT;
}

// A negative row just clears the selection.
void SelectOnly(SceneDoc& doc, int32_t r) {
  ClearPhaseSelection(doc);
  if (r >= 0) SetPhaseSelected(doc, r, true);
}

// Answers an empty string when the parameter is not stored as a string, so callers need no type
// check.
std::string ParamText(const SceneDb& db, int32_t r, int32_t p) {
  Str s;
  if (db.GetSafeType(A_PHASE, r, PHASE_PARAM0 + p) == DT_STR) db.GetString(s, A_PHASE, r, PHASE_PARAM0 + p);
  return s.Text();
}

// The options belong to an output type, so the extension of the file name chooses the writer that
// edits them. Cancelling, or leaving the text as it was, opens no undo step.
void Compression(SceneDoc& doc, int32_t r, ViewShiftWindowUi& ui) {
  const std::string ext = ViewShiftOutputExtension(ParamText(doc, r, VSP_FILE));
  if (ext.empty()) {
    ui.Message("You must set the file name and type to be able to set the compression options for the correct type.");
    return;
  }
  std::unique_ptr<BaseMovieOutput> writer(CreateMovieOutput(ext.c_str()));
  if (!writer) return;
  if (!writer->HasSettings()) {
    ui.Message("This file type has no compression options");
    return;
  }
  const std::string before = ParamText(doc, r, VSP_COMPRESS);
  std::string text = before;
  if (!ui.EditCompression(ext, text) || text == before) return;
  doc.BeginUndo();
  doc.SetString(text.c_str(), A_PHASE, r, PHASE_PARAM0 + VSP_COMPRESS);
  doc.AcceptUndo("Set compression options");
}

// Moves the row's box down by 1.25 box heights, at least once and until it
// meets no box of another row than skip (at most once per row).
void MoveBelowOverlaps(SceneDoc& doc, int32_t row, int32_t skip) {
  Point pos = PhaseRow(doc, row).Pt(PHASE_VIEWPOS);
  const Point size = PhaseRow(doc, row).Pt(PHASE_VIEWSIZE);
  // A box at y 100 with height 40 tries 150, then 200, and so on. The bound ends the search in a
  // crowded view, and a box of zero height stops after one pass because it cannot move.
  for (int32_t step = 0, n = TableRows(doc, A_PHASE); step <= n; ++step) {
    pos.y += 1.25 * size.y;
    if (FindOverlappingPhase(doc, pos, size, skip) < 0 || size.y == 0) break;
  }
  // Written only after the search, so while it runs the row's own stored box is still at the old
  // place; passing the row as skip leaves it out.
  doc.SetValue(DT_POINT, &pos, sizeof pos, A_PHASE, row, PHASE_VIEWPOS);
}

void Duplicate(SceneDoc& doc, ViewShiftWindowState& w, int32_t r) {
  doc.BeginUndo();
  const int32_t copy = DuplicatePhaseRow(doc, r);
  if (copy >= 0) {
    SelectOnly(doc, copy);
    MoveBelowOverlaps(doc, copy, -1);
    // A locked window moves its lock to the copy, otherwise it would go on showing the original.
    if (w.locked != 0) w.locked = PhaseRowRuid(doc, copy);
  }
  doc.AcceptUndo("Duplicate viewshift");
}

void Step(SceneDoc& doc, int32_t r, bool next) {
  int32_t pick = -1;
  if (next) {
    for (int32_t k = r + 1, n = TableRows(doc, A_PHASE); k < n && pick < 0; ++k)
      if (IsViewShiftRow(doc, k)) pick = k;
  } else {
    for (int32_t k = 0; k < r && pick < 0; ++k)
      if (IsViewShiftRow(doc, k)) pick = k;
  }
  // With nothing to move to, the selection and the undo history stay untouched.
  if (pick < 0) return;
  doc.BeginUndo();
  SelectOnly(doc, pick);
  doc.AcceptUndo("Previous viewshift");
}

void Delete(SceneDoc& doc, int32_t r) {
  doc.BeginUndo();
  ClearPhaseSelection(doc);
  DeletePhaseRow(doc, r);
  // The row count is read after the deletion. The first remaining ViewShift row is selected so the
  // window has something to show; with none left the selection stays empty.
  for (int32_t k = 0, n = TableRows(doc, A_PHASE); k < n; ++k)
    if (IsViewShiftRow(doc, k)) {
      SetPhaseSelected(doc, k, true);
      break;
    }
  doc.AcceptUndo("Delete viewshift");
}

}  // namespace

// Brings the selection to a ViewShift row, then opens the window. Several selected ones are cut to
// the first, none selected picks the first in the table, and an empty table gets a new row. With
// exactly one selected nothing is edited, so there is no undo step and no redraw.
void NewViewShiftCommand(SceneDoc& doc) {
  int32_t chosen = -1, selected = 0, firstSelected = -1;
  for (int32_t r = 0, n = TableRows(doc, A_PHASE); r < n; ++r) {
    if (!IsViewShiftRow(doc, r)) continue;
    if (chosen < 0) chosen = r;
    if (IsPhaseSelected(doc, r)) {
      if (firstSelected < 0) firstSelected = r;
      ++selected;
    }
  }
  if (firstSelected >= 0) chosen = firstSelected;
  bool accepted = true;
  if (selected >= 2) {
    doc.BeginUndo();
    SelectOnly(doc, chosen);
    doc.AcceptUndo("Select first selected phase");
  } else if (chosen < 0) {
    doc.BeginUndo();
    const int32_t row = NewPhaseRow(doc, PHASE_KIND_VIEWSHIFT);
    if (row >= 0) {
      SelectOnly(doc, row);
      MoveBelowOverlaps(doc, row, row);
    }
    doc.AcceptUndo("Create new ViewShift");
  } else if (selected == 0) {
    doc.BeginUndo();
    SetPhaseSelected(doc, chosen, true);
    doc.AcceptUndo("Select first ViewShift phase");
  } else {
    accepted = false;
  }
  if (accepted) CurrentPhaseUiHooks().RedrawAll(doc);
  CurrentViewShiftHooks().OpenSettingsWindow(doc);
}

bool ViewShiftWindowUi::EditCompression(const std::string& extension, std::string& text) {
  std::unique_ptr<BaseMovieOutput> writer(CreateMovieOutput(extension.c_str()));
  if (!writer) return false;
  Str s = Str::FromCStr(text.c_str());
  if (!writer->EditSettings(Owner(), s)) return false;
  // Written only on success, so a cancelled edit leaves the caller's text alone.
  text = s.Text();
  return true;
}

int32_t ViewShiftShownRow(const SceneDb& db, const ViewShiftWindowState& w) {
  // The lock holds a row's id, not its index, with 0 for unlocked, and it overrides the selection.
  // Without it, exactly one phase must be chosen and it must be a ViewShift; anything else answers
  // -1.
  if (w.locked != 0) return FindPhaseRow(db, w.locked);
  if (db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES) != 1 || db.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, 0) != DT_LONGID)
    return -1;
  const int32_t r = FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, 0));
  return IsViewShiftRow(db, r) ? r : -1;
}

std::string ViewShiftWindowCaption(const SceneDb& db, const ViewShiftWindowState& w) {
  const int32_t r = ViewShiftShownRow(db, w);
  if (r < 0) return "ViewShift Phase Settings";
  Str name;
  if (db.GetSafeType(A_PHASE, r, PHASE_NAME) == DT_STR) db.GetString(name, A_PHASE, r, PHASE_NAME);
  std::string out = std::string("ViewShift ") + name.Text() + " Settings";
  if (w.locked != 0) out += " (locked)";
  return out;
}

// Takes the lowest free bit: mask 1011 in binary gives instance 2 and becomes 1111. Stopping at 31
// keeps the shift within the mask's width.
int32_t ViewShiftTakeInstance(uint32_t& mask) {
  int32_t i = 0;
  while (i < 31 && (mask & (1u << i))) ++i;
  mask |= 1u << i;
  return i;
}

void ViewShiftFreeInstance(uint32_t& mask, int32_t instance) {
  // The range check matters because shifting a 32-bit value by 32 or more, or by a negative count,
  // is undefined.
  if (instance >= 0 && instance < 32) mask &= ~(1u << instance);
}

// Scans back from the end to the last dot. "out.mov" gives "mov" and "a.mp4" gives "mp4", but
// "shot.0010" gives nothing, as digits alone are not taken for a type. A slash met first means the
// dot belongs to a folder.
std::string ViewShiftOutputExtension(const std::string& name) {
  size_t i = name.size();
  bool other = false;  // a character other than a digit was passed over
  while (i > 0) {
    const char c = name[i - 1];
    if (c == '/' || c == '\\') return "";
    if (c == '.') return other ? name.substr(i) : "";
    if (!(c >= '0' && c <= '9')) other = true;
    --i;
  }
  return "";
}

// Answers false only when no row is shown; true does not mean that anything changed, since a
// helper may have declined.
bool ViewShiftWindowButton(SceneDoc& doc, ViewShiftWindowState& w, int32_t button, ViewShiftWindowUi& ui) {
  const int32_t r = ViewShiftShownRow(doc, w);
  if (r < 0) return false;
  switch (button) {
    case VSB_LOCK:
      w.locked = w.locked != 0 ? 0 : PhaseRowRuid(doc, r);
      break;
    case VSB_COMPRESS:
      Compression(doc, r, ui);
      break;
    case VSB_DUPLICATE:
      Duplicate(doc, w, r);
      break;
    case VSB_PREVIOUS:
    case VSB_NEXT:
      Step(doc, r, button == VSB_NEXT);
      break;
    case VSB_DELETE:
      Delete(doc, r);
      break;
    default:
      // Other ids go to a phase node made for this one call and destroyed right after it.
      if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, r)) ph->OnButton(button);
      break;
  }
  return true;
}

void ViewShiftWindowRightClick(SceneDoc& doc, const ViewShiftWindowState& w, int32_t button) {
  const int32_t r = ViewShiftShownRow(doc, w);
  if (r < 0) return;
  if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, r)) ph->OnPanelCommand(button);
}
