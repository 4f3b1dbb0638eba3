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
#include "foundation/parallel.h"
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
  const double B[3][3] = {
      {R.r[0][0] * h, R.r[0][1] * h, t[0]}, {R.r[1][0] * h, R.r[1][1] * h, t[1]}, {R.r[2][0] * h, R.r[2][1] * h, t[2]}};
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

KdvHold Num(KdvInterp* in, double v) { return NewDoubleThing(in, v, 0); }

Point PointOf(const KdvHold& r) {
  auto* p = dynamic_cast<PointThing*>(r.Get());
  EXPECT_NE(p, nullptr);
  return p ? p->Value() : Point(NAN, NAN);
}

TEST(AprilTag, RenderedTagsAreFoundWithTheirCornersMapAndPose) {
  KdvInterp interp;
  for (const FamilyCase& fc : kCases) {
    SCOPED_TRACE(fc.name);
    apriltag_family_t* fam = fc.create();
    std::vector<Placed> truth;
    Grey g = Render(fam, fc.size, truth, 17u + fc.script);
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> img(feattest::ToImage(g), [](ImgBuffer* p) { p->Release(); });

    KdvHold det = NewAprilTagDetector(&interp, fc.script, 0);
    auto* dt = static_cast<ZvxAprilDetThing*>(det.Get());
    Str name;
    ASSERT_TRUE(KdvStringOf(dt->GetAttr("familyName").Get(), name));
    EXPECT_STREQ(name.Text(), fc.name);
    EXPECT_EQ(dt->GetAttr("family")->ToDouble(), fc.script);
    EXPECT_EQ(dt->GetAttr("totalWidth")->ToDouble(), fam->total_width);
    EXPECT_EQ(dt->GetAttr("widthAtBorder")->ToDouble(), fam->width_at_border);

    KdvHold list = dt->Analyze(*img);
    // A small family also finds weak look-alikes; a script keeps the clean ones.
    std::vector<ZvxAprilResThing*> found;
    for (int i = 0; i < list->Count(); i++) {
      auto* res = dynamic_cast<ZvxAprilResThing*>(list->GetChild(i));
      ASSERT_NE(res, nullptr);
      if (res->GetAttr("errbits")->ToDouble() == 0 && res->GetAttr("quality")->ToDouble() > 0.1) found.push_back(res);
    }
    ASSERT_EQ(found.size(), 2u);
    std::vector<std::array<double, 9>> ours;  // id, then four corners
    for (ZvxAprilResThing* res : found) {
      const int id = static_cast<int>(res->GetAttr("which")->ToDouble());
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
        KdvHold tp = KdvHold::Adopt(new PointThing(&interp, Point(kCornerTag[k - 1][0], kCornerTag[k - 1][1]), 0));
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
      EXPECT_EQ(res->GetAttr("imgwid")->ToDouble(), kW);
      EXPECT_EQ(res->GetAttr("imghei")->ToDouble(), kH);
      ASSERT_TRUE(res->SetAttr("fov", Num(&interp, kFovDeg).Get()));
      ASSERT_TRUE(res->SetAttr("tagsize", Num(&interp, fc.size).Get()));
      EXPECT_NEAR(res->GetAttr("fov")->ToDouble(), kFovDeg, 1e-12);
      KdvHold pose = res->GetAttr("pose");
      auto* xf = dynamic_cast<TransformThing*>(pose.Get());
      ASSERT_NE(xf, nullptr);
      double worst = 0;
      for (int a = 0; a < 3; a++) {
        double dot = 0;
        for (int c = 0; c < 3; c++) dot += xf->Value().m[a][c] * p->R.r[c][a];
        worst = std::max(worst, std::acos(std::clamp(dot, -1.0, 1.0)));
      }
      EXPECT_LT(worst * 180 / M_PI, 0.5);
      const double dist = std::sqrt(p->t[0] * p->t[0] + p->t[1] * p->t[1] + p->t[2] * p->t[2]);
      const double err =
          Dist(xf->Value().m[3][0], xf->Value().m[3][1], p->t[0], p->t[1]) + std::fabs(xf->Value().m[3][2] - p->t[2]);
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
          for (int j = 0; j < 4; j++)
            best = std::min(best, Dist(m.corners[k][0], m.corners[k][1], (*mine)[1 + 2 * j], (*mine)[2 + 2 * j]));
          EXPECT_LT(best, 0.5) << "peer corner " << k << " of " << m.id;
        }
      }
    }
    fc.destroy(fam);
  }
}

