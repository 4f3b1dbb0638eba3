// The options of a solve as the scene and the preferences set them: the
// scene's solver settings (a missing one reads as 0, as an older scene's
// table lacks them) and the solver preferences.
#pragma once

#include "bundle/solveoptions.h"

class SceneDoc;

SolveOptions SceneSolveOptions(const SceneDoc& doc);
// Of the document; the preferences alone for none (a phase without a document).
SolveOptions PhaseSolveOptions(const SceneDoc* doc);
