// The Scene's methods: the dispatch over one table of names and argument
// kinds, the file, folder, preference and script-folder methods, and the
// methods that start work (phases, solving, tracking) and move the views.
#include <cstdint>
#include <cstring>
#include <string>

#include "kodrel/interp.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxscene.h"

namespace {

using zvxargs::Is;

// Files, folders, preferences and script folders.
enum : int32_t {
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

bool ZvxArgsMatch(const char* pattern, Tab<KdvRef*>& args) {
  const int32_t n = args.Count();
  int32_t i = 0;
  for (const char* p = pattern; *p; ++p, ++i) {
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
    if (!Is(name, m.name) || !ZvxArgsMatch(m.pattern, args)) continue;
    switch (m.group) {
      case 'f': return FileCall(m.method, args, ln);
      case 'w': return WorkCall(m.method, args, ln);
      case 'd': return DataCall(m.name, args, ln);
      case 'i': {
        KdvRef* done = nullptr;
        if (KdvRef* r = IoCall(m.name, args, ln, done)) return r;
        if (done) return nullptr;
        continue;  // declined: the search goes on
      }
      default: break;
    }
  }
  return ZvxThing::Invoke(name, args, ln);
}

// Until their bodies land the data and web methods answer null and say so on
// the status line.
KdvRef* ZvxSceneThing::DataCall(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  (void)args, (void)ln;
  std::string t = std::string(name) + ": not available";
  CurrentZvxSceneHooks().SetStatusText(t.c_str());
  return nullptr;
}

KdvRef* ZvxSceneThing::FileCall(int32_t method, Tab<KdvRef*>& args, int32_t ln) {
  (void)method, (void)args, (void)ln;
  return nullptr;
}

KdvRef* ZvxSceneThing::WorkCall(int32_t method, Tab<KdvRef*>& args, int32_t ln) {
  (void)method, (void)args, (void)ln;
  return nullptr;
}
