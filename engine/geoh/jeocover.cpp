/*
 * Draws the shown meshes into a reduced grid of cells, so that later code can ask which joint is
 * seen in a cell and how deep it lies. Setup drives the work: it fills the camera values and
 * parent tables, RenderMesh projects vertices, picks faces and cuts them into row spans, and one
 * resolve keeps the nearest span per cell. The masks run after that, because they erase labels
 * already standing in the cells. SurfacePoints and CullHiddenProbes only read the finished labels
 * and depths, so they give results once Setup has run.
 */
#include "geoh/jeocover.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/parallel.h"
#include "geoh/geohnode.h"
#include "geoh/geohpool.h"
#include "geoh/georows.h"
#include "imaging/image.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "roto/outline.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scene/meshrow.h"
#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

using geoh::IsRow;

// ---------------------------------------------------------------- span lists

JeoCoverSpanList::~JeoCoverSpanList() {
  for (int32_t i = 0; i < pageCount; ++i) std::free(pages[i]);
  std::free(pages);
}

JeoCoverSpanList::JeoCoverSpanList(JeoCoverSpanList&& o) noexcept
    : pages(o.pages), pageCount(o.pageCount), pageCapacity(o.pageCapacity), count(o.count) {
  // The source must give up its page table here, or both destructors would free the same pages.
  o.pages = nullptr;
  o.pageCount = o.pageCapacity = o.count = 0;
}

void JeoCoverSpanList::Add(const JeoCoverSpan& s) {
  // After Reset the count starts again at 0 while pageCount stays, so this holds only once all
  // kept pages are full. With two pages kept, span 16384 goes into the second page without an
  // allocation.
  if (count == pageCount * kPage) {
    if (pageCount == pageCapacity) {
      // The page table grows from 0 to 256 entries, then 512, then by three eighths of its size
      // once that exceeds 256. Only pointers move; the spans stay where they are.
      const int32_t grown = pageCapacity + std::max(256, pageCapacity * 3 / 8);
      auto* list = static_cast<JeoCoverSpan**>(std::realloc(pages, sizeof(JeoCoverSpan*) * grown));
      if (!list) throw std::bad_alloc();
      pages = list;
      pageCapacity = grown;
    }
    auto* page = static_cast<JeoCoverSpan*>(std::malloc(sizeof(JeoCoverSpan) * kPage));
    if (!page) throw std::bad_alloc();
    // The page is counted only after its allocation succeeded, so a throw above leaves the list
    // consistent for the destructor.
    pages[pageCount++] = page;
  }
  pages[count / kPage][count % kPage] = s;
  ++count;
}

// ---------------------------------------------------------------- the buffer

JeoCoverBuffer::JeoCoverBuffer(int32_t width, int32_t height, int32_t nworkers)
    : workers(std::max(nworkers, 1)), bufWidth(std::max(width, 1)), bufHeight(std::max(height, 1)) {
  cells.assign(static_cast<size_t>(bufWidth) * bufHeight, JeoCoverCell{});
  // Each worker's box starts inside out, so its first span sets all four limits through plain min
  // and max.
  bounds.assign(workers, {1 << 30, 1 << 30, -(1 << 30), -(1 << 30)});
  bucketCount = 16;
  // The number of row classes is a power of two, since the mask below picks a class by low bits,
  // and at least twice the worker count. 8 workers keep 16 classes, 9 get 32 and 20 get 64.
  if (2 * workers > 16) {
    bucketCount = 32;
    while (bucketCount < 2 * workers) bucketCount *= 2;
  }
  bucketMask = bucketCount - 1;
  lists.reserve(static_cast<size_t>(workers) * bucketCount);
  for (int32_t i = 0; i < workers * bucketCount; ++i) lists.emplace_back();
}

namespace {

// Linear interpolation of an edge at a row.
JeoScreenPt EdgeAt(const JeoScreenPt& p, const JeoScreenPt& q, double y) {
  // Callers pass edges whose ends differ in y; a level edge would divide by zero.
  const double t = (y - p.y) / (q.y - p.y);
  return {p.x + t * (q.x - p.x), y, p.depth + t * (q.depth - p.depth)};
}

}  // namespace

