// A mesh's texture as images and image files, and the alpha adjustment.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "mesh/meshfile.h"
#include "mesh/meshint.h"
#include "mesh/meshtexture.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Largest texture side accepted from the row.
constexpr int32_t kMaxTextureSide = 65536;

// The byte size of a blob attribute, 0 when it is not one.
int32_t BlobLen(const SceneDoc& doc, int32_t mesh, int32_t a, int32_t type) {
  if (MeshRow(doc, mesh).Type(a) != type) return 0;
  return MeshRow(doc, mesh).Len(a);
}

// The texture's resolution when it is usable, else false.
bool TextureSize(const SceneDoc& doc, int32_t mesh, int32_t& xres, int32_t& yres) {
  // Both sizes are written even when the answer is false, so callers must test the result before
  // using them.
  xres = MeshRow(doc, mesh).Int(MESH_TXTR_XRES, 0), yres = MeshRow(doc, mesh).Int(MESH_TXTR_YRES, 0);
  return xres > 0 && yres > 0 && xres <= kMaxTextureSide && yres <= kMaxTextureSide;
}

// The float texels when their byte size is 16 x xres x yres.
bool ReadTexels(const SceneDoc& doc, int32_t mesh, int32_t& xres, int32_t& yres, std::vector<float>& texels) {
  if (!TextureSize(doc, mesh, xres, yres)) return false;
  const int32_t len = BlobLen(doc, mesh, MESH_TXTR_DATA, DT_TEXTURE);
  // The product is taken in 64 bits, since 16 x 16384 x 16384 is already 2^32. An exact match
  // ensures that every texel index below xres x yres lies inside the vector.
  if (len <= 0 || static_cast<int64_t>(len) != int64_t{16} * xres * yres) return false;
  texels.resize(static_cast<size_t>(len) / 4);
  // Raw: the texture's bytes copied whole.
  doc.GetValue(DT_TEXTURE, texels.data(), len, A_MESH, mesh, MESH_TXTR_DATA);
  return true;
}

// The alpha source when it holds one float for each of n texels.
bool ReadAlphaSource(const SceneDoc& doc, int32_t mesh, size_t n, std::vector<float>& alpha) {
  const int32_t len = BlobLen(doc, mesh, MESH_TXTR_ALPHA, DT_TEXALPHA);
  if (len <= 0 || static_cast<size_t>(len) / 4 != n) return false;
  alpha.resize(n);
  // Raw: the alpha's bytes copied whole.
  doc.GetValue(DT_TEXALPHA, alpha.data(), len, A_MESH, mesh, MESH_TXTR_ALPHA);
  return true;
}

// Only the low three bits count, so the orientation code is always 0 to 7.
int32_t Flip(const SceneDoc& doc, int32_t mesh) { return MeshRow(doc, mesh).Int(MESH_TXTR_FLIP, 0) & 7; }

// Values outside 0..1 are clamped before rounding, so 1.2 gives 255 and -0.1 gives 0.
uint8_t ToByte(double v) { return static_cast<uint8_t>(std::nearbyint(std::clamp(255 * v, 0.0, 255.0))); }

// Bytes of one row of the 8-bit texture.
int32_t CompactRow(int32_t xres, bool alpha) { return alpha ? 4 * xres : (3 * xres + 3) & ~3; }

// The texel of image pixel (px, py): the mapping is its own inverse per axis.
void TexelOfPixel(int32_t code, int32_t xres, int32_t yres, int32_t px, int32_t py, int32_t& x, int32_t& y) {
  // Bit 0 swaps the axes, rows are flipped when bits 0 and 1 are equal, and columns are mirrored
  // when bits 1 and 2 differ. The swap comes first here and last in OrientTexel, which makes the
  // two inverse. For a 4 x 3 texture and code 3, pixel (0, 1) is texel (2, 2), and OrientTexel
  // takes (2, 2) back to (0, 1). A change to one must be made in the other.
  const bool transposed = (code & 1) != 0;
  const bool rowsFlipped = (code & 3) == 0 || (code & 3) == 3;
  const bool mirrored = (((code >> 1) ^ (code >> 2)) & 1) != 0;
  const int32_t xp = transposed ? py : px, yp = transposed ? px : py;
  x = mirrored ? xres - 1 - xp : xp;
  y = rowsFlipped ? yres - 1 - yp : yp;
}

