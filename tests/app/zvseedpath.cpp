// Native helper of the main-window test, built against the engine library:
// the seed path and seed field of view of an object of a saved scene.
//   zvseedpath FILE OBJECT   "frames F path N VALIDS fov M VALIDS": the shot's
//                            frames, each list's length and its samples' valid flags
#include <cstdio>
#include <cstdlib>
#include <string>

#include "scene/doc.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  SceneDoc doc;
  if (!ReadScene(doc, argv[1])) return 2;
  const int32_t o = std::atoi(argv[2]);
  const int32_t path = doc.GetSafeCount(A_OBJECT, o, OBJ_PATHSEED);
  const int32_t fov = doc.GetSafeCount(A_OBJECT, o, OBJ_FOVSEED);
  std::string pathValid, fovValid;
  for (int32_t f = 0; f < path; ++f) {
    HexKey k;
    pathValid += std::to_string(GetObjPathKey(doc, o, f, k, 1));
  }
  for (int32_t f = 0; f < fov; ++f) {
    double v = 0;
    fovValid += std::to_string(GetObjFovSeedKey(doc, o, f, v));
  }
  std::printf("frames %d path %d %s fov %d %s\n", ObjShotFrames(doc, o), path, pathValid.c_str(), fov,
              fovValid.c_str());
  return 0;
}
