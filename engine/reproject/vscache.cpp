/*
 * Finds where a ray from a camera first meets the scene's meshes. Build brings the shown meshes
 * into camera space, gives vertices a 2D key (the projection, or the texture coordinates in
 * texture mode), cuts the faces to the view window and files their key boxes in a quadtree and,
 * when the face count allows, a grid. Lookups turn a direction into the same kind of key, visit
 * the faces whose boxes hold it and keep the nearest hit. Reset empties a cache for another Build,
 * which has to run before lookups can find anything. The VR cache sends a direction to one of six
 * such caches, set as the faces of a cube.
 */
#include "reproject/vscache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "foundation/crash.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

inline bool Finite(const Vector& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

inline Point KeyOf(const Vector& p) {
  if (p.z == 0.0) return Point(0.0, 0.0);
  const double r = 1.0 / p.z;
  return Point(p.x * r, p.y * r);
}

// The argument order matters: when the key is not a number, std::min and std::max return their
// first argument and the box stays as it was.
inline void Extend(VSBox& b, const Point& k) {
  b.x0 = std::min(b.x0, k.x);
  b.y0 = std::min(b.y0, k.y);
  b.x1 = std::max(b.x1, k.x);
  b.y1 = std::max(b.y1, k.y);
}

// The borders count as inside, and a coordinate that is not a number fails.
inline bool Contains(const VSBox& b, double x, double y) { return x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1; }

void RunOn(ParallelTaskPool* pool, ParallelTask& task, int32_t n, int32_t chunk) {
  if (pool)
    pool->Run(task, 0, n, chunk);
  else
    RunParallel(task, 0, n, chunk);
}

// Writes by index into room that AddMesh has already made, so ranges of different workers do not
// overlap and the arrays must not grow while it runs.
class LinearViewShiftVerts final : public ParallelTask {
 public:
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) {
      const Vector p = posD ? Vector::FromArray(posD + 3 * int64_t(i))
                            : Vector(posF[3 * int64_t(i)], posF[3 * int64_t(i) + 1], posF[3 * int64_t(i) + 2]);
      const Vector q = p * xf;
      cache->vertices[base + i] = q;
      cache->keys[base + i] = texc ? Point(texc[2 * int64_t(i)], texc[2 * int64_t(i) + 1]) : KeyOf(q);
    }
  }
  LinearViewShiftCache* cache = nullptr;
  const double* posD = nullptr;
  const float* posF = nullptr;
  const float* texc = nullptr;
  Transform xf;
  int32_t base = 0;
};

// The worker number picks the output buffer, so workers append clipped pieces without locking; the
// shared arrays are only read, apart from one drop flag per face.
class LinearViewClipTask final : public ParallelTask {
 public:
  LinearViewClipTask(LinearViewShiftCache* c, ClipBuffer** b) : cache(c), buffers(b) {}
  void Run(int first, int count, int worker) override {
    for (int k = first; k < first + count; ++k) cache->ClipFace(k, *buffers[worker]);
  }
  LinearViewShiftCache* cache;
  ClipBuffer** buffers;
};

}  // namespace

// ---- LinearViewShiftCache ----

LinearViewShiftCache::LinearViewShiftCache(SceneDoc* doc, int32_t fr, const Transform& cam, double fv, double asp,
                                           ParallelTaskPool* p)
    : document(doc), frame(fr), camera(cam), toCamera(Transform::Inverse(cam)), fov(fv), aspect(asp),
      textureMode(fv <= 0.0), pool(p) {}

LinearViewShiftCache::~LinearViewShiftCache() {
  delete[] dropFlags;
}

void LinearViewShiftCache::Reset(int32_t fr, const Transform& cam, double fv, double asp) {
  frame = fr, camera = cam, toCamera = Transform::Inverse(cam), fov = fv, aspect = asp, textureMode = fv <= 0.0;
  vertices.SetCount(0);
  keys.SetCount(0);
  faces.Clear();
  normals.Clear();
  boxes.Clear();
  meshRows.Clear();
  delete[] dropFlags;
  dropFlags = nullptr;
  // The recycled pool hands the same nodes out again, so the old root must go with it. Until the
  // next Build a null root makes lookups report no hit.
  root = nullptr;
  pool_.Recycle();
  gridW = gridH = 0;
  cellStart.clear();
  cellFaces.Clear();
  cellBoxes.Clear();
  faceTests.Clear();
}

int LinearViewShiftCache::WorkerCount() const { return pool ? pool->Workers() : ParallelWorkerCount(); }

// Leaves a quarter of headroom so that adding mesh after mesh does not reallocate each time: for
// want = 1000 the count goes to 1250 and back to 1000. Vertices and keys share their indexes and
// are sized together.
void LinearViewShiftCache::GrowVertices(int64_t want) {
  // Raising the count first leaves the headroom as capacity.
  if (want > vertices.Count()) {
    const int32_t room = static_cast<int32_t>(std::min<int64_t>(want + want / 4, 0x7ffffff0));
    vertices.SetCount(room);
    keys.SetCount(room);
  }
  vertices.SetCount(static_cast<int32_t>(want));
  keys.SetCount(static_cast<int32_t>(want));
}

