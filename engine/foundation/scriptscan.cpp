/*
 * Fills the global script, lens, color map, language and translation lists from the system,
 * configured and user folders. ScanScriptFolders is called with steps 0, 1 and 2 in that order:
 * empty the lists, scan the system and configured folders, then scan the user folder and merge.
 * Each folder is walked recursively, and ClassifyFile picks a list by extension and, for several
 * types, by the file's first line or root element. An entry's origin first holds the precedence of
 * its folder and, in the merged lists, ends up as a mark of where it came from.
 */
#include "foundation/scriptscan.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/scriptverify.h"
#include "foundation/uihooks.h"
#include "foundation/xml.h"

// The lists hold plain pointers to entries made with new; step 0 and the merge delete them
// explicitly.
ScriptList ImporterScriptList, ExporterScriptList, ToolScriptList, ScriptBarList, LensFileList, ColorMapFileList,
    LanguageFileList, TranslationFileList;
Str ScriptsFolderSetting;

ScriptEntry::~ScriptEntry() {
  std::free(title);
  std::free(kind);
}

namespace {

// Step 0 empties just the lists named here, so a list left out would keep its old entries and gain
// duplicates at each scan.
ScriptList* const kAllLists[] = {&ImporterScriptList, &ExporterScriptList, &ToolScriptList,
                                 &ScriptBarList,      &LensFileList,       &ColorMapFileList,
                                 &LanguageFileList,   &TranslationFileList};

// strdup allocates with malloc, which matches the free calls in ~ScriptEntry and NewScriptEntry.
char* Copy(const char* s) { return s ? strdup(s) : nullptr; }

bool EndsInSeparator(const char* s) {
  const size_t n = std::strlen(s);
  return n > 0 && (s[n - 1] == '/' || s[n - 1] == '\\');
}

// folder, a separator unless the folder is empty or ends in one, and name.
Str JoinPath(const char* folder, const char* name) {
  Str out;
  out.Assign(folder);
  if (*folder && !EndsInSeparator(folder)) out.AppendChar('/');
  out.Append(name);
  return out;
}

// The first line, at most 255 characters; false when the file cannot be
// opened or is empty.
bool FirstLine(const char* path, char line[256]) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  // fgets keeps the line end, so callers trim it or stop their scan at it.
  const bool ok = std::fgets(line, 256, f) != nullptr;
  std::fclose(f);
  return ok;
}

void TrimEnd(char* s) {
  size_t n = std::strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) s[--n] = 0;
}

ScriptEntry* Add(ScriptList& list, int32_t precedence, const char* title, const char* path, const char* menuPath) {
  ScriptEntry* e = new ScriptEntry;
  NewScriptEntry(e, precedence, title, path, menuPath);
  list.Append(e);
  return e;
}

// The importer and exporter filter: title, "*" + extension, ["All Files", "*.*"], empty.
void MakeFilter(ScriptEntry* e, const char* title, const char* ext, bool allFiles) {
  char* p = e->filter;
  // Two bytes are held back for the closing zeros, so even a title that is cut off leaves a
  // properly ended list. Title "Foo" with ".foo" and allFiles gives "Foo", "*.foo", "All Files",
  // "*.*" and an empty string.
  char* const end = e->filter + sizeof e->filter - 2;
  auto put = [&](const char* a, const char* b) {
    for (const char* s : {a, b})
      for (; s && *s && p < end; ++s) *p++ = *s;
    if (p < end) *p++ = 0;
  };
  put(title, nullptr);
  put("*", ext);
  if (allFiles) {
    put("All Files", nullptr);
    put("*.*", nullptr);
  }
  *p++ = 0;
  *p = 0;
}

bool IsOneOf(const char* ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (strcasecmp(ext, e) == 0) return true;
  return false;
}

