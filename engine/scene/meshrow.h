// The mesh row of the scene: the one table of attribute defaults, used by new
// meshes, by texture-setting resets and by the completion of mesh rows that
// older scene files wrote with fewer attributes (the rows' records are in
// scenedb/meshrecs.h). Attribute numbers and datum types are a file format.
#pragma once

#include <cstdint>

#include "scenedb/meshrecs.h"

class SceneDoc;

// How an attribute's default is made.
enum MeshDefaultKind : int32_t {
  MDK_NONE,      // never stored (MESH_TXTR_BKGCOL)
  MDK_INT,       // i
  MDK_DBL,       // d[0]
  MDK_STR,       // s
  MDK_VEC,       // d[0..2]
  MDK_POINT,     // d[0..1]
  MDK_XFORM,     // identity
  MDK_LIST,      // empty list of elemType, elemLen bytes, default element def
  MDK_NODE,      // empty node table
  MDK_LONGID,    // i (0)
  MDK_RUID,      // a new row identity
  MDK_EMPTY,     // a datum of elemType with no bytes
  MDK_KEYS,      // empty GenKey list with default {d[0], 0, 0, frame -1, break key}
  MDK_ENA,       // enable keys (default -1) holding one key 0x80000000
  MDK_ALTWEAK,   // the scene's SCENE_TXTR_ALTWEAK, (0, 1, 1) when it has none
  MDK_PREFDBL,   // the double preference i
};

struct MeshAttrDefault {
  int32_t attr;
  int32_t kind;
  int32_t i;
  double d[3];
  const char* s;
  int32_t elemType, elemLen;
  const void* def;
};

// The default of one attribute (0 .. MESH_ATTR_COUNT - 1).
constexpr int32_t MESH_ATTR_COUNT = 78;
const MeshAttrDefault& MeshDefault(int32_t attr);

// Writes the default of one attribute into (A_MESH, m, attr), replacing what
// is there. MESH_TXTR_BKGCOL is left alone.
void PutMeshDefault(SceneDoc& doc, int32_t m, int32_t attr);
// Writes the defaults of the attributes first .. last that the row lacks;
// answers how many were written.
int32_t CompleteMeshAttrs(SceneDoc& doc, int32_t m, int32_t first, int32_t last);

// Part bit 0: the texture settings, data, alpha and frame enables; bit 1: the
// tilt limit; bit 2: the compact texture.
void ResetMeshTextureSettings(SceneDoc& doc, int32_t m, int32_t parts);
// SCENE_TXTR_ALTWEAK = (0, 1, 1).
void ResetSceneAlphaTweak(SceneDoc& doc);

// Appends a mesh row with every default (a new identity, the texture settings
// reset) and answers its number.
int32_t AppendMeshRow(SceneDoc& doc);
