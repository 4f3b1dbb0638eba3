// Native helper of the camera overlay test, built against the engine library:
//   zvcamtrk add IN OUT    reads the scene IN (a camera on a shot), adds the
//                          trackers below and saves it as OUT
//   zvcamtrk sel PATH      prints the names of the selected trackers of a saved scene
// The trackers, each valid on every frame and moving 0.02 right per frame from
// its start, with half size (0.05, 0.05):
//   Sup    supervised, preference colour, at (-0.5, -0.5)
//   Auto   automatic (made from blips), at (0.5, -0.5)
//   Lock   supervised and locked, at (-0.5, 0.5)
//   Sel    supervised and selected, at (0, 0)
//   Own    supervised, own colour 0xFF00FF, at (0.5, 0.5)
//   Short  supervised, at (0, -0.5), valid on frames 0-2 only
// and three notes on every shot and frame: "Right" at (0.8, -0.85) in the
// preference colour, then "Under" and "Over" both at (-0.85, 0.2), in
// 0x0000FF and 0xFF0000 (0x00BBGGRR).
#include <cstdio>
#include <cstring>
#include <string>

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/notes.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

struct Row {
  const char* name;
  double u, v;
  int32_t blip, done, sel, colour, last;
};
const Row kRows[] = {
    {"Sup", -0.5, -0.5, -1, 0, 0, 0x818283, 99}, {"Auto", 0.5, -0.5, 0, 0, 0, 0x818283, 99},
    {"Lock", -0.5, 0.5, -1, 1, 0, 0x818283, 99}, {"Sel", 0.0, 0.0, -1, 0, 1, 0x818283, 99},
    {"Own", 0.5, 0.5, -1, 0, 0, 0xFF00FF, 99},   {"Short", 0.0, -0.5, -1, 0, 0, 0x818283, 2},
};

int Add(const char* in, const char* out) {
  InstallTrackingHooks();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  const int32_t camera = 0;
  const int32_t shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_END) + 1;
  doc.BeginUndo();
  TrkAxs& axs = Trk(doc);
  axs.ResetTrkCache();
  for (const Row& r : kRows) {
    int32_t t = -1;
    axs.CreateTrk(t, camera);
    doc.SetString(r.name, A_TRACKER, t, TRACKER_NAME);
    doc.SetInt(r.blip, A_TRACKER, t, TRACKER_BLIP);
    doc.SetInt(r.colour, A_TRACKER, t, TRACKER_COLOR);
    axs.SetTrkEnabled(t, 0, true);
    for (int32_t f = 0; f < frames; ++f)
      axs.SetTrkFrame(t, f, f <= r.last ? (TRK_VALID | (f == 0 ? TRK_KEY : 0)) : 0u, Point(r.u + 0.02 * f, r.v), 1.0,
                      true);
    axs.SetTrkSizeUV(t, 0, Point(0.05, 0.05));
    doc.SetInt(r.sel, A_TRACKER, t, TRACKER_ISSEL);
    doc.SetInt(r.done, A_TRACKER, t, TRACKER_DONE);
  }
  struct NoteRow {
    const char* text;
    double u, v;
    int32_t colour;
  } notes[] = {{"Right", 0.8, -0.85, kNoteDefaultColor}, {"Under", -0.85, 0.2, 0x0000FF}, {"Over", -0.85, 0.2, 0xFF0000}};
  for (const NoteRow& n : notes) {
    const int32_t row = NewNote(doc);
    doc.SetString(n.text, A_NOTE, row, NOTE_TEXT);
    SetNotePoint(doc, row, Point(n.u, n.v));
    SetNoteShot(doc, row, -1);
    SetNoteBegin(doc, row, 0);
    SetNoteEnd(doc, row, frames - 1);
    doc.SetInt(1, A_NOTE, row, NOTE_SHOWN);
    doc.SetInt(n.colour, A_NOTE, row, NOTE_COLOR);
  }
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "add") == 0) return Add(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "sel") == 0) return Sel(argv[2]);
  std::fprintf(stderr, "usage: zvcamtrk add IN OUT | zvcamtrk sel PATH\n");
  return 2;
}
