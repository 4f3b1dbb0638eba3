// Helpers of the curve tests: generated edge images (area-sampled, so the
// true edge is where the coverage is one half), a frame source that serves
// them, and a scene with one camera, its shot and curves.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <random>
#include <vector>

#include "imaging/upsample.h"
#include "numeric/xform.h"
#include "prefs/testkit.h"
#include "roto/curverows.h"
#include "roto/curvetrack.h"
#include "roto/flexaxs.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"

namespace rototest {

// Pixel coordinates: pixel i has its centre at i (it covers i - 0.5 .. i + 0.5).
// A coverage gives the bright fraction of the pixel at (x, y).
using Coverage = std::function<double(int32_t x, int32_t y)>;
using Region = std::function<bool(double u, double v)>;

// The exact area of the pixel on the side of the line where
// (u - u0) nu + (v - v0) nv > 0: the square clipped by the half-plane.
inline Coverage HalfPlane(double u0, double v0, double nu, double nv) {
  return [=](int32_t x, int32_t y) {
    const double cu[4] = {x - 0.5, x + 0.5, x + 0.5, x - 0.5}, cv[4] = {y - 0.5, y - 0.5, y + 0.5, y + 0.5};
    double pu[8], pv[8];
    int n = 0;
    for (int i = 0; i < 4; ++i) {
      const int j = (i + 1) % 4;
      const double di = (cu[i] - u0) * nu + (cv[i] - v0) * nv, dj = (cu[j] - u0) * nu + (cv[j] - v0) * nv;
      if (di > 0) pu[n] = cu[i], pv[n++] = cv[i];
      if ((di > 0) != (dj > 0)) {
        const double t = di / (di - dj);
        pu[n] = cu[i] + t * (cu[j] - cu[i]), pv[n++] = cv[i] + t * (cv[j] - cv[i]);
      }
    }
    double area = 0;
    for (int i = 0; i < n; ++i) area += pu[i] * pv[(i + 1) % n] - pu[(i + 1) % n] * pv[i];
    return std::fabs(area) * 0.5;
  };
}

// The fraction of an k x k grid of the pixel inside the region.
inline Coverage Sampled(const Region& inside, int k = 32) {
  return [inside, k](int32_t x, int32_t y) {
    int32_t hits = 0;
    for (int a = 0; a < k; ++a)
      for (int b = 0; b < k; ++b)
        if (inside(x - 0.5 + (b + 0.5) / k, y - 0.5 + (a + 0.5) / k)) ++hits;
    return static_cast<double>(hits) / (k * k);
  };
}

// A W x H colour image, bright (level) where covered and dark elsewhere,
// plus Gaussian noise of the given deviation (a fraction of full scale).
inline Rgba16Image* EdgeImage(int32_t W, int32_t H, const Coverage& cover, double noise = 0.0, uint32_t seed = 1,
                              double dark = 0.2, double bright = 0.8) {
  Rgba16Image* img = AllocRgba16Image(nullptr, W, H);
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, noise > 0 ? noise : 1.0);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const double c = cover(x, y);
      uint16_t* px = img->Pixel(x, y);
      for (int k = 0; k < 3; ++k) {
        double v = dark + (bright - dark) * c;
        if (noise > 0) v += n(rng);
        px[k] = static_cast<uint16_t>(std::clamp(v, 0.0, 1.0) * 65535.0 + 0.5);
      }
      px[3] = 65535;
    }
  return img;
}

// A source of generated frames: the image of a frame is made once and copied
// for every request (thread-safe after the first request of each frame).
class GenFrames : public CurveFrameSource {
 public:
  GenFrames(int32_t w, int32_t h, std::function<Rgba16Image*(int32_t frame)> make) : W(w), H(h), make_(std::move(make)) {}
  ~GenFrames() override {
    for (auto& [f, img] : frames_) FreeRgba16Image(img);
  }
  void ImageSize(SceneDoc&, int32_t, int32_t& w, int32_t& h) override {
    w = W;
    h = H;
  }
  Rgba16Image* Frame(SceneDoc&, int32_t, int32_t frame) override {
    requests.fetch_add(1);
    if (onFrame) onFrame(frame);
    std::lock_guard<std::mutex> hold(lock_);
    Rgba16Image*& src = frames_[frame];
    if (!src) src = make_(frame);
    Rgba16Image* copy = AllocRgba16Image(nullptr, src->width, src->height);
    std::copy(src->pixels, src->pixels + 4 * static_cast<size_t>(src->capacity), copy->pixels);
    return copy;
  }
  int32_t W, H;
  std::atomic<int32_t> requests{0};
  std::function<void(int32_t frame)> onFrame;

 private:
  std::function<Rgba16Image*(int32_t)> make_;
  std::mutex lock_;
  std::map<int32_t, Rgba16Image*> frames_;
};

// Installs a source for the scope.
class ScopedSource {
 public:
  explicit ScopedSource(CurveFrameSource* s) : prev_(SetCurveFrameSource(s)) {}
  ~ScopedSource() { SetCurveFrameSource(prev_); }

