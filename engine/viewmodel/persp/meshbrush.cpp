/*
 * Runs the perspective view's brush and outline drags that change a mesh or the object driving it.
 * A press settles the mesh, renders its projection into projCache and opens an undo group with a
 * mark. Each drag turns a pixel outline into per-vertex marks against that projection and writes
 * the result; the release accepts the group as a named step, and a cancel abandons it. Most drags
 * first roll back to the mark and write the whole result so far, while weight blur builds on its
 * own earlier writes. A nonzero undo together with a projCache means a stroke is running.
 */
#include "viewmodel/persp/meshbrush.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "mesh/meshaxs.h"
#include "mesh/gmcache.h"
#include "mesh/meshedit.h"
#include "mesh/meshtopo.h"
#include "geoh/geohblur.h"
#include "geoh/geohops.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/persp/jeomodes.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/persmeshcmd.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"
#include "tracking/moveobj.h"

namespace {

// Serves as the guard for a mesh index kept across calls: the row may be gone after an undo, or
// the index may still be -1 because no stroke chose a mesh.
bool IsMeshRow(const SceneDoc& d, int32_t m) {
  return RowExists(d, A_MESH, m);
}

// The edit mesh, else the one selected mesh, else -1.
int32_t CutMesh(SceneDoc& d) {
  const int32_t m = PerspEditMesh(d);
  if (IsMeshRow(d, m)) return m;
  // With no usable edit mesh the selection must be unambiguous: two selected meshes give -1, just
  // as none does.
  if (zv::NMeshSelected(d) != 1) return -1;
  for (int32_t r = 0, n = TableRows(d, A_MESH); r < n; ++r)
    if (IsMeshRow(d, r) && zv::IsMeshSelected(d, r)) return r;
  return -1;
}

// Appends the point, then lets MakeLassoRect rework the outline under the document's
// rectangular_lasso setting, taken as 0 without a document. Callers keep one outline in ray units
// and one in pixels and feed both through here, so the two grow in step.
void AddLassoPoint(Perspect& v, std::vector<Point>& lasso, const Point& p) {
  lasso.push_back(p);
  MakeLassoRect(lasso, -1, v.doc ? UiState(*v.doc).rectangular_lasso : 0);
}

// The timer ids are shared by the modes below: kRelaxTimer repeats a stroke step for both relax
// and weight blur, kPreviewTimer ends the brush outline shown after a wheel turn. EndStroke stops
// both.
constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kRelaxTimer = 39, kPreviewTimer = 49;

// Seconds on a monotonic clock, so a change of the system time cannot make a stroke's time step
// negative. Only differences between two readings mean anything.
double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The brushed mesh: the current mesh, or the mesh the current object drives.
int32_t BrushMesh(SceneDoc& d) {
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (!cur) return -1;
  // The result is not checked against the mesh table here; BeginBrushStroke does that, and -1
  // covers both no current item and an item of another kind.
  if (cur->Kind() == TK_MESH) return cur->Index();
  if (cur->Kind() == TK_MOVOBJ) return GetGeoHMesh(d, cur->Index());
  return -1;
}

// The start of a brush press: a press on another mesh only selects it;
// otherwise the brushed mesh and its projection with depth. False when no
// stroke starts.
bool BeginBrushStroke(PerspectMode& m, const StrokeForms& forms, Perspect& v, Thing* picked, int32_t x, int32_t y,
                      int32_t& mesh, std::unique_ptr<PEMVBuffer>& cache, ParallelTaskPool* pool) {
  if (!v.doc) return false;
  SceneDoc& d = *v.doc;
  mesh = BrushMesh(d);
  // Tested before the row check below, so with no brushed mesh (mesh is -1) a press on a mesh
  // still selects it. The selection is a complete undo step of its own, and no stroke group is
  // open at this point.
  if (picked && picked->Kind() == TK_MESH && picked->Index() != mesh) {
    d.BeginUndo();
    SetCurrentThing(d, picked);
    d.AcceptUndo("Select different mesh");
    forms.RedrawAll(v);
    return false;
  }
  if (!IsMeshRow(d, mesh)) return false;
  m.lastX = x, m.lastY = y;
  cache = std::make_unique<PEMVBuffer>(v);
  cache->pool = pool;
  // A failed projection must not leave the cache behind: the timer and wheel handlers take a
  // non-null projCache as the sign of a running stroke.
  if (!cache->Render(mesh, v.ViewFrame(), false)) {
    cache.reset();
    return false;
  }
  return true;
}

// The start of a GeoH press: the current moving object and the mesh it
// drives; a press on an object or camera only selects it. False when no
// stroke starts.
bool ChooseGeoHMesh(const StrokeForms& forms, Perspect& v, Thing* picked, int32_t& object, int32_t& mesh) {
  if (!v.doc) return false;
  SceneDoc& d = *v.doc;
  {
    std::unique_ptr<Thing> cur(CurrentThing(d));
    object = cur && cur->Kind() == TK_MOVOBJ ? cur->Index() : -1;
  }
  // Any picked object or camera ends here, the current object included. A picked mesh does not:
  // the stroke then goes on with the mesh of the current object, whichever mesh was hit.
  if (picked && (picked->Kind() == TK_MOVOBJ || picked->Kind() == TK_CAMERA)) {
    d.BeginUndo();
    SetCurrentThing(d, picked);
    d.AcceptUndo("Select different object");
    forms.RedrawAll(v);
    return false;
  }
  if (object < 0) return false;
  mesh = GetGeoHMesh(d, object);
  return IsMeshRow(d, mesh);
}

// The end of a stroke: accepted under name (null: abandoned), the outlines
// emptied and the projection freed; an accepted stroke redraws everything.
void EndStroke(const StrokeForms& forms, Perspect& v, std::vector<Point>& outline, std::unique_ptr<PEMVBuffer>& cache,
               int32_t& undo, const char* name) {
  // Both timers are stopped whichever mode was running, before the projection goes, so no later
  // tick belongs to this stroke.
  forms.Cmd().StopTimer(v, kPreviewTimer);
  forms.Cmd().StopTimer(v, kRelaxTimer);
  if (name) PModeAccept(v.doc, undo, name);
  else PModeAbandon(v.doc, undo);
  v.lassoPoints.clear();
  outline.clear();
  cache.reset();
  if (name) forms.RedrawAll(v);
}

// Splits n items into about four chunks per worker, but none smaller than minChunk asks for. With
// 8 workers, 100000 items go in chunks of 3125, while 500 items would give 15 and are raised to a
// minChunk of 32. Without workers the whole range runs on the calling thread as worker 0.
void RunChunks(ParallelTask& task, int32_t n, int32_t minChunk, ParallelTaskPool* pool) {
  if (n <= 0) return;
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int workers = p ? p->Workers() : 0;
  if (workers <= 0) task.Run(0, n, 0);
  else p->Run(task, 0, n, std::max(minChunk, n / (4 * workers)));
}

// The number of per-worker scratch slots a task needs; at least 1, because the inline run of
// RunChunks uses slot 0 even when there is no pool.
int32_t PoolWorkers(ParallelTaskPool* pool) {
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  return std::max(1, p ? p->Workers() : 1);
}

}  // namespace

