// The tracking tests run with the scene phase of the zero-weighted re-solves
// installed, as the program installs it at start-up.
#include "support/phaseforms.h"

namespace {

const struct InstallScenePhase {
  InstallScenePhase() { InstallPhaseForms(); }
} gInstall;

}  // namespace
