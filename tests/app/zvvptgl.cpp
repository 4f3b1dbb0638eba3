// Native helper of the OpenGL viewport test, built against the engine library:
//   zvvptgl overlap IN OUT ITEMS   selects the scene's first tracker and adds,
//       after it, an unselected tracker of another colour at the same solved
//       point (a selected tracker must still lie on top); appends its line to
//       ITEMS ("overlap x y z colour"); the moving object's child (row 2)
//       gets a path too, 0.2 a frame along +X ("kidpath x y z 0" lines);
//   zvvptgl notes IN OUT           adds image-pinned notes on every shot: one in
//       each quadrant of the image, then two at one point ("Under", "Over");
//   zvvptgl notepos PATH           prints each note's text and point.
#include <cstdio>
#include <cstring>

#include "foundation/str.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/notes.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "../support/trkforms.h"

namespace {

int Overlap(const char* in, const char* out, const char* items) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 1;
  TrkAxs& axs = Trk(doc);
  doc.BeginUndo();
  const int32_t cam = 0;
  Vector p;
  if (!axs.GetTrkSolvedWorld(0, 0, p)) return 1;
  doc.SetInt(1, A_TRACKER, 0, TRACKER_ISSEL);
  int32_t t = -1;
  axs.CreateTrk(t, cam);
  doc.SetInt(0x00FF00, A_TRACKER, t, TRACKER_COLOR);
  doc.SetInt(1, A_TRACKER, t, TRACKER_SHOWN);
  axs.SetTrkSolved(t, p, 1);
  axs.RebuildSelCache();
  FILE* f = std::fopen(items, "ab");
  if (!f) return 1;
  std::fprintf(f, "overlap %.17g %.17g %.17g %d\n", p.x, p.y, p.z, 0x00FF00);
  for (int32_t fr = 0; fr < 10; ++fr) {
    HexKey k{};
    k.x = -7 + 0.2 * fr, k.y = -1, k.z = 0;
    k.valid = SAMPLE_VALID;
    doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, 2, OBJ_PATHSEED, fr);
    std::fprintf(f, "kidpath %.17g %.17g %.17g 0\n", k.x, k.y, k.z);
  }
  doc.AcceptUndo("Overlap");
  std::fclose(f);
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

struct NoteRow {
  const char* text;
  double u, v;
  int32_t colour;
};
// Quadrant notes in 0x00BBGGRR: red, green, blue, magenta; then the pair.
const NoteRow kNotes[] = {{"UL", -0.6, -0.6, 0x0000FF}, {"UR", 0.6, -0.6, 0x00FF00}, {"LL", -0.6, 0.6, 0xFF0000},
                          {"LR", 0.6, 0.6, 0xFF00FF}, {"Under", 0.2, -0.2, 0x00FFFF}, {"Over", 0.2, -0.2, 0xFFFF00}};

int Notes(const char* in, const char* out) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 1;
  doc.BeginUndo();
  for (const NoteRow& n : kNotes) {
    const int32_t row = NewNote(doc);
    doc.SetString(n.text, A_NOTE, row, NOTE_TEXT);
    SetNotePoint(doc, row, Point(n.u, n.v));
    SetNoteShot(doc, row, -1);
    SetNoteBegin(doc, row, 0);
    SetNoteEnd(doc, row, 1000);
    doc.SetInt(1, A_NOTE, row, NOTE_SHOWN);
    doc.SetInt(n.colour, A_NOTE, row, NOTE_COLOR);
  }
  doc.AcceptUndo("Notes");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int NotePos(const char* path) {
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 1;
  const int32_t n = doc.GetSafeType(A_NOTE) == DT_NOD ? doc.GetCount(A_NOTE) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Str text;
    if (doc.GetSafeType(A_NOTE, i, NOTE_TEXT) == DT_STR) doc.GetString(text, A_NOTE, i, NOTE_TEXT);
    const Point p = GetNotePoint(doc, i);
    std::printf("%s %.17g %.17g\n", text.Text(), p.x, p.y);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "overlap") == 0) return Overlap(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "notes") == 0) return Notes(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "notepos") == 0) return NotePos(argv[2]);
  std::fprintf(stderr, "usage: zvvptgl overlap IN OUT ITEMS | notes IN OUT | notepos PATH\n");
  return 2;
}
