/*
 * Renders one output frame as the viewing camera sees it, with colours taken from a source
 * camera's frame by way of the scene's meshes. Set-up fixes the cameras, lenses, images, mattes
 * and mesh caches, and then bins the mesh faces into tiles where the whole mapping is free of
 * lenses, mattes and panoramas. Rendering goes tile by tile: find each pixel's source position,
 * then sample there. Binned tiles rasterise the faces and send pixels in doubt back to the ray
 * lookup, which other frames use throughout. Edge supersampling, matte adjustment and compositing
 * follow once the tiles are done, and the finished image passes to the caller.
 */
#include "reproject/vshifter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZV_VS_AVX2 1
#endif

#include "foundation/cpufeat.h"
#include "imageio/reader.h"
#include "imaging/image.h"
#include "lens/lensparms.h"
#include "phases/phaseops.h"
#include "roto/outline.h"
#include "roto/splinerows.h"
#include "reproject/vscompbkg.h"
#include "reproject/vsmatteadj.h"
#include "scene/doc.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "tracking/lights.h"
#include "shots/shotcache.h"

namespace {

constexpr int kTile = 32;
// Rows whose source positions are found (and pixels fetched) ahead of the row sampled.
constexpr int kAhead = 3;
constexpr double kPi = 3.14159265358979323846;


// The field of view at the frame: the solved value where there is a valid
// solved sample, else the seed value.
double FovAt(const SceneDoc& d, int32_t cam, int32_t f) {
  double fov = 0;
  if (d.GetSafeCount(A_OBJECT, cam, OBJ_FOVHIST) > 0 && GetObjFovHistKey(d, cam, f, fov)) return fov;
  GetObjFovSeedKey(d, cam, f, fov);
  return fov;
}

// The transparent sample.
VSSample Clear() { return VSSample(); }

// p * t, as the out-of-line operator makes it, here where it can be inlined.
inline Vector Apply(const Vector& p, const Transform& t) {
  // Points are row vectors: rows 0 to 2 of the matrix turn and scale, and row 3 is the
  // translation. A product a * b therefore applies a first and then b.
  const auto& R = t.m;
  return Vector(p.x * R[0][0] + p.y * R[1][0] + p.z * R[2][0] + R[3][0],
                p.x * R[0][1] + p.y * R[1][1] + p.z * R[2][1] + R[3][1],
                p.x * R[0][2] + p.y * R[1][2] + p.z * R[2][2] + R[3][2]);
}

class ViewShifterTiles final : public ParallelTask {
 public:
  explicit ViewShifterTiles(ViewShifter& v) : vs(v) {}
  void Run(int first, int count, int) override {
    for (int t = first; t < first + count; ++t) vs.RenderTile(t);
  }
  ViewShifter& vs;
};

// Supersamples the edge pixels: an n x n grid (n = 2 level + 1) around each.
class ViewShifterAATask final : public ParallelTask {
 public:
  explicit ViewShifterAATask(ViewShifter& v) : vs(v) {}
  void Run(int first, int count, int) override {
    const int L = vs.edgeAA, n = 2 * L + 1;
    for (int k = first; k < first + count; ++k) {
      const int64_t e = vs.edges[k];
      // An edge packs x into the low 32 bits and y into the high 32 bits.
      const int x = static_cast<int>(e & 0xffffffff), y = static_cast<int>(e >> 32);
      double sum[4] = {0, 0, 0, 0};
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
          // n is odd, so one sample falls on the pixel's own position. With L = 1 the offsets are
          // -1/3, 0 and 1/3, and with L = 3 they run from -3/7 to 3/7, so the grid stays within
          // the pixel.
          const VSSample s = vs.Sample(x + double(j - L) / n, y + double(i - L) / n);
          for (int c = 0; c < 3; ++c) sum[c] += s.c[c];
          sum[3] += s.alpha;
        }
      float rgb[3];
      // Colour is divided by the summed alpha and not by the sample count, so transparent samples
      // do not darken it. With 5 of 9 samples opaque at colour 90, the sum is 450 and the alpha
      // sum 1275, which gives 450 * 255 / 1275 = 90, while the alpha becomes 1275 / 9, rounded to
      // 142.
      for (int c = 0; c < 3; ++c) rgb[c] = sum[3] > 0 ? static_cast<float>(sum[c] * 255 / sum[3]) : 0.0f;
      const uint8_t a = static_cast<uint8_t>(std::clamp(std::rint(sum[3] / (n * n)), 0.0, 255.0));
      vs.output->PutRowFloat(x, y, 1, rgb);
      vs.output->PutMaskRow(x, y, 1, &a);
    }
  }
  ViewShifter& vs;
};

}  // namespace

SplineMatte::~SplineMatte() {
  // The outline objects go with their pointers, but the shape inside each has to be freed by its
  // own call first.
  for (auto& o : outlines) FreeSplineShape(*o);
}

// Collects the shot's splines that count at frame f: those owned by object o, or, for garbage,
// those with no owner. The rows are appended, so a matte is built once. splines, owners and
// outlines stay parallel, with entry i of each describing the same spline.
void SplineMatte::Build(SceneDoc& d, int32_t o, int32_t f, bool garbage) {
  doc = &d, object = o, frame = f;
  shot = ObjectRow(d, o).Shot();
  aspect = ShotRow(d, shot).Dbl(SHOT_ASPECT, 1.0);
  const int32_t n = ShotRow(d, shot).SplineCount();
  for (int32_t k = 0; k < n; ++k) {
    const int32_t sp = ShotRow(d, shot).SplineAt(k);
    // The shot's list may name a row that is out of range or no longer a spline row, and such
    // entries are passed over.
    if (sp < 0 || sp >= d.GetSafeCount(A_SPLINE) || d.GetSafeType(A_SPLINE, sp) != DT_NOD) continue;
    const int32_t owner = TableRow(d, A_SPLINE, sp).Int(SPLINE_OBJ, -1);
    if (garbage ? owner >= 0 : owner != o) continue;
    if (!TableRow(d, A_SPLINE, sp).Int(SPLINE_SHOW, 0) || TableRow(d, A_SPLINE, sp).Int(SPLINE_IGNORE, 0) ||
        !IsSplineEnabled(d, sp, f))
      continue;
    auto out = std::make_unique<SplineOutline>();
    EvalSplineOutline(*out, d, sp, f, 0.001);
    splines.push_back(sp);
    owners.push_back(owner);
    outlines.push_back(std::move(out));
  }
  count = static_cast<int32_t>(outlines.size());
}

// One claiming outline is enough, so overlapping splines add up and do not cancel. A matte with no
// outlines contains nothing.
bool SplineMatte::Contains(double x, double y) const {
  for (int32_t i = count - 1; i >= 0; --i)
    if (outlines[static_cast<size_t>(i)]->Claims(x, y, aspect)) return true;
  return false;
}

bool NameInList(const std::string& name, const std::string& list) {
  if (list.empty()) return false;
  // Commas around both strings make the match cover whole names: "Wall" is not found in
  // "Wall2,Floor", since ",Wall," does not occur in ",Wall2,Floor,". Case and spaces count, so a
  // blank after a comma belongs to the name.
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}

ViewShifter::~ViewShifter() {
  if (sourceImage) sourceImage->Release();
  // The output is still held here when a frame was set up but not rendered, because Render hands
  // the image over and clears the pointer.
  if (output) output->Release();
}

// The shot of the camera of the object with the RUID (the current object when none has it).
int32_t CameraShot(const SceneDoc& d, int64_t ruid) {
  int32_t o = FindRowByRuid(d, ruid, A_OBJECT, OBJ_RUID);
  if (o < 0) o = d.activeObject;
  return ObjectRow(d, PhaseRootCamera(d, o)).Shot();
}

bool ViewShifter::Setup(SceneDoc& d, const VSSettings& s, int32_t sf, int32_t of, Reader* background,
                        int32_t first) {
  backgroundReader = background, backgroundFirst = first;
  ShotCacheTable& table = DocShotCacheTable(d);
  int32_t vw = 0, vh = 0;
  ShotImageSizeAt(table, CameraShot(d, s.viewCamera), vw, vh);
  // A UV map stores positions and not colours, so no source frame is fetched for it.
  ImgBuffer* src = s.outType == 3 ? nullptr : FetchShotFrameAt(table, CameraShot(d, s.sourceCamera), sf);
  const bool ok = SetupWith(d, s, sf, of, src, vw, vh);
  // The set-up takes its own reference to the source image, so the one from the fetch is given
  // back here whether or not it succeeded.
  if (src) src->Release();
  return ok;
}

// Returns an image that the caller releases, or null. A background reader takes precedence over
// the viewing shot's own frame.
ImgBuffer* ViewShifter::FetchBackground() {
  if (backgroundReader) {
    // The reader's frames count from backgroundFirst: with 100 as the first, view frame 105 reads
    // frame 5, and view frame 99 has no background.
    if (viewFrame < backgroundFirst) return nullptr;
    ReadOptions o;
    o.wantAlpha = 1, o.depth = 3;
    return backgroundReader->ReadFrame(viewFrame - backgroundFirst, &o);
  }
  return doc && viewShot >= 0 ? FetchShotFrameAt(DocShotCacheTable(*doc), viewShot, viewFrame) : nullptr;
}

// Drops everything that belongs to the last frame, so one shifter can be set up again and again.
// Image references are released before the pointers are cleared.
void ViewShifter::ClearFrame() {
  message.clear();
  if (sourceImage) sourceImage->Release();
  if (output) output->Release();
  sourceImage = output = nullptr;
  srcWidth = srcHeight = srcHasAlpha = 0;
  source_.reset();
  sourceMatte.reset(), viewMatte.reset(), sourceGarbage.reset(), viewGarbage.reset();
  gain = 1;
  edges.Clear();
  tileStart.clear();
  tileBins.Clear();
  faceForms.Clear();
  mapZNorm = mapZt = 0;
  // The caches wait for this frame's set-up to rebuild them in their room.
  if (mainCache) spareCaches_[0] = std::move(mainCache);
  // A spare is replaced only when there is a cache to move, so the spare removal cache survives
  // frames that have no removal meshes.
  if (removalCache) spareCaches_[1] = std::move(removalCache);
}

