// The main-road test's helper: renders a textured set seen by a moving camera
// with Mesa (off-screen), and checks the scene the program solved from it.
//   zvmainroad render DIR W H FRAMES   writes DIR/road.NNNN.ppm (from 1) and
//                                      DIR/truth.txt (per frame: the camera's
//                                      axes x, y, z and position, then the
//                                      horizontal field of view in degrees)
//   zvmainroad check SCENE TRUTH W H   fits the solved camera path to the
//                                      truth (Eigen's Umeyama on the centres)
//                                      and prints "rot DEG centre FRAC fov DEG
//                                      median PX frames N trackers N"
//   zvmainroad error SCENE             prints the camera's solve error
// The camera convention is the scene's: it looks down its -Z axis with +Y up;
// a pose's rows are the camera's axes in world coordinates, then its centre.
#include <GL/osmesa.h>
#include <GL/gl.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "scene/docopen.h"
#include "scene/map3d.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFovDeg = 50.0;  // horizontal

using V3 = Eigen::Vector3d;

// A grey-level texture with blobs and squares of many sizes: corners and
// spots everywhere for the blip detector, no repeats.
std::vector<unsigned char> Texture(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> U(0.0, 1.0);
  std::vector<double> img(static_cast<size_t>(n) * n, 0.5);
  for (int k = 0; k < 900; ++k) {
    const double cx = U(rng) * n, cy = U(rng) * n, r = 3 + std::pow(U(rng), 2.0) * 40, g = U(rng);
    const bool square = U(rng) < 0.5;
    for (int y = std::max(0, int(cy - r)); y < std::min(n, int(cy + r) + 1); ++y)
      for (int x = std::max(0, int(cx - r)); x < std::min(n, int(cx + r) + 1); ++x) {
        const double dx = x - cx, dy = y - cy;
        if (square || dx * dx + dy * dy <= r * r) img[static_cast<size_t>(y) * n + x] = g;
      }
  }
  std::vector<unsigned char> out(img.size());
  for (size_t i = 0; i < img.size(); ++i) out[i] = static_cast<unsigned char>(std::lround(30 + 195 * img[i]));
  return out;
}

struct Pose {
  Eigen::Matrix3d axes;  // rows: camera x, y, z in world coordinates
  V3 centre;
};

// An arc round the set, rising and falling, looking at a point that drifts:
// rotation and travel together, so the field of view is well determined, and
// the centres span three dimensions for the similarity fit.
Pose CameraAt(int f, int frames) {
  const double s = frames > 1 ? double(f) / (frames - 1) : 0.0;
  const double a = (-22.0 + 44.0 * s) * kPi / 180.0;
  const V3 pivot(0.0, 5.0, 1.2);
  Pose p;
  p.centre = pivot + V3(13.0 * std::sin(a), -13.0 * std::cos(a), 0.6 + 0.8 * std::sin(kPi * s));
  const V3 target = pivot + V3(1.0 - 2.0 * s, 0.5 * std::sin(2 * kPi * s), 0.0);
  const V3 back = (p.centre - target).normalized();  // camera +Z
  const V3 right = V3(0, 0, 1).cross(back).normalized();
  const V3 up = back.cross(right);
  p.axes.row(0) = right;
  p.axes.row(1) = up;
  p.axes.row(2) = back;
  return p;
}

struct Quad {
  V3 o, u, v;     // corner and edges
  double tu, tv;  // texture repeats along u and v
  GLuint tex;
};

void DrawQuad(const Quad& q) {
  glBindTexture(GL_TEXTURE_2D, q.tex);
  glBegin(GL_QUADS);
  const V3 c[4] = {q.o, q.o + q.u, q.o + q.u + q.v, q.o + q.v};
  const double t[4][2] = {{0, 0}, {q.tu, 0}, {q.tu, q.tv}, {0, q.tv}};
  for (int i = 0; i < 4; ++i) {
    glTexCoord2d(t[i][0], t[i][1]);
    glVertex3d(c[i].x(), c[i].y(), c[i].z());
  }
  glEnd();
}

void Box(std::vector<Quad>& out, V3 lo, V3 size, GLuint tex) {
  const V3 X(size.x(), 0, 0), Y(0, size.y(), 0), Z(0, 0, size.z());
  const double s = 0.5;  // repeats per metre
  out.push_back({lo, X, Z, s * size.x(), s * size.z(), tex});                    // front (-y)
  out.push_back({lo + Y + X, -X, Z, s * size.x(), s * size.z(), tex});           // back
  out.push_back({lo + Y, -Y, Z, s * size.y(), s * size.z(), tex});               // left
  out.push_back({lo + X, Y, Z, s * size.y(), s * size.z(), tex});                // right
  out.push_back({lo + Z, X, Y, s * size.x(), s * size.y(), tex});                // top
}

