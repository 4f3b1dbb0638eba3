// Native helper of the perspective marks test, built against the engine library:
//   zvperspmarks scene PATH POSES TRACKERS OBJPATH COLOURS [EXTRAS [STEREO]]
//   zvperspmarks overlay PATH POSES OUT   (the overlay scene, below)
// writes a solved scene: a camera with a 200-frame solved path and field of
// view (world size 40, tracker mark size 1.5, key size 0.4), 500 solved
// trackers of every colour rule (own colours, zero-weighted, supervised,
// automatic, not exported, selected; every tenth a seed), a moving object
// with a seed path keyed every 25 frames, and writes what it stored: POSES one line a frame (frame, field of
// view, twelve numbers), TRACKERS one line a tracker (row x y z own-colour
// zwt exportable blip selected seed, seed x y z), OBJPATH one line a frame
// (frame, x y z of the object as stored, the flag read back: 2 a key), and
// COLOURS "index colour" (0x00BBGGRR in decimal) of the colour table.
// With EXTRAS the scene also holds a shown quad mesh above the trackers and a
// solved tracker of the moving object (whose solved path then equals its seed
// path); EXTRAS gets "mesh ROW" and the quad's four world corners, then
// "tracker ROW OBJECT x y z" with the tracker's position in the object.
// With STEREO the camera's shot is the left eye of a stereo pair whose right
// eye (a copy of the shot, same frames) has its own camera 0.6 to the right;
// a left tracker L, a right tracker R linked to L (its opposite) and a right
// tracker Q with no opposite, all solved; STEREO gets "camera ROW", then
// "left ROW x y z", "opposite ROW x y z" (R), "free ROW x y z" (Q). Its
// Trackers and Coordinates rooms show the quad layout. ZV_MARKS_PLAY_RANGE
// ("FIRST LAST") sets the play range the scene is saved with, ZV_MARKS_RATE
// the shot's frame rate.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "mesh/meshaxs.h"
#include "numeric/xform.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"
#include "scene/newshot.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scene/shotprep.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/rooms.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

#include "app/perspose.h"

namespace {

constexpr int32_t kFrames = 200;

// Saving keeps the rooms the scene was given.
struct RoomKeepingHooks : DocRoomHooks {
  void StoreRoomsInScene(SceneDoc& doc) override { ::StoreRoomsInScene(doc); }
};
constexpr int32_t kTrackers = 500;

// The shared path.
Transform Pose(int32_t f) { return PerspScenePose(f); }
double Fov(int32_t f) { return (40 + 10.0 * f / (kFrames - 1)) * M_PI / 180; }

int Scene(const char* path, const char* poses, const char* trackers, const char* objpath, const char* colours,
          const char* extras, const char* stereo) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingForms();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  FILE* out = std::fopen(poses, "wb");
  if (!out) return 1;
  for (int32_t f = 0; f < kFrames; ++f) {
    SetObjSolvedTransform(doc, cam, f, Pose(f), 1, 0);
    SetObjFovHist(doc, cam, f, Fov(f), 1);
    KeyedTransform k;
    GetObjTransform(doc, cam, f, k, 2);
    double fov = 0;
    GetObjFov(doc, cam, f, fov);
    std::fprintf(out, "%d %.17g", f, fov);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) std::fprintf(out, " %.17g", k.xf.m[r][c]);
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  doc.SetDouble(40.0, A_OBJECT, cam, OBJ_WLDSZ);
  doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
  doc.SetDouble(0.0, A_SCENE, SCENE_PFAR);
  doc.SetDouble(1.5, A_SCENE, SCENE_PTRKSIZ);
  doc.SetDouble(0.4, A_SCENE, SCENE_PKEYSIZ);

  // Trackers in a box in front of the cameras, above the ground grid.
  TrkAxs& axs = Trk(doc);
  std::mt19937 rng(112);
  std::uniform_real_distribution<double> ux(-18, 18), uy(-5, 35), uz(0.5, 3);
  FILE* tout = std::fopen(trackers, "wb");
  if (!tout) return 1;
  const int32_t own[4] = {0x2040E0, 0x30C0F0, 0xE040A0, 0x10A010};
  for (int32_t i = 0; i < kTrackers; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    const Vector p(ux(rng), uy(rng), uz(rng));
    const int rule = i % 7;
    const int32_t colour = rule < 2 ? own[i % 4] : 0x818283;
    const int32_t zwt = rule == 2, exportable = rule != 5, blip = rule == 4 || rule == 5 ? 3 : -1;
    const int32_t sel = rule == 6, seed = i % 10 == 9;
    doc.SetInt(colour, A_TRACKER, t, TRACKER_COLOR);
    doc.SetInt(zwt, A_TRACKER, t, TRACKER_ISZWT);
    doc.SetInt(exportable, A_TRACKER, t, TRACKER_EXPORTABLE);
    doc.SetInt(blip, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    axs.SetTrkSolved(t, p, 1);
    Vector q = p;
    if (seed) {
      q = Vector(p.x, p.y, p.z + 4);
      doc.SetVector(q, A_TRACKER, t, TRACKER_SEED);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEED);
    }
    std::fprintf(tout, "%d %.17g %.17g %.17g %d %d %d %d %d %d %.17g %.17g %.17g\n", t, p.x, p.y, p.z, colour, zwt,
                 exportable, blip, sel, seed, q.x, q.y, q.z);
  }
  std::fclose(tout);

