// The hierarchy view's model: the scene's items as one flat list of indented
// rows (cameras with their splines, meshes, flexes, trackers and child
// objects, then parentless meshes and flexes, extra points and lights), the
// per-row expansion state kept in scene scratch values, the two group items
// that stand for all trackers of an object and all splines of a shot, the
// operations on a row's item, and where everything of a row is painted.
//
// The list is rebuilt from the scene for every paint and mouse action and
// never kept; only the expansion flags survive (not saved, not undone).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tab.h"
#include "prefs/colors.h"
#include "viewmodel/base/thing.h"

class SceneDoc;

// NodeScratch id of the collapsed flag ('h','v','x','p'), and of a camera's
// "Splines" group ('h','v','x','s', kept on the camera's object row).
constexpr int32_t HIER_COLLAPSED_ID = 0x68767870;
constexpr int32_t HIER_SPLINES_COLLAPSED_ID = 0x68767873;

// The kinds of the two group items.
constexpr ThingKind TK_TRACKERS_GROUP = static_cast<ThingKind>(-1);
constexpr ThingKind TK_SPLINES_GROUP = static_cast<ThingKind>(-2);

// Columns a row offers (HierRow::Columns).
enum HierColumn : int32_t {
  HR_EXPAND = 0x01,
  HR_VISIBLE = 0x02,
  HR_COLOR = 0x04,
  HR_LOCK = 0x08,
  HR_NAME = 0x10,
  HR_EXPORT = 0x20,
};

// A group item: the handle of an object that stands for some of its items.
class HierGroupThing : public Thing {
 public:
  HierGroupThing(SceneDoc& doc, int32_t object) : Thing(doc, object) {}
  bool SameAs(const Thing& other) const override { return other.Kind() == Kind() && other.Index() == word_; }
  int32_t* ObjectIndex(int32_t* out) const override { return *out = word_, out; }
  void SetName(const char* text) override { (void)text; }
  void Delete() override {}
  void GetLocalTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
  void SetLocalTransform(int32_t frame, const Transform& t) override { (void)frame, (void)t; }
  void GetParentTransform(int32_t frame, Transform& out) const override { (void)frame, out.SetIdentity(); }
};

// All trackers of an object ("Trackers").
class HierTrackersThing : public HierGroupThing {
 public:
  HierTrackersThing(SceneDoc& doc, int32_t object) : HierGroupThing(doc, object) {}
  Thing* Clone() const override { return new HierTrackersThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_TRACKERS_GROUP; }
  void GetName(Str& out) const override { out.Assign("Trackers"); }
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  bool IsExportable() const override;
  void SetExportable(bool on) override;
  int32_t Abilities() const override { return TA_HIDE | TA_EXPORT; }
  // The object's trackers that exist, each once, in list order.
  std::vector<int32_t> Trackers() const;
};

// All splines of a camera's shot ("Splines").
class HierSplinesThing : public HierGroupThing {
 public:
  HierSplinesThing(SceneDoc& doc, int32_t camera) : HierGroupThing(doc, camera) {}
  Thing* Clone() const override { return new HierSplinesThing(*doc_, word_); }
  ThingKind Kind() const override { return TK_SPLINES_GROUP; }
  void GetName(Str& out) const override { out.Assign("Splines"); }
  bool IsHidden() const override;
  void SetHidden(bool hidden) override;
  int32_t Abilities() const override { return TA_HIDE; }
  // The splines of the camera's shot that exist, in the shot's list order.
  std::vector<int32_t> Splines() const;
};

// Name order of the list: case-insensitive, ties broken by kind and index so
// that the order is strict.
int CompareThingNames(const Thing* a, const Thing* b);

class HierView;
class ControlPlayHooks;
class DocHooks;

// One row. The root row (no item) holds the flat list in display order;
// nesting shows in depth alone.
class HierRow {
 public:
  HierRow(SceneDoc& d, Thing* it, HierRow* own) : doc(&d), item(it), owner(own) {}
  ~HierRow();
  HierRow(const HierRow&) = delete;
  HierRow& operator=(const HierRow&) = delete;

  // This row when its item is the same as thing, else the first such row of
  // the list; null when none.
  HierRow* Find(const Thing* thing);
  int32_t Columns() const;
  bool IsExpanded() const;
  // Stores the collapsed flag (not undone, not saved).
  void SetExpanded(bool expanded);

  bool IsSelected() const;
  void SetSelected(bool on);
  bool IsLocked() const;
  void SetLocked(bool locked, bool recursive);
  void SetVisible(bool visible, bool recursive);
  // Gives the dragged items (the selected meshes, else the active object's
  // selected trackers, else the current item with the selected spline) this
  // row's item as owner; the root row stands for none. With test only,
  // changes nothing and tells whether the drop is possible. Key flags:
  // 8 copies, 4 keeps owner-relative rather than world positions.
  bool Drop(bool testOnly, int32_t keyFlags);

  SceneDoc* doc;
  Thing* item;  // owned; null for the root
  HierRow* owner;
  Tab<HierRow*> children;  // the root's list
  int32_t index = -1;
  int32_t depth = -1;
  int32_t childCount = 0;
};

// Icons of the hierarchy sheet, as (column, row) cells of size 16 << dpiShift.
enum HierIcon : int32_t {
  HI_NONE = -1,
  HI_COLLAPSED,
  HI_EXPANDED,
  HI_SHOWN,
  HI_HIDDEN,
  HI_LOCKED,
  HI_UNLOCKED,
};
void HierIconCell(HierIcon icon, int32_t& column, int32_t& row);