// Fills an image of the texture from per-texel colour and alpha.
template <typename Texel>
void FillImage(ImgBuffer* img, int32_t code, int32_t xres, int32_t yres, bool alpha, Texel texel) {
  // The image must have the size given by OrientedSize for the same code, or pixels would map
  // outside the texture.
  const int32_t w = img->Wid(), h = img->Hei();
  std::vector<float> row(static_cast<size_t>(3 * w));
  std::vector<uint8_t> mask(static_cast<size_t>(w));
  for (int32_t py = 0; py < h; ++py) {
    for (int32_t px = 0; px < w; ++px) {
      int32_t x, y;
      TexelOfPixel(code, xres, yres, px, py, x, y);
      texel(x, y, &row[static_cast<size_t>(3 * px)], &mask[static_cast<size_t>(px)]);
    }
    img->PutRowFloat(0, py, w, row.data());
    if (alpha) img->PutMaskRow(0, py, w, mask.data());
  }
}

// The image's pixels read per texel: colour as floats, alpha 0..1.
template <typename Store>
bool ReadImage(ImgBuffer* img, int32_t code, int32_t& xres, int32_t& yres, bool& alpha, Store store) {
  const int32_t w = img->Wid(), h = img->Hei();
  if (w <= 0 || h <= 0 || w > kMaxTextureSide || h > kMaxTextureSide) return false;
  // Without a mask, every texel is stored with alpha 1.
  alpha = img->MaskState() == 1;
  // The reverse of OrientedSize: a 640 x 480 image under an odd code fills a texture of 480 x 640.
  // The sizes and the alpha flag must be final before the first store, because the callers
  // allocate their buffers from them at that point.
  xres = (code & 1) ? h : w, yres = (code & 1) ? w : h;
  std::vector<float> row(static_cast<size_t>(3 * w));
  std::vector<uint8_t> mask(static_cast<size_t>(w), 255);
  for (int32_t py = 0; py < h; ++py) {
    img->GetRowFloat(0, py, w, row.data());
    if (alpha) img->GetMaskRow(0, py, w, mask.data());
    for (int32_t px = 0; px < w; ++px) {
      int32_t x, y;
      TexelOfPixel(code, xres, yres, px, py, x, y);
      const float* c = &row[static_cast<size_t>(3 * px)];
      store(x, y, c, alpha ? mask[static_cast<size_t>(px)] / 255.0f : 1.0f);
    }
  }
  return true;
}

void StoreSize(SceneDoc& doc, int32_t mesh, int32_t xres, int32_t yres) {
  MeshEdit(doc, mesh).SetTextureSize(xres, yres);
}

}  // namespace

// Maps a texel to its image pixel, undoing TexelOfPixel: the flips are done in texture space and
// the axes are swapped last.
void OrientTexel(int32_t code, int32_t xres, int32_t yres, int32_t x, int32_t y, int32_t& px, int32_t& py) {
  const bool transposed = (code & 1) != 0;
  const bool rowsFlipped = (code & 3) == 0 || (code & 3) == 3;
  const bool mirrored = (((code >> 1) ^ (code >> 2)) & 1) != 0;
  const int32_t xp = mirrored ? xres - 1 - x : x, yp = rowsFlipped ? yres - 1 - y : y;
  px = transposed ? yp : xp, py = transposed ? xp : yp;
}

// Odd codes swap the axes, so width and height change places.
void OrientedSize(int32_t code, int32_t xres, int32_t yres, int32_t& w, int32_t& h) {
  w = (code & 1) ? yres : xres, h = (code & 1) ? xres : yres;
}

bool MeshTextureHasAlpha(SceneDoc& doc, int32_t mesh) {
  const int32_t len = BlobLen(doc, mesh, MESH_TXTR_DATA, DT_TEXTURE);
  // Fewer than 16 bytes is less than one texel of four floats.
  if (len < 16) return false;
  std::vector<float> t(static_cast<size_t>(len) / 4);
  // Raw: the texture's bytes copied whole.
  doc.GetValue(DT_TEXTURE, t.data(), len, A_MESH, mesh, MESH_TXTR_DATA);
  // Alpha is the fourth float of each texel. Values within about 0.00196 of 1 count as opaque, the
  // same limit as in MeshTextureImage.
  for (size_t i = 3; i < t.size(); i += 4)
    if (std::fabs(t[i] - 1.0f) > 0.0019607844f) return true;
  return false;
}

