// Reading mesh files by their extension, the set-up every imported mesh gets,
// and the hook through which the mesh readers meet the user interface.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

namespace zv {

class LidarReader;

// What the mesh file readers ask of the user interface and of the readers
// that live elsewhere. The base is the headless form: messages go to the
// log, every question is answered No, there is no FBX import and no texture
// loading; lidar files are read with the remembered settings.
class MeshFileHooks {
 public:
  virtual ~MeshFileHooks() = default;
  // An information message ("Zentrovue", OK).
  virtual void Message(const char* text);
  // A Yes/No question; true for Yes.
  virtual bool AskYesNo(const char* text);
  // The de-duplication question of a save: 1 Yes, 0 No, -1 Cancel.
  virtual int32_t AskDeDupeMode(const char* text);
  // Makes the mesh the current item.
  virtual void SetCurrentMesh(SceneDoc& doc, int32_t mesh) { (void)doc, (void)mesh; }
  // One mesh of an FBX file into the mesh (-1: a new one); true with the
  // mesh number written back when one was read.
  virtual bool ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh);
  // Loads MESH_TXTR_FNAME as the mesh's texture; false when it cannot.
  virtual bool LoadMeshTextureFile(SceneDoc& doc, int32_t mesh);
  // The lidar reader's settings and its reading: the choices, then Read on
  // the reader's thread with progress and Cancel; true when it ended
  // accepted. The headless form reads with LidarOptionsFromPrefs and waits.
  virtual bool RunLidarDialog(SceneDoc& doc, LidarReader& reader);
};

MeshFileHooks& CurrentMeshFileHooks();
// Null restores the headless form; answers the previous hooks.
MeshFileHooks* SetMeshFileHooks(MeshFileHooks* hooks);

// The extension of the last path component from its last dot, "" when there
// is none or everything after the dot is digits (name.0001 has none).
std::string MeshFileExtension(const char* path);
// Splits a path as Str::SplitPath does (any part may be null).
void SplitMeshPath(const char* path, std::string* drive, std::string* folder, std::string* name, std::string* ext);
// The file's name without folder and extension.
std::string MeshFileBaseName(const char* path);
// folder + separator (unless empty or already ending in one) + name.
std::string JoinMeshPath(const std::string& folder, const std::string& name);

// Reads a mesh file by its extension (".dxf", ".obj", ".fbx", ".qbm",
// ".xyz", ".pts", any case) into the given mesh (its geometry replaced) or,
// when mesh is null or negative, a new one; true with the mesh number
// written back. Opens no undo group: callers abandon theirs on failure.
bool ReadMeshFileByType(SceneDoc& doc, const char* path, int32_t* mesh = nullptr);

// Why the last read of the path failed, for a message: the reader's reason
// when it gave one.
std::string MeshFileReadError(const char* path);

// Target of an import: mesh >= 0 is emptied; else a new mesh with the
// defaults of every imported mesh. Then the file name and time are recorded
// and the mesh becomes the current item. Answers the mesh number.
int32_t SetUpImportedMesh(SceneDoc& doc, const char* path, int32_t mesh);

}  // namespace zv