// Sorts the corners by y, then walks the integer rows from ceil(a.y) up to but not including c.y.
// Leaving out the end row gives a row on an edge shared by two stacked triangles to just one of
// them. A triangle from y 1.2 to 4 fills rows 2 and 3.
void JeoCoverBuffer::RasterTriangle(JeoScreenPt a, JeoScreenPt b, JeoScreenPt c, int32_t label, int32_t face,
                                    int32_t w) {
  if (a.y > b.y) std::swap(a, b);
  if (a.y > c.y) std::swap(a, c);
  if (b.y > c.y) std::swap(b, c);
  if (!(c.y >= 0) || !(a.y < bufHeight)) return;  // also drops NaN rows
  if (a.y == b.y && a.x > b.x) std::swap(a, b);
  if (b.y == c.y && b.x > c.x) {
    std::swap(b, c);
    // Needed when all three corners are level: x values 5, 7, 3 become 5, 3, 7 and then 3, 5, 7,
    // so the spans below run from left to right.
    if (a.y == b.y && a.x > b.x) std::swap(a, b);
  }
  if (a.y == c.y) {
    // A level triangle has no height to walk. It is seen only if it lies exactly on a row centre,
    // and then its three edges are laid down as spans.
    if (a.y == std::floor(a.y)) {
      AddSpan(a, b, label, face, w);
      AddSpan(a, c, label, face, w);
      AddSpan(b, c, label, face, w);
    }
    return;
  }
  // Rows above the buffer add nothing; start at the first inside.
  const double y0 = std::max(std::ceil(a.y), 0.0);
  const double yEnd = std::min(c.y, static_cast<double>(bufHeight));
  if (a.y == b.y) {
    for (double y = y0; y < yEnd; y += 1) AddSpan(EdgeAt(a, c, y), EdgeAt(b, c, y), label, face, w);
  } else if (b.y == c.y) {
    for (double y = y0; y < yEnd; y += 1) AddSpan(EdgeAt(a, b, y), EdgeAt(a, c, y), label, face, w);
  } else {
    // The x of the long edge a-c at the row of b. If b lies to its right, the long edge is the
    // left end of every span, otherwise the right end; AddSpan relies on that order.
    const double xL = a.x + (b.y - a.y) * (c.x - a.x) / (c.y - a.y);
    const bool bRight = b.x > xL;
    for (double y = y0; y < yEnd; y += 1) {
      const JeoScreenPt longEdge = EdgeAt(a, c, y);
      // The short side changes from a-b to b-c at the row of b. In this branch no two corners are
      // level, so neither edge divides by zero.
      const JeoScreenPt shortEdge = y < b.y ? EdgeAt(a, b, y) : EdgeAt(b, c, y);
      if (bRight)
        AddSpan(longEdge, shortEdge, label, face, w);
      else
        AddSpan(shortEdge, longEdge, label, face, w);
    }
  }
}

void JeoCoverBuffer::AddSpan(const JeoScreenPt& left, const JeoScreenPt& right, int32_t label, int32_t face,
                             int32_t w) {
  const double ry = std::floor(left.y + 0.5);
  if (!(ry >= 0) || ry >= bufHeight) return;
  const int32_t row = static_cast<int32_t>(ry);
  // Clamped before conversion, so far-off ends cannot overflow.
  const double fx = std::max(0.0, std::ceil(left.x)), lx = std::min(bufWidth - 1.0, std::floor(right.x));
  // No cell centre lies between the ends, or the span is off the buffer. Ends 3.2 and 3.8 give
  // first 4 and last 3 and add nothing, while 2.3 and 5.7 cover cells 3 to 5.
  if (!(lx >= fx)) return;
  const int32_t first = static_cast<int32_t>(fx), last = static_cast<int32_t>(lx);
  // A span of no width (both ends in one column) takes the left depth.
  const double s = right.x != left.x ? (right.depth - left.depth) / (right.x - left.x) : 0.0;
  // Depths are moved from the true ends to the first and last cell centres. With ends at x 2.5 and
  // 6.5 and depths 10 and 14, cells 3 and 6 get 10.5 and 13.5, and the step is 1.
  const double dFirst = left.depth + (first - left.x) * s, dLast = left.depth + (last - left.x) * s;
  JeoCoverSpan span;
  if (first == last) {
    span.depth0 = static_cast<float>(std::min(dFirst, dLast));
    span.depthStep = 0.0f;
  } else {
    span.depth0 = static_cast<float>(dFirst);
    span.depthStep = static_cast<float>((dLast - dFirst) / (last - first));
  }
  span.label = label;
  span.face = face;
  span.x = static_cast<uint16_t>(first);
  span.row = static_cast<uint16_t>(row);
  span.length = static_cast<int16_t>(last - first + 1);
  // Rows with equal low bits share a list: with 16 classes, rows 3, 19 and 35 all go to class 3.
  // Worker w touches only its own lists and bounds, so rasterising needs no lock.
  List(row & bucketMask, w).Add(span);
  auto& b = bounds[w];
  b[0] = std::min(b[0], first);
  b[1] = std::min(b[1], row);
  b[2] = std::max(b[2], last);
  b[3] = std::max(b[3], row);
}

