// The preference store: a second scene database in which preference N is the
// datum in root slot N and slot 0 is the colour table (a list of int32
// colours 0x00BBGGRR, colour i at path (0, i)). A few slots are tables of
// texts (the recent lists, folder presets, rooms). Preferences are written
// with recording suppressed, so they never enter the undo history.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/str.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "scenedb/scene.h"

// The program's preference store (null until start-up makes it). InitPrefs
// and UpdatePrefs replace it whole: never keep the pointer across them.
extern SceneDb* AppPrefs;
// Full path of the preference file (user folder + "prefs14.dat"); empty until
// SetPrefsFilePath runs.
extern std::string PrefsFilePath;
constexpr const char* kPrefsFileName = "prefs14.dat";

// The program's build number (the problem-software warning counts from ten
// times it).
constexpr int32_t kProgramBuild = 1057;

// One preference with its factory default. A screen-dependent default takes
// wideNumber on a primary screen wider than wideAbove pixels.
struct PrefDef {
  int32_t id;
  const char* key;    // null for a hidden preference
  int32_t type;       // DT_INT, DT_DBL or DT_STR
  double number;      // default of an int or double preference
  const char* text;   // default of a text preference
  int32_t wideAbove = 0;
  double wideNumber = 0;
};

// The factory table, in id order; FindPrefDef gives null for an id without a
// scalar default (lists, the colour table, ids without a slot).
const PrefDef* PrefDefs(int32_t& count);
const PrefDef* FindPrefDef(int32_t id);
// The first definition with that key (null when none).
const PrefDef* FindPrefDefByKey(const char* key);
// The factory default of an int or double preference on a screen of that width.
double PrefDefaultNumber(const PrefDef& d, int32_t screenWidth);

// Slots of the store that are tables of texts.
constexpr int32_t kPrefTextLists[] = {PREF_MRU, PREF_FOLDER, PREF_MRUEXP, PREF_ROOMS,
                                      PREF_EXPORTLIST, PREF_MRURUN, PREF_VUCACHE};

// The folder presets: names shown to the user and the factory folders (user
// folder + a name, or empty), rebuilt by every InitPrefs.
extern std::string FolderPresetNames[PREF_FOLDER_COUNT];
extern std::string FolderPresetDefaults[PREF_FOLDER_COUNT];

// What the preference code asks of the machine and of the rest of the
// program. The base class is the headless form.
class PrefHooks {
 public:
  virtual ~PrefHooks() = default;
  // Installed physical memory in bytes; 0 when unknown (the headless form
  // asks the system).
  virtual int64_t PhysicalMemoryBytes();
  // Width of the primary screen in pixels; 0 without a screen.
  virtual int32_t PrimaryScreenWidth() { return 0; }
  // Fills the store's room list (PREF_ROOMS) with the factory rooms, one
  // text per room; recording is suppressed by the caller.
  virtual void WriteDefaultRooms(SceneDb& store) { (void)store; }
  // Preferences were applied: fonts re-read their face and size.
  virtual void PrefsApplied() {}

  // The frame cache, all called with ImageCacheLock() held: bytes held now,
  // and eviction of one frame (false when none could be evicted). The base
  // forms are the frame caches' own (SetImageCacheBackend).
  virtual std::recursive_mutex& ImageCacheLock();
  virtual int64_t ImageCacheBytes();
  virtual bool PurgeOneFrame();
};

// The program's frame caches: their re-entrant lock, bytes held and one-frame
// eviction, which the base PrefHooks forms call. Set once by the caches.
struct ImageCacheBackend {
  int64_t (*bytes)() = nullptr;
  bool (*purge)() = nullptr;
};
void SetImageCacheBackend(const ImageCacheBackend& backend);
// The lock of the frame caches (re-entrant).
std::recursive_mutex& FrameCacheLock();

// Installs the hooks (null restores the headless form); returns the previous ones.
PrefHooks* SetPrefHooks(PrefHooks* hooks);
PrefHooks& CurrentPrefHooks();

