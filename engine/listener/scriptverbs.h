// Script objects from a remote client: script values on the stack, reading
// and setting attribute paths of scene items, calling their methods, and
// running script files. Each verb builds a minimal script context of its own
// and deletes it, with every value it made, before it returns.
#pragma once

#include <cstdint>

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerScriptVerbs();

// Verbs whose script context still had live values when it ended (each is
// logged); 0 in a sound run.
int64_t ListenerScriptValuesLeft();
