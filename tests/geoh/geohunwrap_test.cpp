// The unwrap image: the BMP layout read back by ImageMagick, an edge's
// colour ramp between its joints' colours, the same edge drawn either way,
// the smallest image and refused sizes, and the pixels of a mesh in its
// joints' colours against a numpy drawing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "geoh/geohops.h"
#include "geoh/geohunwrap.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "support/pyrun.h"

namespace {

// Draws joint weights into small BMP files and checks them by several routes: an external image
// tool, a comparison of the same edge drawn from both ends, and an independent numpy drawing.
// EdgeScene supplies a one-edge mesh whose pixels can be worked out by hand, while the last test
// builds a larger grid and hands the same data to a Python script. Tests that need an outside
// program skip themselves when it is missing.
bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// Reads a whole file. One that cannot be opened gives an empty vector, which the refused-size
// checks rely on.
std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct EdgeScene {
  EdgeScene() {
    mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, {0, 1, 2}}});  // flag 1: edge 0-1 only
    s.Fill([&] {
      // A pixel is floor(u * W), floor((1 - v) * H), so v is flipped: here floor(0.1 * 3) = 0 is
      // the top row, and u = 0.9 below gives floor(4.5) = 4.
      zv::SetMeshTexCo(s.doc, mesh, 0, Point(0.0, 0.9));  // pixel (0, 0) of 5 x 3
      zv::SetMeshTexCo(s.doc, mesh, 1, Point(0.9, 0.9));  // (4, 0)
      zv::SetMeshTexCo(s.doc, mesh, 2, Point(0.5, 0.1));  // (2, 2)
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      joint = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      // The colour keeps red in its low byte, then green, then blue.
      s.doc.SetInt(0x0000FF, A_OBJECT, joint, OBJ_COLOR);  // red
      const uint8_t mask[3] = {1, 1, 0};
      const float w[3] = {1.0f, 0.5f, 0.0f};
      // The root gets no weights, so the joint alone colours the edge. Vertex 2 is unlisted, but
      // the flag draws no edge that touches it.
      InitGeoHWeights(s.doc, joint, mesh, mask, w);
    });
  }
  meshtest::MeshScene s;
  int32_t mesh = -1, root = -1, joint = -1;
};

TEST(GeoHUnwrap, FileReadBackByImageMagick) {
  if (!Shell("convert -version >/dev/null 2>&1")) GTEST_SKIP() << "ImageMagick is missing";
  EdgeScene e;
  const std::string bmp = e.s.dir.File("u.bmp"), raw = e.s.dir.File("u.rgb");
  ASSERT_TRUE(UnwrapGeoHWeights(e.s.doc, e.mesh, bmp.c_str(), 5, 3));
  const std::vector<uint8_t> file = Bytes(bmp);
  // 54 bytes of headers, then 3 rows: 5 * 3 = 15 bytes, padded to a multiple of 4.
  ASSERT_EQ(file.size(), 54u + 16u * 3u) << "rows of 15 bytes padded to 16";
  ASSERT_TRUE(Shell("identify -format '%w %h %m' '" + bmp + "' > '" + raw + ".txt'"));
  std::ifstream id(raw + ".txt");
  std::string w, h, m;
  id >> w >> h >> m;
  EXPECT_EQ(w + " " + h + " " + m, "5 3 BMP3") << "the 40-byte information header";
  // The raw output has 3 bytes a pixel in red, green, blue order from the top row down, so it can
  // be indexed directly without headers or padding.
  ASSERT_TRUE(Shell("convert '" + bmp + "' -depth 8 rgb:'" + raw + "'"));
  const std::vector<uint8_t> rgb = Bytes(raw);
  ASSERT_EQ(rgb.size(), 5u * 3u * 3u);
  // Row 0 (the top): red from 1 at x = 0 to 0.5 at x = 4, in steps of 1/8.
  const uint8_t ramp[5] = {255, 223, 191, 159, 128};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = &rgb[3 * (y * 5 + x)];
      // At x = 1 the weight is 0.875, and 0.875 * 255 = 223.125 gives 223; at x = 4, 127.5 rounds
      // up to 128. The rows below must stay black, as their edges are not flagged.
      EXPECT_EQ(p[0], y == 0 ? ramp[x] : 0) << x << "," << y;
      EXPECT_EQ(p[1], 0) << x << "," << y;
      EXPECT_EQ(p[2], 0) << x << "," << y;
    }
}

