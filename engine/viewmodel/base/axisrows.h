// The constrained points view's engine side: which trackers of the active
// object are listed and in what order, the texts of their cells, the
// constraint errors, the selection made by clicks, drags and the arrow
// keys, the column edges, and the context menu's target sets, item states
// and commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "numeric/xform.h"

class SceneDoc;
class VucEntry;

// Column count and the widths each column starts with (pixels, normal DPI).
constexpr int32_t kAxisColumns = 6;
extern const int32_t kAxisDefaultWidths[kAxisColumns];

// The view's own settings that the rows depend on.
struct AxisViewState {
  int32_t showSeeds = 1;
  int32_t sortMode = 0;  // 0 by name, 1 by error
};

// ---- rows ----
// The listed trackers in row order.
std::vector<int32_t> BuildAxisRows(SceneDoc& doc, const AxisViewState& st);
// The sort error of t, internal coordinates.
double AxisSortError(SceneDoc& doc, int32_t t);
// The shown error of t (user coordinates); false when t or its target is
// not solved.
bool AxisRowError(SceneDoc& doc, int32_t t, double& err);
// "Error (%.3lf rms)" over the listed trackers with an axis lock that are
// not pegged, or "Error" when there are none.
std::string AxisErrorTitle(SceneDoc& doc, const std::vector<int32_t>& rows);
// Column 0: "X", "Y", "Z" for the locked axes (user order), "D", "+", and
// "*", "s", "m" for a target on another object.
std::string AxisFlagString(SceneDoc& doc, int32_t t);
// Columns 1 and 2: "Tracker12" is shown "#12"; " (ZWT)" when zero-weighted.
std::string AxisTrackerName(SceneDoc& doc, int32_t t);
// Column 2: without a target the three locked values ("x=%lg" and the
// polarity, empty for an axis not shown); with one, a single text.
std::vector<std::string> AxisLockedTexts(SceneDoc& doc, int32_t t);
// The seed and solved position of t in user coordinates (a far tracker's
// seed scaled to the solved length).
Vector AxisUserSeed(SceneDoc& doc, int32_t t);
Vector AxisUserSolved(SceneDoc& doc, int32_t t);

// ---- selection ----
// A click and the drag that follows it: one undo group from the press,
// accepted as "Change selection" at the release.
class AxisSelectDrag {
 public:
  explicit AxisSelectDrag(SceneDoc& doc) : doc_(doc) {}
  // Starts at a row (rows as built); false without a row.
  bool Press(const std::vector<int32_t>& rows, int32_t row, bool shift, bool ctrl);
  // The pointer over row (-1: none).
  void Move(const std::vector<int32_t>& rows, int32_t row);
  void Release();
  // Drops the drag's changes (right press, lost capture).
  void Cancel();
  bool Active() const { return active_; }

 private:
  void Apply(const std::vector<int32_t>& rows, int32_t row, bool press);
  SceneDoc& doc_;
  bool active_ = false, shift_ = false, ctrl_ = false;
};
// The anchor row of the last click, shared by every view.
int32_t& AxisAnchorRow();

// Down (forward) or Up: selects the next or previous row, wrapping; answers
// the row, or -1 when there are no rows (the caller steps trackers then).
int32_t StepAxisRow(SceneDoc& doc, const std::vector<int32_t>& rows, bool forward);

// ---- columns ----
// Edges 0..6 from widths (normal DPI), each at least its default width.
std::vector<int32_t> AxisEdgesFromWidths(const std::vector<double>& widths, int32_t highDpi);
// The edges as a column resize leaves them: the column left of edge k gets
// its saved width plus dx, never below its default width.
std::vector<int32_t> ResizeAxisColumn(const std::vector<int32_t>& saved, int32_t k, int32_t dx, int32_t highDpi);
// Fits the edges to a client width, scaling by at most factor.
void FitAxisColumns(std::vector<int32_t>& edges, int32_t clientWidth, int32_t highDpi, double factor);

// ---- settings ----
// The view's settings as its view-configuration entry keeps them: pan and
// column widths at normal DPI.
struct AxisViewSettings {
  AxisViewState st;
  int32_t xOrigin = 0, yOrigin = 0;
  std::vector<int32_t> edges;  // empty: no stored widths, fit the columns
};
// Reads "show_seeds", "pan" and, when "axc_sort_mode" is stored, the sort
// mode and the "column%d" widths (never below their defaults).
AxisViewSettings ReadAxisSettings(const VucEntry& entry, int32_t highDpi);
void WriteAxisSettings(VucEntry& entry, const AxisViewSettings& s, int32_t highDpi);
// "placement" ("%d,%d,%d,%d": left, top, right, bottom); false when none
// is stored or it is empty.
bool ReadAxisPlacement(const VucEntry& entry, int32_t rect[4]);
void WriteAxisPlacement(VucEntry& entry, const int32_t rect[4]);

// The menu's ids in resource order.
extern const int32_t kAxisMenuIds[21];

struct AxisTargets {
  std::vector<int32_t> trackers;
  int32_t flags = 0;
};
// The trackers a command acts on for the row under the right-click (-1
// none) and their state flags.
AxisTargets GetAxisTargets(SceneDoc& doc, const std::vector<int32_t>& rows, int32_t menuRow);

struct AxisItemState {
  int32_t id;
  bool checked, grayed;
};
std::vector<AxisItemState> AxisMenuStates(SceneDoc& doc, const AxisViewState& st, const std::vector<int32_t>& rows,
                                          int32_t menuRow);

// What a menu command asks of the view afterwards.
enum : int32_t { AXV_NONE = 0, AXV_FIT = 1, AXV_HOME = 2, AXV_END = 3 };
// Runs an editing or sorting command; answers -1 for an id that is not the
// menu's (the caller sends it on), else the view action left to do.
int32_t RunAxisCommand(SceneDoc& doc, AxisViewState& st, int32_t menuRow, int32_t id);
