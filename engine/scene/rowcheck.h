// Records of a scene just read that contradict each other: repaired where a
// sound value is plain, with a line per repair naming the row, or the scene
// refused with the row named.
#pragma once

#include <string>
#include <vector>

class SceneDoc;

// Repairs the shot ranges past their frames and the phase inputs that close
// a cycle, short per-vertex mesh lists, mesh texture shots the scene lacks
// and tracker lists missing, of another element kind or no list (made
// empty); a line per repair goes to notes.
// Answers empty, or why the scene is refused (a mesh face naming a vertex the
// mesh lacks, a vertex that is not a finite number, a tracker list slot
// holding a table). Runs without undo.
std::string CheckSceneRows(SceneDoc& d, std::vector<std::string>& notes);
