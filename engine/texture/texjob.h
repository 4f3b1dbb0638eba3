// Texture extraction as a progress job: the extraction runs on the job's
// worker while the caller waits (the program shows its progress dialog with
// Cancel), as one undo step "Compute textures" unless the caller holds an
// undo group already.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;
class ParallelTaskPool;

namespace zv {

// The job's title for a mesh (-1: all meshes).
std::string TextureJobTitle(SceneDoc& doc, int32_t mesh);
// 1 when the extraction ran to the end, 0 when it was cancelled or could not
// run. With its own undo group a cancelled or failed run leaves the scene as
// it was; inside the caller's group the decision is the caller's.
int32_t RunTextureExtraction(SceneDoc& doc, int32_t mesh, ParallelTaskPool* pool = nullptr);

}  // namespace zv