bool ViewShifter::SetupWith(SceneDoc& d, const VSSettings& s, int32_t sf, int32_t of, ImgBuffer* src, int32_t vw,
                            int32_t vh) {
  // Comes before any member is set, because it clears the message and releases the previous
  // images, and because it moves the old caches to where the cache step below looks for them.
  ClearFrame();
  doc = &d;
  srcFrame = sf, viewFrame = of;
  filter = s.interp, edgeAA = std::clamp(s.edgeAA, 0, 3), clip = s.clipMaps;
  pullIn = std::max(0.0, s.pullIn), pushOut = std::max(0.0, s.pushOut);
  removalNames = s.removalMeshes, ignoredNames = s.ignoreMeshes;
  useSourceSplines = s.useSourceSplines, useViewSplines = s.useViewSplines, useGarbage = s.useGarbageSplines;
  overBackground = s.outType == 1, texture = s.outType == 2, uvMap = s.outType == 3;
  // The two cameras.
  auto object = [&](int64_t ruid, const char* missing) {
    int32_t o = FindRowByRuid(d, ruid, A_OBJECT, OBJ_RUID);
    if (o < 0) {
      message += missing;
      o = d.activeObject;
    }
    return o;
  };
  srcObject = object(s.sourceCamera, "Source shot/camera doesn't exist, using current.\n");
  srcCamera = PhaseRootCamera(d, srcObject);
  srcShot = ObjectRow(d, srcCamera).Shot();
  src360 = ShotRow(d, srcShot).Int(SHOT_360VR, 0) & 1;
  srcAspect = ShotRow(d, srcShot).Dbl(SHOT_ASPECT, 1.0);
  // Scales so that the edge of the field of view lands at 1: at 90 degrees the focal is 1 / tan(45
  // degrees) = 1, and a ray 45 degrees to the side gives x = 1.
  srcFocal = 1 / std::tan(FovAt(d, srcCamera, sf) / 2);
  // The camera looks along -z, so the third row makes z positive in front, and the second turns y
  // so that it grows down the image. With focal 1 and aspect 1.5, the camera point (1, 1, -2)
  // becomes (1, -1.5, 2), and dividing by z gives (0.5, -0.75).
  srcProjection = Transform();
  srcProjection.SetRow(0, Vector(srcFocal, 0, 0));
  srcProjection.SetRow(1, Vector(0, -srcFocal * srcAspect, 0));
  srcProjection.SetRow(2, Vector(0, 0, -1));
  SolverLensParms lp;
  GetObjLensModel(d, srcCamera, sf, lp);
  srcLens.Setup(lp, srcAspect);
  KeyedTransform kt;
  GetObjTransform(d, srcCamera, sf, kt, 2);
  srcPose = kt.xf;
  srcWorldToCamera = Transform::Inverse(srcPose);
  // A panorama is addressed by angles and not by a division by z, so it stops at camera
  // coordinates.
  srcWorldToImage = src360 ? srcWorldToCamera : srcWorldToCamera * srcProjection;

  viewObject = object(s.viewCamera, "Viewing shot/camera doesn't exist, using current.\n");
  viewCamera = PhaseRootCamera(d, viewObject);
  viewShot = ObjectRow(d, viewCamera).Shot();
  view360 = ShotRow(d, viewShot).Int(SHOT_360VR, 0) & 1;
  if (texture) {
    width = s.texWidth, height = s.texHeight;
    // A texture has no shot to take an aspect from, so its pixel size gives it.
    viewAspect = double(width) / height;
  } else {
    width = vw, height = vh;
    viewAspect = ShotRow(d, viewShot).Dbl(SHOT_ASPECT, 1.0);
  }
  viewFov = FovAt(d, viewCamera, of);
  viewFocal = 1 / std::tan(viewFov / 2);
  SolverLensParms vp;
  GetObjLensModel(d, viewCamera, of, vp);
  viewLens.Setup(vp, viewAspect);
  GetObjTransform(d, viewCamera, of, kt, 2);
  viewPose = kt.xf;
  // Rounded up, so the last column and row of tiles may be partial: a width of 100 makes 4 tiles,
  // the last one 4 pixels wide.
  tilesAcross = (width + kTile - 1) / kTile, tilesDown = (height + kTile - 1) / kTile;
  tileCount = tilesAcross * tilesDown;

  // The images.
  if (width <= 0 || height <= 0) {
    message += "The output image has no pixels.\n";
    return false;
  }
  if (uvMap) {
    output = NewGenericFloat(width, height, 1.0f);
  } else {
    sourceImage = src;
    // The shifter keeps this reference until the next frame's set-up or its destruction. A null
    // source is allowed and leaves the source size at 0.
    if (src) src->AddRef();
    srcWidth = src ? src->Wid() : 0, srcHeight = src ? src->Hei() : 0;
    srcHasAlpha = src && src->MaskPlane() ? 1 : 0;
    source_ = std::make_unique<VSSource>(src, srcHasAlpha != 0);
    const int fk = src ? src->FloatKind() : IMG_FLOAT_NONE;
    // The output takes the depth of the source (full float, half float, 16 bit or 8 bit), so the
    // source's precision is kept. Without a source it is 8 bit.
    output = fk == IMG_FLOAT_FULL   ? NewGenericFloat(width, height, 1.0f)
             : fk == IMG_FLOAT_HALF ? NewGenericHalf(width, height, 1.0f)
             : src && src->Is16Bit() ? NewGeneric48(width, height)
                                     : NewGeneric24(width, height);
  }
  // The mask plane is needed, since both the tiles and the supersampling write alpha to it.
  if (!output || output->SetMaskState(1) != 1) {
    message += "The output image cannot be allocated.\n";
    return false;
  }

  // The mattes.
  auto matte = [&](int32_t o, int32_t f, bool garbage) {
    auto m = std::make_unique<SplineMatte>();
    m->Build(d, o, f, garbage);
    return m;
  };
  // A matte that was asked for limits the result even when no spline qualified: it then contains
  // nothing, and a source matte of that kind refuses every position. Leaving the pointer null is
  // what means no limit.
  if (useSourceSplines) sourceMatte = matte(srcObject, sf, false);
  if (useViewSplines) viewMatte = matte(viewObject, of, false);
  if (useGarbage) {
    sourceGarbage = matte(srcObject, sf, true);
    viewGarbage = matte(viewObject, of, true);
  }

  // The meshes and caches.
  Tab<int32_t> mainRows, removalRows;
  for (int32_t m = 0, n = TableRows(d, A_MESH); m < n; ++m) {
    if (!RowExists(d, A_MESH, m) || MeshRow(d, m).Int(MESH_SHOW, 0) == 0) continue;
    Str name = MeshRow(d, m).Name();
    // Ignoring comes before removal, so a mesh named in both lists is in neither cache.
    if (NameInList(name.Text(), ignoredNames)) continue;
    if (NameInList(name.Text(), removalNames))
      removalRows.Append(m);
    else
      mainRows.Append(m);
  }
  // A linear cache of the last frame is emptied and built again in its room.
  auto cache = [&](std::unique_ptr<ViewShiftCache>& slot, std::unique_ptr<ViewShiftCache>& spare, bool textureSpace,
                   const Tab<int32_t>& rows) {
    const double fov = textureSpace ? 0.0 : viewFov, aspect = textureSpace ? 1.0 : viewAspect;
    // The spare can be rebuilt only if it is a linear cache of the same document without a pool.
    // The cast gives null for a missing spare or one of another kind, and a new cache is made
    // then.
    auto* linear = dynamic_cast<LinearViewShiftCache*>(spare.get());
    if (view360 && !textureSpace) {
      slot = std::make_unique<VRViewShiftCache>(&d, of, viewPose);
    } else if (linear && linear->document == &d && !linear->pool) {
      linear->Reset(of, viewPose, fov, aspect);
      slot = std::move(spare);
    } else {
      slot = std::make_unique<LinearViewShiftCache>(&d, of, viewPose, fov, aspect);
    }
    slot->Build(rows);
  };
  // The removal cache is made only when there are removal meshes, because its mere presence
  // confines the output to the pixels they cover. The main cache is made even with no rows, and a
  // lookup in it decides every remaining pixel.
  if (removalRows.Count() > 0) cache(removalCache, spareCaches_[1], false, removalRows);
  cache(mainCache, spareCaches_[0], texture != 0, mainRows);
  // Has to come last of the geometry, since it reads the main cache and tests the lenses, mattes
  // and removal cache to see whether tiles can be rasterised.
  BinFaces();
  if (s.compensateIllum) IlluminationGain();
  return true;
}