// Different classes never hold the same row, so classes can be resolved at the same time although
// they write one cell array. Lists are read in worker order, and the strict comparison keeps the
// earlier span at equal depth.
void JeoCoverBuffer::ResolveBucket(int32_t r) {
  for (int32_t w = 0; w < workers; ++w) {
    const JeoCoverSpanList& list = List(r, w);
    for (int32_t n = 0; n < list.count; ++n) {
      const JeoCoverSpan& s = list[n];
      JeoCoverCell* cell = &Cell(s.x, s.row);
      float z = s.depth0;
      for (int32_t c = 0; c < s.length; ++c, z += s.depthStep)
        if (z < cell[c].depth) cell[c] = {s.label, s.face, z};
    }
  }
}

// Resolves one row class per item.
class ParallelJeoFragRenderTask : public ParallelTask {
 public:
  explicit ParallelJeoFragRenderTask(JeoCoverBuffer& b) : buf(b) {}
  void Run(int first, int count, int) override {
    for (int r = first; r < first + count; ++r) buf.ResolveBucket(r);
  }
  JeoCoverBuffer& buf;
};

namespace {

using geoh::PoolWorkers;
using geoh::RunOn;

}  // namespace

void JeoCoverBuffer::Resolve(ParallelTaskPool* pool) {
  ParallelJeoFragRenderTask task(*this);
  RunOn(pool, task, bucketCount, 1);
  ClearSpans();
}

void JeoCoverBuffer::ClearSpans() {
  for (JeoCoverSpanList& l : lists) l.Reset();
}

// ---------------------------------------------------------------- mesh passes

namespace {

// The per-mesh buffers of one render.
struct JeoMeshPass {
  int32_t V = 0, F = 0;
  const float* posF = nullptr;
  const double* posD = nullptr;
  const MeshFace* faces = nullptr;
  std::vector<float> screen;    // x, y, depth per vertex
  std::vector<float> view;      // x, y, z, unused per vertex
  std::vector<uint8_t> visible;  // bit per vertex
  std::vector<uint8_t> faceBits;  // bit per face, empty when back faces are drawn
  std::vector<int32_t> labels;
  // The rows of Td in floats, three per row, with the translation in T[9] to T[11].
  float T[12];
  Transform Td;
  bool doubleProduct = false;
  float projX = 1, projY = -1, projZ = -1;
  float nearZ = 0;
  float anaDist = 0;
  float halfW = 0, halfH = 0, cU = 0, cV = 0;
  bool flip = false;
  // Vertex 13 is bit 5 of byte 1.
  bool Visible(int32_t v) const { return (visible[v >> 3] >> (v & 7)) & 1; }
};

// A multiple of 8, so a block owns whole bytes of the visible bits. Two workers sharing a byte
// could lose each other's updates.
constexpr int32_t kBlock = 64;

// Rounds up to a multiple of m: 70 with m 64 gives 128, and 0 stays 0.
int32_t RoundUp(int64_t n, int32_t m) { return static_cast<int32_t>((n + m - 1) / m * m); }

}  // namespace

// Transforms and projects vertices in blocks of 64.
class ParallelJMeshVertex : public ParallelTask {
 public:
  explicit ParallelJMeshVertex(JeoMeshPass& p) : m(p) {}
  void Run(int first, int count, int) override {
    const int end = std::min(first + count, m.V);
    for (int b = first; b < end; b += kBlock) Block(b, std::min(kBlock, end - b));
  }
  void Block(int b, int n) {
    alignas(64) float vx[kBlock], vy[kBlock], vz[kBlock];
    // The fast path needs float positions. The other path multiplies in double and narrows only
    // the camera-space result, which keeps precision when world coordinates are large; it reads
    // the double positions if there are any.
    if (m.posF && !m.doubleProduct) {
      const float* T = m.T;
      const float* p = m.posF + 3 * static_cast<size_t>(b);
      for (int i = 0; i < n; ++i) {
        const float x = p[3 * i], y = p[3 * i + 1], z = p[3 * i + 2];
        vx[i] = x * T[0] + y * T[3] + z * T[6] + T[9];
        vy[i] = x * T[1] + y * T[4] + z * T[7] + T[10];
        vz[i] = x * T[2] + y * T[5] + z * T[8] + T[11];
      }
    } else {
      const Transform& T = m.Td;
      for (int i = 0; i < n; ++i) {
        const size_t k = 3 * static_cast<size_t>(b + i);
        const Vector p = m.posD ? Vector(m.posD[k], m.posD[k + 1], m.posD[k + 2]) : Vector(m.posF[k], m.posF[k + 1], m.posF[k + 2]);
        const Vector q = p * T;
        vx[i] = static_cast<float>(q.x), vy[i] = static_cast<float>(q.y), vz[i] = static_cast<float>(q.z);
      }
    }
    for (int i = 0; i < n; ++i) {
      // The camera looks down its negative z, so with projZ at -1 a point in front has a positive
      // D. This D, not divided by anything, is also the depth the cells compare.
      const float X = vx[i] * m.projX, Y = vy[i] * m.projY, D = vz[i] * m.projZ;
      bool vis = D > m.nearZ;
      // A zero depth is divided by 1 to keep the numbers finite. With a near distance of 0 or
      // more, such a vertex is already marked hidden.
      const float x = X / (D == 0.0f ? 1.0f : D);
      float y;
      // With a nonzero anaDist the vertical divides by a depth shifted by that distance while the
      // horizontal keeps D, and both depths must pass the near limit.
      if (m.anaDist != 0.0f) {
        const float D2 = D + m.anaDist;
        vis = vis && D2 > m.nearZ;
        y = Y / (D2 == 0.0f ? 1.0f : D2);
      } else {
        y = Y / (D == 0.0f ? 1.0f : D);
      }
      const float sx = x * m.halfW + m.cU, sy = y * m.halfH + m.cV;
      // A NaN fails these comparisons, so it hides the vertex as well.
      vis = vis && sx >= -30000.0f && sx <= 30000.0f && sy >= -30000.0f && sy <= 30000.0f;
      const size_t v = static_cast<size_t>(b + i);
      m.screen[3 * v] = sx, m.screen[3 * v + 1] = sy, m.screen[3 * v + 2] = D;
      m.view[4 * v] = vx[i], m.view[4 * v + 1] = vy[i], m.view[4 * v + 2] = vz[i], m.view[4 * v + 3] = 1.0f;
      const uint8_t bit = static_cast<uint8_t>(1u << (v & 7));
      if (vis)
        m.visible[v >> 3] |= bit;
      else
        m.visible[v >> 3] &= static_cast<uint8_t>(~bit);
    }
  }
  JeoMeshPass& m;
};

