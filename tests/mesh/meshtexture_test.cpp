// Texture files against oiiotool, orientation codes against numpy, the alpha
// adjustment, and stroke painting against a numpy reference of the brush.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "mesh/meshtexture.h"
#include "mesh/testkit.h"
#include "support/pyrun.h"

namespace {

// A mesh scene whose changes go into one open undo group.
class TexScene : public meshtest::MeshScene {
 public:
  // With the group open from the start, the tests can write to the document directly instead of
  // wrapping each change in Fill.
  TexScene() { doc.BeginUndo(); }
  // Runs before the base class is destroyed, so the document still exists when the group is
  // closed.
  ~TexScene() { doc.AcceptUndo("Texture test"); }
};

// Texels lie row by row: texel (x, y) starts at 4 * (y * w + x), and its alpha is the fourth
// float. Under orientation code 0, row 0 is the bottom row of the picture.
struct Texture {
  int32_t w = 0, h = 0;
  std::vector<float> t;  // four floats a texel
};

// Values in [0.25, 1) so that nine printed decimals keep a float exact.
Texture MakeTexture(int32_t w, int32_t h, bool alpha, uint32_t seed) {
  Texture x;
  x.w = w, x.h = h;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.25f, 0.999f);
  for (int32_t i = 0; i < w * h; ++i) {
    for (int c = 0; c < 3; ++c) x.t.push_back(u(rng));
    // With alpha, every third texel is opaque and the others vary, so both kinds occur in one
    // texture. Without it all texels are 1, and a file written from them is expected to have three
    // channels.
    x.t.push_back(alpha ? (i % 3 == 0 ? 1.0f : u(rng)) : 1.0f);
  }
  return x;
}

// The mesh has no vertices or faces; these tests work on its texture and stroke attributes alone.
int32_t QuadMesh(TexScene& s) {
  return s.AddMesh({}, {});
}

// The size and the texels are separate attributes and have to agree: w * h texels of 16 bytes. The
// length passed is in bytes, four for each float.
void StoreTexture(SceneDoc& doc, int32_t m, const Texture& x) {
  doc.SetInt(x.w, A_MESH, m, MESH_TXTR_XRES);
  doc.SetInt(x.h, A_MESH, m, MESH_TXTR_YRES);
  doc.SetValue(DT_TEXTURE, x.t.data(), static_cast<int32_t>(4 * x.t.size()), A_MESH, m, MESH_TXTR_DATA);
}

// Gives an empty vector when the attribute does not hold texture data, which the callers use as
// the sign that no float texture is stored. The type is tested first, so the length is asked only
// of a texture value.
std::vector<float> Texels(SceneDoc& doc, int32_t m) {
  const int32_t len = doc.GetSafeType(A_MESH, m, MESH_TXTR_DATA) == DT_TEXTURE ? doc.GetLen(A_MESH, m, MESH_TXTR_DATA) : 0;
  std::vector<float> t(static_cast<size_t>(len) / 4);
  if (len > 0) doc.GetValue(DT_TEXTURE, t.data(), len, A_MESH, m, MESH_TXTR_DATA);
  return t;
}

// Byte length of a texture attribute, or 0 when it holds no value of that type.
int32_t BlobLen(SceneDoc& doc, int32_t m, int32_t a) {
  return doc.GetSafeType(A_MESH, m, a) == DT_TEXTURE ? doc.GetLen(A_MESH, m, a) : 0;
}

// Pixels of a file as oiiotool --dumpdata prints them: rows from the top.
bool Dump(const std::string& path, int32_t& w, int32_t& h, int32_t& ch, std::vector<double>& px) {
  // The setting asks oiiotool to leave colours as they are in the file instead of multiplying them
  // by alpha on reading.
  const std::string cmd = "oiiotool --iconfig oiio:UnassociatedAlpha 1 --dumpdata '" + path + "' 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // A failed run ends the pipe just like a good one; only the exit status tells them apart.
  if (pclose(p) != 0) return false;
  std::istringstream in(out);
  std::string line;
  w = h = ch = 0;
  px.clear();
  while (std::getline(in, line)) {
    int x, y, used = 0;
    // sscanf does not count %n in its result, and sets it only if the text before it matched to
    // the end. A pixel line therefore needs both numbers and a changed used, which then marks
    // where the samples begin.
    if (std::sscanf(line.c_str(), " Pixel (%d, %d):%n", &x, &y, &used) < 2 || used == 0) {
      int a, b, c;
      // Reads the size from a line such as "name : 5 x 3, 4 channel". The name is skipped as one
      // word, so the path must contain no blanks.
      if (std::sscanf(line.c_str(), "%*s : %d x %d, %d channel", &a, &b, &c) == 3) w = a, h = b, ch = c;
      continue;
    }
    std::istringstream vals(line.substr(static_cast<size_t>(used)));
    double v;
    while (vals >> v) px.push_back(v);
  }
  // Succeeds only if a size was found and the samples fill it exactly. The product is formed in 64
  // bits.
  return w > 0 && static_cast<int64_t>(px.size()) == int64_t{w} * h * ch;
}

