/*
 * Compares the system and user script folders with the official list and keeps the result in one
 * program-wide record that the dialog calls read. VerifyScriptFolders fills the record: both sides
 * are sorted by file name, so a file with an official name is found wherever it lies, and its
 * class tells whether the place is right. The ignored paths follow from the classes.
 * FillTidyUpLists must run after each verification and before a line number is used, since
 * verifying clears the paths behind the dialog lines. Deleting and closing both verify again.
 */
#include "foundation/scriptverify.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"
#include "foundation/xml.h"

namespace {

ScriptTidyUpHooks g_headlessTidyUp;
// Never null: with no dialog installed it points at the headless object, so callers need no check.
ScriptTidyUpHooks* g_tidyUp = &g_headlessTidyUp;

constexpr const char* kListName = "scriptlist.txt";
constexpr const char* kMissing = "(file is missing!)";
constexpr const char* kSupportFile = "(non-user support file)";

// Returns a pointer into path's own buffer, valid only while that string lives unchanged.
// "a/b\c.kdv" gives "c.kdv"; a path ending in a separator gives an empty name.
const char* NamePart(const std::string& path) {
  const char* name = path.c_str();
  for (const char* p = name; *p; ++p)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Compares whole paths and does not treat "\" and "/" as equal, so relative paths must already use
// "/"; ReadOfficialList and Scan see to that.
bool SamePath(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

std::string Join(const std::string& folder, const std::string& rel) {
  // An empty folder leaves rel relative to the current directory, matching the "." that Scan opens
  // in that case.
  if (folder.empty()) return rel;
  const char last = folder.back();
  return last == '/' || last == '\\' ? folder + rel : folder + "/" + rel;
}

// The file name is the main key and the whole path only breaks ties: "b/x.kdv", "a/x.kdv",
// "c/a.kdv" become "c/a.kdv", "a/x.kdv", "b/x.kdv". The merge in VerifyScriptFolders, the search
// in OfficialNamed and the duplicate removal in ReadOfficialList all depend on this order.
void SortByFileName(std::vector<std::string>& v) {
  std::stable_sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareFileNames(a, b);
    return c != 0 ? c < 0 : strcasecmp(a.c_str(), b.c_str()) < 0;
  });
}

// rel is empty at the top and otherwise ends in "/", so a name can be appended directly. A folder
// that cannot be opened adds nothing.
void Scan(const std::string& folder, const std::string& rel, std::vector<std::string>& out) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return;
  // The names are collected and the directory closed before going deeper, so nested folders do not
  // hold one open handle per level.
  std::vector<std::string> names;
  while (dirent* d = readdir(dir)) names.emplace_back(d->d_name);
  closedir(dir);
  for (const std::string& name : names) {
    // Besides hidden files this drops "." and "..", which would otherwise make the recursion run
    // in circles.
    if (name[0] == '.') continue;
    const std::string full = Join(folder, name);
    struct stat st {};
    // lstat reports a link as a link, where stat would report its target and lead the scan into
    // linked directories. An entry that vanished since the listing is passed over.
    if (lstat(full.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      Scan(full, rel + name + "/", out);
    } else if (S_ISLNK(st.st_mode)) {
      // A link to a file counts as the file; a directory link is not entered.
      struct stat target {};
      // stat follows the link here, so a link whose target is gone fails and is left out.
      if (stat(full.c_str(), &target) == 0 && !S_ISDIR(target.st_mode)) out.push_back(rel + name);
    } else {
      out.push_back(rel + name);
    }
  }
}

// A list that cannot be opened gives an empty result, the same as an empty list.
std::vector<std::string> ReadOfficialList(const std::string& file) {
  std::vector<std::string> out;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return out;
  char line[2048];
  while (std::fgets(line, sizeof line, f)) {
    size_t n = std::strlen(line);
    // Must be noted before the line ending is stripped, since afterwards a cut line looks like a
    // complete one.
    const bool whole = n > 0 && line[n - 1] == '\n';
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n')) line[--n] = 0;
    // The buffer takes 2047 characters; what follows up to the line end is read and dropped. A
    // last line without a newline also comes here, and the loop stops at once at the end of the
    // file.
    if (!whole) {  // the rest of an over-long line is not a line of its own
      int c;
      while ((c = std::fgetc(f)) != EOF && c != '\n') {
      }
    }
    if (n == 0) continue;
    std::string rel(line, n);
    std::replace(rel.begin(), rel.end(), '\\', '/');
    out.push_back(rel);
  }
  std::fclose(f);
  // Sorting comes first because unique compares neighbours only. Each file name keeps one official
  // place: of "b/x.kdv" and "a/x.kdv" only "a/x.kdv" stays, as its whole path sorts first.
  SortByFileName(out);
  out.erase(std::unique(out.begin(), out.end(),
                        [](const std::string& a, const std::string& b) { return CompareFileNames(a, b) == 0; }),
            out.end());
  return out;
}

// Tests by opening, so a file that exists but may not be read counts as unreadable.
bool Readable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The index of the official entry named like rel, or -1.
int32_t OfficialNamed(const ScriptVerification& v, const std::string& rel) {
  const auto it = std::lower_bound(v.official.begin(), v.official.end(), rel, [](const std::string& a,
                                                                                  const std::string& b) {
    return CompareFileNames(a, b) < 0;
  });
  // lower_bound gives the first entry not less than rel, which may be the next name along, so
  // equality still has to be tested.
  if (it == v.official.end() || CompareFileNames(*it, rel) != 0) return -1;
  return static_cast<int32_t>(it - v.official.begin());
}

std::string Format(const char* format, const std::string& a, const std::string& b = std::string()) {
  // Room for the format and both texts in full, which holds as long as each text is used at most
  // once. A format with a single %s simply leaves b unused. File names must go in as arguments,
  // never as the format, as they may contain "%".
  std::vector<char> buf(std::strlen(format) + a.size() + b.size() + 32);
  std::snprintf(buf.data(), buf.size(), format, a.c_str(), b.c_str());
  return buf.data();
}

std::string FormatCount(const char* format, size_t n) {
  char buf[512];
  // The format must hold one %d, hence the cast from size_t; a text beyond 511 characters would be
  // cut.
  std::snprintf(buf, sizeof buf, format, static_cast<int>(n));
  return buf;
}

// The first line without its ending blanks; false when the file cannot be opened.
bool FirstLine(const std::string& path, std::string& line, bool& empty) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[256] = {0};
  // True only when nothing at all could be read. A blank first line leaves empty false although
  // line ends up empty. At most 255 characters are taken.
  empty = std::fgets(buf, sizeof buf, f) == nullptr;
  std::fclose(f);
  line = buf;
  while (!line.empty() && std::strchr(" \t\r\n", line.back())) line.pop_back();
  return true;
}

