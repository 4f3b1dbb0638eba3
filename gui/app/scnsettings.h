// The "Scene Settings" dialog (template 125).
#pragma once

class SceneDoc;

// Runs the dialog modally; everything done in it is one undo step, or nothing.
void OpenSceneSettings(SceneDoc& doc);
// Serves the menu's "Edit Scene Settings".
void RegisterSceneSettings();