TEST(GeoHUnwrap, EdgesEitherWayAndSizes) {
  const int W = 9, H = 7;
  struct Case {
    UnwrapPoint a, b;
  } cases[] = {
      {{0, 0, 1, 0, 0}, {8, 3, 0, 0.5f, 1}},   // steps along x
      {{2, 6, 0.2f, 1, 0}, {4, 0, 1, 0, 0.3f}},  // along y
      {{8, 5, 0, 0, 1}, {0, 1, 1, 1, 0}},        // falling to the left
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> one(3 * W * H, 0), other(3 * W * H, 0);
    // The same edge goes into two blank images with its ends swapped. Both position and colour
    // must be rounded alike, or neighbouring faces that share an edge would disagree on its
    // pixels.
    DrawUnwrapEdge(c.a, c.b, one, W, H);
    DrawUnwrapEdge(c.b, c.a, other, W, H);
    EXPECT_EQ(one, other) << c.a.x << "," << c.a.y;
    int lit = 0;
    for (size_t i = 0; i < one.size(); i += 3) lit += one[i] || one[i + 1] || one[i + 2];
    // Guards against two empty images counting as equal; the longer spans of these edges cover 9,
    // 7 and 9 pixels.
    EXPECT_GE(lit, 5);
  }
  EdgeScene e;
  const std::string tiny = e.s.dir.File("t.bmp");
  ASSERT_TRUE(UnwrapGeoHWeights(e.s.doc, e.mesh, tiny.c_str(), 1, 1));
  // 54 header bytes plus one row of 3 bytes padded to 4.
  EXPECT_EQ(Bytes(tiny).size(), 58u) << "a 1 x 1 row holds 4 bytes";
  // A zero width, a negative height and a width of 40000 are each refused before a file appears.
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, -1}, std::pair{40000, 2}}) {
    const std::string p = e.s.dir.File("r.bmp");
    EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, e.mesh, p.c_str(), w, h)) << w << "x" << h;
    EXPECT_TRUE(Bytes(p).empty());
  }
  // A failed write leaves the earlier file whole.
  EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, e.mesh, e.s.dir.File("no/such/dir/x.bmp").c_str(), 5, 3));
  // An invalid mesh aimed at the existing image must leave it alone, which the unchanged size of
  // 58 shows.
  EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, -1, tiny.c_str(), 5, 3));
  EXPECT_EQ(Bytes(tiny).size(), 58u);
}

// A mesh of several faces (every flag combination) in the colours of a
// parent and two joints: the BMP, parsed by numpy (headers, bottom-up
// padded rows), equals a numpy drawing of the same edges and ramps.
TEST(GeoHUnwrap, PixelsEqualANumpyDrawing) {
  if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
  meshtest::MeshScene s;
  std::vector<Vector> v;
  std::vector<Point> uv;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      v.emplace_back(i, j, 0);
      // The grid is skewed so that edges slant. Its last corner has u = 0.03 + 0.93 + 0.06 = 1.02,
      // which is column 37 of an image 37 wide, so clipping at the right border is covered too.
      uv.emplace_back(0.03 + i * 0.31 + 0.02 * j, 0.05 + j * 0.29 + 0.03 * (i % 2));
    }
  std::vector<MeshFace> f;
  int32_t flag = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 3; ++i) {
      const int a = j * 4 + i, b = a + 1, c = a + 4, d = c + 1;
      // Each cell is split along a-d, and the running flag goes through 0 to 7, so faces with no
      // edge, some edges and all three edges occur.
      f.push_back(MeshFace{flag++ % 8, {a, b, d}});
      f.push_back(MeshFace{flag++ % 8, {a, d, c}});
    }
  const int32_t mesh = s.AddMesh(v, f);
  const int32_t nv = static_cast<int32_t>(v.size());
  // Holds a second copy of what is written to the scene, so the script draws from the inputs and
  // not from values read back.
  struct Joint {
    int32_t obj;
    int32_t color;
    std::vector<uint8_t> mask;
    std::vector<float> w;
  };
  std::vector<Joint> joints(3);
  s.Fill([&] {
    for (int32_t i = 0; i < nv; ++i) zv::SetMeshTexCo(s.doc, mesh, i, uv[static_cast<size_t>(i)]);
    const int32_t colors[3] = {0x30A0F0, 0x0000FF, 0xFF8000};
    for (int k = 0; k < 3; ++k) {
      Joint& jt = joints[static_cast<size_t>(k)];
      // Joint 0 is made first because the other two take its index as their parent.
      jt.obj = CreateGeoHObj(s.doc, 0, 0, k == 0 ? -1 : joints[0].obj, -1, false);
      jt.color = colors[k];
      s.doc.SetInt(jt.color, A_OBJECT, jt.obj, OBJ_COLOR);
      jt.mask.assign(static_cast<size_t>(nv), 0);
      jt.w.assign(static_cast<size_t>(nv), 0.0f);
      // Each vertex is listed by two of the three joints. The weights run from 0.25 to 0.75 and
      // need not sum to 1: vertex 4 gets 0.45 + 0.65 = 1.1.
      for (int32_t i = 0; i < nv; ++i)
        if ((i + k) % 3 != 0) jt.mask[static_cast<size_t>(i)] = 1, jt.w[static_cast<size_t>(i)] = 0.25f + 0.05f * ((i * (k + 1)) % 11);
    }
    zv::SetMeshParent(s.doc, mesh, joints[0].obj);
    for (const Joint& jt : joints) InitGeoHWeights(s.doc, jt.obj, mesh, jt.mask.data(), jt.w.data());
  });
  // 37 * 3 = 111 bytes, so every row carries one padding byte.
  const int W = 37, H = 23;
  const std::string bmp = s.dir.File("w.bmp");
  ASSERT_TRUE(UnwrapGeoHWeights(s.doc, mesh, bmp.c_str(), W, H));
  std::ostringstream py;
  // 17 significant digits bring each double back exactly in Python; fewer could move a point
  // across a pixel boundary.
  py.precision(17);
  py << "import numpy as np, sys\nW,H=" << W << "," << H << "\nuv=np.array([";
  for (const Point& p : uv) py << "[" << p.x << "," << p.y << "],";
  py << "])\nfaces=[";
  for (const MeshFace& q : f) py << "(" << q.flg << "," << q.v[0] << "," << q.v[1] << "," << q.v[2] << "),";
  py << "]\njoints=[";
  for (const Joint& jt : joints) {
    py << "(" << jt.color << ",[";
    for (int32_t i = 0; i < nv; ++i)
      if (jt.mask[static_cast<size_t>(i)]) py << "(" << i << "," << jt.w[static_cast<size_t>(i)] << "),";
    py << "]),";
  }
  py << "]\n";
  // Colours are summed in single precision, then vertices listed by the parent are darkened to
  // 0.35. Edges are drawn in face order, with a later one overwriting an earlier one, so the order
  // matters where they cross. The file's rows are flipped and its blue, green, red bytes reversed
  // before comparing.
  py << R"PY(
