// A new scene: sixteen empty tables, every scene-wide setting at its default,
// one camera with its shot, and no undo history.
#pragma once

#include <cstdint>

class SceneDoc;

// Scene attributes without a schema name that a new scene writes.
constexpr int32_t kSceneRooms = 69;              // table of room texts
constexpr int32_t kSceneCurrentRoom = 70;        // int: current room, -1 none
constexpr int32_t kScenePanelShown = 75;         // int
constexpr int32_t kSceneExporters = 77;          // table of exporter texts
constexpr int32_t kScenePlanarTracker = 78;      // longid
constexpr int32_t kScenePlanarValue = 79;        // int
constexpr int32_t kSceneNextNote = 80;           // int
constexpr int32_t kSceneGeoHEffort = 83;         // int: regular effort
constexpr int32_t kSceneGeoHSlope = 84;          // double: slope limit
constexpr int32_t kSceneGeoHFineEffort = 85;     // int: fine effort
constexpr int32_t kSceneCleanBadFrame = 86;      // doubles 86-88: clean-up thresholds
constexpr int32_t kSceneCleanMinFrames = 89;     // int
constexpr int32_t kSceneCleanMinShift = 90;      // double
constexpr int32_t kSceneCleanFixes = 91;         // int bit set
constexpr int32_t kSceneCleanShowing = 92;       // int
constexpr int32_t kSceneCleanPresent = 93;       // int: clean-up settings present
constexpr int32_t kSceneAutoClean = 94;          // int: clean up after solving
constexpr int32_t kSceneAutoPlace = 95;          // int: place after solving
constexpr int32_t kSceneMeshDeDupe = 96;         // int
constexpr int32_t kSceneViewConfigs = 97;        // table of view-configuration texts
constexpr int32_t kSceneSavedFrame = 98;         // int: current frame when saved, -1 none
constexpr int32_t kSceneCreatingMachine = 99;    // longid: machine token
constexpr int32_t kSceneSavingMachine = 100;     // longid: machine token
constexpr int32_t kSceneShadowColor = 101;       // int colour
constexpr int32_t kSceneMaxIters = 102;          // int: iterations per solver pass
constexpr int32_t kSceneStopOnIters = 103;       // int
constexpr int32_t kSceneStopOnHPix = 104;        // double
constexpr int32_t kSceneTroubleMode = 105;       // int
constexpr int32_t kSceneDocText = 106;           // text saved with the scene
constexpr int32_t kSceneFlag107 = 107;           // int, 1 in a new scene
constexpr int32_t kSceneKeepWorldSize = 109;     // int
constexpr int32_t kSceneAttrCount = 110;         // slots of a new scene's attribute table

// Preferences read here that are lists of texts.
constexpr int32_t kPrefRooms = 85;      // one room definition per text
constexpr int32_t kPrefExporters = 113; // the default multiple-export list

// Turns the document into a new scene: the undo history is emptied, the
// active object, shot, current frame and play range become 0, the tables are
// made empty, the scene attributes get their new-scene values (preferences
// where they follow them), and one camera is made with its shot. Nothing of
// it can be undone. Must not run inside an undo group or with pending
// records. Stores the new camera's row (0) in *camera and answers camera.
int32_t* NewScene(SceneDoc& doc, int32_t* camera);
