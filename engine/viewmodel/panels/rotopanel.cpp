/*
 * Builds the roto panel's contents from the active shot and carries out its controls as document
 * edits. Splines are stored back to front but listed front first, so list row r stands for entry n
 * - 1 - r throughout. RotoPanelValues turns the document and the edit state into a view;
 * RotoPanelCommand offers an id to the tools, then to the selected spline's controls, then to the
 * list. Its document edits run inside an undo group followed by a refresh, while the alpha
 * spinners keep one group open across several calls.
 */
#include "viewmodel/panels/rotopanel.h"

#include <algorithm>
#include <cmath>

#include "commands/ctlcmd.h"
#include "foundation/statreg.h"
#include "prefs/prefs.h"
#include "roto/rotoaxs.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "uitext/uitext.h"

namespace {

// Guards code that builds a ShotRow or ShotEdit: the active shot may be -1 or past the table's
// end.
bool ShotOk(SceneDoc& doc) { return doc.activeShot >= 0 && doc.activeShot < TableRows(doc, A_SHOT); }

// The active shot's SHOT_SPLINES, back to front.
std::vector<int32_t> Entries(SceneDoc& doc) {
  // Stays empty without a valid shot, so the callers' row checks against its size fail and they do
  // nothing.
  std::vector<int32_t> out;
  if (!ShotOk(doc)) return out;
  const ShotRow row(doc, doc.activeShot);
  for (int32_t i = 0; i < row.SplineCount(); ++i) out.push_back(row.SplineAt(i));
  return out;
}

// The objects of the active shot, in object order.
std::vector<int32_t> ShotObjects(SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (ObjectRow(doc, o).Shot() == doc.activeShot) out.push_back(o);
  return out;
}

int32_t SelectedValid(SceneDoc& doc) { return RotoAxs(doc).GetSelectedSpline(); }

// Runs fn as one undo group. A return inside fn leaves only fn, so the group is still accepted
// under label and the panel refreshed; checks that should leave no step belong before the call.
template <typename Fn>
void Step(SceneDoc& doc, const char* label, Fn fn) {
  doc.BeginUndo();
  fn();
  doc.AcceptUndo(label);
  RefreshAfterCommand(doc);
}

// Moves entry i of the active shot's order to position j.
void MoveEntry(SceneDoc& doc, int32_t i, int32_t j) {
  ShotEdit shot(doc, doc.activeShot);
  // The spline is read before removal shifts the entries. Position j counts in the shortened list:
  // moving entry 0 of a, b, c to 1 leaves b, c and then gives b, a, c. When the removal fails
  // nothing is inserted, so a spline can't be listed twice.
  const int32_t s = ShotRow(doc, doc.activeShot).SplineAt(i);
  if (shot.RemoveSplineAt(i)) shot.InsertSpline(j, s);
  RotoAxs(doc).MarkSplinesChanged(1);
}

}  // namespace

