/*
 * Runs the program from command line to exit code. RunProgram chooses the folders, parses the
 * options, builds tables, loads preferences, creates the document, and then either runs batch jobs
 * or opens the start file and enters the message loop. Platform calls go through StartupPlatform,
 * while AppStartupSteps and StartupJobHooks supply replaceable steps and jobs. Results are left in
 * program-wide variables, many of them pointers into strings owned by RunState, the parsed command
 * line or this file, so ForgetStartValues must clear them before those owners go. The order
 * matters: the error log needs the user folder, and the worker count needs the preferences.
 */
#include "shell/startup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "features/blipfilt.h"
#include "features/nnmodel.h"
#include "foundation/config.h"
#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/scriptverify.h"
#include "scripting/scriptcmds.h"
#include "foundation/parallel.h"
#include "kodrel/kdvglobal.h"
#include "foundation/uihooks.h"
#include "scene/actobj.h"
#include "imageio/advrdr.h"
#include "imageio/dng.h"
#include "movie/avi.h"
#include "planar/zsampler.h"
#include "shell/cmdline.h"
#include "shell/crashrec.h"
#include "scene/doc.h"
#include "scene/docopen.h"
#include "foundation/errlog.h"
#include "shell/imgprefs.h"
#include "commands/keymap.h"
#include "shell/movieprefs.h"
#include "shell/roomverbs.h"
#include "scene/newscene.h"
#include "prefs/prefs.h"
#include "kodrel/kdvnodes.h"
#include "shots/colormaps.h"
#include "shots/vozurdr.h"
#include "viewmodel/base/uistate.h"

// These hold pointers, not copies. ScriptArgs and RunScriptName take theirs from RunProgram's
// local CommandLine, so they are valid only until ForgetStartValues runs at the end of the run.
Tab<const char*> ScriptArgs;
int32_t BatchMode = 0;
int32_t WheelToMain = 0;
const char* RunScriptName = nullptr;
const char* StartFile = nullptr;
const char* StartMeshFile = nullptr;

alignas(64) float BilinearWeights[64][64][4];
uint8_t* HalfToByteTable = nullptr;
std::atomic<int32_t> OutOfMemoryEvents{0};

namespace {

// Texts that StartFile and StartMeshFile point to when start-up set them.
std::string gStartFileCopy;
std::string gStartMeshCopy;

// Decodes an IEEE half float. Exponent 0 covers zero and the subnormals, 31 infinity and NaN;
// otherwise the hidden bit 1024 is added. For 0x3800 the exponent is 14 and the mantissa 0, so
// 1024 * 2^-11 = 0.5.
double HalfValue(uint16_t h) {
  const int sign = h >> 15;
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  double v;
  if (exponent == 0) {
    v = std::ldexp(mantissa, -24);
  } else if (exponent == 31) {
    v = mantissa ? NAN : INFINITY;
  } else {
    v = std::ldexp(mantissa + 1024, exponent - 25);
  }
  return sign ? -v : v;
}

bool EqualNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  return *a == *b;
}

// The extension with its dot, by the path-splitting rule: digits only do not count.
std::string ExtensionOf(const char* path) {
  const char* dot = nullptr;
  for (const char* p = path; *p; ++p) {
    // A separator cancels an earlier dot, so "v1.2/room" has no extension.
    if (*p == '/' || *p == '\\' || *p == ':') dot = nullptr;
    else if (*p == '.') dot = p;
  }
  if (!dot) return std::string();
  // Starts false for a name ending in a dot, so "room." yields "." as its extension, while
  // "shot.001" yields none.
  bool digits = dot[1] != 0;
  for (const char* p = dot + 1; *p; ++p) digits &= *p >= '0' && *p <= '9';
  return digits ? std::string() : std::string(dot);
}

// Base name without folder and extension.
std::string BaseNameOf(const std::string& path) {
  size_t start = path.find_last_of("/\\:");
  start = start == std::string::npos ? 0 : start + 1;
  std::string name = path.substr(start);
  const std::string ext = ExtensionOf(name.c_str());
  return name.substr(0, name.size() - ext.size());
}

