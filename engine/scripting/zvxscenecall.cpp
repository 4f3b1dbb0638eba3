// The Scene's methods: the dispatch over one table of names and argument
// kinds, the file, folder, preference and script-folder methods, and the
// methods that start work (phases, solving, tracking) and move the views.
#include <dirent.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bunsimul.h"
#include "phases/phasenode.h"
#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/fileutil.h"
#include "foundation/scriptscan.h"
#include "foundation/scriptverify.h"
#include "kodrel/interp.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "phases/solveall.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docfs.h"
#include "scenedb/iosvc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxscene.h"
#include "scripting/zvxwrap.h"
#include "tracking/trkaxs.h"
#include "tracking/trktask.h"
#include "uitext/tipfile.h"

namespace {

using zvxargs::Is;
using zvxargs::Num;
using zvxargs::RoundInt;

// A null pointer reads as an empty text, so callers can pass an optional C string straight
// through.
KdvRef* Text(KdvInterp* in, const char* s, int32_t ln) { return NewStringThing(in, s ? s : "", ln); }

// A null value gives an empty string. The result is a copy, because the Str that holds the text
// ends with this function.
std::string TextOf(KdvRef* v) {
  Str t;
  if (v) v->GetText(t);
  return t.Text();
}

// ---- preference lists

int32_t PrefListCount(int32_t node) {
  // Missing preferences, or an entry that is not a node, count as an empty list. The other list
  // helpers and the folder preference range test lean on this: a count above 0 proves that
  // AppPrefs is there.
  return AppPrefs && AppPrefs->GetSafeType(node) == DT_NOD ? AppPrefs->GetCount(node) : 0;
}

std::string PrefListText(int32_t node, int32_t k) {
  // k counts from 0, while scripts count from 1 and their callers subtract one. The range test
  // stands first, so GetType is asked only about an entry that exists; an entry of another type
  // than string reads as empty.
  if (k < 0 || k >= PrefListCount(node) || AppPrefs->GetType(node, k) != DT_STR) return "";
  Str t;
  AppPrefs->GetString(t, node, k);
  return t.Text();
}

void ClearPrefList(int32_t node) {
  const int32_t n = PrefListCount(node);
  if (n <= 0) return;
  // The counter must come down as often as it goes up, so the return for an empty list stands
  // before it is raised.
  ++AppPrefs->suppress;
  AppPrefs->DeleteItems(n, node, 0);
  --AppPrefs->suppress;
}

// ---- folders

// Whether name matches pattern: "*" any run of characters, "?" any one; the
// letters compared without regard to case, as the system's file search does.
bool WildMatch(const char* pat, const char* name) {
  // star remembers the last "*" seen and resume the place in the name where the text after it is
  // being tried. On a mismatch the star takes one more character and the rest is tried again. For
  // "*.ob?" against "a.b.obj" the tries start at positions 0, 1, 2 and 3; the last one matches
  // ".ob" and lets "?" take the "j".
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    // This test comes before the letter comparison, so a star in the pattern stays a wildcard even
    // when the name holds a "*" at that place.
    if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (*pat == '?' ||
               std::tolower(static_cast<unsigned char>(*pat)) == std::tolower(static_cast<unsigned char>(*name))) {
      // The pattern cannot run past its end here: its closing zero equals no character of the
      // name, so a used-up pattern falls to the branches below. The casts above keep bytes over
      // 127 from reaching tolower as negative numbers, which it does not allow.
      ++pat, ++name;
    } else if (star) {
      // Going back to the last star alone is enough. What stood before it has already matched as
      // early as possible, which leaves the longest remainder of the name.
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  // The name is used up, so whatever is left of the pattern besides stars means no match: "a*"
  // fits "a", but "a?" does not.
  return *pat == 0;
}

}  // namespace

// The names in a folder that a pattern's last part matches, in listing order;
// "." and ".." left out. "*.*" matches every name, dotted or not.
std::vector<std::string> ZvxListDirectory(const char* pattern) {
  std::vector<std::string> out;
  const std::string p = pattern ? pattern : "";
  // Either kind of slash parts the folder from the wildcard: "shots\*.obj" looks in "shots" for
  // "*.obj". Without a slash the current folder is searched. Wildcards in the folder part are not
  // expanded.
  const size_t cut = p.find_last_of("/\\");
  std::string folder = cut == std::string::npos ? "." : NativePath(p.substr(0, cut).c_str());
  if (folder.empty()) folder = "/";
  std::string wild = cut == std::string::npos ? p : p.substr(cut + 1);
  // Taken literally, "*.*" would ask for a dot and miss a name such as "README".
  if (wild == "*.*") wild = "*";
  if (wild.empty()) return out;
  DIR* d = opendir(folder.c_str());
  // A folder that cannot be opened gives the same empty list as one without matches; the caller
  // cannot tell them apart.
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    // The name is copied at once, since the next readdir may overwrite the entry.
    if (WildMatch(wild.c_str(), e->d_name)) out.emplace_back(e->d_name);
  }
  closedir(d);
  return out;
}

