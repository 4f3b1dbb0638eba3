// Playback from the play bar: the playback thread (from the thread factory,
// so it may send to the main window) that steps the current frame through
// WM_PLAYBACK, Play, the play bar's dialog (188) with its transport buttons,
// their icons and tips, and the buttons' looks that follow the play state
// and direction.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// Starts playback unless something plays (or a stop is pending): the preroll
// by Key Smooth, play state 1, the thread, the buttons. Answers the play state
// when it was not 0, else 0.
int32_t StartPlayback(SceneDoc& doc);
// The thread's body (the document as its argument); ends with WM_PLAYBACK 1.
void PlaybackThread(SceneDoc* doc);
// The Play button shows the play state (stop while playing) and the direction
// (icon 8 forwards, 9 backwards); "->" is pressed while playing backwards.
void UpdatePlayButtons(SceneDoc& doc);
// Icons, state icons and tips of the transport buttons of a window; full also
// "RT", "Fill" and "->" (the play bar passes full, the tracking panels not).
void SetupPlayBar(SceneDoc& doc, HWND window, bool full);
// The play bar's dialog procedure and its handler.
INT_PTR CALLBACK PlayBarProc(HWND dlg, UINT msg, WPARAM wparam, LPARAM lparam);
// On the user-interface thread after each step: the rate the thread reads next.
void AfterPlaybackStep(SceneDoc& doc, int32_t frames);
// The current frame's number (as the shot counts) in the play bar's field.
void ShowPlayBarFrame(SceneDoc& doc);
