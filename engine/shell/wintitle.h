// The main window's title and the program's version texts.
#pragma once

#include "foundation/str.h"

class SceneDoc;

// "Zentrovue <year> Build <build> 64-bit".
void VersionText(Str& out);

// The text shown for -v and --version, ending in a newline.
void VersionBannerText(Str& out);

// "<scene> - <version> - <object> - <shot><360 mark>": the scene file's base
// name (no folder, no extension) or "Unnamed" when sceneFile is null or empty,
// and " (360VR)" for a 360-degree shot.
void WindowTitleText(const char* sceneFile, const char* objectName, const char* shotName, bool vr360,
                     Str& out);

// The title for the document: its active object and active shot.
void DocWindowTitle(const SceneDoc& doc, const char* sceneFile, Str& out);