// Builds an image from the float texels, turned as the flip code says. The result is null when the
// texels are absent, do not match the stored resolution or no image can be made; otherwise the
// caller must release it.
ImgBuffer* MeshTextureImage(SceneDoc& doc, int32_t mesh) {
  int32_t xres, yres;
  std::vector<float> t;
  if (!ReadTexels(doc, mesh, xres, yres, t)) return nullptr;
  const int32_t code = Flip(doc, mesh);
  // A stored format outside 0..3 is pulled to the nearest end before it chooses the image's depth.
  const int32_t fmt = std::clamp(MeshRow(doc, mesh).Int(MESH_TXTR_FORMAT, 0), 0, 3);
  int32_t w, h;
  OrientedSize(code, xres, yres, w, h);
  ImgBuffer* img = NewImgBufferByDepth(w, h, fmt, fmt);
  if (!img) return nullptr;
  bool alpha = false;
  // The scan stops at the first texel that is not opaque; a fully opaque texture gets an image
  // without a mask.
  for (size_t i = 3; i < t.size() && !alpha; i += 4) alpha = std::fabs(t[i] - 1.0f) > 0.0019607844f;
  if (!img->SetMaskState(alpha ? 1 : -1)) {
    img->Release();
    return nullptr;
  }
  FillImage(img, code, xres, yres, alpha, [&](int32_t x, int32_t y, float* rgb, uint8_t* a) {
    const float* p = &t[4 * (static_cast<size_t>(y) * xres + x)];
    rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
    *a = ToByte(p[3]);
  });
  return img;
}

// Does for the 8-bit texture what MeshTextureImage does for the float one, and likewise leaves the
// release to the caller.
ImgBuffer* MeshCompactTextureImage(SceneDoc& doc, int32_t mesh) {
  int32_t xres, yres;
  if (!TextureSize(doc, mesh, xres, yres)) return nullptr;
  const int32_t len = BlobLen(doc, mesh, MESH_TXTR_COMPACT, DT_TEXTURE);
  if (len <= 0) return nullptr;
  bool alpha;
  // Nothing records whether the bytes include alpha, so it is told from the size. At xres = 5, a
  // row takes 20 bytes with alpha, and 16 without, 15 rounded up to a multiple of 4. Any other
  // size is refused.
  if (static_cast<int64_t>(len) == int64_t{CompactRow(xres, true)} * yres)
    alpha = true;
  else if (static_cast<int64_t>(len) == int64_t{CompactRow(xres, false)} * yres)
    alpha = false;
  else
    return nullptr;
  std::vector<uint8_t> b(static_cast<size_t>(len));
  // Raw: the compact texture's bytes copied whole.
  doc.GetValue(DT_TEXTURE, b.data(), len, A_MESH, mesh, MESH_TXTR_COMPACT);
  const int32_t code = Flip(doc, mesh);
  int32_t w, h;
  OrientedSize(code, xres, yres, w, h);
  ImgBuffer* img = NewGeneric24(w, h);
  if (!img) return nullptr;
  // Marks the pixels as coming from 8-bit data, the property by which ReadMeshTextureFile chooses
  // the compact form.
  img->SetSourceDepth(IMG_DEPTH_8);
  if (!img->SetMaskState(alpha ? 1 : -1)) {
    img->Release();
    return nullptr;
  }
  const int32_t rowBytes = CompactRow(xres, alpha), step = alpha ? 4 : 3;
  std::vector<uint8_t> row(static_cast<size_t>(3 * w)), mask(static_cast<size_t>(w));
  for (int32_t py = 0; py < h; ++py) {
    for (int32_t px = 0; px < w; ++px) {
      int32_t x, y;
      TexelOfPixel(code, xres, yres, px, py, x, y);
      // Rows are addressed by rowBytes, not step x xres, because rows without alpha may end in
      // padding.
      const uint8_t* p = &b[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(step) * x];
      uint8_t* q = &row[static_cast<size_t>(3 * px)];
      // The 8-bit rows take the three colour bytes in the reverse of the order in the compact
      // texture.
      q[0] = p[2], q[1] = p[1], q[2] = p[0];
      if (alpha) mask[static_cast<size_t>(px)] = p[3];
    }
    img->PutRow8(0, py, w, row.data());
    if (alpha) img->PutMaskRow(0, py, w, mask.data());
  }
  return img;
}