int Render(const char* dir, int W, int H, int frames) {
  const int SS = 2;  // rendered at twice the size, averaged down
  const int RW = W * SS, RH = H * SS;
  OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
  if (!ctx) return std::fprintf(stderr, "zvmainroad: no OSMesa context\n"), 1;
  std::vector<unsigned char> buf(static_cast<size_t>(RW) * RH * 4);
  if (!OSMesaMakeCurrent(ctx, buf.data(), GL_UNSIGNED_BYTE, RW, RH))
    return std::fprintf(stderr, "zvmainroad: cannot make the context current\n"), 1;
  GLuint tex[3];
  glGenTextures(3, tex);
  for (int i = 0; i < 3; ++i) {
    const int n = 1024;
    const std::vector<unsigned char> t = Texture(n, 17u + 101u * i);
    glBindTexture(GL_TEXTURE_2D, tex[i]);
    glTexParameteri(GL_TEXTURE_2D, GL_GENERATE_MIPMAP, GL_TRUE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, n, n, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, t.data());
  }
  std::vector<Quad> set;
  set.push_back({V3(-12, -4, 0), V3(24, 0, 0), V3(0, 20, 0), 12, 10, tex[0]});  // ground
  set.push_back({V3(-12, 12, 0), V3(24, 0, 0), V3(0, 0, 7), 12, 3.5, tex[1]});  // back wall
  const double boxes[][6] = {{-4, 2, 0, 1.5, 1.5, 1.2}, {1, 4, 0, 2, 1, 2.5},   {-1.5, 7, 0, 1, 1, 1},
                             {3.5, 1, 0, 1, 2, 0.8},    {-6, 6, 0, 2, 2, 3},    {5, 8, 0, 1.5, 1.5, 1.8}};
  for (const auto& b : boxes) Box(set, V3(b[0], b[1], b[2]), V3(b[3], b[4], b[5]), tex[2]);

  std::string truthPath = std::string(dir) + "/truth.txt";
  FILE* truth = std::fopen(truthPath.c_str(), "w");
  if (!truth) return std::fprintf(stderr, "zvmainroad: cannot write %s\n", truthPath.c_str()), 1;
  const double nearZ = 0.1, farZ = 100.0;
  const double tx = std::tan(kFovDeg * kPi / 360.0), ty = tx * H / W;
  std::vector<unsigned char> rgb(static_cast<size_t>(W) * H * 3);
  for (int f = 0; f < frames; ++f) {
    const Pose p = CameraAt(f, frames);
    glViewport(0, 0, RW, RH);
    glClearColor(0.55f, 0.6f, 0.7f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-tx * nearZ, tx * nearZ, -ty * nearZ, ty * nearZ, nearZ, farZ);
    // World to camera: the axes' transpose, then the centre.
    double m[16] = {0};
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) m[c * 4 + r] = p.axes(r, c);
    const V3 t = -(p.axes * p.centre);
    m[12] = t.x(), m[13] = t.y(), m[14] = t.z(), m[15] = 1;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixd(m);
    for (const Quad& q : set) DrawQuad(q);
    glFinish();
    // Rows come bottom first; a 2 x 2 average per output pixel.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          int sum = 0;
          for (int j = 0; j < SS; ++j)
            for (int i = 0; i < SS; ++i)
              sum += buf[(static_cast<size_t>(RH - 1 - (y * SS + j)) * RW + (x * SS + i)) * 4 + c];
          rgb[(static_cast<size_t>(y) * W + x) * 3 + c] = static_cast<unsigned char>((sum + 2) / 4);
        }
    char name[64];
    std::snprintf(name, sizeof name, "/road.%04d.ppm", f + 1);
    const std::string path = std::string(dir) + name;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return std::fprintf(stderr, "zvmainroad: cannot write %s\n", path.c_str()), 1;
    std::fprintf(out, "P6\n%d %d\n255\n", W, H);
    std::fwrite(rgb.data(), 1, rgb.size(), out);
    std::fclose(out);
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    for (int r = 0; r < 3; ++r) std::fprintf(truth, "%.17g %.17g %.17g ", p.axes(r, 0), p.axes(r, 1), p.axes(r, 2));
    std::fprintf(truth, "%.17g %.17g %.17g %.17g\n", p.centre.x(), p.centre.y(), p.centre.z(), kFovDeg);
  }
  std::fclose(truth);
  OSMesaDestroyContext(ctx);
  return 0;
}

// The shot's camera: the new scene's first object.
int32_t Camera(SceneDoc&) { return 0; }

