// Helpers for preference tests: a fresh factory-default store for one scope.
#pragma once

#include "prefs/prefs.h"
#include "scenedb/testkit.h"

// A fresh factory-default preference store for one scope; the previous store
// comes back afterwards.
class ScopedPrefs {
 public:
  ScopedPrefs() : saved_(AppPrefs) {
    AppPrefs = nullptr;
    InitPrefs(1);
  }
  ~ScopedPrefs() {
    delete AppPrefs;
    AppPrefs = saved_;
  }
  ScopedPrefs(const ScopedPrefs&) = delete;
  ScopedPrefs& operator=(const ScopedPrefs&) = delete;

 private:
  SceneDb* saved_;
};
