/*
 * Supplies the perspective view's camera mathematics and its light list: frustum, projection and
 * pick matrices, stereo eye, screen mapping, clip range and camera blending. The 16-number
 * matrices are stored column by column for OpenGL, while Transform keeps its axes and origin as
 * rows and multiplies row vectors. A PerspFrustum from FrustumOf goes into FrustumMatrix, and
 * MulMatrix4 joins the results. The functions keep no state between calls; clip range and lights
 * are read afresh from the scene.
 */
#include "viewmodel/persp/perspcam.h"

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/scnattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The finite test rejects NaN and infinity, which bad scene values could otherwise carry into the
// frustum.
bool Usable(double v) { return std::isfinite(v) && v > 0; }

void Identity(double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0 : 0.0;
}

}  // namespace

// fov is the horizontal angle in radians, and the height follows from the aspect. zoom must not be
// zero, as its inverse scales the window.
PerspFrustum FrustumOf(double fov, int32_t width, int32_t height, double pixelAspect, double zoom, Point pan,
                       double jitterX, double jitterY, double nearClip, double farClip) {
  PerspFrustum f;
  f.nearClip = nearClip, f.farClip = farClip;
  // An empty window returns with only the clip distances set, before the division by height.
  if (width <= 0 || height <= 0) return f;
  const double t = std::tan(fov / 2);
  const double aspect = (static_cast<double>(width) / height) * pixelAspect;
  // The vertical half angle goes through degrees and back; the tangent stays t / aspect.
  const double vdeg = 2 * std::atan(t / aspect) * 57.29577951308232;
  const double tv = std::tan(vdeg * 0.008726646259971648);
  const double top = tv * nearClip;
  const double hw = top * aspect;
  const double zi = 1 / zoom;
  // Pan is in units of the half window and is not scaled by zoom. At zoom 2 and pan 0.25 the sides
  // lie at -0.25 and 0.75 of hw.
  const double left = hw * (pan.x - zi), right = hw * (pan.x + zi);
  const double bottom = top * (pan.y - zi), upper = top * (pan.y + zi);
  // Jitter is in pixels. Both opposite sides move by the same amount, so the frustum keeps its
  // size and only the picture shifts.
  const double jx = (right - left) * (-jitterX) / width;
  const double jy = (upper - bottom) * (-jitterY) / height;
  f.left = left + jx, f.right = right + jx, f.bottom = bottom + jy, f.top = upper + jy;
  return f;
}

// Follows the glFrustum layout, with -z going to w. Opposite sides and the two clip distances must
// differ, or the divisions fail.
void FrustumMatrix(const PerspFrustum& f, double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = 0;
  const double rl = f.right - f.left, tb = f.top - f.bottom, fn = f.farClip - f.nearClip;
  m[0] = 2 * f.nearClip / rl;
  m[5] = 2 * f.nearClip / tb;
  m[8] = (f.right + f.left) / rl;
  m[9] = (f.top + f.bottom) / tb;
  m[10] = -(f.farClip + f.nearClip) / fn;
  m[11] = -1;
  m[14] = -2 * f.farClip * f.nearClip / fn;
}

// Enlarges the w x h region centred on (x, y) until it fills the viewport vp (x, y, width,
// height). With a 200 wide viewport at 0, x = 100 and w = 10, the scale is 20 and the shift 0. An
// empty region gives the identity.
void PickMatrix(double x, double y, double w, double h, const int32_t vp[4], double m[16]) {
  Identity(m);
  if (w <= 0 || h <= 0) return;
  m[0] = vp[2] / w;
  m[5] = vp[3] / h;
  m[12] = (vp[2] - 2 * (x - vp[0])) / w;
  m[13] = (vp[3] - 2 * (y - vp[1])) / h;
}

void MulMatrix4(const double a[16], const double b[16], double out[16]) {
  // Collected in a local array, so out may be the same array as a or b. For column vectors b
  // applies first, then a.
  double r[16];
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[c * 4 + k];
      r[c * 4 + row] = s;
    }
  for (int i = 0; i < 16; ++i) out[i] = r[i];
}