  // A moving object with a seed path keyed every 25 frames.
  const int32_t o = NewObject(doc, true);
  doc.SetInt(cam, A_OBJECT, o, OBJ_PARENT);
  doc.SetInt(s, A_OBJECT, o, OBJ_SHOT);
  FILE* pout = std::fopen(objpath, "wb");
  if (!pout) return 1;
  for (int32_t f = 0; f < kFrames; ++f) {
    KeyedTransform k;
    k.xf.SetRow(3, Vector(-12 + 0.12 * f, -25 + 4 * std::sin(f / 25.0), 1.5));
    k.valid = f % 25 == 0 ? 2 : 1;
    SetObjTransform(doc, o, f, k, 1);
    KeyedTransform back;
    GetObjTransform(doc, o, f, back, 3);
    std::fprintf(pout, "%d %.17g %.17g %.17g %d\n", f, k.xf.m[3][0], k.xf.m[3][1], k.xf.m[3][2], back.valid);
  }
  std::fclose(pout);
  if (extras) {
    FILE* eout = std::fopen(extras, "wb");
    if (!eout) return 1;
    for (int32_t f = 0; f < kFrames; ++f) {
      KeyedTransform k;
      GetObjTransform(doc, o, f, k, 1);
      SetObjSolvedTransform(doc, o, f, k.xf, 1, 0);
    }
    // A 6 x 4 quad standing above the trackers, facing the cameras.
    const Vector corners[4] = {Vector(-3, -10, 9), Vector(3, -10, 9), Vector(3, -10, 13), Vector(-3, -10, 13)};
    const int32_t r = zv::NewMesh(doc);
    doc.SetString("Quad", A_MESH, r, MESH_NAME);
    // Texture coordinates at the corners, so the paint mode can stroke it.
    const Point uv[4] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
    for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(doc, r, i, corners[i]);
    for (int32_t i = 0; i < 4; ++i) zv::SetMeshTexCo(doc, r, i, uv[i]);
    zv::SetMeshFace(doc, r, 0, MeshFace{3, {0, 1, 2}});
    zv::SetMeshFace(doc, r, 1, MeshFace{6, {0, 2, 3}});
    zv::UpdateVtxs(doc, r);
    doc.SetInt(-1, A_MESH, r, MESH_PARENT);
    doc.SetInt(0, A_MESH, r, MESH_BACKF);
    zv::SetMeshShown(doc, r, true);
    std::fprintf(eout, "mesh %d\n", r);
    for (const Vector& c : corners) std::fprintf(eout, "%.17g %.17g %.17g\n", c.x, c.y, c.z);
    int32_t t = -1;
    axs.CreateTrk(t, o);
    const Vector local(0, 0, 4);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    axs.SetTrkSolved(t, local, 1);
    std::fprintf(eout, "tracker %d %d %.17g %.17g %.17g\n", t, o, local.x, local.y, local.z);
    std::fclose(eout);
  }
  if (stereo) {
    FILE* sout = std::fopen(stereo, "wb");
    if (!sout) return 1;
    const int32_t s2 = doc.GetCount(A_SHOT);
    doc.CopyNodesFrom(1, doc, A_SHOT, s2, -1, A_SHOT, s, -1);
    doc.SetLongId(NewRuid(), A_SHOT, s2, SHOT_RUID);
    doc.SetInt(1, A_SHOT, s, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, s2, SHOT_STEREO);
    const int32_t cam2 = NewCamera(doc);
    doc.SetInt(s2, A_OBJECT, cam2, OBJ_SHOT);
    doc.SetDouble(40.0, A_OBJECT, cam2, OBJ_WLDSZ);
    doc.SetInt(0, A_OBJECT, cam2, OBJ_SHOW);  // no glyph at the view's eye
    for (int32_t f = 0; f < kFrames; ++f) {
      Transform t = Pose(f);
      const Vector x = t.Row(0);
      t.SetRow(3, t.Row(3) + x * 0.6);
      SetObjSolvedTransform(doc, cam2, f, t, 1, 0);
      SetObjFovHist(doc, cam2, f, Fov(f), 1);
    }
    std::fprintf(sout, "camera %d\n", cam2);
    struct P {
      const char* what;
      int32_t obj;
      Vector at;
    };
    const P ps[3] = {{"left", cam, Vector(-6, -20, 7)}, {"opposite", cam2, Vector(2, -20, 8)},
                     {"free", cam2, Vector(-6, -20, -2)}};
    int32_t rows[3] = {-1, -1, -1};
    for (int32_t i = 0; i < 3; ++i) {
      axs.CreateTrk(rows[i], ps[i].obj);
      doc.SetInt(1, A_TRACKER, rows[i], TRACKER_SHOWN);
      axs.SetTrkSolved(rows[i], ps[i].at, 1);
      std::fprintf(sout, "%s %d %.17g %.17g %.17g\n", ps[i].what, rows[i], ps[i].at.x, ps[i].at.y, ps[i].at.z);
    }
    doc.SetInt(rows[0], A_TRACKER, rows[1], TRACKER_LINK);
    doc.SetInt(7, A_TRACKER, rows[1], TRACKER_AXLOCK);
    std::fclose(sout);
    // The Trackers and Coordinates rooms show the quad layout (with a perspective view).
    RoomList rooms(doc);
    rooms.ResetToFactory();
    for (const char* name : {"Trackers", "Coordinates"}) {
      const int32_t i = rooms.FindByName(name);
      if (i < 0) return 1;
      RoomDef room;
      rooms.Get(i, room);
      room.layout = "Quad";
      rooms.Set(i, room);
    }
    static RoomKeepingHooks roomHooks;
    SetDocRoomHooks(&roomHooks);
  }
  // Making a camera active clears the selection: select afterwards.
  SetActiveObject(doc, cam);
  for (int32_t t = 0; t < kTrackers; ++t)
    if (t % 7 == 6) axs.SetTrkSelected(t, true);