// The filter that the file methods hand the file dialog: "label|patterns".
std::string ZvxFileFilter(const char* description, const char* extensions) {
  // "Mesh" with "obj .fbx" becomes "Mesh Files|*.obj;*.fbx": a leading dot in an extension is
  // optional. An empty description leaves the label empty, and no extensions give "*.*".
  std::string label = description ? description : "";
  if (!label.empty()) label += " Files";
  std::string patterns;
  const Str ext = Str::FromCStr(extensions ? extensions : "");
  Str token;
  for (int32_t at = token.NextToken(ext, 0); at >= 0; at = token.NextToken(ext, at)) {
    if (!patterns.empty()) patterns += ";";
    patterns += token.Text()[0] == '.' ? std::string("*") + token.Text() : std::string("*.") + token.Text();
  }
  if (patterns.empty()) patterns = "*.*";
  return label + "|" + patterns;
}

namespace {

// Files, folders, preferences and script folders.
enum : int32_t {
  // Both enums start at 0, so a number means something only together with its row's group letter:
  // M_ENV and W_NEWPHASE are the same value. The groups 'i' and 'd' are served by name and carry
  // 0.
  M_ENV,
  M_SAVE,
  M_MKDIR,
  M_READDIR,
  M_READFILE,
  M_OPENFILE,
  M_SAVEFILE,
  M_BROWSER,
  M_FOLDERPREF,
  M_SETFOLDERPREF,
  M_CLEARMRUFILE,
  M_CLEARMRUEXPORT,
  M_CLEARMRUSCRIPT,
  M_GETMRUFILE,
  M_GETMRUEXPORT,
  M_GETMRUSCRIPT,
  M_FINDSCRIPTS,
  M_TIDYSCRIPTS,
  M_ISIGNORED,
  M_TRANSLATION,
};

// Phases, solving, tracking, views and the program.
enum : int32_t {
  W_NEWPHASE,
  W_NPHASEKIND,
  W_NEWPHASENAMED,
  W_SOLVE,
  W_TRACKFWD,
  W_TRACKBWD,
  W_VIEWSHIFT,
  W_BUNSIM,
  W_SCROLLSOLVER,
  W_SETFRAME,
  W_RESETTIMEBAR,
  W_REDRAW,
  W_CLEARSEL,
  W_FLASHSEL,
  W_BEEP,
  W_SHUTDOWN,
};

}  // namespace