void LinearViewShiftCache::Build(const Tab<int32_t>& rows) {
  if (textureMode) {
    window = VSBox{-1, -1, 1, 1};
  } else {
    // The half angle is widened by 2 percent, so rays at the rim of the view still fall inside the
    // clipped geometry. For a fov of 90 degrees c is about 1.032 instead of 1.
    const double c = std::tan(fov * 0.5 * 1.02), cy = c / aspect;
    window = VSBox{-c, -cy, c, cy};
    const double nx = std::sqrt(1 + c * c), ny = std::sqrt(1 + cy * cy);
    // The planes pass through the camera, so a dot product alone tells the side, positive being
    // inside: at z = -1 the first gives x + c, positive for x > -c. A point inside two opposite
    // planes has z < 0, so the four together also remove what lies behind the camera.
    planes[0] = Vector(1, 0, -c) / nx;
    planes[1] = Vector(-1, 0, -c) / nx;
    planes[2] = Vector(0, 1, -cy) / ny;
    planes[3] = Vector(0, -1, -cy) / ny;
  }
  clipCount = 0;
  const int32_t nMesh = zv::NMesh(*document);
  for (int32_t i = 0; i < rows.Count(); ++i)
    if (rows[i] >= 0 && rows[i] < nMesh && MeshRow(*document, rows[i]).Int(MESH_SHOW, 0) != 0) AddMesh(rows[i]);
  // Texture mode has no side planes; its lookup rejects points behind the camera.
  if (clipCount > 0 && !textureMode) ClipFaces();
  // Taken after clipping, since the clip pass drops faces and adds pieces with boxes of their own.
  bounds = VSBox();
  for (int32_t k = 0; k < boxes.Count(); ++k) {
    const VSBox& b = boxes[k];
    bounds.x0 = std::min(bounds.x0, b.x0);
    bounds.y0 = std::min(bounds.y0, b.y0);
    bounds.x1 = std::max(bounds.x1, b.x1);
    bounds.y1 = std::max(bounds.y1, b.y1);
  }
  // With no usable box the root still gets a finite square.
  if (bounds.x0 > bounds.x1 || bounds.y0 > bounds.y1) bounds = VSBox{-1, -1, 1, 1};
  root = NewNode();
  root->x0 = bounds.x0, root->y0 = bounds.y0, root->x1 = bounds.x1, root->y1 = bounds.y1;
  for (int32_t k = 0; k < faces.Count(); ++k) InsertFace(k, root);
  BuildGrid();
}

// Lays the face boxes out over a uniform grid, so a lookup reads one cell instead of walking the
// tree. Returning early leaves gridW at 0, which sends lookups to the tree; that happens with no
// faces, more than kGridFaces of them, or bounds without a finite area.
void LinearViewShiftCache::BuildGrid() {
  gridW = gridH = 0;
  cellStart.clear();
  cellFaces.Clear();
  cellBoxes.Clear();
  faceTests.Clear();
  const int32_t n = boxes.Count();
  const double w = bounds.x1 - bounds.x0, h = bounds.y1 - bounds.y0;
  if (n == 0 || n > kGridFaces || !(w > 0 && h > 0) || !std::isfinite(w) || !std::isfinite(h)) return;
  // About four cells a face (at most 4M cells), shaped as the bounds; coarser
  // while the faces would fill more than 16 cells each on average.
  const double ar = std::clamp(w / h, 1.0 / 64, 64.0), cells = std::min(4.0 * n, 4194304.0);
  // With 100 faces and bounds four times as wide as high, cells is 400 and the grid becomes 40 by
  // 10.
  int32_t gw = static_cast<int32_t>(std::clamp(std::sqrt(cells * ar), 1.0, 4096.0));
  int32_t gh = static_cast<int32_t>(std::clamp(std::sqrt(cells / ar), 1.0, 4096.0));
  for (;;) {
    const double sx = gw / w, sy = gh / h;
    // Monotone in the key (a difference and a product, each rounded), so a box
    // that holds a key spans the key's cell.
    const auto cx = [&](double x) { return std::min(gw - 1, static_cast<int32_t>((x - bounds.x0) * sx)); };
    const auto cy = [&](double y) { return std::min(gh - 1, static_cast<int32_t>((y - bounds.y0) * sy)); };
    int64_t total = 0;
    for (int32_t k = 0; k < n; ++k) {
      const VSBox& b = boxes[k];
      if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) continue;  // holds no key
      total += int64_t{cx(b.x1) - cx(b.x0) + 1} * (cy(b.y1) - cy(b.y0) + 1);
    }
    // The fixed allowance keeps small scenes from being coarsened, and the upper limit keeps cell
    // offsets within int32_t. Halving ends at the latest at one cell, where a face has at most one
    // entry.
    const int64_t most = std::min<int64_t>(16 * int64_t{n} + (int64_t{1} << 20), INT32_MAX);
    if (total > most && (gw > 1 || gh > 1)) {
      gw = std::max(gw / 2, 1), gh = std::max(gh / 2, 1);
      continue;
    }
    // Counts go one place to the right so that the running sum turns them into ranges: cells with
    // 2, 0 and 3 entries give 0, 2, 0, 3 and then 0, 2, 2, 5, and cell c owns the entries from
    // cellStart[c] up to cellStart[c + 1].
    cellStart.assign(static_cast<size_t>(gw) * gh + 1, 0);
    for (int32_t k = 0; k < n; ++k) {
      const VSBox& b = boxes[k];
      if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) continue;
      for (int32_t j = cy(b.y0); j <= cy(b.y1); ++j)
        for (int32_t i = cx(b.x0); i <= cx(b.x1); ++i) ++cellStart[static_cast<size_t>(j) * gw + i + 1];
    }
    for (size_t c = 1; c < cellStart.size(); ++c) cellStart[c] += cellStart[c - 1];
    cellFaces.Resize(static_cast<size_t>(total));
    cellBoxes.Resize(static_cast<size_t>(total));
    // Write positions per cell, kept apart because cellStart has to survive the filling.
    cellFill_.Resize(cellStart.size() - 1);
    int32_t* fill = cellFill_.data();
    std::copy(cellStart.begin(), cellStart.end() - 1, fill);
    for (int32_t k = 0; k < n; ++k) {
      const VSBox& b = boxes[k];
      if (!(b.x0 <= b.x1 && b.y0 <= b.y1)) continue;
      for (int32_t j = cy(b.y0); j <= cy(b.y1); ++j)
        for (int32_t i = cx(b.x0); i <= cx(b.x1); ++i) {
          const int32_t e = fill[static_cast<size_t>(j) * gw + i]++;
          // The box is stored beside the face number so that a cell can be scanned without
          // reaching into boxes.
          cellFaces[e] = k, cellBoxes[e] = b;
        }
    }
    // The terms of Lookup's face test, made as it makes them.
    faceTests.Resize(n);
    const Vector* vx = vertices.Data();
    for (int32_t k = 0; k < n; ++k) {
      FaceTest& ft = faceTests[k];
      const MeshFace& f = faces.At(k);
      const Vector& p0 = vx[f.v[0]];
      const Vector& p1 = vx[f.v[1]];
      const Vector& p2 = vx[f.v[2]];
      ft.n = normals.At(k);
      ft.np0 = Dot(ft.n, p0);
      ft.p0 = p0, ft.p1 = p1;
      // Start, end and opposite vertex of each edge. The third edge starts at p1, which is why the
      // stored test keeps p0 and p1 but not p2.
      const Vector* e[3][3] = {{&p0, &p1, &p2}, {&p0, &p2, &p1}, {&p1, &p2, &p0}};
      for (int i = 0; i < 3; ++i) {
        Vector m = Cross(*e[i][1] - *e[i][0], ft.n);
        // m lies in the face's plane across the edge; turned towards the opposite vertex, it gives
        // a positive dot product on the inner side whatever the winding.
        if (Dot(*e[i][2] - *e[i][0], m) < 0) m = -m;
        ft.m[i] = m;
      }
    }
    // Set last: a non-zero gridW tells lookups that the cells and the face tests are complete.
    gridW = gw, gridH = gh, gridSx = sx, gridSy = sy;
    return;
  }
}