 private:
  CurveFrameSource* prev_;
};

// Stored curve coordinates of a pixel position (x from -1 to 1 across the
// width, y across the height) and back.
inline Point StoredOf(double u, double v, int32_t W, int32_t H) {
  return Point((u + 0.5) / (0.5 * W) - 1.0, (v + 0.5) / (0.5 * H) - 1.0);
}
inline Point PixelOf(const Point& s, int32_t W, int32_t H) {
  return Point((1.0 + s.x) * 0.5 * W - 0.5, (1.0 + s.y) * 0.5 * H - 0.5);
}

// A new scene with one camera on a shot of frames 0 .. frames - 1 with the
// image aspect W / H, in a fresh preference store.
class CurveScene {
 public:
  CurveScene(int32_t frames, int32_t W, int32_t H) {
    int32_t cam = -1;
    NewScene(doc, &cam);
    camera = cam;
    shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
    Unrecorded(doc, [&] {
      doc.SetInt(frames, A_SHOT, shot, SHOT_FRAMECNT);
      doc.SetInt(0, A_SHOT, shot, SHOT_START);
      doc.SetInt(frames - 1, A_SHOT, shot, SHOT_END);
      doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
    });
    doc.playFirst = 0;
    doc.playLast = frames - 1;
  }
  // A curve of the camera with its points (stored coordinates) at frames
  // 0 .. frames - 1; keyed frames get flag 1.
  int32_t AddCurve(const std::vector<Point>& pts, int32_t frames, const std::vector<int32_t>& keyed = {},
                   int32_t object = -2) {
    const int32_t c = doc.GetSafeCount(A_CURVE);
    Unrecorded(doc, [&] {
      doc.MakeNode(A_CURVE, c);
      doc.SetInt(object == -2 ? camera : object, A_CURVE, c, CURVE_CAMERA);
      doc.SetDouble(kCurveFilterSize, A_CURVE, c, CURVE_FILTSIZE);
      doc.SetInt(kCurveSearchWidth, A_CURVE, c, CURVE_SRCHWID);
      doc.SetDouble(kCurveSharpness, A_CURVE, c, CURVE_SHARP);
      doc.SetDouble(kCurveRejection, A_CURVE, c, CURVE_REJECT);
      doc.MakeNode(A_CURVEAUX, c);
      for (size_t j = 0; j < pts.size(); ++j) {
        const RotoKey none;
        doc.MakeList(DT_ROTOKEY, &none, 12, A_CURVEAUX, c, static_cast<int32_t>(j));
        for (int32_t f = 0; f < frames; ++f) {
          RotoKey k;
          k.flag = std::find(keyed.begin(), keyed.end(), f) != keyed.end() ? 1 : 0;
          k.x = static_cast<float>(pts[j].x);
          k.y = static_cast<float>(pts[j].y);
          doc.SetValue(DT_ROTOKEY, &k, 12, A_CURVEAUX, c, static_cast<int32_t>(j), f);
        }
      }
    });
    return c;
  }
  std::vector<Point> Points(int32_t curve, int32_t frame) {
    std::vector<Point> out;
    for (int32_t j = 0; j < CurvePointCount(doc, curve); ++j) {
      double x = 0, y = 0;
      GetCurvePoint(doc, curve, j, frame, x, y);
      out.emplace_back(x, y);
    }
    return out;
  }
  std::string Curves() {
    std::string s;
    if (doc.GetSafeType(A_CURVEAUX) == DT_NOD) DumpNode(doc.GetNode(A_CURVEAUX), s);
    return s;
  }

  ScopedPrefs prefs;
  SceneDoc doc;
  int32_t camera = 0, shot = 0;
};

// A camera at c looking at the point at (down its -Z), Y up.
inline Transform LookAt(const Vector& c, const Vector& at = Vector()) {
  Vector z = c - at;
  z = z * (1.0 / std::sqrt(Dot(z, z)));
  Vector x = Cross(Vector(0, 1, 0), z);
  x = x * (1.0 / std::sqrt(Dot(x, x)));
  const Vector y = Cross(z, x);
  Transform t;
  t.SetRow(0, x), t.SetRow(1, y), t.SetRow(2, z), t.SetRow(3, c);
  return t;
}

// Stored curve coordinates of a world point seen by the pose through the
// field of view.
inline Point ProjectStored(const Vector& p, const Transform& pose, double aspect, double fov) {
  const Vector q = p * Transform::Inverse(pose);
  const double phi = 1.0 / std::tan(fov / 2);
  return Point(phi * q.x / -q.z, -phi * aspect * q.y / -q.z);
}

// A flex over a hidden 3-D curve: cameras on shots of their own (the first is
// the scene's), each with one curve of the flex keyed at every frame at the
// exact projections of the curve plus Gaussian noise in pixels. With a pose
// for the parent, the curve is carried by a moving object of the first shot.
struct FlexSceneSetup {
  std::function<Vector(double t)> truth;  // t from 0 to 1, parent space
  std::vector<Vector> cameras;            // centres at frame 0
  Vector look;                            // what every camera looks at
  Vector drift;                           // camera motion per frame
  std::function<Transform(int32_t frame)> parentPose;
  Vector seedOffset{0, 0.3, -0.2};
  int32_t frames = 20, controlPoints = 40, seeds = 5, count = 32, W = 1600, H = 900;
  double fov = 50.0 * M_PI / 180.0, noisePx = 0, distortion = 0, stiffness = 0;
  uint32_t seed = 1;
};

