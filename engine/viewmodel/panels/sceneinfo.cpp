/*
 * Gathers the outside files a scene refers to into one text, a line per file, and keeps the
 * safe-area list read from two ini files. The builder clears the text once, then walks shots,
 * exporter output, meshes, object weight maps and viewshift phases in that order, each part
 * appending to the same string. Names held in the database are read as text slots; the others are
 * asked of the hooks object. The safe-area half shares one static list, which stays empty until
 * LoadSafeAreas fills it.
 */
#include "viewmodel/panels/sceneinfo.h"

#include <cstdio>
#include <cstring>

#include "foundation/folders.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// The text at a path, empty when the slot is not there or holds no text.
void Text(const SceneDb& db, Str& out, int32_t a0, int32_t a1, int32_t a2) {
  // Callers reuse one Str for several reads, so without this a missing slot would leave the
  // previous name to be listed under the wrong tag.
  out.Clear();
  if (db.GetSafeType(a0, a1, a2) == DT_STR) db.GetString(out, a0, a1, a2);
}

// Tells a stored path from a bare word: the lens and colour map slots are listed only when they
// hold a slash or backslash.
bool HasSeparator(const Str& s) { return std::strpbrk(s.Text(), "/\\") != nullptr; }

void Line(Str& out, const char* a, const char* tag) {
  out.Append(a);
  out.Append(tag);
}

// "file @ date : item" and the tag; without the date part when date is null.
void FileLine(Str& out, const char* file, const char* date, const char* item, const char* tag) {
  out.Append(file);
  // Only a null pointer drops the date part; an empty date still writes the " @ ".
  if (date) {
    out.Append(" @ ");
    out.Append(date);
  }
  out.Append(" : ");
  Line(out, item, tag);
}

std::vector<SafeArea>& List() {
  static std::vector<SafeArea> list;
  return list;
}

// The files of a shot: its images, the ones read, cache, alpha, lens and
// colour maps, and the outputs made from it.
void ShotFiles(const SceneDb& db, SceneFileHooks& hooks, int32_t shot, Str& out) {
  Str name, actual, cache, s;
  Text(db, name, A_SHOT, shot, SHOT_NAME);
  if (name.Len()) Line(out, name.Text(), "  [SHOT IMAGERY]\r\n");
  hooks.ShotFrameFileName(db, shot, actual);
  // Listed only when it differs from the stored name, so that a shot read straight from its own
  // images gets one line, not two.
  if (actual.Len() && std::strcmp(actual.Text(), name.Text()) != 0) Line(out, actual.Text(), "  [ACTUAL IMAGES]\r\n");
  hooks.ShotCacheFile(db, shot, cache);
  if (cache.Len() && std::strcmp(cache.Text(), name.Text()) != 0 && std::strcmp(cache.Text(), actual.Text()) != 0)
    Line(out, cache.Text(), "  [VOZU FILE]\r\n");
  hooks.ShotAlphaFrameFileName(db, shot, s);
  // The hook's answer wins; the stored name is the fallback.
  if (!s.Len()) Text(db, s, A_SHOT, shot, SHOT_ALPHANAME);
  if (s.Len()) Line(out, s.Text(), "  [ALPHA SEQUENCE]\r\n");
  Text(db, s, A_SHOT, shot, SHOT_PRELENSNAME);
  if (HasSeparator(s)) Line(out, s.Text(), "  [LENS MAP]\r\n");
  Text(db, s, A_SHOT, shot, SHOT_PRECOLORNAME);
  if (HasSeparator(s)) Line(out, s.Text(), "  [COLOR MAP]\r\n");
  static const struct {
    int32_t attr;
    const char* tag;
  } outputs[] = {{SHOT_RENDER_FILE, "  [SHOT RENDER OUTPUT]\r\n"},
                 {SHOT_PREVIEW_FILE, "  [PERSPECTIVE PREVIEW OUTPUT]\r\n"},
                 {SHOT_UVMAP_FILE, "  [UVMAP IMAGES OUTPUT]\r\n"},
                 {SHOT_UVSEQ_UNDIST_FILE, "  [UVMAP UNDIST SEQ OUTPUT]\r\n"},
                 {SHOT_UVSEQ_REDIST_FILE, "  [UVMAP REDIST SEQ OUTPUT]\r\n"}};
  for (const auto& o : outputs) {
    Text(db, s, A_SHOT, shot, o.attr);
    if (s.Len()) Line(out, s.Text(), o.tag);
  }
}