// Appends one mesh's vertices and its usable faces. The arrays faces, normals, boxes and meshRows
// run in parallel and must be appended to together; a mesh whose cache or texture coordinates
// cannot be had adds nothing.
void LinearViewShiftCache::AddMesh(int32_t row) {
  SceneDoc& doc = *document;
  const int32_t nFaces = zv::NMeshFace(doc, row);
  if (nFaces <= 0) return;
  const bool backShown = MeshRow(doc, row).BackFaces();
  const double sign = MeshRow(doc, row).NormalsInward() ? -1.0 : 1.0;
  GMCache* gc = GetMeshCache(doc, row, frame);
  if (!gc || !gc->Update(false)) return;
  const int32_t nv = gc->vertexCount;
  if (textureMode && !gc->EnsureTexCoords()) return;
  const int32_t base = vertices.Count();
  // Vertex indexes are int32_t, so a mesh that would pass the limit is left out before anything
  // grows.
  if (int64_t(base) + nv > 0x7ffffff0) return;
  GrowVertices(int64_t(base) + nv);

  LinearViewShiftVerts task;
  task.cache = this;
  task.posD = gc->posD ? gc->posD.get() : nullptr;
  task.posF = gc->posD ? nullptr : gc->posF.get();
  task.texc = textureMode ? gc->texCoords.get() : nullptr;
  // Row vectors: mesh to world first, then world to camera.
  task.xf = zv::GetMeshWTrans(doc, row, frame) * toCamera;
  task.base = base;
  if (nv > 0 && (task.posD || task.posF)) {
    const int workers = WorkerCount();
    if (workers > 0)
      RunOn(pool, task, nv, std::max(1024, nv / (4 * workers)));
    else
      task.Run(0, nv, 0);
  } else {
    // Without positions the vertices become not-a-number, and the finite check below then skips
    // the faces that use them.
    for (int32_t i = 0; i < nv; ++i) vertices[base + i] = Vector(NAN, NAN, NAN);
  }

  for (int32_t f = 0; f < nFaces; ++f) {
    MeshFace face = zv::GetMeshFace(doc, row, f);
    // Rows are outside input: a face naming a vertex the mesh lacks is skipped.
    if (face.v[0] < 0 || face.v[0] >= nv || face.v[1] < 0 || face.v[1] >= nv || face.v[2] < 0 || face.v[2] >= nv)
      continue;
    // From mesh-local to shared numbering, after the range check, which works on the local
    // numbers.
    for (int32_t& v : face.v) v += base;
    const Vector& p0 = vertices[face.v[0]];
    const Vector& p1 = vertices[face.v[1]];
    const Vector& p2 = vertices[face.v[2]];
    if (!Finite(p0) || !Finite(p1) || !Finite(p2)) continue;
    // clipCount only has to be non-zero to start the clip pass, so counting a face here and again
    // for its box does no harm.
    if (p0.z >= 0 || p1.z >= 0 || p2.z >= 0) ++clipCount;
    const Vector n = Cross(p1 - p0, p2 - p0).Normalized();
    // The camera sits at the origin, so p0 is also the direction towards the face. With p0 = (0,
    // 0, -5), a normal of (0, 0, 1) gives -5 and stays, while (0, 0, -1) gives 5 and is dropped as
    // a back face. Inward normals flip the sign.
    if (!backShown && sign * Dot(n, p0) > 0) continue;
    VSBox box;
    for (int32_t v : face.v) Extend(box, keys[v]);
    // Negated as a whole, so a box with a coordinate that is not a number also asks for clipping.
    if (!(window.x0 <= box.x0 && box.x1 <= window.x1 && window.y0 <= box.y0 && box.y1 <= window.y1)) ++clipCount;
    faces.Append(face);
    normals.Append(n);
    boxes.Append(box);
    meshRows.Append(row);
  }
}

