// The scene document as the engine sees it: the scene's database first (every
// scene operation works on it), then the document's own state. The parts of
// the document that belong to the user interface are added by the program.
#pragma once

#include <cstdint>

#include "scene/scene.h"

class SceneDoc : public SceneDb {
 public:
  SceneDoc() = default;
  ~SceneDoc() override = default;
};

// The open scene document the program's commands act on (null until start-up
// makes it and again during shut-down).
extern SceneDoc* AppDoc;

// What scene operations need of other parts of the program. The base class is
// the headless form: it shows nothing and leaves tracking data alone.
class DocHooks {
 public:
  virtual ~DocHooks() = default;
  // Tells the user that a locked item refused a change.
  virtual void ComplainLocked() {}
  // Re-orients one object's geometric-hierarchy tracking data for the given
  // tracking direction.
  virtual void ReorientGeoHTrack(SceneDoc& doc, int32_t object, bool backwards) {
    (void)doc;
    (void)object;
    (void)backwards;
  }
};

// Installs the hooks (null restores the headless default); returns the previous ones.
DocHooks* SetDocHooks(DocHooks* hooks);
DocHooks& CurrentDocHooks();

// The locked-item complaint, through the installed hooks.
void ComplainLocked();