// The first row whose name and pattern both fit is tried first, so order matters where rows share
// a name. "NewPhase" stands twice, once for a kind number and once for a kind name. A new 'f' or
// 'w' row also needs a case in FileCall or WorkCall, as their default quietly answers null.
const ZvxSceneMethod kZvxSceneMethods[] = {
    // files, folders and preferences
    {"Env", "s", 'f', M_ENV},
    {"Save", "s", 'f', M_SAVE},
    {"CreateDirectory", "s", 'f', M_MKDIR},
    {"ReadDirectory", "s", 'f', M_READDIR},
    {"ReadFile", "s", 'f', M_READFILE},
    {"OpenFile", "sss", 'f', M_OPENFILE},
    {"SaveFile", "sss", 'f', M_SAVEFILE},
    {"OpenInBrowser", "s", 'f', M_BROWSER},
    {"FolderPref", "n", 'f', M_FOLDERPREF},
    {"SetFolderPref", "ns", 'f', M_SETFOLDERPREF},
    {"ClearMRUfile", "", 'f', M_CLEARMRUFILE},
    {"ClearMRUexport", "", 'f', M_CLEARMRUEXPORT},
    {"ClearMRUscript", "", 'f', M_CLEARMRUSCRIPT},
    {"GetMRUfile", "n", 'f', M_GETMRUFILE},
    {"GetMRUexport", "n", 'f', M_GETMRUEXPORT},
    {"GetMRUscript", "n", 'f', M_GETMRUSCRIPT},
    {"FindNewScripts", "", 'f', M_FINDSCRIPTS},
    {"TidyUpScripts", "n", 'f', M_TIDYSCRIPTS},
    {"IsScriptIgnored", "s", 'f', M_ISIGNORED},
    {"WriteTranslationTemplate", "s", 'f', M_TRANSLATION},
    // import, export and images
    {"ReadMesh", "s", 'i', 0},
    {"ReadOBJ", "s", 'i', 0},
    {"ReadQBM", "s", 'i', 0},
    {"ReadLidar", "s", 'i', 0},
    {"ImportFBX", "*", 'i', 0},
    {"ExportFBX", "*", 'i', 0},
    {"ExportABC", "*", 'i', 0},
    {"ReadImage", "s", 'i', 0},
    {"NewImage", "ooo", 'i', 0},
    {"InvertUVMap", "snnns", 'i', 0},
    {"SetCompression", "ss", 'i', 0},
    {"LoadColorMap", "s", 'i', 0},
    {"mapColor", "vs", 'i', 0},
    {"LoadLens", "s", 'i', 0},
    {"UpdatePrepSetsFromFile", "ns", 'i', 0},
    {"txComputeTextures", "", 'i', 0},
    // phases, solving, tracking, views and the program
    {"NewPhase", "n", 'w', W_NEWPHASE},
    {"NPhaseKind", "", 'w', W_NPHASEKIND},
    {"NewPhase", "s", 'w', W_NEWPHASENAMED},
    {"Solve", "", 'w', W_SOLVE},
    {"RunTrackersFwd", "*", 'w', W_TRACKFWD},
    {"RunTrackersBwd", "*", 'w', W_TRACKBWD},
    {"ViewShift", "sss", 'w', W_VIEWSHIFT},
    {"BunSim", "xxxx", 'w', W_BUNSIM},
    {"ScrollSolverViewToEnd", "", 'w', W_SCROLLSOLVER},
    {"SetFrame", "n", 'w', W_SETFRAME},
    {"ResetTimeBar", "", 'w', W_RESETTIMEBAR},
    {"Redraw", "", 'w', W_REDRAW},
    {"ClearSelection", "", 'w', W_CLEARSEL},
    {"FlashSelection", "", 'w', W_FLASHSEL},
    {"Beep", "*", 'w', W_BEEP},
    {"Shutdown", "n", 'w', W_SHUTDOWN},
    // data conversion, web and background calls
    {"ReadJSON", "s", 'd', 0},
    {"JSONread", "s", 'd', 0},
    {"JSONdecode", "s", 'd', 0},
    {"WriteJSON", "sx", 'd', 0},
    {"JSONwrite", "sx", 'd', 0},
    {"JSONencode", "x", 'd', 0},
    {"ReadYAML", "s", 'd', 0},
    {"YAMLread", "s", 'd', 0},
    {"YAMLdecode", "s", 'd', 0},
    {"WriteYAML", "sx", 'd', 0},
    {"YAMLwrite", "sx", 'd', 0},
    {"YAMLencode", "x", 'd', 0},
    {"ReadXMLFile", "x", 'd', 0},
    {"EmptyXMLNode", "", 'd', 0},
    {"HTTP_Get", "ss", 'd', 0},
    {"HTTP_Post", "sss", 'd', 0},
    {"HTTP_Encode", "s", 'd', 0},
    {"CancellableCall", "s*", 'd', 0},
    {"AprilTagDetector", "n", 'd', 0},
    {"SaveANN", "s", 'd', 0},
    {"ExplodeANN", "s", 'd', 0},
    {"StartANNUpload", "s", 'd', 0},
};
const int32_t kZvxSceneMethodCount = static_cast<int32_t>(sizeof kZvxSceneMethods / sizeof kZvxSceneMethods[0]);

// Pattern and arguments are walked in step, and the final count test refuses surplus arguments.
// "s*" accepts a single string, because the star is reached with i at 1; "s" refuses two strings,
// because i ends at 1 while n is 2.
bool ZvxArgsMatch(const char* pattern, Tab<KdvRef*>& args) {
  const int32_t n = args.Count();
  int32_t i = 0;
  for (const char* p = pattern; *p; ++p, ++i) {
    // Tested before the check for missing arguments, so that "*" also fits a call with none.
    if (*p == '*') return true;  // any further arguments, none included
    if (i >= n) return false;
    KdvRef* v = args[i];
    switch (*p) {
      case 'x': break;
      case 'o': if (!v) return false; break;
      case 's': if (!v || v->Kind() != VK_STRING) return false; break;
      case 'n': if (!v || v->Kind() != VK_NUMBER) return false; break;
      case 'v': if (!v || v->Kind() != VK_VECTOR) return false; break;
      default: return false;
    }
  }
  return i == n;
}

