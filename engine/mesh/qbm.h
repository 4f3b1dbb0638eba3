// The .qbm mesh file: one mesh's geometry lists as a flat little-endian image
// (a 64-byte header, then up to eight sections back to back), and the
// de-duplication that moves large meshes out of the scene file on save and
// reloads them after an open.
#pragma once

#include <cstdint>
#include <string>

#include "scenedb/node.h"

class SceneDoc;

namespace zv {

struct QBMHeader {
  int32_t magic;
  int32_t version;
  int32_t nv, nf, nn, nt, nc, nov, non, not_;
  int32_t reserved[6];
};
static_assert(sizeof(QBMHeader) == 64, "the header is 64 bytes");

// "QyBM" read as a little-endian int32 with 'Q' in the top byte.
constexpr int32_t kQBMMagic = ('Q' << 24) | ('y' << 16) | ('B' << 8) | 'M';

// The file size the header's counts call for, in 64 bits.
int64_t QBMFileSize(const QBMHeader& h);
// The header for the mesh's present geometry; answers the file size.
int64_t MakeQBMHeader(const SceneDoc& doc, int32_t mesh, QBMHeader& out);
// Writes through a temporary file renamed on success; false on any failure
// (the file under `path` is then as it was).
bool WriteQBM(const SceneDoc& doc, int32_t mesh, const char* path);
// True when the file holds exactly what WriteQBM would write now.
bool VerifyQBM(const SceneDoc& doc, int32_t mesh, const char* path);
// Reads into the given mesh (geometry replaced) or a new one (mesh null or
// negative); true with the number written back. A malformed file gives false
// (the target mesh may be left emptied; callers abandon their undo group).
bool ReadQBM(SceneDoc& doc, const char* path, int32_t* mesh = nullptr);
// The reason of the last ReadQBM failure on this thread.
const std::string& LastQBMError();

// The per-mesh memory of where its geometry was last de-duplicated to; hung
// on the mesh's node, outside undo, so it survives the save's roll-back.
class DeDupeScratch final : public NodeScratch {
 public:
  static constexpr int32_t kId = ('M' << 24) | ('D' << 16) | ('D' << 8) | 'i';
  DeDupeScratch(int32_t state, const std::string& path) : NodeScratch(kId, state), path(path) {}
  NodeScratch* Clone() const override { return new DeDupeScratch(value, path); }
  int64_t Size() const override { return static_cast<int64_t>(sizeof *this + path.size()); }
  std::string path;
};

int32_t GetMeshDeDupe(const SceneDoc& doc, int32_t mesh, std::string& path);
void SetMeshDeDupe(SceneDoc& doc, int32_t mesh, const char* path, int32_t state);

// The save's pass: answers the number of meshes moved out, -1 when the user
// cancelled (the save is then abandoned).
int32_t DeDupeMeshesForSave(SceneDoc& doc);
// The open's pass: answers how many meshes got the placeholder box.
int32_t ReloadDeDupedMeshes(SceneDoc& doc);

// The file a scene or mesh-area mode gives the mesh (mode 4 to 7).
std::string DeDupeFileName(const SceneDoc& doc, int32_t mesh, int32_t mode);

}  // namespace zv
