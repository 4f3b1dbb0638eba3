#include "features/apriltag.h"

#include <apriltag/apriltag.h>
#include <apriltag/tag16h5.h>
#include <apriltag/tag25h9.h>
#include <apriltag/tag36h11.h>
#include <apriltag/tagCircle21h7.h>
#include <apriltag/tagStandard41h12.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "features/testkit.h"
#include "support/arucopeer.h"

namespace {

using feattest::Grey;
using feattest::Homog;

struct FamilyCase {
  int script;  // 1-based family number
  const char* name;
  apriltag_family_t* (*create)();
  void (*destroy)(apriltag_family_t*);
  const char* peer;  // the OpenCV dictionary, or null
  double size;       // tag square in scene units
};

const FamilyCase kCases[] = {
    {1, "tag16h5", tag16h5_create, tag16h5_destroy, "16h5", 0.3},
    {2, "tag25h9", tag25h9_create, tag25h9_destroy, "25h9", 0.3},
    {3, "tag36h11", tag36h11_create, tag36h11_destroy, "36h11", 0.3},
    {4, "tagCircle21h7", tagCircle21h7_create, tagCircle21h7_destroy, nullptr, 0.3},
    {7, "tagStandard41h12", tagStandard41h12_create, tagStandard41h12_destroy, nullptr, 0.24},
};

// Camera of the rendered scenes: looking down -Z, x right, y up, pixel
// centres at whole numbers.
constexpr int kW = 640, kH = 480;
constexpr double kFovDeg = 50.0;
const double kF = (kW / 2.0) / std::tan(kFovDeg * M_PI / 360.0);

struct Rot {
  double r[3][3];  // columns are the tag's axes in camera space
};

Rot MakeRot(double ax, double ay, double az) {
  // Rz * Ry * Rx * diag(1, -1, -1): the tag faces the camera with its rows
  // running down the picture.
  const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay), cz = std::cos(az),
               sz = std::sin(az);
  const double Rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
  const double Ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
  const double Rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
  const double F[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  auto mul = [](const double a[3][3], const double b[3][3], double o[3][3]) {
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) o[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  };
  double t1[3][3], t2[3][3];
  Rot out;
  mul(Rx, F, t1);
  mul(Ry, t1, t2);
  mul(Rz, t2, out.r);
  return out;
}

// Tag coordinates (-1..1) to pixels for a tag square of the size at t.
Homog TagHomography(const Rot& R, const double t[3], double size) {
  const double h = size / 2;
  const double K[3][3] = {{-kF, 0, (kW - 1) / 2.0}, {0, kF, (kH - 1) / 2.0}, {0, 0, 1}};
  const double B[3][3] = {{R.r[0][0] * h, R.r[0][1] * h, t[0]},
                          {R.r[1][0] * h, R.r[1][1] * h, t[1]},
                          {R.r[2][0] * h, R.r[2][1] * h, t[2]}};
  Homog H;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) H.m[3 * i + j] = K[i][0] * B[0][j] + K[i][1] * B[1][j] + K[i][2] * B[2][j];
  return H;
}

// Draws tag id of the family through H with 4 x 4 supersampling.
void DrawTag(Grey& g, apriltag_family_t* fam, int id, const Homog& H) {
  image_u8_t* tag = apriltag_to_image(fam, id);
  const double off = (fam->total_width - fam->width_at_border) / 2.0, wab = fam->width_at_border;
  const Homog inv = H.Inverse();
  for (int y = 0; y < g.h; y++) {
    for (int x = 0; x < g.w; x++) {
      int inside = 0, sum = 0;
      for (int sy = 0; sy < 4; sy++) {
        for (int sx = 0; sx < 4; sx++) {
          double tx, ty;
          inv.Map(x - 0.5 + (sx + 0.5) / 4, y - 0.5 + (sy + 0.5) / 4, tx, ty);
          const double cx = off + (tx + 1) / 2 * wab, cy = off + (ty + 1) / 2 * wab;
          if (cx < 0 || cy < 0 || cx >= tag->width || cy >= tag->height) continue;
          ++inside;
          sum += tag->buf[static_cast<int>(cy) * tag->stride + static_cast<int>(cx)];
        }
      }
      if (inside) g.at(x, y) = static_cast<uint8_t>((sum + (16 - inside) * g.at(x, y) + 8) / 16);
    }
  }
  std::free(tag->buf);  // as image_u8_destroy, which lives in the utilities library
  std::free(tag);
}

