// The marks of the perspective view built as plain vertex lists: the grid
// lines, tracker marks and their colours, object paths with their key
// crosses, and the corners of camera wedges. The window draws the lists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "prefs/colors.h"

class NodeTab;
class Perspect;
class RowRead;
class SceneDoc;

// Document flags the tracker marks read.
constexpr uint32_t PERSP_VIEW_POINTS = 0x4, PERSP_VIEW_SEEDS = 0x8, PERSP_VIEW_TRACKERS = 0x20,
                   PERSP_VIEW_ONLY_OBJECT = 0x400, PERSP_VIEW_SEED_PATHS = 0x20000;
constexpr uint32_t PERSP_TRK_DOTS = 0x80, PERSP_TRK_ALTCOLORS = 0x100, PERSP_TRK_ONLY_SELECTED = 0x800;

// The grid of world size W as two GL_LINES lists (x y z a vertex): the 36
// inner lines, and the border square with the two centre lines.
void PerspGridLines(double W, std::vector<float>& lines, std::vector<float>& axes);
// The placement of a grid kind 0..5 with offset p (local plane of the table).
Transform PerspGridPlane(int32_t kind, double p);

// The colour index (not yet looked up) of a tracker's mark; flashing is the
// flash phase when the tracker is in the flash list, else -1.
int32_t PerspTrackerColorIndex(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked, int32_t* direct);
// The mark colour as 0x00BBGGRR.
int32_t PerspTrackerColor(const SceneDoc& doc, int32_t t, int32_t flashing, bool linked);

// What the tracker painters read once a pass instead of once a tracker: the
// tracker rows, the view's tracker filter, the colour switch and the flash
// state. Valid while the scene and the view do not change.
struct PerspTrkPass {
  const SceneDoc* doc = nullptr;
  const NodeTab* trackers = nullptr;  // the tracker table, null when none
  int32_t count = 0;                  // its rows
  int32_t onlyObj = -1;               // the lock's object when only its trackers show
  bool onlyLocked = false, onlySelected = false, onlyActive = false, altColors = false;
  int32_t active = -1;
  int32_t flashPhase = -1;
};
void PerspTrkPassInit(const Perspect& v, PerspTrkPass& p);
// The row passes the view's tracker filter (shown, lock, selection, object).
bool PerspTrkPassOk(const PerspTrkPass& p, const RowRead& r);
// The mark colour (0x00BBGGRR) of row r, tracker t.
int32_t PerspTrkPassColor(const PerspTrkPass& p, const RowRead& r, int32_t t, bool linked);

// The path of an object over its shot for display mode 0..3 with the current
// selection's camera or object row sel (-1 none): frame origins, and the
// origins of key samples. False when nothing is drawn.
bool PerspObjectPath(const SceneDoc& doc, int32_t object, int32_t mode, int32_t sel, std::vector<Vector>& verts,
                     std::vector<Vector>& keys);
// Key crosses of size k about the view axes X, Y: two segments a key.
void PerspKeyCrosses(const std::vector<Vector>& keys, double k, const Vector& X, const Vector& Y,
                     std::vector<float>& out);
// True when the key crosses show for the object (the switch on, no solved path).
bool PerspShowsKeys(const SceneDoc& doc, int32_t object);
// The wedge of a camera at frame: its origin and the four corners at distance
// OBJ_WLDSZ. False when the pose or field of view is not valid or the numbers
// are unusable.
bool PerspWedgeCorners(const SceneDoc& doc, int32_t camera, int32_t frame, Vector& origin, Vector corners[4]);
// The placement and its valid flag by the path lookup of the display.
int32_t PerspPathPose(const SceneDoc& doc, int32_t object, int32_t frame, Transform& out);
// The text cut to at most limit bytes, never inside a UTF-8 character.
std::string PerspCutText(const std::string& text, size_t limit);