// Finds the animated, shown light tied to each of the two shots and sets the gain from their
// luminances. When source and view are one shot, the same light serves as both, and the gain is
// its luminance at the view frame over that at the source frame.
void ViewShifter::IlluminationGain() {
  SceneDoc& d = *doc;
  LiteAxs lights(d);
  int32_t srcLight = -1, dstLight = -1;
  for (int32_t l = 0, n = d.GetSafeCount(A_LITE); l < n; ++l) {
    if (!lights.IsLight(l) || LiteRow(d, l).Int(LITE_SHOWN, 0) == 0 || !lights.IsLightColorAnimated(l)) continue;
    // A light without a shot id of the right type, or whose shot no longer exists, takes no part.
    const RUID shotId = d.GetSafeType(A_LITE, l, LITE_ILLUMSHOT) == DT_LONGID ? d.GetLongId(A_LITE, l, LITE_ILLUMSHOT) : 0;
    const int32_t shot = shotId ? FindRowByRuid(d, shotId, A_SHOT, SHOT_RUID) : -1;
    if (shot < 0) continue;
    if (shot == srcShot) {
      if (srcLight < 0)
        srcLight = l;
      else
        message += "Duplicate illuminated lights on source. First used.\n";
    }
    if (shot == viewShot) {
      if (dstLight < 0)
        dstLight = l;
      else
        message += "Duplicate illuminated lights on destination. First used.\n";
    }
  }
  auto lum = [&](int32_t l, int32_t f) {
    // Green counts twice: (0.4, 0.6, 0.2) gives (0.4 + 1.2 + 0.2) / 4 = 0.45.
    const Vector c = lights.GetLightColor(l, f);
    return (c.x + 2 * c.y + c.z) / 4;
  };
  // A luminance of 0 leaves its factor out.
  double g = 1;
  auto times = [&](double v) {
    if (v != 0) g *= v;
  };
  auto over = [&](double v) {
    if (v != 0) g /= v;
  };
  // With one light only, its own frame 0 stands for the other side. A source light of luminance
  // 0.8 at frame 0 and 0.5 at the source frame gives a gain of 0.8 / 0.5 = 1.6. With no light the
  // gain stays 1.
  if (srcLight >= 0 && dstLight >= 0) {
    times(lum(dstLight, viewFrame));
    over(lum(srcLight, srcFrame));
  } else if (srcLight >= 0) {
    times(lum(srcLight, 0));
    over(lum(srcLight, srcFrame));
  } else if (dstLight >= 0) {
    times(lum(dstLight, viewFrame));
    over(lum(dstLight, 0));
  }
  gain = static_cast<float>(g);
}

// Follows one output position back to the source: a view direction, the view-side limits, the
// nearest mesh hit, then the hit seen by the source camera. False means the pixel is transparent,
// and srcx and srcy must not be read then. x and y may be fractional, as the supersampling needs.
bool ViewShifter::SourcePosition(double x, double y, double& srcx, double& srcy) const {
  // Pixel centres map to -1..1: at a width of 4, pixel 0 lies at 0.5 * 2 / 4 - 1 = -0.75 and pixel
  // 3 at 0.75.
  double nx = (x + 0.5) * 2 / width - 1, ny = (y + 0.5) * 2 / height - 1;
  Vector dir;
  if (texture) {
    // In texture space this is a position on the texture and not a direction. It runs from 0 to 1
    // with v pointing up, so the top row has v near 1.
    dir = Vector((nx + 1) / 2, (1 - ny) / 2, 0);
  } else if (view360) {
    const double lat = ny * kPi / 2, lon = nx * kPi;
    // The middle of a panorama looks along -z and its left and right ends along +z. y is negated
    // because latitude here grows down the image.
    dir = Vector(std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat));
  } else {
    if (!viewLens.noDistortion) {
      const Point u = viewLens.Undistort(Point(nx, ny), viewFocal);
      nx = u.x, ny = u.y;
    }
    dir = Vector(nx / viewFocal, -ny / (viewFocal * viewAspect), -1).Normalized();
  }
  if (!texture) {
    if (viewMatte || removalCache) {
      Vector h;
      // Once a view matte or a removal mesh exists, the pixel must lie in at least one of them.
      // When there is neither, the whole frame is made.
      const bool made = (viewMatte && viewMatte->Contains(nx, ny)) || (removalCache && removalCache->Lookup(dir, h, nullptr));
      if (!made) return false;
    }
    // A garbage spline rules the pixel out even where a matte or removal mesh has let it in.
    if (viewGarbage && viewGarbage->Contains(nx, ny)) return false;
  }
  Vector hit;
  if (!mainCache || !mainCache->Lookup(dir, hit, nullptr)) return false;
  return SourceOfHit(hit, srcx, srcy);
}

// Takes a hit in the viewing camera's frame to a source position from -1 to 1 across the image, by
// way of world space. False where the source camera cannot see the point or a source spline rules
// it out.
bool ViewShifter::SourceOfHit(const Vector& hit, double& srcx, double& srcy) const {
  const Vector world = Apply(hit, viewPose);
  if (src360) {
    const Vector p = Apply(world, srcWorldToCamera);
    // The reverse of the panorama directions on the view side. A point straight to the right, (1,
    // 0, 0), has longitude pi / 2 and latitude 0, so it lands at srcx 0.5 and srcy 0.
    const double lon = std::atan2(p.x, -p.z);
    srcx = (lon + kPi) / (2 * kPi) * 2 - 1;
    srcy = (kPi / 2 - std::atan2(p.y, std::sqrt(p.x * p.x + p.z * p.z))) / kPi * 2 - 1;
    return SourceSideAllows(srcx, srcy);
  }
  const Vector q = Apply(world, srcWorldToImage);
  // Behind the source camera. Without this test the division by z would mirror such a point into
  // the image.
  if (q.z < 0) return false;
  // A z of exactly 0 skips the division and gives position (0, 0). The two-lane version of this
  // step does the same.
  const double g = q.z != 0 ? 1 / q.z : 0;
  srcx = q.x * g, srcy = q.y * g;
  if (!srcLens.noDistortion) {
    // The lens model reports positions it cannot distort, and those pixels become transparent.
    int32_t valid = 1;
    const Point p = srcLens.Distort(Point(srcx, srcy), srcFocal, &valid);
    if (!valid) return false;
    srcx = p.x, srcy = p.y;
  }
  return SourceSideAllows(srcx, srcy);
}

// The matte must contain the position and the garbage matte must not, and an absent matte sets no
// limit.
bool ViewShifter::SourceSideAllows(double srcx, double srcy) const {
  if (sourceMatte && !sourceMatte->Contains(srcx, srcy)) return false;
  return !(sourceGarbage && sourceGarbage->Contains(srcx, srcy));
}

// True when each face maps output pixels to the source by one plane projective map and no
// per-pixel test is left: both views are pinhole, neither lens distorts, and there are no mattes
// or removal meshes. Any new per-pixel condition in SourcePosition needs its counterpart here, or
// the rasterised tiles would skip it.
bool ViewShifter::PlaneMapped() const {
  const auto* linear = dynamic_cast<const LinearViewShiftCache*>(mainCache.get());
  return linear && !linear->textureMode && linear->gridW > 0 && !texture && !view360 && !viewMatte && !removalCache &&
         !viewGarbage && viewLens.noDistortion && !src360 && srcLens.noDistortion && !sourceMatte && !sourceGarbage;
}

