// Start-page pictures: in-memory bitmap files, JPEG decoding, halving, cross-fade
// frames on the parallel-for pool, the picture set and its slideshow, the custom
// picture folders, and the background check of which recent files still exist.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "imageio/dibbytes.h"

class ThreadFactory;

// The cross-fade weight after that many seconds of a two-second fade (0 to 255).
int SplashFadeWeight(double seconds);

// The name custom pictures are sorted by: the part after the last separator (or a
// drive letter and colon), without an extension unless it is all digits.
std::string SplashSortName(const std::string& path);
// Every *.jpg in "Custom Splash" of the program folder and of the user folder (made
// when missing), sorted by SplashSortName without regard to case; names beginning
// with "." are left out. Returns the count.
int FindCustomSplashImages(const char* programFolder, const char* userFolder, std::vector<std::string>* out);

// The five pictures stored in the program.
class SplashPictureSource {
 public:
  virtual ~SplashPictureSource() = default;
  static constexpr int kBuiltinCount = 5;
  // The JPEG bytes of built-in picture i; false when there is none.
  virtual bool Builtin(int index, std::vector<uint8_t>* bytes) = 0;
};

// The pictures of one start page and its slideshow.
class SplashImageSet {
 public:
  static constexpr int kFades = 15;
  static constexpr double kFadeSeconds = 2.0;

  // custom: the custom picture paths (empty: the built-in pictures). Loads the first
  // picture that can be shown.
  void Setup(const std::vector<std::string>& custom, SplashPictureSource* source);

  int Count() const { return static_cast<int>(slots_.size()); }
  int Shown() const { return shown_; }
  int Next() const { return next_; }
  bool Fading() const { return fading_; }
  int FadesLeft() const { return fadesLeft_; }
  bool Custom() const { return custom_; }
  // Picture i: decoded, or given up on (one log line says why).
  bool Loaded(int i) const { return Valid(i) && slots_[i].state == kLoaded; }
  bool Skipped(int i) const { return Valid(i) && slots_[i].state == kSkipped; }
  const DibBytes* Full(int i) const { return Loaded(i) ? &slots_[i].full : nullptr; }
  const DibBytes* Half(int i) const { return Loaded(i) ? &slots_[i].half : nullptr; }

  // Decodes picture i when that was not tried yet; true when it can be shown.
  bool Load(int i);
  // After a paint: the next picture is decoded when it was not tried yet.
  void AfterPaint() { Load(next_); }

  // The eight-second tick: starts a fade at time now (seconds) when fades are left,
  // the main window is not minimised and the next picture is decoded.
  bool Tick(bool minimised, double now);
  // The 50 ms fade tick; true when the fade ended with it (the next picture shown).
  bool FadeStep(double now);
  // The Space key: 15 more fades, or none.
  void ToggleSlideshow() { fadesLeft_ = fadesLeft_ <= 0 ? kFades : 0; }
  // What to show at time now: the half-size still, or a fade frame from the full
  // (large) or half pictures. False when no picture can be shown.
  bool Frame(bool large, double now, DibBytes* out) const;

 private:
  enum State { kEmpty, kLoaded, kSkipped };
  struct Slot {
    State state = kEmpty;
    DibBytes full, half;
  };
  bool Valid(int i) const { return i >= 0 && i < Count(); }
  bool Decode(int i, DibBytes* full, Str* why);
  // The first picture from i on (wrapping) not given up on, other than avoid.
  int Usable(int from, int avoid);

  std::vector<std::string> paths_;
  SplashPictureSource* source_ = nullptr;
  std::vector<Slot> slots_;
  bool custom_ = false;
  int refW_ = 0, refH_ = 0;
  int shown_ = 0, next_ = 1;
  bool fading_ = false;
  double fadeStart_ = 0;
  int fadesLeft_ = kFades;
};

// Which recent files still exist, found by four threads; shared by the start page
// and the threads until all have released it.
class RecentFileCheck {
 public:
  static constexpr int kThreads = 4;
  // Starts the threads (from factory; null: the installed one) over a copy of names.
  static RecentFileCheck* Start(const std::vector<std::string>& names, ThreadFactory* factory = nullptr);
  // Drops the caller's reference; the last one frees the check.
  void Release();
  int Count() const { return static_cast<int>(names_.size()); }
  // Name i and whether it was found (true until checked); false past the end.
  bool Entry(int i, std::string* name, bool* found);
  // Waits until every thread has finished (for callers holding their reference).
  void WaitForCheckers();

 private:
  explicit RecentFileCheck(const std::vector<std::string>& names);
  static void CheckerMain(void* self);
  void Check();

  std::vector<std::string> names_;
  std::vector<int32_t> found_;
  size_t next_ = 0;
  int refs_ = kThreads + 1;
  int running_ = kThreads;
  std::mutex lock_;
  std::condition_variable done_;
};

// True when path names a file that opens for reading and is not empty.
bool RecentFileExists(const char* path);
