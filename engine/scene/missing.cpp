/*
 * Looks for the files a scene names and rewrites the paths of those that have moved. One pass
 * walks the scene settings, shots, meshes, objects and phases and hands each path to a common
 * check. That check tries guesses based on where the scene was and is now, then searches folders,
 * and falls back on preferences or a question to the user. A search state shared by the whole pass
 * remembers earlier answers, the last file chosen and the counts, so one missing file is settled
 * once however many rows name it.
 */
#include "scene/missing.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "scene/doc.h"
#include "scene/docfs.h"
#include "scenedb/node.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// Counted without the closing null, which is why the check of the stored length allows one more.
constexpr int32_t kMaxStoredPath = 2047;
// The starting folder is depth 0, so folders up to 16 levels below it are looked at.
constexpr int32_t kMaxTreeDepth = 16;

bool IsSep(char c) { return c == '/' || c == '\\'; }

// The cast is needed because tolower is undefined for negative values, which a plain char can hold
// for non-ASCII bytes.
char Fold(char c) {
  if (IsSep(c)) return '\\';
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Case-insensitive, either separator matching either.
bool SameAt(const std::string& a, size_t at, const std::string& b) {
  // Must come first, since the loop reads b.size() characters of a from position at on.
  if (at + b.size() > a.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (Fold(a[at + i]) != Fold(b[i])) return false;
  return true;
}

// Paths are stored in the system's own form; earlier files hold backslashes.
std::string Stored(const std::string& p) { return NativePath(p.c_str()); }

std::string FolderOf(const std::string& path) {
  const FileNameParts p = SplitFileName(path);
  return p.drive + p.folder;
}

// Adds a separator only where the folder lacks one; an empty folder gives the bare name.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() || IsSep(folder.back())) return folder + name;
  return Stored(folder + "\\" + name);
}

// Looks in the folder itself before going down, and the first hit ends the search. Which of
// several equal names in different subfolders wins depends on the order the system lists them in.
// out is written only on a hit.
bool FindInTree(const std::filesystem::path& folder, const std::string& name, int32_t depth, std::string& out) {
  namespace fs = std::filesystem;
  const std::string cand = InFolder(folder.string(), name);
  if (FileReadable(cand.c_str())) {
    out = cand;
    return true;
  }
  if (depth >= kMaxTreeDepth) return false;
  std::error_code ec;
  // With an error code the iterator does not throw for a folder that cannot be opened; the loop is
  // then skipped and the search goes on elsewhere.
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string sub = it->path().filename().string();
    if (sub.empty() || sub[0] == '.') continue;
    std::error_code e2;
    // Links are not followed, so a link back to a parent folder cannot send the search round in
    // circles.
    if (it->is_symlink(e2) || !it->is_directory(e2)) continue;
    if (FindInTree(it->path(), name, depth + 1, out)) return true;
  }
  return false;
}

}  // namespace

// Assumes scene and file moved together. With saved C:/job/scn/a.scn, file C:/job/img/b.jpg and
// current D:/x/scn/a.scn, the common part is C:/job/ and the saved tail scn/a.scn. Current ends in
// that tail, so D:/x/ is the new base and out becomes D:/x/img/b.jpg. If the scene was renamed,
// the tails differ and the answer is false.
bool RemapByMovedScene(const std::string& saved, const std::string& file, const std::string& current,
                       std::string& out) {
  // The last separator that still matches wins, so common covers the longest shared folder and
  // ends just behind a separator.
  size_t common = 0;
  for (size_t i = 1; i < saved.size(); ++i)
    if (IsSep(saved[i]) && SameAt(file, 0, saved.substr(0, i + 1))) common = i + 1;
  if (common == 0) return false;
  const std::string savedTail = saved.substr(common);
  const std::string fileTail = file.substr(common);
  if (savedTail.empty() || fileTail.empty() || savedTail.size() >= current.size()) return false;
  const size_t at = current.size() - savedTail.size();
  if (!SameAt(current, at, savedTail)) return false;
  out = current.substr(0, at) + fileTail;
  return true;
}

// Searches the file's path for the name of the folder the scene is in now. For current
// D:/new/job/a.scn the segment is /job/; in C:/old/job/img/b.jpg it is found before img, which
// gives D:/new/job/img/b.jpg. The leftmost match is taken.
bool RemapByFolderName(const std::string& file, const std::string& current, std::string& out) {
  const size_t last = current.find_last_of("/\\");
  // A separator at position 0 has no folder name before it, and last - 1 below would wrap.
  if (last == std::string::npos || last == 0) return false;
  const size_t prev = current.find_last_of("/\\", last - 1);
  if (prev == std::string::npos) return false;
  const std::string segment = current.substr(prev, last - prev + 1);
  // The strict comparison makes sure that something follows the segment.
  for (size_t p = 0; p + segment.size() < file.size(); ++p) {
    if (!SameAt(file, p, segment)) continue;
    out = current.substr(0, prev) + file.substr(p);
    return true;
  }
  return false;
}

bool FindFileInTree(const std::string& folder, const std::string& name, std::string& out) {
  if (folder.empty() || name.empty()) return false;
  return FindInTree(std::filesystem::path(NativePath(folder.c_str())), name, 0, out);
}

