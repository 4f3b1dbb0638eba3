// Native helper of the camera-view picking test, built against the engine library:
//   zvcamlasso add IN OUT     reads the scene IN (a camera on a shot), adds the items
//                             below, saves it as OUT and prints the two note numbers
//                             and the camera's name
//   zvcamlasso pos PATH       prints "name u v" of the camera's trackers at frame 0
//   zvcamlasso sel PATH       prints the names of the selected trackers
//   zvcamlasso desc PATH NAME prints the description of the tracker NAME at frame 0
//                             (lines joined by "|")
// The items, all valid on every frame:
//   L000-L199   the camera's trackers at random positions (seed 7) with
//               u in [-0.95, 0.25] and v in [-0.9, 0.9], half size 0.01
//   TipOwn      the camera's tracker at (0.6, 0), half size 0.04
//   TipOther    a moving object's ("Mover") tracker at (0.6, 0) too
//   Lone        the moving object's tracker at (0.6, 0.5)
//   Note "A"    at (0.6, -0.6) on every shot, frames 0 to 5
//   Note "B"    at (0.85, -0.85) on the camera's shot, frames 0 to 3
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"
#include "tracking/trkdesc.h"
#include "tracking/trkrec.h"

namespace {

int32_t AddTracker(SceneDoc& doc, int32_t o, const char* name, double u, double v, double half, int32_t frames) {
  TrkAxs& axs = Trk(doc);
  int32_t t = -1;
  axs.CreateTrk(t, o);
  doc.SetString(name, A_TRACKER, t, TRACKER_NAME);
  axs.SetTrkEnabled(t, 0, true);
  for (int32_t f = 0; f < frames; ++f)
    axs.SetTrkFrame(t, f, TRK_VALID | (f == 0 ? TRK_KEY : 0), Point(u, v), 1.0, true);
  axs.SetTrkSizeUV(t, 0, Point(half, half));
  doc.SetInt(0, A_TRACKER, t, TRACKER_ISSEL);
  return t;
}

int Add(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  Trk(doc).ResetTrkCache();
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> uu(-0.95, 0.25), vv(-0.9, 0.9);
  char name[16];
  for (int i = 0; i < 200; ++i) {
    std::snprintf(name, sizeof name, "L%03d", i);
    const double u = uu(rng), v = vv(rng);
    AddTracker(doc, camera, name, u, v, 0.01, frames);
  }
  AddTracker(doc, camera, "TipOwn", 0.6, 0.0, 0.04, frames);
  const int32_t mover = NewObject(doc, true);
  doc.SetInt(camera, A_OBJECT, mover, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, mover, OBJ_SHOT);
  doc.SetString("Mover", A_OBJECT, mover, OBJ_NAME);
  AddTracker(doc, mover, "TipOther", 0.6, 0.0, 0.04, frames);
  AddTracker(doc, mover, "Lone", 0.6, 0.5, 0.04, frames);
  struct NoteRow {
    const char* text;
    double u, v;
    int32_t shot, begin, end;
  } notes[] = {{"A", 0.6, -0.6, -1, 0, 5}, {"B", 0.85, -0.85, shot, 0, 3}};
  for (const NoteRow& n : notes) {
    const int32_t row = NewNote(doc);
    doc.SetString(n.text, A_NOTE, row, NOTE_TEXT);
    SetNotePoint(doc, row, Point(n.u, n.v));
    SetNoteShot(doc, row, n.shot);
    SetNoteBegin(doc, row, n.begin);
    SetNoteEnd(doc, row, n.end);
    doc.SetInt(1, A_NOTE, row, NOTE_SHOWN);
  }
  doc.AcceptUndo("setup");
  // The note numbers and the camera's name, for the expected tips.
  Str cam;
  doc.GetString(cam, A_OBJECT, camera, OBJ_NAME);
  std::printf("%d %d %s\n", doc.GetInt(A_NOTE, 0, NOTE_NUMBER), doc.GetInt(A_NOTE, 1, NOTE_NUMBER), cam.Text());
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Pos(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    if (axs.GetTrkObj(t) != 0) continue;
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    const Point p = axs.GetTrkPos(t, 0, false);
    std::printf("%s %.17g %.17g\n", name.Text(), p.x, p.y);
  }
  return 0;
}

int Sel(const char* path) {
  SceneDb db;
  if (!ReadScene(db, path)) return 2;
  const int32_t n = db.GetSafeType(A_TRACKER) == DT_NOD ? db.GetCount(A_TRACKER) : 0;
  for (int32_t t = 0; t < n; ++t) {
    if (db.GetSafeType(A_TRACKER, t, TRACKER_ISSEL) != DT_INT || !db.GetInt(A_TRACKER, t, TRACKER_ISSEL)) continue;
    Str name;
    db.GetString(name, A_TRACKER, t, TRACKER_NAME);
    std::printf("%s\n", name.Text());
  }
  return 0;
}

int Desc(const char* path, const char* want) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Str name;
    doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    if (std::strcmp(name.Text(), want) != 0) continue;
    Str d;
    DescribeTrk(axs, t, 0, d);
    std::string s = d.Text(), o;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\r') continue;
      o += s[i] == '\n' ? '|' : s[i];
    }
    std::printf("%s\n", o.c_str());
    return 0;
  }
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "pos") == 0) return Pos(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sel") == 0) return Sel(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "desc") == 0) return Desc(argv[2], argv[3]);
  std::fprintf(stderr, "usage: zvcamlasso add IN OUT | pos PATH | sel PATH | desc PATH NAME\n");
  return 2;
}
