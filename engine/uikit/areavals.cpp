/*
 * Moves values both ways between panel rows and database attributes. A row finds its attribute
 * through a path of four integers, and its code picks the control call and the database type to
 * use. Refresh carries values to the controls; the handlers for commands, spinners and edits find
 * the row from the message, open an undo step, write, and let ChangeNotify accept it. Numbers held
 * as key curves are read and written at the port's current frame. Reference rows keep the ids
 * behind their list entries, so a selection index can later be turned back into an id.
 */
#include "uikit/areavals.h"

#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

struct Path {
  int32_t p[4];
};

Path PathOf(const GuiAreaModel& area, const GuiItem& item) {
  Path out;
  area.ItemPath(item, out.p);
  return out;
}

// The choices string doubles as a number here: the button number of a button row, or the model
// mask of a model row. Text that does not start with a number gives 0.
int32_t NumberOf(const GuiItem& item) { return std::atoi(item.choices.c_str()); }

int32_t Lo(uint32_t w) { return static_cast<int32_t>(w & 0xFFFF); }
int32_t Hi(uint32_t w) { return static_cast<int32_t>((w >> 16) & 0xFFFF); }

}  // namespace

// The low 16 bits of wparam carry the control id, and ids run on from firstId in item order: with
// firstId 1000, id 1003 is item 3. On null, *index is left untouched.
GuiItem* AreaValues::ItemOf(uint32_t wparam, int32_t* index) {
  const int32_t i = Lo(wparam) - area.firstId;
  if (i < 0 || i >= area.Count()) return nullptr;
  *index = i;
  return area.items[static_cast<size_t>(i)];
}

// An attribute counts as animated when the database holds a list at its path; no flag on the item
// is consulted. Without a document the answer is false.
bool AreaValues::IsItemAnimated(GuiItem& item) {
  const Path q = PathOf(area, item);
  return area.doc && area.doc->GetSafeType(q.p[0], q.p[1], q.p[2], q.p[3]) == DT_LIS;
}

double AreaValues::GetItemDouble(GuiItem& item) {
  const Path q = PathOf(area, item);
  SceneDb* db = area.doc;
  if (!db) return 0;
  switch (db->GetSafeType(q.p[0], q.p[1], q.p[2], q.p[3])) {
    case DT_LIS: {
      // The curve is addressed by the first three path parts only, so a fourth part would be
      // silently ignored.
      ZV_ASSERT_TEXT(q.p[3] == -1, "GSA3 == -1");
      GenKeyCurve curve(db, 1, q.p[0], q.p[1], q.p[2]);
      return curve.Eval1(port.CurrentFrame());
    }
    case DT_DBL: return db->GetDouble(q.p[0], q.p[1], q.p[2], q.p[3]);
    case DT_NUL: return 0;
    default:
      ZV_ASSERT_TEXT(false, "0");
      return 0;
  }
}

// On an animated attribute this sets a key at the current frame and leaves the attribute a curve.
// It opens no undo step itself; OnSpinnerNotify does so before calling it.
void AreaValues::SetItemDouble(GuiItem& item, double v) {
  const Path q = PathOf(area, item);
  SceneDb* db = area.doc;
  if (!db) return;
  switch (db->GetSafeType(q.p[0], q.p[1], q.p[2], q.p[3])) {
    case DT_LIS: {
      ZV_ASSERT_TEXT(q.p[3] == -1, "GSA3 == -1");
      GenKeyCurve curve(db, 1, q.p[0], q.p[1], q.p[2]);
      curve.SetKey1(port.CurrentFrame(), v);
      break;
    }
    case DT_DBL:
    // An attribute not set yet has no type, and its first write makes it a double.
    case DT_NUL: db->SetDouble(v, q.p[0], q.p[1], q.p[2], q.p[3]); break;
    default: ZV_ASSERT_TEXT(false, "0"); break;
  }
}