// Stores an image as the float texture and answers 1. A null image or one with an unusable size
// answers 0 and leaves the mesh as it was, since nothing is written before the image has been read
// in full.
int32_t SetMeshTextureImage(SceneDoc& doc, int32_t mesh, ImgBuffer* image) {
  if (!image) return 0;
  int32_t xres = 0, yres = 0;
  bool alpha = false;
  std::vector<float> t;
  const int32_t code = Flip(doc, mesh);
  const bool ok = ReadImage(image, code, xres, yres, alpha, [&](int32_t x, int32_t y, const float* c, float a) {
    // The buffer is sized at the first texel, when ReadImage has already set xres and yres.
    if (t.empty()) t.resize(static_cast<size_t>(4) * xres * yres);
    float* p = &t[4 * (static_cast<size_t>(y) * xres + x)];
    p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = a;
  });
  if (!ok) return 0;
  StoreSize(doc, mesh, xres, yres);
  MeshEdit(doc, mesh).SetTextureData(t.data(), static_cast<int32_t>(4 * t.size()));
  // Both forms share one stored resolution, so the other form is dropped; left in place, it could
  // disagree with the new size.
  MeshEdit(doc, mesh).SetCompactTexture(nullptr, 0);
  return 1;
}

// The 8-bit counterpart of SetMeshTextureImage, with the same answers. Colours are clamped and
// rounded to bytes, so values above 1 are lost here but kept in the float form.
int32_t SetMeshCompactTexture(SceneDoc& doc, int32_t mesh, ImgBuffer* image) {
  if (!image) return 0;
  int32_t xres = 0, yres = 0, rowBytes = 0, step = 0;
  bool alpha = false;
  std::vector<uint8_t> b;
  const int32_t code = Flip(doc, mesh);
  const bool ok = ReadImage(image, code, xres, yres, alpha, [&](int32_t x, int32_t y, const float* c, float a) {
    if (b.empty()) {
      rowBytes = CompactRow(xres, alpha), step = alpha ? 4 : 3;
      // Zero filling gives the padding at the row ends a fixed value.
      b.assign(static_cast<size_t>(rowBytes) * yres, 0);
    }
    uint8_t* p = &b[static_cast<size_t>(y) * rowBytes + static_cast<size_t>(step) * x];
    p[0] = ToByte(c[0]), p[1] = ToByte(c[1]), p[2] = ToByte(c[2]);
    if (alpha) p[3] = ToByte(a);
  });
  if (!ok) return 0;
  StoreSize(doc, mesh, xres, yres);
  MeshEdit(doc, mesh).SetCompactTexture(b.data(), static_cast<int32_t>(b.size()));
  // The float texels must go, because SaveMeshTextureFile prefers them and would write the old
  // picture.
  MeshEdit(doc, mesh).SetTextureData(nullptr, 0);
  return 1;
}

// Writes the texture to the file named in the mesh row. The file's extension picks the writer; a
// name without one, or a mesh without usable texels, gives false.
bool SaveMeshTextureFile(SceneDoc& doc, int32_t mesh) {
  Str name = MeshRow(doc, mesh).TextureFile();
  if (name.Len() == 0) return false;
  ImgBuffer* img = nullptr;
  if (BlobLen(doc, mesh, MESH_TXTR_DATA, DT_TEXTURE) > 0)
    img = MeshTextureImage(doc, mesh);
  else if (BlobLen(doc, mesh, MESH_TXTR_COMPACT, DT_TEXTURE) > 0)
    img = MeshCompactTextureImage(doc, mesh);
  if (!img) return false;
  std::string drive, folder, base, ext;
  SplitMeshPath(name.Text(), &drive, &folder, &base, &ext);
  BaseMovieOutput* writer = ext.empty() ? nullptr : CreateMovieOutput(ext.c_str());
  bool ok = false;
  if (writer) {
    std::string path;
    // A drive given as "C" or "C:" ends up as "C:" either way.
    if (!drive.empty()) path = drive.back() == ':' ? drive : drive + ":";
    path += folder;
    // The writer's default extension replaces the one in the name, which serves only when the
    // writer has none. The dot is added if missing, so "tif" and ".tif" both turn base "wood" into
    // "wood.tif".
    const std::string def = writer->DefaultExtension() ? writer->DefaultExtension() : ext;
    path += base + (def.empty() || def[0] == '.' ? def : "." + def);
    OutputSettings s;
    s.path.Assign(path.c_str());
    s.color = 1;
    s.alpha = img->MaskState() == 1 ? 1 : 0;
    Str cmprs = MeshRow(doc, mesh).Text(MESH_TXTR_CMPRS);
    s.settings.Assign(cmprs.Text() ? cmprs.Text() : "");
    s.width = img->Wid(), s.height = img->Hei();
    if (writer->Open(s)) {
      Str copy(s.path);
      ok = writer->WriteImage(copy.Text(), img) != 0;
      // Close stands on the left of the && so that it runs even after a failed write; both must
      // succeed for a true result.
      ok = writer->Close() != 0 && ok;
    }
    // The settings and the writer are freed whether or not the file could be opened.
    OutputSettingsFree(s);
    delete writer;
  }
  img->Release();
  return ok;
}

