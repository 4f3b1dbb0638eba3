// The main window's stored view state: the document's settings as named,
// typed values of its view-configuration entry, and the scene-side part of
// setting the windows up after a scene switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "viewmodel/base/vucache.h"

class SceneDoc;

// Id of the main window's view-configuration entry.
constexpr int32_t MAIN_VUC_ID = VUC_MAIN;

// Stores the document's settings in table order, with "no_panel" and
// "has_time" (whether no main panel is open, whether the time bar exists).
void SaveViewState(const SceneDoc& doc, VucEntry& entry, bool noPanel, bool hasTime);
// Copies the stored settings back; a missing or mistyped key leaves its field,
// and bit 1 of view_flags keeps the document's value.
void LoadViewState(SceneDoc& doc, const VucEntry& entry);

// The scene's part of the window set-up after a scene switch: the current
// room, the play range (the active shot's range when none is stored), the
// panel (9 when none is stored; its room chosen unless the panel floats), the
// current frame, then the play bar, title and room bar through the hooks.
void SetupDocFromScene(SceneDoc& doc);
