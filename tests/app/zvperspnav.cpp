// Scenes of the perspective navigation test:
//   zvperspnav render IN OUT   IN with its first camera's shot made a
//                              generated empty image source (a render camera)
//   zvperspnav path SCENE      the first camera's pose at every frame of its
//                              shot, one line a frame: frame valid and the
//                              12 numbers of the placement
#include <cstdio>
#include <cstring>

#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

int Render(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 1;
  ++doc.suppress;
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  doc.SetString("empty_shot_1920x1080.png", A_SHOT, shot, SHOT_NAME);
  --doc.suppress;
  return WriteScene(doc, out) ? 0 : 1;
}

int Path(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 1;
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  const int32_t lo = doc.GetInt(A_SHOT, shot, SHOT_START), hi = doc.GetInt(A_SHOT, shot, SHOT_END);
  for (int32_t f = lo; f <= hi; ++f) {
    KeyedTransform k;
    GetObjTransform(doc, 0, f, k, 2);
    std::printf("%d %d", f, k.valid);
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 3; ++c) std::printf(" %.17g", k.xf.m[r][c]);
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "render") == 0) return Render(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "path") == 0) return Path(argv[2]);
  std::fprintf(stderr, "usage: zvperspnav render IN OUT | path SCENE\n");
  return 2;
}
