#include "scene/doc.h"

SceneDoc* AppDoc = nullptr;

namespace {

DocHooks headlessHooks;
DocHooks* installedHooks = nullptr;

}  // namespace

DocHooks* SetDocHooks(DocHooks* hooks) {
  DocHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

DocHooks& CurrentDocHooks() { return installedHooks ? *installedHooks : headlessHooks; }

void ComplainLocked() { CurrentDocHooks().ComplainLocked(); }
