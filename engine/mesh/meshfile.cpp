/*
 * Picks a mesh reader by file extension, prepares the mesh an import writes into, and words the
 * message when a read fails. ReadMeshFileByType looks the extension up in a fixed table and passes
 * the path and the mesh number to the matching function. Questions, messages and FBX import go
 * through one process-wide hooks object, which falls back to a form that needs no user interface.
 * The path helpers all rest on SplitMeshPath, so they agree on what counts as name and extension.
 */
#include "mesh/meshfile.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "foundation/timers.h"
#include "mesh/dxfimport.h"
#include "mesh/lidar.h"
#include "mesh/meshaxs.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

void LogLine(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

MeshFileHooks gHeadless;
// Never null, which lets CurrentMeshFileHooks answer a reference. The object is not owned, so
// installed hooks must outlive their use.
MeshFileHooks* gHooks = &gHeadless;

// A null or negative mesh number asks the hook for a new mesh. Success also requires the hook to
// have set a valid number, and the caller's *mesh is written only then.
bool ReadFbx(SceneDoc& doc, const char* path, int32_t* mesh) {
  int32_t m = mesh && *mesh >= 0 ? *mesh : -1;
  if (!CurrentMeshFileHooks().ImportFbxMesh(doc, path, m) || m < 0) return false;
  CurrentMeshFileHooks().SetCurrentMesh(doc, m);
  if (mesh) *mesh = m;
  return true;
}

// These wrappers give the readers the one function type that the table holds.
bool ReadDxfFile(SceneDoc& doc, const char* path, int32_t* mesh) { return ReadDXF(doc, path, mesh); }
bool ReadPoints(SceneDoc& doc, const char* path, int32_t* mesh) { return ReadLidar(doc, path, mesh); }
bool ReadObjFile(SceneDoc& doc, const char* path, int32_t* mesh) { return ReadOBJ(doc, path, mesh); }
bool ReadQbmFile(SceneDoc& doc, const char* path, int32_t* mesh) { return ReadQBM(doc, path, mesh); }

struct Reader {
  const char* ext;
  bool (*read)(SceneDoc&, const char*, int32_t*);
};

// In the order the extensions are compared.
const Reader kReaders[] = {
    {".dxf", ReadDxfFile}, {".obj", ReadObjFile}, {".fbx", ReadFbx},
    {".qbm", ReadQbmFile}, {".xyz", ReadPoints}, {".pts", ReadPoints},
};

}  // namespace

void MeshFileHooks::Message(const char* text) { LogLine(text); }

bool MeshFileHooks::AskYesNo(const char* text) {
  LogLine(text);
  return false;
}

int32_t MeshFileHooks::AskDeDupeMode(const char* text) {
  LogLine(text);
  return 0;
}

bool MeshFileHooks::ImportFbxMesh(SceneDoc& doc, const char* path, int32_t& mesh) {
  (void)doc, (void)path, (void)mesh;
  LogLine("FBX import is not available");
  return false;
}

bool MeshFileHooks::LoadMeshTextureFile(SceneDoc& doc, int32_t mesh) {
  (void)doc, (void)mesh;
  return false;
}

bool MeshFileHooks::RunLidarDialog(SceneDoc& doc, LidarReader& reader) {
  (void)doc;
  const LidarOptions options = LidarOptionsFromPrefs();
  // When the reader does not start, the file is read by a direct call instead, so either way the
  // reading is over on return. The true answer means the settings were accepted; it does not
  // report how the reading went.
  if (reader.Start(options))
    reader.Wait();
  else
    reader.Read(options);
  return true;
}

MeshFileHooks& CurrentMeshFileHooks() { return *gHooks; }

// The answer may be the headless object itself; passing it back later restores it properly.
MeshFileHooks* SetMeshFileHooks(MeshFileHooks* hooks) {
  MeshFileHooks* old = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return old;
}

void SplitMeshPath(const char* path, std::string* drive, std::string* folder, std::string* name, std::string* ext) {
  Str p, d, f, n, e;
  // A null path is split as an empty one.
  p.Assign(path ? path : "");
  p.SplitPath(&d, &f, &n, &e);
  if (drive) *drive = d.Text();
  if (folder) *folder = f.Text();
  if (name) *name = n.Text();
  if (ext) *ext = e.Text();
}

