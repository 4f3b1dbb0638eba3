/*
 * Builds wire markers for scene objects and draws them as lines in a camera view. An object
 * without children gets a joint shape at its own pose, and one with children gets a bone towards
 * each child. Each shape is a transform applied to a fixed point table; the mapper is prepared
 * with that transform before the points are projected, and the triangle tables then say which
 * points to connect. The drawing routine sends the resulting pixel edges to the fragment buffer.
 */
#include "render/objmarker.h"

#include <cmath>

#include "prefs/prefs.h"
#include "render/fragbuf.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// The bone's 0.1 and 0.3 are single-precision values.
constexpr double kB1 = static_cast<double>(0.1f);
constexpr double kB3 = static_cast<double>(0.3f);

double Len(const Vector& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
Vector Unit(const Vector& v) {
  // A zero vector comes back unchanged, which avoids a division by zero.
  const double l = Len(v);
  return l != 0 ? v * (1.0 / l) : v;
}

Transform Pose(const SceneDoc& doc, int32_t o, int32_t frame) {
  KeyedTransform k;
  GetObjTransform(doc, o, frame, k, 2);
  return k.xf;
}

// The result keeps one entry for each listed child, including those whose id finds no row, so
// callers must skip negative indexes.
std::vector<int32_t> Children(const SceneDoc& doc, int32_t o) {
  std::vector<int32_t> out;
  if (ObjectRow(doc, o).Type(OBJ_CHILDREN) != DT_LIS) return out;
  const int32_t n = ObjectRow(doc, o).ChildCount();
  for (int32_t i = 0; i < n; ++i) out.push_back(FindRowByRuid(doc, ObjectRow(doc, o).Child(i), A_OBJECT, OBJ_RUID));
  return out;
}

// Only the three axis rows are scaled; the origin in row 3 stays, so the marker grows about the
// object's position.
Transform Scaled(const Transform& pose, double s) {
  Transform t = pose;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] *= s;
  return t;
}

}  // namespace

const Vector kJointMarkerPoints[7] = {{0, 0, 0.5}, {0.5, 0, 0}, {0, 0.5, 0}, {-0.5, 0, 0},
                                      {0, -0.5, 0}, {0, 0, -0.5}, {0, 0, 0}};
// Three point indexes and an edge mask, where 7 draws all three sides. Point 6 is the centre of
// the shape.
const MarkerTri kJointMarkerTris[16] = {{0, 6, 1, 7}, {0, 1, 2, 7}, {0, 2, 6, 7}, {1, 6, 2, 7}, {0, 4, 6, 7}, {0, 3, 4, 7},
                                        {0, 6, 3, 7}, {4, 3, 6, 7}, {1, 6, 4, 7}, {1, 4, 5, 7}, {4, 6, 5, 7}, {1, 5, 6, 7},
                                        {6, 2, 3, 7}, {6, 3, 5, 7}, {6, 5, 2, 7}, {3, 2, 5, 7}};
// The bone runs from the origin to z = 1 and is widest at 0.3 of its length, so BoneFrame's third
// row puts the tip exactly on the child.
const Vector kBoneMarkerPoints[6] = {{0, 0, 0}, {kB1, 0, kB3}, {0, kB1, kB3}, {-kB1, 0, kB3}, {0, -kB1, kB3}, {0, 0, 1}};
const MarkerTri kBoneMarkerTris[8] = {{0, 1, 2, 7}, {0, 2, 3, 7}, {0, 3, 4, 7}, {0, 4, 1, 7},
                                      {5, 2, 1, 7}, {5, 3, 2, 7}, {5, 4, 3, 7}, {5, 1, 4, 7}};

// Builds three perpendicular axes, all as long as d, so the bone's thickness grows with its
// length. d must not be zero. The cross product starts from whichever of x and y is less parallel
// to d, since a parallel one would give zero. For unit axes and d = (0,2,0), y is parallel, so x
// is used and the rows become (2,0,0), (0,0,-2) and (0,2,0).
Transform BoneFrame(const Vector& x, const Vector& y, const Vector& d, const Vector& origin) {
  const double l = Len(d);
  const Vector third = d * (1.0 / l);
  Vector first, second;
  if (std::fabs(Dot(d, y)) <= std::fabs(Dot(d, x))) {
    first = Unit(Cross(y, d));
    second = Unit(Cross(d, first));
  } else {
    second = Unit(Cross(d, x));
    // The operands are ordered so that first cross second points along d in both branches;
    // exchanging them would mirror the shape.
    first = Unit(Cross(second, d));
  }
  Transform t;
  t.SetRow(0, first * l);
  t.SetRow(1, second * l);
  t.SetRow(2, third * l);
  t.SetRow(3, origin);
  return t;
}

