// Giving every blip of a frame the object whose tracks it feeds: from the
// shot's roto splines, else from the frame's alpha levels.
#pragma once

#include <cstdint>
#include <vector>

#include "features/blip.h"
#include "numeric/winding.h"

class SceneDoc;
class BlipFrameSource;

// A spline's outline at one frame: a closed polygon in (u * aspect * xscale,
// v * yscale) coordinates, its bounding box and the inverse flag.
struct BlipOutline {
  std::vector<double> xy;  // x0, y0, x1, y1, ...
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  double xscale = 1, yscale = 1;
  bool inverse = false;
};

// What detection needs of roto splines and screen keying, asked from the
// detection workers (each for its own frame). The base class is the headless
// form: no spline outlines, every blip kept.
class BlipHooks {
 public:
  virtual ~BlipHooks() = default;
  // The outline of an enabled spline at the frame; false when the spline is
  // disabled there or has no outline.
  virtual bool SplineOutline(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, BlipOutline& out) {
    (void)doc, (void)spline, (void)frame, (void)tolerance, (void)out;
    return false;
  }
  // Removes from blips[first ..] those not on the keyed backdrop, keeping the
  // order, and takes each out of its histogram bin min(amplitude >> 6, 383).
  virtual void KeepScreenBlips(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<Blip>& blips,
                               int32_t first, uint32_t* histogram) {
    (void)doc, (void)shot, (void)frame, (void)blips, (void)first, (void)histogram;
  }
};

// Installs the hooks (null restores the headless form); returns the previous ones.
BlipHooks* SetBlipHooks(BlipHooks* hooks);
BlipHooks& CurrentBlipHooks();


// Rewrites the blip lists of the unskipped frames first .. last with each
// blip's object; a frame without a list gets an empty one. Without alpha
// levels, a blip no spline decides belongs to the shot's camera unless the
// camera has a spline of its own.
void AssignBlipObjects(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last);
