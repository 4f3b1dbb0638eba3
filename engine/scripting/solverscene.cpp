/*
 * Ties a lens solver to the scene it works on: shot and object values are copied into the solver,
 * and the solved lens is used to build a grid mesh, name grid trackers and move tracker positions.
 * BindSolverToScene comes first and hangs a SolverScene on the solver; script calls then arrive
 * through SolverScene::Call. Objects, meshes and trackers are remembered by RUID as well as by
 * row, and ResolveRow finds the present row before it is used. Only the mapping of tracker
 * positions runs on worker threads; scene reads and writes stay on the calling thread.
 */
#include "scripting/solverscene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lensgrid.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "commands/lensgridscene.h"
#include "scripting/solvermapsave.h"
#include "scripting/solverthing.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/rotohooks.h"

// A nonzero id decides alone: when it is not found, fallback is not tried, so a deleted row is not
// mistaken for whichever row now has its number. The fallback serves only things without an id and
// must lie within the table.
int32_t ResolveRow(const SceneDoc& doc, int32_t table, RUID id, int32_t fallback) {
  if (id != 0) return FindRowByRuid(doc, id, table, RuidAttribute(table));
  return fallback >= 0 && fallback < doc.GetSafeCount(table) ? fallback : -1;
}

void TrackerRowSet::Read(const SceneDoc& doc, int32_t object) {
  rows.clear();
  ids.clear();
  const int32_t n = object < 0 ? 0 : ObjectRow(doc, object).TrackerCount();
  const int32_t count = TableRows(doc, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ObjectRow(doc, object).Tracker(i);
    // Skipped in both lists, which keeps rows[k] and ids[k] describing the same tracker.
    if (t < 0 || t >= count) continue;
    rows.push_back(t);
    ids.push_back(TrackerRow(doc, t).Ruid());
  }
}

// Here row is the number as it was at Read. If the tracker read at row 7 now sits at row 5, asking
// for 7 gives 5; a row that was not read gives -1.
int32_t TrackerRowSet::Current(const SceneDoc& doc, int32_t row) const {
  for (size_t k = 0; k < rows.size(); ++k)
    if (rows[k] == row) return ResolveRow(doc, A_TRACKER, ids[k], row);
  return -1;
}

SolverScene::SolverScene(SceneDoc& doc, int32_t object) : doc(doc), objectRow_(object) {
  // The :: is needed because the member function ObjectRow hides the row accessor of the same
  // name.
  if (::ObjectRow(doc, object).HasRuid()) objectId_ = ::ObjectRow(doc, object).Ruid();
}

int32_t SolverScene::ObjectRow() const { return ResolveRow(doc, A_OBJECT, objectId_, objectRow_); }

// Also refreshes solver.mesh. When the mesh can no longer be found, the negative answer is stored,
// and the next MakeGridMesh creates a new one.
int32_t SolverScene::MeshRow(QyLensSolver& solver) const {
  if (solver.mesh < 0) return -1;
  const int32_t row = ResolveRow(doc, A_MESH, meshId_, solver.mesh);
  solver.mesh = row;
  return row;
}

KdvHold SolverScene::MeshValue(QyLensSolver& solver, KdvInterp* interp, int32_t line) {
  const int32_t row = MeshRow(solver);
  if (row < 0) return KdvHold();
  return KdvHold::Adopt(MakeSolverMesh(interp, row, line));
}

namespace {
const char* const kNoLens = "No lens type: call SetLensType first";

int32_t RoundArg(KdvRef* v) { return QyRoundInt(v ? v->ToDouble() : 0.0); }

// A new mesh row with the defaults of a created mesh and an identity.
int32_t AppendMesh(SceneDoc& doc) {
  const int32_t m = AppendMeshRow(doc);
  // MakeGridMesh reads this identity back into meshId_, by which later calls find the mesh again.
  MeshEdit(doc, m).SetRuid(NewRuid());
  return m;
}

// Rewrites a list attribute of a mesh with n elements of one type.
void PutMeshList(SceneDoc& doc, int32_t m, int32_t attr, int32_t type, const void* data, int32_t len, int32_t n) {
  // Three doubles cover both element sizes in use here, 24 bytes for a vector and 16 for a point.
  const double zero[3] = {0.0, 0.0, 0.0};
  auto* l = new ListHdr(type, zero, len);
  l->AssignElems(data, n);
  MeshEdit(doc, m).ReplaceList(attr, l);
}
}  // namespace

