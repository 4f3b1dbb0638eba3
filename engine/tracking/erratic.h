// Erratic-tracker detection: the trackers of one object whose motion between
// two frames disagrees with the epipolar geometry the other trackers agree on.
// Grid frames of the shot are paired while they share enough trackers; many
// small random fundamental-matrix kernels are fitted to each pair, and every
// good kernel votes on the trackers under test. Random draws happen on the
// calling thread in a fixed order and only the votes run in parallel, so the
// result does not depend on the workers or the batch size.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/rrand48.h"

class SceneDoc;
class ErraticDetector;

// Evaluates jobs first .. first + count - 1 of the detector's job list.
class ErraticTask : public ParallelTask {
 public:
  explicit ErraticTask(ErraticDetector& det) : det_(det) {}
  void Run(int first, int count, int worker) override;

 private:
  ErraticDetector& det_;
};

class ErraticDetector {
 public:
  ErraticDetector(SceneDoc& doc, int32_t object);
  ~ErraticDetector();
  ErraticDetector(const ErraticDetector&) = delete;
  ErraticDetector& operator=(const ErraticDetector&) = delete;

  // "$value;" sets the current value, each key character after it takes it.
  void SetOptions(const char* text);
  // Appends the erratic trackers' indexes, replaces report; answers their count.
  int32_t Run(std::vector<int32_t>& result, std::string& report);

  // The pool that evaluates kernels (default: the process-wide one; null:
  // evaluation inline on the caller).
  ParallelTaskPool* pool;

  // Settings (option keys in comments).
  int32_t first, last;     // 0, 1
  int32_t step = 5;        // s
  int32_t drop = 3;        // d
  int32_t k = 12;          // k
  int32_t K = 20;          // K
  double badShare = 0.5;   // b (percent in the options)
  double accuracy = 1.0;   // r
  double hit = 8.0;        // h
  double repeat = 0.02;    // o
  double faceFov = 100.0;  // v
  double jobsPerWorker = 24.0;  // S
  int32_t debug = 0;       // D

  // Derived when the run starts.
  int32_t minPool = 0, required = 0, randomFrom = 0, batch = 0, badThreshold = 0;
  int32_t ntrk = 0, ngrid = 0;
  double faceTan = 0.0;
  // Good and bad kernels of the run, and the vote histogram (K + 1 bins).
  int64_t goodKernels = 0, badKernels = 0;
  std::vector<int32_t> histogram;
  // The grid frame pairs tested, in order (for comparisons).
  std::vector<std::pair<int32_t, int32_t>> pairs;

  // C(n, m) rounded; values beyond 32 bits are clamped (and noted).
  int32_t Binomial(int32_t n, int32_t m);

 private:
  friend class ErraticTask;
  struct Track {
    int32_t tracker, position;
    int32_t partner = -1, partnerStart = -1;
    int32_t badPairs = 0;
  };
  struct Job {
    int32_t a, b;
    int32_t kernel;  // offset of its k positions in kernels_
    int32_t entryFirst, entryCount;
  };
  struct Entry {
    int32_t position, a, b;
    std::atomic<int32_t> votes{0};
    Entry(int32_t p, int32_t ga, int32_t gb) : position(p), a(ga), b(gb) {}
    Entry(const Entry& o) : position(o.position), a(o.a), b(o.b), votes(o.votes.load()) {}
  };

  void Clamp();
  void Derive();
  void Gather(int32_t pos);
  void ProjectFace(int32_t face);
  bool ProcessGrid(int32_t g);
  bool TestPair(int32_t g, int32_t c, const std::vector<int32_t>& common, int32_t tstcnt);
  void Generate(int32_t g, int32_t c, const std::vector<int32_t>& pool, const std::vector<int32_t>& tested);
  void Flush();
  void Evaluate(const Job& job);
  void Common(int32_t g, int32_t i, std::vector<int32_t>& out) const;
  bool Check(bool cond, const char* text);
  double Next();

  SceneDoc& doc_;
  int32_t object_;
  int32_t shot_;
  int32_t width_;
  int32_t vr_;
  double invAspect_;
  bool ran_ = false;

  std::vector<uint8_t> valid_, savedValid_;
  std::vector<double> points_;  // 2 per entry
  std::vector<double> dirs_;    // 3 per entry, 360-degree shots
  std::vector<Track> tracks_;
  std::vector<Job> jobs_;
  std::vector<int32_t> kernels_;
  std::vector<Entry> cumulus_;
  std::vector<int32_t> partnerCount_;
  std::atomic<int32_t> batchBad_{0};
  int64_t travelSum_ = 0, travelCount_ = 0;
  std::string notes_;    // clamped settings
  std::string failure_;  // the failed internal check, if any
  RRand48 rng_;
  // Scratch of the calling thread.
  std::vector<int32_t> common_, eval_, others_, chunkPool_, chunk_, draw_;
  std::vector<int64_t> chosen_;
};
