// The context of one script run: the global symbol table, run-time errors,
// the run's files, pending control flow and the scene items the script
// deleted; and the hooks through which it reaches the program.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "kodrel/kdvcore.h"

class SceneDoc;

// Steps (loop turns, calls, concatenations) between polls of a run.
constexpr int32_t kKdvPollSteps = 4096;

// What an interpreter needs of the program. The headless default writes error
// boxes to the error log and defines the frame globals from frame 0.
class KdvHost {
 public:
  virtual ~KdvHost() = default;
  // Shows a warning box over the document's main window; answers its result.
  virtual int32_t ErrorBox(SceneDoc* doc, const char* title, const char* text);
  // A foreground run begins and ends (the program shows its progress once the
  // run has gone on for a while); between them Poll is called every
  // kKdvPollSteps steps and may set the interpreter's stopRequest.
  virtual void RunBegins(KdvInterp& interp) { (void)interp; }
  virtual void Poll(KdvInterp& interp) { (void)interp; }
  virtual void RunEnds(KdvInterp& interp) { (void)interp; }
  // Defines the scene globals in a new interpreter ("frame", "axisMode",
  // "rotOrder", "null" and, unless minimal, the scene lists).
  virtual void RegisterSceneGlobals(KdvInterp& interp, bool minimal);
  // The document's current frame.
  virtual int32_t CurrentFrame(SceneDoc* doc);
  // Deletes the scene items of the sorted deletion lists, highest row first.
  virtual void ApplyDeletions(KdvInterp& interp) { (void)interp; }
  // The transforms between internal axes and an axis mode's (each wanted one
  // filled); -1 is the document's own mode. Answers the mode used, or -2 for a
  // mode outside -1 to 2. The headless form knows no document: -1 is 0.
  virtual int32_t AxisXforms(SceneDoc* doc, int32_t mode, Transform* userToInternal, Transform* internalToUser);
  // The folder that replaces the program's own script folder ("" none: the
  // headless form has no preferences).
  virtual std::string SystemScriptFolder() { return {}; }
  // Puts the factory room list in the preferences ("ResetRoomPrefsFromFactory");
  // false when the room list is not here (the headless form).
  virtual bool ResetRoomsToFactory() { return false; }
};

// The fixed axis rows: mode 0 the identity both ways; modes 1 (b = -1) and 2
// (b = 1) user-to-internal (1,0,0) (0,0,1) (0,b,0) and internal-to-user
// (1,0,0) (0,0,b) (0,1,0). False (nothing filled) for another mode.
bool KdvAxisRows(int32_t mode, Transform* userToInternal, Transform* internalToUser);

// Installs the hooks (null: the headless default); answers the previous ones.
KdvHost* SetKdvHost(KdvHost* hooks);
KdvHost& CurrentKdvHost();

// Defines "frame", "axisMode" and "rotOrder" holding the numbers given, keeps
// their holders in the interpreter, and defines "null" empty.
void DefineFrameGlobals(KdvInterp& interp, double frame, double axisMode, double rotOrder);

// One suspended output: its file and path.
struct KdvOutput {
  FILE* file = nullptr;
  char* path = nullptr;  // heap copy, or null
  // Heap copy of the temporary file beside path that is written until the
  // output is closed and then renamed over path; null when writing path itself.
  char* tempPath = nullptr;
};

class KdvInterp {
 public:
  static constexpr int32_t kBuckets = 1277;
  static constexpr const char* kErrorTitle = "Kodrel Scripting";

  explicit KdvInterp(SceneDoc* doc = nullptr, bool minimal = true);
  ~KdvInterp();
  KdvInterp(const KdvInterp&) = delete;
  KdvInterp& operator=(const KdvInterp&) = delete;

  // Closes the script, input and output files (never the standard streams)
  // and every suspended one, and empties their lists.
  void Close();
  // Closes the current and stacked outputs and throws away what they wrote:
  // an output written under a temporary name leaves its target as it was, one
  // opened on its target directly deletes it.
  void DiscardOutputs();
  // Shows "Run-time error, line %d, %s\n" and counts one more error.
  int32_t RunTimeError(const char* message, int32_t line);
  // The first value defined under the name; a new empty container, defined
  // under it, when there is none.
  KdvRef* LookupGlobal(const char* name);
  // Adds an entry at the end of the name's bucket (an earlier entry of the
  // name keeps winning in LookupGlobal).
  void DefineGlobal(const char* name, KdvRef* value);
  static int32_t Bucket(const char* name);
  // The nine deletion lists.
  void MarkDeleted(Tab<int32_t>& list, int32_t row, bool on);
  static int32_t IsMarkedDeleted(const Tab<int32_t>& list, int32_t row);
  // Sorts every deletion list increasing, then the host applies them.
  void FlushDeletions();
  void SortDeletions();