// Every refusal comes before the first edit, so a failed call leaves the scene unchanged. The
// first call creates the mesh; later calls rewrite that same mesh while it exists.
bool SolverScene::MakeGridMesh(QyLensSolver& s, int32_t nu, int32_t nv, std::string& error) {
  if (nu < 2 || nv < 2) {
    error = "MakeGridMesh needs at least 2 columns and 2 rows";
    return false;
  }
  if (!s.model) {
    error = kNoLens;
    return false;
  }
  // 2000 x 2000 just passes and 2001 x 2000 is refused. The limit also keeps the 32-bit nu * nv
  // further down from overflowing.
  if (int64_t(nu) * nv > 4000000) {
    error = "MakeGridMesh: too many vertices";
    return false;
  }
  const int32_t o = ObjectRow();
  if (o < 0) {
    error = "MakeGridMesh: the solver's object is gone";
    return false;
  }
  std::vector<double> dirs, normals, texc;
  if (!s.GridMeshVertices(nu, nv, dirs, normals, texc)) {
    error = "MakeGridMesh needs at least 2 columns and 2 rows";
    return false;
  }
  int32_t m = MeshRow(s);
  const bool fresh = m < 0;
  if (fresh) {
    m = AppendMesh(doc);
    meshId_ = ::MeshRow(doc, m).Ruid();
    s.mesh = m;
    MeshEdit(doc, m).SetName("Grid");
    // The scale is a fifth of the object's world size: 10 gives 2 on each axis.
    const double sz = ::ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 1.0);
    if (::MeshRow(doc, m).Locked())
      ComplainLocked();
    else
      MeshEdit(doc, m).SetScale(Vector(sz * 0.2, sz * 0.2, sz * 0.2));
  }
  // Faces follow the grid size; a size change rebuilds them.
  if (fresh || nu != meshCols_ || nv != meshRows_) {
    // Columns and rows are compared separately because the vertex count is not enough: 3 x 4 and 4
    // x 3 both have 12 vertices but join them differently.
    std::vector<int32_t> f;
    QyLensSolver::GridMeshFaces(nu, nv, f);
    std::vector<MeshFace> faces(f.size() / 3);
    // Three indices make one triangle, so 36 entries give 12 faces.
    for (size_t i = 0; i < faces.size(); ++i) faces[i] = {3, {f[3 * i], f[3 * i + 1], f[3 * i + 2]}};
    const MeshFace none{0, {0, 0, 0}};
    auto* list = new ListHdr(DT_FACE, &none, static_cast<int32_t>(sizeof none));
    list->AssignElems(faces.data(), static_cast<int32_t>(faces.size()));
    MeshEdit(doc, m).SetFaces(list);
    meshCols_ = nu;
    meshRows_ = nv;
  }
  // Done only at creation, so a parent chosen afterwards is not undone by the next call.
  if (fresh) CurrentObjectHooks().SetMeshParent(doc, m, o);
  const int32_t n = nu * nv;
  PutMeshList(doc, m, MESH_VTX, DT_VEC, dirs.data(), 24, n);
  PutMeshList(doc, m, MESH_NORMAL, DT_VEC, normals.data(), 24, n);
  PutMeshList(doc, m, MESH_TEXC, DT_POINT, texc.data(), 16, n);
  // Bounding box of the vertices.
  Vector lo(dirs[0], dirs[1], dirs[2]), hi = lo;
  // Vertex 0 is the starting box; it exists because both counts are at least 2.
  for (int32_t i = 1; i < n; ++i) {
    const double* d = &dirs[3 * static_cast<size_t>(i)];
    lo = Vector(std::min(lo.x, d[0]), std::min(lo.y, d[1]), std::min(lo.z, d[2]));
    hi = Vector(std::max(hi.x, d[0]), std::max(hi.y, d[1]), std::max(hi.z, d[2]));
  }
  // Needed on each call, since a changed lens moves the vertices even when the faces are kept.
  MeshEdit(doc, m).SetBounds(lo, hi);
  return true;
}