RotoPanelView RotoPanelValues(SceneDoc& doc, const RotoEditState& st) {
  RotoPanelView v;
  RotoAxs roto(doc);
  const std::vector<int32_t> e = Entries(doc);
  const int32_t sel = roto.GetSelectedSpline();
  for (auto it = e.rbegin(); it != e.rend(); ++it) {
    const int32_t s = *it;
    const TableRow spline(doc, A_SPLINE, s);
    const bool shown = spline.Int(SPLINE_SHOW, 1) != 0;
    const int32_t obj = spline.Int(SPLINE_OBJ, -1);
    std::string row = shown ? "" : "(";
    row += SlotText(doc, A_SPLINE, s, SPLINE_NAME) + "  ";
    // Ignored wins over inverted, so a spline that is both shows "o". A hidden, inverted "S1" on
    // object "Car" reads "(S1  - Car)".
    row += spline.Int(SPLINE_IGNORE, 0) ? "o " : spline.Int(SPLINE_INVERT, 0) ? "- " : "+ ";
    row += obj >= 0 && obj < TableRows(doc, A_OBJECT) ? SlotText(doc, A_OBJECT, obj, OBJ_NAME) : "Garbage";
    if (!shown) row += ")";
    // Taken before the push, so the size is this row's index. A selected spline outside the active
    // shot matches no row, and the block for the chosen spline below is skipped.
    if (s == sel) v.chosen = static_cast<int32_t>(v.rows.size());
    v.rows.push_back(row);
    v.splines.push_back(s);
  }
  v.keyAll = st.keyAll;
  v.tool = st.tool;
  if (v.chosen >= 0) {
    v.checksEnabled = true;
    const TableRow spline(doc, A_SPLINE, sel);
    v.show = spline.Int(SPLINE_SHOW, 1) != 0;
    v.invert = spline.Int(SPLINE_INVERT, 0) != 0;
    v.ignore = spline.Int(SPLINE_IGNORE, 0) != 0;
    v.lock = spline.Int(SPLINE_LOCK, 0) != 0;
    v.swatchEnabled = true;
    const int32_t obj = spline.Int(SPLINE_OBJ, -1);
    const int32_t c = spline.Int(SPLINE_COLOR, kSplineDefaultColor);
    // kSplineDefaultColor stands for no colour of its own; the swatch then shows the preference
    // colour for garbage or for object splines.
    v.swatchColor = c != kSplineDefaultColor ? c : PrefColor(obj < 0 ? PREFCOLOR_SPLINE_GARBAGE : PREFCOLOR_SPLINE_CURRENT);
    v.enableState = roto.IsSplineEnabled(sel, doc.currentFrame) ? 1 : 0;
    // Garbage takes index 0 and the shot's objects follow from 1, the numbering IDC_ROTO_OBJECT
    // undoes. An object of another shot is not in this menu, so Garbage stays chosen for it.
    v.objects.push_back("Garbage");
    v.objectChosen = 0;
    for (const int32_t o : ShotObjects(doc)) {
      if (o == obj) v.objectChosen = static_cast<int32_t>(v.objects.size());
      v.objects.push_back(SlotText(doc, A_OBJECT, o, OBJ_NAME));
    }
  }
  const int32_t o = doc.activeObject;
  // Stored as 0 to 1 and shown as 0 to 255, so 0.5 reads 127.5. A slot that holds no double leaves
  // the view's default.
  if (o >= 0 && o < TableRows(doc, A_OBJECT) && ObjectRow(doc, o).Type(OBJ_ALFVAL) == DT_DBL)
    v.alphaValue = std::clamp(ObjectRow(doc, o).Dbl(OBJ_ALFVAL, 0.0) * 255.0, 0.0, 255.0);
  if (ShotOk(doc)) v.alphaLevels = std::clamp(ShotRow(doc, doc.activeShot).Int(SHOT_ALFLEV, 0), 0, 256);
  return v;
}

std::string RotoPanelRowName(SceneDoc& doc, int32_t row) {
  const std::vector<int32_t> e = Entries(doc);
  const int32_t n = static_cast<int32_t>(e.size());
  if (row < 0 || row >= n) return "";
  // With three entries, row 0 is e[2] and row 2 is e[0].
  return SlotText(doc, A_SPLINE, e[n - 1 - row], SPLINE_NAME);
}

void RotoPanelRename(SceneDoc& doc, int32_t row, const std::string& name) {
  const std::vector<int32_t> e = Entries(doc);
  const int32_t n = static_cast<int32_t>(e.size());
  if (row < 0 || row >= n) return;
  Step(doc, "Set spline name", [&] { doc.SetString(name.c_str(), A_SPLINE, e[n - 1 - row], SPLINE_NAME); });
}

