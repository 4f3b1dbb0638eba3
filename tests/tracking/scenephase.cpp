// The tracking tests run with the scene phase of the zero-weighted re-solves
// installed, as the program installs it at start-up.
#include "phases/passthru.h"

namespace {

const struct InstallScenePhase {
  InstallScenePhase() { InstallPhaseHooks(); }
} gInstall;

}  // namespace
