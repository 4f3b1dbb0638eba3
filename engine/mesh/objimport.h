// Wavefront OBJ import: Y-up positions and normals turned to Z-up, separately
// indexed positions, normals and texture coordinates split into per-vertex
// lists with the as-loaded numbers kept, the question whether to drop normals
// that multiply the vertex count, and the texture map named by "usemap".
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

namespace zv {

// Reads the file into the given mesh (its geometry replaced, its settings
// kept) or, when mesh is null or negative, a new one; true with the mesh
// number written back. False when the file cannot be opened (nothing
// changed) or holds more elements than a mesh can (the caller abandons its
// undo group). Malformed lines never fail the import.
bool ReadOBJ(SceneDoc& doc, const char* path, int32_t* mesh = nullptr);

// The reason of the last ReadOBJ failure on this thread.
const std::string& LastOBJError();

}  // namespace zv