void Log(const char* text) {
  if (AppErrorLog) AppErrorLog->Add(text);
}

void FreeFolders() {
  // The entries are owned here and must come from malloc or strdup, as AddScriptFolders,
  // TakeUserPaths and TakeStartValues make them.
  for (int32_t i = 0; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
  ScriptPathList.Clear();
}

// Everything start-up set that refers to the command line.
void ForgetStartValues() {
  // Called at the start of a run too, so values left from an earlier run in the same process do
  // not leak into the next.
  FreeFolders();
  ScriptArgs.Clear();
  SetKdvScriptArgs({});
  BatchMode = WheelToMain = 0;
  RunScriptName = StartFile = StartMeshFile = nullptr;
  gStartFileCopy.clear();
  gStartMeshCopy.clear();
}

}  // namespace

// The four weights of a cell add up to 1, with l and m as fractions in 64ths. For l = 16 and m =
// 32 they are 0.375, 0.375, 0.125 and 0.125. No index reaches fraction 1.
void BuildBilinearWeights() {
  for (int l = 0; l < 64; ++l) {
    for (int m = 0; m < 64; ++m) {
      const float a = l / 64.0f, b = m / 64.0f;
      float* w = BilinearWeights[l][m];
      w[0] = (1 - a) * (1 - b);
      w[1] = (1 - a) * b;
      w[2] = (1 - b) * a;
      w[3] = a * b;
    }
  }
}

// One byte for each of the 65536 half-float bit patterns; the caller owns the array and frees it
// with delete[].
uint8_t* MakeHalfToByteTable(double gain) {
  uint8_t* table = new uint8_t[65536];
  for (int h = 0; h < 65536; ++h) {
    const double v = 255.0 * gain * HalfValue(static_cast<uint16_t>(h));
    // Written as !(v > 0) so that NaN becomes 0 along with the negatives; infinity becomes 255.
    // With gain 1, an input of 0.5 gives 127.5, stored as 128.
    table[h] = !(v > 0) ? 0 : v >= 255 ? 255 : static_cast<uint8_t>(std::lround(v));
  }
  return table;
}

bool ChooseUserFolder(const char* envValue, const char* appDataFolder, std::string& out) {
  out.clear();
  // The environment value is used as the folder itself, while the application data folder gets a
  // subfolder. An empty value counts as unset.
  if (envValue && *envValue) {
    out = envValue;
  } else if (appDataFolder && *appDataFolder) {
    out = FolderFile(appDataFolder, "Zentrovue");
  } else {
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  // The creation error is ignored on purpose of this test: what counts is whether a folder is
  // there now, including one that existed before.
  return std::filesystem::is_directory(out, ec);
}

// RunProgram starts a pool only for a result above 0. With 6 processors the choices 1 to 4 give 6,
// 1, 3 and 9; on one processor choice 3 rounds down to 0, as for an unknown choice.
int32_t RequestedWorkers(int32_t threadsPref, int32_t processors) {
  switch (threadsPref) {
    case 1: return processors;
    case 2: return 1;
    case 3: return processors / 2;
    case 4: return processors * 3 / 2;
    default: return 0;
  }
}

// The preferences hold the size for normal resolution; from 168 dpi on it is doubled after
// clamping. A stored 1200 x 800 opens as 2400 x 1600 at 192 dpi.
void MainWindowSize(int32_t dpi, int32_t& width, int32_t& height) {
  width = std::clamp(PrefInt(PREF_defwinw), 600, 10000);
  height = std::clamp(PrefInt(PREF_defwinh), 600, 10000);
  if (dpi >= 168) width *= 2, height *= 2;
}

void StoreMainWindowPlacement(int32_t dpi, int32_t width, int32_t height, bool maximised) {
  // Undoes the doubling of MainWindowSize before clamping. Without it the window would grow at
  // each start on a high-resolution screen. Both must use the same dpi limit.
  if (dpi >= 168) width /= 2, height /= 2;
  SetPrefInt(PREF_defwinw, std::clamp(width, 600, 10000));
  SetPrefInt(PREF_defwinh, std::clamp(height, 600, 10000));
  SetPrefInt(PREF_startFS, maximised ? 1 : 0);
}

bool MainWindowStartsMaximised() { return PrefInt(PREF_startFS) != 0; }

std::string UserGivenPath(const char* path) {
  if (!path || !*path) return std::string();
  // A drive letter counts as absolute on every platform, so "C:room.zvj" is returned unchanged.
  // Reading path[1] is fine because path[0] is not the terminator.
  const bool drive = std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
  if (path[0] == '/' || path[0] == '\\' || drive) return path;
  std::error_code ec;
  const std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec) return path;
  // Purely textual: in "/home/u", "a/../room.zvj" becomes "/home/u/room.zvj" without the file
  // having to exist. If the current folder is unknown, the path is returned as given.
  return (cwd / path).lexically_normal().string();
}