namespace {

// a x + b y + c.
struct Affine {
  double a = 0, b = 0, c = 0;
  // A bound on |a x + b y + c| over 0 <= x <= X, 0 <= y <= Y.
  double Bound(double X, double Y) const { return std::abs(a) * X + std::abs(b) * Y + std::abs(c); }
};
inline Affine operator-(const Affine& f, const Affine& g) { return {f.a - g.a, f.b - g.b, f.c - g.c}; }
inline Affine operator+(const Affine& f, const Affine& g) { return {f.a + g.a, f.b + g.b, f.c + g.c}; }
inline Affine operator*(const Affine& f, double k) { return {f.a * k, f.b * k, f.c * k}; }

// Relative width of the band around an edge, a depth tie or a zero z in which
// a pixel is looked up by ray instead (the ray's own rounding is some 1e-15).
constexpr double kBand = 1e-9;

// The unnormalised ray of pixel (x, y) of a pinhole view, (ux x + u0x, uy y + u0y, -1),
// as {ux, u0x, uy, u0y}.
std::array<double, 4> PixelRay(int width, int height, double focal, double aspect) {
  // The pixel centre formula of SourcePosition split into slope and offset. At width 4 and focal
  // 1, ux is 0.5 and u0x is -0.75, so pixel 0 has ray x -0.75 as before.
  return {2 / (double(width) * focal), (1.0 / width - 1) / focal, -2 / (double(height) * focal * aspect),
          -(1.0 / height - 1) / (focal * aspect)};
}

// |x| + |y| + |z|: at least the length, without a root.
inline double Norm1(const Vector& v) { return std::abs(v.x) + std::abs(v.y) + std::abs(v.z); }

// A face's forms over a tile: inverse depth w, the edges, their margins and
// 1 / a of each, and the face's pixels within the tile.
struct FaceForms {
  Affine w, edge[3];
  double margin[3], step[3];
  int px0, px1, py0, py1;
};

// The pixels xs..xe of row y where no edge test of the face fails, widened
// each side for the rounding (each is still tested in full); false where
// there are none. The cut's three roundings and the test's two (each within
// 2^-53 relative, at pixel coordinates below 65536) stay within the slack.
inline bool RowSpan(const FaceForms& f, int y, int& xs, int& xe) {
  // Without branches: the signs differ from face to face.
  const double inf = std::numeric_limits<double>::infinity();
  double lo = f.px0, hi = f.px1;
  for (int i = 0; i < 3; ++i) {
    const Affine& e = f.edge[i];
    // The edge holds where a x + r >= -margin, so cut is the x at which it begins or ends. With a
    // = 2, r = -7 and no margin, cut is 3.5 and the row starts at pixel 4. The sign of a tells
    // whether it is a lower or an upper end.
    const double r = e.b * y + e.c, cut = (-f.margin[i] - r) * f.step[i];
    const double slack = 1e-15 * (std::abs(cut) + f.margin[i] * std::abs(f.step[i])) + 1e-10;
    // With a = 0 the edge is the same along the whole row, so a failing one sets the upper end to
    // minus infinity, which empties the span.
    const double none = r < -f.margin[i] ? -inf : inf;  // an edge along the rows
    lo = std::max(lo, e.a > 0 ? cut - slack : -inf);
    hi = std::min(hi, e.a < 0 ? cut + slack : e.a > 0 ? inf : none);
  }
  if (!(lo <= hi)) return false;
  // Both ends may still fall between two pixels: 3.2 to 3.7 gives xs 4 and xe 3, and the caller's
  // loop then does nothing.
  xs = static_cast<int>(std::ceil(lo)), xe = static_cast<int>(std::floor(hi));
  return true;
}

#ifdef ZV_VS_AVX2
bool HasAvx2() { return (CpuFeatures & (CPU_AVX | CPU_AVX2)) == (CPU_AVX | CPU_AVX2); }

// The pixel loop of a face where no pixel needs the far test, four pixels a
// step, each lane the operations of the plain loop (the same bits). best,
// doubt, tie and at: the tile's, from its corner (x0, y0), each with room for
// three more. True when the face won a pixel.
__attribute__((target("avx2"))) bool RasterFaceAvx2(const FaceForms& f, int x0, int y0, double* best, double* doubt,
                                                   int32_t* tie, int32_t* at, int32_t index) {
  const __m256d step = _mm256_setr_pd(0, 1, 2, 3), zero = _mm256_setzero_pd();
  const __m256d wa = _mm256_set1_pd(f.w.a);
  const __m256d up = _mm256_set1_pd(1 + kBand), down = _mm256_set1_pd(1 - kBand);
  // Takes the low half of each 64-bit mask lane, which turns a mask for four doubles into one for
  // four 32-bit integers.
  const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i faceIndex = _mm_set1_epi32(index), one = _mm_set1_epi32(1);
  __m256d ea[3], m[3], mn[3];
  for (int i = 0; i < 3; ++i)
    ea[i] = _mm256_set1_pd(f.edge[i].a), m[i] = _mm256_set1_pd(f.margin[i]), mn[i] = _mm256_set1_pd(-f.margin[i]);
  // The three edges and w in the lanes of one vector: a row's span as
  // RowSpan finds it and the row's parts of the forms at once, each lane
  // RowSpan's operations.
  const double inf = std::numeric_limits<double>::infinity();
  const __m256d inf4 = _mm256_set1_pd(inf), ninf4 = _mm256_set1_pd(-inf);
  // The fourth lane carries w and not an edge. It is masked out of the span tests here, but its
  // row value comes out of the same arithmetic.
  const __m256d edges = _mm256_castsi256_pd(_mm256_setr_epi64x(-1, -1, -1, 0));
  const __m256d A = _mm256_setr_pd(f.edge[0].a, f.edge[1].a, f.edge[2].a, f.w.a);
  const __m256d B = _mm256_setr_pd(f.edge[0].b, f.edge[1].b, f.edge[2].b, f.w.b);
  const __m256d C = _mm256_setr_pd(f.edge[0].c, f.edge[1].c, f.edge[2].c, f.w.c);
  const __m256d negM = _mm256_setr_pd(-f.margin[0], -f.margin[1], -f.margin[2], 0);
  const __m256d S = _mm256_setr_pd(f.step[0], f.step[1], f.step[2], 0);
  const __m256d MS = _mm256_setr_pd(f.margin[0] * std::abs(f.step[0]), f.margin[1] * std::abs(f.step[1]),
                                    f.margin[2] * std::abs(f.step[2]), 0);
  const __m256d pos = _mm256_and_pd(_mm256_cmp_pd(A, zero, _CMP_GT_OQ), edges);
  const __m256d neg = _mm256_and_pd(_mm256_cmp_pd(A, zero, _CMP_LT_OQ), edges);
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
  const __m256d tiny = _mm256_set1_pd(1e-15), least = _mm256_set1_pd(1e-10);
  // Every row's span first, without branches (the rows' chains overlap):
  // empty where ceil(lo) > floor(hi).
  const int rows = f.py1 - f.py0 + 1;
  const double px0 = f.px0, px1 = f.px1;
  // The box was cut to one tile, so a face has at most 32 rows.
  __m256d rs[32];
  int spans[32][2];
  for (int j = 0; j < rows; ++j) {
    const __m256d r = _mm256_add_pd(_mm256_mul_pd(B, _mm256_set1_pd(f.py0 + j)), C);
    const __m256d cut = _mm256_mul_pd(_mm256_sub_pd(negM, r), S);
    const __m256d slack = _mm256_add_pd(_mm256_mul_pd(tiny, _mm256_add_pd(_mm256_and_pd(cut, absMask), MS)), least);
    const __m256d none = _mm256_blendv_pd(inf4, ninf4, _mm256_and_pd(_mm256_cmp_pd(r, negM, _CMP_LT_OQ), edges));
    __m256d lo4 = _mm256_blendv_pd(ninf4, _mm256_sub_pd(cut, slack), pos);
    __m256d hi4 = _mm256_blendv_pd(_mm256_blendv_pd(none, inf4, pos), _mm256_add_pd(cut, slack), neg);
    // Swapping the halves here and the neighbours below leaves the largest lower end of the lanes
    // in lane 0, and likewise the smallest upper end.
    lo4 = _mm256_max_pd(lo4, _mm256_permute4x64_pd(lo4, 0x4e));
    hi4 = _mm256_min_pd(hi4, _mm256_permute4x64_pd(hi4, 0x4e));
    // lo and hi start from the box's ends, so neither is not a number.
    const double lo = std::max(px0, std::max(_mm256_cvtsd_f64(lo4), _mm256_cvtsd_f64(_mm256_permute_pd(lo4, 1))));
    const double hi = std::min(px1, std::min(_mm256_cvtsd_f64(hi4), _mm256_cvtsd_f64(_mm256_permute_pd(hi4, 1))));
    rs[j] = r;
    spans[j][0] = static_cast<int>(std::ceil(lo)), spans[j][1] = static_cast<int>(std::floor(hi));
  }
  int won = 0;
  for (int j = 0; j < rows; ++j) {
    const int y = f.py0 + j, xs = spans[j][0], xe = spans[j][1];
    if (xs > xe) continue;
    const __m256d r = rs[j];
    // The forms' parts of this row.
    const __m256d rw = _mm256_permute4x64_pd(r, 0xff);
    const __m256d er[3] = {_mm256_permute4x64_pd(r, 0x00), _mm256_permute4x64_pd(r, 0x55),
                           _mm256_permute4x64_pd(r, 0xaa)};
    // Makes row + x the pixel's place in the tile arrays, which are 32 entries to a row even in a
    // partial tile.
    const int row = (y - y0) * 32 - x0;
    // The lanes' x (whole numbers: exact), and the end of the span.
    __m256d xd = _mm256_add_pd(_mm256_set1_pd(xs), step);
    const __m256d end = _mm256_set1_pd(xe + 1), four = _mm256_set1_pd(4);
    for (int x = xs; x <= xe; x += 4, xd = _mm256_add_pd(xd, four)) {
      const int k = row + x;
      const __m256d wv = _mm256_add_pd(_mm256_mul_pd(wa, xd), rw);
      // Not greater than, and also true for a value that is not a number, to match the plain
      // loop's !(wv > 0).
      __m256d out = _mm256_cmp_pd(wv, zero, _CMP_NGT_UQ), nearEdge = zero;
      for (int i = 0; i < 3; ++i) {
        const __m256d e = _mm256_add_pd(_mm256_mul_pd(ea[i], xd), er[i]);
        out = _mm256_or_pd(out, _mm256_cmp_pd(e, mn[i], _CMP_LT_OQ));
        nearEdge = _mm256_or_pd(nearEdge, _mm256_cmp_pd(e, m[i], _CMP_LE_OQ));
      }
      // The last step may run past the span into the next row's entries, or past the last row into
      // the three spare ones. Those lanes are masked off and written back unchanged.
      const __m256d lanes = _mm256_cmp_pd(xd, end, _CMP_LT_OQ);
      // Without branches: lanes outside keep their values.
      const __m256d valid = _mm256_andnot_pd(out, lanes);
      const __m256d doubtful = _mm256_and_pd(nearEdge, valid);
      const __m256d d = _mm256_loadu_pd(doubt + k);
      _mm256_storeu_pd(doubt + k, _mm256_blendv_pd(d, _mm256_max_pd(d, wv), doubtful));
      const __m256d clean = _mm256_andnot_pd(nearEdge, valid);
      const __m256d b = _mm256_loadu_pd(best + k);
      // win is nearer than the best by more than the band, and keep is at least within the band.
      // As best is never negative, each winner is also kept. A winner takes the pixel and clears
      // its tie, while one that is kept without winning sets it.
      const __m256d win = _mm256_and_pd(clean, _mm256_cmp_pd(wv, _mm256_mul_pd(b, up), _CMP_GT_OQ));
      const __m256d keep = _mm256_and_pd(clean, _mm256_cmp_pd(wv, _mm256_mul_pd(b, down), _CMP_GE_OQ));
      _mm256_storeu_pd(best + k, _mm256_blendv_pd(b, _mm256_max_pd(b, wv), keep));
      const __m128i win4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(win), pack));
      const __m128i keep4 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(keep), pack));
      __m128i* atv = reinterpret_cast<__m128i*>(at + k);
      __m128i* tiev = reinterpret_cast<__m128i*>(tie + k);
      _mm_storeu_si128(atv, _mm_blendv_epi8(_mm_loadu_si128(atv), faceIndex, win4));
      _mm_storeu_si128(tiev, _mm_blendv_epi8(_mm_loadu_si128(tiev), _mm_andnot_si128(win4, one), keep4));
      won |= _mm256_movemask_pd(win);
    }
  }
  return won != 0;
}