  FILE* cout = std::fopen(colours, "wb");
  if (!cout) return 1;
  for (int32_t idx : {3, 5, 7, 8, 12, 13, 22, 98, 114, 115, 212, 325})
    std::fprintf(cout, "%d %d\n", idx, PrefColor(idx) & 0xFFFFFF);
  std::fclose(cout);
  // ZV_MARKS_RATE: the shot's frame rate.
  if (const char* rate = std::getenv("ZV_MARKS_RATE")) {
    const double r = std::atof(rate);
    if (r > 0) doc.SetDouble(r, A_SHOT, s, SHOT_RATE);
  }
  doc.AcceptUndo("setup");
  // ZV_MARKS_PLAY_RANGE="FIRST LAST": the play range the scene is saved with.
  if (const char* range = std::getenv("ZV_MARKS_PLAY_RANGE")) {
    int32_t a = 0, b = 0;
    if (std::sscanf(range, "%d %d", &a, &b) == 2 && 0 <= a && a <= b && b < kFrames) doc.playFirst = a, doc.playLast = b;
  }
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

// The overlay scene: the same camera path with a Classic lens (quadratic
// OVERLAY_K) on a shot of aspect OVERLAY_ASPECT; 16 unsolved trackers with
// 2-D positions at frames 10, 100 and 190, each in its own colour; three
// named solved trackers; notes in the four quadrants of the window
// (stationary), one at an image position, one for the camera's shot only.
// OUT gets "lens k aspect", then "uv ROW FRAME u v colour", "name ROW x y z
// colour", "note ROW x y stationary shotOnly colour".
constexpr double kOverlayK = -0.05, kOverlayAspect = 1.5;

int Overlay(const char* path, const char* poses, const char* outPath) {
  static PrepShotHooks shotHooks;
  SetShotHooks(&shotHooks);
  InstallTrackingForms();
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  doc.BeginUndo();
  SetActiveObject(doc, cam);
  const int32_t s = doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  doc.SetInt(kFrames, A_SHOT, s, SHOT_FRAMECNT);
  doc.SetInt(0, A_SHOT, s, SHOT_START);
  doc.SetInt(kFrames - 1, A_SHOT, s, SHOT_END);
  doc.SetDouble(kOverlayAspect, A_SHOT, s, SHOT_ASPECT);
  FILE* out = std::fopen(poses, "wb");
  FILE* ov = std::fopen(outPath, "wb");
  if (!out || !ov) return 1;
  for (int32_t f = 0; f < kFrames; ++f) {
    SetObjSolvedTransform(doc, cam, f, Pose(f), 1, 0);
    SetObjFovHist(doc, cam, f, Fov(f), 1);
    KeyedTransform k;
    GetObjTransform(doc, cam, f, k, 2);
    double fov = 0;
    GetObjFov(doc, cam, f, fov);
    std::fprintf(out, "%d %.17g", f, fov);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) std::fprintf(out, " %.17g", k.xf.m[r][c]);
    std::fprintf(out, "\n");
  }
  std::fclose(out);
  doc.SetDouble(kOverlayK, A_OBJECT, cam, OBJ_DISTORT);
  doc.SetDouble(40.0, A_OBJECT, cam, OBJ_WLDSZ);
  doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
  doc.SetDouble(0.0, A_SCENE, SCENE_PFAR);
  doc.SetDouble(1.5, A_SCENE, SCENE_PTRKSIZ);
  std::fprintf(ov, "lens %.17g %.17g\n", kOverlayK, kOverlayAspect);
  TrkAxs& axs = Trk(doc);
  const double us[4] = {-0.7, -0.25, 0.25, 0.7}, vs[4] = {-0.6, -0.2, 0.2, 0.6};
  for (int32_t i = 0; i < 16; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    const int32_t colour = (0x20 + 12 * i) | (0xF0 - 9 * i) << 8 | (0x40 + 8 * (i % 4)) << 16;
    doc.SetInt(colour, A_TRACKER, t, TRACKER_COLOR);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    doc.SetInt(3, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(0, A_TRACKER, t, TRACKER_ISSOLVED);
    for (int32_t f : {10, 100, 190}) {
      const Point p(us[i % 4] + 0.0004 * f, vs[i / 4] - 0.0003 * f);
      axs.SetTrkFrame(t, f, 0x7, p, 0.0, false);
      axs.SetTrkEnabled(t, f, true);
      std::fprintf(ov, "uv %d %d %.17g %.17g %d\n", t, f, p.x, p.y, colour);
    }
  }
  const Vector named[3] = {Vector(-8, 10, 2), Vector(0, 20, 1), Vector(9, 5, 3)};
  const int32_t namedColour[3] = {0x1010F0, 0xF01010, 0x10F0F0};
  for (int32_t i = 0; i < 3; ++i) {
    int32_t t = -1;
    axs.CreateTrk(t, cam);
    doc.SetString((std::string("Name") + char('A' + i)).c_str(), A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(namedColour[i], A_TRACKER, t, TRACKER_COLOR);
    doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
    doc.SetInt(3, A_TRACKER, t, TRACKER_BLIP);
    axs.SetTrkSolved(t, named[i], 1);
    std::fprintf(ov, "name %d %.17g %.17g %.17g %d\n", t, named[i].x, named[i].y, named[i].z, namedColour[i]);
  }
  struct N {
    double x, y;
    int32_t stationary, shotOnly, colour;
  };
  const N notes[6] = {{-0.5, -0.4, 1, 0, 0x2060A0}, {0.5, -0.4, 1, 0, 0x60A020}, {-0.5, 0.4, 1, 0, 0xA02060},
                      {0.5, 0.4, 1, 0, 0x206020}, {0.2, -0.1, 0, 0, 0x602080}, {-0.1, 0.2, 1, 1, 0x808020}};
  for (const N& n : notes) {
    const int32_t r = NewNote(doc);
    SetNotePoint(doc, r, Point(n.x, n.y));
    SetNoteShot(doc, r, n.shotOnly ? s : -1);
    SetNoteBegin(doc, r, 0);
    SetNoteEnd(doc, r, kFrames - 1);
    doc.SetInt(n.stationary, A_NOTE, r, NOTE_STATIONARY);
    doc.SetInt(n.colour, A_NOTE, r, NOTE_COLOR);
    doc.SetInt(1, A_NOTE, r, NOTE_SHOWN);
    doc.SetString("Note", A_NOTE, r, NOTE_TEXT);
    std::fprintf(ov, "note %d %.17g %.17g %d %d %d\n", r, n.x, n.y, n.stationary, n.shotOnly, n.colour);
  }
  for (int32_t idx : {6, 199, 296, 297, 325})
    std::fprintf(ov, "colour %d %d\n", idx, PrefColor(idx) & 0xFFFFFF);
  std::fclose(ov);
  SetActiveObject(doc, cam);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(path);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 7 && argc <= 9 && std::strcmp(argv[1], "scene") == 0)
    return Scene(argv[2], argv[3], argv[4], argv[5], argv[6], argc >= 8 ? argv[7] : nullptr,
                 argc == 9 ? argv[8] : nullptr);
  if (argc == 5 && std::strcmp(argv[1], "overlay") == 0) return Overlay(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvperspmarks overlay PATH POSES OUT\n");
  std::fprintf(stderr, "usage: zvperspmarks scene PATH POSES TRACKERS OBJPATH COLOURS [EXTRAS [STEREO]]\n");
  return 2;
}