bool HaveOiiotool() { return std::system("oiiotool --version >/dev/null 2>&1") == 0; }

double HalfRound(double v) {
  // binary16 keeps 11 significant bits for normal values.
  int e;
  std::frexp(v, &e);
  const double q = std::ldexp(1.0, e - 11);
  return std::nearbyint(v / q) * q;
}

struct FileCase {
  const char* ext;
  int32_t format;  // 0 8-bit, 1 16-bit, 2 half, 3 float
  bool alpha;
};

TEST(MeshTextureFile, WrittenFilesReadBackByOiiotool) {
  if (!HaveOiiotool()) GTEST_SKIP() << "oiiotool is missing";
  const FileCase cases[] = {{"png", 0, true}, {"png", 1, false}, {"png", 1, true}, {"tif", 0, false},
                            {"tif", 1, true}, {"tif", 3, true},  {"exr", 2, true}, {"exr", 3, false}};
  for (const FileCase& c : cases) {
    SCOPED_TRACE(std::string(c.ext) + " format " + std::to_string(c.format));
    TexScene s;
    const int32_t m = QuadMesh(s);
    const Texture x = MakeTexture(5, 3, c.alpha, 7);
    StoreTexture(s.doc, m, x);
    s.doc.SetInt(c.format, A_MESH, m, MESH_TXTR_FORMAT);
    // The writer's default extension replaces the one of the name.
    const std::string name = s.dir.File((std::string("tex.") + (std::string(c.ext) == "tif" ? "TIF" : c.ext)).c_str());
    s.doc.SetString(name.c_str(), A_MESH, m, MESH_TXTR_FNAME);
    ASSERT_TRUE(zv::SaveMeshTextureFile(s.doc, m));
    // For TIFF the stored name ends in TIF but the file is looked for under tif, so where file
    // names are case-sensitive the dump works only if the extension was replaced.
    const std::string path = s.dir.File((std::string("tex.") + c.ext).c_str());
    int32_t w, h, ch;
    std::vector<double> px;
    ASSERT_TRUE(Dump(path, w, h, ch, px)) << path;
    ASSERT_EQ(w, 5);
    ASSERT_EQ(h, 3);
    ASSERT_EQ(ch, c.alpha ? 4 : 3);
    for (int32_t py = 0; py < h; ++py)
      for (int32_t pxi = 0; pxi < w; ++pxi) {
        // Code 0: texel row 0 is the bottom image row.
        const float* t = &x.t[4 * ((h - 1 - py) * w + pxi)];
        const double* got = &px[static_cast<size_t>(ch) * (py * w + pxi)];
        for (int k = 0; k < 3; ++k) {
          // Integer formats round to the nearest step, so 0.3 becomes 76 in 8 bits (76.5 goes to
          // the even value). The float tolerance of 6e-10 leaves room for the ninth printed
          // decimal.
          const double v = t[k];
          // oiiotool prints integer files' samples as integers.
          if (c.format == 0)
            EXPECT_EQ(got[k], std::nearbyint(v * 255));
          else if (c.format == 1)
            EXPECT_EQ(got[k], std::nearbyint(v * 65535));
          else if (c.format == 2)
            EXPECT_NEAR(got[k], HalfRound(v), 1e-9);
          else
            EXPECT_NEAR(got[k], v, 6e-10);
        }
        // Alpha is written from its byte.
        const double byte = std::nearbyint(255 * std::clamp(t[3], 0.0f, 1.0f));
        // Alpha passes through a byte in all formats. An alpha of 0.7 becomes 178 (178.5 goes to
        // the even value), which is written as 178 * 257 = 45746 in 16 bits and as 178 / 255 in
        // floats. The factor 257 maps 255 to 65535.
        if (c.alpha) EXPECT_NEAR(got[3], c.format == 0 ? byte : c.format == 1 ? byte * 257 : c.format == 2 ? HalfRound(byte / 255) : byte / 255, 1e-7);
      }
  }
}