// Marks the vertices under a round brush centred on the pixel. The circle is handed back as well,
// since the modes keep it as their current outline.
void BrushStrokeSelection(Perspect& v, int32_t mesh, const PEMVBuffer& cache, int32_t x, int32_t y,
                          std::vector<Point>& circle, std::vector<int8_t>& inside, ParallelTaskPool* pool) {
  v.MakeBrushCircle(x, y, Brush().brushSize, circle);
  BrushOutlineSelection(v, mesh, cache, circle, inside, pool);
}

// Fills inside so that a value of 1 or more means chosen. The steps leave 1 for a plain hit, 3 for
// a hit on a front face, -1 for a hit found on hidden faces only, and 99 for a vertex added
// through a coincident one. Callers must test >= 1, as -1 is nonzero too.
void BrushOutlineSelection(Perspect& v, int32_t mesh, const PEMVBuffer& cache, const std::vector<Point>& outline,
                           std::vector<int8_t>& inside, ParallelTaskPool* pool) {
  SceneDoc& d = *v.doc;
  const int32_t n = zv::NMeshVtx(d, mesh);
  // Sized for the larger of the mesh and the projection, because the lasso task writes by
  // projection index and the loops below by mesh index.
  inside.assign(static_cast<size_t>(std::max(n, cache.vertexCount)), 0);
  ParallelJeoLassoVtxTask task(cache, outline, 1, inside.data());
  task.RunAll(pool);
  // Surface filter: a marked vertex stays with a visible face, goes with hidden ones only.
  const bool twoSided = MeshRow(d, mesh).BackFaces();
  // Two-sided meshes and brushThru skip the filter, so their plain hits stay at 1.
  if (!twoSided && !Brush().brushThru) {
    const MeshRow row(d, mesh);
    const int32_t nf = row.FaceCount();
    for (int32_t f = 0; f < nf; ++f) {
      const MeshFace e = row.Face(f);
      bool ok = true;
      for (int32_t k = 0; k < 3; ++k) ok = ok && e.v[k] >= 0 && e.v[k] < n;
      if (!ok) continue;  // a damaged face list
      // Front bits are packed 64 to a word: face 70 is bit 6 of word 1. A face beyond the
      // projection's count, or a projection without bits, counts as hidden.
      const bool front = f < cache.faceCount && cache.frontBits && ((cache.frontBits[f >> 6] >> (f & 63)) & 1) != 0;
      for (int32_t k = 0; k < 3; ++k) {
        int8_t& b = inside[static_cast<size_t>(e.v[k])];
        // The order of the faces does not matter. A vertex at 1 that meets a hidden face first
        // drops to -1, but a later front face lifts any nonzero value to 3; once at 3 a hidden
        // face no longer changes it. A vertex on no face keeps its 1.
        if (front && b != 0) b = 3;
        else if (!front && b == 1) b = -1;
      }
    }
  }
  // Twins: coincident vertices go together.
  const int32_t* next = nullptr;
  // Runs after the face filter so that a vertex dropped to -1 comes back if a twin at the same
  // place was kept. Otherwise a move would pull the twins apart and open the seam.
  if (zv::GetMeshRepeatMap(d, mesh, 0, &next) > 0 && next) {
    for (int32_t i = 0; i < n; ++i) {
      // Only original hits start a walk; vertices set to 99 along the way do not. The walk over
      // next ends at a negative index or on returning to i.
      if (inside[static_cast<size_t>(i)] != 1 && inside[static_cast<size_t>(i)] != 3) continue;
      for (int32_t j = next[i]; j >= 0 && j != i && j < n; j = next[j])
        if (inside[static_cast<size_t>(j)] < 1) inside[static_cast<size_t>(j)] = 99;
    }
  }
}

// The share of the way to the neighbour average covered in one step, proportional to the elapsed
// time. With flow 1 and strength 100 a step of 0.05 s gives 2 * 0.05 * 1 * 100 / 100 = 0.1; flow 2
// makes it ten times that, 1.0. The clamp keeps a long pause from overshooting the average, and a
// result that is not finite becomes 0.
double RelaxStepAmount(double dt, double flow, double strength) {
  const double k = 2 * dt * std::pow(10.0, flow - 1) * strength / 100;
  return std::isfinite(k) ? std::clamp(k, 0.0, 1.0) : 0.0;
}

// ---------------------------------------------------------------- relax

ParallelRelaxStepTask::ParallelRelaxStepTask(int32_t unique, int32_t workers)
    : uniqueCount(unique), scratch(static_cast<size_t>(std::max(1, workers))) {}