TEST(AprilTag, DetectorAttributesAndFamilies) {
  KdvInterp interp;
  struct Case {
    int script;
    const char* name;
    double family;
  };
  // Numbers outside 1-8 make a tagStandard41h12 detector but read back as given.
  const Case cases[] = {{1, "tag16h5", 1},          {2, "tag25h9", 2},          {3, "tag36h11", 3},
                        {4, "tagCircle21h7", 4},    {5, "tagCircle49h12", 5},   {6, "tagCustom48h12", 6},
                        {7, "tagStandard41h12", 7}, {8, "tagStandard52h13", 8}, {0, "tagStandard41h12", 0},
                        {9, "tagStandard41h12", 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_STREQ(AprilFamilyName(c.script - 1), c.name);
    // The large families take seconds to index; their names suffice here.
    if (c.script == 5 || c.script == 6 || c.script == 8) continue;
    KdvHold det = NewAprilTagDetector(&interp, c.script, 0);
    auto* d = static_cast<ZvxAprilDetThing*>(det.Get());
    Str name;
    ASSERT_TRUE(KdvStringOf(d->GetAttr("familyName").Get(), name));
    EXPECT_STREQ(name.Text(), c.name);
    EXPECT_EQ(d->GetAttr("family")->ToDouble(), c.family);
  }

  KdvHold det = NewAprilTagDetector(&interp, 3, 0);
  auto* d = static_cast<ZvxAprilDetThing*>(det.Get());
  // The library's defaults.
  EXPECT_EQ(d->GetAttr("threads")->ToDouble(), 1);
  EXPECT_EQ(d->GetAttr("decimate")->ToDouble(), 2);
  EXPECT_EQ(d->GetAttr("blur")->ToDouble(), 0);
  EXPECT_DOUBLE_EQ(d->GetAttr("sharpen")->ToDouble(), 0.25);
  // Writes: numbers only, rounded thread counts, at least one thread.
  struct Write {
    const char* name;
    double value;
    bool ok;
    double reads;
  };
  const Write writes[] = {{"threads", 3.4, true, 3},    {"threads", 0, true, 1},      {"threads", -5, true, 1},
                          {"decimate", 1.5, true, 1.5}, {"blur", 0.8, true, 0.8},     {"sharpen", 0.5, true, 0.5},
                          {"family", 2, false, 3},      {"totalWidth", 1, false, 10}, {"nonsense", 1, false, NAN}};
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    EXPECT_EQ(d->SetAttr(w.name, Num(&interp, w.value).Get()), w.ok);
    KdvHold v = d->GetAttr(w.name);
    if (std::isnan(w.reads)) {
      EXPECT_FALSE(v);
    } else {
      EXPECT_NEAR(v->ToDouble(), w.reads, 1e-6);
    }
  }
  KdvHold text = NewStringThing(&interp, "4", 0);
  EXPECT_FALSE(d->SetAttr("threads", text.Get()));
  EXPECT_FALSE(d->SetAttr("threads", nullptr));
  EXPECT_EQ(d->GetAttr("threads")->ToDouble(), 1);

  // Copies share the record; objects compare by it and print its address.
  KdvHold copy = d->Copy();
  auto* c = static_cast<ZvxAprilDetThing*>(copy.Get());
  EXPECT_EQ(c->Record(), d->Record());
  EXPECT_EQ(d->Record()->refs, 2);
  EXPECT_EQ(d->Compare(*c), 0);
  KdvHold other = NewAprilTagDetector(&interp, 3, 0);
  auto* o = static_cast<ZvxAprilDetThing*>(other.Get());
  const int expect = reinterpret_cast<uintptr_t>(d->Record()) < reinterpret_cast<uintptr_t>(o->Record()) ? -1 : 1;
  EXPECT_EQ(d->Compare(*o), expect);
  EXPECT_EQ(o->Compare(*d), -expect);
  char printed[64];
  std::snprintf(printed, sizeof printed, "ZvxAprilDet %p", static_cast<void*>(d->Record()));
  EXPECT_STREQ(d->Printed().Text(), printed);
  copy = KdvHold();
  EXPECT_EQ(d->Record()->refs, 1);

  // No profile before a detection; one line per stage after it.
  Str profile;
  ASSERT_TRUE(KdvStringOf(d->GetAttr("profile").Get(), profile));
  EXPECT_STREQ(profile.Text(), "");
  Grey blank;
  blank.w = 64, blank.h = 48;
  blank.px.assign(64 * 48, 128);
  std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> img(feattest::ToImage(blank), [](ImgBuffer* p) { p->Release(); });
  KdvHold none = d->Analyze(*img);
  EXPECT_STREQ(none->TypeName(), "List");
  EXPECT_EQ(none->Count(), 0);
  ASSERT_TRUE(KdvStringOf(d->GetAttr("profile").Get(), profile));
  ASSERT_GT(profile.Len(), 0);
  int lines = 0;
  for (const char* p = profile.Text(); *p; p++) lines += *p == '\n';
  int idx = -1;
  double since = 0, step = 0;
  char stage[64] = {};
  ASSERT_EQ(std::sscanf(profile.Text(), "%2d %lf %lf %63s", &idx, &since, &step, stage), 4);
  EXPECT_EQ(idx, 0);
  EXPECT_GT(lines, 3);

  // "Analyze" wants exactly one image.
  EXPECT_FALSE(d->Call("Analyze", {}));
  EXPECT_FALSE(d->Call("Analyze", {Num(&interp, 1).Get()}));
  EXPECT_FALSE(d->Call("Nothing", {}));
}

