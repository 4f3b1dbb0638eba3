// Native helper of the user-interface smoke test, built against the engine
// library: writes a new scene file.
//   zvscene PATH
#include <cstdio>

#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/newscene.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: zvscene PATH\n");
    return 2;
  }
  SceneDoc doc;
  int32_t camera = 0;
  NewScene(doc, &camera);
  doc.file_name.Assign(argv[1]);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}