namespace {

// Face indices come from the scene and are used unchecked to index view, screen and labels, so
// this test has to come before any such access.
bool FaceInMesh(const MeshFace& f, int32_t V) {
  return f.v[0] >= 0 && f.v[0] < V && f.v[1] >= 0 && f.v[1] < V && f.v[2] >= 0 && f.v[2] < V;
}

}  // namespace

// Sets the bit of every front-facing face whose vertices are all visible.
class ParallelJeoBackhand : public ParallelTask {
 public:
  explicit ParallelJeoBackhand(JeoMeshPass& p) : m(p) {}
  void Run(int first, int count, int) override {
    const float s = m.flip ? -1.0f : 1.0f;
    for (int f = first; f < first + count; ++f) {
      const MeshFace& fc = m.faces[f];
      if (!FaceInMesh(fc, m.V) || !m.Visible(fc.v[0]) || !m.Visible(fc.v[1]) || !m.Visible(fc.v[2])) continue;
      const float* a = &m.view[4 * static_cast<size_t>(fc.v[0])];
      const float* b = &m.view[4 * static_cast<size_t>(fc.v[1])];
      const float* c = &m.view[4 * static_cast<size_t>(fc.v[2])];
      const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
      const float e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
      const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
      const float ctr[3] = {(a[0] + b[0] + c[0]) / 3.0f, (a[1] + b[1] + c[1]) / 3.0f, (a[2] + b[2] + c[2]) / 3.0f};
      // In camera space the eye is the origin, so the normal points towards it when its product
      // with the centre is negative. Corners (0,0,-5), (1,0,-5), (0,1,-5) give normal (0,0,1) and
      // -5, so the face is drawn; with flip it gives 5 and is dropped. Edge-on faces give 0 and
      // stay.
      if (s * (n[0] * ctr[0] + n[1] * ctr[1] + n[2] * ctr[2]) <= 0.0f)
        m.faceBits[f >> 3] |= static_cast<uint8_t>(1u << (f & 7));
    }
  }
  JeoMeshPass& m;
};

// Hands every drawn face of one joint to the rasteriser of its worker.
class ParallelJeoFaceLift : public ParallelTask {
 public:
  ParallelJeoFaceLift(JeoMeshPass& p, JeoCoverBuffer& b) : m(p), buf(b) {}
  void Run(int first, int count, int worker) override {
    for (int f = first; f < first + count; ++f) {
      const MeshFace& fc = m.faces[f];
      if (!FaceInMesh(fc, m.V)) continue;  // a scene file's face outside the mesh
      const int32_t i = fc.v[0], j = fc.v[1], k = fc.v[2];
      // The face bits already include the visibility of all three corners; without them the
      // corners are tested here. A face with one hidden corner is dropped whole, not clipped.
      if (!m.faceBits.empty()) {
        if (!((m.faceBits[f >> 3] >> (f & 7)) & 1)) continue;
      } else if (!m.Visible(i) || !m.Visible(j) || !m.Visible(k)) {
        continue;
      }
      const int32_t label = m.labels[i];
      // Faces across a seam between joints are left out. Faces whose corners all carry -1 are
      // still drawn, so they hide joints behind them while belonging to none.
      if (m.labels[j] != label || m.labels[k] != label) continue;
      buf.RasterTriangle(Pt(i), Pt(j), Pt(k), label, f, worker);
    }
  }
  JeoScreenPt Pt(int32_t v) const {
    const float* s = &m.screen[3 * static_cast<size_t>(v)];
    return {s[0], s[1], s[2]};
  }
  JeoMeshPass& m;
  JeoCoverBuffer& buf;
};