// Loads the named file into the mesh and answers 1, or 0 when there is no name, the file cannot be
// read or the image is refused.
int32_t ReadMeshTextureFile(SceneDoc& doc, int32_t mesh) {
  Str name = MeshRow(doc, mesh).TextureFile();
  if (name.Len() == 0) return 0;
  ReadOptions opt;
  opt.wantAlpha = 1;
  // Deep files come as floats; 8-bit ones keep their source depth 0 and
  // their float values are whole bytes / 255.
  opt.depth = IMG_DEPTH_FLOAT;
  ImgBuffer* img = ReadImageFile(name.Text(), &opt);
  if (!img) return 0;
  // An 8-bit source goes to the compact form and anything deeper to the float form. Each setter
  // clears the other form, so a mesh can change form when its file is read again.
  const int32_t r = img->SourceDepth() != IMG_DEPTH_8 ? SetMeshTextureImage(doc, mesh, img)
                                                       : SetMeshCompactTexture(doc, mesh, img);
  img->Release();
  return r;
}

// Rebuilds the texels' alpha from the separate alpha source and then paints the strokes over it.
// Starting from the source and not from the current alpha means that repeated calls do not pile
// up. It needs float texels and an alpha source of matching size, else it answers 0 and changes
// nothing.
int32_t UpdateTextureAlpha(SceneDoc& doc, int32_t mesh) {
  int32_t xres, yres;
  std::vector<float> t, e;
  if (!ReadTexels(doc, mesh, xres, yres, t)) return 0;
  const size_t n = t.size() / 4;
  if (!ReadAlphaSource(doc, mesh, n, e)) return 0;
  const int32_t mode = MeshRow(doc, mesh).Int(MESH_TXTR_WANTALPHA, 0);
  // The default of low 0, exponent 1 and high 1 makes mode 1 a plain inversion, 1 - v.
  Vector tweak(0, 1, 1);
  tweak = MeshRow(doc, mesh).Value<Vector>(MESH_TXTR_ALTWEAK, DT_VEC, tweak);
  const double low = tweak.x, ex = tweak.y, high = tweak.z;
  for (size_t i = 0; i < n; ++i) {
    const double v = e[i];
    double a = v;
    // Mode 1 gives 1 up to low, 0 from high on and a curve between: with low 0.2, exponent 2 and
    // high 0.7, v = 0.45 gives 1 - 0.5^2 = 0.75. The power is reached only when 0 < v - low < high
    // - low, so the divisor is positive; equal limits make a hard step. Other modes take the
    // source value unchanged.
    if (mode == 1) a = v - low <= 0 ? 1 : v - low >= high - low ? 0 : 1 - std::pow((v - low) / (high - low), ex);
    t[4 * i + 3] = static_cast<float>(a);
  }
  PaintMeshStrokes(doc, mesh, t.data(), xres, yres, false);
  MeshEdit(doc, mesh).SetTextureData(t.data(), static_cast<int32_t>(4 * t.size()));
  return 1;
}

// Paints on the texels as they stand, without the rebuild from the alpha source that
// UpdateTextureAlpha does, so the alpha already there is the starting point. A matching alpha
// source is still required; without one the answer is 0.
int32_t ApplyLastMeshStroke(SceneDoc& doc, int32_t mesh) {
  int32_t xres, yres;
  std::vector<float> t, e;
  if (!ReadTexels(doc, mesh, xres, yres, t)) return 0;
  if (!ReadAlphaSource(doc, mesh, t.size() / 4, e)) return 0;
  PaintMeshStrokes(doc, mesh, t.data(), xres, yres, true);
  MeshEdit(doc, mesh).SetTextureData(t.data(), static_cast<int32_t>(4 * t.size()));
  return 1;
}

}  // namespace zv
