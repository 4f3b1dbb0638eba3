// The assistant's window in the view-configuration cache: restored when a
// scene's windows are set up, stored with the main window's state.
#pragma once

#include <cstdint>

#include "commands/cmdids.h"

class VucTable;

// The cache entry of the assistant's window: its launch command's id.
constexpr int32_t ASSIST_VUC_ID = IDM_LAUNCH_MORWENA;

// Takes the assistant's remembered position from the table (a known state
// becomes 1 first, then the first entry with a placement and a window state
// wins) and sends it to a connected assistant. True when no assistant is
// connected and the remembered state says to start one (0).
bool LoadAssistantViewState(VucTable& table);
// With an assistant connected: its entry holds the remembered position and
// the monitor around it. Without: an existing entry is marked closed, state -1.
void SaveAssistantViewState(VucTable& table);