StartFileKind StartFileKindOf(const char* path) {
  if (!path || !*path) return StartFileKind::None;
  const std::string ext = ExtensionOf(path);
  if (EqualNoCase(ext.c_str(), ".zvj")) return StartFileKind::Scene;
  for (const char* e : {".mwj", ".kdv", ".py"})
    if (EqualNoCase(ext.c_str(), e)) return StartFileKind::Script;
  for (const char* e : {".dxf", ".obj", ".qbm", ".xyz", ".pts", ".fbx"})
    if (EqualNoCase(ext.c_str(), e)) return StartFileKind::Mesh;
  return StartFileKind::None;
}

// Returns the scene to recover, or an empty string when there is none or the user declines. The
// message box blocks, so this belongs on the thread that runs the user interface.
std::string TakeCrashRecoveryFile() {
  namespace fs = std::filesystem;
  const std::string marker = FolderFile(UserFolder, kLastCrashFile);
  std::error_code ec;
  if (!fs::exists(marker, ec) || fs::file_size(marker, ec) == 0) return std::string();
  FILE* f = std::fopen(marker.c_str(), "rb");
  if (!f) return std::string();
  char buf[4096];
  const size_t n = std::fread(buf, 1, sizeof buf, f);
  // A short read at end of file shows that the whole marker was read. One of 4096 bytes or more is
  // ignored rather than used with a cut path.
  const bool whole = n < sizeof buf && std::feof(f);
  std::fclose(f);
  std::string path;
  if (whole) {
    path.assign(buf, n);
    // Only the first line is the path, so a trailing line break does not become part of the file
    // name.
    path = path.substr(0, path.find_first_of("\r\n"));
    const std::string ext = ExtensionOf(path.c_str());
    if (!EqualNoCase(ext.c_str(), kSceneExt) || !fs::exists(path, ec) || fs::file_size(path, ec) == 0) {
      path.clear();
    } else {
      std::string text =
          "Sorry, it looks like you're restarting from a crash. We can likely identify it from your specific actions "
          "right before the crash, plus the scene file. Help us fix this crash by reporting both: "
          "the Zentrovue support page\r \rOpen the crash recovery file? (Save it to a new filename if you keep it.)";
      Str title;
      title.Format("Zentrovue Crash Recovery of %s.zvj", BaseNameOf(path).c_str());
      if (UiMessageBox(title.Text(), text.c_str(), UIB_YESNO | UII_WARNING) != UIA_YES) path.clear();
    }
  }
  // Removed whatever the answer, so the same crash is not asked about again at the next start. The
  // early returns above leave the marker in place.
  fs::remove(marker, ec);
  return path;
}

void StorePrefsFromDoc(const SceneDoc& doc) {
  if (!AppPrefs) return;
  SetPrefInt(PREF_shadowena, UiState(doc).TestViewFlag(VIEW_SHADOWS) ? 1 : 0);
  SetPrefInt(PREF_showtrails, UiState(doc).TestViewFlag(VIEW_TRAILS) ? 1 : 0);
}

// ---------------------------------------------------------------- memory

