// Trackers, selections and mesh imports from a remote client: creating and
// deleting trackers, walking an object's trackers and the selections,
// finding rows by name or row id, blinking trackers in the views, and the
// mesh readers.
#pragma once

#include <cstdint>

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerTrackerVerbs();

// A row id as signed decimal text: an optional "-", then the digits up to the
// first other character (none: 0). False when the digits leave the 64-bit
// range.
bool ListenerParseRuid(const char* text, int64_t& out);