// Finds the first key not before the current frame by bisection, then tests for an exact hit. With
// keys at 1, 10 and 20, frame 10 ends at lo = 1 and answers true; frame 15 ends at lo = 2, whose
// key is 20, and answers false. Past the last key lo equals nkeys, so the range test must come
// before the read.
bool AreaValues::HasKeyAtFrame(GuiItem& item) {
  if (!IsItemAnimated(item)) return false;
  const Path q = PathOf(area, item);
  GenKeyCurve curve(area.doc, 1, q.p[0], q.p[1], q.p[2]);
  const int32_t frame = port.CurrentFrame();
  int32_t lo = 0, hi = curve.nkeys;
  while (lo < hi) {  // the keys are sorted by frame
    const int32_t mid = (lo + hi) / 2;
    if (curve.keys[mid].frame < frame)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < curve.nkeys && curve.keys[lo].frame == frame;
}

void AreaValues::DeleteItemKeys(GuiItem& item, int32_t flags) {
  if (!IsItemAnimated(item)) return;
  const Path q = PathOf(area, item);
  GenKeyCurve curve(area.doc, 1, q.p[0], q.p[1], q.p[2]);
  curve.DeleteKeys(port.CurrentFrame(), flags, true);
}

// Closes the undo step that the caller opened with BeginUndo. The first message goes out while the
// step is still open, the second once it has been accepted under the row's label, so the order of
// the three calls matters to the owner.
void AreaValues::ChangeNotify(int32_t item) {
  port.SendOwner(WM_GUIAREA_CHANGING, 0);
  area.doc->AcceptUndo(area.items[static_cast<size_t>(item)]->label.c_str());
  port.SendOwner(WM_GUIAREA_CHANGED, item);
}

void AreaValues::AbandonChange() { area.doc->AbandonUndo(); }

// Both slash kinds end a folder, and a drive prefix without a slash is cut too: "C:clip.mov" gives
// "clip.mov". A path ending in a slash leaves the label alone.
std::string AreaValues::FileNameText(const std::string& label, const std::string& path) {
  size_t start = 0;
  const size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos)
    start = slash + 1;
  else if (path.size() >= 2 && path[1] == ':')
    start = 2;
  return label + path.substr(start);
}

// A group is one DC_RADIO_FIRST followed by adjacent DC_RADIO items. For the codes FIRST, RADIO,
// RADIO, FIRST, item 1 gives first = 0 and last = 2: the walk back stops on a FIRST, and the walk
// forward stops before the next one.
void AreaValues::RadioGroup(int32_t i, int32_t& first, int32_t& last) const {
  const auto code = [&](int32_t k) { return area.items[static_cast<size_t>(k)]->code; };
  first = i;
  while (first > 0 && code(first) == DC_RADIO && (code(first - 1) == DC_RADIO || code(first - 1) == DC_RADIO_FIRST))
    --first;
  last = i;
  while (last + 1 < area.Count() && code(last + 1) == DC_RADIO) ++last;
}

namespace {
ModelListHooks gHeadlessModels;
// Never null, so the port's model calls need no test.
ModelListHooks* gModels = &gHeadlessModels;
}  // namespace

// The headless form is reported as null, so passing the answer back in restores whatever was
// installed before. The pointer is kept without taking ownership: the hooks must outlive their
// installation.
ModelListHooks* SetModelListHooks(ModelListHooks* hooks) {
  ModelListHooks* prev = gModels == &gHeadlessModels ? nullptr : gModels;
  gModels = hooks ? hooks : &gHeadlessModels;
  return prev;
}
ModelListHooks& CurrentModelListHooks() { return *gModels; }

int32_t AreaPort::ModelCount(int32_t mask) { return gModels->ModelCount(mask); }
std::string AreaPort::ModelName(int32_t index, int32_t mask) { return gModels->ModelName(index, mask); }
std::string AreaPort::ModelTitle(int32_t index, int32_t mask) { return gModels->ModelTitle(index, mask); }
int32_t AreaPort::FindModel(const std::string& name, int32_t mask) { return gModels->FindModel(name, mask); }

void AreaValues::FillChoiceList(GuiItem& item) {
  port.ResetList(item);
  for (const std::string& t : item.choiceTexts) port.AddListString(item, t);
}

void AreaValues::FillModelList(GuiItem& item) {
  const int32_t mask = NumberOf(item);
  port.ResetList(item);
  // This entry takes row 0, so model k sits at row k + 1; Refresh and OnCommand both count on that
  // shift.
  port.AddListString(item, "(no neural net)");
  const int32_t n = port.ModelCount(mask);
  for (int32_t i = 0; i < n; ++i) port.AddListString(item, port.ModelTitle(i, mask));
}

