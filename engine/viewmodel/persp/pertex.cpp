/*
 * Works out what a perspective view needs to draw textured meshes and camera image screens: which
 * frame to use, texture rectangles and matrices, screen geometry, edit-mesh visibility and the
 * pixels themselves. The geometry and selection helpers are pure functions of their arguments,
 * while the functions taking a SceneDoc read shot and camera settings and fetch images through the
 * shot cache or the screen keyer. MeshProjectedUVBounds yields the image area a mesh covers, in
 * the form MakeProjTexRect takes to size a texture. Pixel fetches report failure by returning
 * false, after clearing the header on entry.
 */
#include "viewmodel/persp/pertex.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "lens/lenseng.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "viewmodel/persp/screenkey.h"

// A negative imageFrame means the image is not tied to a frame. A projFrame of 0 or more forces a
// rebuild on every call, even when the frame is unchanged.
bool MeshTexNeedsRebuild(const MeshTexRec& rec, bool selected, int32_t frame) {
  if (rec.selState != (selected ? 1 : 0)) return true;
  if (rec.imageFrame >= 0 && rec.imageFrame != frame) return true;
  return rec.projFrame >= 0;
}

// Negative codes follow the drawn frame and record it in imageFrame; code -1 records it in
// projFrame too. Code 12 sets only frame = 12, so the other fields keep their defaults.
ShotTexSource MeshTexSourceFor(int32_t code, int32_t drawnFrame) {
  ShotTexSource s;
  s.frame = drawnFrame;
  switch (code) {
    case -4:
      s.image = ShotTexImage::FrameAlpha, s.imageFrame = drawnFrame, s.alpha = true;
      break;
    case -3:
      s.image = ShotTexImage::Matte, s.imageFrame = drawnFrame, s.alpha = true;
      break;
    case -2:
      s.imageFrame = drawnFrame;
      break;
    case -1:
      s.imageFrame = s.projFrame = drawnFrame;
      break;
    default:
      // 0 or more: that frame everywhere; a code below -4 is taken as -2.
      if (code >= 0)
        s.frame = code;
      else
        s.imageFrame = drawnFrame;
      break;
  }
  return s;
}

// Rows are padded to a multiple of 4 bytes: w = 5 gives 15 bytes, stored as 16. The 64-bit product
// keeps large widths from overflowing.
int64_t OwnTexRgbRowBytes(int32_t w) { return (3 * static_cast<int64_t>(w) + 3) / 4 * 4; }

// The format is inferred from byte counts alone, so the order of tests matters. For widths 1 to 3
// a padded RGB row is as long as an RGBA row, and Rgba8 wins.
OwnTexFormat DetectOwnTexFormat(int32_t w, int32_t h, size_t floatBytes, size_t compactBytes) {
  if (w <= 0 || h <= 0) return OwnTexFormat::None;
  const uint64_t n = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
  if (floatBytes == n * 16) return OwnTexFormat::Float4;
  if (compactBytes == n * 4) return OwnTexFormat::Rgba8;
  if (compactBytes == static_cast<uint64_t>(OwnTexRgbRowBytes(w)) * static_cast<uint64_t>(h))
    return OwnTexFormat::Rgb8Padded;
  return OwnTexFormat::None;
}

// Without npot the side becomes a power of two, 16 at the least: 5 gives 16 and 300 gives 512.
int32_t TexSideFor(int32_t side, int32_t maxSize, bool npot) {
  side = std::max(1, std::min(side, std::max(1, maxSize)));
  if (npot) return side;
  int32_t p = 16;
  while (p < side && p < (1 << 30)) p *= 2;
  return p;
}