// An empty string means success or nothing to do. Call hands the text to the script as the result
// instead of raising an error.
std::string SolverScene::AssignTrackerNames(QyLensSolver& s) {
  const int32_t o = ObjectRow();
  if (o < 0) return "The solver's object is gone";
  // Maps the analysis's tracker index to the scene row: tracker t of the input is row rows[t].
  std::vector<int32_t> rows;
  const LensGridInput in = LensGridInputFrom(doc, o, rows);
  LensGridSettings settings;
  settings.refFrame = s.refFrame;
  LensGridAnalysis a(in, settings);
  // The tracker nearest the image centre decides whether labels exist.
  int32_t centre = -1;
  double best = 1e10;
  for (int32_t t = 0; t < in.TrackerCount(); ++t) {
    Point p;
    if (!a.TrackerPos(t, s.refFrame, p)) continue;
    // Squared distance is enough for finding the nearest; on a tie the earlier tracker stays.
    const double d = p.x * p.x + p.y * p.y;
    if (d < best) {
      best = d;
      centre = t;
    }
  }
  if (centre < 0) return "No valid trackers on " + in.objectName;
  // Accepts names that start like "3,-2" or "Grid3x-2". Both numbers must be read, so "Grid3" is
  // no label, while text after the second number is ignored.
  auto label = [&](int32_t t, int& c, int& r) {
    const char* name = in.names[t].c_str();
    return std::sscanf(name, "%d,%d", &c, &r) == 2 || std::sscanf(name, "Grid%dx%d", &c, &r) == 2;
  };
  int c0, r0;
  if (label(centre, c0, r0)) return std::string();  // already labelled: the names stand
  if (a.AssignLabels() == 0) return a.errorText;
  for (const LensGridPoint& p : a.points) {
    const std::string& name = a.newNames[p.tracker];
    // Points without a new name, or whose name is already right, cause no edit.
    if (!name.empty() && name != in.names[p.tracker])
      TrackerEdit(doc, rows[p.tracker]).SetName(name.c_str());
  }
  return std::string();
}

namespace {
// One tracker's frames and keys, read before the mapping and written after it.
struct TrackerWork {
  // The vectors below hold one entry per frame of the shot, entry 0 being its first frame.
  int32_t row = -1;
  std::vector<uint32_t> flags;
  std::vector<Point> pos;
  std::vector<double> fom;
  std::vector<uint8_t> keyed;
  std::vector<Point> key;
  // Results.
  std::vector<uint8_t> posOk, keyOk;
  std::vector<Point> posOut, keyOut;
};

// One item is one tracker, and Run writes only to that tracker's own TrackerWork. The solver is
// shared between threads and only read, and the scene is not touched here.
class ApplyLensSolverTask : public ParallelTask {
 public:
  ApplyLensSolverTask(const QyLensSolver& s, std::vector<TrackerWork>& work, bool vr)
      : s_(s), work_(work), vr_(vr) {}