namespace {

std::mutex gMemoryLock;
std::atomic<bool> gMemoryReportPending{false};
thread_local bool tInMemoryHandler = false;

void ReportOutOfMemory() {
  // Cleared before the box opens, so a shortage that arises from here on can post a report again.
  gMemoryReportPending = false;
  UiMessageBox(kOutOfMemoryTitle,
               "See 'Troubleshooting' in the manual: Your system drive may have too little free space. Reducing the "
               "Max RAM Cache GB setting in the Image Input section of the preferences may help. Zentrovue must exit; "
               "you can save your file next. ",
               UIB_OK | UII_ERROR);
  ImminentCrash("ran_out_of_memory");
}

}  // namespace

// Frees memory by dropping up to 12 cached frames; true means at least one went and an allocation
// is worth another try. If none could be dropped, the user is told through the UI queue, because
// the failing thread may be a worker.
bool RelieveMemoryShortage() {
  // The flag is per thread: other threads wait for gMemoryLock instead. Without this test a nested
  // call would try to lock that non-recursive mutex twice on one thread.
  if (tInMemoryHandler) return false;  // an allocation of the handler itself failed
  tInMemoryHandler = true;
  int32_t evicted = 0;
  {
    std::lock_guard<std::mutex> hold(gMemoryLock);
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    PrefHooks& hooks = CurrentPrefHooks();
    // Taken after gMemoryLock. Code that holds the cache lock and then wants gMemoryLock from
    // another thread could deadlock with this order.
    std::lock_guard<std::recursive_mutex> cache(hooks.ImageCacheLock());
    OutOfMemoryEvents.fetch_add(1);
    while (evicted < 12 && hooks.PurgeOneFrame()) ++evicted;
  }
  // exchange lets just one of several starving threads post the report; the others find it
  // pending.
  if (evicted == 0 && !gMemoryReportPending.exchange(true)) {
    try {
      CurrentUiHooks().PostToUi(ReportOutOfMemory);
    } catch (...) {
      // The post itself failed, so the mark is taken back; otherwise no later shortage could be
      // reported.
      gMemoryReportPending = false;
    }
  }
  // Cleared only after the post, which may allocate memory too.
  tInMemoryHandler = false;
  return evicted > 0;
}

void OutOfMemoryHandler() {
  // This is the contract of a C++ new-handler: returning makes operator new try again, and
  // throwing bad_alloc ends the attempt.
  if (!RelieveMemoryShortage()) throw std::bad_alloc();
}

// ---------------------------------------------------------------- platform

void StartupPlatform::RefuseProcessor(const char* text) {
  UiMessageBox("Zentrovue", text, UIB_OK | UII_ERROR);
}

uint32_t StartupPlatform::ProcessorFeatures() { return CheckCpuFeatures(); }

const char* StartupPlatform::GetEnv(const char* name) { return std::getenv(name); }

bool StartupPlatform::AppDataFolder(std::string& out) {
  const char* home = std::getenv("HOME");
  if (!home || !*home) return false;
  out = FolderFile(home, ".config");
  return true;
}

void StartupPlatform::ShowVersion() { ShowVersionBox(); }

int32_t StartupPlatform::ProcessorCount() {
  const unsigned n = std::thread::hardware_concurrency();
  // hardware_concurrency may answer 0 when the count is unknown; 1 keeps the worker arithmetic
  // meaningful.
  return n ? static_cast<int32_t>(n) : 1;
}

void StartupPlatform::StartWorkerPool(int32_t requested) { ParallelTaskPool::Start(requested); }

namespace {
StartupJobHooks gHeadlessJobs;
std::atomic<StartupJobHooks*> gJobs{nullptr};
}  // namespace

void StartupJobHooks::RunBatchJobs(SceneDoc&) {
  Log("Batch mode: there is no batch processor in this build; nothing was run.");
}

bool StartupJobHooks::StartListener(int32_t port, const char*) {
  Str line;
  line.Format("Remote control on port %d would start here; this build has no listener.", port);
  Log(line.Text());
  return false;
}