  // Errors are only counted, neither shown nor logged (reading data no script
  // asked for).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }
  int32_t ErrorCount() const { return errors; }
  // Objects made for this interpreter since it was set up (its own token and
  // globals aside) and not yet deleted.
  int32_t LiveValues() const { return live_ - own_; }
  // Counts the objects made so far as the interpreter's own set-up (globals
  // given values after construction).
  void MarkSetUp() { own_ = live_; }
  // Where run-time errors go instead of the host's box (counted all the
  // same); null: the box.
  void (*errorSink)(void* user, const char* text) = nullptr;
  void* errorSinkUser = nullptr;
  // Lexer and parser: the next token's code (its value stays in token), the
  // whole parse (answers the error count; sets root), one rule's node.
  int32_t NextToken();
  int32_t Parse();
  KdvRef* Reduce(int32_t rule);
  // Shows "Syntax error, line %d, %s\n" at the lexer's line; one more error.
  void SyntaxError(const char* message);
  // The rounded value of "rotOrder" (0 without the global).
  int32_t RotOrder();
  // The "frame" global's value rounded to the nearest integer, halves to
  // even (0 without the global or for a value outside the 32-bit range).
  int32_t ScriptFrame();
  // The rounded value of "axisMode" (0 without the global).
  int32_t AxisMode();
  // The transforms between internal axes and the "axisMode" global's axes
  // (each wanted one filled); a mode the host does not know gives the
  // identity both ways.
  void UserAxes(Transform* userToInternal, Transform* internalToUser);
  // A position or direction in the user's axes to internal axes (with the
  // translation of the axis transform); flag 1 then takes absolute values.
  void VectorFromUser(Vector& v, uint32_t flags);
  // A transform in the user's axes to internal axes: internal-to-user, the
  // transform, then user-to-internal; flag 4 keeps only the output side.
  void TransformFromUser(Transform& t, uint32_t flags);
  // Symbol-table entries in the name's bucket (for checks).
  int32_t BucketEntries(const char* name) const;

  KdvRef* token = nullptr;
  SceneDoc* doc = nullptr;
  char* scriptName = nullptr;
  int32_t kind = 0;
  FILE* scriptFile = nullptr;
  int32_t line = 1;
  Tab<FILE*> includeFiles;
  Tab<int32_t> includeLines;
  Tab<char*> includeNames;
  struct LocalSave {
    char* name;
    KdvRef* value;
  };
  Tab<LocalSave> localSaves;
  int32_t keepAlive = 0;
  Str inputName;
  FILE* input = nullptr;
  Tab<FILE*> inputStack;
  KdvOutput output;
  Tab<KdvOutput> outputStack;
  int32_t flow = 0;
  // Set by the user-interface thread while a background script polls it.
  // (Kept between flow and errors: a test of both as one wide read would wait
  // on the narrow stores just made to flow.)
  std::atomic<int32_t> pleaseCancel{0};
  int32_t errors = 0;
  // Set by the program (the progress dialog's Cancel, a batch job's cancel):
  // the run stops with "Script cancelled" at its next poll. Unlike
  // pleaseCancel, which a script reads and acts on itself.
  std::atomic<int32_t> stopRequest{0};
  // Steps until the next poll of the host and of stopRequest.
  int32_t pollCountdown = 0;
  Tab<int32_t> parseStates;
  Tab<KdvRef*> parseValues;
  KdvRef* root = nullptr;
  KdvRef* returnValue = nullptr;
  // A plain-number return value not yet made an object (returnValue null
  // then): its value and the line the object would carry.
  bool returnIsNum = false;
  double returnNum = 0.0;
  int32_t returnNumLine = 0;
  char* title = nullptr;
  int32_t repeat = 0;
  KdvRef* frameVar = nullptr;
  KdvRef* axisModeVar = nullptr;
  KdvRef* rotOrderVar = nullptr;
  int32_t recalc = 1;
  // Evaluation nesting and the stack address where it began.
  int32_t evalDepth = 0;
  uintptr_t stackBase = 0;
  uintptr_t stackLimit = 0;  // stackBase less the budget
  // Loop turns, calls and text bytes still allowed; negative: no limit.
  int64_t stepBudget = -1;
  // INCLUDE refused (input that must not reach files).
  bool noIncludes = false;
  // Lexer state beyond the fields above: pushed-back character, literal mode.
  int32_t pushedChar = -2;
  bool literalMode = false;
  Tab<int32_t> deletedTrackers, deletedLights, deletedMeshes, deletedPhases, deletedExtras, deletedPrepSets,
      deletedSplines, deletedObjects, deletedNotes;

 private:
  friend class KdvRef;
  struct Entry {
    char* name;
    KdvRef* value;
  };
  Tab<Entry> globals_[kBuckets];
  bool quiet_ = false;
  int32_t live_ = 0;
  int32_t own_ = 0;  // live_ when set up
};

// Reports a run-time error for interp; without one it is shown and not counted.
void KdvRuntimeError(KdvInterp* interp, int32_t line, const char* message);

// An optional "-", then decimal digits up to the first other character; no
// digits give 0. No overflow check.
int64_t ParseInt64(const char* text);
