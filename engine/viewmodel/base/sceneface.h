// The scene values the window code reads, by name: row counts, row checks,
// and the few row values the views draw with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

int32_t SceneTrackerCount(const SceneDoc& doc);
int32_t SceneMeshCount(const SceneDoc& doc);
int32_t SceneShotCount(const SceneDoc& doc);
int32_t SceneObjectCount(const SceneDoc& doc);
int32_t SceneLightCount(const SceneDoc& doc);
int32_t SceneExtraCount(const SceneDoc& doc);
int32_t SceneNoteCount(const SceneDoc& doc);
// Object o is a row of the object table.
bool SceneHasObject(const SceneDoc& doc, int32_t o);

// The scene's mesh selection list holds a mesh.
bool AnyMeshSelected(const SceneDoc& doc);
// The selected meshes that are shown, in row order.
std::vector<int32_t> ShownSelectedMeshes(const SceneDoc& doc);
// The mesh is drawn as its vertices (the show-vertices switch).
bool MeshShowsVertices(const SceneDoc& doc, int32_t mesh);
// The object's colour; dflt where the row holds none.
int32_t ObjectColorOr(const SceneDoc& doc, int32_t o, int32_t dflt);
// The object's show switch; dflt where the row holds none (on for the
// views that draw every object not hidden, off for the markers drawn only
// when asked for).
bool ObjectShown(const SceneDoc& doc, int32_t o, bool dflt = true);
// A camera is its own parent; a row without a parent counts as a camera.
bool ObjectIsCamera(const SceneDoc& doc, int32_t o);
// The mesh's show switch (on where the row holds none).
bool MeshShown(const SceneDoc& doc, int32_t mesh);

// A note's text ("" where it has none) and colour (dflt where it has none).
std::string NoteText(const SceneDoc& doc, int32_t row);
int32_t NoteColorOr(const SceneDoc& doc, int32_t row, int32_t dflt);

// Tracker values the tracker lists draw: the row it is linked to (-1), its
// object, its axis locks, its distance (0 where it has none), whether it is
// solved (the solved state, 0 unsolved) and whether it only takes part with
// zero weight.
int32_t TrackerLinkOf(const SceneDoc& doc, int32_t t);
int32_t TrackerObjectOf(const SceneDoc& doc, int32_t t);
int32_t TrackerAxisLocksOf(const SceneDoc& doc, int32_t t);
double TrackerDistanceOf(const SceneDoc& doc, int32_t t);
int32_t TrackerSolvedStateOf(const SceneDoc& doc, int32_t t);
bool TrackerZeroWeight(const SceneDoc& doc, int32_t t);

// The scene's shadow colour (0x00BBGGRR, black where it has none).
int32_t SceneShadowColor(const SceneDoc& doc);
// The mesh shows its back faces; its normals point inward.
bool MeshBackFaces(const SceneDoc& doc, int32_t mesh);
bool MeshNormalsInward(const SceneDoc& doc, int32_t mesh);
// The object's shot, -1 for none.
int32_t ObjectShotOf(const SceneDoc& doc, int32_t o);
// Object o is a row and holds the identity ruid (never 0).
bool ObjectHasRuid(const SceneDoc& doc, int32_t o, uint64_t ruid);
// The object row holding the identity ruid; -1 for none or ruid 0.
int32_t ObjectByRuid(const SceneDoc& doc, uint64_t ruid);
// The mesh's show value exactly 1 (shown as itself, not as another mode).
bool MeshShowIsOne(const SceneDoc& doc, int32_t mesh);
// The mesh's opacity, 1 where it has none.
double MeshOpacityOf(const SceneDoc& doc, int32_t mesh);

// An extra point: shown (unless its switch is off), its position (false
// where it holds none) and its own colour (0 where it has none).
bool ExtraShown(const SceneDoc& doc, int32_t e);
bool ExtraPosition(const SceneDoc& doc, int32_t e, Vector& out);
int32_t ExtraColorOf(const SceneDoc& doc, int32_t e);

// The shot's image aspect, dflt where it holds none; its 360-degree flag.
double ShotAspectOr(const SceneDoc& doc, int32_t shot, double dflt);
bool ShotIs360(const SceneDoc& doc, int32_t shot);
// The camera's image screen in the perspective view: its mode (0 where it
// has none) and the sphere's grid (32 x 24 where it has none).
int32_t ObjectScreenMode(const SceneDoc& doc, int32_t o);
void ObjectScreenGrid(const SceneDoc& doc, int32_t o, int32_t& across, int32_t& down);

// A phase's name ("" where it has none) and rim colour (the default colour,
// which stands for the preference colour, where it has none).
std::string PhaseNameOf(const SceneDoc& doc, int32_t row);
int32_t PhaseColorOf(const SceneDoc& doc, int32_t row);
bool IsPhaseDefaultColor(int32_t color);

// The perspective view's object layers: a row that is its own parent (a
// row without a parent is none here), an object tracked as a geometric
// hierarchy, and a locked camera whose lens draws the image border (an
// advanced lens type 9 to 12 or a lens that is not plain).
bool ObjectRowIsCamera(const SceneDoc& doc, int32_t o);
bool ObjectIsGeoHTracked(const SceneDoc& doc, int32_t o);
bool ObjectLensDrawsBorder(const SceneDoc& doc, int32_t o);