class FlexScene {
 public:
  explicit FlexScene(const FlexSceneSetup& setup) : sp(setup), s(setup.frames, setup.W, setup.H) {
    std::mt19937 rng(sp.seed);
    std::normal_distribution<double> noise(0.0, 1.0);
    const double px = 2.0 / sp.W, aspect = static_cast<double>(sp.W) / sp.H;
    FlexAxs fx(s.doc);
    s.doc.BeginUndo();
    flex = fx.NewFlex();
    s.doc.SetDouble(sp.stiffness, A_FLEX, flex, FLEX_STIFF);
    s.doc.SetInt(sp.count, A_FLEX, flex, FLEX_COUNT);
    for (int32_t i = 0; i < sp.seeds; ++i) {
      const Vector v = sp.truth(i / double(sp.seeds - 1)) + sp.seedOffset;
      s.doc.SetValue(DT_VEC, &v, 24, A_FLEX, flex, FLEX_SEED, i);
    }
    if (sp.parentPose) {
      parent = NewObject(s.doc, true);
      for (int32_t f = 0; f < sp.frames; ++f) {
        KeyedTransform kt;
        kt.xf = sp.parentPose(f);
        kt.valid = 1;
        SetObjTransform(s.doc, parent, f, kt, 2);
      }
      s.doc.SetInt(parent, A_FLEX, flex, FLEX_OBJ);
    }
    for (size_t k = 0; k < sp.cameras.size(); ++k) {
      const int32_t cam = k == 0 ? s.camera : NewCamera(s.doc);
      const int32_t shot = s.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
      s.doc.SetInt(sp.frames, A_SHOT, shot, SHOT_FRAMECNT);
      s.doc.SetInt(0, A_SHOT, shot, SHOT_START);
      s.doc.SetInt(sp.frames - 1, A_SHOT, shot, SHOT_END);
      s.doc.SetDouble(aspect, A_SHOT, shot, SHOT_ASPECT);
      const int32_t c = fx.NewCurve(flex);
      s.doc.SetInt(cam, A_CURVE, c, CURVE_CAMERA);
      s.doc.SetDouble(sp.distortion, A_OBJECT, cam, OBJ_DISTORT);
      SolverLensParms lp;
      GetObjLensModel(s.doc, cam, 0, lp);
      SolverLensEng lens(lp, aspect);
      if (sp.distortion != 0) lensed = lensed || !lens.noDistortion;
      for (int32_t j = 0; j < sp.controlPoints; ++j) fx.AddCurveCP(c, j);
      for (int32_t f = 0; f < sp.frames; ++f) {
        KeyedTransform kt;
        kt.xf = LookAt(sp.cameras[k] + sp.drift * double(f), sp.look);
        kt.valid = 1;
        SetObjTransform(s.doc, cam, f, kt, 2);
        SetObjFovSeed(s.doc, cam, f, sp.fov, 1);
        const Transform carry = sp.parentPose ? sp.parentPose(f) : Transform();
        for (int32_t j = 0; j < sp.controlPoints; ++j) {
          Point p = ProjectStored(sp.truth(j / double(sp.controlPoints - 1)) * carry, kt.xf, aspect, sp.fov);
          if (sp.noisePx > 0) p = p + Point(sp.noisePx * px * noise(rng), sp.noisePx * px * aspect * noise(rng));
          if (sp.distortion != 0) {
            const Point d = lens.Distort(p, 1 / std::tan(sp.fov / 2));
            moved = std::max(moved, std::hypot(d.x - p.x, d.y - p.y));
            p = d;
          }
          fx.KeyCurveCP(c, j, f, p);
        }
      }
    }
    s.doc.AcceptUndo("Scene");
  }

  // The distance of a parent-space point to the hidden curve: the nearest of
  // 2001 samples, refined by golden section.
  double DistanceToTruth(const Vector& p) const {
    auto dist = [&](double t) {
      const Vector d = p - sp.truth(t);
      return std::sqrt(Dot(d, d));
    };
    int32_t best = 0;
    for (int32_t k = 1; k <= 2000; ++k)
      if (dist(k / 2000.0) < dist(best / 2000.0)) best = k;
    double lo = std::max(0.0, (best - 1) / 2000.0), hi = std::min(1.0, (best + 1) / 2000.0);
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int32_t k = 0; k < 100; ++k) {
      const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
      (dist(a) < dist(b) ? hi : lo) = dist(a) < dist(b) ? b : a;
    }
    return dist((lo + hi) / 2);
  }

  FlexSceneSetup sp;
  CurveScene s;
  int32_t flex = -1, parent = -1;
  bool lensed = false;
  double moved = 0;  // the largest distortion of a key
};

}  // namespace rototest
