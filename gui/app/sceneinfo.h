// The "Scene Information" dialog (template 183) and the safe areas' start-up load.
#pragma once

class SceneDoc;

// Runs the dialog modally over the main window.
void OpenSceneInfo(SceneDoc& doc);
// Serves "File Info" and reads the safe areas.
void RegisterSceneInfo();