TEST(MeshTextureFile, NamesWithoutWriterOrWithFrameNumberWriteNothing) {
  TexScene s;
  const int32_t m = QuadMesh(s);
  StoreTexture(s.doc, m, MakeTexture(4, 2, false, 3));
  // In order: no name, an extension that is a number, an extension without a writer, and no
  // extension.
  for (const char* n : {"", "tex.0012", "tex.nosuchformat", "tex"}) {
    SCOPED_TRACE(n);
    // The empty case must reach the document as an empty string; joined to the directory it would
    // be a path.
    s.doc.SetString(*n ? s.dir.File(n).c_str() : "", A_MESH, m, MESH_TXTR_FNAME);
    EXPECT_FALSE(zv::SaveMeshTextureFile(s.doc, m));
  }
  // A texture whose data disagrees with its size makes no image.
  s.doc.SetInt(5, A_MESH, m, MESH_TXTR_XRES);
  // 5 x 2 texels need 160 bytes, while the 4 x 2 texture stored 128.
  EXPECT_EQ(zv::MeshTextureImage(s.doc, m), nullptr);
  s.doc.SetString(s.dir.File("t.png").c_str(), A_MESH, m, MESH_TXTR_FNAME);
  // The name is now one that could be written, so the refusal comes from the texture.
  EXPECT_FALSE(zv::SaveMeshTextureFile(s.doc, m));
  s.doc.SetInt(-4, A_MESH, m, MESH_TXTR_XRES);
  EXPECT_EQ(zv::MeshTextureImage(s.doc, m), nullptr);
}

// Every orientation code's image equals numpy's rotation and mirror of the
// texture as stored under code 0 (row 0 at the bottom).
TEST(MeshTextureFile, FlipCodesEqualNumpyRotations) {
  TexScene s;
  const int32_t m = QuadMesh(s);
  const int32_t W = 4, H = 3;
  Texture x;
  x.w = W, x.h = H;
  // Red is different for each texel and so identifies it. Sixteenths are exact in binary, so the
  // stored values carry no rounding of their own.
  for (int32_t i = 0; i < W * H; ++i) x.t.insert(x.t.end(), {(i + 1) / 16.0f, 0.5f, 0.25f, 1.0f});
  StoreTexture(s.doc, m, x);
  // The 1e-3 tolerance below applies to red times 16. Rounding 1/16 to a byte would already miss
  // it by about 0.004, so the image has to keep the values in finer steps.
  s.doc.SetInt(3, A_MESH, m, MESH_TXTR_FORMAT);
  std::string vals;
  for (int32_t i = 0; i < W * H; ++i) vals += std::to_string(i + 1) + " ";
  // B is the texture as seen, top row first. Bit 4 of the code mirrors it left to right before
  // bits 0 to 3 turn it clockwise by that many quarter turns; the order matters because swapping
  // the two steps changes the quarter-turn results. One line is printed per code: width, height
  // and the pixels.
  const std::string script = R"(
import sys, numpy as np
W, H = int(sys.argv[1]), int(sys.argv[2])
T = np.array([int(v) for v in sys.argv[3:]]).reshape(H, W)
B = np.flipud(T)
for c in range(8):
    A = np.rot90(np.fliplr(B) if c & 4 else B, -(c & 3))
    print(A.shape[1], A.shape[0], ' '.join(str(v) for v in A.flatten()))
)";
  int rc = 0;
  const std::string out = RunPythonWith("/usr/bin/python3", script, std::to_string(W) + " " + std::to_string(H) + " " + vals, &rc);
  if (rc != 0) GTEST_SKIP() << "numpy did not run";
  std::istringstream in(out);
  // The codes must run in the script's order, because the stream is read on from where the code
  // before stopped. All w * h values of a code are consumed before the next.
  for (int32_t code = 0; code < 8; ++code) {
    SCOPED_TRACE("code " + std::to_string(code));
    s.doc.SetInt(code, A_MESH, m, MESH_TXTR_FLIP);
    int32_t ew, eh;
    in >> ew >> eh;
    // The caller has to release the image. Holding it in this pointer does so even when a failed
    // ASSERT leaves the test early.
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> img(zv::MeshTextureImage(s.doc, m), [](ImgBuffer* b) {
      if (b) b->Release();
    });
    ASSERT_TRUE(img);
    ASSERT_EQ(img->Wid(), ew);
    ASSERT_EQ(img->Hei(), eh);
    std::vector<float> row(static_cast<size_t>(3 * ew));
    for (int32_t py = 0; py < eh; ++py) {
      // The row buffer takes three floats a pixel, and red is the first of them.
      img->GetRowFloat(0, py, ew, row.data());
      for (int32_t px = 0; px < ew; ++px) {
        int v;
        in >> v;
        EXPECT_NEAR(row[static_cast<size_t>(3 * px)] * 16, v, 1e-3) << px << "," << py;
      }
    }
    // Stored back under the same code it gives the texture again.
    ASSERT_EQ(zv::SetMeshTextureImage(s.doc, m, img.get()), 1);
    // Storing undoes the orientation: odd quarter turns make the image 3 x 4, but the texture must
    // be 4 x 3 again.
    EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_XRES), W);
    EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_YRES), H);
    const std::vector<float> back = Texels(s.doc, m);
    ASSERT_EQ(back.size(), x.t.size());
    for (size_t i = 0; i < back.size(); i += 4) EXPECT_NEAR(back[i], x.t[i], 1e-3);
  }
}