// choiceTexts, refIds and the control's list grow together, one entry per row, so a selection
// index from the control also indexes refIds. They are cleared before the document test, so an
// area without a document is left with empty lists.
void AreaValues::FillRefList(GuiItem& item) {
  item.choiceTexts.clear();
  item.choiceValues.clear();
  item.refIds.clear();
  port.ResetList(item);
  SceneDb* db = area.doc;
  if (!db) return;
  const auto add = [&](int32_t table, int32_t row, int32_t ruidAttr) {
    Str name;
    db->GetString(name, table, row, 0);
    item.choiceTexts.emplace_back(name.Text());
    item.refIds.push_back(db->GetLongId(table, row, ruidAttr));
    port.AddListString(item, name.Text());
  };
  const std::string& kind = item.choices;
  if (kind == "trk") {
    const int32_t n = TableRows(*db, A_TRACKER);
    for (int32_t t = 0; t < n; ++t) add(A_TRACKER, t, TRACKER_RUID);
  } else if (kind == "atrk") {
    const int32_t obj = port.ActiveObject();
    // With no active object the count stays 0 and no object row is read.
    const int32_t n = obj >= 0 ? ObjectRow(*db, obj).TrackerCount() : 0;
    for (int32_t k = 0; k < n; ++k) add(A_TRACKER, ObjectRow(*db, obj).Tracker(k), TRACKER_RUID);
  } else if (kind == "msh") {
    const int32_t n = TableRows(*db, A_MESH);
    for (int32_t m = 0; m < n; ++m) add(A_MESH, m, MESH_RUID);
  } else {
    // The kinds above match by exact case, while these three ignore it. Any other word leaves both
    // flags false and the list empty.
    Str k;
    k.Assign(kind.c_str());
    Str cam, obj, both;
    cam.Assign("cam");
    obj.Assign("obj");
    both.Assign("both");
    const bool cams = k.CompareNoCase(cam) == 0 || k.CompareNoCase(both) == 0;
    const bool objs = k.CompareNoCase(obj) == 0 || k.CompareNoCase(both) == 0;
    const int32_t n = TableRows(*db, A_OBJECT);
    for (int32_t o = 0; o < n; ++o) {
      // An object whose parent is its own row counts as a camera.
      const bool camera = ObjectRow(*db, o).Int(OBJ_PARENT, 0) == o;
      if ((camera && cams) || (!camera && objs)) add(A_OBJECT, o, OBJ_RUID);
    }
  }
}

// Compares ids rather than row numbers or names, so the selection follows the referenced row when
// rows move. An id not in the list clears the selection with -1.
void AreaValues::SelectRef(GuiItem& item) {
  const Path q = PathOf(area, item);
  const int64_t id = area.doc->GetLongId(q.p[0], q.p[1], q.p[2], q.p[3]);
  int32_t sel = -1;
  for (size_t i = 0; i < item.refIds.size(); ++i) {
    if (item.refIds[i] == id) sel = static_cast<int32_t>(i);
  }
  if (sel != port.GetCurSel(item)) port.SetCurSel(item, sel);
}

