// Path, distance and field-of-view filtering: an animated low-pass filter
// over the samples of an object's path, its distance from its camera and its
// field of view, writing the smoothed values back as keys. The scene versions
// work on the document, the phase versions on a phase's view of the scene.
// None opens an undo group; callers run them inside one.
#pragma once

#include <cstdint>
#include <type_traits>

#include "foundation/tab.h"

class ObjectScene;
class PathScene;
class SceneDoc;
class ShotScene;

// Filter-control bits (OBJ_FILTCTL).
enum : int32_t { FILT_PATH = 0x3f, FILT_FOV = 0x40, FILT_DIST = 0x80 };

// out[i] = blend of in[i] and its Hamming-windowed mean over 2e + 1 samples,
// e the nearest integer (halves to even) to rate / frequency[i] + 0.4, kept
// inside the series; strength[i] blends (0 none, 1 all). A frequency,
// strength or rate that is 0, negative or not finite leaves the sample.
void LowPassSeries(const Tab<double>& in, Tab<double>& out, double rate, const Tab<double>& frequency,
                   const Tab<double>& strength);

// Frames first..last (negative: the shot's start or end) of object o; choice
// 0 the solved track, 1 the seed track.
void FilterObjPath(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last);
void ApplyObjPathFilter(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last);
void FilterObjFov(SceneDoc& doc, int32_t o, int32_t choice, int32_t first, int32_t last);

// The scene groups the filters read and write over a phase: the shot's
// range and rate, the object's filter settings and parent, its path.
struct PathFilterScene {
  const ShotScene& shots;
  const ObjectScene& objects;
  PathScene& paths;
  PathFilterScene(const ShotScene& s, const ObjectScene& o, PathScene& p) : shots(s), objects(o), paths(p) {}
  // Any scene that has all three groups.
  template <class Scene>
    requires std::is_base_of_v<ShotScene, Scene> && std::is_base_of_v<ObjectScene, Scene> &&
             std::is_base_of_v<PathScene, Scene>
  PathFilterScene(Scene& scene) : shots(scene), objects(scene), paths(scene) {}  // NOLINT(google-explicit-constructor)
};

// The same over a phase (reading the solved track when there is one, else the
// seed track; writing the phase's solved track).
void PhaseFilterObjPath(PathFilterScene phase, int32_t o, int32_t first, int32_t last);
void PhaseApplyObjPathFilter(PathFilterScene phase, int32_t o, int32_t first, int32_t last);
void PhaseFilterObjFov(PathFilterScene phase, int32_t o, int32_t first, int32_t last);