// Finds the pixel rectangle covering a UV range, and the matrix taking whole-image UVs into the
// texture holding it. With W = 1920, u from 0.25 to 0.5 and a large maxSize, x0 = 479 and width =
// 960 - 479 + 1 = 482. Without npot texW is then 512, the scale 3.75 and the offset -479 / 512. A
// refused input returns before ok is set.
ProjTexRect MakeProjTexRect(int32_t W, int32_t H, double ulo, double vlo, double uhi, double vhi, int32_t maxSize,
                            bool npot) {
  ProjTexRect r;
  if (W <= 0 || H <= 0) return r;
  // NaN would pass the comparisons below, since each is false for it, and then reach the integer
  // casts.
  if (!std::isfinite(ulo) || !std::isfinite(vlo) || !std::isfinite(uhi) || !std::isfinite(vhi)) return r;
  const double u0 = std::max(ulo, 0.0), v0 = std::max(vlo, 0.0), u1 = std::min(uhi, 1.0), v1 = std::min(vhi, 1.0);
  // Reversed, or wholly outside the image.
  if (u1 < u0 || v1 < v0 || u0 > 1.0 || v0 > 1.0 || u1 < 0.0 || v1 < 0.0) return r;
  const double wm = W - 1, hm = H - 1;
  // Floor here and ceil on the far edge widen the rectangle to whole pixels, so partly covered
  // ones are included.
  r.x0 = static_cast<int32_t>(std::floor(u0 * wm));
  r.y0 = static_cast<int32_t>(std::floor(v0 * hm));
  const int32_t lim = std::max(1, maxSize);
  r.width = std::min(static_cast<int32_t>(std::ceil(u1 * wm)) - r.x0 + 1, lim);
  r.height = std::min(static_cast<int32_t>(std::ceil(v1 * hm)) - r.y0 + 1, lim);
  if (r.width <= 0 || r.height <= 0) return r;
  // With npot the texture takes the whole image's size even if the rectangle is smaller, which
  // makes the scale 1.
  r.texW = npot ? W : TexSideFor(r.width, maxSize, false);
  r.texH = npot ? H : TexSideFor(r.height, maxSize, false);
  // s' = (s W - x0) / texW, t' = (t H - y0) / texH.
  std::fill(r.matrix, r.matrix + 16, 0.0f);
  r.matrix[0] = static_cast<float>(static_cast<double>(W) / r.texW);
  r.matrix[5] = static_cast<float>(static_cast<double>(H) / r.texH);
  r.matrix[10] = 1.0f;
  r.matrix[12] = static_cast<float>(-static_cast<double>(r.x0) / r.texW);
  r.matrix[13] = static_cast<float>(-static_cast<double>(r.y0) / r.texH);
  r.matrix[15] = 1.0f;
  r.ok = true;
  return r;
}

namespace {

// c = a b, all column-major.
void Mul4(const double a[16], const double b[16], double c[16]) {
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 4; ++row) {
      double s = 0;
      // c is written while a and b are still being read, so it must not be the same array as
      // either.
      for (int k = 0; k < 4; ++k) s += a[k * 4 + row] * b[col * 4 + k];
      c[col * 4 + row] = s;
    }
}

}  // namespace

// Builds bias x projection x meshToCam, taking a mesh point straight to homogeneous texture
// coordinates; the caller divides by the fourth component. The layout is column-major, as
// MeshProjectedUVBounds reads it. f must differ from n, and fovRad must lie strictly between 0 and
// pi.
void MeshProjectionPlanes(double fovRad, double aspect, double n, double f, const float meshToCam[16], float out[16]) {
  // The angle is horizontal, so the vertical scale is multiplied by aspect. At 90 degrees g is 1,
  // and aspect 1.5 gives P[5] = 1.5.
  const double g = 1.0 / std::tan(fovRad / 2);
  double P[16] = {};
  P[0] = g;
  P[5] = aspect * g;
  P[10] = -(f + n) / (f - n);
  P[11] = -1;
  P[14] = -2 * f * n / (f - n);
  // Maps -1..1 to 0..1. The 0.5 offsets sit in the last column, so they are scaled by w and
  // survive the later divide.
  double B[16] = {0.5, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 0.5, 0, 0.5, 0.5, 0.5, 1};
  double M[16], BP[16], R[16];
  for (int i = 0; i < 16; ++i) M[i] = meshToCam[i];
  Mul4(B, P, BP);
  Mul4(BP, M, R);
  for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(R[i]);
}