namespace {

// The tools and the key-all switch; false for other ids.
bool RotoToolCommand(RotoEditState& st, int32_t id, int32_t value, int32_t mods) {
  switch (id) {
    case IDC_ROTO_KEYALL: st.keyAll = value != 0; return true;
    case IDC_ROTO_CREATE:
    case IDC_ROTO_CIRCLE:
    case IDC_ROTO_BOX:
    case IDC_ROTO_IMPORT_TRACKER_CP: {
      const RotoTool t = id == IDC_ROTO_CREATE   ? RotoTool::Create
                         : id == IDC_ROTO_CIRCLE ? RotoTool::Circle
                         : id == IDC_ROTO_BOX    ? RotoTool::Box
                                                 : RotoTool::ImportTracker;
      // Switching a tool off clears it only while it is still the current one, so a late "off"
      // from Circle does not cancel Box. Shift counts only when a tool is switched on.
      if (value) {
        st.tool = t;
        st.stickyTool = (mods & kRotoShift) != 0;
      } else if (st.tool == t) {
        st.tool = RotoTool::None;
      }
      return true;
    }
    default: return false;
  }
}

// The selected spline's object, switches, enable and colour; false for other ids.
bool RotoSplineCommand(SceneDoc& doc, RotoAxs& roto, int32_t sel, int32_t id, int32_t code, int32_t value,
                       int32_t mods) {
  switch (id) {
    case IDC_ROTO_OBJECT: {
      // Answers true without a selection as well: the id belongs here, and the caller must not
      // look further.
      if (sel < 0) return true;
      const std::vector<int32_t> objs = ShotObjects(doc);
      // Menu item 1 is objs[0]; item 0 or a value past the end gives -1, which makes a garbage
      // spline. Needs the same object order as the menu built in RotoPanelValues.
      const int32_t o = value >= 1 && value <= static_cast<int32_t>(objs.size()) ? objs[value - 1] : -1;
      Step(doc, "Change spline's object", [&] {
        roto.MarkSplinesChanged(1);
        doc.SetInt(o, A_SPLINE, sel, SPLINE_OBJ);
      });
      return true;
    }
    case IDC_ROTO_SHOW:
    case IDC_ROTO_INVERT:
    case IDC_ROTO_IGNORE:
    case IDC_ROTO_LOCK: {
      if (sel < 0) return true;
      const int32_t attr = id == IDC_ROTO_SHOW     ? SPLINE_SHOW
                           : id == IDC_ROTO_INVERT ? SPLINE_INVERT
                           : id == IDC_ROTO_IGNORE ? SPLINE_IGNORE
                                                   : SPLINE_LOCK;
      const char* name = id == IDC_ROTO_SHOW     ? "Change spline visibility"
                         : id == IDC_ROTO_INVERT ? "Change spline inverted"
                         : id == IDC_ROTO_IGNORE ? "Change spline ignored"
                                                 : "Change spline locked";
      Step(doc, name, [&] { doc.SetInt(value ? 1 : 0, A_SPLINE, sel, attr); });
      return true;
    }
    case IDC_ROTO_ENABLE:
      if (sel < 0) return true;
      if (code == 0) {
        Step(doc, "Animated spline enable", [&] { roto.SetSplineEnable(sel, doc.currentFrame, value != 0); });
      } else {
        // Ctrl is tested first and wins when Shift is held too.
        const int32_t flags = (mods & kRotoCtrl) ? 8 : (mods & kRotoShift) ? 4 : 0;
        Step(doc, "Delete spline enable keys", [&] { roto.RemoveSplineEnableKeys(sel, doc.currentFrame, flags); });
      }
      return true;
    case IDC_ROTO_COLOR: {
      if (sel < 0) return true;
      // A nonzero code drops the spline's own colour, so the swatch goes back to following the
      // preferences.
      const int32_t c = code != 0 ? kSplineDefaultColor : value;
      Step(doc, "Spline Color", [&] { doc.SetInt(c, A_SPLINE, sel, SPLINE_COLOR); });
      return true;
    }
    default: return false;
  }
}

}  // namespace

void RotoPanelCommand(SceneDoc& doc, RotoEditState& st, int32_t id, int32_t code, int32_t value, int32_t mods) {
  RotoAxs roto(doc);
  const std::vector<int32_t> e = Entries(doc);
  const int32_t n = static_cast<int32_t>(e.size());
  const int32_t sel = SelectedValid(doc);
  // Stays -1 when the selected spline is not in the active shot; deleting and moving then do
  // nothing.
  int32_t row = -1;
  for (int32_t r = 0; r < n; ++r)
    if (e[n - 1 - r] == sel) row = r;
  if (RotoToolCommand(st, id, value, mods) || RotoSplineCommand(doc, roto, sel, id, code, value, mods)) return;
  // The list: selection, deletion and order (the list shows the last spline first).
  switch (id) {
    case IDC_ROTO_LIST:
      if (code == ROTO_LIST_SELECT) {
        doc.BeginUndoMerge("Select a different spline");
        // A value outside the list clears the selection.
        roto.SetSelectedSpline(value >= 0 && value < n ? e[n - 1 - value] : -1);
        doc.AcceptUndo("Select a different spline");
        RefreshAfterCommand(doc);
      } else if (code == ROTO_LIST_DELETE) {
        RotoPanelCommand(doc, st, IDC_ROTO_DELETE, 0, 0, mods);
      }
      return;
    case IDC_ROTO_DELETE: {
      if (row < 0 || sel < 0) return;
      const int32_t i = n - 1 - row;
      Step(doc, "Kill spline", [&] {
        roto.DeleteSpline(sel);
        // Read again because e still holds the deleted spline.
        const std::vector<int32_t> left = Entries(doc);
        // Selects the entry behind the deleted one, or the new first entry when the first went: of
        // a, b, c, deleting c selects b, and deleting a selects b. Deleting the last remaining
        // spline leaves -1.
        const int32_t at = std::max(i - 1, 0);
        roto.SetSelectedSpline(at < static_cast<int32_t>(left.size()) ? left[at] : -1);
      });
      return;
    }
    case IDC_ROTO_MOVE_UP: {
      if (row < 0) return;
      const int32_t i = n - 1 - row;
      // The step names are the other way round, as the program has always shown them.
      Step(doc, "Move Down", [&] {
        // Up in the list means later in the entries. The top row is entry n - 1 and stays put,
        // though the step is still accepted.
        if (i >= 0 && i < n - 1) MoveEntry(doc, i, i + 1);
      });
      return;
    }
    case IDC_ROTO_MOVE_DOWN: {
      if (row < 0) return;
      const int32_t i = n - 1 - row;
      // The bottom row is entry 0, which the max puts back at 0.
      Step(doc, "Move Up", [&] { MoveEntry(doc, i, std::max(i - 1, 0)); });
      return;
    }
    default: return;
  }
}

