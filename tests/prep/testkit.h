// Helpers of the preprocessing tests: a document with one shot that has the
// program's preprocessing defaults.
#pragma once

#include <cstdint>

#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/shotprep.h"
#include "scene/testkit.h"

class PrepShotScope {
 public:
  PrepShotScope() {
    previous_ = SetShotHooks(&hooks_);
    shottest::MakeSceneTables(doc);
    shot = shottest::MakeShot(doc);
  }
  ~PrepShotScope() { SetShotHooks(previous_); }
  PrepShotScope(const PrepShotScope&) = delete;
  PrepShotScope& operator=(const PrepShotScope&) = delete;

  // Changes made without undo.
  template <class F>
  void Edit(F f) {
    Unrecorded(doc, f);
  }

  SceneDoc doc;
  int32_t shot = -1;

 private:
  PrepShotHooks hooks_;
  ShotHooks* previous_ = nullptr;
};