// The lower bound keeps the divisions by cols and rows in the screen builders from dividing by
// zero; the upper one limits mesh size.
int32_t ScreenGridCount(int32_t n) { return std::clamp(n, 1, 512); }

namespace {

// Expects cols and rows to be set and the vertices stored row by row, cols + 1 to a row. With 32
// columns the first cell gives (33, 34, 0) and (34, 1, 0). Both run counter-clockwise as seen from
// the camera.
void ScreenTriangles(ScreenMesh& m) {
  const uint32_t C = static_cast<uint32_t>(m.cols);
  m.tris.clear();
  m.tris.reserve(6 * static_cast<size_t>(m.cols) * m.rows);
  for (uint32_t j = 1; j <= static_cast<uint32_t>(m.rows); ++j)
    for (uint32_t k = 0; k < C; ++k) {
      const uint32_t b = (j - 1) * (C + 1) + k;
      m.tris.insert(m.tris.end(), {b + C + 1, b + C + 2, b, b + C + 2, b + 1, b});
    }
}

}  // namespace

// Lays a grid across the plane z = -D, where s is the tangent of half the horizontal angle. Row 0
// is the top, so v is negated for y and t starts at 1. With s = 1, D = 10 and aspect 2 the first
// vertex is (-10, 5, -10).
ScreenMesh MakeFlatScreen(int32_t hgrid, int32_t vgrid, double s, double D, double aspect,
                          const ScreenUndistort& undistort) {
  ScreenMesh m;
  m.cols = ScreenGridCount(hgrid);
  m.rows = ScreenGridCount(vgrid);
  const double a = aspect > 0 && std::isfinite(aspect) ? aspect : 1.0;
  const size_t nv = static_cast<size_t>(m.cols + 1) * (m.rows + 1);
  m.xyz.reserve(3 * nv);
  m.st.reserve(2 * nv);
  for (int32_t j = 0; j <= m.rows; ++j)
    for (int32_t k = 0; k <= m.cols; ++k) {
      double u = (static_cast<double>(k) / m.cols - 0.5) * 2, v = (static_cast<double>(j) / m.rows - 0.5) * 2;
      // Only the position moves. The texture coordinates below still come from the regular grid,
      // and that difference is what straightens the image.
      if (undistort) undistort(u, v);
      m.xyz.insert(m.xyz.end(), {static_cast<float>(u * s * D), static_cast<float>(-v * s * D / a),
                                 static_cast<float>(-D)});
      m.st.insert(m.st.end(), {static_cast<float>(static_cast<double>(k) / m.cols),
                               static_cast<float>(1.0 - static_cast<double>(j) / m.rows)});
    }
  ScreenTriangles(m);
  return m;
}

// Returns null when there is nothing to undo, which MakeFlatScreen takes as no correction. The
// returned function refers to lens without copying it, so lens must outlive it.
ScreenUndistort ScreenLensUndistort(const SolverLensEng& lens, double s) {
  if (!lens.HasDistortion() || !(s > 0) || !std::isfinite(s)) return nullptr;
  const double F = 1.0 / s;
  return [&lens, F](double& u, double& v) {
    const Point p = lens.Undistort(Point(u, v), F);
    u = p.x, v = p.y;
  };
}

bool CameraLensDistorts(const SceneDoc& doc, int32_t camera, int32_t frame) {
  SolverLensParms parms;
  GetObjLensModel(doc, camera, frame, parms);
  return SolverLensEng::HasDistortion(parms);
}