  bool MapPoint(const Point& p, Point& out) const {
    double d[3];
    if (!s_.ImageToRay(p.x, p.y, d)) return false;
    if (vr_) {
      // Longitude and latitude are spread over -1..1. Straight ahead, (0, 0, -1), lands at 0, 0; a
      // ray along +x has longitude pi/2 and lands at x 0.5; straight up gives y -1.
      const double lon = std::atan2(d[0], -d[2]);
      const double lat = std::atan2(d[1], std::sqrt(d[0] * d[0] + d[2] * d[2]));
      const double pi = 3.141592653589793;
      out = Point(((lon + pi) * 0.15915494309189535) * 2 - 1, ((pi / 2 - lat) * 0.3183098861837907) * 2 - 1);
      return true;
    }
    // Only a ray with negative z can meet the flat image plane; the negated test turns away a z
    // that is not a number as well.
    if (!(d[2] < 0.0)) return false;
    // Focal 2 and outaspect 1.5 take the ray (0.1, 0.1, -1) to x 0.2, y -0.3: y grows downwards.
    out = Point(-d[0] * s_.focal / d[2], d[1] * s_.focal * s_.outaspect / d[2]);
    return std::isfinite(out.x) && std::isfinite(out.y);
  }

  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      TrackerWork& w = work_[static_cast<size_t>(i)];
      const size_t n = w.flags.size();
      w.posOk.assign(n, 0);
      w.keyOk.assign(n, 0);
      w.posOut.assign(n, Point());
      w.keyOut.assign(n, Point());
      for (size_t f = 0; f < n; ++f) {
        if (w.flags[f] & 4) w.posOk[f] = MapPoint(w.pos[f], w.posOut[f]);
        if (!w.keyed[f]) continue;
        // A key lying exactly on its frame's position takes over the mapped value, so the two
        // remain identical. Any other key, such as one on a frame without bit 4, is mapped by
        // itself.
        if ((w.flags[f] & 4) && w.posOk[f] && w.key[f].x == w.pos[f].x && w.key[f].y == w.pos[f].y) {
          w.keyOk[f] = 1;
          w.keyOut[f] = w.posOut[f];
        } else {
          w.keyOk[f] = MapPoint(w.key[f], w.keyOut[f]);
        }
      }
    }
  }

 private:
  const QyLensSolver& s_;
  std::vector<TrackerWork>& work_;
  bool vr_;
};
}  // namespace

// Three passes: read all trackers, map them in parallel, write them back. The stored positions are
// replaced, so a second call maps the already mapped positions again.
bool SolverScene::ApplyLensToTrackers(QyLensSolver& s, std::string& error) {
  if (!s.model) {
    error = kNoLens;
    return false;
  }
  const int32_t o = ObjectRow();
  if (o < 0) {
    error = "ApplyLensToTrackers: the solver's object is gone";
    return false;
  }
  const int32_t shot = ::ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  const int32_t first = ::ShotRow(doc, shot).Start(), last = ::ShotRow(doc, shot).End();
  const bool vr = ::ShotRow(doc, shot).Spherical();
  std::vector<int32_t> rows;
  std::vector<int64_t> ids;
  s.GetTrackers(rows);
  s.GetTrackerIds(ids);
  TrkAxs& axs = Trk(doc);
  // Read every position on this thread; the workers only map.
  std::vector<TrackerWork> work;
  // Start 10 and end 12 give 3 frames; an end before the start gives 0 rather than a negative
  // size.
  const int32_t frames = std::max(last - first + 1, 0);
  for (size_t i = 0; i < rows.size(); ++i) {
    const int32_t t = ResolveRow(doc, A_TRACKER, i < ids.size() ? ids[i] : 0, rows[i]);
    if (t < 0) continue;
    // A tracker listed twice would otherwise get two undo records and be written twice.
    bool twice = false;
    for (const TrackerWork& w : work) twice = twice || w.row == t;
    if (twice) continue;
    TrackerWork w;
    w.row = t;
    w.flags.assign(frames, 0);
    w.pos.assign(frames, Point());
    w.fom.assign(frames, 0.0);
    w.keyed.assign(frames, 0);
    w.key.assign(frames, Point());
    for (int32_t f = 0; f < frames; ++f) {
      w.flags[f] = axs.GetTrkFrame(t, first + f, w.pos[f], w.fom[f], false);
      const int32_t k = axs.FindTrkKey(t, first + f);
      if (k >= 0) {
        w.keyed[f] = 1;
        w.key[f] = axs.GetTrkKeyPos(t, k, false);
      }
    }
    work.push_back(std::move(w));
  }
  ApplyLensSolverTask task(s, work, vr);
  // The write-back below relies on every tracker being mapped when this returns.
  RunParallel(task, 0, static_cast<int>(work.size()), 4);
  // One undo record per tracker: its whole row as it was.
  if (doc.suppress == 0)
    for (const TrackerWork& w : work) TrackerEdit(doc, w.row).KeepForUndo();
  // Raised only after the undo records are kept, so the many writes below add none of their own.
  // It must come down again at the end, so no early return belongs in between.
  ++doc.suppress;
  for (const TrackerWork& w : work) {
    // Remembers a lock that is lifted for the write and put back afterwards.
    const bool done = ::TrackerRow(doc, w.row).Locked();
    if (done) TrackerEdit(doc, w.row).SetLocked(false);
    // Keys first: setting a key re-interpolates the frames around it, which
    // the tracked frames written after them then override.
    for (int32_t f = 0; f < frames; ++f)
      if (w.keyed[f] && w.keyOk[f]) axs.SetTrkKey(w.row, first + f, w.keyOut[f], false);
    for (int32_t f = 0; f < frames; ++f) {
      if (!(w.flags[f] & 4)) continue;
      // A frame that could not be mapped keeps its old position, but its flags become 1, which
      // drops bit 4. A key that could not be mapped is not rewritten.
      if (w.posOk[f])
        axs.SetTrkFrame(w.row, first + f, w.flags[f], w.posOut[f], w.fom[f], false);
      else
        axs.SetTrkFrame(w.row, first + f, 1, w.pos[f], w.fom[f], false);
    }
    if (done) TrackerEdit(doc, w.row).SetLocked(true);
  }
  --doc.suppress;
  return true;
}

