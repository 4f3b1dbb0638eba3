// Native helper of the camera view's lens and feature overlay test, built
// against the engine library:
//   zvcamlens scene IN OUT    reads the scene IN (a camera on a 10-frame shot),
//                             gives the camera a Classic lens (k1 0.08) and a
//                             50-degree field of view, six checklines (axes
//                             none, X, Y and Z; solid X, Y and Z, dashed none,
//                             Y and Z), blip chains over frames 1-6 with frame
//                             4 skipped, two extra points, a point light with
//                             a ray between two solved trackers; saves OUT
//   zvcamlens verts SCENE FRAME PANEL W H PANX PANY SX SY
//                             prints the client vertices the overlays draw at
//                             the frame with the panel shown (3 Lens, 7
//                             Features) for an image of W x H at that scale
//                             and pan: "V x y RRGGBB kind" lines (solid
//                             lines' inner vertices, squares' centres, the
//                             light's circle and ray, the extra points'
//                             arms, the safe area's edges)
//   zvcamlens peeled SCENE    prints the trackers made from blips: "T index
//                             first-frame first-blip" and its keys "K frame u
//                             v" over the shot, then "B frame blip" for every
//                             blip assigned to it and "U n" the count of
//                             blips assigned to no tracker
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "features/blip.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/skipframes.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "viewmodel/camera/camoverlay.h"

namespace {

constexpr double kPi = std::numbers::pi;

int32_t NewRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

struct B {
  float u, v;
  int16_t type;
  int32_t prev, next;
};
void PutBlips(SceneDoc& doc, int32_t shot, int32_t f, const std::vector<B>& bs) {
  ListHdr* l = NewBlipList(static_cast<int32_t>(bs.size()));
  Blip* d = static_cast<Blip*>(l->Data());
  for (size_t i = 0; i < bs.size(); ++i) {
    d[i].u = bs[i].u, d[i].v = bs[i].v, d[i].type = bs[i].type, d[i].trk = -1;
    d[i].previous = bs[i].prev, d[i].following = bs[i].next;
  }
  doc.PutNode(l, A_BLIP, shot, f);
}

int Scene(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  for (int32_t f = 0; f < frames; ++f) {
    const FOVKey k{50.0 * kPi / 180.0, 1, 1};
    doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, camera, OBJ_FOVSEED, f);
  }
  doc.SetDouble(0.08, A_OBJECT, camera, OBJ_DISTORT);
  struct L {
    double ax, ay, bx, by;
    int32_t type;
  } lines[] = {
      {-0.7, -0.55, 0.6, -0.6, 0},       {-0.7, -0.3, 0.7, -0.25, 0x101}, {-0.75, -0.6, -0.72, 0.6, 0x102},
      {0.75, -0.6, 0.72, 0.6, 0x103},     {-0.6, 0.75, 0.6, 0.8, 2},       {-0.3, 0.2, 0.3, 0.45, 3},
  };
  for (const L& l : lines) {
    const int32_t k = AddObjCheckline(doc, camera);
    SetObjCkline(doc, camera, k, 0, Point(l.ax, l.ay));
    SetObjCkline(doc, camera, k, 1, Point(l.bx, l.by));
    doc.SetInt(l.type, A_OBJECT, camera, OBJ_CKLTYPE, k);
  }
  // Blips: chain 0 over frames 1-6 (4 skipped), moving right; chain 1 over
  // 2-5; a corner and a big negative blip alone on frame 3.
  SetSkipFrame(doc, shot, 4, true);
  const int16_t W = BLIP_WHITE;
  PutBlips(doc, shot, 1, {{-0.5f, 0.3f, W, -1, 0}});
  PutBlips(doc, shot, 2, {{-0.4f, 0.3f, W, 0, 0}, {0.3f, -0.2f, 0, -1, 1}});
  PutBlips(doc, shot, 3,
           {{-0.3f, 0.32f, W, 0, 0}, {0.35f, -0.15f, 0, 1, 1}, {0.5f, 0.5f, W | BLIP_CORNER, -1, -1},
            {-0.6f, -0.4f, BLIP_BIG, -1, -1}});
  PutBlips(doc, shot, 5, {{-0.1f, 0.34f, W, 0, 0}, {0.45f, -0.05f, 0, 1, -1}});
  PutBlips(doc, shot, 6, {{0.0f, 0.36f, W, 0, -1}});
  KeyedTransform pose;
  GetObjTransform(doc, camera, 0, pose, 2);
  // Extra points.
  const Vector ex[2] = {Vector(-1.5, -1.0, -6) * pose.xf, Vector(1.2, 1.4, -5) * pose.xf};
  const int32_t exColour[2] = {0x00FFFF, 0x00FF00};
  for (int32_t i = 0; i < 2; ++i) {
    const int32_t e = NewRow(doc, A_EXTRA);
    doc.SetString(i ? "Extra2" : "Extra1", A_EXTRA, e, EXTRA_NAME);
    doc.SetVector(ex[i], A_EXTRA, e, EXTRA_POS);
    doc.SetInt(exColour[i], A_EXTRA, e, EXTRA_COLOR);
    doc.SetInt(1, A_EXTRA, e, EXTRA_SHOW);
  }
  // A point light and a ray between two solved trackers.
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  int32_t t0 = -1, t1 = -1;
  axs.CreateTrk(t0, camera);
  axs.CreateTrk(t1, camera);
  doc.SetVector(Vector(-1.0, 0.6, -5) * pose.xf, A_TRACKER, t0, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t0, TRACKER_ISSOLVED);
  doc.SetVector(Vector(1.0, 0.9, -5) * pose.xf, A_TRACKER, t1, TRACKER_SOLVE);
  doc.SetInt(1, A_TRACKER, t1, TRACKER_ISSOLVED);
  const int32_t light = NewRow(doc, A_LITE);
  doc.SetString("Light1", A_LITE, light, LITE_NAME);
  doc.SetInt(0, A_LITE, light, LITE_KIND);
  doc.SetInt(2, A_LITE, light, LITE_TIMODE);
  doc.SetInt(1, A_LITE, light, LITE_SHOWN);
  doc.SetVector(Vector(0.8, -0.9, -5) * pose.xf, A_LITE, light, LITE_POS);
  const int32_t none = -1;
  doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYSRC);
  doc.MakeList(DT_INT, &none, 4, A_LITE, light, LITE_RAYDST);
  doc.SetInt(t0, A_LITE, light, LITE_RAYSRC, 0);
  doc.SetInt(t1, A_LITE, light, LITE_RAYDST, 0);
  // The chains stand as linked: peel mode does not link them again.
  doc.SetInt(0, A_SCENE, SCENE_SPLCHG);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// A camera view's mapper state without a window.