// Moves each unique vertex towards a weighted average of its surroundings, found by walking
// outwards ring by ring along the edges. It reads positions and writes only newPositions[u], so
// the result does not depend on how the range was split or which chunk ran first.
void ParallelRelaxStepTask::Run(int first, int count, int worker) {
  Scratch& s = scratch[static_cast<size_t>(worker) % scratch.size()];
  // One bit per unique vertex, rounded up to whole words: 130 vertices need 3. The bits are all
  // zero between vertices, so the array is filled only when it is too small.
  if (s.reached.size() * 64 < static_cast<size_t>(uniqueCount)) s.reached.assign((uniqueCount + 63) / 64, 0);
  auto edgesOf = [&](int32_t u, auto&& f) {
    // Relies on edges being grouped by their a end, with firstEdge[u] the start of the group; the
    // walk stops at the first edge of another vertex.
    for (int32_t e = firstEdge[u]; e >= 0 && e < edgeCount && edges[e].a == u; ++e) f(edges[e]);
  };
  for (int u = first; u < first + count; ++u) {
    // A zero amount leaves newPositions[u] stale, which is harmless only because Step copies back
    // just the entries with a nonzero amount.
    if (amounts[u] == 0) continue;
    newPositions[u] = positions[u];
    if (firstEdge[u] < 0) continue;  // isolated
    bool border = false;
    // An edge without a second face lies on the mesh border; with lockBoundary a vertex on one
    // such edge stays where it is.
    if (lockBoundary) edgesOf(u, [&](const zv::MeshEdge& e) { border = border || e.face1 < 0; });
    if (border) continue;
    s.list.clear();
    s.list.push_back(u);
    // The vertex marks itself as reached, so it never enters its own average.
    s.reached[u >> 6] |= uint64_t(1) << (u & 63);
    double sx = 0, sy = 0, sz = 0, sw = 0;
    size_t ringStart = 0;
    for (int32_t k = 1; k <= kernel; ++k) {
      const size_t ringEnd = s.list.size();
      // Every vertex of ring k weighs 1/k. With 6 vertices in ring 1 and 12 in ring 2, sw is 6 +
      // 12 * 0.5 = 12, so the two rings pull equally.
      const float w = 1.0f / static_cast<float>(k);
      for (size_t i = ringStart; i < ringEnd; ++i)
        edgesOf(s.list[i], [&](const zv::MeshEdge& e) {
          const int32_t b = e.b;
          // The reached bit makes a vertex count once, in the nearest ring, even when several
          // edges lead to it.
          if (b < 0 || b >= uniqueCount || (s.reached[b >> 6] >> (b & 63)) & 1) return;
          s.reached[b >> 6] |= uint64_t(1) << (b & 63);
          s.list.push_back(b);
          sx += w * positions[b].x, sy += w * positions[b].y, sz += w * positions[b].z, sw += w;
        });
      ringStart = ringEnd;
      // Nothing new was found, so a larger kernel has no more to add, as on a small separate piece
      // of the mesh.
      if (ringStart == s.list.size()) break;
    }
    // Whole words can be zeroed because each bit set in them belongs to this list. This costs the
    // size of the neighbourhood rather than of the mesh, and must happen before the next vertex.
    for (const int32_t r : s.list) s.reached[r >> 6] = 0;
    if (sw == 0) continue;
    const double a = amounts[u];
    const Vector A(sx / sw, sy / sw, sz / sw);
    newPositions[u] = A * a + positions[u] * (1 - a);
  }
}

ParallelRelaxNrmStepTask::ParallelRelaxNrmStepTask(int32_t nf, int32_t workers)
    : faceCount(nf), seen(static_cast<size_t>(std::max(1, workers))) {}

// Recomputes the normals of the vertices being moved as the mean direction of the faces around
// them. The range runs over mesh vertices, not unique ones, but faces are gathered through the
// unique vertex, so coincident vertices get the same normal and shade smoothly across a seam.
void ParallelRelaxNrmStepTask::Run(int first, int count, int worker) {
  std::vector<uint64_t>& bits = seen[static_cast<size_t>(worker) % seen.size()];
  if (bits.size() * 64 < static_cast<size_t>(faceCount)) bits.assign((faceCount + 63) / 64, 0);
  std::vector<int32_t> touched;
  for (int i = first; i < first + count; ++i) {
    const int32_t u = uniqueOf[i];
    if (u < 0 || amounts[u] == 0 || firstEdge[u] < 0) continue;
    Vector sum;
    touched.clear();
    auto add = [&](int32_t f) {
      // Two edges at a vertex share the face between them, so without the bit that face would be
      // added twice. The range test also drops the negative face1 of a border edge.
      if (f < 0 || f >= faceCount || (bits[f >> 6] >> (f & 63)) & 1) return;
      bits[f >> 6] |= uint64_t(1) << (f & 63);
      touched.push_back(f);
      const MeshFace& e = faces[f];
      const Vector p0 = positions[uniqueOf[e.v[0]]], p1 = positions[uniqueOf[e.v[1]]], p2 = positions[uniqueOf[e.v[2]]];
      // Each cross product is made unit length before adding, so a large face has no more say than
      // a small one.
      sum = sum + Cross(p1 - p0, p2 - p0).Normalized();
    };
    for (int32_t e = firstEdge[u]; e >= 0 && e < edgeCount && edges[e].a == u; ++e) add(edges[e].face0), add(edges[e].face1);
    for (const int32_t f : touched) bits[f >> 6] = 0;
    normals[i] = sum.Normalized();
  }
}

// Relax and weight blur take all their times through this pointer, so replacing it sets the time
// steps of both.
double (*RelaxPMode::clock)() = SteadySeconds;

RelaxPMode::RelaxPMode() = default;
RelaxPMode::~RelaxPMode() = default;

void RelaxPMode::Free() {
  projCache.reset();
  faces.clear(), uniqueOf.clear(), firstEdge.clear(), edges.clear();
  positions.clear(), newPositions.clear(), normals.clear(), amounts.clear();
}

