// Program start-up and shut-down: the order of the steps and what each one
// decides. The operating system is reached through StartupPlatform; later
// subsystems hook their own start-up work into StartupSteps and StartupJobHooks.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "foundation/tab.h"

class SceneDoc;
struct CommandLine;

// ---- program-wide values set by start-up ----

// Words handed to scripts (pointers into the kept command line).
extern Tab<const char*> ScriptArgs;
extern int32_t BatchMode;    // -b
extern int32_t WheelToMain;  // -mw
// -run value, -start value (or a script named as the file to open) and a mesh
// named as the file to open; consumed once the main window stands. Null when none.
extern const char* RunScriptName;
extern const char* StartFile;
extern const char* StartMeshFile;

// Sub-pixel bilinear weights: entry (l, m) holds (1-a)(1-b), (1-a)b, (1-b)a
// and ab for a = l/64, b = m/64.
alignas(64) extern float BilinearWeights[64][64][4];
void BuildBilinearWeights();
// Maps each half-float bit pattern to the byte nearest 255 * gain * value,
// limited to 0..255 (NaN gives 0). The caller owns the table (delete[]).
uint8_t* MakeHalfToByteTable(double gain);
// The table at gain 1, made at start-up (null before).
extern uint8_t* HalfToByteTable;

// ---- decisions ----

// The user folder: the variable's value as given when set (and not empty),
// else the application-data folder plus "/Zentrovue". The folder is created
// when missing. False when neither is known or the folder cannot be made.
bool ChooseUserFolder(const char* envValue, const char* appDataFolder, std::string& out);
// Workers asked for by the thread preference (0 disable, 1 one per
// processor, 2 one, 3 half, 4 three halves), before the pool limits the
// count to the processors.
int32_t RequestedWorkers(int32_t threadsPref, int32_t processors);

// The main window's size from the preferred width and height (600..10000),
// doubled on a monitor of 168 DPI or more (0: unknown, taken as 96).
void MainWindowSize(int32_t dpi, int32_t& width, int32_t& height);

// What the main window keeps when it closes: its restored size as the
// preferred width and height (halved on a monitor of 168 DPI or more, so that
// MainWindowSize gives it back; limited to 600..10000) and whether it was
// maximised (preference startFS). Its position is not kept.
void StoreMainWindowPlacement(int32_t dpi, int32_t width, int32_t height, bool maximised);
// Whether the main window starts maximised (preference startFS).
bool MainWindowStartsMaximised();

// A path given by the user (file to open, -start, script folders) resolved
// against the folder the program was started in; absolute paths, drive paths
// and empty texts stay as they are.
std::string UserGivenPath(const char* path);

// What start-up does with the file named on the command line.
enum class StartFileKind { None, Scene, Script, Mesh };
// By extension, without regard to case; an extension of digits only does not count.
StartFileKind StartFileKindOf(const char* path);

// Crash recovery: reads last_crash_file.txt in the user folder, asks whether
// to open the recovery scene it names and deletes the marker once it could be
// opened. Answers the scene to open, empty when none.
std::string TakeCrashRecoveryFile();

// Shut-down: copies the document's display switches back into the preferences.
void StorePrefsFromDoc(const SceneDoc& doc);

// ---- out of memory ----

// Out-of-memory events so far.
extern std::atomic<int32_t> OutOfMemoryEvents;
// Frees what it can for a failed allocation: evicts cached frames. True when
// something was freed and the allocation should be tried again; otherwise the
// user is told on the user-interface thread (once until that report ran) and
// false is answered. Never touches the undo history, never waits for the user
// on a worker thread. Any thread.
bool RelieveMemoryShortage();
// The new-handler: retries after RelieveMemoryShortage, else throws std::bad_alloc.
void OutOfMemoryHandler();
constexpr const char* kOutOfMemoryTitle = "Catastrophe: You are out of memory!";

// ---- hooks of later subsystems ----