void RotoPanelSpinner(SceneDoc& doc, RotoEditState& st, int32_t id, int32_t flags, double value) {
  const bool levels = id == IDC_ROTO_ALFLEV;
  if (!levels && id != IDC_ROTO_ALFVAL) return;
  const char* name = levels ? "Shot Alpha Levels" : "Object Alpha Value";
  // The flag bits are handled in the order begin 1, value 2, accept 4, abandon 8, so one call with
  // 7 begins, sets and accepts. Later bits count only while a group is held and st.mode names this
  // spinner, so the other spinner can't change or close it.
  if (flags & 1) {
    if (doc.holding) doc.AcceptUndo(name);  // a group left open by a lost end
    doc.BeginUndo();
    doc.MarkSubUndo();
    st.mode = id;
  }
  if ((flags & 2) && doc.holding && st.mode == id) {
    // Each value starts again from the mark set at the beginning, so dragging through 10, 20 and
    // 30 leaves one change, from the first value to 30.
    doc.RollbackSubUndo();
    if (levels) {
      if (ShotOk(doc))
        ShotEdit(doc, doc.activeShot).SetAlphaLevels(static_cast<int32_t>(std::lround(std::clamp(value, 0.0, 256.0))));
    } else if (doc.activeObject >= 0 && doc.activeObject < TableRows(doc, A_OBJECT)) {
      // Back to the stored range: 127.5 becomes 0.5.
      ObjectEdit(doc, doc.activeObject).SetAlphaLevel(std::clamp(value, 0.0, 255.0) / 255.0);
    }
  }
  if ((flags & 4) && doc.holding && st.mode == id) {
    doc.AcceptUndo(name);
    st.mode = kRotoIdle;
  }
  if ((flags & 8) && doc.holding && st.mode == id) {
    doc.AbandonUndo();
    st.mode = kRotoIdle;
  }
  RefreshAfterCommand(doc);
}

namespace {

const NamedString kRotoTextPairs[] = {
    {"roto_explain",
     "Roto Panel Mouse Operations:\r\n\r\nLeft-click: select a control point or the whole spline.\r\nLeft-drag: "
     "move a control point or the whole spline.\r\nShift-left-click: add control point to spline.\r\nControl-left-"
     "drag: rotate spline.\r\nALT-/command-left-drag: scale spline.\r\nControl-ALT-/command-left-drag: rotate and "
     "scale spline.\r\nRight-click control point: kill key.\r\nShift-right-click control point: Kill control "
     "point.\r\n"},
    {nullptr, nullptr},
};
NamedStringTable kRotoTexts = {"rotopanel", kRotoTextPairs, nullptr};
StaticRegistration<NamedStringTable> kRotoTextsReg(NamedStringTableList, kRotoTexts);

}  // namespace

std::string RotoMouseHelp(bool original) {
  std::string text;
  // With original set the lookup is skipped altogether; otherwise the built-in text stands in when
  // the lookup answers 0 or less.
  if (original || LookupUiText(&kRotoTexts, UiTextHash(kRotoTextPairs[0].key), text) <= 0) text = kRotoTextPairs[0].text;
  return text;
}