// Adds at most one entry for the file; one whose extension or header does not fit is passed over
// silently. Extensions compare without regard to case, header words exactly. The 200 in the scan
// formats matches title's 201 bytes.
void ClassifyFile(const char* path, const char* name, const char* menuPath, int32_t precedence) {
  const Str extStr = ScriptFileExtension(name);
  const Str stem = ScriptFileStem(name);
  const char* ext = extStr.Text();
  char line[256];
  char title[201];
  title[0] = 0;
  if (strcasecmp(ext, ".lni") == 0) {
    if (!FirstLine(path, line)) return;
    if (std::strncmp(line, "<Lens ", 6) == 0) {
      // Takes the value of the first attribute, whatever its name: <Lens name="Wide 28"> gives
      // Wide 28. An empty value fails the match, and the file is skipped.
      if (std::sscanf(line, "%*s %*[^=]=\"%200[^\"]", title) != 1) return;
    } else if (std::strncmp(line, "//LENS ", 7) == 0) {
      if (std::sscanf(line, "%*s %200[^\r\n]", title) != 1) return;
    } else {
      return;
    }
    if (!*title) return;
    Add(LensFileList, precedence, title, path, menuPath);
  } else if (IsOneOf(ext, {".dpx", ".exr", ".png", ".sgi", ".tif", ".tiff"})) {
    // This one image is not offered as a lens; the stem must match in case, the extension need
    // not.
    if (std::strcmp(stem.Text(), "motionX") == 0 && strcasecmp(ext, ".png") == 0) return;
    Add(LensFileList, precedence, stem.Text(), path, menuPath);
  } else if (IsOneOf(ext, {".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut"})) {
    Add(ColorMapFileList, precedence, stem.Text(), path, menuPath);
  } else if (strcasecmp(ext, ".xml") == 0) {
    XmlNode* doc = new XmlNode;
    if (doc->Load(path)) {
      XmlNode* top = doc;
      // When Load's top node is the "xml" declaration, the real root is its first child.
      if (std::strcmp(top->tag.Text(), "xml") == 0 && top->ChildCount() > 0) top = top->Child(0);
      if (std::strcmp(top->tag.Text(), "VOVLanguage") == 0) {
        const int32_t a = top->FindAttr("language");
        // The title points into the document, but the entry takes its own copy before the document
        // is released.
        if (a >= 0 && *top->AttrValue(a)) Add(LanguageFileList, precedence, top->AttrValue(a), path, menuPath);
      }
    }
    doc->Release();
  } else if (strcasecmp(ext, ".csv") == 0) {
    Add(TranslationFileList, precedence, stem.Text(), path, menuPath);
  } else if (strcasecmp(ext, ".tbi") == 0) {
    if (!FirstLine(path, line) || std::strncmp(line, "//TOOLBAR ", 10) != 0) return;
    if (std::sscanf(line, "%*s %200[^\r\n]", title) != 1 || !*title) return;
    Add(ScriptBarList, precedence, title, path, menuPath);
  } else if (strcasecmp(ext, ".py") == 0) {
    if (!FirstLine(path, line)) return;
    TrimEnd(line);
    // The title is what follows the first semicolon: "#X; Clean Mesh" gives "Clean Mesh". Without
    // a semicolon the file is not listed.
    const char* semi = std::strchr(line, ';');
    if (!semi) return;
    ++semi;
    while (*semi == ' ' || *semi == '\t') ++semi;
    std::snprintf(title, sizeof title, "%s", semi);
    Add(ToolScriptList, precedence, title, path, menuPath)->kind = Copy(".py");
  } else if (strcasecmp(ext, ".mwj") == 0) {
    if (!FirstLine(path, line)) return;
    TrimEnd(line);
    // All leading slashes and then blanks are dropped, so "// Clean Mesh" gives "Clean Mesh".
    if (line[0] != '/') return;
    const char* t = line;
    while (*t == '/') ++t;
    while (*t == ' ' || *t == '\t') ++t;
    std::snprintf(title, sizeof title, "%s", t);
    Add(ToolScriptList, precedence, title, path, menuPath)->kind = Copy(".mwj");
  } else if (strcasecmp(ext, ".kdv") == 0) {
    if (!FirstLine(path, line)) return;
    const bool importer = std::strncmp(line, "//KODRELI ", 10) == 0;
    const bool exporter = std::strncmp(line, "//KODRELX ", 10) == 0;
    if (importer || exporter) {
      char word[31];
      word[0] = 0;
      // "//KODRELI .foo Foo Files" gives the word ".foo" and the title "Foo Files". The scan's
      // result is not checked: with no title after the word, the entry is added with an empty one.
      std::sscanf(line, "%*s %30s %200[^\r\n]", word, title);
      ScriptEntry* e = Add(importer ? ImporterScriptList : ExporterScriptList, precedence, title, path, menuPath);
      e->kind = Copy(word);
      // Importers also offer "All Files"; exporters offer just their own extension.
      MakeFilter(e, title, word, importer);
    } else if (std::strncmp(line, "//KODRELT ", 10) == 0) {
      std::sscanf(line, "%*s %200[^\r\n]", title);
      Add(ToolScriptList, precedence, title, path, menuPath);
    }
  }
}