void ModelviewOf(const Transform& camera, float out[16]) {
  const Transform inv = Transform::Inverse(camera);
  for (int c = 0; c < 4; ++c) {
    // Rows of the row-vector transform become OpenGL columns, which is the same number order, so
    // no transpose is needed.
    for (int r = 0; r < 3; ++r) out[c * 4 + r] = static_cast<float>(inv.m[c][r]);
    out[c * 4 + 3] = c == 3 ? 1.0f : 0.0f;
  }
}

Transform LeftEyeCamera(const Transform& cam, double interocular, double verge) {
  // Turns the eye inwards so that its line of sight meets the original camera's axis at distance
  // verge; 0 keeps the two parallel. The whole interocular distance is applied to this eye.
  const double a = verge != 0 ? std::atan(interocular / verge) : 0.0;
  const Vector X = cam.Row(0), Z = cam.Row(2);
  Transform t = cam;
  t.SetRow(0, X * std::cos(a) + Z * std::sin(a));
  t.SetRow(2, X * -std::sin(a) + Z * std::cos(a));
  t.SetRow(3, cam.Origin() - X * interocular);
  return t;
}

// Scales so that the picture's edges land at x / z and y / z of -1 and 1. The sign changes make y
// grow downwards and z positive in front of the camera.
Transform ViewScaleOf(double fov, int32_t width, int32_t height) {
  const double d = std::tan(fov / 2);
  const double a = height > 0 ? static_cast<double>(width) / height : 1.0;
  Transform s;
  s.SetRow(0, Vector(1 / d, 0, 0));
  s.SetRow(1, Vector(0, -a / d, 0));
  s.SetRow(2, Vector(0, 0, -1));
  s.SetRow(3, Vector(0, 0, 0));
  return s;
}

// The half-pixel offset puts pixel centres on whole numbers: 200 wide at zoom 1 without pan, x / z
// = 0 gives 99.5 and -1 gives -0.5. v.z must not be zero.
Point PerspScreenPoint(const Vector& v, double zoom, Point pan, int32_t width, int32_t height) {
  return Point(((v.x / v.z - pan.x) * zoom + 1) * width / 2 - 0.5,
               ((v.y / v.z + pan.y) * zoom + 1) * height / 2 - 0.5);
}

PerspClip PerspClipOf(const SceneDoc& doc, double worldSize, double fallbackSize) {
  PerspClip c;
  c.worldSize = Usable(worldSize) ? worldSize : Usable(fallbackSize) ? fallbackSize : 100.0;
  // Changes c only when both distances are usable and far exceeds near, so a failed try leaves the
  // earlier values in place.
  auto tryWith = [&](double ws) {
    const double n = ScenePNear(doc, ws), f = ScenePFar(doc, ws);
    if (!Usable(n) || !Usable(f) || !(f > n)) return false;
    c.worldSize = ws, c.nearClip = n, c.farClip = f;
    return true;
  };
  if (tryWith(worldSize)) return c;
  // A new scene's camera or a damaged file: the frustum must stay one OpenGL takes.
  if (Usable(fallbackSize) && tryWith(fallbackSize)) return c;
  c.nearClip = 1, c.farClip = 500;
  return c;
}

Transform BlendXform(const Transform& a, const Transform& b, double x) {
  // rel is the turn that takes a to b, since rel * a = b. Scaling its angles by x therefore gives
  // a's orientation at 0 and b's at 1.
  const Transform rel = b * Transform::Inverse(a);
  const Vector ang = AnglesZXY(rel);
  Transform rot;
  rot.RotFromAnglesZXY(ang * x);
  Transform r = rot * a;
  // The origin moves on a straight line, independent of the turn: from 0 to 8 along X, x = 0.25
  // gives 2.
  r.SetRow(3, a.Origin() + (b.Origin() - a.Origin()) * x);
  return r;
}

// ---------------------------------------------------------------- lighting

