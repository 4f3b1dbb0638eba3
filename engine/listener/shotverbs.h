// Scene files and shots from a remote client: new scenes built around a shot
// or a stereo pair, added shots, open, merge and save, the scene's file name
// and recent files, the active object, and the follow-up steps of a shot
// whose files or processing a client changed.
#pragma once

// Registers the verbs' handlers (done by the listener itself). The rendering
// of a processed sequence is registered by the program, which owns its dialog.
void RegisterListenerShotVerbs();

// Longest scene path the file verbs take; a longer one opens nothing.
constexpr int kListenerMaxScenePath = 260;
