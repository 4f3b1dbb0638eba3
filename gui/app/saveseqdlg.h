// The "Save Processed Image Sequence" dialog (template 172).
#pragma once

#include <cstdint>

class SceneDoc;
class ShotCacheTable;

// Loads the shot's settings and runs the dialog; with autoStart it writes at
// once and closes when done. False when the run was cancelled or failed.
bool SaveSequenceDialog(ShotCacheTable& t, int32_t shot, void* parent, bool autoStart);
// The Image Preprocessor's "Save Sequence", owned by that window.
bool SavePrepSequence(SceneDoc& doc, int32_t shot, void* owner);
// Serves the "Save Sequence" menu command.
void RegisterSaveSequenceCommands();