// ---- quadtree ----

FaceQuadNode* LinearViewShiftCache::NewNode() { return pool_.NewNode(); }

FaceBucket* LinearViewShiftCache::NewBucket() { return pool_.NewBucket(); }

void LinearViewShiftCache::FreeBucket(FaceBucket* b) { pool_.FreeBucket(b); }

// New buckets go in front, so free slots can exist only in the head bucket and the others need no
// search.
void LinearViewShiftCache::StoreAtNode(int32_t k, FaceQuadNode* node) {
  if (FaceBucket* h = node->head)
    for (int32_t& s : h->slot)
      if (s < 0) {
        s = k;
        return;
      }
  FaceBucket* b = NewBucket();
  b->slot[0] = k;
  b->nxt = node->head;
  node->head = b;
}

// The child in quadrant q; a missing one is made holding k (created set).
FaceQuadNode* LinearViewShiftCache::Child(FaceQuadNode* node, int q, int32_t k, bool* created) {
  *created = false;
  if (node->c[q]) return node->c[q];
  const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
  FaceQuadNode* c = NewNode();
  c->x0 = (q & 1) ? mx : node->x0;
  c->x1 = (q & 1) ? node->x1 : mx;
  c->y0 = (q & 2) ? my : node->y0;
  c->y1 = (q & 2) ? node->y1 : my;
  c->depth = node->depth + 1;
  // A new child starts as a leaf that already holds k; inserting k again would enter it twice.
  c->head = NewBucket();
  c->head->slot[0] = k;
  node->c[q] = c;
  *created = true;
  return c;
}

// Puts a face into each quadrant it belongs to. Where two children get it, the first is served by
// recursion and the second by going round the loop. Leaves take six faces before they split; inner
// nodes keep the faces too wide to pass down.
void LinearViewShiftCache::InsertFace(int32_t k, FaceQuadNode* node) {
  for (;;) {
    if (!node->inner) {
      if (!node->head) node->head = NewBucket();
      FaceBucket* b = node->head;
      for (int32_t& s : b->slot)
        if (s < 0) {
          s = k;
          return;
        }
      // A full leaf splits and its faces go down again.
      int32_t held[6];
      std::memcpy(held, b->slot, sizeof held);
      // Set before the held faces return, or they would settle in a fresh bucket of this same
      // leaf.
      node->inner = 1;
      node->head = nullptr;
      for (int32_t h : held) InsertFace(h, node);
      FreeBucket(b);
    }
    // Boxes that lie on one another would split without end, so at this depth faces are chained in
    // the node.
    if (node->depth >= kMaxDepth) {
      StoreAtNode(k, node);
      return;
    }
    const VSBox& b = boxes[k];
    const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
    const double w = node->x1 - node->x0, h = node->y1 - node->y0;
    // Strict comparisons: a box that touches the centre line counts as crossing it, so a key
    // exactly on the line finds it on whichever side the walk takes.
    const int sx = mx > b.x1 ? 0 : (b.x0 > mx ? 1 : -1);
    const int sy = my > b.y1 ? 0 : (b.y0 > my ? 1 : -1);
    int q;
    if (sx >= 0 && sy >= 0) {
      q = sx + 2 * sy;
    } else if (sx >= 0) {
      const double fr = (std::min(node->y1, b.y1) - std::max(node->y0, b.y0)) / h;
      // A face covering half the node's height or more stays here; a smaller one goes into both
      // halves. In a node from 0 to 8, a box from 3 to 5 covers 0.25 and goes down, one from 1 to
      // 6 covers 0.625 and stays. A fraction that is not a number also stays.
      if (!(fr < 0.5)) {
        StoreAtNode(k, node);
        return;
      }
      bool made;
      FaceQuadNode* lo = Child(node, sx, k, &made);
      if (!made) InsertFace(k, lo);
      q = sx + 2;
    } else if (sy >= 0) {
      const double fr = (std::min(node->x1, b.x1) - std::max(node->x0, b.x0)) / w;
      if (!(fr < 0.5)) {
        StoreAtNode(k, node);
        return;
      }
      bool made;
      // Bit 0 of a quadrant means high x and bit 1 high y, so 2 * sy is the low-x child of that
      // row and the next number its high-x neighbour.
      FaceQuadNode* lo = Child(node, 2 * sy, k, &made);
      if (!made) InsertFace(k, lo);
      q = 2 * sy + 1;
    } else {
      StoreAtNode(k, node);
      return;
    }
    bool made;
    FaceQuadNode* c = Child(node, q, k, &made);
    // The child was created with k in it, so there is nothing left to insert.
    if (made) return;
    node = c;
  }
}

