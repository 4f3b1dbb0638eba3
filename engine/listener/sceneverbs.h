// Remote changes with undo: undo groups, the change state, the flag words and
// the scene attribute verbs.
#pragma once

#include <cstdint>

class ListenerConn;
class SceneDoc;

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerSceneVerbs();

// No undo group is open on the scene (verbs that rebuild or add to it).
bool ListenerSceneIdle(ListenerConn& c, SceneDoc* doc);
// The connection's own group is open (verbs that record undo).
bool ListenerOwnGroup(ListenerConn& c, SceneDoc* doc);

// The name of every remote change of the preferences.
constexpr const char* kListenerPrefChange = "listener change";

// "BEGIN", "CONTINUE1" and "BEGINP" open a group that holds the hand-off;
// "ACCEPT1", "CANCEL" and "ACCEPTP" close it.
bool ListenerOpensGroup(int32_t code);
bool ListenerClosesGroup(int32_t code);