// Files made by oiiotool from known values are read into the texture: 8-bit
// ones as the compact texture, deeper ones as floats.
TEST(MeshTextureFile, ReadsFilesOiiotoolWrote) {
  if (!HaveOiiotool()) GTEST_SKIP() << "oiiotool is missing";
  struct Case {
    const char* out;
    const char* depth;
    // Tells which of the two forms the reader must store; the other has to stay absent. The
    // tolerance tol is used for the colours of the float form.
    bool compact;
    double tol;
  } cases[] = {{"a.png", "uint8", true, 0}, {"b.tif", "uint16", false, 1e-7}, {"c.exr", "half", false, 1e-7},
               {"d.exr", "float", false, 1e-7}, {"e.tif", "uint8", true, 0}};
  TexScene s;
  const int32_t W = 3, H = 2;
  // A 16-bit PPM: value (k * 4099) mod 65536 for sample k.
  const std::string src = s.dir.File("src.ppm");
  {
    std::ofstream f(src);
    f << "P3\n" << W << " " << H << "\n65535\n";
    // Sample 0 is 777 and sample 1 is 4876; sample 16 passes 65536 and wraps to 825.
    for (int k = 0; k < W * H * 3; ++k) f << (k * 4099 + 777) % 65536 << "\n";
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::string path = s.dir.File(c.out);
    // oiiotool would divide colour by alpha when it writes PNG or TIFF: those
    // files get no alpha.
    const bool exr = std::string(c.out).find(".exr") != std::string::npos;
    const double alpha = exr ? 0.6 : 1.0;
    const std::string cmd = "oiiotool '" + src + "' " + (exr ? "--ch R,G,B,A=0.6" : "") + " -d " + c.depth + " -o '" + path + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    int32_t rw, rh, rch;
    // The expected samples are read back from the finished file, so oiiotool's own conversion to
    // the depth does not count as an error.
    std::vector<double> ref;
    ASSERT_TRUE(Dump(path, rw, rh, rch, ref));
    // A new mesh for each file, so that neither form can be left over from the case before.
    const int32_t m = QuadMesh(s);
    s.doc.SetString(path.c_str(), A_MESH, m, MESH_TXTR_FNAME);
    ASSERT_EQ(zv::ReadMeshTextureFile(s.doc, m), 1);
    EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_XRES), W);
    EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_YRES), H);
    std::vector<uint8_t> compact(static_cast<size_t>(BlobLen(s.doc, m, MESH_TXTR_COMPACT)));
    if (!compact.empty())
      s.doc.GetValue(DT_TEXTURE, compact.data(), static_cast<int32_t>(compact.size()), A_MESH, m, MESH_TXTR_COMPACT);
    const std::vector<float> t = Texels(s.doc, m);
    EXPECT_EQ(compact.empty(), !c.compact);
    EXPECT_EQ(t.empty(), c.compact);
    // Compact rows are padded to a multiple of four bytes: three RGB texels take 9 bytes and
    // become 12, so two rows need 24.
    const int32_t step = exr ? 4 : 3, rowBytes = c.compact && !exr ? (3 * W + 3) & ~3 : 4 * W;
    if (c.compact) ASSERT_EQ(compact.size(), static_cast<size_t>(rowBytes * H));
    for (int32_t py = 0; py < H; ++py)
      for (int32_t px = 0; px < W; ++px)
        for (int k = 0; k < 4; ++k) {
          const int32_t y = H - 1 - py;  // file row 0 is the top: texel row H - 1
          // The samples as oiiotool itself reads them back.
          const double full = std::string(c.depth) == "uint8" ? 255 : std::string(c.depth) == "uint16" ? 65535 : 1;
          const double want = k < 3 ? ref[static_cast<size_t>(rch) * (py * W + px) + k] / full : alpha;
          const size_t i = 4 * (static_cast<size_t>(y) * W + px) + k;
          if (c.compact) {
            // A compact texel has three bytes in this table, so the alpha round has nothing to
            // compare.
            if (k < step) EXPECT_NEAR(compact[static_cast<size_t>(y) * rowBytes + step * px + k], want * 255, 1e-6);
          } else
            EXPECT_NEAR(t[i], want, k < 3 ? c.tol : 0.5 / 255 + 1e-6);
        }
  }
}