// Follows one path from the root to a leaf and visits the faces on it whose box holds the point.
// Faces entered in two children are met once, because the path takes one child per level. The
// order depends on how the tree was built and decides ties between equally near faces.
template <class Visit>
void LinearViewShiftCache::Walk(double x, double y, Visit&& visit) const {
  for (const FaceQuadNode* node = root; node;) {
    for (const FaceBucket* fb = node->head; fb; fb = fb->nxt) {
      if (!node->inner) ZV_ASSERT_TEXT(!fb->nxt, "!fb->nxt");
      for (int32_t k : fb->slot) {
        if (k < 0) break;
        if (Contains(boxes.At(k), x, y)) visit(k);
      }
    }
    const double mx = (node->x0 + node->x1) * 0.5, my = (node->y0 + node->y1) * 0.5;
    // A point on the centre line goes to the high side.
    node = node->c[(x < mx ? 0 : 1) + (y < my ? 0 : 2)];
  }
}

template <class Visit>
void LinearViewShiftCache::VisitFaces(double x, double y, bool walkOrder, Visit&& visit) const {
  if (walkOrder || gridW == 0) {
    Walk(x, y, visit);
    return;
  }
  // x and y lie in the bounds: the cell formula of BuildGrid.
  const int32_t i = std::min(gridW - 1, static_cast<int32_t>((x - bounds.x0) * gridSx));
  const int32_t j = std::min(gridH - 1, static_cast<int32_t>((y - bounds.y0) * gridSy));
  const size_t c = static_cast<size_t>(j) * gridW + i;
  const int32_t* f = cellFaces.data();
  const VSBox* b = cellBoxes.data();
  // A cell lists the faces whose boxes reach into it, so the exact box test is still needed.
  for (int32_t e = cellStart[c], end = cellStart[c + 1]; e < end; ++e)
    if (Contains(b[e], x, y)) visit(f[e]);
}

// ---- lookups ----

int LinearViewShiftCache::Lookup(const Vector& d, Vector& hit, int32_t* meshRow) const {
  if (textureMode) return LookupTexture(d, hit, meshRow);
  if (meshRow) *meshRow = -1;
  if (!root) return 0;
  // A direction pointing backwards has the same key as its opposite. It finds the same faces, but
  // their t comes out negative and is refused below.
  const double kx = d.x / d.z, ky = d.y / d.z;
  if (!Contains(bounds, kx, ky)) return 0;  // also every key that is not a number
  double best = 1e10;
  // The nearest hit does not depend on the order faces are met in; which of
  // several faces at the same distance names the mesh row does.
  if (!meshRow && gridW > 0) {
    // The same test on its stored terms.
    VisitFaces(kx, ky, false, [&](int32_t k) {
      const FaceTest& ft = faceTests[k];
      const double s = Dot(ft.n, d);
      if (s == 0) return;
      // The ray meets the face's plane at d * t. With n = (0, 0, 1), p0.z = -5 and d = (0, 0, -1),
      // np0 is -5 and s is -1, so t is 5. It counts in lengths of d, not in scene units, unless d
      // has length 1.
      const double t = ft.np0 / s;
      if (!(t >= 0 && t < best)) return;
      const Vector x = d * t;
      if (!(Dot(x - ft.p0, ft.m[0]) > 0) || !(Dot(x - ft.p0, ft.m[1]) > 0) || !(Dot(x - ft.p1, ft.m[2]) > 0)) return;
      best = t;
    });
    if (best < 1e10) {
      hit = d * best;
      return 1;
    }
    return 0;
  }
  const int32_t k = NearestFace(d, best);
  if (k < 0) return 0;
  if (meshRow) *meshRow = meshRows.At(k);
  hit = d * best;
  return 1;
}

// Returns the nearest face's index, or -1, with best as the multiple of d at which it is hit. It
// walks the tree, not the grid, and a later face must be strictly nearer, so among equals the
// first one met wins. The test matches the stored one in faceTests; change both together.
int32_t LinearViewShiftCache::NearestFace(const Vector& d, double& best) const {
  best = 1e10;
  if (textureMode || !root) return -1;
  const double kx = d.x / d.z, ky = d.y / d.z;
  if (!Contains(bounds, kx, ky)) return -1;
  const Vector* vx = vertices.Data();
  int32_t nearest = -1;
  Walk(kx, ky, [&](int32_t k) {
    const Vector& n = normals.At(k);
    const double s = Dot(n, d);
    if (s == 0) return;
    const MeshFace& f = faces.At(k);
    const Vector& p0 = vx[f.v[0]];
    const Vector& p1 = vx[f.v[1]];
    const Vector& p2 = vx[f.v[2]];
    const double t = Dot(n, p0) / s;
    if (!(t >= 0 && t < best)) return;
    const Vector x = d * t;
    const Vector* e[3][3] = {{&p0, &p1, &p2}, {&p0, &p2, &p1}, {&p1, &p2, &p0}};
    for (auto& edge : e) {
      Vector m = Cross(*edge[1] - *edge[0], n);
      if (Dot(*edge[2] - *edge[0], m) < 0) m = -m;
      if (!(Dot(x - *edge[0], m) > 0)) return;
    }
    best = t;
    nearest = k;
  });
  return nearest;
}