class ViewMap final : public Map3DCamView {
 public:
  explicit ViewMap(const CamViewState& s) : Map3DCamView(s) {}
};

void Print(double x, double y, int32_t entry, int32_t colour, const char* kind) {
  if (entry >= 0) colour = PrefColor(entry) & 0xFFFFFF;
  if (colour < 0)  // the colour the painters chose: compared between them
    std::printf("V %.3f %.3f ------ %s\n", x, y, kind);
  else
    std::printf("V %.3f %.3f %02X%02X%02X %s\n", x, y, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, kind);
}

int Verts(char** a) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, a[0])) return 2;
  const int32_t frame = std::atoi(a[1]), panel = std::atoi(a[2]);
  CamOvlFrame fr;
  fr.imgW = std::atoi(a[3]), fr.imgH = std::atoi(a[4]);
  fr.panX = std::atof(a[5]), fr.panY = std::atof(a[6]);
  fr.scaleX = std::atof(a[7]), fr.scaleY = std::atof(a[8]);
  doc.currentFrame = frame;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  if (panel == 3) {
    CamLensGrid g;
    BuildCamLensGrid(doc, camera, frame, fr, 0, g);
    for (const auto& line : g.lines)
      for (size_t j = 5; j + 5 < line.size(); j += 10) Print(line[j].x, line[j].y, 116, 0, "grid");
    CamCheckLines cl;
    BuildCamCheckLines(doc, camera, frame, fr, 0, cl);
    for (const CamCheckLineGeo& l : cl.lines) {
      if (!l.solid) continue;
      for (size_t j = 2; j + 3 < l.pts.size(); ++j) Print(l.pts[j].x, l.pts[j].y, l.entry, l.colour, "checkline");
    }
    for (const CamCheckSquare& q : cl.squares) Print(q.x, q.y, q.entry, 0, "endpoint");
  }
  if (panel == 7) {
    CamBlips b;
    BuildCamBlips(doc, shot, frame, fr, 0, CamBlipFilterFromPrefs(), b);
    for (const CamBlipSquare& q : b.squares) Print(q.x, q.y, q.entry, 0, "blip");
    // Trails: their inner vertices and the middle of every piece (a strip's
    // last pixel is left out by both painters, a pixel apart).
    auto trail = [&](const std::vector<Point>& t, int32_t entry, const char* kind) {
      for (size_t j = 1; j < t.size(); ++j) {
        if (j + 1 < t.size()) Print(t[j].x, t[j].y, entry, 0, kind);
        Print((t[j - 1].x + t[j].x) / 2, (t[j - 1].y + t[j].y) / 2, entry, 0, kind);
      }
    };
    for (const auto& t : b.future) trail(t, 48, "future");
    for (const auto& t : b.prior) trail(t, 49, "prior");
  }
  // The safe area the test switches on (10 % to 90 % each way): its left,
  // right and bottom edges' middles.
  {
    int32_t l, t, r, b;
    fr.ToClientInt(Point(-0.8, -0.8), l, t);
    fr.ToClientInt(Point(0.8, 0.8), r, b);
    Print(l, (t + b) / 2, 200, 0, "safe");
    Print(r, (t + b) / 2, 200, 0, "safe");
    Print((l + r) / 2, b, 200, 0, "safe");
  }
  CamViewState st;
  st.doc = &doc;
  st.camera = camera;
  st.panX = fr.panX, st.panY = fr.panY, st.zoomX = fr.scaleX, st.zoomY = fr.scaleY;
  st.imageWidth = fr.imgW, st.imageHeight = fr.imgH;
  ViewMap map(st);
  int32_t cam = camera;
  map.Prepare(Transform(), frame, cam);
  for (int32_t e = 0; e < doc.GetSafeCount(A_EXTRA); ++e) {
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, e, EXTRA_POS);
    Pixel px;
    if (!map.Project(p, px)) continue;
    Print(px.x - 3, px.y - 3, -1, -1, "extra");
    Print(px.x + 3, px.y - 3, -1, -1, "extra");
  }
  for (int32_t l = 0; l < doc.GetSafeCount(A_LITE); ++l) {
    CamLightGeo g;
    BuildCamLight(doc, l, frame, map, 0, g);
    if (!g.shown) continue;
    for (size_t j = 0; j < g.circle.size(); j += 3) Print(g.circle[j].x, g.circle[j].y, g.entry, 0, "light");
    for (const CamLightRay& r : g.rays)
      Print((r.sx + r.qx) / 2.0, (r.sy + r.qy) / 2.0, r.entry, 0, "ray");
  }
  return 0;
}

