// The camera views' editing hooks in the program: the tracker panel's
// settings for a new tracker, opening the panel, and the key texts of the
// context menu.
#pragma once

class CamViewAppHooks;

CamViewAppHooks& ProgramCamViewAppHooks();