// Start-up work of other subsystems; each is skipped while null.
struct StartupSteps {
  void (*initResampleKernels)() = nullptr;
  void (*initPlanarKernels)() = nullptr;
  void (*buildCursorTable)() = nullptr;
  void (*initOpenExr)() = nullptr;
  void (*initDetectorTables)() = nullptr;  // peak-fit matrices and the model folder scan
  void (*scanLensFiles)() = nullptr;
  void (*scanLookupTables)() = nullptr;
  void (*loadPrefColors)() = nullptr;
  void (*loadSafeAreas)() = nullptr;
  void (*verifyScriptFolders)() = nullptr;
  void (*scanScriptFolders)(int32_t kind) = nullptr;
  void (*listCustomMeshes)() = nullptr;
  void (*loadViewConfigCache)(SceneDoc& doc) = nullptr;
  void (*loadViewState)(SceneDoc& doc) = nullptr;
  void (*clearShotCaches)(SceneDoc& doc) = nullptr;
};
StartupSteps& AppStartupSteps();

// The start-up jobs of higher layers: the batch run of -b and the listeners
// the command line asks for. The headless form only logs that this build has
// neither.
class StartupJobHooks {
 public:
  virtual ~StartupJobHooks() = default;
  // Runs the batch processor over the document until it is closed.
  virtual void RunBatchJobs(SceneDoc& doc);
  // Starts a remote-control listener; false when it could not.
  virtual bool StartListener(int32_t port, const char* pin);
};
StartupJobHooks* SetStartupJobHooks(StartupJobHooks* hooks);
StartupJobHooks& CurrentStartupJobHooks();

// The first-start language question: asked through the platform's dialog while the
// preference ttAutoSet is on, by one start of the user folder at a time (a
// start while another asks leaves it to that one); an answer that turns the
// question off is saved at once, so that later starts do not ask again.
// True when it asked.
class StartupPlatform;
bool AskLanguageOnce(StartupPlatform& platform);

// ---- the sequence ----

// What start-up asks of the operating system. The base is the headless form.
class StartupPlatform {
 public:
  virtual ~StartupPlatform() = default;
  virtual void InitCom() {}
  // Tells the user that the processor lacks AVX.
  virtual void RefuseProcessor(const char* text);
  virtual uint32_t ProcessorFeatures();
  virtual bool StartSockets() { return true; }
  // Full path of the program file (empty when unknown).
  virtual std::string ProgramPath() { return std::string(); }
  virtual const char* GetEnv(const char* name);
  // A path the user gave, in the operating system's own form (a drive-letter
  // path under Wine), as the engine's path. The base keeps it.
  virtual std::string EnginePath(const char* path) { return path ? path : ""; }
  // The user's roaming application-data folder; false when there is none.
  virtual bool AppDataFolder(std::string& out);
  virtual void ShowVersion();
  virtual void RegisterWindowClasses() {}
  virtual void RegisterSplashClass() {}
  virtual void InstallOutOfMemoryHandler() {}
  virtual void InitDpiAwareness() {}
  virtual int32_t ProcessorCount();
  virtual void StartWorkerPool(int32_t requested);
  // Creates and shows the main window for the document; false when it cannot.
  virtual bool CreateMainWindow(SceneDoc& doc) {
    (void)doc;
    return true;
  }
  virtual void MakeSplashLayout(SceneDoc& doc) { (void)doc; }
  virtual void StartUpdateCheck() {}
  // The language question, asked at the first start of a user folder; the
  // base asks none.
  virtual bool HasLanguageDialog() { return false; }
  virtual void RunLanguageDialog() {}
  // Runs until the program quits; answers the exit code.
  virtual int32_t RunMessageLoop() { return 0; }
  // The main window is gone: its handle is forgotten.
  virtual void ForgetMainWindow() {}
  virtual void DeletePrefGdiObjects() {}
};

// The processor refusal.
constexpr const char* kNoAvxText =
    "Sorry, this CPU cannot execute the AVX instructions used by Zentrovue. Zentrovue must exit. ";

// Runs the program: start-up, the message loop (or the batch run) and
// shut-down. Answers the exit code: 0 after a normal or batch run, after the
// processor refusal and after the version; -1 without a user folder; 1 when
// the main window cannot be made.
int32_t RunProgram(const char* commandLine, StartupPlatform& platform);
