// The "Add many trackers" dialog (175) over the tracker harvest.
#pragma once

#include "controls/gui.h"

// The dialog as the tool's hooks; menu command 40220 with the main window as
// parent.
class HarvestHooks;
HarvestHooks& ProgramHarvestHooks();
void RegisterAddManyCommand();