// Copies the mesh into arrays of its own, with coincident vertices merged into one unique vertex,
// and relaxes those copies for the rest of the stroke. Faces, edges and classes are read once
// here.
int32_t RelaxPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  forms = StrokeForms::Installed();
  if (!BeginBrushStroke(*this, forms, v, picked, x, y, mesh, projCache, pool)) return 0;
  SceneDoc& d = *v.doc;
  vertexCount = zv::NMeshVtx(d, mesh);
  const int32_t* classOf = nullptr;
  uniqueCount = zv::GetMeshRepeatMap(d, mesh, 0, nullptr, &classOf);
  uniqueOf.assign(static_cast<size_t>(vertexCount), -1);
  // Without a class table each vertex is its own class, and uniqueCount is then set to the vertex
  // count to match.
  for (int32_t i = 0; i < vertexCount; ++i) uniqueOf[static_cast<size_t>(i)] = classOf ? classOf[i] : i;
  if (!classOf) uniqueCount = vertexCount;
  faceCount = zv::NMeshFace(d, mesh);
  faces.assign(static_cast<size_t>(faceCount), MeshFace());
  const MeshRow row(d, mesh);
  for (int32_t f = 0; f < faceCount; ++f) {
    MeshFace& e = faces[static_cast<size_t>(f)];
    e = row.Face(f);
    for (int32_t k = 0; k < 3; ++k)
      if (e.v[k] < 0 || e.v[k] >= vertexCount) e.v[k] = -1;
  }
  zv::ShownEdges(d, mesh, true, firstEdge, edges, uniqueCount, uniqueOf.data());
  // Gives each unique vertex an entry, -1 for one the edge search left out; the tasks read that as
  // isolated.
  firstEdge.resize(static_cast<size_t>(uniqueCount), -1);
  positions.assign(static_cast<size_t>(uniqueCount), Vector());
  newPositions = positions;
  amounts.assign(static_cast<size_t>(uniqueCount), 0.0f);
  for (int32_t i = 0; i < vertexCount; ++i)
    if (uniqueOf[static_cast<size_t>(i)] >= 0) positions[static_cast<size_t>(uniqueOf[static_cast<size_t>(i)])] = zv::GetMeshVtx(d, mesh, i);
  // Normals are kept only when the mesh holds exactly one per vertex. Left empty, they tell Step
  // to neither compute nor write any.
  normals.clear();
  const MeshRow normalRow(d, mesh);  // read after the edges are found
  if (normalRow.NormalCount() == vertexCount && vertexCount > 0) {
    normals.resize(static_cast<size_t>(vertexCount));
    for (int32_t i = 0; i < vertexCount; ++i) normals[static_cast<size_t>(i)] = normalRow.Normal(i);
  }
  v.lassoPoints.clear();
  circle.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  // Each step rolls back to this mark, so it has to follow the opening of the group and precede
  // the first Drag.
  PModeMark(v.doc, undo);
  // Set just before the first Drag, whose time step is therefore close to zero; the real smoothing
  // comes from later moves and timer ticks.
  lastStepTime = clock();
  forms.Cmd().StartTimer(v, kRelaxTimer, 50);  // keeps acting while held still
  Drag(v, x, y, keys, alt);
  forms.RedrawAll(v);
  return 1;
}

// One step of smoothing at the pixel, its strength set by the time since the last step, so the
// rate does not depend on how often the mouse reports.
int32_t RelaxPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  lastX = x, lastY = y;
  const double now = clock();
  const BrushSettings& b = Brush();
  const double k = RelaxStepAmount(now - lastStepTime, b.brushFlow, b.brushStrength);
  lastStepTime = now;
  std::vector<int8_t> inside;
  BrushStrokeSelection(v, mesh, *projCache, x, y, circle, inside, pool);
  std::fill(amounts.begin(), amounts.end(), 0.0f);
  if (Brush().softSmudge) {
    std::vector<uint8_t> sel(static_cast<size_t>(vertexCount), 0);
    std::vector<float> w(static_cast<size_t>(vertexCount), 0.0f);
    for (int32_t i = 0; i < vertexCount; ++i) sel[static_cast<size_t>(i)] = inside[static_cast<size_t>(i)] >= 1;
    zv::MeshFalloffWeights(d, mesh, sel.data(), b.softRange, w.data());
    // The cosine eases the falloff weight: w = 1 gives the full k, 0.5 gives half of it and 0
    // gives nothing. Vertices outside the circle can move too, as far as softRange reaches.
    for (int32_t i = 0; i < vertexCount; ++i)
      if (uniqueOf[static_cast<size_t>(i)] >= 0)
        amounts[static_cast<size_t>(uniqueOf[static_cast<size_t>(i)])] =
            static_cast<float>((0.5 + 0.5 * std::cos(kPi * (1 - w[static_cast<size_t>(i)]))) * k);
  } else {
    for (int32_t i = 0; i < vertexCount; ++i) {
      if (inside[static_cast<size_t>(i)] < 1 || uniqueOf[static_cast<size_t>(i)] < 0) continue;
      // The pixel distance to the brush centre sets the share: k at the centre, half of k at half
      // the brush size, and 0 at the rim, so no step shows at the edge.
      const float* p = projCache->proj + 3 * int64_t(i);
      const double r = std::hypot(p[0] - x, p[1] - y);
      amounts[static_cast<size_t>(uniqueOf[static_cast<size_t>(i)])] =
          static_cast<float>((0.5 + 0.5 * std::cos(kPi * r / b.brushSize)) * k);
    }
  }
  Step(v);
  return 2;
}