// Walks the joints below the mesh's parent breadth first and gives each vertex the last joint that
// claims it, so a deeper joint overrides its ancestors.
void JeoCoverage::VertexLabels(int32_t mesh, int32_t V, std::vector<int32_t>& labels) {
  SceneDoc& d = *doc;
  const int32_t P = MeshRow(d, mesh).Parent();
  // A mesh without a parent object gets a label past all object rows, for example 12 for mesh 2
  // among 10 objects. It matches no joint but still covers what is behind it.
  if (P < 0 || P >= objectCount) {
    labels.assign(V, mesh + objectCount);
    return;
  }
  labels.assign(V, -1);
  queue.clear();
  queue.push_back(P);
  std::vector<uint8_t> met(objectCount, 0);
  met[P] = 1;
  for (size_t q = 0; q < queue.size(); ++q) {
    const int32_t e = queue[q];
    // A child with a mesh of its own is not entered, so it and the joints reached through it do
    // not label this mesh. Children are queued before the tests below, so a joint without vertices
    // still passes the walk on.
    for (int32_t i = 0; i < objectCount; ++i)
      if (geohParent[i] == e && meshOf[i] < 0 && !met[i]) met[i] = 1, queue.push_back(i);  // a cycle is walked once
    const int32_t nv = ObjectRow(d, e).GeoHVertexCount();
    if (nv == 0 || !IsGeoHMeshValid(d, e, mesh)) continue;
    // Weights count only when there is one per listed vertex; otherwise every listed vertex is
    // claimed in full.
    const bool weighted = ObjectRow(d, e).GeoHWeightCount() == nv;
    for (int32_t n = 0; n < nv; ++n) {
      const int32_t k = ObjectRow(d, e).GeoHVertex(n);
      if (k < 0 || k >= V) continue;
      if (weighted) {
        float w = 0;
        w = ObjectRow(d, e).GeoHWeight(n);
        // Only practically full weights claim a vertex: 1.0 passes, 0.99 does not, and a NaN fails
        // too.
        if (!(w > 254.5f / 255.0f)) continue;
      }
      labels[k] = e;
    }
  }
  // Applied last, so it overrides every joint's claim.
  const int32_t nd = ObjectRow(d, P).DontTrackCount();  // the do-not-track list
  for (int32_t n = 0; n < nd; ++n) {
    const int32_t k = ObjectRow(d, P).DontTrack(n);
    if (k >= 0 && k < V) labels[k] = -1;
  }
}