struct Placed {
  int id;
  Rot R;
  double t[3];
  Homog H;
};

// Two tags of the family in one blurred, noisy picture.
Grey Render(apriltag_family_t* fam, double size, std::vector<Placed>& tags, uint32_t seed) {
  Grey g;
  g.w = kW, g.h = kH;
  g.px.assign(static_cast<size_t>(kW) * kH, 170);
  const int ids[2] = {3, static_cast<int>(fam->ncodes) - 2};
  const double poses[2][6] = {{0.25, -0.3, 0.2, -0.38, 0.05, -1.3}, {-0.2, 0.35, -0.6, 0.38, -0.04, -1.25}};
  for (int k = 0; k < 2; k++) {
    Placed p;
    p.id = ids[k];
    p.R = MakeRot(poses[k][0], poses[k][1], poses[k][2]);
    for (int i = 0; i < 3; i++) p.t[i] = poses[k][3 + i];
    p.H = TagHomography(p.R, p.t, size);
    DrawTag(g, fam, p.id, p.H);
    tags.push_back(p);
  }
  feattest::Blur(g, 0.7);
  feattest::AddNoise(g, 2.0, seed);
  return g;
}

// The tag-coordinate corners in the detector's corner order.
const double kCornerTag[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};

double Dist(double ax, double ay, double bx, double by) { return std::hypot(ax - bx, ay - by); }

KdvRef Num(KdvInterp* in, double v) { return NewDoubleThing(in, v, 0); }

Point PointOf(const KdvRef& r) {
  auto* p = dynamic_cast<AprilPointThing*>(r.Get());
  EXPECT_NE(p, nullptr);
  return p ? p->value : Point(NAN, NAN);
}