// The alpha adjustment as its closed form over the three alpha modes.
TEST(MeshTextureAlpha, UpdateFollowsTheAdjustmentForEveryMode) {
  struct Case {
    int32_t mode;
    double low, ex, high;
  } cases[] = {{0, 0.2, 2, 0.8}, {1, 0.2, 2, 0.8}, {1, 0, 1, 1}, {1, 0.1, 0.5, 0.3}, {2, 0.2, 2, 0.8}};
  const float src[] = {0.0f, 0.1f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.95f};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TexScene s;
    const int32_t m = QuadMesh(s);
    Texture x = MakeTexture(4, 2, false, 11);
    StoreTexture(s.doc, m, x);
    s.doc.SetValue(DT_TEXALPHA, src, sizeof src, A_MESH, m, MESH_TXTR_ALPHA);
    // Modes 0 and 2 are expected to copy the source alpha; only mode 1 applies the three numbers
    // stored next.
    s.doc.SetInt(c.mode, A_MESH, m, MESH_TXTR_WANTALPHA);
    s.doc.SetVector(Vector(c.low, c.ex, c.high), A_MESH, m, MESH_TXTR_ALTWEAK);
    ASSERT_EQ(zv::UpdateTextureAlpha(s.doc, m), 1);
    const std::vector<float> t = Texels(s.doc, m);
    for (int i = 0; i < 8; ++i) {
      const double e = src[i];
      // In mode 1 alpha falls from 1 at low to 0 at high. With 0.2, 2 and 0.8 a source of 0.5 lies
      // halfway, so the result is 1 - 0.5^2 = 0.75. Sources at or beyond the limits are settled
      // before the power is taken, which keeps its base between 0 and 1.
      double want = e;
      if (c.mode == 1)
        want = e <= c.low ? 1 : e >= c.high ? 0 : 1 - std::pow((e - c.low) / (c.high - c.low), c.ex);
      EXPECT_NEAR(t[4 * i + 3], want, 1e-6) << i;
      // The adjustment writes alpha only; red stands in for the colours.
      EXPECT_EQ(t[4 * i], x.t[4 * i]);
    }
  }
  // A stroke is repainted over the adjusted alpha; an alpha source of another
  // size refuses and changes nothing.
  TexScene s;
  const int32_t m = QuadMesh(s);
  StoreTexture(s.doc, m, MakeTexture(4, 2, false, 11));
  s.doc.SetValue(DT_TEXALPHA, src, sizeof src, A_MESH, m, MESH_TXTR_ALPHA);
  s.doc.SetInt(0, A_MESH, m, MESH_TXTR_WANTALPHA);
  // The radius is 0.2 times the longer side, 0.8 of a texel, so the dab at (0, 0) covers that
  // texel and does not reach its neighbours.
  zv::BeginStroke(s.doc, m, 1.0, 0.2, 0.5, 1);
  zv::AddStrokePoint(s.doc, m, Point(0, 0));
  ASSERT_EQ(zv::UpdateTextureAlpha(s.doc, m), 1);
  EXPECT_FLOAT_EQ(Texels(s.doc, m)[3], 1.0f);  // texel (0, 0) under the dab's core
  // Texel 7 is the far corner, outside the dab, and shows the source alpha.
  EXPECT_FLOAT_EQ(Texels(s.doc, m)[4 * 7 + 3], src[7]);
  // Seven values for eight texels: both the full update and the last-stroke update must return 0.
  s.doc.SetValue(DT_TEXALPHA, src, 4 * 7, A_MESH, m, MESH_TXTR_ALPHA);
  const std::vector<float> before = Texels(s.doc, m);
  EXPECT_EQ(zv::UpdateTextureAlpha(s.doc, m), 0);
  EXPECT_EQ(zv::ApplyLastMeshStroke(s.doc, m), 0);
  EXPECT_EQ(Texels(s.doc, m), before);
}

TEST(MeshTextureAlpha, HasAlphaIgnoresLessThanHalfAByte) {
  TexScene s;
  const int32_t m = QuadMesh(s);
  Texture x = MakeTexture(2, 2, false, 1);
  // No texture is stored yet, and that has to count as having no alpha.
  EXPECT_FALSE(zv::MeshTextureHasAlpha(s.doc, m));
  StoreTexture(s.doc, m, x);
  EXPECT_FALSE(zv::MeshTextureHasAlpha(s.doc, m));
  // Index 7 is the alpha of the second texel. 0.999 * 255 is 254.745, which rounds to a full byte;
  // 0.997 * 255 is 254.235, which does not.
  x.t[7] = 0.999f;
  StoreTexture(s.doc, m, x);
  EXPECT_FALSE(zv::MeshTextureHasAlpha(s.doc, m));
  x.t[7] = 0.997f;
  StoreTexture(s.doc, m, x);
  EXPECT_TRUE(zv::MeshTextureHasAlpha(s.doc, m));
}

// ---- strokes ----

struct StrokeCase {
  const char* what;
  // The density is signed: positive raises alpha towards 1, negative lowers it towards 0. The size
  // is the radius as a part of the longer texture side, and sharp is the part of the radius with
  // full effect.
  float dens, sz, sharp;
  // 1 joins the points by straight lines, 0 by a smooth curve, and other kinds paint nothing.
  int32_t keyt;
  // Positions run from 0 to 1 across texel centres, so 1 falls on the last column or row.
  std::vector<Point> uv;
};

