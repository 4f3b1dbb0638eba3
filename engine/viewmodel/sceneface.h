// The scene values the window code reads, by name: row counts, row checks,
// and the few row values the views draw with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
// The object's show switch (on where the row holds none).
bool ObjectShown(const SceneDoc& doc, int32_t o);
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