// The pixels of a tile row that go by ray, four a step (as the plain loop):
// a depth tie, or a doubtful face's depth within the band of the nearest;
// their at becomes mark. Returns the pixels done.
__attribute__((target("avx2"))) int RayPixelsAvx2(const double* best, const double* doubt, const int32_t* tie,
                                                 int32_t* at, int n, int32_t mark) {
  const __m256d down = _mm256_set1_pd(1 - kBand), zero = _mm256_setzero_pd();
  const __m256i pack = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  const __m128i ray = _mm_set1_epi32(mark);
  int x = 0;
  // Stops at the last whole group of four. The caller's plain loop takes the remaining pixels from
  // the returned count on.
  for (; x + 4 <= n; x += 4) {
    const __m256d d = _mm256_loadu_pd(doubt + x);
    const __m256d near = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ),
                                       _mm256_cmp_pd(d, _mm256_mul_pd(_mm256_loadu_pd(best + x), down), _CMP_GE_OQ));
    const __m128i byRay = _mm_or_si128(
        _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(near), pack)),
        _mm_xor_si128(_mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tie + x)), _mm_setzero_si128()),
                      _mm_set1_epi32(-1)));
    // Only lanes with the mask set are written, so the face numbers of settled pixels stay.
    _mm_maskstore_epi32(at + x, byRay, ray);
  }
  return x;
}
#endif

}  // namespace

// Prepares the rasterising of a frame: for each face in view its forms over pixel coordinates, and
// for each tile the faces that may touch it. The tiles only read these lists afterwards, so they
// must be complete before any tile runs.
void ViewShifter::BinFaces() {
  tileStart.clear();
  tileBins.Clear();
  faceForms.Clear();
  // An empty tileStart is the sign for the tile code to use the ray lookup.
  if (!PlaneMapped()) return;
  const auto& c = static_cast<const LinearViewShiftCache&>(*mainCache);
  // Pixel x of key x: the key is (x / z, y / z) of the pixel's ray.
  const std::array<double, 4> ray = PixelRay(width, height, viewFocal, viewAspect);
  const double ux = ray[0], u0x = ray[1], uy = ray[2], u0y = ray[3];
  // Clamped while still a double, since a face close to the camera plane can reach far beyond the
  // range of int. The limits lie just outside the frame, so a face off to one side still counts as
  // outside.
  const auto pixel = [](double v, int n) { return static_cast<int>(std::clamp(v, -2.0, n + 1.0)); };
  // The dot product of v with the pixel's unnormalised ray, written as an affine form in x and y.
  // This is what lets a plane or edge test be stepped along a row.
  const auto form = [&](const Vector& v) { return Affine{v.x * ux, v.y * uy, v.x * u0x + v.y * u0y - v.z}; };
  // Source point of a camera-frame point p: p Ml + mt (view pose, then the
  // source's world to image).
  double Ml[3][3], mt[3];
  for (int col = 0; col < 3; ++col) {
    for (int r = 0; r < 3; ++r) {
      Ml[r][col] = 0;
      for (int k = 0; k < 3; ++k) Ml[r][col] += viewPose.m[r][k] * srcWorldToImage.m[k][col];
    }
    mt[col] = srcWorldToImage.m[3][col];
    for (int k = 0; k < 3; ++k) mt[col] += viewPose.m[3][k] * srcWorldToImage.m[k][col];
  }
  // The size of the terms that make up the source z, kept so that each tile can tell how near to 0
  // that z has to be before rounding could change its sign.
  mapZNorm = Norm1(Vector(Ml[0][2], Ml[1][2], Ml[2][2])), mapZt = mt[2];
  const int32_t n = c.boxes.Count();
  std::vector<FaceBin>& box = binned_;
  box.clear();
  box.reserve(n);
  for (int32_t k = 0; k < n; ++k) {
    const VSBox& b = c.boxes.At(k);
    if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) continue;  // holds no key
    // The pixels of the face's box, a pixel wider.
    const double bx0 = (-b.x1 - u0x) / ux, bx1 = (-b.x0 - u0x) / ux;
    const double by0 = (-b.y0 - u0y) / uy, by1 = (-b.y1 - u0y) / uy;
    // The last member is the place this face will take in box, which is also the index of its
    // form. It holds because the entry is either pushed next or dropped.
    FaceBin fb{k,
               pixel(std::floor(std::min(bx0, bx1)) - 1, width),
               pixel(std::ceil(std::max(bx0, bx1)) + 1, width),
               pixel(std::floor(std::min(by0, by1)) - 1, height),
               pixel(std::ceil(std::max(by0, by1)) + 1, height),
               static_cast<int32_t>(box.size())};
    fb.x0 = std::max(fb.x0, 0), fb.x1 = std::min(fb.x1, width - 1);
    fb.y0 = std::max(fb.y0, 0), fb.y1 = std::min(fb.y1, height - 1);
    if (fb.x0 <= fb.x1 && fb.y0 <= fb.y1) box.push_back(fb);
  }
  // The forms of the faces in the frame (room for those alone).
  faceForms.Resize(box.size());
  for (size_t e = 0; e < box.size(); ++e) {
    const int32_t k = box[e].face;
    const LinearViewShiftCache::FaceTest& ft = c.faceTests[k];
    FaceForm& f = faceForms[e];
    f.face = k;
    // The plane passes through the camera, or so nearly that dividing by n.p0 would mean nothing.
    // The test is negated so that a value that is not a number counts as flat too.
    f.flat = !(std::abs(ft.np0) > kBand * Norm1(ft.n) * Norm1(ft.p0));
    if (f.flat) {
      f = FaceForm{{}, {}, {}, {}, {}, {}, k, 1};  // only face and flat are read
      continue;
    }
    // Inverse depth w = n.ray / n.p0: the hit is ray / w, in front where w > 0.
    const Affine w = form(ft.n) * (1 / ft.np0);
    f.w[0] = w.a, f.w[1] = w.b, f.w[2] = w.c;
    // Edge i as a form: (hit - p) . m times w.
    const Vector* from[3] = {&ft.p0, &ft.p0, &ft.p1};
    for (int i = 0; i < 3; ++i) {
      // The hit is ray / w, so multiplying (hit - p) . m by w leaves ray . m - w (p . m), which is
      // affine in the pixel. w is positive wherever it counts, so the sign still tells which side
      // the hit lies on.
      const Affine e = form(ft.m[i]) - w * Dot(*from[i], ft.m[i]);
      f.edge[i][0] = e.a, f.edge[i][1] = e.b, f.edge[i][2] = e.c;
      f.step[i] = e.a != 0 ? 1 / e.a : 0;
      f.edgeBand[i] = kBand * Norm1(ft.m[i]), f.fromNorm[i] = Norm1(*from[i]);
    }
    // The source point times w.
    for (int col = 0; col < 3; ++col) {
      // The factor w is common to x, y and z and cancels when the position is divided by z. Being
      // positive, it also leaves the sign of z as it was.
      const Affine q = form(Vector(Ml[0][col], Ml[1][col], Ml[2][col])) + w * mt[col];
      f.q[col][0] = q.a, f.q[col][1] = q.b, f.q[col][2] = q.c;
    }
  }
  // Per tile the faces whose pixel boxes meet it, in face order.
  tileStart.assign(static_cast<size_t>(tileCount) + 1, 0);
  const auto each = [&](const FaceBin& fb, auto&& visit) {
    for (int j = fb.y0 / kTile; j <= fb.y1 / kTile; ++j)
      for (int i = fb.x0 / kTile; i <= fb.x1 / kTile; ++i) visit(j * tilesAcross + i);
  };
  // Counts go one place up, so that the running sum turns them into starts: tiles with 2, 0 and 3
  // faces give 0, 2, 2, 5, and tile t owns the entries from tileStart[t] up to tileStart[t + 1].
  for (const FaceBin& fb : box) each(fb, [&](int t) { ++tileStart[t + 1]; });
  for (size_t t = 1; t < tileStart.size(); ++t) tileStart[t] += tileStart[t - 1];
  tileBins.Resize(tileStart.back());
  binFill_.Resize(tileStart.size() - 1);
  int32_t* fill = binFill_.data();
  // The write positions advance in a copy, because tileStart itself is still needed as the index.
  std::copy(tileStart.begin(), tileStart.end() - 1, fill);
  for (const FaceBin& fb : box) each(fb, [&](int t) { tileBins[fill[t]++] = fb; });
}