int Peeled(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  const int32_t end = doc.GetInt(A_SHOT, shot, SHOT_END);
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  int32_t unassigned = 0;
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    if (doc.GetSafeType(A_TRACKER, t, TRACKER_BLIP) != DT_INT || doc.GetInt(A_TRACKER, t, TRACKER_BLIP) < 0) continue;
    std::printf("T %d %d %d\n", t, doc.GetInt(A_TRACKER, t, TRACKER_BLFRM), doc.GetInt(A_TRACKER, t, TRACKER_BLIP));
    for (int32_t f = 0; f <= end; ++f)
      if (axs.IsTrkKeyed(t, f)) {
        const Point p = axs.GetTrkPos(t, f, true);
        std::printf("K %d %.4f %.4f\n", f, p.x, p.y);
      }
    for (int32_t f = 0; f <= end; ++f)
      for (int32_t b = 0; b < BlipCount(doc, shot, f); ++b)
        if (GetBlip(doc, shot, f, b).trk == axs.GetTrkRuid(t)) std::printf("B %d %d\n", f, b);
  }
  for (int32_t f = 0; f <= end; ++f)
    for (int32_t b = 0; b < BlipCount(doc, shot, f); ++b) unassigned += GetBlip(doc, shot, f, b).trk < 0;
  std::printf("U %d\n", unassigned);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3]);
  if (argc == 11 && std::strcmp(argv[1], "verts") == 0) return Verts(argv + 2);
  if (argc == 3 && std::strcmp(argv[1], "peeled") == 0) return Peeled(argv[2]);
  std::fprintf(stderr,
               "usage: zvcamlens scene IN OUT | zvcamlens verts SCENE FRAME PANEL W H PANX PANY SX SY | "
               "zvcamlens peeled SCENE\n");
  return 2;
}
