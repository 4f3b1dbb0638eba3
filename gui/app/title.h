// The main window's title.
#pragma once

class SceneDoc;

// Sets the main window's title for the document: scene file (null or empty:
// "Unnamed"), version, active object and active shot.
void UpdateWindowTitle(SceneDoc& doc, const char* sceneFile);
