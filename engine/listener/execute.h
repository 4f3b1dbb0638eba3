// The dispatch of verb codes. The listener runs its own lock and stack verbs;
// the code that owns each other verb's work registers a handler for it. A code
// without one answers "BADCMD".
#pragma once

#include <cstdint>

class ListenerConn;
class SceneDoc;

using ListenerHandler = void (*)(ListenerConn& conn, SceneDoc* doc);

// Registers the handler of a command verb. A connection-thread verb that reads
// or changes shared state (document, scene, preferences, undo) is marked
// shared: it runs on the user-interface thread unless its connection holds
// the hand-off. Null fn removes the handler.
void RegisterListenerVerb(int32_t code, ListenerHandler fn, bool shared);

// Runs the verb of that code for conn; always 0.
int32_t ListenerExecute(ListenerConn* conn, SceneDoc* doc, int32_t code);

// Whether a connection-thread verb must run on the user-interface thread
// while its connection does not hold the hand-off.
bool ListenerVerbShared(int32_t code);