// Only reads the database, so it may run in the middle of an undo step. An index past the last
// item loads nothing.
void AreaValues::Refresh(int32_t index) {
  SceneDb* db = area.doc;
  if (!db) return;
  const int32_t from = index < 0 ? 0 : index;
  const int32_t to = index < 0 ? area.Count() : std::min(index + 1, area.Count());
  for (int32_t i = from; i < to; ++i) {
    GuiItem& item = *area.items[static_cast<size_t>(i)];
    if (!HasControl(item)) continue;
    const Path q = PathOf(area, item);
    switch (item.code) {
      case DC_NONE:
      case DC_BUTTON:
        break;
      case DC_TEXT:
      case DC_SHOW: {
        Str s;
        db->GetString(s, q.p[0], q.p[1], q.p[2], q.p[3]);
        port.SetText(item, s.Text());
        break;
      }
      case DC_INT:
      case DC_FRAME:
        port.StoreSpinner(item, db->GetInt(q.p[0], q.p[1], q.p[2], q.p[3]));
        break;
      case DC_DOUBLE:
      case DC_DISTANCE:
      case DC_ANGLE:
        // The control shows the stored value times scale, and OnSpinnerNotify divides by it on the
        // way back: with scale 2, a stored 1.5 shows as 3 and is written back as 1.5.
        port.StoreSpinner(item, GetItemDouble(item) * item.scale);
        if (IsItemAnimated(item)) port.SetSpinnerKeyed(item, HasKeyAtFrame(item));
        break;
      case DC_CHECK:
        port.SetCheck(item, db->GetInt(q.p[0], q.p[1], q.p[2], q.p[3]) != 0 ? 1 : 0);
        break;
      case DC_RADIO_FIRST:
      case DC_RADIO:
        // Each button of a group compares the shared attribute with its own value, so a stored
        // value that no button has leaves them all unchecked.
        port.SetCheck(item, db->GetInt(q.p[0], q.p[1], q.p[2], q.p[3]) == static_cast<int32_t>(item.value) ? 1 : 0);
        break;
      case DC_CHOICE: {
        const int32_t v = db->GetInt(q.p[0], q.p[1], q.p[2], q.p[3]);
        int32_t sel = -1;
        for (size_t k = 0; k < item.choiceValues.size(); ++k) {
          if (item.choiceValues[k] == v) sel = static_cast<int32_t>(k);
        }
        if (sel != port.GetCurSel(item)) port.SetCurSel(item, sel);
        break;
      }
      case DC_REFERENCE:
        // Refilled on every refresh, because rows may have been added, removed or renamed since
        // the last one.
        FillRefList(item);
        SelectRef(item);
        break;
      case DC_NNMODEL: {
        Str name;
        db->GetString(name, q.p[0], q.p[1], q.p[2], q.p[3]);
        // A name that FindModel does not know comes back as -1 and so lands on row 0, like no name
        // at all.
        const int32_t sel = name.Len() == 0 ? 0 : port.FindModel(name.Text(), NumberOf(item)) + 1;
        if (sel != port.GetCurSel(item)) port.SetCurSel(item, sel);
        break;
      }
      case DC_FILENAME: {
        Str s;
        db->GetString(s, q.p[0], q.p[1], q.p[2], q.p[3]);
        port.SetText(item, FileNameText(item.label, s.Text()));
        break;
      }
      case DC_BUTTON_TEXT: {
        Str s;
        db->GetString(s, q.p[0], q.p[1], q.p[2], q.p[3]);
        port.SetLabelText(item, s.Text());
        break;
      }
      default:
        ZV_ASSERT_TEXT(false, "unknown dialog code");
        break;
    }
  }
}

int32_t AreaValues::OnCommand(uint32_t wparam) {
  int32_t i = -1;
  GuiItem* it = ItemOf(wparam, &i);
  if (!it) return 0;
  if (!HasControl(*it)) return 1;
  GuiItem& item = *it;
  SceneDb* db = area.doc;
  const Path q = PathOf(area, item);
  const int32_t note = Hi(wparam);
  switch (item.code) {
    case DC_CHECK:
      db->BeginUndo();
      db->SetInt(port.IsChecked(item) ? 1 : 0, q.p[0], q.p[1], q.p[2], q.p[3]);
      ChangeNotify(i);
      break;
    case DC_RADIO_FIRST:
    case DC_RADIO: {
      db->BeginUndo();
      db->SetInt(static_cast<int32_t>(item.value), q.p[0], q.p[1], q.p[2], q.p[3]);
      ChangeNotify(i);
      int32_t first, last;
      RadioGroup(i, first, last);
      // Item indices become control ids: with firstId 1000 and a group of items 2 to 4, choosing
      // item 3 passes 1002, 1004 and 1003.
      port.CheckRadio(first + area.firstId, last + area.firstId, i + area.firstId);
      break;
    }
    case DC_BUTTON:
    case DC_BUTTON_TEXT:
      // A button writes nothing and opens no undo step; only its number reaches the owner.
      port.SendOwner(note == AREA_RIGHT_CLICK ? WM_GUIAREA_RBUTTON : WM_GUIAREA_BUTTON, NumberOf(item));
      return 0;
    case DC_CHOICE: {
      if (note != AREA_CBN_SELCHANGE) return 1;
      const int32_t s = port.GetCurSel(item);
      if (s >= 0 && s < static_cast<int32_t>(item.choiceTexts.size()) &&
          s < static_cast<int32_t>(item.choiceValues.size())) {
        db->BeginUndo();
        db->SetInt(item.choiceValues[static_cast<size_t>(s)], q.p[0], q.p[1], q.p[2], q.p[3]);
        ChangeNotify(i);
      }
      break;
    }
    case DC_REFERENCE: {
      // The list is rebuilt just before it opens, so it shows the current rows. Nothing is written
      // until a selection change arrives.
      if (note == AREA_CBN_DROPDOWN) {
        FillRefList(item);
        SelectRef(item);
        return 1;
      }
      if (note != AREA_CBN_SELCHANGE) return 1;
      const int32_t s = port.GetCurSel(item);
      if (s >= 0 && s < static_cast<int32_t>(item.refIds.size())) {
        db->BeginUndo();
        db->SetLongId(item.refIds[static_cast<size_t>(s)], q.p[0], q.p[1], q.p[2], q.p[3]);
        ChangeNotify(i);
      }
      break;
    }
    case DC_NNMODEL: {
      if (note != AREA_CBN_SELCHANGE) return 1;
      const int32_t mask = NumberOf(item);
      const int32_t s = port.GetCurSel(item);
      // The upper bound is inclusive because row 0 is the no-model entry: with 3 models the valid
      // rows are 0 to 3.
      if (s >= 0 && s <= port.ModelCount(mask)) {
        db->BeginUndo();
        db->SetString(s > 0 ? port.ModelName(s - 1, mask).c_str() : "", q.p[0], q.p[1], q.p[2], q.p[3]);
        // Sent before ChangeNotify, while the undo step holding the new name is still open.
        port.SendOwner(WM_GUIAREA_CHANGING, 2);
        ChangeNotify(i);
      }
      break;
    }
    default:
      ZV_ASSERT_TEXT(false, "0");
      return 1;
  }
  port.SendOwner(WM_GUIAREA_CHANGED, i);
  return 1;
}