// Runs the position pass, then the normal pass on the moved positions, then writes both lists to
// the document.
void RelaxPMode::Step(Perspect& v) {
  SceneDoc& d = *v.doc;
  const int32_t workers = PoolWorkers(pool);
  ParallelRelaxStepTask task(uniqueCount, workers);
  task.positions = positions.data(), task.newPositions = newPositions.data(), task.amounts = amounts.data();
  task.firstEdge = firstEdge.data(), task.edges = edges.data(), task.edgeCount = static_cast<int32_t>(edges.size());
  // Held to at least one ring, without which no vertex would have an average to move to.
  task.kernel = std::clamp(Brush().relaxKernel, 1, 50);
  task.lockBoundary = Brush().lockBoundary;
  RunChunks(task, uniqueCount, 32, pool);
  for (int32_t u = 0; u < uniqueCount; ++u)
    if (amounts[static_cast<size_t>(u)] != 0) positions[static_cast<size_t>(u)] = newPositions[static_cast<size_t>(u)];
  if (!normals.empty()) {
    ParallelRelaxNrmStepTask nt(faceCount, workers);
    nt.positions = positions.data(), nt.amounts = amounts.data(), nt.uniqueOf = uniqueOf.data();
    nt.firstEdge = firstEdge.data(), nt.edges = edges.data(), nt.edgeCount = static_cast<int32_t>(edges.size());
    nt.faces = faces.data(), nt.normals = normals.data();
    RunChunks(nt, vertexCount, 32, pool);
  }
  // The progress lives in positions, not in the document, so the previous step's write can be
  // undone and replaced by the full result. The group then holds one write instead of one per
  // timer tick.
  PModeRollback(v.doc, undo);
  DropMeshCache(d, mesh);
  std::vector<Vector> out(static_cast<size_t>(vertexCount));
  for (int32_t i = 0; i < vertexCount; ++i) {
    const int32_t u = uniqueOf[static_cast<size_t>(i)];
    // A vertex without a class keeps its document position, read after the rollback.
    out[static_cast<size_t>(i)] = u >= 0 ? positions[static_cast<size_t>(u)] : zv::GetMeshVtx(d, mesh, i);
  }
  const Vector zero;
  auto* list = new ListHdr(DT_VEC, &zero, static_cast<int32_t>(sizeof zero));
  list->AssignElems(out.data(), vertexCount);
  MeshEdit(d, mesh).SetVertices(list);
  if (!normals.empty()) {
    auto* nl = new ListHdr(DT_VEC, &zero, static_cast<int32_t>(sizeof zero));
    nl->AssignElems(normals.data(), vertexCount);
    MeshEdit(d, mesh).SetNormals(nl);
  }
}

int32_t RelaxPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  EndStroke(forms, v, circle, projCache, undo, "Relax Mesh");
  Free();
  return 1;
}

void RelaxPMode::Cancel(Perspect& v) {
  // The group is abandoned before the mesh cache is dropped, so whatever is rebuilt afterwards
  // starts from the restored vertices.
  EndStroke(forms, v, circle, projCache, undo, nullptr);
  Free();
  if (v.doc && IsMeshRow(*v.doc, mesh)) DropMeshCache(*v.doc, mesh);
}

void RelaxPMode::Timer(Perspect& v, int32_t id) {
  // Drag sets amounts from the clock, so repeating it at the last pixel keeps smoothing while the
  // mouse is still. A tick after the stroke finds no projCache and does nothing.
  if (id == kRelaxTimer && projCache) Drag(v, lastX, lastY, 0, 0);
}

int32_t RelaxPMode::MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) {
  forms = StrokeForms::Installed();
  // Held to 1..1000 px like every other size change.
  Brush().brushSize = BrushWheelSize(Brush().brushSize, notches);
  if (projCache) Drag(v, x, y, 0, 0);
  forms.RedrawAll(v);
  return 1;
}

// ---------------------------------------------------------------- smudge

SmudgePMode::SmudgePMode() = default;
SmudgePMode::~SmudgePMode() = default;

// Fixes the weights at the press: the vertices under the brush now are the ones dragged along,
// wherever the pointer goes. lastX and lastY stay at the press pixel for the whole stroke.
int32_t SmudgePMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t, int32_t) {
  forms = StrokeForms::Installed();
  if (!BeginBrushStroke(*this, forms, v, picked, x, y, mesh, projCache, pool)) return 0;
  v.lassoPoints.clear();
  circle.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  PModeMark(v.doc, undo);
  ComputeWeights(v, x, y);
  forms.RedrawAll(v);
  return 1;
}

// Gives each vertex its factor for the drag vector, which Drag measures at unit depth. Multiplying
// by the vertex's depth makes it follow the pointer: a ray difference of 0.1 moves a vertex at
// depth 5 by 0.5 at full falloff and strength 100.
void SmudgePMode::ComputeWeights(Perspect& v, int32_t x, int32_t y) {
  SceneDoc& d = *v.doc;
  const BrushSettings& b = Brush();
  std::vector<int8_t> inside;
  BrushStrokeSelection(v, mesh, *projCache, x, y, circle, inside, pool);
  // The smaller of the two counts keeps the loops below inside both the mesh and the projection.
  vertexCount = std::min(zv::NMeshVtx(d, mesh), projCache->vertexCount);
  weights.assign(static_cast<size_t>(vertexCount), 0.0f);
  auto depth = [&](int32_t i) { return std::fabs(double(projCache->cam[4 * int64_t(i) + 2])); };
  if (Brush().softSmudge) {
    std::vector<uint8_t> sel(static_cast<size_t>(zv::NMeshVtx(d, mesh)), 0);
    std::vector<float> w(sel.size(), 0.0f);
    for (size_t i = 0; i < sel.size(); ++i) sel[i] = inside[i] >= 1;
    zv::MeshFalloffWeights(d, mesh, sel.data(), b.softRange, w.data());
    for (int32_t i = 0; i < vertexCount; ++i)
      weights[static_cast<size_t>(i)] = static_cast<float>(
          depth(i) * (0.5 + 0.5 * std::cos(kPi * (1 - w[static_cast<size_t>(i)]))) * b.brushStrength / 100);
  } else {
    for (int32_t i = 0; i < vertexCount; ++i) {
      if (inside[static_cast<size_t>(i)] < 1) continue;
      const float* p = projCache->proj + 3 * int64_t(i);
      const double r = std::hypot(p[0] - x, p[1] - y);
      weights[static_cast<size_t>(i)] =
          static_cast<float>(depth(i) * (0.5 + 0.5 * std::cos(kPi * r / b.brushSize)) * b.brushStrength / 100);
    }
  }
}