// Computes the brush for all texels at once. Straight strokes are sampled every fifth of a radius,
// with the remainder carried round corners; smooth ones follow a natural cubic spline over chord
// length, with repeated points dropped. Coverage is 1 up to hard and falls linearly to 0 at the
// radius. A path whose ends coincide is also filled where its winding number is not zero. With
// hard 0.5 and density 1, a texel 0.75 radii away has coverage 0.5, and alpha 0.4 becomes 0.7.
const char* kBrushPeer = R"(
import sys, json, numpy as np
from scipy.interpolate import CubicSpline
cfg = json.load(open(sys.argv[1]))
W, H = cfg['w'], cfg['h']
a = np.array(cfg['alpha'], dtype=np.float64).reshape(H, W)
X, Y = np.meshgrid(np.arange(W, dtype=np.float64), np.arange(H, dtype=np.float64))
for st in cfg['strokes']:
    dens, sz, sharp, keyt = st['dens'], st['sz'], st['sharp'], st['keyt']
    r = sz * max(W, H); hard = min(sharp, 0.999); sp = 0.2 * r
    P = [np.array([(W - 1) * u, (H - 1) * v]) for u, v in st['uv']]
    if keyt == 1:
        pts = [P[0].copy()]; at = P[0].copy(); left = sp
        for q in P[1:]:
            d = q - at; togo = np.sqrt(d[0] * d[0] + d[1] * d[1])
            if togo > 0:
                u = d / togo
                while togo > left:
                    at = np.array([at[0] + left * u[0], at[1] + left * u[1]]); pts.append(at); togo -= left; left = sp
            at = q.copy(); pts.append(at); left -= togo
    elif keyt == 0:
        if len(P) < 2:
            pts = P
        else:
            K = [P[0]]
            for q in P[1:]:
                if np.hypot(*(q - K[-1])) > 0: K.append(q)
            K = np.array(K)
            s = np.concatenate([[0], np.cumsum(np.hypot(*np.diff(K, axis=0).T))])
            T = s[-1]; n = int(np.ceil(T / sp))
            t = T * np.arange(1, n + 1) / n
            cx = CubicSpline(s, K[:, 0], bc_type='natural'); cy = CubicSpline(s, K[:, 1], bc_type='natural')
            pts = [np.array([x, y]) for x, y in zip(cx(t), cy(t))]
    else:
        continue
    pts = np.array(pts)
    best = np.full((H, W), np.inf)
    if len(pts) == 1:
        best = (X - pts[0, 0]) ** 2 + (Y - pts[0, 1]) ** 2
    for k in range(len(pts) - 1):
        p, q = pts[k], pts[k + 1]; L = np.hypot(*(q - p))
        if L == 0: continue
        D = (q - p) / L
        b = np.clip((X - p[0]) * D[0] + (Y - p[1]) * D[1], 0, L)
        best = np.minimum(best, (X - p[0] - b * D[0]) ** 2 + (Y - p[1] - b * D[1]) ** 2)
    d = np.sqrt(best) / r
    c = np.where(d <= hard, 1.0, np.where(d < 1, (1 - d) / (1 - hard), 0.0))
    e = c * dens
    if len(pts) >= 3 and pts[0][0] == pts[-1][0] and pts[0][1] == pts[-1][1]:
        wn = np.zeros((H, W), dtype=int)
        for k in range(len(pts) - 1):
            x0, y0 = pts[k]; x1, y1 = pts[k + 1]
            side = (x1 - x0) * (Y - y0) - (y1 - y0) * (X - x0)
            up = (y0 <= Y) & (y1 > Y) & (side > 0)
            dn = (y0 > Y) & (y1 <= Y) & (side < 0)
            wn += up.astype(int) - dn.astype(int)
        e = np.where(wn != 0, np.maximum(e, dens) if dens > 0 else np.minimum(e, dens), e)
    a = (1 - e) * a + e if dens >= 0 else (1 + e) * a
a.astype(np.float64).tofile(sys.argv[2])
)";

std::string Json(const std::vector<StrokeCase>& strokes, int32_t w, int32_t h, const std::vector<float>& alpha) {
  std::ostringstream o;
  // Enough digits for floats and doubles to be read back unchanged, so the two brushes get equal
  // input.
  o.precision(17);
  o << "{\"w\":" << w << ",\"h\":" << h << ",\"alpha\":[";
  for (size_t i = 0; i < alpha.size(); ++i) o << (i ? "," : "") << alpha[i];
  o << "],\"strokes\":[";
  for (size_t k = 0; k < strokes.size(); ++k) {
    const StrokeCase& s = strokes[k];
    // The header keeps single precision: the peer gets the stored values.
    o << (k ? "," : "") << "{\"dens\":" << static_cast<double>(s.dens) << ",\"sz\":" << static_cast<double>(s.sz)
      << ",\"sharp\":" << static_cast<double>(s.sharp) << ",\"keyt\":" << s.keyt << ",\"uv\":[";
    for (size_t i = 0; i < s.uv.size(); ++i) o << (i ? "," : "") << "[" << s.uv[i].x << "," << s.uv[i].y << "]";
    o << "]}";
  }
  o << "]}";
  return o.str();
}