f32=np.float32
col=np.zeros((len(uv),3),dtype=f32)
for c,lst in joints:
    rgb=np.array([(c&255)/255.0,((c>>8)&255)/255.0,((c>>16)&255)/255.0],dtype=f32)
    for i,w in lst: col[i]+=f32(w)*rgb
for i,w in joints[0][1]: col[i]*=f32(0.35)
img=np.zeros((H,W,3),dtype=np.uint8)  # r, g, b
def put(x,y,c):
    if 0<=x<W and 0<=y<H: img[int(y),int(x)]=np.clip(np.rint(c*f32(255)),0,255)
def edge(p1,c1,p2,c2):
    dx,dy=p2[0]-p1[0],p2[1]-p1[1]
    ax=abs(dx)>=abs(dy); k=0 if ax else 1
    (s,cs),(e,ce)=((p1,c1),(p2,c2)) if p1[k]<=p2[k] else ((p2,c2),(p1,c1))
    span=abs(dx if ax else dy); slope=((dy/dx) if ax else (dx/dy)) if span>0 else 0.0
    m=np.rint(s[k])
    while m<=np.rint(e[k]):
        side=np.rint(slope*(m-s[k])+s[1-k])
        fr=f32((m-s[k])/span) if span>0 else f32(0)
        c=(cs+fr*(ce-cs)).astype(f32)
        put(m,side,c) if ax else put(side,m,c)
        m+=1
for fl,a,b,c in faces:
    P=[(np.floor(uv[i][0]*W),np.floor((1-uv[i][1])*H)) for i in (a,b,c)]
    C=[col[i] for i in (a,b,c)]
    if fl&1: edge(P[0],C[0],P[1],C[1])
    if fl&2: edge(P[1],C[1],P[2],C[2])
    if fl&4: edge(P[0],C[0],P[2],C[2])
data=open(sys.argv[1],'rb').read()
h=np.frombuffer(data[:54],dtype=np.uint8)
le=lambda o,n: int.from_bytes(data[o:o+n],'little')
row=(3*W+3)//4*4
ok=data[:2]==b'BM' and le(2,4)==54+row*H==len(data) and le(10,4)==54 and le(14,4)==40 and le(18,4)==W and le(22,4)==H and le(26,2)==1 and le(28,2)==24 and le(30,4)==0
rows=np.frombuffer(data[54:],dtype=np.uint8).reshape(H,row)
pad=rows[:,3*W:]
got=rows[::-1,:3*W].reshape(H,W,3)[:,:,::-1]  # bottom-up, blue green red
print(int(ok), int((pad==0).all()), int(np.count_nonzero(img.any(2))), int(np.count_nonzero((got!=img).any(2))))
)PY";
  int status = 0;
  std::istringstream out(RunPythonWith("/usr/bin/python3", py.str(), "'" + bmp + "'", &status));
  ASSERT_EQ(status, 0);
  // Starting differ at -1 makes missing script output fail the final check.
  int headers = 0, padding = 0, lit = 0, differ = -1;
  out >> headers >> padding >> lit >> differ;
  EXPECT_EQ(headers, 1) << "file and information headers";
  EXPECT_EQ(padding, 1) << "rows padded with zeros";
  // Without this, two blank images would pass the comparison.
  EXPECT_GT(lit, 40) << "edges drawn";
  EXPECT_EQ(differ, 0) << "pixels that differ from numpy's drawing";
}

}  // namespace