// The range test comes first, so the cache table is only asked about existing rows. A reader width
// of 0 counts as no reader.
bool ShotHasReader(SceneDoc& doc, int32_t shot) {
  return shot >= 0 && shot < TableRows(doc, A_SHOT) && ShotReaderWidth(DocShotCacheTable(doc), shot) > 0;
}

// The lens is a local that the undistort function refers to; this holds because MakeFlatScreen
// finishes using it before returning. The same cleaned-up aspect goes to both the lens and the
// grid, so they agree on proportions.
ScreenMesh MakeCameraScreen(SceneDoc& doc, int32_t camera, int32_t frame, double fov, double aspect) {
  SolverLensParms parms;
  GetObjLensModel(doc, camera, frame, parms);
  const double a = aspect > 0 && std::isfinite(aspect) ? aspect : 1.0;
  const SolverLensEng lens(parms, a);
  auto grid = [&](int32_t attr, int32_t dflt) {
    return ObjectRow(doc, camera).Int(attr, dflt);
  };
  const double s = std::tan(fov / 2);
  return MakeFlatScreen(grid(OBJ_PSCNHGRID, 32), grid(OBJ_PSCNVGRID, 24), s, GetObjPscnDistance(doc, camera, frame), a,
                        ScreenLensUndistort(lens, s));
}

// Wraps the image around a sphere of radius D centred on the camera, with the image centre at (0,
// 0, -D) and row 0 at the top pole. The first and last columns share positions but have s = 0 and
// s = 1, so the texture does not run backwards across the seam. An hgrid of 8 gives 48 columns of
// 7.5 degrees.
ScreenMesh MakeScreenSphere(int32_t hgrid, int32_t vgrid, double D) {
  ScreenMesh m;
  m.cols = 6 * ScreenGridCount(hgrid);
  m.rows = 4 * ScreenGridCount(vgrid);
  const double pi = 3.14159265358979323846;
  const size_t nv = static_cast<size_t>(m.cols + 1) * (m.rows + 1);
  m.xyz.reserve(3 * nv);
  m.st.reserve(2 * nv);
  for (int32_t j = 0; j <= m.rows; ++j)
    for (int32_t k = 0; k <= m.cols; ++k) {
      const double p = (static_cast<double>(j) / m.rows - 0.5) * pi;
      const double q = (static_cast<double>(k) / m.cols - 0.5) * 2 * pi;
      m.xyz.insert(m.xyz.end(), {static_cast<float>(std::cos(p) * std::sin(q) * D), static_cast<float>(-std::sin(p) * D),
                                 static_cast<float>(-std::cos(q) * std::cos(p) * D)});
      m.st.insert(m.st.end(), {static_cast<float>(static_cast<double>(k) / m.cols),
                               static_cast<float>(1.0 - static_cast<double>(j) / m.rows)});
    }
  ScreenTriangles(m);
  return m;
}

// Returns 0 when the pass draws nothing. Mode 2 needs the lock, mode 1 needs a sphere, distortion
// or blending, and mode 3 has no such condition. A blended card gives 2 on pass 0 and 1 on later
// passes; otherwise only pass 0 draws.
int32_t ImageCardPass(int32_t mode, bool lockedToIt, bool blended, bool distorted, bool sphere, int32_t pass) {
  if (mode <= 0 || mode > 3) return 0;
  if (mode == 2 && !lockedToIt) return 0;
  if (mode == 1 && !sphere && !distorted && !blended) return 0;
  if (blended) return pass == 0 ? 2 : 1;
  return pass == 0 ? 1 : 0;
}

namespace {

// Flag lists may be shorter than the mesh; missing entries count as unset.
bool Flagged(const std::vector<int32_t>& flags, size_t i) { return i < flags.size() && flags[i] != 0; }

}  // namespace

