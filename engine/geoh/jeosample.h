// Probe patches of hierarchy tracking: 16 x 16 patches sampled around a probe
// position (pixels, centres at integers) from a region of the frame, axis-
// aligned or turned by an image-plane angle, and their window-weighted
// difference from a reference pattern.
#pragma once

#include "planar/zpimage.h"

constexpr int JEOPROBE_SIZE = 16;

// A 16 x 16 patch of nchan channels (1 or 3); null when memory runs out.
ZPImage* NewJeoPatch(int nchan);
// Fills patch with the patch centred on (u, v); 1 (patch unchanged) when its
// 17 x 17 source window does not fit the region, else 0.
int SampleProbe(double u, double v, const ZPImage* region, ZPImage* patch);
// The same turned by the angle of cosine c and sine s; refused within 12
// pixels of the region's border at any angle.
int SampleProbeRotated(double u, double v, double c, double s, const ZPImage* region, ZPImage* patch);
// The sum over pixels and channels of |reference - patch| times the window
// weight (not normalised).
double JeoProbeSad(const ZPImage* zref, const ZPImage* zcmp, const ZPImage* window);