// Finds which face each pixel of the tile sees by comparing inverse depths, and stores its number
// in the tile's map list, kNone for no face, or kRay where rounding could change the answer. Those
// pixels go through SourcePosition, so both ways agree at edges and depth ties.
void ViewShifter::RasterTile(int32_t tile, int x0, int y0, int x1, int y1, TileFaces& tf) const {
  tf.x0 = x0, tf.y0 = y0;
  tf.maps.clear();
  tf.maps.reserve(tileStart[tile + 1] - tileStart[tile]);
  std::fill(std::begin(tf.at), std::end(tf.at), TileFaces::kNone);
  const std::array<double, 4> ray = PixelRay(width, height, viewFocal, viewAspect);
  const double ux = ray[0], u0x = ray[1], uy = ray[2], u0y = ray[3];
  const double X = x1, Y = y1;
  // No ray of the tile is longer than this. The error margins below are made from it, so one
  // margin per edge serves the whole tile.
  const double rayBound = std::abs(ux) * X + std::abs(u0x) + std::abs(uy) * Y + std::abs(u0y) + 1;
  const int tw = x1 - x0, th = y1 - y0;
  // Per pixel the nearest inverse depth, whether another face is within the
  // band of it, and the nearest inverse depth of a face whose test is in doubt.
  // (Three more for four-pixel steps.)
  double best[32 * 32 + 3], doubt[32 * 32 + 3];
  int32_t tie[32 * 32 + 3];
  std::fill(std::begin(best), std::end(best), 0.0);
  std::fill(std::begin(doubt), std::end(doubt), 0.0);
#ifdef ZV_VS_AVX2
  const bool avx2 = HasAvx2();
#else
  [[maybe_unused]] const bool avx2 = false;
#endif
  std::fill(std::begin(tie), std::end(tie), 0);
  const double inf = std::numeric_limits<double>::infinity();
  for (int32_t e = tileStart[tile], end = tileStart[tile + 1]; e < end; ++e) {
    const FaceBin& fb = tileBins[e];
    const FaceForm& fm = faceForms[fb.form];
    if (e + 2 < end) {
      // The form two faces on, ahead of its use.
      const char* next = reinterpret_cast<const char*>(&faceForms[tileBins[e + 2].form]);
      for (size_t b = 0; b < sizeof(FaceForm); b += 64) __builtin_prefetch(next + b);
    }
    const int px0 = std::max(x0, fb.x0), px1 = std::min(x1 - 1, fb.x1);
    const int py0 = std::max(y0, fb.y0), py1 = std::min(y1 - 1, fb.y1);
    if (px0 > px1 || py0 > py1) continue;
    if (fm.flat) {
      // A plane through the camera: its pixels go by ray.
      for (int y = py0; y <= py1; ++y)
        for (int x = px0; x <= px1; ++x) doubt[(y - y0) * 32 + (x - x0)] = inf;
      continue;
    }
    const Affine w{fm.w[0], fm.w[1], fm.w[2]};
    const double wBound = w.Bound(X, Y);
    Affine edge[3];
    double margin[3];
    for (int i = 0; i < 3; ++i) {
      edge[i] = Affine{fm.edge[i][0], fm.edge[i][1], fm.edge[i][2]};
      // The rounding error of an edge form grows with its two terms, the ray and the edge's point
      // times w, so the margin is scaled by the bounds of both.
      margin[i] = fm.edgeBand[i] * (rayBound + fm.fromNorm[i] * wBound);
    }
    // Where w stays above |ray| / 1e10 over the box, no pixel needs the far test.
    const double wLeast = w.c + std::min(w.a * px0, w.a * px1) + std::min(w.b * py0, w.b * py1);
    const bool nearAll = wLeast * 1e10 > rayBound * (1 + kBand) * (1 + kBand);
    // The number this face's map will have if it wins a pixel. It goes into the tile before the
    // map exists, which works because a face that wins nothing has written it nowhere and the next
    // face takes the same number.
    const int32_t index = static_cast<int32_t>(tf.maps.size());
    bool used = false;
    const FaceForms ff{w,
                       {edge[0], edge[1], edge[2]},
                       {margin[0], margin[1], margin[2]},
                       {fm.step[0], fm.step[1], fm.step[2]},
                       px0,
                       px1,
                       py0,
                       py1};
    bool vectored = false;
#ifdef ZV_VS_AVX2
    if (avx2 && nearAll) used = RasterFaceAvx2(ff, x0, y0, best, doubt, tie, tf.at, index), vectored = true;
#endif
    for (int y = py0; !vectored && y <= py1; ++y) {
      const double ry = uy * y + u0y;
      int xs = 0, xe = -1;
      if (!RowSpan(ff, y, xs, xe)) continue;
      // The forms' parts of this row.
      const double rw = w.b * y + w.c, r0 = edge[0].b * y + edge[0].c, r1 = edge[1].b * y + edge[1].c,
                   r2 = edge[2].b * y + edge[2].c;
      double xd = xs;
      for (int x = xs; x <= xe; ++x, xd += 1) {
        const double wv = w.a * xd + rw;
        // Without a positive w the plane lies behind the camera on this ray.
        if (!(wv > 0)) continue;
        const double e0 = edge[0].a * xd + r0, e1 = edge[1].a * xd + r1, e2 = edge[2].a * xd + r2;
        if (e0 < -margin[0] || e1 < -margin[1] || e2 < -margin[2]) continue;
        const int p = (y - y0) * 32 + (x - x0);
        if (e0 <= margin[0] || e1 <= margin[1] || e2 <= margin[2]) {
          // Too close to an edge to say whether the face covers the pixel. Its depth is only noted
          // here, and the end of the tile decides whether it matters.
          doubt[p] = std::max(doubt[p], wv);
          continue;
        }
        // The ray's nearest hit is nearer than 1e10: wv > |ray| / 1e10.
        if (!nearAll) {
          const double rx = ux * x + u0x, far = wv * 1e10, len2 = rx * rx + ry * ry + 1;
          // Compares squares to do without a root for each pixel. Beyond the limit there is no
          // hit, and within the band around the limit the ray has to decide.
          if (far * far <= len2 * (1 + kBand)) {
            if (far * far >= len2 * (1 - kBand)) doubt[p] = std::max(doubt[p], wv);
            continue;
          }
        }
        // With a best of 0.2, a w of 0.2000000001 is larger by only 5e-10 of itself and counts as
        // a tie, while 0.21 wins. A winner clears the tie, since the tied faces now lie behind it.
        if (wv > best[p] * (1 + kBand)) {
          best[p] = wv, tf.at[p] = index, tie[p] = 0;
          used = true;
        } else if (wv >= best[p] * (1 - kBand)) {
          best[p] = std::max(best[p], wv), tie[p] = 1;
        }
      }
    }
    if (!used) continue;
    PlaneMap& pm = tf.maps.emplace_back();
    pm.face = fm.face;
    std::memcpy(pm.q, fm.q, sizeof pm.q);
    // Below this size the sign of the source z cannot be relied on, and the pixel is looked up by
    // ray. The two terms follow those of the z form: the turned ray, and the translation times w.
    pm.zMargin = kBand * (mapZNorm * rayBound + std::abs(mapZt) * wBound);
  }
  for (int y = 0; y < th; ++y) {
    int x = 0;
#ifdef ZV_VS_AVX2
    if (avx2) x = RayPixelsAvx2(best + y * 32, doubt + y * 32, tie + y * 32, tf.at + y * 32, tw, TileFaces::kRay);
#endif
    // A doubtful face matters only if it is at least about as near as the best certain one. Where
    // no certain face was found best is 0, so any doubt sends the pixel to the ray.
    for (; x < tw; ++x)
      if (tie[y * 32 + x] || (doubt[y * 32 + x] > 0 && doubt[y * 32 + x] >= best[y * 32 + x] * (1 - kBand)))
        tf.at[y * 32 + x] = TileFaces::kRay;
  }
}

// Gives the source positions of a whole tile without sampling. The arrays hold kTile entries a row
// even in a partial tile. face gets the mesh face where the rasterising settled the pixel, and -1
// where a ray was used or nothing was hit.
void ViewShifter::TilePositions(int32_t t, double* srcx, double* srcy, uint8_t* ok, int32_t* face) const {
  const int x0 = (t % tilesAcross) * kTile, y0 = (t / tilesAcross) * kTile;
  const int x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
  Vector dirs[kTile], hits[kTile];
  std::unique_ptr<TileFaces> tf;
  if (!tileStart.empty()) {
    tf = std::make_unique<TileFaces>();
    RasterTile(t, x0, y0, x1, y1, *tf);
  }
  for (int y = y0; y < y1; ++y) {
    const int r = (y - y0) * kTile;
    SourceRow(y, x0, x1, srcx + r, srcy + r, ok + r, dirs, hits, tf.get());
    for (int x = x0; x < x1; ++x) {
      const int32_t at = tf ? tf->at[r + x - x0] : TileFaces::kNone;
      face[r + x - x0] = at >= 0 ? tf->maps[at].face : -1;
    }
  }
}

#ifdef ZV_VS_AVX2
// Term j of four lanes' plane maps.
__attribute__((target("avx2"), always_inline)) inline __m256d MapTerm(const double* const q[4], int j) {
  return _mm256_setr_pd(q[0][j], q[1][j], q[2][j], q[3][j]);
}
// q[r][0] x + q[r][1] y + q[r][2] of four lanes, as the plain loop makes it.
__attribute__((target("avx2"), always_inline)) inline __m256d MapForm(const double* const q[4], int r, __m256d xd,
                                                                      __m256d yd) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(MapTerm(q, 3 * r), xd), _mm256_mul_pd(MapTerm(q, 3 * r + 1), yd)),
                       MapTerm(q, 3 * r + 2));
}

// MapForm where the four lanes have one plane map.
__attribute__((target("avx2"), always_inline)) inline __m256d MapFormOne(const double* q, int r, __m256d xd,
                                                                         __m256d yd) {
  return _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_broadcast_sd(q + 3 * r), xd),
                                     _mm256_mul_pd(_mm256_broadcast_sd(q + 3 * r + 1), yd)),
                       _mm256_broadcast_sd(q + 3 * r + 2));
}

