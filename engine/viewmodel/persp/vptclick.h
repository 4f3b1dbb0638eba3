// The selection decisions of a viewport's mouse: the press that makes the
// item under it current, a click without a drag, and the lasso's undo group.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class Thing;
struct VptContext;

// What lies under a click.
enum VptHitKind : int32_t { VPTHIT_NONE = 0, VPTHIT_MESH = 1, VPTHIT_TRACKER = 2, VPTHIT_OTHER = 3 };
VptHitKind VptHitKindOf(const Thing* hit);

// What a click without a drag does, and its undo step's name (null: none).
enum VptClickAction : int32_t {
  VPTCLICK_NONE = 0,
  VPTCLICK_DESELECT = 1,       // nothing under it: the current item is dropped
  VPTCLICK_TOGGLE_MESH = 2,    // Shift on a mesh
  VPTCLICK_TOGGLE_TRACKER = 3, // Shift on a tracker
  VPTCLICK_DELETE_TRACKER = 4, // a tracker in delete mode
  VPTCLICK_SELECT = 5,         // Shift on any other item: it becomes current
};
struct VptClick {
  VptClickAction action;
  const char* label;
};
VptClick VptDecideClick(VptHitKind hit, bool haveCurrent, bool shift, bool deleteMode);

// The click carried out as one undo step (the scene's delete mode read).
VptClick VptSelectionClick(SceneDoc& doc, const Thing* hit, bool shift);

// The press: the item under it becomes current as one selection step,
// unless it already is or Shift is held (Shift toggles on the release).
// True when the current item changed.
bool VptPressSelect(SceneDoc& doc, const Thing* hit, bool shift);

// The lasso: the press begins its undo group (a plain lasso without Shift
// clears the trackers' selection first) and marks the state each move rolls
// back to; each move of three points or more selects (plain) or deselects
// (Ctrl) what is inside; the release names the step ("Clear Selection" under
// two points; a plain lasso in delete mode deletes the trackers it selected,
// "Delete lassoed trackers"; else "Lasso Selection").
void VptLassoBegin(SceneDoc& doc, bool ctrl, bool shift);
void VptLassoStep(const VptContext& v, const std::vector<Point>& polygon, bool plain, int32_t frame);
const char* VptLassoLabel(size_t points, bool plain, bool deleteMode);
const char* VptLassoEnd(SceneDoc& doc, size_t points, bool plain);
void VptLassoCancel(SceneDoc& doc);