namespace {

void ColorOf(int32_t bgr, float out[4]) {
  // The low byte is red, so 0x0000FF is pure red.
  out[0] = static_cast<float>(bgr & 0xFF) / 255.0f;
  out[1] = static_cast<float>((bgr >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((bgr >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

// The light's position at the frame: its stored position (the ray solve of
// lights is not part of the scene yet).
Vector LightPos(const SceneDoc& doc, int32_t row, int32_t) {
  Vector v;
  if (doc.GetSafeType(A_LITE, row, LITE_POS) == DT_VEC) doc.GetValue(DT_VEC, &v, sizeof v, A_LITE, row, LITE_POS);
  return v;
}

}  // namespace

PerspLighting PerspLightsOf(const SceneDoc& doc, int32_t frame, int32_t maxLights) {
  PerspLighting out;
  const int32_t n = doc.GetSafeType(A_LITE) == DT_NOD ? doc.GetCount(A_LITE) : 0;
  auto shown = [&](int32_t i) { return LiteRow(doc, i).Valid() && LiteRow(doc, i).Int(LITE_SHOWN, 1) != 0; };
  if (n == 0 || (n == 1 && !shown(0))) {
    PerspGLLight d;
    const double len = std::sqrt(25.0 + 1.0 + 100.0);
    d.position[0] = static_cast<float>(-5 / len);
    d.position[1] = static_cast<float>(1 / len);
    d.position[2] = static_cast<float>(10 / len);
    d.position[3] = 0;
    d.viewerFixed = true;
    if (maxLights > 0) out.lights.push_back(d);
  } else {
    // The limit applies to the rows looked at, so hidden lights use up places too.
    const int32_t m = std::min(n, maxLights);
    for (int32_t i = 0; i < m; ++i) {
      if (!shown(i)) continue;
      PerspGLLight l;
      l.row = i;
      const int32_t kind = LiteRow(doc, i).Int(LITE_KIND, 0);
      const Vector p = LightPos(doc, i, frame);
      if (kind == 1) {
        // Arrives from the +Z side of its placement, whose Z axis points at the light.
        const Vector z = p.Normalized();
        // A fourth component of 0 makes this a direction for OpenGL; point lights below get 1, a
        // position.
        l.position[0] = static_cast<float>(z.x), l.position[1] = static_cast<float>(z.y);
        l.position[2] = static_cast<float>(z.z), l.position[3] = 0;
      } else {
        if (kind != 0) {
          // A damaged or newer scene: lit as a point light.
          if (AppErrorLog)
            AppErrorLog->AddQuiet(("Light " + std::to_string(i) + " has an unknown kind " + std::to_string(kind) +
                                   "; drawn as a point light.")
                                      .c_str());
        }
        l.position[0] = static_cast<float>(p.x), l.position[1] = static_cast<float>(p.y);
        l.position[2] = static_cast<float>(p.z), l.position[3] = 1;
      }
      ColorOf(LiteRow(doc, i).Int(LITE_COLOR, 0xFFFFFF), l.diffuse);
      out.lights.push_back(l);
    }
  }
  const int32_t amb = doc.GetSafeType(A_SCENE, SCENE_AMBIENTCOLOR) == DT_INT ? doc.GetInt(A_SCENE, SCENE_AMBIENTCOLOR) : 0;
  ColorOf(amb, out.modelAmbient);
  out.twoSided = PrefInt(PREF_enableTwoSided, 1);
  return out;
}

int32_t ExtensionListHas(const char* list, const char* name) {
  if (!list || !name || !*name) return 0;
  const size_t n = std::strlen(name);
  const char* p = list;
  while (*p) {
    while (*p == ' ') ++p;
    const char* start = p;
    while (*p && *p != ' ') ++p;
    // Whole names must match, so a name that is only the beginning of a longer entry is not found.
    // Trailing spaces yield a zero length, which never equals n.
    if (static_cast<size_t>(p - start) == n && std::memcmp(start, name, n) == 0) return 1;
  }
  return 0;
}