// Final vertex states are 2 for a flagged vertex or one on a drawn face, 1 for one on no face, and
// 0 for one only on undrawn faces. showAll raises 0 to 1. Faces get 1 or 0, and a leftover index
// or two at the end of faces is ignored.
EditMeshStates EditMeshVisibility(size_t vertexCount, const std::vector<int32_t>& faces,
                                  const std::vector<uint8_t>& front, const std::vector<int32_t>& faceFlags,
                                  const std::vector<int32_t>& vertexFlags, bool backFaces, bool showAll) {
  EditMeshStates s;
  const size_t nf = faces.size() / 3;
  s.face.assign(nf, 0);
  s.vertex.assign(vertexCount, 0);
  if (backFaces) {
    std::fill(s.face.begin(), s.face.end(), uint8_t{1});
    std::fill(s.vertex.begin(), s.vertex.end(), uint8_t{2});
    return s;
  }
  for (size_t v = 0; v < vertexCount; ++v)
    if (Flagged(vertexFlags, v)) s.vertex[v] = 1;
  for (size_t f = 0; f < nf; ++f) {
    // A flagged face is drawn whichever way it points; one without a front entry counts as facing
    // away.
    const bool drawn = Flagged(faceFlags, f) || (f < front.size() && front[f]);
    for (int k = 0; k < 3; ++k) {
      const int32_t v = faces[3 * f + k];
      if (v < 0 || static_cast<size_t>(v) >= vertexCount) continue;  // a damaged face names no vertex
      // A drawn face overwrites any mark, while an undrawn one marks only untouched vertices, so
      // face order does not affect the result.
      if (drawn)
        s.vertex[v] = 1;
      else if (s.vertex[v] == 0)
        s.vertex[v] = 255;
    }
    s.face[f] = drawn ? 1 : 0;
  }
  // Relies on 8-bit wraparound: 255 becomes 0, 0 becomes 1 and 1 becomes 2.
  for (uint8_t& v : s.vertex) v = static_cast<uint8_t>(v + 1);
  if (showAll)
    for (uint8_t& v : s.vertex)
      if (v == 0) v = 1;
  return s;
}

// Groups consecutive vertices with nonzero state and matching selection into runs of at most
// chunk. States {2, 2, 0, 1} with no flags and selected false give (0, 2) and (3, 1). Calling once
// per value of selected covers each visible vertex exactly once.
std::vector<VertexRun> EditMeshVertexRuns(const std::vector<uint8_t>& states, const std::vector<int32_t>& vertexFlags,
                                          bool selected, int32_t chunk) {
  std::vector<VertexRun> runs;
  // A chunk of 0 would keep the splitting loop below from advancing.
  chunk = std::max(chunk, 1);
  const size_t n = states.size();
  size_t i = 0;
  while (i < n) {
    if (!states[i] || Flagged(vertexFlags, i) != selected) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < n && states[j] && Flagged(vertexFlags, j) == selected) ++j;
    for (size_t a = i; a < j; a += static_cast<size_t>(chunk))
      runs.push_back(VertexRun{static_cast<int32_t>(a), static_cast<int32_t>(std::min<size_t>(chunk, j - a))});
    i = j;
  }
  return runs;
}

// Selection outranks the other two, so a selected mesh blends even when translucent or lit.
uint32_t MeshTexEnv(bool selected, bool translucent, bool lit) {
  if (selected) return kTexEnvBlend;
  if (translucent || lit) return kTexEnvModulate;
  return kTexEnvReplace;
}

uint32_t EditMeshTexEnv(bool hideSelection, bool translucent) {
  if (!hideSelection) return kTexEnvBlend;
  return translucent ? kTexEnvModulate : kTexEnvReplace;
}

