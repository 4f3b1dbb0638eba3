// Native helper of the dialogs test, built against the engine library: tells
// whether two scene files hold the same scene, apart from their write times
// and the highest row identity handed out (which only ever grows); with
// -windows also apart from the window placements stored with the scene and
// the name it was saved under.
//   zvscenecmp [-windows] A B   exit 0 when equal, 1 when not, 2 when a file cannot be read
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scenedb/iosvc.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

namespace {

bool Normalised(const char* in, const std::string& out, bool windows) {
  SceneDb db;
  if (!ReadScene(db, in)) return false;
  ++db.suppress;
  db.SetLongId(0, A_SCENE, SCENE_MAXRUID);
  db.SetString("", A_SCENE, SCENE_CTIME);
  db.SetString("", A_SCENE, SCENE_WTIME);
  if (windows) {
    db.SetString("", A_SCENE, SCENE_FILENAME);
    if (db.GetSafeType(A_SCENE, SCENE_VUCACHE) == DT_NOD) db.DeleteItems(1, A_SCENE, SCENE_VUCACHE);
  }
  --db.suppress;
  return WriteScene(db, out.c_str()) != 0;
}

std::string Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool windows = argc == 4 && std::string(argv[1]) == "-windows";
  if (argc != 3 && !windows) {
    std::fprintf(stderr, "usage: zvscenecmp [-windows] A B\n");
    return 2;
  }
  const char* A = argv[argc - 2];
  const char* B = argv[argc - 1];
  const std::string a = std::string(A) + ".norm", b = std::string(B) + ".norm2";
  if (!Normalised(A, a, windows) || !Normalised(B, b, windows)) {
    std::fprintf(stderr, "zvscenecmp: cannot read or write the scenes\n");
    return 2;
  }
  const bool same = Bytes(a) == Bytes(b);
  std::remove(a.c_str());
  std::remove(b.c_str());
  return same ? 0 : 1;
}