// Gives each direction the answer Lookup would give without a mesh row. Where ok is 0 the entry in
// hits is left unwritten.
void LinearViewShiftCache::LookupRow(const Vector* dirs, int n, Vector* hits, uint8_t* ok) const {
  if (textureMode || gridW == 0 || !root) {
    for (int i = 0; i < n; ++i) ok[i] = static_cast<uint8_t>(Lookup(dirs[i], hits[i], nullptr));
    return;
  }
  const int32_t* f = cellFaces.data();
  const VSBox* boxOf = cellBoxes.data();
  const FaceTest* tests = faceTests.data();
  // The face test of Lookup; true when face k is hit nearer than best.
  auto nearer = [&](const Vector& d, int32_t k, double& best) {
    const FaceTest& ft = tests[k];
    const double s = Dot(ft.n, d);
    if (s == 0) return false;
    const double t = ft.np0 / s;
    if (!(t >= 0 && t < best)) return false;
    const Vector x = d * t;
    if (!(Dot(x - ft.p0, ft.m[0]) > 0) || !(Dot(x - ft.p0, ft.m[1]) > 0) || !(Dot(x - ft.p1, ft.m[2]) > 0))
      return false;
    best = t;
    return true;
  };
  // Neighbouring pixels mostly hit the same face: the last pixel's face is
  // tried first (if its box holds the key, it is one of the cell's faces), so
  // most faces fail on distance. The nearest distance does not depend on order.
  int32_t last = -1;
  // Belongs to last and has to change with it.
  VSBox lastBox;
  for (int i = 0; i < n; ++i) {
    const Vector d = dirs[i];
    ok[i] = 0;
    const double kx = d.x / d.z, ky = d.y / d.z;
    if (!Contains(bounds, kx, ky)) continue;
    // The grid visit of Lookup.
    const int32_t ci = std::min(gridW - 1, static_cast<int32_t>((kx - bounds.x0) * gridSx));
    const int32_t cj = std::min(gridH - 1, static_cast<int32_t>((ky - bounds.y0) * gridSy));
    const size_t c = static_cast<size_t>(cj) * gridW + ci;
    double best = 1e10;
    int32_t winner = -1;  // the cell entry nearer than the last pixel's face
    // If this face stays the nearest, it meets itself again in the cell at an equal distance and
    // fails, so winner stays -1 and last is kept.
    if (last >= 0 && Contains(lastBox, kx, ky)) nearer(d, last, best);
    for (int32_t e = cellStart[c], end = cellStart[c + 1]; e < end; ++e) {
      const VSBox& b = boxOf[e];
      // Without branches: which boxes hold the key is hard to predict.
      if (!((kx >= b.x0) & (kx <= b.x1) & (ky >= b.y0) & (ky <= b.y1))) continue;
      if (nearer(d, f[e], best)) winner = e;
    }
    if (winner >= 0) last = f[winner], lastBox = boxOf[winner];
    if (best < 1e10) {
      hits[i] = d * best;
      ok[i] = 1;
    }
  }
}

// Here point holds texture coordinates. Of the faces covering them, the one whose surface point
// lies closest to the camera wins, and hit becomes that point in camera space.
int LinearViewShiftCache::LookupTexture(const Vector& point, Vector& hit, int32_t* meshRow) const {
  if (!root) return 0;
  const double u = point.x, v = point.y;
  if (!Contains(bounds, u, v)) return 0;
  double best = 1e10;
  Walk(u, v, [&](int32_t k) {
    const MeshFace& f = faces[k];
    const Point& k0 = keys[f.v[0]];
    const Point e1 = keys[f.v[1]] - k0, e2 = keys[f.v[2]] - k0, q = Point(u, v) - k0;
    const auto cross = [](const Point& a, const Point& b) { return a.x * b.y - a.y * b.x; };
    // Twice the signed area of the face in texture space; a face without area there has no unique
    // surface point.
    const double den = cross(e1, e2);
    if (den == 0) return;
    // Weights of the three corners. With k0 at the origin, e1 = (1, 0), e2 = (0, 1) and q = (0.25,
    // 0.5), den is 1, b1 is 0.25, b2 is 0.5 and b0 is 0.25.
    const double b1 = cross(q, e2) / den, b2 = cross(e1, q) / den, b0 = 1 - b1 - b2;
    if (!(b0 >= 0 && b0 <= 1 && b1 >= 0 && b1 <= 1 && b2 >= 0 && b2 <= 1)) return;
    const Vector p = vertices[f.v[0]] * b0 + vertices[f.v[1]] * b1 + vertices[f.v[2]] * b2;
    if (!(p.z < 0)) return;
    const double dist = p.Length();
    if (dist < best) {
      best = dist;
      hit = p;
      if (meshRow) *meshRow = meshRows[k];
    }
  });
  return best < 1e10 ? 1 : 0;
}

// ---- clip pass ----

