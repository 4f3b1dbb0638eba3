// The rotating-camera lens solver: a camera that only turns about its own
// centre. The shot is split into hops; one rotation per hop explains the
// viewing directions of the trackers both ends share, and the misfit measures
// the lens. A shot that turns a full circle adds a closure term from trackers
// linked across the seam, found by blip-density maps and a nearest-neighbour
// match after an affine alignment. Works on copies of the tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lens/lenssolver.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

class ParallelTaskPool;

// The scene side of the solver: trackers and blips read once, results written back.
class StellarScene {
 public:
  virtual ~StellarScene() = default;
  virtual int32_t TrackerCount() = 0;
  // Tracker row of list entry i and its link (-1 none).
  virtual int32_t TrackerRow(int32_t i) = 0;
  virtual int32_t TrackerLink(int32_t i) = 0;
  // The position at a shot frame when the tracker is tracked there.
  virtual bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) = 0;
  // The blips of a shot frame: their count (0 without a list) and the address
  // of the first blip's u, v (single precision) with the byte step between
  // blips. Called from several workers at once.
  virtual int32_t Blips(int32_t frame, const float*& uv, int32_t& stepBytes) = 0;
  // Sets a tracker's link to another tracker (rows as read at construction).
  virtual void SetLink(int32_t tracker, int32_t other) = 0;
  // The camera's seed position at a frame.
  virtual void SeedPosition(int32_t frame, double pos[3]) = 0;
  // Replaces the solved path by keys at the given frames and interpolates.
  virtual void WritePath(const std::vector<int32_t>& frames, const std::vector<Transform>& poses) = 0;
  virtual double WorldSize() = 0;
  // Marks a tracker solved far away at p.
  virtual void WriteFarTracker(int32_t tracker, const double p[3]) = 0;
};

class Stellar;

struct StellarTracker {
  Stellar* solver = nullptr;
  int32_t tracker = -1;
  int32_t frames = 0;
  std::vector<uint8_t> valid;
  std::vector<double> pos;  // x, y per frame
  int32_t link = -1;
  int32_t partner = -1;       // -2: seen on both sides of the seam
  int32_t matchPartner = -1;
  int32_t hasDir = 0;
  double dir[3] = {0, 0, 0};

  bool ValidAt(int32_t f) const { return f >= 0 && f < frames && valid[f]; }
  double X(int32_t f) const { return pos[2 * static_cast<size_t>(f)]; }
  double Y(int32_t f) const { return pos[2 * static_cast<size_t>(f) + 1]; }
  // Removes a rolling shutter's skew from the copied positions.
  void RemoveRolling(double fraction);
};

struct StellarHop {
  int32_t f0 = 0, f1 = 0;
  Matrix3x3 rotation;
  double err = 0.0;
  double count = 0.0;
  StellarHop() { rotation.SetIdentity(); }
};

struct StellarJourney {
  std::vector<std::unique_ptr<StellarHop>> hops;
  Matrix3x3 closure;
  double err = 0.0;
  double count = 0.0;
  StellarJourney() { closure.SetIdentity(); }
};

// Per-worker scratch of the hop solves, sized for every tracker once.
struct StellarWork {
  int32_t capacity = 0;
  Matrix a, bx, by, bz, x, y, z;
  Matrix3x3 n, u, v;
  Matrix d;
  std::vector<double> rays0, rays1;  // three per row
  explicit StellarWork(int32_t rows = 0);
};

// Six numbers mapping (x, y) to (a0 x + a1 y + a2, a3 x + a4 y + a5).
struct StellarAffine {
  double a[6] = {1, 0, 0, 0, 1, 0};
  void Map(double x, double y, double& u, double& v) const {
    u = a[0] * x + a[1] * y + a[2];
    v = a[3] * x + a[4] * y + a[5];
  }
};

// The trackers seen at one frame, sorted by v.
struct StellarMatchList {
  struct Item {
    double u, v;
    int32_t index;
  };
  std::vector<Item> items;
  int32_t frame = 0;
  int32_t lo = 0, hi = 0;
  double range = 0.0;
  int32_t links = 0;
  static StellarMatchList Build(const Stellar& s, int32_t f, const StellarAffine* affine, double range);
};