// The high half of wparam is a set of bits tested in a fixed order: 1 opens the undo step, 2
// writes the spinner's value, 4 accepts, 8 cancels, 16 deletes keys. Several may come at once: 2
// with 4 writes the last value and then accepts it.
int32_t AreaValues::OnSpinnerNotify(uint32_t wparam) {
  int32_t i = -1;
  GuiItem* it = ItemOf(wparam, &i);
  if (!it) return 0;
  if (!HasControl(*it)) return 1;
  GuiItem& item = *it;
  SceneDb* db = area.doc;
  const Path q = PathOf(area, item);
  const int32_t flags = Hi(wparam);
  if (flags & 1) db->BeginUndo();
  if (flags & 2) {
    // Each step starts again from the state before the drag, so a drag through 5, 6 and 7 ends as
    // one undoable change to 7.
    AbandonChange();  // the drag's previous step goes
    db->BeginUndo();
    const double v = port.SpinnerValue(item);
    switch (item.code) {
      case DC_INT:
      case DC_FRAME:
        db->SetInt(static_cast<int32_t>(v), q.p[0], q.p[1], q.p[2], q.p[3]);
        break;
      case DC_DOUBLE:
      case DC_DISTANCE:
      case DC_ANGLE:
        SetItemDouble(item, item.scale == 1 ? v : v / item.scale);
        break;
      default:
        ZV_ASSERT_TEXT(false, "0");
        break;
    }
    // A step that also ends the drag skips this message, since accepting or cancelling follows at
    // once.
    if (!(flags & (4 | 8))) port.SendOwner(WM_GUIAREA_CHANGING, 1);
  }
  if (flags & 4) ChangeNotify(i);
  // The database goes back first, then the control is reloaded from it; the other order would
  // leave the dragged value on show.
  if (flags & 8) {
    AbandonChange();
    Refresh(i);
  }
  if ((flags & 16) && IsItemAnimated(item)) {
    db->BeginUndo();
    // Ctrl and Shift combine: both held gives 12, neither gives 0.
    DeleteItemKeys(item, (port.CtrlDown() ? 8 : 0) + (port.ShiftDown() ? 4 : 0));
    ChangeNotify(i);
  }
  port.SendOwner(WM_GUIAREA_CHANGED, i);
  return 1;
}

// Answers false only when the control is not the area's. A row without a control counts as
// handled, though nothing is written.
bool AreaValues::OnEditCommit(uint32_t wparam) {
  int32_t i = -1;
  GuiItem* it = ItemOf(wparam, &i);
  if (!it) return false;
  if (!HasControl(*it)) return true;
  const Path q = PathOf(area, *it);
  const std::string text = port.GetText(*it);
  area.doc->BeginUndo();
  area.doc->SetString(text.c_str(), q.p[0], q.p[1], q.p[2], q.p[3]);
  ChangeNotify(i);
  port.SendOwner(WM_GUIAREA_CHANGED, i);
  return true;
}