KdvRef* ZvxSceneThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  for (int32_t k = 0; k < kZvxSceneMethodCount; ++k) {
    const ZvxSceneMethod& m = kZvxSceneMethods[k];
    // Arguments that do not fit are no error yet: a later row may carry the same name with another
    // pattern.
    if (!Is(name, m.name) || !ZvxArgsMatch(m.pattern, args)) continue;
    switch (m.group) {
      case 'f': return FileCall(m.method, args, ln);
      case 'w': return WorkCall(m.method, args, ln);
      case 'd': return DataCall(m.name, args, ln);
      case 'i': {
        KdvRef* done = nullptr;
        if (KdvRef* r = IoCall(m.name, args, ln, done)) return r;
        // A null result with done set is a finished call. Searching on would end in the base class
        // and report a missing method for a call that was served.
        if (done) return nullptr;
        // Inside a switch, continue still applies to the enclosing loop, so this moves on to the
        // next table row.
        continue;  // declined: the search goes on
      }
      default: break;
    }
  }
  return ZvxThing::Invoke(name, args, ln);
}


KdvRef* ZvxSceneThing::FileCall(int32_t method, Tab<KdvRef*>& a, int32_t ln) {
  SceneDoc& doc = *Doc();
  ZvxSceneHooks& hooks = CurrentZvxSceneHooks();
  // The first argument is read ahead of the switch as text, path and number; the forms that do not
  // apply stay empty or 0. No null test is needed because the 'f' rows use just 's' and 'n', which
  // refuse null. A row with 'x' or '*' would need one.
  const std::string s0 = a.Count() > 0 && a[0]->Kind() == VK_STRING ? TextOf(a[0]) : std::string();
  // Paths with backslashes open as the system takes them.
  const std::string path0 = NativePath(s0.c_str());
  const int32_t n0 = a.Count() > 0 && a[0]->Kind() == VK_NUMBER ? RoundInt(a[0]->ToDouble()) : 0;
  switch (method) {
    case M_ENV: {
      const char* v = std::getenv(s0.c_str());
      // An unset variable and a value of 4096 or more characters both read as an empty text.
      return Text(interp, v && std::strlen(v) < 4096 ? v : "", ln);
    }
    case M_SAVE:
      // The safe save: a failure leaves the earlier file whole; the
      // document's name, changed state and recent files stay as they are.
      return Num(interp, WriteScene(doc, path0.c_str(), PrefInt(PREF_COMPRESS, 0) != 0) != 0 ? 1 : 0, ln);
    case M_MKDIR: {
      std::error_code ec;
      // Just the last folder of the path is made, so its parent must exist. A folder that is
      // already there answers 0 as well. The error code form reports failure without throwing into
      // the interpreter.
      const bool made = !s0.empty() && std::filesystem::create_directory(path0, ec) && !ec;
      return Num(interp, made ? 1 : 0, ln);
    }
    case M_READDIR: {
      // A list comes back even when nothing matched, so scripts get an empty list and not null.
      auto* list = new ListThing(interp, ln);
      for (const std::string& name : ZvxListDirectory(s0.c_str())) {
        KdvHold v(Text(interp, name.c_str(), ln));
        list->Append(nullptr, v.Get());
      }
      return list;
    }
    case M_READFILE: {
      char* text = ReadTextFile(path0.c_str());
      if (!text) {
        // An empty file reads as an empty text; one that cannot be opened as null.
        FILE* f = std::fopen(path0.c_str(), "rb");
        if (!f) return nullptr;
        // The file is opened again just to tell the two cases apart. One that has content, yet
        // could not be read as text, also gives null.
        const bool empty = std::fgetc(f) == EOF;
        std::fclose(f);
        return empty ? Text(interp, "", ln) : nullptr;
      }
      KdvRef* r = Text(interp, text, ln);
      // The buffer belongs to this method and comes off the C heap; it may go only after the
      // string has been made from it.
      std::free(text);
      return r;
    }
    case M_OPENFILE:
    case M_SAVEFILE: {
      const bool save = method == M_SAVEFILE;
      const std::string title = s0, ext = TextOf(a[2]);
      const std::string filter = ZvxFileFilter(title.c_str(), ext.c_str());
      // path works both ways: it brings the script's second argument to the dialog and takes the
      // chosen name back. The first argument serves as dialog title and as the filter's
      // description. A refused dialog gives an empty text.
      Str path = Str::FromCStr(TextOf(a[1]).c_str());
      const std::string start = PrefListText(PREF_FOLDER, save ? PREF_FOLDER_EXPORT : PREF_FOLDER_IMPORT);
      if (!CurrentDocHooks().AskFileName(doc, save, path, filter.c_str(), title.c_str(), start.c_str()))
        return Text(interp, "", ln);
      return Text(interp, path.Text(), ln);
    }
    case M_BROWSER:
      hooks.OpenInBrowser(s0.c_str());
      return nullptr;
    case M_FOLDERPREF:
    case M_SETFOLDERPREF: {
      // Scripts number the folders from 1, so 3 reaches entry 2. Without preferences the count is
      // 0 and every number fails here, which is why AppPrefs can be used below without a test.
      if (n0 < 1 || n0 > PrefListCount(PREF_FOLDER)) {
        KdvRuntimeError(interp, line, "object index out of range");
        return nullptr;
      }
      if (method == M_FOLDERPREF) return Text(interp, PrefListText(PREF_FOLDER, n0 - 1).c_str(), ln);
      ++AppPrefs->suppress;
      AppPrefs->SetString(TextOf(a[1]).c_str(), PREF_FOLDER, n0 - 1);
      --AppPrefs->suppress;
      return nullptr;
    }
    case M_CLEARMRUFILE: ClearPrefList(PREF_MRU); return nullptr;
    case M_CLEARMRUEXPORT: ClearPrefList(PREF_MRUEXP); return nullptr;
    case M_CLEARMRUSCRIPT: ClearPrefList(PREF_MRURUN); return nullptr;
    // The range test is left to PrefListText: 0 becomes -1 and gives an empty text, as does a
    // number past the end. Unlike the folder preferences, this reports no error.
    case M_GETMRUFILE: return Text(interp, PrefListText(PREF_MRU, n0 - 1).c_str(), ln);
    case M_GETMRUEXPORT: return Text(interp, PrefListText(PREF_MRUEXP, n0 - 1).c_str(), ln);
    case M_GETMRUSCRIPT: return Text(interp, PrefListText(PREF_MRURUN, n0 - 1).c_str(), ln);
    case M_FINDSCRIPTS:
      // Held while the run's undo group is open: the rescan follows the run.
      DoMenuCommand(doc, IDM_FILE_LOOKSCRIPT, 0);
      return nullptr;
    case M_TIDYSCRIPTS: return Num(interp, TidyUpScripts(n0), ln);
    case M_ISIGNORED: return Num(interp, IsScriptIgnored(s0.c_str()) ? 1 : 0, ln);
    case M_TRANSLATION: return Num(interp, ExportTipTexts(s0.c_str()) ? 1 : 0, ln);
    default: return nullptr;
  }
}

