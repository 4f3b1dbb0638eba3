// Key curves of animated parameters: a scene list of GenKey records sorted by
// frame, read between keys through natural cubic splines that break into
// independent pieces at break keys, and keyed and unkeyed through the
// database (every change recorded for undo; callers keep a group open).
#pragma once

#include <cstdint>
#include <memory>

class SceneDb;

// One key; also its layout in scene files.
struct GenKey {
  double val[3];    // components; a curve of N components uses the first N
  int32_t frame;
  int32_t keytype;  // kBreakKey ends one spline piece and starts the next
};
static_assert(sizeof(GenKey) == 32, "GenKey is stored as 32 bytes");

// Key types (GenKey::keytype, FOVKey::keytype and the key type of a channel
// key): a spline key, or a linear key that breaks the spline.
enum GenKeyType : int32_t { kSplineKey = 0, kBreakKey = 1 };

// DeleteKeys flags.
constexpr int32_t kDelKeysFromFrame = 4;  // every key at the frame or later
constexpr int32_t kDelKeysAll = 8;        // every key

// Reader and writer of one key list, built for one use and dropped. Set db,
// nc and the path, then Load (GenKeyCurveSub: set keys and nkeys, or Load).
class GenKeyCurve {
 public:
  GenKeyCurve() { Init(); }
  // A curve of nc components over the list at (tab, row, attr), loaded.
  GenKeyCurve(SceneDb* db, int32_t nc, int32_t tab, int32_t row, int32_t attr);
  GenKeyCurve(const GenKeyCurve&) = delete;
  GenKeyCurve& operator=(const GenKeyCurve&) = delete;
  virtual ~GenKeyCurve() = default;

  // Empty: no database, no components, no path, no cache.
  void Init();
  // Releases the spline cache.
  void Free();
  // Re-reads the key count and first key from the database and drops the
  // spline cache; call after any change to the list made elsewhere.
  void Load();
  // Builds the spline cache (the evaluators do it on demand).
  void BuildSplines();

  double Eval1(int32_t frame);
  void Eval2(int32_t frame, double* out2);
  void Eval3(int32_t frame, double* out3);

  // Sets the key at the frame (missing components are 0; the key type is kept,
  // or taken from the key before, or from the default element for a new first
  // key); answers the key's index.
  int32_t SetKey1(int32_t frame, double v0);
  int32_t SetKey2(int32_t frame, double v0, double v1);
  int32_t SetKey3(int32_t frame, double v0, double v1, double v2);

  // Deletes every key (kDelKeysAll), the keys at the frame and later
  // (kDelKeysFromFrame) or the key at the frame. With keepOne, a list left
  // empty gets one key at frame 0 with the default values, and the answer is
  // 1; else 0.
  int32_t DeleteKeys(int32_t frame, int32_t flags, bool keepOne);

  bool CacheBuilt() const { return nknots > 0; }

  SceneDb* db;
  int32_t nc;       // components, 1 to 3
  int32_t tab, row, attr;
  int32_t nkeys;    // as of the last Load
  const GenKey* keys;  // first key as of the last Load; null when there are none

 protected:
  // The list path with an element index: (tab, row, attr[, sub], elem).
  virtual int32_t Path(int32_t* p, int32_t elem) const;
  void Eval(int32_t frame, double* out, int32_t n);
  int32_t SetKey(int32_t frame, const double* v);
  void DropCache() { nknots = 0; }

 private:
  int32_t FindKey(int32_t frame) const;   // index of the key at the frame, or -1
  // First key with a greater frame (orAt: or the same); nkeys when none.
  int32_t FirstAfter(int32_t frame, bool orAt) const;
  void GetElem(int32_t elem, GenKey& k) const;
  void SetElem(int32_t elem, const GenKey& k);

  // Spline cache, one block: knot frames, then per component the values and
  // second derivatives, then per knot the break flag and segment index.
  std::unique_ptr<double[]> cache;
  int32_t nknots = 0;
  int64_t capdoubles = 0;
  double* kx = nullptr;
  double* ky[3] = {};
  double* ky2[3] = {};
  int32_t* kbreak = nullptr;
  int32_t* kseg = nullptr;
};

// The same for key lists one level deeper: (tab, row, attr, sub).
class GenKeyCurveSub : public GenKeyCurve {
 public:
  GenKeyCurveSub() = default;
  GenKeyCurveSub(SceneDb* db, int32_t nc, int32_t tab, int32_t row, int32_t attr, int32_t sub);

  int32_t sub = -1;

 protected:
  int32_t Path(int32_t* p, int32_t elem) const override;
};