TEST(AprilTag, RenderedTagsAreFoundWithTheirCornersMapAndPose) {
  KdvInterp interp;
  for (const FamilyCase& fc : kCases) {
    SCOPED_TRACE(fc.name);
    apriltag_family_t* fam = fc.create();
    std::vector<Placed> truth;
    Grey g = Render(fam, fc.size, truth, 17u + fc.script);
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> img(feattest::ToImage(g), [](ImgBuffer* p) { p->Release(); });

    KdvRef det = NewAprilTagDetector(&interp, fc.script, 0);
    auto* dt = static_cast<ZvxAprilDetThing*>(det.Get());
    Str name;
    ASSERT_TRUE(dt->GetAttr("familyName")->GetText(name));
    EXPECT_STREQ(name.Text(), fc.name);
    EXPECT_EQ(dt->GetAttr("family")->Number(), fc.script);
    EXPECT_EQ(dt->GetAttr("totalWidth")->Number(), fam->total_width);
    EXPECT_EQ(dt->GetAttr("widthAtBorder")->Number(), fam->width_at_border);

    KdvRef list = dt->Analyze(*img);
    // A small family also finds weak look-alikes; a script keeps the clean ones.
    std::vector<ZvxAprilResThing*> found;
    for (int i = 0; i < list->ElemCount(); i++) {
      auto* res = dynamic_cast<ZvxAprilResThing*>(list->Elem(i));
      ASSERT_NE(res, nullptr);
      if (res->GetAttr("errbits")->Number() == 0 && res->GetAttr("quality")->Number() > 0.1) found.push_back(res);
    }
    ASSERT_EQ(found.size(), 2u);
    std::vector<std::array<double, 9>> ours;  // id, then four corners
    for (ZvxAprilResThing* res : found) {
      const int id = static_cast<int>(res->GetAttr("which")->Number());
      const Placed* p = nullptr;
      for (const Placed& c : truth)
        if (c.id == id) p = &c;
      ASSERT_NE(p, nullptr) << "unexpected id " << id;
      std::array<double, 9> row{static_cast<double>(id)};
      for (int k = 1; k <= 4; k++) {
        double ex, ey;
        p->H.Map(kCornerTag[k - 1][0], kCornerTag[k - 1][1], ex, ey);
        const Point c = PointOf(res->Call("Corner", {Num(&interp, k).Get()}));
        EXPECT_LT(Dist(c.x, c.y, ex, ey), 0.5) << "corner " << k;
        row[2 * k - 1] = c.x, row[2 * k] = c.y;
        // The homography of the tag square gives the corners.
        KdvRef tp = KdvRef::Adopt(new AprilPointThing(&interp, Point(kCornerTag[k - 1][0], kCornerTag[k - 1][1]), 0));
        const Point m = PointOf(res->Call("Map", {tp.Get()}));
        EXPECT_LT(Dist(m.x, m.y, c.x, c.y), 1e-6);
      }
      ours.push_back(row);
      double ecx, ecy;
      p->H.Map(0, 0, ecx, ecy);
      const Point ctr = PointOf(res->GetAttr("center"));
      EXPECT_LT(Dist(ctr.x, ctr.y, ecx, ecy), 0.5);

      // Pose: none before a field of view is set; then the placed pose.
      EXPECT_FALSE(res->GetAttr("pose"));
      EXPECT_EQ(res->GetAttr("imgwid")->Number(), kW);
      EXPECT_EQ(res->GetAttr("imghei")->Number(), kH);
      ASSERT_TRUE(res->SetAttr("fov", Num(&interp, kFovDeg).Get()));
      ASSERT_TRUE(res->SetAttr("tagsize", Num(&interp, fc.size).Get()));
      EXPECT_NEAR(res->GetAttr("fov")->Number(), kFovDeg, 1e-12);
      KdvRef pose = res->GetAttr("pose");
      auto* xf = dynamic_cast<AprilXformThing*>(pose.Get());
      ASSERT_NE(xf, nullptr);
      double worst = 0;
      for (int a = 0; a < 3; a++) {
        double dot = 0;
        for (int c = 0; c < 3; c++) dot += xf->value.m[a][c] * p->R.r[c][a];
        worst = std::max(worst, std::acos(std::clamp(dot, -1.0, 1.0)));
      }
      EXPECT_LT(worst * 180 / M_PI, 0.5);
      const double dist = std::sqrt(p->t[0] * p->t[0] + p->t[1] * p->t[1] + p->t[2] * p->t[2]);
      const double err = Dist(xf->value.m[3][0], xf->value.m[3][1], p->t[0], p->t[1]) +
                         std::fabs(xf->value.m[3][2] - p->t[2]);
      EXPECT_LT(err, 0.01 * dist);
    }

    // The OpenCV ArUco detector agrees on the same picture.
    if (fc.peer && arucopeer::Available()) {
      const auto peer = arucopeer::Detect(g.px.data(), g.w, g.h, g.w, fc.peer);
      ASSERT_EQ(peer.size(), 2u);
      for (const auto& m : peer) {
        const std::array<double, 9>* mine = nullptr;
        for (const auto& r : ours)
          if (static_cast<int>(r[0]) == m.id) mine = &r;
        ASSERT_NE(mine, nullptr) << "peer id " << m.id;
        for (int k = 0; k < 4; k++) {
          double best = 1e9;
          for (int j = 0; j < 4; j++) best = std::min(best, Dist(m.corners[k][0], m.corners[k][1], (*mine)[1 + 2 * j], (*mine)[2 + 2 * j]));
          EXPECT_LT(best, 0.5) << "peer corner " << k << " of " << m.id;
        }
      }
    }
    fc.destroy(fam);
  }
}

}  // namespace

