// Internal-error reporting: failed checks go to a hook that the user interface,
// the tests or a batch run installs.
#pragma once

#include <string>

enum class CrashAnswer {
  Continue,   // go on after the check
  IgnoreAll,  // go on, and let every later report return at once
  Halt        // end the program (after any crash-save the hook performed)
};

// The base class is the headless form: the report goes to the standard
// error and the program halts.
class CrashHook {
 public:
  virtual ~CrashHook() = default;
  // text: the failed expression, the source file and line, and the build date.
  virtual CrashAnswer Report(const char* text);
};

// Installs the hook; null restores the headless form. Returns the previous
// hook (null: the headless form).
CrashHook* SetCrashHook(CrashHook* hook);
CrashHook& CurrentCrashHook();

// Collects the internal errors reported on the thread that makes it, while
// it lives, in place of the installed hook: the reports return as Continue.
// Reports of other threads go to the hook as before. Scopes nest.
class CrashCheckScope {
 public:
  CrashCheckScope();
  ~CrashCheckScope();
  CrashCheckScope(const CrashCheckScope&) = delete;
  CrashCheckScope& operator=(const CrashCheckScope&) = delete;
  // The first report's failed check (its first line); empty when none came.
  std::string First() const { return first_.substr(0, first_.find('\n')); }

 private:
  friend void ImminentCrash(const char* text);
  CrashCheckScope* outer_;
  std::string first_;
};

// Reports an internal error; returns only when the hook answers Continue or IgnoreAll.
void ImminentCrash(const char* text);

// Formats "expr", file and line into the report text and calls ImminentCrash.
void AssertFailed(const char* expr, const char* file, int line);

// True once the user chose to ignore further reports.
bool CrashReportsIgnored();
// Clears the ignore state (tests).
void ResetCrashIgnore();

#define ZV_ASSERT(expr) ((expr) ? (void)0 : ::AssertFailed(#expr, __FILE__, __LINE__))
// Reports with a given expression text, for checks whose text is fixed.
#define ZV_ASSERT_TEXT(cond, text) ((cond) ? (void)0 : ::AssertFailed(text, __FILE__, __LINE__))