// Moves the weighted vertices by the whole offset from the press pixel, starting again from the
// unmoved mesh each time. The path between does not matter, and returning to the press pixel puts
// the mesh back.
int32_t SmudgePMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  v.MakeBrushCircle(x, y, Brush().brushSize, circle);
  const Point P0 = v.PixelRay(lastX, lastY);
  Vector D;
  if (keys & PMK_CONTROL) {
    // Control turns the drag into a move along the press pixel's ray. Right and up count as
    // positive: 30 right and 10 down gives s = 20, which pushes away from the viewer, and a
    // negative s pulls closer. The length is that of an s by s diagonal in ray units, so the speed
    // is like that of a plain drag.
    const int32_t s = (x - lastX) - (y - lastY);
    const Point Ps = v.PixelRay(lastX + s, lastY - s);
    const double len = std::hypot(Ps.x - P0.x, Ps.y - P0.y);
    D = Vector(P0.x, P0.y, -1) * ((s > 0 ? 1 : s < 0 ? -1 : 0) * len);
  } else {
    const Point P = v.PixelRay(x, y);
    D = Vector(P.x - P0.x, P.y - P0.y, 0);
  }
  const Transform& C = v.viewXform;
  // Turns the offset from view axes to world axes, then to the mesh's own. It is a direction, so
  // only the axis rows are used and never the origins.
  const Vector world = C.Row(0) * D.x + C.Row(1) * D.y + C.Row(2) * D.z;
  const Transform inv = Transform::Inverse(zv::GetMeshWTrans(d, mesh, v.ViewFrame()));
  const Vector Dm = inv.Row(0) * world.x + inv.Row(1) * world.y + inv.Row(2) * world.z;
  // The rollback comes before the vertices are read; otherwise each move would add the full offset
  // to the last one.
  PModeRollback(v.doc, undo);
  DropMeshCache(d, mesh);
  const Vector S = zv::GetMeshScale(d, mesh);
  // Vertices are stored before scaling, so the offset is divided by the scale: with dw = 6, s = 2
  // and p = 5 the result is (6 + 10) / 2 = 8. A zero scale gives 0 instead of a division by zero.
  auto comp = [](double dw, double s, double p) { return s == 0 ? 0.0 : (dw + s * p) / s; };
  const int32_t n = std::min(vertexCount, zv::NMeshVtx(d, mesh));
  for (int32_t i = 0; i < n; ++i) {
    const double w = weights[static_cast<size_t>(i)];
    if (w == 0) continue;
    const Vector p = zv::GetMeshVtx(d, mesh, i);
    const Vector q(comp(Dm.x * w, S.x, p.x), comp(Dm.y * w, S.y, p.y), comp(Dm.z * w, S.z, p.z));
    MeshEdit(d, mesh).SetVertex(i, q);
  }
  zv::UpdateVtxs(d, mesh);
  return 2;
}

int32_t SmudgePMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  EndStroke(forms, v, circle, projCache, undo, "Smudge mesh");
  return 1;
}

void SmudgePMode::Cancel(Perspect& v) {
  EndStroke(forms, v, circle, projCache, undo, nullptr);
  if (v.doc && IsMeshRow(*v.doc, mesh)) DropMeshCache(*v.doc, mesh);
}

int32_t SmudgePMode::MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) {
  forms = StrokeForms::Installed();
  BrushSettings& b = Brush();
  if (b.softSmudge)
    b.softRange = std::clamp(b.softRange * BrushWheelFactor(notches), 1e-8, 1e8);
  else
    b.brushSize = BrushWheelSize(b.brushSize, notches);
  // The new size or range changes which vertices belong to the stroke, so the weights are made
  // again at the press pixel and the offset to the current pixel is applied anew. The live keys
  // keep a held Control in force.
  if (projCache) {
    ComputeWeights(v, lastX, lastY);
    const int32_t keys = forms.LiveKeys();
    Drag(v, x, y, keys, 0);
  }
  forms.RedrawAll(v);
  return 1;
}

// ---------------------------------------------------------------- do-not-track lasso

JeoSurfDNTLassoPMode::JeoSurfDNTLassoPMode() = default;
JeoSurfDNTLassoPMode::~JeoSurfDNTLassoPMode() = default;

int32_t JeoSurfDNTLassoPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t) {
  forms = StrokeForms::Installed();
  if (!ChooseGeoHMesh(forms, v, picked, object, mesh)) return 0;
  SceneDoc& d = *v.doc;
  // The list to edit belongs to the mesh's direct parent, so object is replaced by that parent,
  // and a mesh without one starts no stroke.
  object = MeshRow(d, mesh).Parent();
  if (object < 0 || object >= TableRows(d, A_OBJECT)) return 0;
  lastX = x, lastY = y;
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  if (!projCache->Render(mesh, v.ViewFrame(), false)) {
    projCache.reset();
    return 0;
  }
  v.lassoPoints.clear();
  lasso.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  // Fixed for the whole stroke at the press: 1 lists the vertices inside the outline, 0 with
  // Control takes them off.
  addMode = (keys & PMK_CONTROL) ? 0 : 1;
  PModeMark(v.doc, undo);
  forms.RedrawAll(v);
  return 1;
}

int32_t JeoSurfDNTLassoPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  AddLassoPoint(v, v.lassoPoints, v.PixelRay(x, y));
  AddLassoPoint(v, lasso, Point(x, y));
  // Restores the list as it was at the press before reading it. A vertex that a changing outline
  // no longer covers thus gets its old state back.
  PModeRollback(v.doc, undo);
  DropMeshCache(d, mesh);
  const int32_t n = zv::NMeshVtx(d, mesh);
  std::vector<int8_t> inside(static_cast<size_t>(n), 0);
  if (v.lassoPoints.size() >= 3) BrushOutlineSelection(v, mesh, *projCache, lasso, inside, pool);
  std::vector<uint8_t> dnt(static_cast<size_t>(n), 0);
  const int32_t listed =
      ObjectRow(d, object).DontTrackCount();
  // Spreads the list into one flag per vertex, which also merges duplicates. With 4 and 9 listed
  // and an outline over 9 and 12, adding gives 4, 9, 12 and removing gives 4; the new list always
  // comes out in ascending order.
  for (int32_t k = 0; k < listed; ++k) {
    const int32_t vtx = ObjectRow(d, object).DontTrack(k);
    if (vtx >= 0 && vtx < n) dnt[static_cast<size_t>(vtx)] = 1;  // others are dropped
  }
  std::vector<int32_t> out;
  for (int32_t i = 0; i < n; ++i) {
    if (inside[static_cast<size_t>(i)] >= 1) dnt[static_cast<size_t>(i)] = static_cast<uint8_t>(addMode);
    if (dnt[static_cast<size_t>(i)]) out.push_back(i);
  }
  const int32_t none = -1;
  auto* list = new ListHdr(DT_INT, &none, 4);
  list->AssignElems(out.data(), static_cast<int32_t>(out.size()));
  d.PutNode(list, A_OBJECT, object, OBJ_GEOH_EXTRA);
  forms.Resolve(d, object, v.ViewFrame());
  return 2;
}

int32_t JeoSurfDNTLassoPMode::ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // Fewer than three points enclose nothing, so the press counts as a click. The stroke's own
  // group is given up first, and only then does the click open its own undo step to clear the
  // tracker selection or to select the object hit.
  if (v.lassoPoints.size() < 3) {
    PModeRollback(v.doc, undo);
    if (IsMeshRow(d, mesh)) DropMeshCache(d, mesh);
    PModeAbandon(v.doc, undo);
    const int32_t pt[2] = {x, y};
    std::unique_ptr<Thing> hit(v.PickThing(v.ViewFrame(), pt, nullptr, 0));
    if (!hit) {
      d.BeginUndo();
      Trk(d).ClearTrkSelection();
      d.AcceptUndo("Clear selection");
    } else if (hit->Kind() == TK_MOVOBJ) {
      d.BeginUndo();
      SetCurrentThing(d, hit.get());
      d.AcceptUndo("Select different GeoH object");
    }
  } else {
    forms.Resolve(d, object, v.ViewFrame());
  }
  EndStroke(forms, v, lasso, projCache, undo, "Lasso Do Not Track verts to GeoHTrack object");
  return 1;
}

void JeoSurfDNTLassoPMode::Cancel(Perspect& v) { EndStroke(forms, v, lasso, projCache, undo, nullptr); }

// ---------------------------------------------------------------- weight blur

double WeightBlurBlend(double dt, double flow) {
  if (!(dt > 0)) return 0;
  return 1 - std::pow(0.01, dt / std::pow(10.0, 2 - flow));
}

JeoWeiBlurPMode::JeoWeiBlurPMode() = default;
JeoWeiBlurPMode::~JeoWeiBlurPMode() = default;

int32_t JeoWeiBlurPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  forms = StrokeForms::Installed();
  if (!ChooseGeoHMesh(forms, v, picked, object, mesh)) return 0;
  lastX = x, lastY = y;
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  if (!projCache->Render(mesh, v.ViewFrame(), false)) {
    projCache.reset();
    return 0;
  }
  cacheTime = RelaxPMode::clock();
  v.lassoPoints.clear();
  circle.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  PModeMark(v.doc, undo);
  // Read again after the set-up, so the time spent rendering the projection does not count as
  // brushing time.
  lastStepTime = RelaxPMode::clock();
  forms.Cmd().StartTimer(v, kRelaxTimer, 50);
  Drag(v, x, y, keys, alt);
  forms.RedrawAll(v);
  return 1;
}

// Blurs the weights under the brush a little further. There is no rollback here: each call works
// on the weights the last one left, and the undo group gathers them all.
int32_t JeoWeiBlurPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  lastX = x, lastY = y;
  const BrushSettings& b = Brush();
  const double now = RelaxPMode::clock();
  // With brushUpdating on, the projection is rendered again once PREF_airUpdate seconds have
  // passed, so the brush follows a mesh that its weights have moved. After a failed render
  // cacheTime stays, and the next call tries again.
  if (b.brushUpdating && now - cacheTime >= PrefDouble(PREF_airUpdate)) {
    DropMeshCache(d, mesh);
    if (projCache->Render(mesh, v.ViewFrame(), false)) cacheTime = now;
  }
  const double dt = now - lastStepTime;
  lastStepTime = now;
  std::vector<int8_t> inside;
  BrushStrokeSelection(v, mesh, *projCache, x, y, circle, inside, pool);
  const int32_t n = static_cast<int32_t>(inside.size());
  std::vector<uint8_t> chosen(static_cast<size_t>(n), 0);
  std::vector<float> falloff(static_cast<size_t>(n), 0.0f);
  for (int32_t i = 0; i < n; ++i) {
    if (inside[static_cast<size_t>(i)] < 1) continue;
    const float* p = projCache->proj + 3 * int64_t(i);
    const double r = std::hypot(p[0] - x, p[1] - y);
    // The falloff is a quarter cosine: 1 at the centre, about 0.71 at half the brush size, 0 at
    // the rim. From the rim on the cosine would turn negative, so those vertices are left out.
    if (r >= b.brushSize) continue;
    chosen[static_cast<size_t>(i)] = 1;
    falloff[static_cast<size_t>(i)] = static_cast<float>(std::cos(0.5 * kPi * r / b.brushSize));
  }
  BlurGeoHMeshWeights(d, mesh, chosen.data(), falloff.data(), static_cast<float>(WeightBlurBlend(dt, b.brushFlow)),
                      std::clamp(b.relaxKernel, 1, 50), pool);
  DropMeshCache(d, mesh);
  return 2;
}

