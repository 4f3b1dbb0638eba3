// Remote changes with undo: undo groups, the change state, the flag words and
// the scene attribute verbs.
#pragma once

#include <cstdint>

class SceneDoc;

// What these verbs need of the program: "REDRAW". The base is headless.
class ListenerSceneHooks {
 public:
  virtual ~ListenerSceneHooks() = default;
  // Redraws the main window and every view.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
};
// Installs the hooks (null: the headless ones); answers the previous ones.
ListenerSceneHooks* SetListenerSceneHooks(ListenerSceneHooks* hooks);
ListenerSceneHooks& CurrentListenerSceneHooks();

// Registers the verbs' handlers (done by the listener itself).
void RegisterListenerSceneVerbs();

// "BEGIN" and "CONTINUE1" open a group that holds the hand-off; "ACCEPT1" and
// "CANCEL" close it.
bool ListenerOpensGroup(int32_t code);
bool ListenerClosesGroup(int32_t code);
