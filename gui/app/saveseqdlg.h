// The "Save Processed Image Sequence" dialog (template 172).
#pragma once

#include <cstdint>

class SaveSeqDialogHooks;
class ShotCacheTable;

// Loads the shot's settings and runs the dialog; with autoStart it writes at
// once and closes when done. False when the run was cancelled or failed.
bool SaveSequenceDialog(ShotCacheTable& t, int32_t shot, void* parent, bool autoStart);
// The dialog as the sequence writer's and the preprocessor's hooks.
SaveSeqDialogHooks& ProgramSaveSeqDialogHooks();
// Serves the "Save Sequence" menu command.
void RegisterSaveSequenceCommands();