// Runs three passes in a fixed order: vertices, then facing, then faces. Each reads what the one
// before it wrote. The spans stay in the buffer's lists until Setup resolves them, so several
// meshes can be rendered before one resolve.
void JeoCoverage::RenderMesh(int32_t mesh, int32_t fr) {
  SceneDoc& d = *doc;
  GMCache cache(d, mesh, fr, pool);
  if (!cache.Usable() || !cache.Update(false)) return;
  JeoMeshPass m;
  m.V = cache.vertexCount;
  m.F = cache.faceCount;
  if (m.V == 0 || m.F == 0) return;
  m.faces = MeshRow(d, mesh).FaceRecords();
  if (!m.faces) return;
  m.posF = cache.posF.get();
  m.posD = cache.posD.get();
  VertexLabels(mesh, m.V, m.labels);
  // Points are row vectors, so the mesh's world transform applies first and the camera's inverse
  // second.
  m.Td = zv::GetMeshWTrans(d, mesh, fr) * cameraInverse;
  const Vector rows[4] = {m.Td.Row(0), m.Td.Row(1), m.Td.Row(2), m.Td.Row(3)};
  for (int r = 0; r < 4; ++r)
    m.T[3 * r] = static_cast<float>(rows[r].x), m.T[3 * r + 1] = static_cast<float>(rows[r].y),
           m.T[3 * r + 2] = static_cast<float>(rows[r].z);
  m.doubleProduct = !m.posF || CityModels.load() != 0;
  m.projX = static_cast<float>(projX), m.projY = static_cast<float>(projY), m.projZ = static_cast<float>(projZ);
  m.nearZ = static_cast<float>(std::abs(projZ) * nearDist);
  m.anaDist = static_cast<float>(anaDist);
  m.halfW = halfWidth, m.halfH = halfHeight, m.cU = centreU, m.cV = centreV;
  m.flip = MeshRow(d, mesh).NormalsInward();
  // Storage is padded to whole blocks, which also makes the bit array a whole number of bytes.
  const int32_t Va = RoundUp(m.V, kBlock);
  m.screen.assign(3 * static_cast<size_t>(Va), 0.0f);
  m.view.assign(4 * static_cast<size_t>(Va), 0.0f);
  m.visible.assign(Va / 8, 0);
  const int32_t workers = buffer->workers;
  {
    ParallelJMeshVertex task(m);
    // The grain is a multiple of 64, so ranges cut at it do not split a byte of the visible bits.
    // 100000 vertices on 8 workers give 3125, rounded up to 3136.
    RunOn(pool, task, m.V, std::max(1024, RoundUp(m.V / (4 * workers), kBlock)));
  }
  if (!MeshRow(d, mesh).BackFaces()) {
    m.faceBits.assign((static_cast<size_t>(m.F) + 7) / 8, 0);
    ParallelJeoBackhand task(m);
    // The grain is a multiple of 8 for the same reason, as eight faces share a byte of faceBits.
    RunOn(pool, task, m.F, std::max(1024, RoundUp(m.F / (8 * workers), 8)));
  }
  ParallelJeoFaceLift lift(m, *buffer);
  RunOn(pool, lift, m.F, std::max(1024, RoundUp(m.F / (4 * workers), 8)));
}

// ---------------------------------------------------------------- set-up and masks

void JeoCoverage::Setup(SceneDoc& d, int32_t effort, int32_t cam, int32_t fr) {
  doc = &d;
  camera = cam;
  frame = fr;
  // An effort below 1 would divide by zero or make negative sizes.
  const int32_t e = std::max(effort, 1);
  shot = ObjectRow(d, cam).Shot();
  ShotCacheTable& shots = DocShotCacheTable(d);
  // A camera without a shot leaves the image size at 0, and the buffer then shrinks to a single
  // cell.
  imageWidth = shot >= 0 ? ShotImageWidth(shots, shot) : 0;
  imageHeight = shot >= 0 ? ShotImageHeight(shots, shot) : 0;
  width = std::max(imageWidth / e, 1);
  height = std::max(imageHeight / e, 1);
  // Half the preference's share of the image height, in cells. At the default 0.075, height 1080
  // and effort 4 this is 10.125, rounded to 10.
  margin = std::max(static_cast<int32_t>(std::rint(0.5 * PrefDouble(PREF_geoMargin, 0.075) * imageHeight / e)), 1);
  slope = SceneRow(d).Dbl(SCENE_GEOH_SLOPE, PrefDouble(PREF_geoSlope, 4.0));
  objectCount = TableRows(d, A_OBJECT);
  meshCount = TableRows(d, A_MESH);
  aspect = ShotRow(d, shot).Aspect(1.0);
  nearDist = ScenePNear(d, ObjectRow(d, cam).Dbl(OBJ_WLDSZ, 0.0));
  fov = 0;
  GetObjFov(d, cam, fr, fov);
  const double t = std::tan(fov * 0.5);
  // A view angle of 0 would give an infinite focal length, so 1 is used. An angle of 90 degrees
  // also gives 1.
  focal = t != 0 ? 1.0 / t : 1.0;
  // The minus on y turns the camera's upward axis into rows that run down.
  projX = focal, projY = -focal * aspect, projZ = -1;
  anaDist = GetObjAnaDist(d, cam, fr);
  KeyedTransform kt;
  GetObjTransform(d, cam, fr, kt, 2);
  cameraPose = kt.xf;
  cameraInverse = Transform::Inverse(cameraPose);
  halfWidth = width / 2.0f, halfHeight = height / 2.0f;
  // Half a cell less than the middle, because cell centres are at integers. At width 480,
  // projected x from -1 to 1 maps to -0.5 to 479.5, exactly the 480 cells.
  centreU = halfWidth - 0.5f, centreV = halfHeight - 0.5f;
  buffer = std::make_unique<JeoCoverBuffer>(width, height, PoolWorkers(pool));

  // These two tables must be complete before the first RenderMesh, since VertexLabels walks them.
  geohParent.assign(objectCount, -1);
  meshOf.assign(objectCount, -1);
  for (int32_t o = 0; o < objectCount; ++o)
    if (IsGeoHObj(d, o)) geohParent[o] = GetGeoHParent(d, o);
  for (int32_t m = 0; m < meshCount; ++m) {
    if (!IsRow(d, A_MESH, m)) continue;
    const int32_t p = MeshRow(d, m).Parent();
    if (p >= 0 && p < objectCount) meshOf[p] = m;
  }

  for (int32_t m = 0; m < meshCount; ++m)
    if (IsRow(d, A_MESH, m) && MeshRow(d, m).Int(MESH_SHOW, 0) != 0) RenderMesh(m, fr);
  // Must come between the meshes and the masks: spans resolved later would put labels back into
  // cleared cells.
  buffer->Resolve(pool);

  const int32_t splines = d.GetSafeCount(A_SPLINE);
  for (int32_t s = 0; s < splines; ++s) {
    if (!IsRow(d, A_SPLINE, s) || TableRow(d, A_SPLINE, s).Int(SPLINE_SHOT, -1) != shot) continue;
    // Only splines of this shot that are tied to no object and not ignored act as masks.
    if (TableRow(d, A_SPLINE, s).Int(SPLINE_OBJ, -1) != -1 || TableRow(d, A_SPLINE, s).Int(SPLINE_IGNORE, 0) != 0) continue;
    if (IsSplineEnabled(d, s, fr)) MaskSpline(s, fr);
  }
  const int32_t polarity = ShotRow(d, shot).Int(SHOT_SETTING116, 0);  // the shot's alpha polarity
  if (polarity != 0) MaskAlpha(polarity, fr);
}

