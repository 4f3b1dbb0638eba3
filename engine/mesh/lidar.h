// Lidar point import: text files of one point a line (x y z, with colours or
// intensity), estimated from samples, thinned to a point budget over a fixed
// bit table while reading on a thread of its own, and moved back to the
// origin when far away.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "numeric/xform.h"

class SceneDoc;
class ListHdr;
class ThreadHandle;

namespace zv {

// Colour modes: the range of the file's colour values.
enum LidarColorMode : int32_t { kLidarColor255 = 0, kLidarColorAuto = 1, kLidarColor1 = 2 };

// How one file is read.
struct LidarOptions {
  bool recenter = true;
  int32_t axisMode = 0;                  // 0 Z up, 1 Y up, 2 Y up left-handed
  int32_t colorMode = kLidarColorAuto;
  double limit = 10e6;                   // point budget
  int32_t pattern = 0;                   // 0 random thinning, 1 evenly spread
};

// The dialog's choices, kept until the program ends: the axis mode and the
// recentring switch start from their preferences, the colour mode at Auto.
LidarOptions& LidarChoices();
// The remembered choices with the budget and thinning style of the preferences.
LidarOptions LidarOptionsFromPrefs();

// One reading. Made and finished on the thread that owns the scene; Read runs
// on the reader thread. Bytes consumed, cancel and the read-error flag are
// shared with the owner while it runs; the lists only after it has ended.
class LidarReader {
 public:
  static constexpr int32_t kBlock = 131072;
  static constexpr int32_t kSamples = 16;
  static constexpr int32_t kSampleBytes = 32768;
  static constexpr int32_t kPatternBits = 2039;
  static constexpr int32_t kMaxLine = 1020;

  LidarReader();
  ~LidarReader();
  LidarReader(const LidarReader&) = delete;
  LidarReader& operator=(const LidarReader&) = delete;

  // Opens the file and estimates its points; false (with Error()) when it
  // cannot be opened or is empty.
  bool Open(const char* path);
  const std::string& Path() const { return path_; }
  int64_t Size() const { return size_; }
  double Estimate() const { return estimate_; }
  bool FileHasColor() const { return hasColor_; }
  double SampledColorScale() const { return sampledScale_; }
  const std::string& Error() const { return error_; }

  // Takes from the scene what the reading needs (on the scene's thread): the
  // axis-mode transforms and the world size of the active object's camera,
  // which recentring compares against.
  void Prepare(SceneDoc& doc);
  // Starts Read on a thread of the thread factory; false when none could be made.
  bool Start(const LidarOptions& options);
  // Waits for the reader thread; at once when none runs.
  void Wait();
  // Reads the whole file with these options on the calling thread.
  void Read(const LidarOptions& options);
  // Percent of the file consumed, for the progress display.
  double Percent() const;
  bool Finished() const { return finished_.load(std::memory_order_acquire); }

  std::atomic<int64_t> consumed{0};
  std::atomic<int32_t> cancel{0};
  std::atomic<bool> readError{false};
  // Called on the reader thread once the reading has ended (the dialog
  // closes itself from it); set before Start.
  std::function<void()> onFinished;

  // After the reading ended.
  bool Succeeded() const { return succeeded_ && !readError.load(); }
  int32_t Points() const { return count_; }
  double Ratio() const { return ratio_; }
  bool Thinned() const { return ratio_ > 0; }
  const Vector& Low() const { return lo_; }
  const Vector& High() const { return hi_; }
  const Vector& Offset() const { return offset_; }
  // The pattern bit of index i (0 .. kPatternBits - 1).
  bool PatternBit(int32_t i) const { return (pattern_[i >> 3] >> (i & 7)) & 1; }
  // Installs the lists into the mesh (one write each) and its box; answers
  // the message for the user.
  std::string Install(SceneDoc& doc, int32_t mesh);

 private:
  void Sample(int32_t j, double& sample, int32_t& lines, bool& sawLine);
  void ExamineColumns(const char* p, size_t n);
  void Plan(const LidarOptions& o);
  void Point(const double* v, int n);
  void Grow();
  void Recenter();

  std::string path_, error_;
  int fd_ = -1;
  int64_t size_ = 0;
  double estimate_ = 0;
  bool hasColor_ = false;
  double sampledScale_ = 1.0, scale_ = 1.0;
  double worldSize_ = 0;
  double ratio_ = 0;
  bool thin_ = false;
  uint8_t pattern_[256] = {};
  int32_t index_ = 0;
  bool needXform_ = false;
  Transform xform_, xforms_[3];
  bool recenter_ = false;
  ListHdr* vtx_ = nullptr;
  ListHdr* color_ = nullptr;
  int64_t cap_ = 0;
  int32_t count_ = 0, colorCount_ = 0;
  bool tooMany_ = false;
  Vector lo_{1e30, 1e30, 1e30}, hi_{-1e30, -1e30, -1e30}, offset_{0, 0, 0};
  bool succeeded_ = false;
  std::atomic<bool> finished_{false};
  std::unique_ptr<ThreadHandle> thread_;
  LidarOptions options_;
};

// Reads the file into the given mesh (its geometry replaced) or, when mesh is
// null or negative, a new one, through the settings dialog of the installed
// hooks (headless: the remembered choices and the preferences). True with the
// mesh number written back when points were read; false on a missing or
// empty file, a short read or Cancel, and the caller abandons its group.
bool ReadLidar(SceneDoc& doc, const char* path, int32_t* mesh = nullptr);

// While one lives on a thread, ReadLidar there asks nobody: the scripts read
// with the remembered settings and the preferences' budget, as batch runs do.
class LidarQuietScope {
 public:
  LidarQuietScope();
  ~LidarQuietScope();
  LidarQuietScope(const LidarQuietScope&) = delete;
  LidarQuietScope& operator=(const LidarQuietScope&) = delete;
  static bool Active();
};

// Why the last ReadLidar on this thread failed ("" when it did not).
const std::string& LastLidarError();

}  // namespace zv