bool Starts(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

// The text after the first word: "%*s %200[^\r\n]".
bool AfterWord(const std::string& line, std::string& out) {
  char text[201] = {0};
  // The skipped word does not count as a conversion, so success is 1: "//TOOLBAR  My bar" yields
  // "My bar". The limit of 200 leaves one place in text for the ending zero.
  if (std::sscanf(line.c_str(), "%*s %200[^\r\n]", text) != 1 || !*text) return false;
  out = text;
  return true;
}

bool ExtIn(const std::string& ext, std::initializer_list<const char*> list) {
  for (const char* e : list)
    if (strcasecmp(ext.c_str(), e) == 0) return true;
  return false;
}

// The picked files of one list (indexes into its files).
std::vector<int32_t> Picked(const ScriptVerification& v, bool user, TidyUpPick pick) {
  const std::vector<int32_t>& classes = user ? v.userClasses : v.systemClasses;
  std::vector<int32_t> out;
  for (size_t i = 0; i < classes.size(); ++i) {
    const int32_t c = classes[i];
    // Works on the classes and not on the dialog lines, so novel files are picked even while the
    // list hides them. System classes never hold -2, so Overrides picks nothing there.
    const bool take = pick == TidyUpPick::All || (pick == TidyUpPick::Novel && c == -1) ||
                      (pick == TidyUpPick::Misplaced && c >= 0) || (pick == TidyUpPick::Overrides && c == -2);
    if (take) out.push_back(static_cast<int32_t>(i));
  }
  return out;
}

// Turns a line's path back into a file index. The two numberings differ, because the list may hide
// novel files and also shows missing official ones, which give -1 here.
int32_t FileIndex(const std::vector<std::string>& files, const std::string& rel) {
  for (size_t i = 0; i < files.size(); ++i)
    if (SamePath(files[i], rel)) return static_cast<int32_t>(i);
  return -1;
}

// Each text holds exactly one %d for FormatCount. Overrides has no system wording, as that class
// occurs only in the user folder.
const char* BulkQuestion(bool user, TidyUpPick pick) {
  switch (pick) {
    case TidyUpPick::Novel:
      return user ? "Delete %d user-supplied scripts? This cannot be undone."
                  : "Delete %d non-factory system scripts? This cannot be undone.";
    case TidyUpPick::Misplaced:
      return user ? "Delete %d mis-placed system scripts in the user folder? This cannot be undone."
                  : "Delete %d misplaced system scripts? This cannot be undone.";
    case TidyUpPick::Overrides: return "Delete %d user scripts that override system scripts? This cannot be undone.";
    case TidyUpPick::All:
      return user ? "Delete all (%d) user-folder scripts? This cannot be undone."
                  : "Delete all (%d) suspect scripts? This cannot be undone.";
  }
  return "";
}

}  // namespace