void LinearViewShiftCache::ClipFaces() {
  const int32_t n = faces.Count();
  // Zeroed, with one byte per face, so workers setting flags of different faces do not write the
  // same byte.
  dropFlags = new uint8_t[std::max(n, 1)]();
  const int workers = WorkerCount();
  const int nb = workers > 0 ? workers : 1;
  // The workers' buffers are kept for the next frame's clip pass.
  while (static_cast<int>(clipBuffers_.size()) < nb) clipBuffers_.push_back(std::make_unique<ClipBuffer>(this));
  std::vector<ClipBuffer*> buffers;
  for (int i = 0; i < nb; ++i) {
    ClipBuffer& b = *clipBuffers_[static_cast<size_t>(i)];
    b.newPoints.Clear(), b.newKeys.Clear(), b.newFaces.Clear(), b.newRows.Clear();
    buffers.push_back(&b);
  }
  if (workers > 0) {
    LinearViewClipTask task(this, buffers.data());
    RunOn(pool, task, n, std::max(256, n / (4 * workers)));
  } else {
    for (int32_t k = 0; k < n; ++k) ClipFace(k, *buffers[0]);
  }
  // Closes the gaps left by dropped faces in place and in order, moving the four parallel arrays
  // alike.
  int32_t kept = 0;
  for (int32_t k = 0; k < n; ++k) {
    if (dropFlags[k]) continue;
    if (kept != k) {
      faces[kept] = faces[k];
      normals[kept] = normals[k];
      boxes[kept] = boxes[k];
      meshRows[kept] = meshRows[k];
    }
    ++kept;
  }
  faces.Truncate(kept);
  normals.Truncate(kept);
  boxes.Truncate(kept);
  meshRows.Truncate(kept);
  delete[] dropFlags;
  dropFlags = nullptr;
  // Only after the workers are done and the gaps are closed: merging grows the arrays that
  // ClipFace reads by reference, and it appends behind the kept faces.
  for (ClipBuffer* b : buffers) b->MergeInto();
}

// Keeps a face wholly in the window, drops one wholly outside, and otherwise drops it and leaves
// its clipped pieces in the buffer.
void LinearViewShiftCache::ClipFace(int32_t k, ClipBuffer& buffer) {
  const MeshFace& f = faces[k];
  const Vector& p0 = vertices[f.v[0]];
  const Vector& p1 = vertices[f.v[1]];
  const Vector& p2 = vertices[f.v[2]];
  // Tested first because the key of a point at or behind the camera says nothing about where it
  // appears, so the box tests below would mislead.
  if (p0.z >= 0 || p1.z >= 0 || p2.z >= 0) {
    buffer.ClipTriangle(f, meshRows[k], 0);
    dropFlags[k] = 1;
    return;
  }
  const VSBox& w = window;
  const VSBox& b = boxes[k];
  if (w.x0 > w.x1 || w.y0 > w.y1 || b.x0 > b.x1 || b.y0 > b.y1 || std::max(w.x0, b.x0) > std::min(w.x1, b.x1) ||
      std::max(w.y0, b.y0) > std::min(w.y1, b.y1)) {
    dropFlags[k] = 1;
    return;
  }
  bool inside = true;
  // The window is convex, so three corners inside mean the whole face is inside.
  for (int32_t v : f.v) inside = inside && Contains(w, keys[v].x, keys[v].y);
  if (inside) return;
  buffer.ClipTriangle(f, meshRows[k], 0);
  dropFlags[k] = 1;
}

// Numbers from 0 up are shared vertices; negative ones are this buffer's own points, -1 being its
// first and -2 its second. This lets workers make points without touching the shared array.
Vector ClipBuffer::Position(int32_t v) const { return v >= 0 ? cache->vertices[v] : newPoints[-1 - v]; }

int32_t ClipBuffer::AddPoint(const Vector& p) {
  newPoints.Append(p);
  newKeys.Append(KeyOf(p));
  return -newPoints.Count();
}

// Cuts the triangle by plane d and passes the pieces on to the next plane; what is left after the
// fourth goes into the buffer. A cut makes at most two pieces.
void ClipBuffer::ClipTriangle(const MeshFace& tri, int32_t row, int d) {
  if (d >= 4) {
    newFaces.Append(tri);
    newRows.Append(row);
    return;
  }
  const Vector& n = cache->planes[d];
  const int32_t v0 = tri.v[0], v1 = tri.v[1], v2 = tri.v[2];
  // Copies, not references: AddPoint below may move newPoints while these are still in use.
  const Vector p0 = Position(v0), p1 = Position(v1), p2 = Position(v2);
  const double s0 = Dot(n, p0), s1 = Dot(n, p1), s2 = Dot(n, p2);
  // One bit per vertex strictly inside. Sides 1, -1 and 2 give 1 + 4 = 5: vertex 1 is cut off, and
  // the remaining four-sided piece becomes (X01, X12, v2) and (v0, X01, v2). The table keeps the
  // winding of the input.
  const int code = (s0 > 0) + 2 * (s1 > 0) + 4 * (s2 > 0);
  if (code == 0) return;
  if (code == 7) {
    ClipTriangle(tri, row, d + 1);
    return;
  }
  // Output triangles per inside code: 0-2 the input vertices, 3 X01, 4 X12, 5 X20;
  // -1 ends the list.
  static constexpr int8_t kOut[8][2][3] = {
      {{-1, -1, -1}, {-1, -1, -1}}, {{0, 3, 5}, {-1, -1, -1}}, {{3, 1, 4}, {-1, -1, -1}},
      {{0, 4, 5}, {0, 1, 4}},       {{5, 4, 2}, {-1, -1, -1}}, {{3, 4, 2}, {0, 3, 2}},
      {{3, 1, 5}, {5, 1, 2}},       {{0, 1, 2}, {-1, -1, -1}}};
  const Vector* from[3] = {&p0, &p1, &p2};
  const double side[3] = {s0, s1, s2};
  int32_t num[6] = {v0, v1, v2, 0, 0, 0};
  bool made[3] = {false, false, false};
  // Only the points a case uses are made, each once.
  for (const auto& out : kOut[code]) {
    if (out[0] < 0) break;
    MeshFace t;
    t.flg = tri.flg;
    for (int i = 0; i < 3; ++i) {
      const int w = out[i];
      if (w >= 3 && !made[w - 3]) {
        const int e = w - 3;  // the edge from vertex e to vertex e + 1
        const Vector& a = *from[e];
        const Vector& b = *from[(e + 1) % 3];
        // The crossing point, by the share of the edge covered at side zero: sides 1 and -3 give
        // -1 / -4 = 0.25 of the way from a to b. The table names only edges with one end inside
        // and the other not, so the divisor is not zero.
        num[w] = AddPoint(a + (b - a) * (-side[e] / Dot(n, b - a)));
        made[e] = true;
      }
      t.v[i] = num[w];
    }
    ClipTriangle(t, row, d + 1);
  }
}