// Returns false if no vertex could be projected, leaving lo at +infinity and hi at -infinity,
// which MakeProjTexRect refuses. The bounds are not clamped to 0..1 here; MakeProjTexRect does
// that.
bool MeshProjectedUVBounds(const float P[16], const std::vector<float>& xyz, double lo[2], double hi[2]) {
  lo[0] = lo[1] = HUGE_VAL;
  hi[0] = hi[1] = -HUGE_VAL;
  bool any = false;
  for (size_t i = 0; i + 2 < xyz.size(); i += 3) {
    const double x = xyz[i], y = xyz[i + 1], z = xyz[i + 2];
    // Rows 0, 1 and 3 of the column-major matrix.
    const double s = P[0] * x + P[4] * y + P[8] * z + P[12];
    const double t = P[1] * x + P[5] * y + P[9] * z + P[13];
    const double q = P[3] * x + P[7] * y + P[11] * z + P[15];
    // Points at or behind the projection centre have no usable image position. The negated test
    // also drops a NaN q.
    if (!(q > 0) || !std::isfinite(s) || !std::isfinite(t)) continue;
    const double u = s / q, v = t / q;
    lo[0] = std::min(lo[0], u), lo[1] = std::min(lo[1], v);
    hi[0] = std::max(hi[0], u), hi[1] = std::max(hi[1], v);
    any = true;
  }
  return any;
}

bool GetMeshTexFrame(SceneDoc& doc, int32_t shot, int32_t frame, bool maskAlpha, DibBuffer& buf, DibHeader& header) {
  header = DibHeader{};
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotCacheRef cache = DocShotCacheTable(doc).At(shot);
  // The null test must precede the dereference. A negative height is accepted, since a DIB uses
  // the sign to give its row order.
  return cache && GetShotFrameDib32(*cache, frame, header, buf, maskAlpha ? kDib32MaskAlpha : 0) && buf.bits &&
         header.width > 0 && header.height != 0;
}

namespace {

bool UsableDib(const DibBuffer& buf, const DibHeader& header) {
  return buf.bits && header.width > 0 && header.height != 0;
}

}  // namespace

bool GetMeshTexMatte(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header) {
  header = DibHeader{};
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ScreenKeyHooks& keyer = CurrentScreenKeyHooks();
  std::string why;
  // The keyer is asked for a matte only when it is available; its failure text is dropped and the
  // caller sees just false.
  return keyer.Available() && keyer.GetShotMatteDib32(doc, shot, frame, header, buf, why) && UsableDib(buf, header);
}

ScreenImage ScreenImageFor(bool keyed, bool keepAlpha, bool keyerAvailable) {
  // Without screen keying there is no matte: a keyed screen keys nothing out.
  if (keyed) return keyerAvailable ? ScreenImage::Keyed : ScreenImage::Opaque;
  return keepAlpha ? ScreenImage::FrameAlpha : ScreenImage::Opaque;
}

// Looks only at the shot's two settings and fetches no image.
bool ShotScreenBlended(const SceneDoc& doc, int32_t shot) {
  const ShotRow row(doc, shot);
  return row.Int(SHOT_SCNENA, 0) != 0 || row.Int(SHOT_KEEPALPHA, 0) != 0;
}

bool GetScreenFrameDib32(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, DibHeader& header,
                         bool& blended) {
  header = DibHeader{};
  blended = false;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ScreenKeyHooks& keyer = CurrentScreenKeyHooks();
  const ShotRow row(doc, shot);
  const ScreenImage kind =
      ScreenImageFor(row.Int(SHOT_SCNENA, 0) != 0, row.Int(SHOT_KEEPALPHA, 0) != 0, keyer.Available());
  // Set before the fetch, so it holds the shot's setting even when the image cannot be read; only
  // a bad shot index leaves it false.
  blended = ShotScreenBlended(doc, shot);
  if (kind == ScreenImage::Keyed) {
    std::string why;
    return keyer.GetKeyedFrameDib32(doc, shot, frame, header, buf, why) && UsableDib(buf, header);
  }
  return GetMeshTexFrame(doc, shot, frame, kind == ScreenImage::FrameAlpha, buf, header);
}