// The files of a mesh: the one it came from, de-duplication, texture and
// vertex cache.
void MeshFiles(const SceneDb& db, SceneFileHooks& hooks, int32_t m, Str& out) {
  Str mesh, s;
  Text(db, mesh, A_MESH, m, MESH_NAME);
  Text(db, s, A_MESH, m, MESH_FILENAME);
  if (s.Len()) {
    Str date;
    Text(db, date, A_MESH, m, MESH_FILEDATE);
    FileLine(out, s.Text(), date.Text(), mesh.Text(), "  [IMPORTED MESH]\r\n");
  }
  static const struct {
    int32_t attr;
    const char* tag;
  } files[] = {{-1, "  [DE-DUPL]\r\n"}, {MESH_TXTR_FNAME, "  [TEXTURE]\r\n"}, {MESH_VCFILE, "  [VERTEX CACHE]\r\n"}};
  for (const auto& f : files) {
    // -1 is no attribute but marks the row whose name comes from the hook.
    if (f.attr < 0)
      hooks.MeshDeDupeFile(db, m, s);
    else
      Text(db, s, A_MESH, m, f.attr);
    if (!s.Len()) continue;
    FileLine(out, s.Text(), nullptr, mesh.Text(), f.tag);
  }
}

}  // namespace

void BuildSceneFileList(const SceneDb& db, SceneFileHooks& hooks, Str& out) {
  out.Clear();
  for (int32_t shot = 0, n = TableRows(db, A_SHOT); shot < n; ++shot) ShotFiles(db, hooks, shot, out);
  Str s;
  // Scene slots have no row: the attribute is the second index and the third is -1.
  Text(db, s, A_SCENE, SCENE_EXPFIL, -1);
  if (s.Len()) {
    Str type;
    Text(db, type, A_SCENE, SCENE_EXPTYPE, -1);
    FileLine(out, s.Text(), nullptr, type.Text(), "  [EXPORTER OUTPUT]\r\n");
  }
  for (int32_t m = 0, n = TableRows(db, A_MESH); m < n; ++m) MeshFiles(db, hooks, m, out);
  for (int32_t o = 0, n = TableRows(db, A_OBJECT); o < n; ++o) {
    Text(db, s, A_OBJECT, o, OBJ_GEOHMAPFILE);
    if (!s.Len()) continue;
    Str date, obj;
    Text(db, date, A_OBJECT, o, OBJ_GEOHMAPTIME);
    Text(db, obj, A_OBJECT, o, OBJ_NAME);
    FileLine(out, s.Text(), date.Text(), obj.Text(), "   [VERTEX WEIGHT MAP]\r\n");
  }
  for (int32_t p = 0, n = TableRows(db, A_PHASE); p < n; ++p) {
    // The type is tested first, so a phase without a kind is passed over instead of being read.
    if (db.GetSafeType(A_PHASE, p, PHASE_KIND) == 0 || db.GetInt(A_PHASE, p, PHASE_KIND) != PHASE_KIND_VIEWSHIFT)
      continue;
    hooks.ViewShiftOutput(db, p, s);
    if (!s.Len()) continue;
    Str phase;
    Text(db, phase, A_PHASE, p, PHASE_NAME);
    FileLine(out, s.Text(), nullptr, phase.Text(), "   [VIEWSHIFT OUTPUT]\r\n");
  }
}

const std::vector<SafeArea>& SafeAreas() { return List(); }

// A copy without the names, in the order of SafeAreas, so an index here finds its name there.
std::vector<CamSafeRect> CamSafeAreaList() {
  std::vector<CamSafeRect> out;
  for (const SafeArea& a : SafeAreas()) out.push_back({a.left, a.top, a.right, a.bottom});
  return out;
}

void ReadSafeAreaFile(const std::string& path, std::vector<SafeArea>& out) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return;
  for (;;) {
    SafeArea a;
    char name[251] = {0};
    // The width 250 leaves room for the terminator in name[251]; change both together. The bracket
    // conversion skips no blanks and needs at least one character: "5 5 95 95 Title" gives the
    // name " Title", while a line of four numbers alone returns 4 and ends the file.
    if (std::fscanf(f, "%lg%lg%lg%lg%250[^\r\n]", &a.left, &a.top, &a.right, &a.bottom, name) != 5) break;
    a.name = name;
    out.push_back(std::move(a));
  }
  std::fclose(f);
}

void LoadSafeAreas(const char* programFolder, const char* userFolder) {
  std::vector<SafeArea>& list = List();
  // Emptied first so that loading again does not double the entries. References to elements taken
  // earlier are invalid afterwards.
  list.clear();
  ReadSafeAreaFile(FolderFile(programFolder ? programFolder : ProgramFolder, "safe14.ini"), list);
  ReadSafeAreaFile(FolderFile(userFolder ? userFolder : UserFolder, "safe14.ini"), list);
}