bool TitleLess(const ScriptEntry* a, const ScriptEntry* b) {
  const int c = strcasecmp(a->title, b->title);
  // Among equal titles the lower precedence comes first, which lets MergeScriptDuplicates keep the
  // last one.
  return c != 0 ? c < 0 : a->origin < b->origin;
}

bool MenuOrderLess(const ScriptEntry* a, const ScriptEntry* b) {
  Str ka, kb;
  // menuPath already ends in '|' unless empty, so the keys compare like "Mesh|Clean".
  ka.AssignStr(a->menuPath);
  ka.Append(a->title);
  kb.AssignStr(b->menuPath);
  kb.Append(b->title);
  return strcasecmp(ka.Text(), kb.Text()) < 0;
}

Str ScriptsUnder(const char* folder, bool trim) {
  Str base;
  base.Assign(folder ? folder : "");
  // Drops a single trailing separator, and JoinPath then adds '/'. For "a\" that gives
  // "a/scripts", while without trim the result is "a\scripts".
  if (trim && base.Len() > 0 && (base.CharAt(base.Len() - 1) == '\\' || base.CharAt(base.Len() - 1) == '/'))
    base.AssignMid(Str(base), 0, base.Len() - 1);
  return JoinPath(base.Text(), "scripts");
}

}  // namespace

void NewScriptEntry(ScriptEntry* e, int32_t precedence, const char* title, const char* path, const char* menuPath) {
  // The old strings are freed before the new ones are copied, so title must not point at the
  // entry's own title.
  std::free(e->title);
  std::free(e->kind);
  e->title = Copy(title ? title : "");
  e->kind = nullptr;
  std::memset(e->filter, 0, sizeof e->filter);
  e->path.Assign(path ? path : "");
  e->menuPath.Assign(menuPath ? menuPath : "");
  e->origin = precedence;
}

Str ScriptFileExtension(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  const char* dot = std::strrchr(name, '.');
  Str out;
  if (!dot) return out;
  // An ending made only of digits belongs to the name: "wide.28" has no extension and its stem is
  // "wide.28", while "a.3dl" gives ".3dl". A lone final dot counts as the extension ".".
  bool digits = dot[1] != 0;
  for (const char* p = dot + 1; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) digits = false;
  if (!digits) out.Assign(dot);
  return out;
}

Str ScriptFileStem(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') name = p + 1;
  const Str ext = ScriptFileExtension(name);
  Str out;
  // The extension is a suffix of name, so removing its length leaves the stem; ".png" leaves an
  // empty one.
  out.AssignMidCStr(name, 0, static_cast<int32_t>(std::strlen(name)) - ext.Len());
  return out;
}

Str SystemScriptFolder(bool trim) {
  // A configured folder is used as it stands, without "scripts" appended and regardless of trim.
  if (ScriptsFolderSetting.Len() > 0) return ScriptsFolderSetting;
  return ScriptsUnder(ProgramFolder, trim);
}

Str UserScriptFolder() { return ScriptsUnder(UserFolder, true); }

