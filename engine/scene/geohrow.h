// Joint tables of geometric-hierarchy objects as row operations: the vertices
// each joint drives with their weights, the mesh those tables belong to, and
// the weights made to sum to 1 over a mesh's joints.
#pragma once

#include <cstdint>
#include <vector>

#include "scene/geohobj.h"

class SceneDoc;

// The joints a mesh's tables live on, from o: o itself, then depth first its
// children (by identity, in list order) that have no meshes of their own.
void GeoHJointsOf(const SceneDoc& doc, int32_t o, std::vector<int32_t>& out);
// The weight of every vertex of the mesh on joint o (0 for vertices it does
// not drive, 1 for driven ones without a weight list).
void GetGeoHWeights(const SceneDoc& doc, int32_t o, int32_t mesh, std::vector<float>& out);
// Over the joints of the mesh's parent object (nothing without a parent or
// with one joint) makes each vertex's weights sum to 1, the first joint
// taking up the difference.
void NormalizeGeoHWeights(SceneDoc& doc, int32_t mesh, int32_t flag);
