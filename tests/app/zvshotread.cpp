// Native helper of the shot dialog test, built against the engine library:
// prints shot attributes of a saved scene.
//   zvshotread FILE SHOT ATTR...   one line per attribute: the int, the double or the text
#include <cstdio>
#include <cstdlib>

#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  SceneDb db;
  if (!ReadScene(db, argv[1])) return 2;
  const int shot = std::atoi(argv[2]);
  for (int i = 3; i < argc; ++i) {
    const int a = std::atoi(argv[i]);
    switch (db.GetSafeType(A_SHOT, shot, a)) {
      case DT_INT: std::printf("%d\n", db.GetInt(A_SHOT, shot, a)); break;
      case DT_DBL: std::printf("%.4f\n", db.GetDouble(A_SHOT, shot, a)); break;
      case DT_STR: {
        Str s;
        db.GetString(s, A_SHOT, shot, a);
        std::printf("%s\n", s.Text());
        break;
      }
      default: std::printf("-\n"); break;
    }
  }
  return 0;
}
