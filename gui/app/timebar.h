// The "TimeBar" window: the strip of the active shot's frames with the
// current frame, the play range and the key marks, and its mouse handling.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;
class ScrubHooks;
class TimeBarHooks;

constexpr UINT WM_LOAD_VIEW_STATE = 3868;

// The class procedure of "TimeBar".
LRESULT CALLBACK TimeBarClassProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Creates (show non-zero) or destroys the time bar, then lays the main window out again.
void ShowTimeBar(SceneDoc& doc, int32_t show);
// Fits the active shot into the bar (into the view area's width without a bar).
void FitTimeBar(SceneDoc& doc);
// Client width of the bar, or of the view area when there is no bar.
int32_t TimeBarClientWidth(SceneDoc& doc);
// Another scene took the document: the bar forgets the view of the old one
// and loads the new one's (without a stored view it fits the shot).
void TimeBarSceneChanged(SceneDoc& doc);
// Timer 6: reads ahead around the current frame of the active shot, and
// redraws the bar at once when the shot's frame cache changed.
void PrefetchTimerStep(SceneDoc& doc);
// The bar's forms of the time-bar and scrubbing hooks, for the program's
// table: they answer as the headless forms until the bar's window is made.
TimeBarHooks& ProgramTimeBarHooks();
ScrubHooks& ProgramScrubHooks();
// Registers the main-menu commands that need the bar's window.
void RegisterTimeBarCommands();