std::vector<ObjectMarkerShape> ObjectMarkerShapes(SceneDoc& doc, int32_t o, int32_t viewCamera, int32_t frame) {
  std::vector<ObjectMarkerShape> out;
  const int32_t n = TableRows(doc, A_OBJECT);
  if (o < 0 || o >= n) return out;
  if (ObjAttrInt(doc, o, OBJ_PARENT, o) == o) return out;  // a camera
  if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
  const Transform pose = Pose(doc, o, frame);
  const Vector at(pose.m[3][0], pose.m[3][1], pose.m[3][2]);
  const Vector X(pose.m[0][0], pose.m[0][1], pose.m[0][2]), Y(pose.m[1][0], pose.m[1][1], pose.m[1][2]);
  // A view camera outside the table falls back to the object's own root, whose size setting is
  // then used.
  int32_t cam = viewCamera >= 0 && viewCamera < n ? GetObjRoot(doc, viewCamera) : -1;
  if (cam < 0 || cam >= n) cam = GetObjRoot(doc, o);
  double S = ScenePObjSiz(doc, cam >= 0 ? ObjAttrDouble(doc, cam, OBJ_WLDSZ, 0.0) : 0.0);
  const std::vector<int32_t> kids = Children(doc, o);
  const int32_t count = ObjectRow(doc, o).ListCount(OBJ_CHILDREN);
  // For an object with children, S sizes only the joints drawn where a child shares its position.
  // It is a fifth of the distance to the parent or, without one, the mean distance to the children
  // found: 2 and 4 give 3. A mean of zero keeps the scene's size.
  if (count > 0) {
    const RUID pr = ObjectRow(doc, o).LongId(OBJ_PARENTRUID);
    const int32_t parent = pr != 0 ? FindRowByRuid(doc, pr, A_OBJECT, OBJ_RUID) : -1;
    if (parent >= 0) {
      const Transform pp = Pose(doc, parent, frame);
      S = 0.2 * Len(at - Vector(pp.m[3][0], pp.m[3][1], pp.m[3][2]));
    } else {
      double sum = 0;
      int32_t found = 0;
      for (int32_t k : kids) {
        if (k < 0) continue;
        const Transform kp = Pose(doc, k, frame);
        sum += Len(Vector(kp.m[3][0], kp.m[3][1], kp.m[3][2]) - at);
        ++found;
      }
      const double mean = found > 0 ? sum / found : 0;
      if (mean != 0) S = mean;
    }
  }
  const bool sizeOk = S != 0 && std::isfinite(S);
  // This counts list entries, not children found, so an object whose children all fail to resolve
  // gets no shape at all.
  if (count == 0) {
    if (sizeOk) out.push_back({false, Scaled(pose, S)});
    return out;
  }
  for (int32_t k : kids) {
    if (k < 0) continue;  // a child that names no object
    const Transform kp = Pose(doc, k, frame);
    const Vector D = Vector(kp.m[3][0], kp.m[3][1], kp.m[3][2]) - at;
    const double l = Len(D);
    // A child at the same point gives no direction, and BoneFrame would divide by zero, so a joint
    // stands in. A distance that is not finite adds nothing.
    if (l == 0) {
      if (sizeOk) out.push_back({false, Scaled(pose, S)});
    } else if (std::isfinite(l)) {
      out.push_back({true, BoneFrame(X, Y, D, at)});
    }
  }
  return out;
}

int32_t ObjectMarkerColor(SceneDoc& doc, int32_t o) {
  if (CurrentDocTrackHooks().CurrentThingObject(doc) == o) return PrefColor(PREFCOLOR_SELECTED_CAMOBJ);
  return ObjAttrInt(doc, o, OBJ_COLOR, 0);
}

std::vector<MarkerEdge> ObjectMarkerEdges(SceneDoc& doc, Map3D& mapper, int32_t viewCamera, int32_t object,
                                          int32_t frame) {
  std::vector<MarkerEdge> out;
  for (const ObjectMarkerShape& s : ObjectMarkerShapes(doc, object, viewCamera, frame)) {
    int32_t cam = viewCamera;
    mapper.Prepare(s.xf, frame, cam);
    const Vector* pts = s.bone ? kBoneMarkerPoints : kJointMarkerPoints;
    const int32_t np = s.bone ? 6 : 7;
    const MarkerTri* tris = s.bone ? kBoneMarkerTris : kJointMarkerTris;
    const int32_t nt = s.bone ? 8 : 16;
    Pixel px[7];
    bool front[7] = {};
    for (int32_t i = 0; i < np; ++i) {
      bool f = false;
      mapper.Project(pts[i], px[i], &f);
      front[i] = f;
    }
    for (int32_t t = 0; t < nt; ++t) {
      const int32_t v[3] = {tris[t].a, tris[t].b, tris[t].c};
      for (int k = 0; k < 3; ++k) {
        // Bit k stands for the side from corner k to the next, with corner 2 wrapping back to
        // corner 0.
        if (!(tris[t].edges & (1 << k))) continue;
        const int32_t p = v[k], q = v[(k + 1) % 3];
        // An edge with either end not in front is dropped whole rather than clipped.
        if (front[p] && front[q]) out.push_back({px[p], px[q]});
      }
    }
  }
  return out;
}

// Lines go in under worker 0 and Render is not called here, so that step is left to the caller.
// The colour has red and blue exchanged and its top byte set to fully opaque.
void DrawObjectMarkerFrag(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame, FragBuffer& buf) {
  const int32_t color = SwapRedBlue(ObjectMarkerColor(doc, object)) | static_cast<int32_t>(0xFF000000u);
  for (const MarkerEdge& e : ObjectMarkerEdges(doc, mapper, mapper.CameraIndex(), object, frame))
    FragLine(buf, FragXY{e.a.x, e.a.y}, FragXY{e.b.x, e.b.y}, color, 0);
}
