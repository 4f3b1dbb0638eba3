// A scene for the FBX import tests: a new scene (Camera01 on its shot) with
// the user folder, and so the import log, in a temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "exchange/filmimp.h"
#include "exportkit.h"
#include "foundation/folders.h"
#include "scene/newscene.h"
#include "scene/objpath.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"

namespace importtest {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A new scene (Camera01 on its shot) with the user folder in a temporary folder.
struct ImportScene {
  TempDir dir;
  exporttest::Scene sc;
  SceneDoc& doc = sc.doc;
  int32_t camera = -1;
  const char* oldUser = UserFolder;
  std::string user = dir.Path() + "/user";

  ImportScene() {
    std::filesystem::create_directories(user);
    UserFolder = user.c_str();
    NewScene(doc, &camera);
  }
  ~ImportScene() { UserFolder = oldUser; }
  std::string LogPath() const { return user + "/fbximplog.txt"; }
  std::string Log() const { return ReadText(LogPath()); }
  // The import inside an undo group of its own.
  int32_t Import(const std::string& path, const char* options) {
    doc.BeginUndo();
    const int32_t r = ImportFBX(doc, path.c_str(), options);
    doc.AcceptUndo("Import FBX");
    return r;
  }
  Transform Seed(int32_t o, int32_t f) const {
    KeyedTransform kt;
    GetObjTransform(doc, o, f, kt, 1);
    return kt.xf;
  }
  double SeedFov(int32_t o, int32_t f) const {
    double v = 0;
    GetObjFovSeedKey(doc, o, f, v);
    return v;
  }
  int32_t ObjectNamed(const std::string& name) const {
    for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) {
      Str n;
      doc.GetString(n, A_OBJECT, o, OBJ_NAME);
      if (n.Text() && name == n.Text()) return o;
    }
    return -1;
  }
  int32_t LightNamed(const std::string& name) const {
    for (int32_t l = 0; l < doc.GetSafeCount(A_LITE); ++l) {
      Str n;
      doc.GetString(n, A_LITE, l, LITE_NAME);
      if (n.Text() && name == n.Text()) return l;
    }
    return -1;
  }
};

}  // namespace importtest