int32_t JeoWeiBlurPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  // Resolves while the stroke's group is still open, and only when there is one.
  if (undo) forms.Resolve(*v.doc, object, v.ViewFrame());
  EndStroke(forms, v, circle, projCache, undo, "Airbrush to GeoHTrack object");
  if (IsMeshRow(*v.doc, mesh)) DropMeshCache(*v.doc, mesh);
  return 1;
}

void JeoWeiBlurPMode::Cancel(Perspect& v) {
  EndStroke(forms, v, circle, projCache, undo, nullptr);
  if (v.doc && IsMeshRow(*v.doc, mesh)) DropMeshCache(*v.doc, mesh);
}

void JeoWeiBlurPMode::Timer(Perspect& v, int32_t id) {
  if (id == kRelaxTimer && projCache) Drag(v, lastX, lastY, 0, 0);
  // The preview timer acts once: it stops itself and removes the outline, unless a stroke has
  // begun meanwhile and is using that circle.
  if (id == kPreviewTimer) {
    forms.Cmd().StopTimer(v, kPreviewTimer);
    if (!projCache) {
      circle.clear();
      v.lassoPoints.clear();
    }
  }
  forms.RedrawAll(v);
}

int32_t JeoWeiBlurPMode::MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) {
  forms = StrokeForms::Installed();
  // Held to 1..1000 px like every other size change.
  Brush().brushSize = BrushWheelSize(Brush().brushSize, notches);
  if (projCache) {
    Drag(v, x, y, 0, 0);
  } else {
    // Outside a stroke nothing else would show the new size, so the circle is made here and left
    // for the preview timer to clear.
    v.MakeBrushCircle(x, y, Brush().brushSize, circle);
    forms.Cmd().StartTimer(v, kPreviewTimer, 500);
  }
  forms.RedrawAll(v);
  return 1;
}

// ---------------------------------------------------------------- lightsaber

LightsaberLassoPMode::LightsaberLassoPMode() = default;
LightsaberLassoPMode::~LightsaberLassoPMode() = default;

int32_t LightsaberLassoPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t) {
  forms = StrokeForms::Installed();
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // A Shift-press only changes the selection, each time as its own undo step: the mesh hit, or
  // nothing at all when no mesh was hit.
  if (keys & PMK_SHIFT) {
    if (picked && picked->Kind() == TK_MESH) {
      d.BeginUndo();
      MeshThing t(d, picked->Index());
      SetCurrentThing(d, &t);
      d.AcceptUndo("Select mesh");
    } else {
      PerspClearSelectionStep(d);
    }
    forms.RedrawAll(v);
    return 0;
  }
  mesh = CutMesh(d);
  if (mesh < 0) return 0;
  lastX = x, lastY = y;
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  if (!projCache->Render(mesh, v.ViewFrame(), true)) {
    projCache.reset();
    return 0;
  }
  v.lassoPoints.clear();
  lasso.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  // Cleared inside the group but before the mark, so the rollback in each drag leaves the
  // selections empty and does not have to clear them again.
  zv::ClearVtxSelect(d, mesh);
  zv::ClearFaceSelect(d, mesh);
  PModeMark(v.doc, undo);
  forms.RedrawAll(v);
  return 1;
}

// Cuts the faces under the outline afresh from the full face list. Vertices stay until the
// release, because removing them would renumber the mesh and the projection's indices would no
// longer fit.
int32_t LightsaberLassoPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  AddLassoPoint(v, v.lassoPoints, v.PixelRay(x, y));
  AddLassoPoint(v, lasso, Point(x, y));
  // Brings back the faces cut by the last move; the face count and rows below must be read after
  // this.
  PModeRollback(v.doc, undo);
  const int32_t n = zv::NMeshVtx(d, mesh);
  std::vector<int8_t> inside(static_cast<size_t>(projCache->vertexCount > n ? projCache->vertexCount : n), 0);
  if (v.lassoPoints.size() >= 3) {
    // The 0 takes vertices hidden behind the surface as well, so the cut goes right through the
    // mesh.
    ParallelJeoLassoVtxTask task(*projCache, lasso, 0, inside.data());
    task.RunAll(pool);
  }
  const int32_t nf = zv::NMeshFace(d, mesh);
  std::vector<MeshFace> kept;
  kept.reserve(static_cast<size_t>(nf));
  const MeshRow row(d, mesh);
  // One corner inside the outline is enough to remove a face: face (0, 1, 2) goes when only vertex
  // 2 is covered. The others keep their order.
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace e = row.Face(f);
    bool cut = false;
    for (int32_t k = 0; k < 3 && !cut; ++k)  // a corner outside the mesh counts as outside
      cut = e.v[k] >= 0 && e.v[k] < n && inside[static_cast<size_t>(e.v[k])];
    if (!cut) kept.push_back(e);
  }
  const MeshFace none;
  auto* list = new ListHdr(DT_FACE, &none, static_cast<int32_t>(sizeof none));
  list->AssignElems(kept.data(), static_cast<int32_t>(kept.size()));
  MeshEdit(d, mesh).SetFaces(list);
  v.DropMeshGL(mesh);
  return 2;
}

int32_t LightsaberLassoPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  if (v.lassoPoints.size() < 3) {
    PModeAbandon(v.doc, undo);
  } else if (undo) {
    // With the cut final, the vertices no face uses any more are removed, still inside the group,
    // so one undo brings back both faces and vertices. The updates follow the deletion because
    // they have to see the new numbering.
    zv::DeleteUnusedVertices(d, mesh);
    zv::UpdateVtxs(d, mesh);
    zv::UpdateTexCos(d, mesh);
    PModeAccept(v.doc, undo, "Lightsaber deletion");
  }
  v.lassoPoints.clear();
  lasso.clear();
  // The view keeps drawing data for the mesh, made from the faces of the last drag, so it is
  // dropped after an abandoned cut as well as an accepted one.
  v.DropMeshGL(mesh);
  forms.RedrawAll(v);
  projCache.reset();
  return 1;
}

void LightsaberLassoPMode::Cancel(Perspect& v) {
  EndStroke(forms, v, lasso, projCache, undo, nullptr);
  v.DropMeshGL(mesh);
}