void ScanScriptFolder(const char* folder, const char* menuPath, int32_t precedence) {
  DIR* dir = opendir(*folder ? folder : ".");
  if (!dir) return;
  // Names are collected and the folder closed before any recursion, so nested folders do not hold
  // a descriptor open at each level.
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) names.emplace_back(d->d_name);
  closedir(dir);
  // readdir gives no fixed order; sorting makes the scan repeatable, which shows in the lists that
  // are never merged.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (name == "." || name == "..") continue;
    const Str full = JoinPath(folder, name.c_str());
    struct stat st {};
    // lstat reports a link as a link, so a linked folder cannot lead the recursion into a cycle.
    if (lstat(full.Text(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // Hidden folders are skipped, but a hidden file still goes on to be classified.
      if (name[0] == '.') continue;
      Str sub;
      sub.Assign(menuPath);
      sub.Append(name.c_str());
      // Each level adds its name and a '|': files in Mesh/Tools get the menu path "Mesh|Tools|".
      sub.AppendChar('|');
      ScanScriptFolder(full.Text(), sub.Text(), precedence);
      continue;
    }
    if (S_ISLNK(st.st_mode)) {
      // A link to a file is read; a link to a directory is not followed.
      if (stat(full.Text(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    }
    if (IsScriptIgnored(full.Text())) continue;  // misplaced (scriptverify)
    ClassifyFile(full.Text(), name.c_str(), menuPath, precedence);
  }
}

// Keeps one entry per title, ignoring case: the one from the folder of highest precedence. It
// expects origins still holding precedences and overwrites them, so a list must not be merged
// twice without a new scan.
void MergeScriptDuplicates(ScriptList& list) {
  std::vector<ScriptEntry*> v;
  for (int32_t i = 0; i < list.Count(); ++i) v.push_back(list[i]);
  std::stable_sort(v.begin(), v.end(), TitleLess);
  // The same number step 2 gives the user folder. With two configured folders the precedences are
  // -1 for the system, 0 and 1 for those, and 2 for the user.
  int32_t userPrecedence = ScriptPathList.Count();
  std::vector<ScriptEntry*> kept;
  std::vector<bool> replaced;
  for (ScriptEntry* e : v) {
    if (!kept.empty() && strcasecmp(kept.back()->title, e->title) == 0) {
      ScriptEntry* earlier = kept.back();
      // A replacement lying at the top of its folder takes over the menu place of the entry it
      // replaces.
      if (e->menuPath.Len() == 0) e->menuPath.AssignStr(earlier->menuPath);
      delete earlier;
      kept.back() = e;
      replaced.back() = true;
      continue;
    }
    kept.push_back(e);
    replaced.push_back(false);
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    const bool user = kept[i]->origin == userPrecedence;
    // From here on origin means 1 for a system or configured folder, 2 for a user entry and 3 for
    // a user entry that replaced another.
    kept[i]->origin = user ? (replaced[i] ? 3 : 2) : 1;
  }
  std::stable_sort(kept.begin(), kept.end(), MenuOrderLess);
  // The list still holds pointers to entries deleted above, so it is rebuilt from the survivors
  // alone.
  list.Clear();
  for (ScriptEntry* e : kept) list.Append(e);
}

void ScanScriptFolders(int32_t step) {
  if (step == 0) {
    for (ScriptList* l : kAllLists) {
      for (int32_t i = 0; i < l->Count(); ++i) delete (*l)[i];
      l->Clear();
    }
  } else if (step == 1) {
    ScanScriptFolder(SystemScriptFolder(true).Text(), "", -1);
    for (int32_t i = 0; i < ScriptPathList.Count(); ++i)
      if (ScriptPathList[i]) ScanScriptFolder(ScriptPathList[i], "", i);
  } else if (step == 2) {
    ScanScriptFolder(UserScriptFolder().Text(), "", ScriptPathList.Count());
    // Only now are all folders in, so duplicates can be settled. Lens, color map, language and
    // translation lists keep theirs, in scan order.
    for (ScriptList* l : {&ImporterScriptList, &ToolScriptList, &ExporterScriptList, &ScriptBarList})
      MergeScriptDuplicates(*l);
  }
}

bool OpenScriptFolder(int32_t which) {
  Str folder;
  if (which == 0)
    folder = SystemScriptFolder(false);
  else if (which == 1)
    folder = UserScriptFolder();
  else
    folder.Assign(UserFolder ? UserFolder : "");
  struct stat st {};
  // Creates the last level only; the result is not checked, and the open request goes out either
  // way.
  if (stat(folder.Text(), &st) != 0) mkdir(folder.Text(), 0777);
  return CurrentUiHooks().OpenFolder(folder.Text());
}
