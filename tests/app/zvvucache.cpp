// Native helper of the view-configuration cache test, built against the
// engine library:
//   zvvucache trackers PATH            prints the scene's tracker count
//   zvvucache has PATH ID INST STATE   exit 0 when a stored entry starts with
//                                      "ID INST STATE"
//   zvvucache addcmd PATH OUT          writes OUT: the scene with every
//                                      tracker selected and an entry
//                                      "40035 0 2" (delete the selected
//                                      trackers) first in its stored windows
//   zvvucache addentry PATH OUT TEXT   writes OUT: the scene with TEXT as its
//                                      first stored window
//   zvvucache entry PATH ID            prints the first stored entry of that
//                                      kind (exit 1 when none)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/str.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  SceneDb db;
  if (!ReadScene(db, argv[2])) return 1;
  const std::string verb = argv[1];
  if (verb == "trackers") {
    std::printf("%d\n", db.GetSafeCount(A_TRACKER));
    return 0;
  }
  const int32_t n = db.GetSafeType(A_SCENE, SCENE_VUCACHE) == DT_NOD ? db.GetCount(A_SCENE, SCENE_VUCACHE) : 0;
  if (verb == "has" && argc >= 6) {
    const std::string head = std::string(argv[3]) + " " + argv[4] + " " + argv[5];
    Str s;
    for (int32_t k = 0; k < n; ++k) {
      db.GetString(s, A_SCENE, SCENE_VUCACHE, k);
      const std::string t = s.Text();
      if (t == head || t.rfind(head + " ", 0) == 0) return 0;
    }
    return 1;
  }
  if (verb == "entry" && argc >= 4) {
    const std::string head = std::string(argv[3]) + " ";
    Str s;
    for (int32_t k = 0; k < n; ++k) {
      db.GetString(s, A_SCENE, SCENE_VUCACHE, k);
      const std::string t = s.Text();
      if (t.rfind(head, 0) == 0) {
        std::printf("%s\n", t.c_str());
        return 0;
      }
    }
    return 1;
  }
  if (verb == "addentry" && argc >= 5) {
    ++db.suppress;
    db.InsertItems(1, A_SCENE, SCENE_VUCACHE, 0);
    db.SetString(argv[4], A_SCENE, SCENE_VUCACHE, 0);
    --db.suppress;
    return WriteScene(db, argv[3]) ? 0 : 1;
  }
  if (verb == "addcmd" && argc >= 4) {
    ++db.suppress;
    for (int32_t t = 0; t < db.GetSafeCount(A_TRACKER); ++t) db.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    db.InsertItems(1, A_SCENE, SCENE_VUCACHE, 0);
    db.SetString("40035 0 2", A_SCENE, SCENE_VUCACHE, 0);
    --db.suppress;
    return WriteScene(db, argv[3]) ? 0 : 1;
  }
  return 2;
}