// A readable path is at most rewritten in native form, which is not counted as a change. Otherwise
// the guesses run in a fixed order and the first readable one is taken; preferences and the user
// come last.
void CheckSceneFile(SceneDoc& doc, MissingFileSearch& s, int32_t direction, const char* kind, int32_t table,
                    int32_t row, int32_t attr) {
  // Without a scene file there is no folder to start the guesses from.
  if (doc.file_name.Len() == 0) return;
  if (direction == FILE_OUTPUT && doc.batch_job) return;
  if (doc.GetSafeType(table, row, attr) != DT_STR) return;
  if (doc.GetLen(table, row, attr) > kMaxStoredPath + 1) return;  // too long to be a path we wrote

  Str stored;
  doc.GetString(stored, table, row, attr);
  const std::string path = stored.Text();
  if (path.empty()) return;
  if (FileReadable(path.c_str())) {  // present: kept in this system's form
    const std::string native = Stored(path);
    if (native != path) doc.SetString(native.c_str(), table, row, attr);
    return;
  }

  auto succeed = [&](const std::string& to) {
    const std::string stored2 = Stored(to);
    s.remap_from.push_back(path);
    s.remap_to.push_back(stored2);
    doc.SetString(stored2.c_str(), table, row, attr);
    ++s.changed;
  };
  // A path mapped to itself marks a file given up on; the lookup below relies on this to count it
  // as missing again.
  auto leave = [&]() {
    s.remap_from.push_back(path);
    s.remap_to.push_back(path);
    ++s.missing;
  };

  // If five meshes name the same lost texture, the search and any question happen for the first
  // one; the other four take its answer, and each still adds to the counts.
  for (size_t i = 0; i < s.remap_from.size(); ++i) {
    if (!SameTextNoCase(s.remap_from[i], path)) continue;
    if (s.remap_to[i] != s.remap_from[i]) {
      doc.SetString(s.remap_to[i].c_str(), table, row, attr);
      ++s.changed;
    } else {
      ++s.missing;
    }
    return;
  }

  const std::string scene = doc.file_name.Text();
  const std::string folder = FolderOf(scene);
  const FileNameParts parts = SplitFileName(path);
  const std::string name = parts.base + parts.ext;
  Str saved;
  if (SceneRow(doc).Type(SCENE_FILENAME) == DT_STR) doc.GetString(saved, A_SCENE, SCENE_FILENAME);

  // An output file need not exist yet, so a remapped output path that is not readable is kept as a
  // fallback. An input has to be found.
  std::string fallback, cand;
  if (saved.Len() > 0 && RemapByMovedScene(saved.Text(), path, scene, cand)) {
    if (FileReadable(cand.c_str())) return succeed(cand);
    if (direction == FILE_OUTPUT) fallback = cand;
  }
  if (RemapByFolderName(path, scene, cand)) {
    if (FileReadable(cand.c_str())) return succeed(cand);
    if (direction == FILE_OUTPUT && fallback.empty()) fallback = cand;
  }
  cand = InFolder(folder, name);
  if (FileReadable(cand.c_str())) return succeed(cand);
  if (FindFileInTree(folder, name, cand)) return succeed(cand);
  // Files lost together often lie together, so the folder of the user's last choice is tried
  // before asking again.
  if (!s.last_chosen.empty()) {
    cand = InFolder(FolderOf(s.last_chosen), name);
    if (FileReadable(cand.c_str())) return succeed(cand);
  }

  bool ask = false;
  if (direction == FILE_INPUT) {
    if (!PrefInt(PREF_askMissingFiles)) return leave();
    ask = true;
  } else if (!fallback.empty()) {
    return succeed(fallback);
  } else {
    const int32_t mode = PrefInt(PREF_askMissingSaveFiles);
    // Mode 0 passes on an empty path and mode 1 the old name in the scene's folder, neither of
    // them tested for a file; other values lead to the question.
    if (mode == 0) return succeed(std::string());
    if (mode == 1) return succeed(InFolder(folder, name));
    ask = true;
  }
  if (!ask) return;

  DocHooks& hooks = CurrentDocHooks();
  hooks.ErrorLogAdd(path.c_str());
  Str title, filter, chosen;
  title.Format("Find %s : %s%s", kind, parts.base.c_str(), parts.ext.c_str());
  filter.Format("%s File|*%s|All files|*.*", parts.ext.c_str(), parts.ext.c_str());
  // The dialog starts from the old path. Cancelling it or returning an empty name counts the file
  // as missing.
  chosen.Assign(path.c_str());
  if (!hooks.AskFileName(doc, direction == FILE_OUTPUT, chosen, filter.Text(), title.Text(), "") ||
      chosen.Len() == 0)
    return leave();
  s.last_chosen = chosen.Text();
  succeed(s.last_chosen);
}