bool SolverScene::Call(QyLensSolver& s, KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                       int32_t line, KdvHold& result) {
  const std::string_view n(name ? name : "");
  std::string error;
  if (n == "MakeGridMesh" && argc == 2) {
    if (!MakeGridMesh(s, RoundArg(args[0]), RoundArg(args[1]), error)) KdvRuntimeError(interp, line, error.c_str());
    return true;
  }
  if (n == "AssignTrackerNames" && argc == 0) {
    result = NewStringThing(interp, AssignTrackerNames(s).c_str(), line);
    return true;
  }
  if (n == "ApplyLensToTrackers" && argc == 0) {
    if (!ApplyLensToTrackers(s, error)) KdvRuntimeError(interp, line, error.c_str());
    return true;
  }
  // Passed on by name alone; CallSolverFileMethod checks the argument counts, and its false
  // becomes the answer here.
  if (n == "SaveVRMap" || n == "SaveLinMap" || n == "WriteLNI") {
    const int32_t o = ObjectRow();
    // If the object is gone, the shot noted at binding still supplies the settings, so the files
    // can be written.
    const int32_t shot = o < 0 ? s.shotIdx : ::ObjectRow(doc, o).Int(OBJ_SHOT, 0);
    return CallSolverFileMethod(s, ShotLensFileSettings(doc, shot, s.firstFrame), interp, name, args, argc, line,
                                result);
  }
  return false;
}

// Expects a valid object row: the object and its shot are read without a check.
void BindSolverToScene(QyLensSolver& s, SceneDoc& doc, int32_t object) {
  s.objIdx = object;
  s.shotIdx = ::ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  const int32_t shot = s.shotIdx;
  s.firstFrame = ::ShotRow(doc, shot).Start();
  s.imageWidth = ShotImageWidth(DocShotCacheTable(doc), shot);
  // Set before the outline is taken below, since the spline is read at this frame.
  s.refFrame = doc.currentFrame;
  s.aspect = ::ShotRow(doc, shot).Aspect(0.0);
  s.invAspect = 1.0 / s.aspect;
  s.squeeze = ::ShotRow(doc, shot).Dbl(SHOT_SQEZ, 0.0);
  s.invSqueeze = 1.0 / s.squeeze;
  // The outline of the shot's last roto spline, taken once.
  const int32_t splines = ShotRow(doc, shot).SplineCount();
  SplinePolygon poly;
  if (splines > 0 && RotoSplinePolygon(doc, ShotRow(doc, shot).SplineAt(splines - 1), s.refFrame, 0.001, poly) &&
      poly.xy.size() >= 6)
    s.outline = std::make_unique<PolygonOutline>(std::move(poly));
  // Later script calls read and edit this same doc, so the document has to outlive the solver's
  // use of it.
  s.sceneSide = std::make_unique<SolverScene>(doc, object);
}
