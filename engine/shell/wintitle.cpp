/*
 * Builds the main window's title and the version texts as strings. DocWindowTitle reads the active
 * object's name and the active shot from the document and hands them to WindowTitleText, which
 * adds the scene's base name and the text from VersionText. Results go into the caller's Str, and
 * no state is kept between calls.
 */
#include "shell/wintitle.h"

#include <cstring>
#include <string>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

const char kYear[] = "2024";

// File name without folder and extension.
std::string BaseName(const char* path) {
  std::string s(path);
  size_t slash = s.find_last_of("/\\:");
  if (slash != std::string::npos) s.erase(0, slash + 1);
  // Searched after the folder is gone, so a dot in a folder name cannot cut the path:
  // "/a.b/town.v2.scn" gives "town.v2".
  size_t dot = s.rfind('.');
  if (dot != std::string::npos) s.erase(dot);
  return s;
}

}  // namespace

void VersionText(Str& out) {
  out.Assign("Zentrovue ");
  Str v;
  v.Format("%s Build %d", kYear, kProgramBuild);
  out.AppendStr(v);
  out.Append(" 64-bit");
}

void VersionBannerText(Str& out) {
  out.Format("Zentrovue %s aka %d (%s), compiled Oct 18 2023 11:21:46.\n", kYear, 2310, "2023.10.1057");
}

void WindowTitleText(const char* sceneFile, const char* objectName, const char* shotName, bool vr360,
                     Str& out) {
  std::string scene = sceneFile && *sceneFile ? BaseName(sceneFile) : std::string("Unnamed");
  Str version;
  VersionText(version);
  out.Format("%s - %s - %s - %s%s", scene.c_str(), version.Text(), objectName ? objectName : "",
             shotName ? shotName : "", vr360 ? " (360VR)" : "");
}

void DocWindowTitle(const SceneDoc& doc, const char* sceneFile, Str& out) {
  Str object, shot;
  bool vr360 = false;
  // A null name cell leaves object empty, and the title then shows nothing between its separators.
  // A missing active shot likewise gives an empty name and no 360 mark.
  if (ObjectRow(doc, doc.activeObject).Type(OBJ_NAME) != DT_NUL) GetObjName(doc, doc.activeObject, object);
  const ShotRow active(doc, doc.activeShot);
  if (active.Valid()) {
    shot = active.Name();
    vr360 = active.Spherical();
  }
  WindowTitleText(sceneFile, object.Text(), shot.Text(), vr360, out);
}