// Answers the previous hooks so a caller can put them back. The pointer is not owned; null selects
// the headless jobs. RunProgram fetches the hooks once at its start, so later changes do not
// affect that run.
StartupJobHooks* SetStartupJobHooks(StartupJobHooks* hooks) { return gJobs.exchange(hooks); }
StartupJobHooks& CurrentStartupJobHooks() {
  StartupJobHooks* h = gJobs.load();
  return h ? *h : gHeadlessJobs;
}

// Built on the first call and returned by reference, so changes made before RunProgram take effect
// in it. A step left null is skipped by the callers here.
StartupSteps& AppStartupSteps() {
  static StartupSteps steps = [] {
    StartupSteps s;
    // The verification and the scan look at the folder of the "Scripts" setting.
    static void (*const readScriptsSetting)() = [] {
      ScriptsFolderSetting.Clear();
      if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, PREF_FOLDER_SCRIPT) == DT_STR)
        AppPrefs->GetString(ScriptsFolderSetting, PREF_FOLDER, PREF_FOLDER_SCRIPT);
    };
    s.verifyScriptFolders = [] {  // misplaced scripts: the tidy-up dialog, left out of the scan
      readScriptsSetting();
      TidyUpScripts(0);
    };
    s.scanScriptFolders = [](int32_t step) {  // the scripts and data files of the script folders
      // The three passes run in a row from 0, so reading the setting once gives them all the same
      // folder.
      if (step == 0) readScriptsSetting();
      ScanScriptFolders(step);
    };
    s.scanLensFiles = ScanLensFilesStep;  // the lens presets of the script folders
    s.scanLookupTables = RescanColorMaps;  // the LUT files of the script folders
    s.initPlanarKernels = InitPlnKernels;  // the planar sampler's kernel tables
    s.initDetectorTables = [] {
      InitBlipPeakFit();
      ScanNNModels();
    };
    return s;
  }();
  return steps;
}

// ---------------------------------------------------------------- sequence

