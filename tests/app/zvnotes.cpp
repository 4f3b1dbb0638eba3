// Test helper: the notes of a scene file, one a line, as
//   NUMBER|TEXT|SHOT|BEGIN|END|SHOWN   (SHOT: the shot row, -1 every shot; line breaks as \n)
// and "next N", the number the next note gets.
//   zvnotes PATH
#include <cstdio>
#include <string>

#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/notes.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "../support/trkforms.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zvnotes PATH\n");
    return 2;
  }
  InstallTrackingForms();
  SceneDoc doc;
  if (!ReadScene(doc, argv[1])) return 1;
  const int32_t n = doc.GetSafeType(A_NOTE) == DT_NOD ? doc.GetCount(A_NOTE) : 0;
  for (int32_t i = 0; i < n; ++i) {
    Str text;
    if (doc.GetSafeType(A_NOTE, i, NOTE_TEXT) == DT_STR) doc.GetString(text, A_NOTE, i, NOTE_TEXT);
    std::string t;
    for (const char* c = text.Text(); c && *c; ++c)
      if (*c == '\n') t += "\\n";
      else if (*c != '\r') t += *c;
    std::printf("%d|%s|%d|%d|%d|%d\n", doc.GetInt(A_NOTE, i, NOTE_NUMBER), t.c_str(), GetNoteShot(doc, i),
                doc.GetInt(A_NOTE, i, NOTE_BEGIN), doc.GetInt(A_NOTE, i, NOTE_END), doc.GetInt(A_NOTE, i, NOTE_SHOWN));
  }
  std::printf("next %d\n", doc.GetSafeType(A_SCENE, SCENE_NEXTNOTE) == DT_INT ? doc.GetInt(A_SCENE, SCENE_NEXTNOTE) : 0);
  return 0;
}