namespace {

// Clears the labels between pairs of a row's crossings.
class JeoGarbageTask : public ParallelTask {
 public:
  JeoGarbageTask(JeoCoverBuffer& b, const std::vector<std::vector<double>>& r) : buf(b), rows(r) {}
  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      const std::vector<double>& xs = rows[y];
      // Crossings are taken in pairs, inside between the first and second, and so on; an odd one
      // at the end is ignored. A pair 2.3 and 5.7 clears cells 3 to 5.
      for (size_t i = 0; i + 1 < xs.size(); i += 2) {
        const double c0 = std::max(0.0, std::ceil(xs[i])), c1 = std::min(std::floor(xs[i + 1]), buf.bufWidth - 1.0);
        // Only the label goes. Face and depth stay, so neighbouring cells can still be compared
        // with this one.
        for (double x = c0; x <= c1; x += 1) buf.Cell(static_cast<int32_t>(x), y).label = -1;
      }
    }
  }
  JeoCoverBuffer& buf;
  const std::vector<std::vector<double>>& rows;
};

// Clears the labels of cells whose alpha says so, reading one image row per cell row.
class JeoAlphaTask : public ParallelTask {
 public:
  JeoAlphaTask(JeoCoverBuffer& b, ImgBuffer& i, bool ex, int32_t W, int32_t H, int32_t workers)
      : buf(b), img(i), exclude(ex), imgW(W), imgH(H), rowBytes(static_cast<size_t>(W)), scratch(rowBytes * workers) {}
  void Run(int first, int count, int worker) override {
    uint8_t* row = scratch.data() + rowBytes * worker;
    for (int y = first; y < first + count; ++y) {
      // Maps the centre of the cell row to the nearest image row. With 270 cell rows over 1080
      // image rows, row 1 gives 5.5 and reads row 6.
      const double iy = std::rint((y + 0.5) / buf.bufHeight * imgH - 0.5);
      img.GetMaskRow(0, static_cast<int>(std::clamp(iy, 0.0, imgH - 1.0)), imgW, row);
      for (int32_t x = 0; x < buf.bufWidth; ++x) {
        const double ix = std::clamp(std::rint((x + 0.5) / buf.bufWidth * imgW - 0.5), 0.0, imgW - 1.0);
        const bool opaque = row[static_cast<size_t>(ix)] >= 128;
        if (opaque == exclude) buf.Cell(x, y).label = -1;
      }
    }
  }
  JeoCoverBuffer& buf;
  ImgBuffer& img;
  bool exclude;
  int32_t imgW, imgH;
  // Must stay declared before scratch, whose size is computed from it during construction.
  size_t rowBytes;
  std::vector<uint8_t> scratch;
};

}  // namespace

void JeoCoverage::MaskSpline(int32_t spline, int32_t fr) {
  SplineOutline outline;
  EvalSplineOutline(outline, *doc, spline, fr, 0.001);
  // Fewer than three points enclose no area, but the outline is still released below.
  if (outline.points.size() >= 3) {
    const std::vector<std::vector<double>> rows = outline.RowCrossings(width, height, aspect);
    JeoGarbageTask task(*buffer, rows);
    RunOn(pool, task, std::min(height, static_cast<int32_t>(rows.size())), 4);
  }
  FreeSplineShape(outline);
}

