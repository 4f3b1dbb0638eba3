// A shot's colour settings and colour curves at one frame, read from the
// scene into the colour-curve records, and written as .cube files.
#pragma once

#include <cstdint>
#include <string>

#include "imaging/colorcurve.h"

class SceneDb;

// The enabled channels' knots at the frame, with their spline set-up.
void BuildKurveSet(const SceneDb& db, int32_t shot, int32_t frame, KurveSet& out);
// Levels, saturation, hue, exposure and curves at the frame; false with the
// reason when they give no finite mapping.
bool BuildColorSettingsEval(const SceneDb& db, int32_t shot, int32_t frame, ColorSettingsEval& out,
                            std::string* why = nullptr);

// The preprocessor's "Save" and the scripts' cube export.
bool WriteShotColorSettingsCube(const SceneDb& db, int32_t shot, int32_t frame, int32_t size, const char* path,
                                std::string* why = nullptr);
// The curve editor's "Write Kurves cubemap".
bool WriteShotKurvesCube(const SceneDb& db, int32_t shot, int32_t frame, int32_t size, const char* path,
                         std::string* why = nullptr);