namespace {

// Folders and texts that must outlive RunProgram's locals while it runs.
struct RunState {
  std::string programPath, programFolder, userFolder;
  std::unique_ptr<ErrorLog> log;
  const char* savedProgramFolder = ProgramFolder;
  const char* savedUserFolder = UserFolder;
  ~RunState() {
    if (AppErrorLog == log.get()) AppErrorLog = nullptr;
    ProgramFolder = savedProgramFolder;
    UserFolder = savedUserFolder;
  }
};

void Call(void (*step)()) {
  if (step) step();
}

// Deletes the preference store and the document, in shut-down order.
void DropStoreAndDocument(StartupPlatform& platform) {
  delete AppPrefs;
  AppPrefs = nullptr;
  SceneDoc* doc = AppDoc;
  AppDoc = nullptr;
  platform.ForgetMainWindow();
  if (doc) {
    doc->Teardown();
    delete doc;
  }
}

// The program and user folders; false when there is no user folder.
bool ChooseFolders(StartupPlatform& platform, RunState& run) {
  run.programPath = platform.ProgramPath();
  const size_t slash = run.programPath.find_last_of("/\\");
  // Keeps the trailing separator: "/opt/app/run" gives "/opt/app/". A path without a separator
  // gives an empty folder.
  run.programFolder = slash == std::string::npos ? std::string() : run.programPath.substr(0, slash + 1);
  ProgramFolder = run.programFolder.c_str();
  std::string appData;
  const char* envFolder = platform.GetEnv("ZENTROVUE_USER_FOLDER");
  // The platform's folder is asked for only when the environment names none, so a set variable
  // works even without a home folder.
  const bool haveAppData = (envFolder && *envFolder) || platform.AppDataFolder(appData);
  if (!haveAppData || !ChooseUserFolder(envFolder, appData.c_str(), run.userFolder)) return false;
  UserFolder = run.userFolder.c_str();
  return true;
}

// The script folders of the environment, then those of the command line.
void AddScriptFolders(StartupPlatform& platform, const CommandLine& cmd) {
  AddScriptPathFolders(platform.GetEnv("ZENTROVUE_SCRIPT_PATH"), ScriptPathList);
  for (int32_t i = 0; i < cmd.scriptFolders.Count(); ++i) {
    // Copied with malloc because FreeFolders releases each entry with free.
    ScriptPathList.Append(static_cast<char*>(std::malloc(std::strlen(cmd.scriptFolders[i]) + 1)));
    std::strcpy(ScriptPathList[ScriptPathList.Count() - 1], cmd.scriptFolders[i]);
  }
}

// Paths of the command line and the script folders in the engine's form.
std::string gOpenFileUser, gStartFileUser;
void TakeUserPaths(StartupPlatform& platform, CommandLine& cmd) {
  for (int32_t i = 0; i < ScriptPathList.Count(); ++i) {
    const std::string folder = platform.EnginePath(ScriptPathList[i]);
    // An unchanged entry keeps its buffer; a changed one is freed before its replacement is
    // stored, so each slot owns exactly one string.
    if (folder == ScriptPathList[i]) continue;
    std::free(ScriptPathList[i]);
    ScriptPathList[i] = strdup(folder.c_str());
  }
  if (cmd.startFile) {
    // Held in a file-level string because cmd.startFile only points to the text. Translation comes
    // before TakeStartValues, which then makes the translated path absolute.
    gStartFileUser = platform.EnginePath(cmd.startFile);
    cmd.startFile = gStartFileUser.c_str();
  }
  if (cmd.openFile.Len() > 0) {
    gOpenFileUser = platform.EnginePath(cmd.openFile.Text());
    cmd.openFile.Assign(gOpenFileUser.c_str());
  }
}

// The command line's options as program-wide values.
void TakeStartValues(const CommandLine& cmd) {
  // Paths the user gave are taken in the folder the program was started in.
  for (int32_t i = 0; i < ScriptPathList.Count(); ++i) {
    const std::string folder = UserGivenPath(ScriptPathList[i]);
    if (folder == ScriptPathList[i]) continue;
    std::free(ScriptPathList[i]);
    ScriptPathList[i] = strdup(folder.c_str());
  }
  BatchMode = cmd.batchMode;
  WheelToMain = cmd.wheelToMain;
  RunScriptName = cmd.runScriptName;
  if (cmd.startFile) {
    gStartFileCopy = UserGivenPath(cmd.startFile);
    StartFile = gStartFileCopy.c_str();
  }
  std::vector<std::string> args;
  for (int32_t i = 0; i < cmd.scriptArgs.Count(); ++i) {
    ScriptArgs.Append(cmd.scriptArgs[i]);
    // A std::string cannot be built from null, so a missing argument becomes an empty one and the
    // later arguments keep their positions.
    args.emplace_back(cmd.scriptArgs[i] ? cmd.scriptArgs[i] : "");
  }
  SetKdvScriptArgs(args);
}

void BuildStartupTables(const StartupSteps& steps) {
  Call(steps.initResampleKernels);
  BuildBilinearWeights();
  Call(steps.initPlanarKernels);
  Call(steps.buildCursorTable);
  Call(steps.initOpenExr);
  // Frees the table of an earlier run in this process; on the first run the pointer is null, which
  // delete[] accepts.
  delete[] HalfToByteTable;
  HalfToByteTable = MakeHalfToByteTable(1.0);
  Call(steps.initDetectorTables);
}

// Window classes, caches, memory, preferences and the readers they set up.
void LoadPreferences(StartupPlatform& platform, const StartupSteps& steps) {
  platform.RegisterWindowClasses();
  Call(steps.scanLensFiles);
  Call(steps.scanLookupTables);
  platform.InstallOutOfMemoryHandler();
  SetPrefsFilePath();
  LoadPrefsFile();
  ApplyImagePrefs();
  RegisterAvMovies();  // AVI files, the movie server, the AVI writer
  ApplyImageServerPrefs();
  RegisterDNGReader();
  RegisterVozuReader();  // ".vozu" disk-cache files
  RegisterImageServers();  // camera raw stills through the image servers
  platform.InitDpiAwareness();
  Call(steps.loadPrefColors);
  LoadConfigFile();
  Call(steps.loadSafeAreas);
  platform.RegisterSplashClass();
}

// Scripts, keys, lens files, lookup tables and meshes for the new document.
void PrepareDocument(SceneDoc& doc, StartupPlatform& platform, const StartupSteps& steps) {
  Call(steps.verifyScriptFolders);
  if (steps.scanScriptFolders)
    for (int32_t kind = 0; kind < 3; ++kind) steps.scanScriptFolders(kind);
  {
    // The key map is loaded with the new document as its target, then gets its former one back.
    // The script names are taken after the scan above.
    SceneDoc* saved = AppKeyMap.doc;
    AppKeyMap.doc = &doc;
    const ScriptMenuNames names = CurrentScriptMenuNames();
    AppKeyMap.Load(KeyMap::IniPath().c_str(), &names);
    AppKeyMap.doc = saved;
  }
  // Scanned a second time, now that the script folders have been verified and scanned;
  // LoadPreferences did it before the preferences were read.
  Call(steps.scanLensFiles);
  Call(steps.scanLookupTables);
  {
    std::error_code ec;
    std::filesystem::create_directories(FolderFile(UserFolder, "Custom Meshes"), ec);
  }
  Call(steps.listCustomMeshes);
  AskLanguageOnce(platform);
}

// A new scene, then the file named on the command line (or the crash
// recovery scene) opened or kept for later by its kind. Answers that file.
std::string OpenStartFile(SceneDoc& doc, const CommandLine& cmd, const StartupSteps& steps) {
  std::string openFile = UserGivenPath(cmd.openFile.Text());
  // A file on the command line wins, and the crash marker then stays untouched for a later start.
  if (openFile.empty()) openFile = TakeCrashRecoveryFile();
  {
    // Suppression covers building the scene and choosing its camera. The saved value is put back
    // instead of counting down, so the level afterwards is exactly the one before.
    const int32_t savedSuppress = doc.suppress;
    ++doc.suppress;
    int32_t camera = 0;
    NewScene(doc, &camera);
    SetActiveObject(doc, camera);
    doc.suppress = savedSuppress;
  }
  switch (StartFileKindOf(openFile.c_str())) {
    case StartFileKind::Scene:
      OpenScene(doc, openFile.c_str(), false);
      break;
    case StartFileKind::Script:
      // Scripts and meshes are not opened here. The copy keeps the text alive after openFile is
      // gone, and a script named this way replaces a StartFile set by the options.
      gStartFileCopy = openFile;
      StartFile = gStartFileCopy.c_str();
      break;
    case StartFileKind::Mesh:
      gStartMeshCopy = openFile;
      StartMeshFile = gStartMeshCopy.c_str();
      break;
    case StartFileKind::None:
      if (!openFile.empty()) {
        Str line;
        line.Format("Not opened (no known file type): %s", openFile.c_str());
        Log(line.Text());
      }
      break;
  }
  RefreshActiveObject(doc);
  if (steps.loadViewConfigCache) steps.loadViewConfigCache(doc);
  if (steps.loadViewState) steps.loadViewState(doc);
  return openFile;
}

// The listeners the command line asks for; refused requests are logged.
void StartListeners(const CommandLine& cmd, StartupJobHooks& jobs) {
  RegisterRoomListenerVerbs();
  Tab<ListenerRequest> listeners;
  Tab<Str*> refused;
  ListenerRequests(cmd, listeners, refused);
  for (int32_t i = 0; i < refused.Count(); ++i) {
    Log(refused[i]->Text());
    // The refusal texts are owned by this list's reader, so each is freed once logged.
    delete refused[i];
  }
  for (int32_t i = 0; i < listeners.Count(); ++i) jobs.StartListener(listeners[i].port, listeners[i].pin);
}

void ShutDown(SceneDoc& doc, StartupPlatform& platform, const StartupSteps& steps) {
  {
    const int32_t savedSuppress = AppPrefs ? AppPrefs->suppress : 0;
    if (AppPrefs) ++AppPrefs->suppress;
    // The view flags must be copied while both the document and the store exist, and before the
    // file is saved. Suppression is raised for the copying only.
    StorePrefsFromDoc(doc);
    if (AppPrefs) AppPrefs->suppress = savedSuppress;
  }
  SavePrefsFile();
  if (steps.clearShotCaches) steps.clearShotCaches(doc);
  DropStoreAndDocument(platform);
  platform.DeletePrefGdiObjects();
  ForgetStartValues();
  // Last, so that messages from the teardown steps are flushed too.
  if (AppErrorLog) AppErrorLog->Flush();
}

}  // namespace