std::string MeshFileExtension(const char* path) {
  std::string ext;
  SplitMeshPath(path, nullptr, nullptr, nullptr, &ext);
  // The extension includes its dot, so a single character, such as a bare dot, counts as none.
  return ext.size() > 1 ? ext : std::string();
}

std::string MeshFileBaseName(const char* path) {
  std::string name;
  SplitMeshPath(path, nullptr, nullptr, &name, nullptr);
  return name;
}

std::string JoinMeshPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  // A backslash is accepted as an ending too: "a\" and "b.obj" join without a slash, while "a"
  // gives "a/b.obj".
  if (last == '/' || last == '\\') return folder + name;
  return folder + "/" + name;
}

bool ReadMeshFileByType(SceneDoc& doc, const char* path, int32_t* mesh) {
  if (!path || !*path) return false;
  const std::string ext = MeshFileExtension(path);
  if (ext.empty()) return false;
  for (const Reader& r : kReaders)
    if (strcasecmp(ext.c_str(), r.ext) == 0) return r.read(doc, path, mesh);
  return false;
}

// The reasons are what the readers last reported, so ask before another file of the same kind is
// read. For .dxf and .fbx no reason is added, and the text ends after the path.
std::string MeshFileReadError(const char* path) {
  const std::string ext = MeshFileExtension(path);
  std::string why;
  if (strcasecmp(ext.c_str(), ".obj") == 0) why = LastOBJError();
  if (strcasecmp(ext.c_str(), ".qbm") == 0) why = LastQBMError();
  if (strcasecmp(ext.c_str(), ".xyz") == 0 || strcasecmp(ext.c_str(), ".pts") == 0) why = LastLidarError();
  bool known = false;
  for (const Reader& r : kReaders) known = known || strcasecmp(ext.c_str(), r.ext) == 0;
  std::string text = std::string(known ? "Cannot read the mesh file " : "Not a mesh file type: ") + (path ? path : "");
  if (!why.empty()) text += " (" + why + ")";
  return text + ".";
}

int32_t SetUpImportedMesh(SceneDoc& doc, const char* path, int32_t mesh) {
  int32_t m = mesh;
  // An existing mesh loses only its geometry here; name, parent, colour and placement are not
  // reset.
  if (m >= 0) {
    ClearMeshGeometry(doc, m);
  } else {
    m = NewMesh(doc);
    MeshEdit(doc, m).SetName(MeshFileBaseName(path).c_str());
    MeshEdit(doc, m).SetType("Custom");
    const int32_t act = doc.activeObject;
    if (act >= 0 && act < TableRows(doc, A_OBJECT)) {
      // An object that is its own parent counts as a camera, and the new mesh is then left without
      // a parent. The type test comes first so that a row without an integer parent is not taken
      // for one.
      const bool camera = doc.GetSafeType(A_OBJECT, act, OBJ_PARENT) == DT_INT &&
                          ObjectRow(doc, act).Int(OBJ_PARENT, 0) == act;
      SetMeshParent(doc, m, camera ? -1 : act);
    }
    // Tested after the parent is set. A locked mesh keeps the scale and transform it has, but the
    // display settings below are still applied.
    if (IsMeshLocked(doc, m)) {
      ComplainLocked();
      ComplainLocked();
    } else {
      MeshEdit(doc, m).SetScale(Vector(1, 1, 1));
      Transform id;
      id.SetIdentity();
      MeshEdit(doc, m).SetTransform(id);
    }
    MeshEdit(doc, m).SetShown(true);
    MeshEdit(doc, m).SetBackFaces(false);
    MeshEdit(doc, m).SetNormalsInward(false);
    // The low 24 bits of the timer make the colour vary from one import to the next and leave the
    // top byte zero.
    MeshEdit(doc, m).SetColor(static_cast<int32_t>(HiResTimer::Now() & 0xFFFFFF));
    MeshEdit(doc, m).SetShadow(0);
  }
  SetMeshFileInfo(doc, m, path, nullptr);
  CurrentMeshFileHooks().SetCurrentMesh(doc, m);
  return m;
}

}  // namespace zv