ScriptVerification& CurrentScriptVerification() {
  // Verifying assigns into this same object, so a reference to the record stays good, but
  // references to elements of its lists do not.
  static ScriptVerification v;
  return v;
}

int CompareFileNames(const std::string& a, const std::string& b) { return strcasecmp(NamePart(a), NamePart(b)); }

std::vector<std::string> ScanFolderFiles(const std::string& folder) {
  std::vector<std::string> out;
  Scan(folder, "", out);
  SortByFileName(out);
  return out;
}

void VerifyScriptFolders() {
  ScriptVerification& v = CurrentScriptVerification();
  // The reset below clears every field, and the check box state has to outlast it.
  const int32_t includeNovel = v.includeNovel;
  v = ScriptVerification();
  v.includeNovel = includeNovel;
  v.systemFolder = SystemScriptFolder(true).Text();
  v.userFolder = UserScriptFolder().Text();

  v.official = ReadOfficialList(Join(v.systemFolder, kListName));
  // Runs parallel to official: entry n answers for official file n.
  for (const std::string& rel : v.official) v.officialPresent.push_back(Readable(Join(v.systemFolder, rel)) ? 1 : 0);

  // System files in their right place are dropped, as are those after the
  // list's last name (so with no list no system file is kept).
  // The list itself belongs where it is, listed in it or not.
  std::vector<std::string> sys = ScanFolderFiles(v.systemFolder);
  sys.erase(std::remove_if(sys.begin(), sys.end(), [](const std::string& r) { return SamePath(r, kListName); }),
            sys.end());
  // Walks both name-sorted lists together. With official "a/cam.kdv", "tools/grid.kdv" and system
  // files "a/cam.kdv", "old/cam.kdv", "fix.kdv", the first is dropped, the second gets class 0,
  // and "fix.kdv" gets -1 because it sorts before "grid.kdv".
  size_t i = 0, j = 0;
  while (i < v.official.size() && j < sys.size()) {
    const int c = CompareFileNames(v.official[i], sys[j]);
    if (c < 0) {
      ++i;
    } else if (c == 0) {
      if (!SamePath(v.official[i], sys[j])) {
        v.systemFiles.push_back(sys[j]);
        v.systemClasses.push_back(static_cast<int32_t>(i));
      }
      // Only j moves on, so further files of the same name are tested against the same official
      // entry.
      ++j;
    } else {
      v.systemFiles.push_back(sys[j]);
      v.systemClasses.push_back(-1);
      ++j;
    }
  }

  v.userFiles = ScanFolderFiles(v.userFolder);
  for (const std::string& rel : v.userFiles) {
    const int32_t k = OfficialNamed(v, rel);
    // With "tools/grid.kdv" as official entry 3, a user file "tools/grid.kdv" gets -2, "grid.kdv"
    // gets 3, and a name not on the list gets -1.
    v.userClasses.push_back(k < 0 ? -1 : SamePath(v.official[static_cast<size_t>(k)], rel) ? -2 : k);
  }

  // Only misplaced files, those with an index as class, are ignored; novel files and overrides in
  // the right place stay available.
  for (size_t n = 0; n < v.systemFiles.size(); ++n)
    if (v.systemClasses[n] >= 0) v.ignored.push_back(Join(v.systemFolder, v.systemFiles[n]));
  for (size_t n = 0; n < v.userFiles.size(); ++n)
    if (v.userClasses[n] >= 0) v.ignored.push_back(Join(v.userFolder, v.userFiles[n]));
  // IsScriptIgnored searches by halves with the same comparison, so this order must match it.
  std::sort(v.ignored.begin(), v.ignored.end(),
            [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
}

// Apart from case, the path must be spelt as Join built it, separators included. Before the first
// verification the list is empty and the answer is false.
bool IsScriptIgnored(const char* path) {
  if (!path) return false;
  const std::vector<std::string>& list = CurrentScriptVerification().ignored;
  const auto it = std::lower_bound(list.begin(), list.end(), path, [](const std::string& a, const char* b) {
    return strcasecmp(a.c_str(), b) < 0;
  });
  return it != list.end() && strcasecmp(it->c_str(), path) == 0;
}

ScriptFileClass ClassifyScriptFile(const std::string& fullPath) {
  ScriptFileClass out;
  std::string path = fullPath;
  // The drive prefix is cut only for finding stem and extension, so "C:cam.kdv" has the stem
  // "cam"; the file itself is still opened by its full path.
  if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') path.erase(0, 2);
  const std::string base = ScriptFileStem(path.c_str()).Text();
  const std::string ext = ScriptFileExtension(path.c_str()).Text();
  // These defaults remain when the extension is known but the first line is not recognised.
  out.kind = "Unknown?";
  out.title = base;
  std::string line, text;
  bool empty = false;
  const bool opened = FirstLine(fullPath, line, empty);

  if (ExtIn(ext, {".lni"})) {
    if (!opened) return {"Lens preset", kMissing};
    char name[201] = {0};
    // Takes the quoted value after the first "=", whatever the attribute is called: <Lens
    // Name="Wide 24"> gives "Wide 24". An empty value makes the conversion fail, and the checks
    // below go on.
    if (Starts(line, "<Lens ") && std::sscanf(line.c_str(), "%*s %*[^=]=\"%200[^\"]", name) == 1 && *name)
      return {"Lens preset (XML)", name};
    if (Starts(line, "//LENS ") && AfterWord(line, text)) return {"Lens preset (older)", text};
  } else if (ExtIn(ext, {".dpx", ".exr", ".png", ".sgi", ".tif", ".tiff"})) {
    out.kind = base == "motionX" && ExtIn(ext, {".png"}) ? "Motion support file" : "Image (distortion map?)";
    return out;
  } else if (ExtIn(ext, {".cube", ".1dlut", ".3dl", ".csp", ".ilut", ".olut"})) {
    out.kind = "Color map (distortion map?)";
    return out;
  } else if (ExtIn(ext, {".xml"})) {
    if (!opened) return {"XML file", kMissing};
    XmlNode doc;
    doc.Load(fullPath.c_str());
    const XmlNode* node = &doc;
    // When the top node is the "xml" declaration, the element to examine is its first child.
    if (std::strcmp(node->tag.Text(), "xml") == 0 && node->ChildCount() > 0) node = node->Child(0);
    const int32_t a = node->FindAttr("language");
    if (std::strcmp(node->tag.Text(), "VOVLanguage") == 0 && a >= 0 && *node->AttrValue(a))
      return {"Language definition", node->AttrValue(a)};
    out.kind = "Miscellaneous XML?";
    return out;
  } else if (ExtIn(ext, {".csv"})) {
    out.kind = "CSV Tooltip translation";
    return out;
  } else if (ExtIn(ext, {".tbi"})) {
    if (!opened) return {"Toolbar file", kMissing};
    if (Starts(line, "//TOOLBAR ") && AfterWord(line, text)) return {"Toolbar", text};
  } else if (ExtIn(ext, {".py"})) {
    if (!opened) return {"Python script", kMissing};
    // The title is what follows the first semicolon: "# x; Cam tool" gives "Cam tool". A line
    // ending in the semicolon gives an empty title, not the support-file text.
    const size_t semi = line.find(';');
    if (semi == std::string::npos) return {"Python script", kSupportFile};
    const size_t start = line.find_first_not_of(" \t", semi + 1);
    return {"Python script", start == std::string::npos ? std::string() : line.substr(start)};
  } else if (ExtIn(ext, {".mwj"})) {
    if (!opened) return {"Morwena script", kMissing};
    // The empty test guards line[0]. The whole run of slashes and the blanks after it are skipped,
    // so "//  Fix zoom" gives "Fix zoom", and a line of slashes alone gives an empty title.
    if (line.empty() || line[0] != '/') return {"Morwena script", kSupportFile};
    const size_t slashes = line.find_first_not_of('/');
    const size_t start = slashes == std::string::npos ? std::string::npos : line.find_first_not_of(" \t", slashes);
    return {"Morwena script", start == std::string::npos ? std::string() : line.substr(start)};
  } else if (ExtIn(ext, {".kdv"})) {
    if (!opened) return {"Kodrel script", kMissing};
    if (empty) return {"Kodrel script", "(no title!)"};
    const bool importer = Starts(line, "//KODRELI "), exporter = Starts(line, "//KODRELX ");
    if (importer || exporter) {
      char word[31] = {0}, title[201] = {0};
      out.kind = importer ? "Importer" : "Exporter";
      // These lines carry one extra word before the title: "//KODRELI abc My import" gives "My
      // import". Without both parts the file stem stays as the title.
      if (std::sscanf(line.c_str(), "%*s %30s %200[^\r\n]", word, title) == 2 && *title) out.title = title;
      return out;
    }
    // FirstLine has removed the ending blanks, so a bare "//KODRELT" lacks the space tested for
    // and stays "Unknown?".
    if (Starts(line, "//KODRELT ")) {
      out.kind = "Tool script";
      if (AfterWord(line, text)) out.title = text;
      return out;
    }
    return out;
  }
  if (!opened) out.title = kMissing;
  return out;
}

int32_t TidyUpScripts(int32_t force) {
  VerifyScriptFolders();
  ScriptVerification& v = CurrentScriptVerification();
  if (force == 0 && v.ignored.empty()) return 0;
  // Set after verifying, which would otherwise bring back the earlier value.
  v.includeNovel = force;
  CurrentScriptTidyUpHooks().ShowTidyUpDialog();
  // Counted after the dialog call, since deleting or closing through the calls below rebuilds the
  // record.
  return static_cast<int32_t>(CurrentScriptVerification().ignored.size());
}

// Each text added to a list is paired with one path in the record's line list, and a hidden file
// skips both, so line n of the dialog is always path n.
TidyUpLists FillTidyUpLists(bool includeNovel) {
  ScriptVerification& v = CurrentScriptVerification();
  TidyUpLists out;
  v.systemLines.clear();
  v.userLines.clear();
  for (size_t i = 0; i < v.systemFiles.size(); ++i) {
    const std::string& rel = v.systemFiles[i];
    const int32_t c = v.systemClasses[i];
    if (c < 0) {
      if (!includeNovel) continue;
      out.system.push_back(Format("%s - not from this Zentrovue distribution", rel));
    } else {
      const std::string& off = v.official[static_cast<size_t>(c)];
      out.system.push_back(v.officialPresent[static_cast<size_t>(c)]
                               ? Format("%s - misplaced, official version is at %s", rel, off)
                               : Format("%s - misplaced, official version should be at %s but is missing", rel, off));
    }
    v.systemLines.push_back(rel);
  }
  // Missing official files follow the real ones and are shown whatever the check box says. No file
  // stands behind them, so they can be neither described nor deleted.
  for (size_t k = 0; k < v.official.size(); ++k) {
    if (v.officialPresent[k]) continue;
    out.system.push_back(Format("Official file %s is missing!", v.official[k]));
    v.systemLines.push_back(v.official[k]);
  }
  for (size_t i = 0; i < v.userFiles.size(); ++i) {
    const std::string& rel = v.userFiles[i];
    const int32_t c = v.userClasses[i];
    if (c == -1) {
      if (!includeNovel) continue;
      out.user.push_back(Format("%s - novel user script", rel));
    } else if (c == -2) {
      out.user.push_back(Format("%s - overrides the system script", rel));
    } else {
      const std::string& off = v.official[static_cast<size_t>(c)];
      out.user.push_back(v.officialPresent[static_cast<size_t>(c)]
                             ? Format("%s - misplaced override of system file %s", rel, off)
                             : Format("%s - misplaced override of missing(!) system file %s", rel, off));
    }
    v.userLines.push_back(rel);
  }
  return out;
}

std::string DescribeTidyUpLine(bool user, int32_t line) {
  const ScriptVerification& v = CurrentScriptVerification();
  const std::vector<std::string>& lines = user ? v.userLines : v.systemLines;
  const std::vector<std::string>& files = user ? v.userFiles : v.systemFiles;
  if (line < 0 || static_cast<size_t>(line) >= lines.size()) return "No further information is available.";
  const std::string& rel = lines[static_cast<size_t>(line)];
  const int32_t f = FileIndex(files, rel);
  if (f < 0) return "No further information is available.";
  const ScriptFileClass mine = ClassifyScriptFile(Join(user ? v.userFolder : v.systemFolder, rel));
  std::string text = Format("%s in %s", rel, user ? "your user script folder" : "the system script folder") +
                     Format(" is a %s titled '%s'. ", mine.kind, mine.title);
  int32_t k = (user ? v.userClasses : v.systemClasses)[static_cast<size_t>(f)];
  // An override has class -2 and no index, so its official entry is looked up by name. A novel
  // file finds none, and the text ends without a comparison.
  if (k < 0) k = OfficialNamed(v, rel);
  if (k < 0) return text;
  const std::string& off = v.official[static_cast<size_t>(k)];
  const ScriptFileClass theirs = ClassifyScriptFile(Join(v.systemFolder, off));
  if (theirs.kind == mine.kind && theirs.title == mine.title)
    text += Format("The official file %s is the same type and title.", off);
  else if (theirs.kind == mine.kind)
    text += Format("The official file %s has a different title, '%s'.", off, theirs.title);
  else
    text += Format("The official file %s has a ", off) + Format("%s titled '%s'.", theirs.kind, theirs.title);
  return text;
}

std::string TidyUpClipboardText(bool user, TidyUpPick pick) {
  const ScriptVerification& v = CurrentScriptVerification();
  std::string out;
  for (const int32_t i : Picked(v, user, pick))
    out += Join(user ? v.userFolder : v.systemFolder, (user ? v.userFiles : v.systemFiles)[static_cast<size_t>(i)]) +
           "\r\n";
  return out;
}

int32_t DeleteListedScripts(bool user, TidyUpPick pick, int32_t line, bool includeNovelChecked) {
  const ScriptVerification& v = CurrentScriptVerification();
  const std::vector<std::string>& files = user ? v.userFiles : v.systemFiles;
  // A copy, whereas files refers into the record and must not be used once the record is rebuilt
  // at the end.
  const std::string folder = user ? v.userFolder : v.systemFolder;
  std::vector<int32_t> chosen;
  std::string question;
  // A line number takes precedence, and pick is then not looked at. A line out of range or without
  // a file leaves chosen empty.
  if (line >= 0) {
    const std::vector<std::string>& lines = user ? v.userLines : v.systemLines;
    const int32_t f = static_cast<size_t>(line) < lines.size() ? FileIndex(files, lines[static_cast<size_t>(line)]) : -1;
    if (f >= 0) chosen.push_back(f);
    if (f >= 0)
      question = Format(user ? "Delete the %s script from the user script folder? This cannot be undone."
                             : "Delete the %s script from the system script folder? This cannot be undone.",
                        files[static_cast<size_t>(f)]);
  } else {
    chosen = Picked(v, user, pick);
    question = FormatCount(BulkQuestion(user, pick), chosen.size());
  }
  if (chosen.empty()) {
    UiMessageBox("Zentrovue", "Nothing to delete.", UIB_OK | UII_INFO);
    return 0;
  }
  // Both picks can include novel files that the list hides while the box is off, so the user must
  // see them listed first. A single line is already visible and needs no such check.
  if (line < 0 && (pick == TidyUpPick::Novel || pick == TidyUpPick::All) && !includeNovelChecked) {
    UiMessageBox("Zentrovue",
                 "You're possibly deleting files that aren't currently listed. Turn on the 'Include novel "
                 "(user-supplied) files' checkbox and verify the listed files before re-trying this option.",
                 UIB_OK | UII_WARNING);
    return 0;
  }
  if (UiMessageBox("Zentrovue", question.c_str(), UIB_YESNO | UII_QUESTION) != UIA_YES) return 0;
  int32_t deleted = 0;
  size_t left = 0;
  for (const int32_t i : chosen) {
    const std::string full = Join(folder, files[static_cast<size_t>(i)]);
    struct stat st {};
    // unlink removes a link and not its target. A file already gone also counts as deleted: unlink
    // fails, but lstat then finds nothing.
    if (unlink(full.c_str()) == 0 || lstat(full.c_str(), &st) != 0)
      ++deleted;
    else if (Readable(full))
      ++left;
  }
  if (left > 0)
    UiMessageBox("Couldn't Delete All Files!",
                 FormatCount("Zentrovue wasn't able to delete %d of the files, due to system security limitations. "
                             "You'll need to delete them manually using your system's file explorer. Click the "
                             "System Script Files or User Script Files buttons to open those folders.",
                             left)
                     .c_str(),
                 UIB_OK | UII_WARNING);
  // Brings the classes and ignored paths in line with the disk. It also empties the line paths, so
  // FillTidyUpLists has to follow before another line number is used.
  VerifyScriptFolders();
  return deleted;
}

bool TidyUpMayClose() {
  // Verifies afresh, as files may have been moved or deleted outside the dialog. When the dialog
  // stays open, its lists need filling again.
  VerifyScriptFolders();
  const size_t n = CurrentScriptVerification().ignored.size();
  if (n == 0) return true;
  const std::string text = FormatCount(
      "A total of %d scripts are misplaced and will be suppressed and unavailable in Zentrovue. We highly recommend "
      "you fix this, typically by deleting or renaming the listed extraneous scripts. Please see the section Script "
      "Tidy Up in the manual for more information. This message cannot be suppressed.",
      n);
  return UiMessageBox("Zentrovue", text.c_str(), UIB_OKCANCEL | UII_WARNING) == UIA_OK;
}

ScriptTidyUpHooks* SetScriptTidyUpHooks(ScriptTidyUpHooks* hooks) {
  // The headless default is reported as null, and null installs it, so the returned value can be
  // passed back to restore the former state. The hooks object is not owned and must outlive its
  // use here.
  ScriptTidyUpHooks* old = g_tidyUp == &g_headlessTidyUp ? nullptr : g_tidyUp;
  g_tidyUp = hooks ? hooks : &g_headlessTidyUp;
  return old;
}

ScriptTidyUpHooks& CurrentScriptTidyUpHooks() { return *g_tidyUp; }
