// The tracker view's planar mode apart from its window: the picture of the selected
// planar tracker's region flattened to the view's size over the checkerboard, and
// where its nominal-centre crosshair goes.
#pragma once

#include <cstdint>
#include <vector>

class SceneDoc;

struct TrkPlanarPicture {
  std::vector<uint8_t> bits;  // 24-bit bottom-up rows, blue, green, red
  int32_t width = 0, height = 0;
  int32_t cx = 0, cy = 0;     // the crosshair's centre
};

// The picture of planar tracker t at frame f in a W x H view (colour: the region in
// colour, else grey); false when the region cannot be sampled.
bool TrkPlanarPictureOf(SceneDoc& doc, int32_t t, int32_t f, int32_t W, int32_t H, bool colour,
                        TrkPlanarPicture& out);
struct EagleIBitmap;
// The tile view's form of the picture: planar tracker t at frame g over the
// checkerboard as a w x h top-down BGRA tile (the tile hook of the tracking layer).
bool TrkPlanarTile(SceneDoc& doc, int32_t t, int32_t g, int32_t w, int32_t h, EagleIBitmap& out);
// The crosshair's four ticks in a W x H view (x0, y0, x1, y1; the end point not drawn).
void TrkPlanarTicks(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t ticks[4][4]);
// Whether the client point is near the crosshair.
bool TrkPlanarHitCenter(SceneDoc& doc, int32_t t, int32_t W, int32_t H, int32_t x, int32_t y);

// The drags of the planar mode (modes PLNDRAG_MOVE, PLNDRAG_CORNER, PLNDRAG_CENTER):
// one undo group from press to release, rolled back on every move, the frame re-tracked
// inside the move. A press during a drag is ignored.
class TrkPlanarDrag {
 public:
  // False when nothing started (no single planar tracker, or a drag under way).
  bool Press(SceneDoc& doc, int32_t x, int32_t y, int32_t W, int32_t H);
  // alt: a 3-D tracker's corner drag refits the pose to the moved corner.
  void Move(SceneDoc& doc, int32_t x, int32_t y, bool ctrl, bool alt = false);
  void Release(SceneDoc& doc);
  void Cancel(SceneDoc& doc);
  // Right press with no drag: unkeys a keyed frame (ctrl: every key but the main
  // frame's), else keys the tracked corners. Answers 2 when the main frame moved, 1
  // when handled, 0 when not.
  int32_t RightPress(SceneDoc& doc, bool ctrl);
  // A drag of the nominal centre is under way.
  bool Centring() const;

  int32_t mode = 0;
  int32_t t = -1, frame = 0, corner = -1;
  int32_t px = 0, py = 0, W = 1, H = 1;
};
