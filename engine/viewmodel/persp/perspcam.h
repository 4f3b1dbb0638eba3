// The numbers of a perspective render: the frustum with 2-D zoom, pan and
// sub-pixel jitter, the OpenGL matrices, the screen mapping of software
// projection, sub-frame pose blending and the scene lighting, all as plain
// values the window loads into OpenGL.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// glFrustum's six values.
struct PerspFrustum {
  double left = 0, right = 0, bottom = 0, top = 0, nearClip = 1, farClip = 500;
};

// What one render loads into OpenGL: viewport, projection and modelview
// (column-major 4 x 4, as glLoadMatrix takes them).
struct PerspSetup {
  bool drawable = false;  // false: a zero-sized client, nothing is rendered
  int32_t viewport[4] = {0, 0, 0, 0};
  PerspFrustum frustum;
  double projection[16] = {};
  float modelview[16] = {};
};

// The frustum of a camera with horizontal field of view fov (radians) on a
// width x height viewport of pixels pixelAspect wide, zoomed and panned in
// 2-D (pan in half-viewport units) and jittered by (jx, jy) pixels.
PerspFrustum FrustumOf(double fov, int32_t width, int32_t height, double pixelAspect, double zoom, Point pan,
                       double jitterX, double jitterY, double nearClip, double farClip);
// glFrustum's matrix, column-major.
void FrustumMatrix(const PerspFrustum& f, double out[16]);
// gluPickMatrix's region of w x h pixels centred on (x, y) of the viewport, column-major.
void PickMatrix(double x, double y, double w, double h, const int32_t viewport[4], double out[16]);
// a * b, column-major 4 x 4 (b applied first).
void MulMatrix4(const double a[16], const double b[16], double out[16]);
// The modelview of a camera placement: its inverse, as floats.
void ModelviewOf(const Transform& camera, float out[16]);

// The camera turned and shifted for the left eye of a free stereo view:
// a = atan(interocular / verge) (0 for verge 0), axes turned about the
// camera's Y, origin moved by -interocular along the unturned X.
Transform LeftEyeCamera(const Transform& camera, double interocular, double verge);

// The world-to-view map of a camera: world point to (x / d, -y (w / h) / d, -z)
// in camera coordinates, d = tan(fov / 2). proj receives the scaling alone.
Transform ViewScaleOf(double fov, int32_t width, int32_t height);

// Screen pixel (y down) of a point (x', y', z') of the view map.
Point PerspScreenPoint(const Vector& v, double zoom, Point pan, int32_t width, int32_t height);

// Near and far clip distances of a world size: the scene's values (or the
// relative preferences), kept positive and ordered. A world size of 0 or not
// finite takes fallbackSize instead when that is usable, else 1 and 500.
struct PerspClip {
  double worldSize = 0, nearClip = 1, farClip = 500;
};
PerspClip PerspClipOf(const SceneDoc& doc, double worldSize, double fallbackSize);

// The pose part-way from A to B: origin linear, rotation by the ZXY angles of
// the motion B * inverse(A) scaled by x.
Transform BlendXform(const Transform& a, const Transform& b, double x);

// One OpenGL light of a render.
struct PerspGLLight {
  int32_t row = -1;        // light row, -1 for the default light
  float position[4] = {};  // w 0: directional
  float diffuse[4] = {1, 1, 1, 1};
  float ambient[4] = {0, 0, 0, 1};
  bool viewerFixed = false;  // set while the modelview is identity
};
struct PerspLighting {
  std::vector<PerspGLLight> lights;  // GL_LIGHT0 upward
  float modelAmbient[4] = {0, 0, 0, 1};
  int32_t twoSided = 1;
};
// The lights of a render at frame with maxLights OpenGL lights: the default
// light for a scene without lights or with one hidden light, else one per
// shown light row below maxLights.
PerspLighting PerspLightsOf(const SceneDoc& doc, int32_t frame, int32_t maxLights);

// 1 when the space-separated list holds name as a whole word, else 0 (also
// for a missing or empty list or name).
int32_t ExtensionListHas(const char* list, const char* name);