// The plane-mapped source positions of pixels x, x + 1, ... of row y, four a
// step while all four have a plane map and lie well in front of the source,
// each lane the operations of the plain loop (the same bits). maps: the
// tile's plane maps as doubles, stride doubles apart; at: the row's entries
// from x. Returns the pixels done.
__attribute__((target("avx2"))) int PlaneRowAvx2(const double* maps, int32_t stride, int zAt, const int32_t* at,
                                                int x, int x1, int y, double* srcx, double* srcy, uint8_t* ok) {
  const int start = x;
  const __m256d step = _mm256_setr_pd(0, 1, 2, 3), yd = _mm256_set1_pd(y);
  for (; x + 4 <= x1; x += 4) {
    const int32_t* a = at + (x - start);
    // The markers for no face and for a ray are negative, so the joined bits are negative as soon
    // as one of the four has no map.
    if ((a[0] | a[1] | a[2] | a[3]) < 0) break;  // a pixel without a plane map
    const __m256d xd = _mm256_add_pd(_mm256_set1_pd(x), step);
    __m256d qx, qy, qz, zm;
    const bool second[4] = {false, a[1] != a[0], a[2] != a[0], a[3] != a[0]};
    // Catches the usual case of at most one change of face within four pixels: numbers 5 5 8 8
    // need two sets of terms. Numbers 5 6 8 8, or 5 8 5 5, go through the general form below.
    if ((!second[1] || a[1] == a[3]) && (!second[2] || a[2] == a[3])) {
      // One face, or the first's and the last's: their terms broadcast, the
      // lanes of the last taken from its forms.
      const double* q = maps + int64_t{a[0]} * stride;
      qx = MapFormOne(q, 0, xd, yd), qy = MapFormOne(q, 1, xd, yd), qz = MapFormOne(q, 2, xd, yd);
      zm = _mm256_broadcast_sd(q + zAt);
      if (second[3]) {
        const double* p = maps + int64_t{a[3]} * stride;
        // A true flag becomes -1, which has all bits set and so picks the last face's value in
        // that lane.
        const __m256d last = _mm256_castsi256_pd(_mm256_setr_epi64x(0, -int64_t{second[1]}, -int64_t{second[2]}, -1));
        qx = _mm256_blendv_pd(qx, MapFormOne(p, 0, xd, yd), last);
        qy = _mm256_blendv_pd(qy, MapFormOne(p, 1, xd, yd), last);
        qz = _mm256_blendv_pd(qz, MapFormOne(p, 2, xd, yd), last);
        zm = _mm256_blendv_pd(zm, _mm256_broadcast_sd(p + zAt), last);
      }
    } else {
      const double* const q[4] = {maps + int64_t{a[0]} * stride, maps + int64_t{a[1]} * stride,
                                  maps + int64_t{a[2]} * stride, maps + int64_t{a[3]} * stride};
      qx = MapForm(q, 0, xd, yd), qy = MapForm(q, 1, xd, yd), qz = MapForm(q, 2, xd, yd), zm = MapTerm(q, zAt);
    }
    // If one lane is behind the source camera or too near its plane, all four are left to the
    // plain loop, which decides pixel by pixel.
    if (_mm256_movemask_pd(_mm256_cmp_pd(qz, zm, _CMP_GT_OQ)) != 15) break;
    const __m256d g = _mm256_div_pd(_mm256_set1_pd(1), qz);
    _mm256_storeu_pd(srcx + (x - start), _mm256_mul_pd(qx, g));
    _mm256_storeu_pd(srcy + (x - start), _mm256_mul_pd(qy, g));
    std::memset(ok + (x - start), 1, 4);
  }
  return x - start;
}

// Normalised source positions to source pixels ((s + 1) / 2 of the size, less
// a half), not a number where ok is 0; four a step, each lane the plain
// loop's operations. Returns the pixels done.
__attribute__((target("avx2"))) int ToPixelsAvx2(double* sx, double* sy, const uint8_t* ok, int n, double w,
                                                double h) {
  const __m256d one = _mm256_set1_pd(1), half = _mm256_set1_pd(0.5), wd = _mm256_set1_pd(w), hd = _mm256_set1_pd(h);
  // Not a number marks a pixel without a source, so the position alone carries that to the
  // sampling and ok need not go with it.
  const __m256d nan = _mm256_set1_pd(std::nan(""));
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    int32_t four;
    std::memcpy(&four, ok + i, 4);
    // Widens the four ok bytes to one 64-bit lane each, so that comparing them with 0 gives a mask
    // for the doubles.
    const __m256i lanes = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(four));
    const __m256d in = _mm256_castsi256_pd(_mm256_cmpgt_epi64(lanes, _mm256_setzero_si256()));
    const __m256d x = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(sx + i), one), half), wd), half);
    const __m256d y = _mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(_mm256_loadu_pd(sy + i), one), half), hd), half);
    _mm256_storeu_pd(sx + i, _mm256_blendv_pd(nan, x, in));
    _mm256_storeu_pd(sy + i, _mm256_blendv_pd(nan, y, in));
  }
  return i;
}
#endif

// Fills one row of source positions in one of three ways: from the rasterised tile, by a ray for
// each pixel where view limits or a special projection apply, or by a batch lookup in the linear
// cache. srcx and srcy mean something only where ok is not 0. dirs and hits are scratch space for
// the batch and need room for the row.
void ViewShifter::SourceRow(int y, int x0, int x1, double* srcx, double* srcy, uint8_t* ok, Vector* dirs,
                            Vector* hits, const TileFaces* tf) const {
  if (tf) {
    // Shifted so that the frame's own x indexes the row.
    const int32_t* at = tf->at + (y - tf->y0) * kTile - tf->x0;
#ifdef ZV_VS_AVX2
    // Without maps there is no first element to point at, and no pixel can use the four-pixel
    // step.
    const bool avx2 = HasAvx2() && !tf->maps.empty();
    // The maps are read as a plain run of doubles, which needs a size that is a whole number of
    // them.
    static_assert(sizeof(PlaneMap) % sizeof(double) == 0);
    constexpr int32_t kStride = sizeof(PlaneMap) / sizeof(double);
    constexpr int kZ = offsetof(PlaneMap, zMargin) / sizeof(double);
#endif
    for (int x = x0; x < x1; ++x) {
#ifdef ZV_VS_AVX2
      if (avx2 && at[x] >= 0 && x + 4 <= x1) {
        const int done = PlaneRowAvx2(&tf->maps[0].q[0][0], kStride, kZ, at + x, x, x1, y, srcx + (x - x0),
                                      srcy + (x - x0), ok + (x - x0));
        // The pixel that stopped the step of four is finished below, and the next turn of the loop
        // tries four again. done may be 0.
        x += done;
        if (x >= x1) break;
      }
#endif
      const int i = x - x0;
      const int32_t a = at[x];
      if (a == TileFaces::kNone) {
        ok[i] = 0;
        continue;
      }
      if (a >= 0) {
        const PlaneMap& m = tf->maps[a];
        const double qz = m.q[2][0] * x + m.q[2][1] * y + m.q[2][2];
        // Clearly in front, where the map alone is enough. With z inside the margin on either side
        // of 0, the pixel falls through to the ray below, as do those marked kRay.
        if (qz > m.zMargin) {
          const double g = 1 / qz;
          srcx[i] = (m.q[0][0] * x + m.q[0][1] * y + m.q[0][2]) * g;
          srcy[i] = (m.q[1][0] * x + m.q[1][1] * y + m.q[1][2]) * g;
          ok[i] = 1;
          continue;
        }
        if (qz < -m.zMargin) {
          ok[i] = 0;  // behind the source camera
          continue;
        }
      }
      ok[i] = SourcePosition(x, y, srcx[i], srcy[i]);
    }
    return;
  }
  const auto* linear = dynamic_cast<const LinearViewShiftCache*>(mainCache.get());
  // These cases need a test or a direction for each pixel that the batch does not make, so
  // SourcePosition does the whole work.
  if (texture || view360 || viewMatte || removalCache || viewGarbage || !linear) {
    for (int x = x0; x < x1; ++x) ok[x - x0] = SourcePosition(x, y, srcx[x - x0], srcy[x - x0]);
    return;
  }
  // The row's directions, then their lookups, then their source positions.
  const double ny0 = (y + 0.5) * 2 / height - 1;
  const int n = x1 - x0;
  int i = 0;
#ifdef __SSE2__
  if (viewLens.noDistortion) {
    // Two pixels a step, each lane the operations of the loop below.
    const double dy = -ny0 / (viewFocal * viewAspect), dz = -1;
    const __m128d half = _mm_set1_pd(0.5), twice = _mm_set1_pd(2), w = _mm_set1_pd(width), one = _mm_set1_pd(1);
    const __m128d f = _mm_set1_pd(viewFocal), yy = _mm_set1_pd(dy * dy), zz = _mm_set1_pd(dz * dz);
    const __m128d vy = _mm_set1_pd(dy), vz = _mm_set1_pd(dz);
    // An odd last pixel is left to the loop below, which goes on from the same i.
    for (; i + 1 < n; i += 2) {
      const __m128d x = _mm_set_pd(double(x0 + i + 1), double(x0 + i));
      const __m128d dx = _mm_div_pd(_mm_sub_pd(_mm_div_pd(_mm_mul_pd(_mm_add_pd(x, half), twice), w), one), f);
      const __m128d len = _mm_sqrt_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(dx, dx), yy), zz));
      const __m128d ux = _mm_div_pd(dx, len), uy = _mm_div_pd(vy, len), uz = _mm_div_pd(vz, len);
      _mm_storel_pd(&dirs[i].x, ux), _mm_storel_pd(&dirs[i].y, uy), _mm_storel_pd(&dirs[i].z, uz);
      _mm_storeh_pd(&dirs[i + 1].x, ux), _mm_storeh_pd(&dirs[i + 1].y, uy), _mm_storeh_pd(&dirs[i + 1].z, uz);
    }
  }
#endif
  for (; i < n; ++i) {
    double nx = (double(x0 + i) + 0.5) * 2 / width - 1, ny = ny0;
    if (!viewLens.noDistortion) {
      const Point u = viewLens.Undistort(Point(nx, ny), viewFocal);
      nx = u.x, ny = u.y;
    }
    dirs[i] = Vector(nx / viewFocal, -ny / (viewFocal * viewAspect), -1).Normalized();
  }
  // From here ok tells which rays hit a mesh. The steps after it can only turn entries off.
  linear->LookupRow(dirs, n, hits, ok);
  i = 0;
