// Creating items with the mouse in a perspective view: the creator that maps
// pixels onto the view's grid plane and the creation mode that hands the
// view's presses, moves and releases to the creation calls.
#pragma once

#include <cstdint>

#include "numeric/xform.h"
#include "viewmodel/base/create.h"
#include "viewmodel/persp/perspview.h"

// The placement under a pixel is the view's grid transform with its origin
// where the pixel's ray from the view camera meets the grid plane; the scale
// is width / (2 r tan(fov / 2)) pixels per unit at distance r.
class CreaCreator final : public OCreator {
 public:
  explicit CreaCreator(const Perspect& v) : v_(v) {}
  Transform PlaceAt(int32_t x, int32_t y) override;
  // False when the ray runs along the grid plane or meets it behind the camera.
  bool PointAt(int32_t x, int32_t y, Vector& out) override;
  double ScaleAt(int32_t x, int32_t y) override;

 private:
  bool GridPoint(int32_t x, int32_t y, Transform& out) const;
  const Perspect& v_;
};

// "Create mesh object": a press starts the chosen kind (none chosen: the
// press is not taken), moves shape it, a release that finishes it ends the
// drag and one that does not keeps it open for the next click; a cancel ends
// a flex and drops anything else.
class CreatePMode final : public PerspectMode {
 public:
  const char* Name() override { return "Create mesh object"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
};