void JeoCoverage::MaskAlpha(int32_t polarity, int32_t fr) {
  if (polarity != 1 && polarity != 2) return;
  ImgBuffer* img = FetchShotFrameAt(DocShotCacheTable(*doc), shot, fr);
  if (!img) return;
  ApplyAlpha(polarity, *img);
  img->Release();
}

void JeoCoverage::ApplyAlpha(int32_t polarity, ImgBuffer& img) {
  if ((polarity != 1 && polarity != 2) || img.MaskState() != 1 || img.Wid() <= 0 || img.Hei() <= 0) return;
  JeoAlphaTask task(*buffer, img, polarity == 2, img.Wid(), img.Hei(), buffer->workers);
  RunOn(pool, task, buffer->bufHeight, 8);
}

void JeoCoverage::SurfacePoints(int32_t object, std::vector<Vector>& points) const {
  points.clear();
  if (!buffer) return;
  const JeoCoverBuffer& b = *buffer;
  // The width of a cell at depth 1, times the slope, gives the depth change allowed per unit of
  // depth. At width 480, focal 1 and slope 4 it is about 0.0167, so at depth 100 a side neighbour
  // may differ by about 1.67.
  const double a = std::abs(2.0 / width / focal) * slope;
  const double bb = std::abs(2.0 / height / (focal * aspect)) * slope;
  const double c = std::sqrt(a * a + bb * bb);
  const Vector X = cameraPose.Row(0), Y = cameraPose.Row(1), Z = cameraPose.Row(2), O = cameraPose.Row(3);
  // At least one cell is kept free on every side, because the loop reads all eight neighbours.
  for (int32_t y = std::max(margin, 1); y <= height - margin - 1 && y < height - 1; ++y) {
    for (int32_t x = std::max(margin, 1); x <= width - margin - 1 && x < width - 1; ++x) {
      bool own = true;
      for (int dy = -1; dy <= 1 && own; ++dy)
        for (int dx = -1; dx <= 1 && own; ++dx) own = b.Cell(x + dx, y + dy).label == object;
      if (!own) continue;
      const double D = b.Cell(x, y).depth;
      auto near = [&](int dx, int dy, double lim) { return std::abs(double(b.Cell(x + dx, y + dy).depth) - D) <= D * lim; };
      // A larger jump means an edge or a surface seen at a grazing angle, where the cell's depth
      // is unreliable.
      if (!near(1, 0, a) || !near(-1, 0, a) || !near(0, -1, bb) || !near(0, 1, bb)) continue;
      if (!near(1, 1, c) || !near(-1, 1, c) || !near(1, -1, c) || !near(-1, -1, c)) continue;
      // Undoes the horizontal projection: the cell centre goes back to the -1 to 1 range, then
      // over focal and times depth into camera space.
      const double cx = ((x + 0.5) * 2.0 / width - 1.0) / focal * D;
      const double cy = -((y + 0.5) * 2.0 / height - 1.0) / (focal * aspect) * D;
      const double cz = -D;
      if (points.size() == points.capacity())
        points.reserve(points.size() + std::max<size_t>(128, points.size() * 3 / 8));
      points.push_back(X * cx + Y * cy + Z * cz + O);
    }
  }
}

// ---------------------------------------------------------------- hidden probes

int32_t GeoHNode::CullHiddenProbes(const JeoCoverage& coverage) {
  const JeoCoverBuffer* b = coverage.buffer.get();
  if (!b) return object;
  const int32_t W = b->bufWidth, H = b->bufHeight;
  // An unknown image size becomes 1 so that the mapping below does not divide by zero.
  const double iw = coverage.imageWidth > 0 ? coverage.imageWidth : 1, ih = coverage.imageHeight > 0 ? coverage.imageHeight : 1;
  for (int32_t i = 0; i < probeCount; ++i) {
    if (probeImage.c[i] == 0.0) continue;
    // Takes the probe from image pixels to cells. With 1920 pixels over 480 cells, 101.5 lands in
    // cell 25.
    const double cx = std::nearbyint((probeImage.a[i] + 0.5) * W / iw - 0.5);
    const double cy = std::nearbyint((probeImage.b[i] + 0.5) * H / ih - 0.5);
    // The probe must lie inside the outermost cells, as its neighbours are read next. A NaN
    // position fails here, before it would be converted to an index.
    bool keep = cx > 0 && cx < W - 1 && cy > 0 && cy < H - 1;
    for (int dy = -1; dy <= 1 && keep; ++dy)
      for (int dx = -1; dx <= 1 && keep; ++dx)
        keep = b->Cell(static_cast<int32_t>(cx) + dx, static_cast<int32_t>(cy) + dy).label == object;
    // A zero in c marks the probe as unused. The test goes by label alone, so one foreign or
    // masked cell among the nine is enough.
    if (!keep) probeImage.c[i] = 0.0;
  }
  return object;
}
