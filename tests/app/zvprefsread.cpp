// Native helper of the dialogs test, built against the engine library: reads
// a preference file as the program stores it and prints values of it.
//   zvprefsread FILE int ID | dbl ID | str ID [ELEM] | color INDEX ...
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/str.h"
#include "scenedb/iosvc.h"
#include "scenedb/scene.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: zvprefsread FILE (int ID | dbl ID | str ID [ELEM] | color INDEX)...\n");
    return 2;
  }
  SceneDb db;
  if (!ReadScene(db, argv[1])) {
    std::fprintf(stderr, "zvprefsread: cannot read %s\n", argv[1]);
    return 1;
  }
  for (int i = 2; i + 1 < argc; i += 2) {
    const char* kind = argv[i];
    const int id = std::atoi(argv[i + 1]);
    if (std::strcmp(kind, "int") == 0) {
      std::printf("%d\n", db.GetInt(id));
    } else if (std::strcmp(kind, "dbl") == 0) {
      std::printf("%g\n", db.GetDouble(id));
    } else if (std::strcmp(kind, "color") == 0) {
      std::printf("%06x\n", db.GetInt(0, id));
    } else if (std::strcmp(kind, "str") == 0) {
      int elem = -1;
      if (i + 2 < argc && argv[i + 2][0] >= '0' && argv[i + 2][0] <= '9') elem = std::atoi(argv[++i + 1]);
      Str s;
      db.GetString(s, id, elem);
      std::printf("[%s]\n", s.Text());
    } else {
      std::fprintf(stderr, "zvprefsread: unknown kind %s\n", kind);
      return 2;
    }
  }
  return 0;
}
