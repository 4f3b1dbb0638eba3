// The remote-control reader and verbs on random lines: the input goes to a
// connection (already past its PIN) over a headless scene and the factory
// preferences, whose user-interface thread is a queue of its own. Nothing may
// crash, leak or grow without bound; a connection that ends gives the
// hand-off back and leaves no undo group open, and script verbs leave no
// script value alive.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "listener/conn.h"
#include "listener/handoff.h"
#include "listener/reader.h"
#include "listener/scriptverbs.h"
#include "listener/server.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newscene.h"

namespace {

struct World {
  World() {
    InitPrefs(1);  // the preference verbs work on the factory defaults
    int32_t cam = 0;
    NewScene(doc, &cam);
    SetListenerHost(&host);
  }
  SceneDoc doc{true};
  ListenerQueueHost host{&doc};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;  // lives as long as the process
  auto* rec = new ListenerSocket;
  rec->conn = new ListenerConn;
  rec->conn->Init(rec);
  ListenerReader reader("");
  // In pieces, as blocks arrive; replies are dropped after each.
  for (size_t at = 0; at < size; at += 4096) {
    const size_t n = size - at < 4096 ? size - at : 4096;
    reader.Feed(*rec->conn, reinterpret_cast<const char*>(data) + at, n);
    rec->conn->ClearOutput();
  }
  DestroyConnection(rec);
  delete rec;
  if (ListenerLockHolder()) __builtin_trap();  // the hand-off was not given back
  if (world->doc.holding != 0 || AppPrefs->holding != 0) __builtin_trap();  // a group left open
  if (ListenerScriptValuesLeft() != 0) __builtin_trap();  // a script verb left values alive
  return 0;
}