bool AskLanguageOnce(StartupPlatform& platform) {
  if (!platform.HasLanguageDialog() || PrefInt(PREF_ttAutoSet) == 0) return false;
  // Held while the question is open; another start of the folder finds it taken.
  const std::string lockPath = FolderFile(UserFolder, "language.lock");
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  // LOCK_NB makes a second start go on at once instead of waiting for the answer. If the lock file
  // cannot be opened, the question is asked without a lock.
  if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    Log("The language question is open in another Zentrovue of this user folder; not asked again.");
    return false;
  }
  platform.RunLanguageDialog();
  // Saved while the lock is still held, so another start that gets the lock can find the answer on
  // disk. While the preference stays non-zero, the next start asks again.
  if (PrefInt(PREF_ttAutoSet) == 0 && !SavePrefsFile()) Log("The language answer could not be saved yet.");
  // Closing the descriptor also releases the lock; the file itself stays behind.
  if (fd >= 0) ::close(fd);
  return true;
}

// Answers 0 after a refused processor, the version box or a batch run, -1 without a user folder, 1
// when the main window cannot be created, and otherwise the message loop's code.
int32_t RunProgram(const char* commandLine, StartupPlatform& platform) {
  StartupSteps& steps = AppStartupSteps();
  StartupJobHooks& jobs = CurrentStartupJobHooks();
  // Declared before cmd and so destroyed after it; each return path restores the folder globals
  // through its destructor.
  RunState run;
  ForgetStartValues();

  // Process and processor.
  platform.InitCom();
  if (!(platform.ProcessorFeatures() & CPU_AVX)) {
    platform.RefuseProcessor(kNoAvxText);
    return 0;
  }
  if (!platform.StartSockets()) ZV_ASSERT_TEXT(false, "\"WSAStartup failed\" == 0");
  if (!ChooseFolders(platform, run)) return -1;

  // Command line, error log, script folders, options.
  CommandLine cmd;
  const bool goOn = ParseCommandLine(commandLine ? commandLine : "", cmd);
  run.log = ErrorLog::Open(UserFolder);
  AppErrorLog = run.log.get();
  AddScriptFolders(platform, cmd);
  TakeUserPaths(platform, cmd);
  if (!goOn) {
    platform.ShowVersion();
    // The script folders have already been added by now, so even this short path has to free them.
    ForgetStartValues();
    return 0;
  }
  TakeStartValues(cmd);

  BuildStartupTables(steps);
  LoadPreferences(platform, steps);

  // Workers and the document.
  const int32_t processors = platform.ProcessorCount();
  const int32_t workers = RequestedWorkers(PrefInt(PREF_threads), processors);
  if (workers > 0) platform.StartWorkerPool(workers);
  AppDoc = new SceneDoc;
  SceneDoc& doc = *AppDoc;
  PrepareDocument(doc, platform, steps);

  // Batch runs skip the start file, the crash question and the main window. They also bypass
  // ShutDown, so the preferences are not written at the end.
  if (BatchMode) {
    jobs.RunBatchJobs(doc);
    DropStoreAndDocument(platform);
    ForgetStartValues();
    return 0;
  }

  const std::string openFile = OpenStartFile(doc, cmd, steps);

  // The main window.
  int32_t code = 1;
  if (platform.CreateMainWindow(doc)) {
    // Any named file suppresses the start page, even one whose type was not recognised and which
    // was only logged.
    if (openFile.empty()) platform.MakeSplashLayout(doc);
    platform.StartUpdateCheck();
    StartListeners(cmd, jobs);
    code = platform.RunMessageLoop();
  }
  ShutDown(doc, platform, steps);
  return code;
}