KdvRef* ZvxSceneThing::WorkCall(int32_t method, Tab<KdvRef*>& a, int32_t ln) {
  SceneDoc& doc = *Doc();
  ZvxSceneHooks& hooks = CurrentZvxSceneHooks();
  // The null test is needed here, since the patterns "xxxx" and "*" let null arguments through.
  const int32_t n0 = a.Count() > 0 && a[0] && a[0]->Kind() == VK_NUMBER ? RoundInt(a[0]->ToDouble()) : 0;
  switch (method) {
    case W_NEWPHASE: {
      // PHASE_KIND_LAST is itself a valid kind. A number outside the range adds no row and answers
      // null without an error.
      if (n0 < 0 || n0 > PHASE_KIND_LAST) return nullptr;
      const int32_t r = NewPhaseRow(doc, n0);
      return r >= 0 ? ZvxMakeItem(interp, A_PHASE, r, ln) : nullptr;
    }
    // This is the highest kind number and not the number of kinds; a script that goes through them
    // all must include it.
    case W_NPHASEKIND: return Num(interp, PHASE_KIND_LAST, ln);
    case W_NEWPHASENAMED: {
      const std::string want = TextOf(a[0]);
      for (int32_t j = 0; j <= PHASE_KIND_LAST; ++j) {
        std::string kind;
        // A kind's name is known only to its phase object, so a temporary one is made for each
        // kind and dropped before the next step. The scene gets a row only once the name matches,
        // letter case included.
        if (std::unique_ptr<PhaseNode> ph = NewPhaseObject(j, nullptr, -1)) ph->KindName(kind);
        if (kind != want) continue;
        const int32_t r = NewPhaseRow(doc, j);
        return r >= 0 ? ZvxMakeItem(interp, A_PHASE, r, ln) : nullptr;
      }
      return nullptr;
    }
    case W_SOLVE:
      // The stop flag is cleared first, so a request left from an earlier solve does not carry
      // over into this one. solveRunning is raised last and covers just the call itself.
      doc.solveStop.store(0);
      doc.solveClearMode = 2;
      doc.solvePhase = -1;
      doc.solveRunning.store(1);
      SolveAllPhases(doc);
      doc.solveRunning.store(0);
      return nullptr;
    case W_TRACKFWD:
    case W_TRACKBWD:
      // Both directions share this call and differ only in the second argument. Whatever the
      // script passes is accepted by the "*" pattern but not read.
      return Num(interp, TrackTrackers(doc, method == W_TRACKBWD ? 1 : 0, interp->ScriptFrame(), nullptr, TrackStepOf(doc)), ln);
    case W_VIEWSHIFT: {
      VSSettings s;
      s.Reset();
      s.Parse(TextOf(a[0]).c_str());
      std::unique_ptr<ViewShiftJob> job = CurrentViewShiftHooks().NewJob(doc, s, TextOf(a[1]), TextOf(a[2]));
      // No job counts as a failed run and answers 0.
      const int32_t ok = job ? job->Run() : 0;
      // The job was made from s, so it is destroyed before the storage of s is released.
      job.reset();
      s.Free();
      return Num(interp, ok, ln);
    }
    case W_BUNSIM: {
      // A null counts as 0.
      int64_t v[4];
      // The pattern admits values of other kinds too, and a string or vector also counts as 0.
      // Numbers are rounded before they are widened to 64 bits.
      for (int32_t k = 0; k < 4; ++k) v[k] = a[k] && a[k]->Kind() == VK_NUMBER ? RoundInt(a[k]->ToDouble()) : 0;
      std::string out;
      RunBunSim(v[0], v[1], v[2], v[3], out);
      return Text(interp, out.c_str(), ln);
    }
    case W_SCROLLSOLVER: hooks.ScrollSolverViews(doc); return nullptr;
    case W_SETFRAME: SetCurrentFrame(doc, n0); return nullptr;
    case W_RESETTIMEBAR: CurrentMenuHooks().FitTimeBar(doc); return nullptr;
    case W_REDRAW: CurrentPhaseUiHooks().RedrawAll(doc); return nullptr;
    case W_CLEARSEL:
      // The tracker table is asked for its selection only when it has rows; otherwise there is
      // nothing to clear.
      if (TableRows(doc, A_TRACKER) > 0) Trk(doc).ClearTrkSelection();
      return nullptr;
    case W_FLASHSEL: {
      std::vector<int32_t> flash;
      const int32_t o = doc.activeObject;
      // The active object may be none or lie outside the table, and its tracker entry must be a
      // list before it is counted. If a test fails, flash stays empty.
      if (o >= 0 && o < TableRows(doc, A_OBJECT) && ObjectRow(doc, o).Type(OBJ_TRACKERS) == DT_LIS) {
        const int32_t n = ObjectRow(doc, o).TrackerCount();
        const int32_t rows = TableRows(doc, A_TRACKER);
        for (int32_t i = 0; i < n; ++i) {
          const int32_t t = ObjectRow(doc, o).Tracker(i);
          // The object's list holds row numbers, so each is checked against the tracker table
          // before its row is read. Only selected trackers of the active object flash; a selection
          // on other objects is passed over.
          if (t >= 0 && t < rows && TrackerRow(doc, t).Selected())
            flash.push_back(t);
        }
      }
      PhaseUiHooks& phaseUi = CurrentPhaseUiHooks();
      // Called with an empty list too, and the redraw follows in either case.
      phaseUi.FlashViews(doc, flash);
      phaseUi.RedrawAll(doc);
      return nullptr;
    }
    case W_BEEP: hooks.Beep(); return nullptr;
    // Nothing is closed here: the request is left in the interpreter's flow, 11 for a nonzero
    // argument and 10 for 0, and the call itself answers null. The argument is rounded first, so
    // 0.2 counts as 0.
    case W_SHUTDOWN: interp->flow = n0 != 0 ? 11 : 10; return nullptr;
    default: return nullptr;
  }
}