int Check(const char* scene, const char* truthPath, int W, int H) {
  SceneDoc doc;
  if (!ReadScene(doc, scene)) return std::fprintf(stderr, "zvmainroad: cannot read %s\n", scene), 2;
  std::vector<Pose> truth;
  std::vector<double> fovs;
  FILE* in = std::fopen(truthPath, "r");
  if (!in) return 2;
  for (;;) {
    Pose p;
    double v[13];
    int got = 0;
    for (int i = 0; i < 13; ++i) got += std::fscanf(in, "%lf", &v[i]);
    if (got != 13) break;
    for (int r = 0; r < 3; ++r) p.axes.row(r) = V3(v[3 * r], v[3 * r + 1], v[3 * r + 2]);
    p.centre = V3(v[9], v[10], v[11]);
    truth.push_back(p);
    fovs.push_back(v[12]);
  }
  std::fclose(in);
  const int32_t cam = Camera(doc);
  std::vector<int> frames;
  std::vector<Pose> solved;
  for (int f = 0; f < static_cast<int>(truth.size()); ++f) {
    Transform T;
    if (!GetObjSolvedTransform(doc, cam, f, T)) continue;
    Pose p;
    for (int r = 0; r < 3; ++r) p.axes.row(r) = V3(T.m[r][0], T.m[r][1], T.m[r][2]);
    p.centre = V3(T.m[3][0], T.m[3][1], T.m[3][2]);
    frames.push_back(f);
    solved.push_back(p);
  }
  if (frames.size() < 3) return std::fprintf(stderr, "zvmainroad: %zu solved frames\n", frames.size()), 1;
  Eigen::Matrix3Xd A(3, frames.size()), B(3, frames.size());
  for (size_t i = 0; i < frames.size(); ++i) A.col(i) = solved[i].centre, B.col(i) = truth[frames[i]].centre;
  const Eigen::Matrix4d M = Eigen::umeyama(A, B, true);
  const double scale = std::cbrt(M.block<3, 3>(0, 0).determinant());
  const Eigen::Matrix3d R = M.block<3, 3>(0, 0) / scale;
  double length = 0.0;
  for (size_t i = 1; i < truth.size(); ++i) length += (truth[i].centre - truth[i - 1].centre).norm();
  double rot = 0.0, centre = 0.0, fov = 0.0;
  for (size_t i = 0; i < frames.size(); ++i) {
    const Pose& s = solved[i];
    const Pose& t = truth[frames[i]];
    const V3 c = M.block<3, 3>(0, 0) * s.centre + M.block<3, 1>(0, 3);
    centre = std::max(centre, (c - t.centre).norm() / length);
    double tr = 0.0;
    for (int r = 0; r < 3; ++r) tr += (R * s.axes.row(r).transpose()).dot(t.axes.row(r).transpose());
    rot = std::max(rot, std::acos(std::clamp((tr - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / kPi);
    double fv = 0.0;
    GetObjFov(doc, cam, frames[i], fv);
    fov = std::max(fov, std::fabs(fv * 180.0 / kPi - fovs[frames[i]]));
  }
  // Each solved tracker's RMS reprojection error over its valid frames, in pixels.
  TrkAxs& axs = Trk(doc);
  std::vector<double> errs;
  const int32_t ntrk = doc.GetSafeType(A_TRACKER) == DT_NOD ? doc.GetCount(A_TRACKER) : 0;
  for (int32_t t = 0; t < ntrk; ++t) {
    if (doc.GetSafeType(A_TRACKER, t, TRACKER_OBJ) != DT_INT || doc.GetInt(A_TRACKER, t, TRACKER_OBJ) != cam) continue;
    if (doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED) == 0) continue;
    double sum = 0.0;
    int n = 0;
    for (int f : frames) {
      Point uv;
      double fom = 0.0;
      if (!(axs.GetTrkFrame(t, f, uv, fom, false) & TRK_VALID)) continue;
      Vector X;
      if (!axs.GetTrkSolvedWorld(t, f, X)) continue;
      Map3DUV map(doc);
      int32_t c = cam;
      map.Prepare(Transform(), f, c);
      Point q;
      if (!map.ProjectNdc(X, q)) continue;
      const double du = (q.x - uv.x) * W / 2.0, dv = (q.y - uv.y) * H / 2.0;
      sum += du * du + dv * dv;
      ++n;
    }
    if (n > 0) errs.push_back(std::sqrt(sum / n));
  }
  std::sort(errs.begin(), errs.end());
  const double median = errs.empty() ? 1e9 : errs[errs.size() / 2];
  std::printf("rot %.4f centre %.6f fov %.4f median %.4f frames %zu trackers %zu scale %.6g\n", rot, centre, fov,
              median, frames.size(), errs.size(), scale);
  return 0;
}

int Error(const char* scene) {
  SceneDoc doc;
  if (!ReadScene(doc, scene)) return 2;
  const int32_t cam = Camera(doc);
  std::printf("%.17g\n", doc.GetSafeType(A_OBJECT, cam, OBJ_SCNERR) == DT_DBL ? doc.GetDouble(A_OBJECT, cam, OBJ_SCNERR) : -1.0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "render") == 0)
    return Render(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 6 && std::strcmp(argv[1], "check") == 0)
    return Check(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
  if (argc == 3 && std::strcmp(argv[1], "error") == 0) return Error(argv[2]);
  std::fprintf(stderr, "usage: zvmainroad render DIR W H FRAMES | check SCENE TRUTH W H | error SCENE\n");
  return 2;
}