int32_t CheckSceneFiles(SceneDoc& doc, int32_t* missing) {
  MissingFileSearch s;
  ++doc.suppress;  // paths of a freshly opened scene: nothing to undo
  if (doc.GetSafeType(A_SCENE) == DT_NOD) {
    Str type;
    if (SceneRow(doc).Type(SCENE_EXPTYPE) == DT_STR) doc.GetString(type, A_SCENE, SCENE_EXPTYPE);
    Str kind;
    if (type.Len() > 0)
      kind.Format("%s export file", type.Text());
    else
      kind.Assign("Export file");
    // Scene settings have no rows, so the attribute goes in the row's place and -1 stands for no
    // further level.
    CheckSceneFile(doc, s, FILE_OUTPUT, kind.Text(), A_SCENE, SCENE_EXPFIL, -1);
  }

  const std::string folder = doc.file_name.Len() > 0 ? FolderOf(doc.file_name.Text()) : std::string();
  const int32_t shots = TableRows(doc, A_SHOT);
  for (int32_t i = 0; i < shots; ++i) {
    if (!RowExists(doc, A_SHOT, i)) continue;
    bool placeholder = false;
    if (doc.file_name.Len() > 0 && ShotRow(doc, i).Type(SHOT_NAME) == DT_STR) {
      Str name = ShotRow(doc, i).Name();
      const FileNameParts p = SplitFileName(name.Text());
      // Names starting with empty_shot_ are moved to the scene's folder without looking for a
      // file, so they raise no question and are not counted.
      if (p.base.rfind("empty_shot_", 0) == 0) {
        ShotEdit(doc, i).SetName(Stored(InFolder(folder, p.base + p.ext)).c_str());
        placeholder = true;
      }
    }
    if (!placeholder) CheckSceneFile(doc, s, FILE_INPUT, "Image sequence/movie", A_SHOT, i, SHOT_NAME);
    CheckSceneFile(doc, s, FILE_INPUT, "Alpha sequence", A_SHOT, i, SHOT_ALPHANAME);
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t attr = k == 0 ? SHOT_PRELENSNAME : SHOT_PRECOLORNAME;
      if (ShotRow(doc, i).Type(attr) != DT_STR) continue;
      Str preset = ShotRow(doc, i).Text(attr);
      // A preset without a separator is a plain name and not a path, so it is not searched for.
      if (preset.Find('/') >= 0 || preset.Find('\\') >= 0)
        CheckSceneFile(doc, s, FILE_INPUT, k == 0 ? "Lens preset" : "Color preset", A_SHOT, i, attr);
    }
    CheckSceneFile(doc, s, FILE_OUTPUT, "Render File", A_SHOT, i, SHOT_RENDER_FILE);
    CheckSceneFile(doc, s, FILE_OUTPUT, "Perspective Preview File", A_SHOT, i, SHOT_PREVIEW_FILE);
    CheckSceneFile(doc, s, FILE_OUTPUT, "UVMap Output File", A_SHOT, i, SHOT_UVMAP_FILE);
    CheckSceneFile(doc, s, FILE_OUTPUT, "UVMap Undistort Sequence", A_SHOT, i, SHOT_UVSEQ_UNDIST_FILE);
    CheckSceneFile(doc, s, FILE_OUTPUT, "UVMap Redistort Sequence", A_SHOT, i, SHOT_UVSEQ_REDIST_FILE);
  }

  const int32_t meshes = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < meshes; ++m) {
    if (!RowExists(doc, A_MESH, m)) continue;
    CheckSceneFile(doc, s, FILE_INPUT, "Mesh import file", A_MESH, m, MESH_FILENAME);
    CheckSceneFile(doc, s, FILE_INPUT, "De-duplication file", A_MESH, m, MESH_DEDUPEFILE);
    // A texture the mesh creates itself is treated as output and may be absent; the type is tested
    // before the flag is read.
    const bool creates = MeshRow(doc, m).Type(MESH_TXTR_CREATE) == DT_INT &&
                         MeshRow(doc, m).TextureCreate();
    CheckSceneFile(doc, s, creates ? FILE_OUTPUT : FILE_INPUT, "Texture file", A_MESH, m, MESH_TXTR_FNAME);
    CheckSceneFile(doc, s, FILE_INPUT, "Vertex cache", A_MESH, m, MESH_VCFILE);
  }

  const int32_t objects = TableRows(doc, A_OBJECT);
  for (int32_t o = 0; o < objects; ++o)
    if (RowExists(doc, A_OBJECT, o))
      CheckSceneFile(doc, s, FILE_INPUT, "Vertex weight map", A_OBJECT, o, OBJ_GEOHMAPFILE);

  const int32_t phases = doc.GetSafeCount(A_PHASE);
  for (int32_t p = 0; p < phases; ++p) {
    // PHASE_PARAM0 is treated as a file path only for this one kind of phase.
    if (doc.GetSafeType(A_PHASE, p, PHASE_KIND) != DT_INT) continue;
    if (doc.GetInt(A_PHASE, p, PHASE_KIND) == PHASE_KIND_VIEWSHIFT)
      CheckSceneFile(doc, s, FILE_OUTPUT, "ViewShift Output File", A_PHASE, p, PHASE_PARAM0);
  }

  --doc.suppress;
  if (missing) *missing = s.missing;
  return s.changed;
}