// Moves a worker's points and faces into the shared arrays. Not for use while workers run, since
// those arrays may be reallocated.
void ClipBuffer::MergeInto() {
  if (newFaces.Count() == 0) return;
  LinearViewShiftCache& c = *cache;
  const int32_t base = c.vertices.Count();
  const int64_t want = int64_t(base) + newPoints.Count();
  if (want > 0x7ffffff0) return;
  const int32_t room = static_cast<int32_t>(std::min<int64_t>(want + want * 3 / 8, 0x7ffffff0));
  c.vertices.SetCount(room);
  c.keys.SetCount(room);
  c.vertices.SetCount(static_cast<int32_t>(want));
  c.keys.SetCount(static_cast<int32_t>(want));
  for (int32_t i = 0; i < newPoints.Count(); ++i) {
    c.vertices[base + i] = newPoints[i];
    c.keys[base + i] = newKeys[i];
  }
  for (int32_t t = 0; t < newFaces.Count(); ++t) {
    MeshFace f = newFaces[t];
    for (int32_t& v : f.v)
      if (v < 0) v = base + (-1 - v);
    VSBox box;
    // A piece is smaller than the face it came from, so it gets a box of its own.
    for (int32_t v : f.v) Extend(box, c.keys[v]);
    const Vector& p0 = c.vertices[f.v[0]];
    const Vector n = Cross(c.vertices[f.v[1]] - p0, c.vertices[f.v[2]] - p0).Normalized();
    c.faces.Append(f);
    c.normals.Append(n);
    c.boxes.Append(box);
    c.meshRows.Append(newRows[t]);
  }
}

// ---- VRViewShiftCache ----

VRViewShiftCache::VRViewShiftCache(SceneDoc* doc, int32_t frame, const Transform& cam, ParallelTaskPool* pool)
    : document(doc) {
  constexpr double pi = std::numbers::pi;
  // Four turns about y for the sides, then two about x for up and down.
  const Vector angles[6] = {{0, 0, 0},      {0, pi / 2, 0}, {0, pi, 0},
                            {0, 3 * pi / 2, 0}, {pi / 2, 0, 0}, {-pi / 2, 0, 0}};
  for (int i = 0; i < 6; ++i) {
    faceRot[i].RotFromAnglesXYZ(angles[i]);
    faceRot[i].SetRow(3, Vector());
    // The transpose inverts a pure rotation, which is why the translation row is cleared on both.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) faceInv[i].m[r][c] = faceRot[i].m[c][r];
    faceInv[i].SetRow(3, Vector());
  }
  // The face's turn comes first and the camera's placement after it, so the six caches share the
  // camera's position and differ in direction.
  for (int i = 0; i < 6; ++i) faces[i] = new LinearViewShiftCache(doc, frame, faceRot[i] * cam, kFaceFov, 1.0, pool);
}

VRViewShiftCache::~VRViewShiftCache() {
  for (LinearViewShiftCache*& f : faces) {
    delete f;
    f = nullptr;
  }
}

void VRViewShiftCache::Build(const Tab<int32_t>& rows) {
  for (LinearViewShiftCache* f : faces) f->Build(rows);
}

// A camera looks along its negative z axis, so the face whose z axis has the lowest dot product
// with d looks most nearly along it. For d = (0, 0, -1) face 0 gives -1 and wins. On a tie the
// lower index is kept.
int VRViewShiftCache::FaceOf(const Vector& d) const {
  int best = 0;
  double bestDot = Dot(d, faceRot[0].Row(2));
  for (int i = 1; i < 6; ++i) {
    const double s = Dot(d, faceRot[i].Row(2));
    if (s < bestDot) {
      bestDot = s;
      best = i;
    }
  }
  return best;
}

int VRViewShiftCache::Lookup(const Vector& d, Vector& hit, int32_t* meshRow) const {
  if (meshRow) *meshRow = -1;
  const int i = FaceOf(d);
  Vector h;
  // The ray is turned into the chosen face's frame for the lookup, and the hit is turned back, so
  // callers stay in the frame of the VR camera. On a miss hit is not written.
  if (!faces[i]->Lookup(RotateVector(d, faceInv[i]), h, meshRow)) return 0;
  hit = RotateVector(h, faceRot[i]);
  return 1;
}