// Runs the strokes through the script in a temporary directory and returns the painted alpha, one
// double a texel. The caller must look at ran before using the result, because after a failed run
// the vector does not hold a full answer.
std::vector<double> BrushPeer(const std::vector<StrokeCase>& strokes, int32_t w, int32_t h,
                              const std::vector<float>& alpha, bool& ran) {
  TempDir dir;
  {
    // The inner block closes the file, so the configuration is complete before Python opens it.
    std::ofstream f(dir.File("cfg.json"));
    f << Json(strokes, w, h, alpha);
  }
  int rc = 0;
  RunPythonWith("/usr/bin/python3", kBrushPeer, "'" + dir.File("cfg.json") + "' '" + dir.File("out.bin") + "'", &rc);
  std::vector<double> out(static_cast<size_t>(w) * h);
  std::ifstream in(dir.File("out.bin"), std::ios::binary);
  // The script writes bare 8-byte doubles row by row, so the bytes can be read straight into the
  // vector.
  in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(8 * out.size()));
  ran = rc == 0 && in.gcount() == static_cast<std::streamsize>(8 * out.size());
  return out;
}

// Closed paths repeat their first point exactly, since closure is an equality test. "smooth
// lowering" starts with a doubled point, a zero-length step the curve has to cope with. The order
// matters as well: the last-stroke test picks its strokes by position from the end.
std::vector<StrokeCase> StrokeTable() {
  std::vector<StrokeCase> t = {
      {"dab", 1.0f, 0.05f, 0.5f, 1, {Point(0.31, 0.42)}},
      {"open straight lowering", -0.7f, 0.04f, 0.3f, 1, {Point(0.1, 0.1), Point(0.6, 0.23), Point(0.83, 0.7)}},
      {"closed straight raising", 0.8f, 0.03f, 0.6f, 1,
       {Point(0.2, 0.2), Point(0.7, 0.25), Point(0.55, 0.8), Point(0.2, 0.2)}},
      {"closed straight lowering", -1.0f, 0.02f, 0.9f, 1,
       {Point(0.6, 0.1), Point(0.93, 0.4), Point(0.7, 0.6), Point(0.6, 0.1)}},
      {"smooth open", 0.5f, 0.03f, 0.5f, 0, {Point(0.05, 0.9), Point(0.3, 0.6), Point(0.5, 0.7), Point(0.9, 0.3)}},
      {"smooth lowering", -0.4f, 0.05f, 0.2f, 0, {Point(0.8, 0.85), Point(0.8, 0.85), Point(0.4, 0.95)}},
      {"hardness 1 is a hard edge", 1.0f, 0.03f, 1.0f, 1, {Point(0.5, 0.5), Point(0.52, 0.4)}},
      {"kind 2 paints nothing", 1.0f, 0.2f, 0.5f, 2, {Point(0.5, 0.5)}},
  };
  return t;
}

// Points are added to the newest stroke, so each stroke must be begun and filled before the next.
// The document keeps the table's order, which is the order of painting.
void AddStrokes(SceneDoc& doc, int32_t m, const std::vector<StrokeCase>& strokes) {
  for (const StrokeCase& s : strokes) {
    zv::BeginStroke(doc, m, s.dens, s.sz, s.sharp, s.keyt);
    for (const Point& p : s.uv) zv::AddStrokePoint(doc, m, p);
  }
}

TEST(MeshPaint, StrokesEqualTheNumpyBrush) {
  // Neither side is a multiple of the 16-texel tile, so the last column and row of tiles are only
  // partly filled.
  const int32_t W = 77, H = 53;
  Texture x = MakeTexture(W, H, true, 5);
  std::vector<float> alpha;
  for (size_t i = 3; i < x.t.size(); i += 4) alpha.push_back(x.t[i]);
  const std::vector<StrokeCase> table = StrokeTable();
  // Each stroke alone, then all in order.
  std::vector<std::vector<StrokeCase>> runs;
  // A stroke on its own shows which case fails; the full table shows that each stroke works on the
  // alpha left by those before it.
  for (const StrokeCase& c : table) runs.push_back({c});
  runs.push_back(table);
  for (const auto& run : runs) {
    SCOPED_TRACE(run.size() == 1 ? run[0].what : "all strokes");
    bool ran = false;
    const std::vector<double> want = BrushPeer(run, W, H, alpha, ran);
    if (!ran) GTEST_SKIP() << "numpy/scipy did not run";
    TexScene s;
    const int32_t m = QuadMesh(s);
    AddStrokes(s.doc, m, run);
    // Each run starts from the unpainted texels, the same alpha the script was given.
    std::vector<float> t = x.t;
    zv::PaintMeshStrokes(s.doc, m, t.data(), W, H, false);
    int32_t changed = 0;
    for (int32_t i = 0; i < W * H; ++i) {
      ASSERT_TRUE(std::isfinite(t[4 * i + 3]));
      // The script works in doubles and the texture holds floats, hence a tolerance rather than
      // equality.
      EXPECT_NEAR(t[4 * i + 3], want[static_cast<size_t>(i)], 2e-6) << "texel " << i % W << "," << i / W;
      EXPECT_EQ(t[4 * i], x.t[4 * i]);
      // Counting changes keeps a case from passing merely because neither brush painted anything.
      changed += t[4 * i + 3] != x.t[4 * i + 3];
    }
    if (run.size() == 1 && run[0].keyt == 2) EXPECT_EQ(changed, 0);
    if (run.size() == 1 && run[0].keyt != 2) EXPECT_GT(changed, 0);
  }
}

