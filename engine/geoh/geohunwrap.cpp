/*
 * Turns joint weights into vertex colours, draws the mesh's flagged edges in texture space and
 * writes the pixels as a BMP. UnwrapGeoHWeights drives the work: colours are summed over the
 * mesh's parent object and its descendants, face corners become coloured pixel positions, and
 * edges are plotted into a BGR buffer with the top row first. The file is opened only once the
 * picture is complete, and its rows are reversed while writing.
 */
#include "geoh/geohunwrap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>

#include "foundation/safefile.h"
#include "geoh/georows.h"
#include "geoh/geohweights.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

// At this limit the picture takes 32768 * 32768 * 3 bytes, or 3 GiB, which still fits the 32-bit
// size field of the file header.
constexpr int32_t kMaxSide = 32768;

// Components above 1 are stored as 255.
uint8_t Byte(float c) { return static_cast<uint8_t>(std::clamp(std::nearbyint(c * 255.0f), 0.0f, 255.0f)); }

// The met set stops a second visit, so an object reached twice adds its colour once and a cycle
// ends. An object whose tables do not fit the mesh adds nothing, but its children are still
// visited.
void Accum(const SceneDoc& doc, int32_t obj, int32_t mesh, std::vector<float>& colors, std::unordered_set<int32_t>& met) {
  if (!met.insert(obj).second) return;
  if (IsGeoHMeshValid(doc, obj, mesh)) {
    // Red sits in the low byte: 0x0000FF gives (1, 0, 0).
    const int32_t c = ObjectRow(doc, obj).Int(OBJ_COLOR, 0);
    const float rgb[3] = {(c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f};
    for (const GeoHListedWeight& e : ListedGeoHWeights(doc, obj, static_cast<int32_t>(colors.size() / 3)))
      for (int k = 0; k < 3; ++k) colors[3 * static_cast<size_t>(e.vertex) + k] += e.weight * rgb[k];
  }
  for (int32_t c : GeoHChildren(doc, obj)) Accum(doc, c, mesh, colors, met);
}

// The bounds are tested on the doubles because a negative value must not reach the casts to
// size_t.
void Put(std::vector<uint8_t>& bgr, int32_t W, int32_t H, double x, double y, float r, float g, float b) {
  if (x < 0 || y < 0 || x >= W || y >= H) return;
  uint8_t* p = bgr.data() + 3 * (static_cast<size_t>(y) * W + static_cast<size_t>(x));
  p[0] = Byte(b), p[1] = Byte(g), p[2] = Byte(r);
}

// Writes the low byte first whatever the machine's byte order, as BMP fields require.
void Le(uint8_t* p, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

void AccumUnwrapColors(const SceneDoc& doc, int32_t obj, int32_t mesh, std::vector<float>& colors) {
  std::unordered_set<int32_t> met;
  Accum(doc, obj, mesh, colors, met);
}

// Steps one pixel at a time along the longer axis, which leaves no gaps, and swaps the ends so
// that the loop counts upwards. From (0, 0) to (4, 2) the slope is 0.5 and, with halves rounding
// to even, the pixels are (0,0), (1,0), (2,1), (3,2), (4,2).
void DrawUnwrapEdge(const UnwrapPoint& p1, const UnwrapPoint& p2, std::vector<uint8_t>& bgr, int32_t W, int32_t H) {
  const double dx = p2.x - p1.x, dy = p2.y - p1.y;
  const bool alongX = std::abs(dx) >= std::abs(dy);
  const double d1 = alongX ? p1.x : p1.y, d2 = alongX ? p2.x : p2.y;
  const UnwrapPoint& s = d1 <= d2 ? p1 : p2;
  const UnwrapPoint& e = d1 <= d2 ? p2 : p1;
  const double sMain = alongX ? s.x : s.y, sSide = alongX ? s.y : s.x;
  const double eMain = alongX ? e.x : e.y;
  // Coinciding ends give span 0; the guards avoid a division by zero and one pixel is drawn in the
  // colour of s.
  const double span = std::abs(alongX ? dx : dy), slope = span > 0 ? (alongX ? dy / dx : dx / dy) : 0.0;
  for (double m = std::nearbyint(sMain); m <= std::nearbyint(eMain); m += 1) {
    const double side = std::nearbyint(slope * (m - sMain) + sSide);
    const float f = span > 0 ? static_cast<float>((m - sMain) / span) : 0.0f;
    const float r = s.r + f * (e.r - s.r), g = s.g + f * (e.g - s.g), b = s.b + f * (e.b - s.b);
    if (alongX)
      Put(bgr, W, H, m, side, r, g, b);
    else
      Put(bgr, W, H, side, m, r, g, b);
  }
}

bool UnwrapGeoHWeights(const SceneDoc& doc, int32_t mesh, const char* path, int32_t W, int32_t H) {
  if (mesh < 0 || !geoh::IsRow(doc, A_MESH, mesh) || MeshRow(doc, mesh).TexCoordCount() == 0) return false;
  if (W < 1 || H < 1 || W > kMaxSide || H > kMaxSide || !path) return false;
  const int32_t nv = zv::NMeshVtx(doc, mesh), nt = MeshRow(doc, mesh).TexCoordCount();
  std::vector<float> colors(3 * static_cast<size_t>(std::max(nv, 0)), 0.0f);
  const int32_t o = MeshRow(doc, mesh).Parent();
  if (geoh::IsRow(doc, A_OBJECT, o)) {
    AccumUnwrapColors(doc, o, mesh, colors);
    // Dims the vertices the parent object itself lists, including what descendants added to them:
    // a component of 1.0 becomes 0.35.
    for (int32_t i = 0; i < GeoHVertexCount(doc, o); ++i) {
      const int32_t v = GeoHVertexAt(doc, o, i);
      if (v >= 0 && v < nv)
        for (int k = 0; k < 3; ++k) colors[3 * static_cast<size_t>(v) + k] *= 0.35f;
    }
  }
  std::vector<uint8_t> bgr(3 * static_cast<size_t>(W) * H, 0);
  // Texture y grows upwards while buffer rows grow downwards, hence 1 - y. In a 256 x 256 image
  // (0.5, 0.75) lands on column 128, row 64.
  auto corner = [&](int32_t v) {
    UnwrapPoint p;
    const Point uv = v < nt ? zv::GetMeshTexCo(doc, mesh, v) : Point();
    p.x = std::floor(uv.x * W), p.y = std::floor((1.0 - uv.y) * H);
    p.r = colors[3 * static_cast<size_t>(v)], p.g = colors[3 * static_cast<size_t>(v) + 1],
    p.b = colors[3 * static_cast<size_t>(v) + 2];
    return p;
  };
  const int32_t nf = zv::NMeshFace(doc, mesh);
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace face = zv::GetMeshFace(doc, mesh, f);
    bool inside = true;
    for (int k = 0; k < 3; ++k) inside = inside && face.v[k] >= 0 && face.v[k] < nv;
    if (!inside) continue;  // a face naming a vertex outside the mesh
    const UnwrapPoint c[3] = {corner(face.v[0]), corner(face.v[1]), corner(face.v[2])};
    if (face.flg & 1) DrawUnwrapEdge(c[0], c[1], bgr, W, H);
    if (face.flg & 2) DrawUnwrapEdge(c[1], c[2], bgr, W, H);
    if (face.flg & 4) DrawUnwrapEdge(c[0], c[2], bgr, W, H);
  }
  // BMP rows are padded to a multiple of four bytes: W = 5 needs 15 bytes and takes 16.
  const uint32_t rowSize = (3u * static_cast<uint32_t>(W) + 3u) & ~3u;
  const uint64_t size = 54 + static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(H);
  if (size > 0xFFFFFFFFull) return false;
  uint8_t head[54] = {'B', 'M'};
  // Header fields not set here stay 0, which for the compression field means plain pixels. The
  // positive height declares the bottom row first, so the write loop has to run from H - 1 down to
  // 0.
  Le(head + 2, static_cast<uint32_t>(size), 4);
  Le(head + 10, 54, 4);
  Le(head + 14, 40, 4);
  Le(head + 18, static_cast<uint32_t>(W), 4);
  Le(head + 22, static_cast<uint32_t>(H), 4);
  Le(head + 26, 1, 2);
  Le(head + 28, 24, 2);
  SafeFileWriter out;
  FILE* fp = out.Open(path);
  if (!fp) return false;
  bool ok = std::fwrite(head, 1, sizeof head, fp) == sizeof head;
  std::vector<uint8_t> row(rowSize, 0);
  for (int32_t y = H - 1; ok && y >= 0; --y) {
    // Only the first 3 * W bytes are replaced, so the padding stays 0.
    std::copy_n(bgr.data() + 3 * static_cast<size_t>(y) * W, 3 * static_cast<size_t>(W), row.data());
    ok = std::fwrite(row.data(), 1, rowSize, fp) == rowSize;
  }
  if (!ok) {
    out.Abandon();
    return false;
  }
  return out.Commit();
}