// Program-wide copies of preferences, set by MemoryPrefDefaults; any thread
// may read them.
extern std::atomic<int32_t> HighDpiMode;      // highdpi
extern std::atomic<int32_t> NoMiddleMode;     // nomiddle
extern std::atomic<int32_t> ClickOnMode;      // clickon
extern std::atomic<int32_t> ReadOneFrame;     // read1f
extern std::atomic<int32_t> ReaderThreading;  // rdrthread
extern std::atomic<int32_t> DiskCacheIs8Bit;  // diskCacheIs8Bit
extern std::atomic<int32_t> RawCache;         // rawcache
extern std::atomic<int32_t> ShowGlErrors;     // shoglerr
extern std::atomic<int32_t> CityModels;       // citymodels
extern std::atomic<int32_t> EnableVbo;        // enableVBO
extern std::atomic<int32_t> MayaNavMode;      // mayaNav
extern std::atomic<int32_t> TrackersAsX;      // trackersAsX
extern std::atomic<int32_t> EnableTwoSided;   // enableTwoSided
extern std::atomic<int32_t> PickRadius;       // hitlineTOL, pixels
// Key-type word of new path samples, from defkeytypePos and defkeytypeRot
// ("1=Linear|0=Spline"): bits 0-2 set when new position keys are linear,
// bits 3-5 when new rotation keys are. 63 until preferences are applied.
int32_t DefaultPathKeyTypes();
void SetDefaultPathKeyTypes(int32_t posLinear, int32_t rotLinear);
// The same word from the preferences as they stand now.
int32_t PrefPathKeyTypes();
// Bytes of image memory the frame caches may hold (set under ImageCacheLock).
extern std::atomic<int64_t> ImageMemoryLimit;
constexpr int64_t kMinImageMemory = int64_t{128} << 20;

// Replaces the store by one holding every factory default (the flag is not
// used), then applies it.
void InitPrefs(int32_t flag);
// Rebuilds the just-loaded AppPrefs on fresh defaults, keeping the user's
// values whose type still matches, the recent lists, folders and rooms; asks
// whether to take the new interface colours when the stored colour scheme is
// older. Always answers 0.
int32_t UpdatePrefs();
// Applies the preferences: program-wide copies (the default path key types
// among them), the memory default of maxcache (when it is 0) and the
// image-memory limit.
void MemoryPrefDefaults();
// maxcache for that much installed memory: 60 % of it in GiB, to 0.05.
double MaxCacheDefault(int64_t physicalBytes);
// The image-memory limit in bytes for a maxcache value (GiB), at least 128 MiB.
int64_t ImageMemoryLimitFor(double maxcacheGiB);

// The tracker clean-up settings as the preferences hold them (277 to 283).
struct CleanupPrefs {
  double badFrameThres;
  double badFrameFrac;
  double totalErrThres;
  int32_t minFrames;
  double minShift;
  int32_t fixes;
  int32_t shown;
};
void SaveCleanupPrefs(const CleanupPrefs& c);

// ---- the preference file ----
// Sets PrefsFilePath from the user folder.
void SetPrefsFilePath();
// Start-up: reads PrefsFilePath into a new store and brings it up to date.
// Without the file the factory store is made and written. A file that cannot
// be read is renamed aside (keptAs gets the new name) before the factory
// store is made and written, and the user is told. Answers true when the file
// was read.
bool LoadPrefsFile(std::string* keptAs = nullptr);
// Writes the store to PrefsFilePath (compressed when `compress` is on); the
// previous file stays whole when the write fails. Answers true on success.
bool SavePrefsFile();

// Readers: the stored value when the store holds one of the right type and
// length, else dflt (or, without dflt, the factory default; 0 or empty for an
// id without one).
int32_t PrefInt(int32_t id, int32_t dflt);
int32_t PrefInt(int32_t id);
double PrefDouble(int32_t id, double dflt);
double PrefDouble(int32_t id);
void PrefString(int32_t id, Str& out, const char* dflt);
void PrefString(int32_t id, Str& out);
// Entry `which` (PREF_FOLDER_*) of the folder presets; empty when unset.
std::string PrefFolderText(int32_t which);
// Colour i of the colour table; dflt (or the factory colour) when the table
// is missing; 0 past the end of the table.
int32_t PrefColor(int32_t index, int32_t dflt);
int32_t PrefColor(int32_t index);
// Number of elements of the colour table (0 without one).
int32_t PrefColorCount();

// Writers, never recorded for undo. A slot holding another type is replaced.
// Without a store they are internal errors.
void SetPrefInt(int32_t id, int32_t v);
void SetPrefDouble(int32_t id, double v);
void SetPrefString(int32_t id, const char* text);
void SetPrefColor(int32_t index, int32_t color);

// Text form of the whole store, one line per slot ("id key type value"; the
// lists item by item, the colour table as hex), for dumps and comparisons.
void DumpPrefs(std::string& out);