// A blip-density map with 64-byte aligned rows.
class StellarLoopMap {
 public:
  StellarLoopMap(Stellar& s, int32_t cols, int32_t rows);
  StellarLoopMap(const StellarLoopMap&) = delete;
  StellarLoopMap& operator=(const StellarLoopMap&) = delete;
  void Fill(int32_t f);
  // Sum of |this - o| over the cells, column sums first, in column order.
  double Difference(const StellarLoopMap& o);
  float At(int32_t r, int32_t c) const { return grid_.get()[static_cast<size_t>(r) * stride + c]; }

  Stellar& solver;
  int32_t cols, rows, stride, lastCol, lastRow;

 private:
  struct Free {
    void operator()(void* p) const;
  };
  std::unique_ptr<float, Free> grid_;
  std::unique_ptr<double, Free> colSums_;
};

class Stellar : public QyLensSolver {
 public:
  // frameCount: the shot's frames from firstFrame; the trackers are read from
  // the scene at once (none without a scene). pool: the worker pool of the
  // parallel steps (null: the process-wide one).
  Stellar(int32_t frameCount, int32_t firstFrame, StellarScene* scene = nullptr,
          ParallelTaskPool* pool = nullptr);
  ~Stellar() override;

  int32_t frameCount = 0;
  int32_t trackerCount = 0;
  std::vector<std::unique_ptr<StellarTracker>> trackers;
  double rolloff = 0.8;
  int32_t goes360 = 0;
  double weight360 = 1.0;
  int32_t maxalternate = 15;
  int32_t mapgx = 256, mapgy = 128;
  double umatchrng = 0.02, vmatchrng = 0.02;
  double umatchrngfin = 0.007, vmatchrngfin = 0.007;
  int32_t targetframe = -1;
  std::vector<std::unique_ptr<StellarJourney>> journeys;
  std::vector<StellarHop*> hops;
  std::vector<StellarWork> work;
  std::vector<uint8_t> hasOrientation;
  std::vector<Transform> orientation;
  Transform sceneTurn;
  std::string message;

  void GetTrackers(std::vector<int32_t>& out) const override;
  double ErrorRms() override;
  KdvHold GetAttr(KdvInterp* interp, const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value) override;

  void Setup();
  void BuildJourney();
  // False (nothing added) when a moved boundary would leave 0 .. targetframe.
  bool AddAlternateJourney(const StellarJourney& j, int32_t shift);
  double SolveHop(StellarWork& w, int32_t a, int32_t b, Matrix& m, bool usePartner, double& count) const;
  void CloseJourney(StellarJourney& j, StellarWork& w) const;
  void ChainPath();
  void SetFrameOrientation(int32_t f, const Matrix& r);
  void WritePath();
  void SaveDirections();
  void WriteTrackers();
  void RemoveRolling(double fraction);

  // The loop frame from the blip maps, or -1.
  int32_t FindLoop();
  // Links the trackers seen at a to those seen at b; the number of links made.
  int32_t Match(int32_t a, int32_t b);
  StellarAffine FitAffine(int32_t a, const StellarMatchList& r) const;
  StellarMatchList MatchPass(int32_t a, StellarMatchList& r, const StellarAffine* affine);

  // The ray of a copied position (centre and tilt, not the aim).
  void Ray(double x, double y, double out[3]) const;
  int32_t Workers() const;
  StellarScene* Scene() const { return scene_; }
  void RunTask(class ParallelTask& task, int32_t count) const;
  // The solver's own script methods; false when the name and count are not taken.
  const std::vector<StellarHop*>& SolveList() const { return solveList_; }
  bool CallStellar(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc, int32_t line,
                   KdvHold& result);

 protected:
  bool CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                int32_t line, KdvHold& result) override;

 private:
  StellarScene* scene_;
  ParallelTaskPool* pool_;
  // Every hop once: a second set-up lists the earlier hops twice in `hops`.
  std::vector<StellarHop*> solveList_;
  void PairLinkedTrackers();
  void EnsureWork();
};
