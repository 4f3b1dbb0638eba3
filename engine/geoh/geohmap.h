// Vertex weight maps: a joint's vertices and weights read from one channel
// of an image laid out in the texture space of the mesh the joint drives.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

// Stores the map's file name and a stamp of its modification time (the
// current time when the file cannot be examined); no lock test.
void SetGeoHWeightMapFile(SceneDoc& doc, int32_t obj, const std::string& name);
// Replaces the joint's weight tables by the map's: a vertex whose pixel is 0
// in the chosen channel is left out, any other value v weighs v / 255.
// Empty on success, else why nothing changed.
std::string GeoReadVertexWeights(SceneDoc& doc, int32_t obj);
