// The shot dialogs over the engine's shot set-up flows, and their commands.
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;

// Opens images or a movie as the shot through the whole set-up flow.
bool OpenShotFromMain(SceneDoc& doc, int32_t shot, HWND owner, const char* path);
// The right eye of a stereo pair for a shot marked as the left eye (asks for
// its images); nothing for other shots.
void AddRightEyeFromMain(SceneDoc& doc, int32_t left);
// Registers the commands.
void RegisterShotDialogs();
// The save dialog an image list that cannot be rewritten asks for (off: none).
void InstallIflPlaceDialog(bool on = true);
// The dialogs as the shot set-up hooks, with the document's and the
// carrier's forms they use.
class CarrierHooks;
class DocHooks;
class ShotSetupHooks;
ShotSetupHooks& ProgramShotSetupHooks(DocHooks& doc, CarrierHooks& carrier);