// Only the tiles a dab reaches are visited: a visited texel of alpha -0 is
// written as +0 even where the brush has no effect, an unvisited one keeps
// its sign.
TEST(MeshPaint, OnlyReachedTilesChange) {
  const int32_t W = 64, H = 64;
  // With no effect, e is 0 and the blend (1 - e) * a + e adds +0 to -0, which gives +0. The sign
  // thus records a visit that the value alone would not show.
  std::vector<float> t(static_cast<size_t>(4 * W * H), -0.0f);
  for (size_t i = 0; i < t.size(); i += 4) t[i] = 0.5f;
  TexScene s;
  const int32_t m = QuadMesh(s);
  // Radius 3.2 texels around (10, 10): tiles column 0..1 and row 0..1 by the
  // reach rule ((ceil(13.2) + 15) / 16 = 1).
  AddStrokes(s.doc, m, {{"dab", 1.0f, 0.05f, 0.5f, 1, {Point(10.0 / 63, 10.0 / 63)}}});
  zv::PaintMeshStrokes(s.doc, m, t.data(), W, H, false);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Tiles 0 and 1 in each direction cover texels 0 to 31, far more than the dab itself, which
      // ends near texel 13.
      const bool reached = x < 32 && y < 32;
      const float a = t[4 * (static_cast<size_t>(y) * W + x) + 3];
      EXPECT_EQ(std::signbit(a), !reached) << x << "," << y;
    }
}

TEST(MeshPaint, WorkerCountsAndLastStrokeAgree) {
  const int32_t W = 97, H = 61;
  const Texture x = MakeTexture(W, H, true, 9);
  TexScene s;
  const int32_t m = QuadMesh(s);
  const std::vector<StrokeCase> table = StrokeTable();
  AddStrokes(s.doc, m, table);
  // The result with one worker is the yardstick for the larger pools.
  std::vector<float> inline0 = x.t;
  {
    ParallelTaskPool one(1);
    zv::PaintMeshStrokes(s.doc, m, inline0.data(), W, H, false, &one);
  }
  for (int workers : {4, 16}) {
    ParallelTaskPool pool(workers);
    std::vector<float> t = x.t;
    zv::PaintMeshStrokes(s.doc, m, t.data(), W, H, false, &pool);
    // Compared byte by byte: how the tiles are shared out among workers must not change even the
    // last bit.
    EXPECT_EQ(std::memcmp(t.data(), inline0.data(), 4 * t.size()), 0) << workers;
  }
  // The last stroke painted onto the stored texture equals all strokes
  // painted from the unpainted alpha.
  TexScene s2;
  const int32_t m2 = QuadMesh(s2);
  // Of the eight strokes the first five are painted beforehand and the sixth, "smooth lowering",
  // becomes the last stroke. The two after it are left out.
  std::vector<StrokeCase> first(table.begin(), table.end() - 3), last(table.end() - 3, table.end() - 2);
  AddStrokes(s2.doc, m2, first);
  std::vector<float> painted = x.t;
  zv::PaintMeshStrokes(s2.doc, m2, painted.data(), W, H, false);
  Texture stored = x;
  stored.t = painted;
  StoreTexture(s2.doc, m2, stored);
  // The alpha source must match the texture's size or the call returns 0. Its flat 0.5 differs
  // from the painted alpha, so a repaint starting from the source would show up in the comparison.
  std::vector<float> src(static_cast<size_t>(W * H), 0.5f);
  s2.doc.SetValue(DT_TEXALPHA, src.data(), static_cast<int32_t>(4 * src.size()), A_MESH, m2, MESH_TXTR_ALPHA);
  // Added only after the texture is stored, so the stored alpha contains the five earlier strokes
  // and not this one.
  AddStrokes(s2.doc, m2, last);
  ASSERT_EQ(zv::ApplyLastMeshStroke(s2.doc, m2), 1);
  std::vector<float> all = x.t;
  // The document now holds all six strokes, and they are painted here in one go from the unpainted
  // texels.
  zv::PaintMeshStrokes(s2.doc, m2, all.data(), W, H, false);
  // Exact equality is asked for: painting one stroke later must give the same floats as painting
  // all of them in sequence.
  EXPECT_EQ(Texels(s2.doc, m2), all);
}

}  // namespace