#ifdef __SSE2__
  if (!src360 && srcLens.noDistortion && !sourceMatte && !sourceGarbage) {
    // Two hits a step through both poses, each lane SourceOfHit's operations.
    auto apply = [](const __m128d p[3], const Transform& t, __m128d out[3]) {
      const auto& R = t.m;
      for (int c = 0; c < 3; ++c)
        out[c] = _mm_add_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(p[0], _mm_set1_pd(R[0][c])),
                                                  _mm_mul_pd(p[1], _mm_set1_pd(R[1][c]))),
                                       _mm_mul_pd(p[2], _mm_set1_pd(R[2][c]))),
                            _mm_set1_pd(R[3][c]));
    };
    for (; i + 1 < n; i += 2) {
      // A pair is skipped only when both rays missed. With one hit both lanes are computed, and
      // the missed one is left out when the results are stored.
      if (!ok[i] && !ok[i + 1]) continue;
      const Vector &a = hits[i], &b = hits[i + 1];
      const __m128d h[3] = {_mm_set_pd(b.x, a.x), _mm_set_pd(b.y, a.y), _mm_set_pd(b.z, a.z)};
      __m128d world[3], q[3];
      apply(h, viewPose, world);
      apply(world, srcWorldToImage, q);
      alignas(16) double qx[2], qy[2], qz[2];
      _mm_store_pd(qx, q[0]), _mm_store_pd(qy, q[1]), _mm_store_pd(qz, q[2]);
      for (int k = 0; k < 2; ++k) {
        if (!ok[i + k]) continue;
        if (qz[k] < 0) {
          ok[i + k] = 0;
          continue;
        }
        const double g = qz[k] != 0 ? 1 / qz[k] : 0;
        srcx[i + k] = qx[k] * g, srcy[i + k] = qy[k] * g;
      }
    }
  }
#endif
  // Takes the odd last hit, or the whole row where the source has a lens, a panorama or splines.
  for (; i < n; ++i)
    if (ok[i]) ok[i] = SourceOfHit(hits[i], srcx[i], srcy[i]);
}

// One sample at any position in the output, whole or fractional. The supersampling calls it, so
// its results have to match what RenderTile makes for the same pixel.
VSSample ViewShifter::Sample(double x, double y) const {
  double sx = 0, sy = 0;
  if (!SourcePosition(x, y, sx, sy)) return Clear();
  VSSample s;
  if (uvMap) {
    if (clip) sx = std::clamp(sx, -1.0, 1.0), sy = std::clamp(sy, -1.0, 1.0);
    // v is turned to point up: sy = -1, the top of the source, gives 1 and sy = 1 gives 0.
    s.c[0] = static_cast<float>((sx + 1) / 2), s.c[1] = static_cast<float>(1 - (sy + 1) / 2), s.c[2] = 0;
    s.alpha = 255;
    return s;
  }
  if (!source_) return Clear();
  // From -1..1 to source pixels with whole numbers at pixel centres: at a source width of 4, -0.75
  // becomes 0.25 * 0.5 * 4 - 0.5 = 0.
  s = source_->Sample(filter, (sx + 1) * 0.5 * srcWidth - 0.5, (sy + 1) * 0.5 * srcHeight - 0.5);
  for (float& c : s.c) c *= gain;
  return s;
}

void ViewShifter::RenderTile(int32_t t) {
  const int x0 = (t % tilesAcross) * kTile, y0 = (t / tilesAcross) * kTile;
  const int x1 = std::min(x0 + kTile, width), y1 = std::min(y0 + kTile, height);
  const int n = x1 - x0;
  float rgb[3 * kTile + 1];
  // A ring of kAhead + 1 rows is enough, because a row's slot is taken again only after that row
  // has been sampled.
  uint8_t a[kTile], oks[kAhead + 1][kTile];
  double sxs[kAhead + 1][kTile], sys[kAhead + 1][kTile];
  Vector dirs[kTile], hits[kTile];
  VSSample samples[kTile];
  const double nan = std::nan("");
  TileFaces faces;
  const TileFaces* tf = nullptr;
  if (!tileStart.empty()) {
    RasterTile(t, x0, y0, x1, y1, faces);
    tf = &faces;
  }
  // Row by row: the source positions, then the samples (as Sample makes them).
  // The positions of the rows kAhead below are found first and their source
  // pixels fetched ahead while this row samples.
  auto positions = [&](int y) {
    // While row 5 is sampled, row 8 goes into slot 0, which held row 4. With one slot fewer it
    // would overwrite row 5 itself.
    const int b = y % (kAhead + 1);
    SourceRow(y, x0, x1, sxs[b], sys[b], oks[b], dirs, hits, tf);
    // A UV map stores the normalised positions themselves, so they must not be turned into source
    // pixels.
    if (uvMap || !source_) return;
    int i = 0;
#ifdef ZV_VS_AVX2
    if (HasAvx2()) i = ToPixelsAvx2(sxs[b], sys[b], oks[b], n, srcWidth, srcHeight);
#endif
    for (; i < n; ++i) {
      sxs[b][i] = oks[b][i] ? (sxs[b][i] + 1) * 0.5 * srcWidth - 0.5 : nan;
      sys[b][i] = oks[b][i] ? (sys[b][i] + 1) * 0.5 * srcHeight - 0.5 : nan;
    }
    source_->Prefetch(sxs[b], sys[b], n);
  };
  const bool fastBilinear = !uvMap && source_ && source_->block && filter != VSF_LANCZOS2 &&
                            filter != VSF_LANCZOS3 && filter != VSF_MITCHELL2;
  // Fills the ring with the first rows. After that each sampled row adds the one kAhead below it,
  // so every row is found exactly once.
  for (int y = y0; y < std::min(y0 + kAhead, y1); ++y) positions(y);
  for (int y = y0; y < y1; ++y) {
    if (y + kAhead < y1) positions(y + kAhead);
    double* sx = sxs[y % (kAhead + 1)];
    double* sy = sys[y % (kAhead + 1)];
    const uint8_t* ok = oks[y % (kAhead + 1)];
    if (fastBilinear) {
      // Float weights, straight into the output rows.
      source_->BilinearRow(sx, sy, n, gain, rgb, a);
      output->PutRowFloat(x0, y, n, rgb);
      output->PutMaskRow(x0, y, n, a);
      continue;
    }
    if (uvMap || !source_) {
      for (int i = 0; i < n; ++i) {
        VSSample& s = samples[i];
        s = Clear();
        // Stays transparent where nothing was hit, and everywhere when there is no source to
        // sample.
        if (!ok[i] || !uvMap) continue;
        double u = sx[i], v = sy[i];
        if (clip) u = std::clamp(u, -1.0, 1.0), v = std::clamp(v, -1.0, 1.0);
        s.c[0] = static_cast<float>((u + 1) / 2), s.c[1] = static_cast<float>(1 - (v + 1) / 2), s.c[2] = 0;
        s.alpha = 255;
      }
    } else {
      source_->SampleRow(filter, sx, sy, n, samples);
      // The gain applies to colour and not to alpha, as in Sample.
      for (int i = 0; i < n; ++i)
        if (ok[i])
          for (float& c : samples[i].c) c *= gain;
    }
    for (int i = 0; i < n; ++i) {
      const VSSample& s = samples[i];
      for (int c = 0; c < 3; ++c) rgb[3 * i + c] = s.c[c];
      a[i] = static_cast<uint8_t>(std::clamp(std::rint(s.alpha), 0.0f, 255.0f));
    }
    output->PutRowFloat(x0, y, x1 - x0, rgb);
    output->PutMaskRow(x0, y, x1 - x0, a);
  }
}

// Runs the frame that was set up and gives the image to the caller, who then owns it. Null when
// the set-up made no output, and also on a second call without a new set-up.
ImgBuffer* ViewShifter::Render(ParallelTaskPool* pool, ImgBuffer* background) {
  if (!output) return nullptr;
  ViewShifterTiles task(*this);
  // Some caches cannot be looked up from several threads. Both the tiles and the edge samples then
  // run on this thread.
  const bool serial = mainCache && mainCache->SerialOnly();
  if (serial)
    for (int32_t t = 0; t < tileCount; ++t) RenderTile(t);
  else if (pool)
    pool->Run(task, 0, tileCount, 1);
  else
    RunParallel(task, 0, tileCount, 1);
  // Edges are read from the finished tiles, and the same list serves the supersampling and the
  // matte adjustment.
  if (edgeAA > 0 || pullIn > 0 || pushOut > 0) FindEdges(*output, edges);
  if (edgeAA > 0 && edges.Count() > 0) {
    ViewShifterAATask aa(*this);
    const int workers = pool ? pool->Workers() : ParallelWorkerCount();
    // About four chunks for each worker, to even out the load: 6400 edges on 8 workers go 200 at a
    // time. At least 64 go together, so that short lists are not split too finely.
    const int chunk = std::max(64, edges.Count() / (4 * std::max(workers, 1)));
    if (serial)
      aa.Run(0, edges.Count(), 0);
    else if (pool)
      pool->Run(aa, 0, edges.Count(), chunk);
    else
      RunParallel(aa, 0, edges.Count(), chunk);
  }
  // Works on the matte after the supersampling has written its alpha. A failure is reported in the
  // message, and the frame is still returned.
  if ((pullIn > 0 || pushOut > 0) && !AdjustMatte(*output, edges, pullIn, pushOut, pool))
    message += "The matte cannot be adjusted.\n";
  if (overBackground) {
    // A background passed in stays the caller's, while one fetched here is released here. With
    // neither, the image keeps its transparency.
    if (background) {
      CompositeOverBackground(*output, background, pool);
    } else if (ImgBuffer* bg = FetchBackground()) {
      CompositeOverBackground(*output, bg, pool);
      bg->Release();
    }
  }
  ImgBuffer* out = output;
  // Cleared so that the destructor and the next set-up do not release an image that now belongs to
  // the caller.
  output = nullptr;
  return out;
}