// What the painter draws for one row.
struct HierPaintRow {
  int32_t index = -1;
  int32_t top = 0;
  int32_t background = 0;  // preference colour id; 0 leaves the window background
  std::string text;
  int32_t textColor = PREFCOLOR_UI_TEXT;
  bool bold = false, italic = false;
  int32_t textLeft = 0, textRight = 0;
  int32_t expanderX = 0;
  HierIcon expander = HI_NONE;
  HierIcon visibility = HI_NONE;
  bool swatch = false;
  uint32_t color = 0;      // swatch colour, 0x00BBGGRR
  int32_t exportMark = -1;  // -1 none, 1 "E", 0 "e" crossed with "/"
  HierIcon lock = HI_NONE;
};

struct HierPaintList {
  int32_t right = 0;  // right edge of the columns
  bool scrollBar = false;
  int32_t activeRow = -1;
  std::vector<HierPaintRow> rows;  // visible rows only, in list order
};

// What a left press did.
enum HierPress : int32_t {
  HP_NONE,        // nothing to record
  HP_DONE,        // one undo step, named in lastLabel
  HP_EXPANDED,    // a row opened or closed (no undo)
  HP_PICK_COLOR,  // the colour dialog is wanted: ApplyColor with its answer
  HP_DRAG,        // a name pressed: the group stays open until the release
};

// The view state and the list builder; the window holds one.
class HierView {
 public:
  // Uses the document forms installed when it is made.
  explicit HierView(SceneDoc& d);
  HierView(SceneDoc& d, DocHooks& hooks, ControlPlayHooks& play) : doc(&d), docHooks(&hooks), playHooks(&play) {}
  ~HierView();
  HierView(const HierView&) = delete;
  HierView& operator=(const HierView&) = delete;

  void SetDpiShift(int32_t shift);

  HierRow* Rebuild();
  HierRow* AddRow(const Thing* item, int32_t depth);
  HierRow* AddObjectRows(const Thing* object, int32_t depth);
  int32_t CountRows();
  int32_t CountObjectRows(int32_t object);

  // Shift: select every mesh or tracker of the row's colour; Control: give
  // them the opposite of the row's selection; neither: nothing.
  void SelectByColor(HierRow* row, int32_t keyFlags);

  // The text a row shows.
  std::string RowText(const HierRow& row) const;
  // Rebuilds the list and lays out the rows visible in a client of the size.
  HierPaintList Layout(int32_t clientWidth, int32_t clientHeight);
  // The right edge of the columns for a client width and height.
  int32_t ColumnsRight(int32_t clientWidth, int32_t clientHeight) const;
  bool ScrollBarShown(int32_t clientHeight) const { return clientHeight < rowCount * rowHeight; }

  // ---- mouse actions, for a client of w x h pixels
  // The row under a client point of the last rebuild, and its column code:
  // 1 expander, 16 name, 2, 4, 32, 8 the visibility, colour, export and lock columns.
  HierRow* HitTest(int32_t x, int32_t y, int32_t w, int32_t h, int32_t* code);
  // A left press with the message's key flags.
  HierPress Press(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h);
  // The colour dialog's answer for the press that asked for it ("Set color").
  bool ApplyColor(uint32_t color);
  // A copy of the item whose name a double-click at the point edits; null when none.
  Thing* NameTarget(int32_t x, int32_t y, int32_t w, int32_t h);
  // Renames the item, found again in a fresh list ("Change name"); false when
  // it is gone or has no name of its own (the group is accepted empty).
  bool Rename(const Thing& item, const char* text);
  // The release of a press that saw no drop: "Change selection", switching
  // the active object when another object's row is under the point.
  void Click(int32_t x, int32_t y, int32_t w, int32_t h);
  // One drag step: scrolls at the edges, else sets dropRow and dropSeen.
  void DragTo(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h);
  // The release of a drag that saw a drop: "Change ownership".
  bool DropAt(int32_t x, int32_t y, int32_t keys, int32_t w, int32_t h);
  std::string lastLabel;  // the undo label of the last action
  std::unique_ptr<Thing> pending;  // the item whose colour is being picked
  uint32_t pendingColor = 0;

  SceneDoc* doc;
  DocHooks* docHooks;
  ControlPlayHooks* playHooks;
  int32_t floating = 0;
  int32_t dpiShift = 0;
  int32_t compact = 0;
  HierRow* rows = nullptr;
  int32_t rowCount = 0;
  int32_t rowHeight = 16, indent = 16, colWidth = 16;
  int32_t clientWidth = 0;
  int32_t dragState = 0;
  int32_t panX = 0, panY = 0;
  int32_t panX0 = 0, panY0 = 0;
  int32_t dropSeen = 0;
  int32_t dropRow = -1;

 private:
  struct Forest;
  struct Planner;
  void Plan(Forest& f) const;
  HierRow* AddPlannedObject(const Forest& f, int32_t object, int32_t depth);
  int32_t CountPlannedObject(const Forest& f, int32_t object) const;
  const Forest* forest_ = nullptr;  // while a rebuild or count runs
  // Press's steps: the undo step accepted under its label, a column's press, a Shift selection.
  HierPress Done(const char* label);
  HierPress PressColumn(HierRow* row, int32_t code, int32_t keys, bool recursive);
  HierPress ShiftSelect(HierRow* row, int32_t kind);
};

// Solve-mode names (OBJ_SOLVEMD 0..10); null above.
const char* HierSolveModeName(int32_t mode);