// A script image for "Analyze".
class TestImageThing : public KdvRef, public KdvImageSource {
 public:
  TestImageThing(KdvInterp* in, ImgBuffer* img) : KdvRef(in, 0), img_(img) {}
  ~TestImageThing() override { img_->Release(); }
  const char* TypeName() override { return "ZvxImage"; }
  KdvRef* Clone() override { img_->AddRef(); return new TestImageThing(Interp(), img_); }
  ImgBuffer* Image() const override { return img_; }

 private:
  ImgBuffer* img_;
};

TEST(AprilTag, ResultsShareTheirDetectionAndOutliveTheDetector) {
  KdvInterp interp;
  apriltag_family_t* fam = tag36h11_create();
  std::vector<Placed> truth;
  Grey g = Render(fam, 0.3, truth, 5);
  tag36h11_destroy(fam);
  KdvHold image = KdvHold::Adopt(new TestImageThing(&interp, feattest::ToImage(g)));

  KdvHold list;
  {
    KdvHold det = NewAprilTagDetector(&interp, 3, 0);
    list = static_cast<ZvxAprilDetThing*>(det.Get())->Call("Analyze", {image.Get()});
  }  // the detector is gone
  ASSERT_TRUE(list);
  ASSERT_EQ(list->Count(), 2);
  KdvHold first = KdvHold::Share(list->GetChild(0));
  list = KdvHold();
  auto* r = static_cast<ZvxAprilResThing*>(first.Get());
  EXPECT_EQ(r->Record()->refs, 1);
  KdvHold copy = r->Copy();
  auto* c = static_cast<ZvxAprilResThing*>(copy.Get());
  EXPECT_EQ(r->Record()->refs, 2);
  EXPECT_EQ(r->Compare(*c), 0);
  char printed[64];
  std::snprintf(printed, sizeof printed, "ZvxAprilRes %p", static_cast<void*>(r->Record()));
  EXPECT_STREQ(c->Printed().Text(), printed);

  // A copy sees what the other sets: one record.
  EXPECT_TRUE(c->SetAttr("imgwid", Num(&interp, 1280.4).Get()));
  EXPECT_EQ(r->GetAttr("imgwid")->ToDouble(), 1280);
  EXPECT_TRUE(c->SetAttr("imghei", Num(&interp, 719.6).Get()));
  EXPECT_EQ(r->GetAttr("imghei")->ToDouble(), 720);
  KdvHold text = NewStringThing(&interp, "30", 0);
  EXPECT_FALSE(c->SetAttr("fov", text.Get()));
  EXPECT_FALSE(c->SetAttr("which", Num(&interp, 7).Get()));
  EXPECT_EQ(r->GetAttr("which")->ToDouble(), c->GetAttr("which")->ToDouble());
  EXPECT_FALSE(r->GetAttr("nonsense"));

  // Corners outside 1-4 and a pose without a field of view are nothing.
  for (double k : {0.0, 5.0, -1.0, 0.5, 4.5}) EXPECT_FALSE(r->Call("Corner", {Num(&interp, k).Get()})) << k;
  EXPECT_TRUE(r->Call("Corner", {Num(&interp, 4).Get()}));
  EXPECT_FALSE(r->Call("Corner", {}));
  EXPECT_FALSE(r->Call("Map", {Num(&interp, 1).Get()}));
  EXPECT_FALSE(r->GetAttr("pose"));
  EXPECT_TRUE(r->SetAttr("fov", Num(&interp, 0).Get()));
  EXPECT_FALSE(r->GetAttr("pose"));
  EXPECT_TRUE(r->SetAttr("fov", Num(&interp, 40).Get()));
  EXPECT_TRUE(r->GetAttr("pose"));

  first = KdvHold();
  EXPECT_EQ(c->Record()->refs, 1);
  EXPECT_GE(c->GetAttr("which")->ToDouble(), 0);  // still readable through the copy
}

TEST(AprilTag, GreyConversionOnAndOffThePool) {
  constexpr int w = 97, h = 53;  // rows padded to 100 bytes
  auto* img = new Generic24(w, h, nullptr);
  std::vector<uint8_t> px(3 * static_cast<size_t>(w) * h);
  std::mt19937 rng(3);
  for (uint8_t& b : px) b = static_cast<uint8_t>(rng());
  for (int y = 0; y < h; y++) img->PutRow8(0, y, w, &px[3 * static_cast<size_t>(y) * w]);
  auto check = [&] {
    std::vector<uint8_t> grey;
    int32_t stride = 0;
    AprilGreyImage(*img, grey, stride);
    ASSERT_EQ(stride, 100);
    ASSERT_EQ(grey.size(), 100u * h);
    int bad = 0;
    for (int y = 0; y < h; y++) {
      for (int x = 0; x < stride; x++) {
        int want = 0;  // padding
        if (x < w) {
          const uint8_t* p = &px[3 * (static_cast<size_t>(y) * w + x)];
          want = (p[0] + 2 * p[1] + p[2]) / 4;
        }
        bad += grey[static_cast<size_t>(y) * stride + x] != want;
      }
    }
    EXPECT_EQ(bad, 0);
  };
  check();
  ASSERT_NE(ParallelTaskPool::Start(3), nullptr);
  ASSERT_GT(ParallelWorkerCount(), 0);
  check();
  img->Release();
}

}  // namespace
