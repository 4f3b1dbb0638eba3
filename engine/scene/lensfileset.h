// Copies the preprocessor settings of a lens file into a shot.
#pragma once

#include <cstdint>
#include <string>

class LensCaliCache;
class SceneDoc;

// The SETTINGS of the lens file filed under `name` in the cache (or of the
// file at the path `name`), applied to the shot at its first frame in
// document order. False, changing nothing, when it is not a readable lens file.
// A setting whose value the shot cannot hold is left out, and a line saying
// so is added to *refused (when given).
bool ApplyLensFileSettings(SceneDoc& doc, int32_t shot, const std::string& name, LensCaliCache& cache,
                           std::string* refused = nullptr);

// The preprocessor's lens preset of a path: a lens file's settings go into
// the shot (inside the caller's undo group); an image map has none to apply.
// Answers the lines of the settings left out (empty when none).
std::string ApplyLensPresetToShot(SceneDoc& doc, int32_t shot, const std::string& path);
