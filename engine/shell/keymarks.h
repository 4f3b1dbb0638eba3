// What the time bar marks along its edges: the key strip and key triangles
// of the current item, the axis-lock line and the solver's begin and end, and
// the play-range triangles. Rules only; the window draws them.
#pragma once

#include <cstdint>
#include <vector>

#include "prefs/colors.h"
#include "uikit/dingbat.h"

class SceneDoc;

// Panels that change what is marked.
enum : int32_t { TBP_LENS = 3, TBP_SOLVER = 4, TBP_FEATURES = 7, TBP_ROTO = 8 };

// Strip colour of a tracker's history flags; -1 for none (the null brush).
int32_t KeyStateColor(int32_t flags);
// A tracker frame's flags: unlocked trackers add 2 when enabled, and a
// disabled frame keeps only its jump bit (as 0x40) and shows no key.
int32_t TrackerFrameFlags(int32_t historyFlags, bool locked, bool enabled);
inline bool TrackerFlagsKey(int32_t flags) { return (flags & 8) != 0; }

// The object the marks examine (the current camera or moving object when the
// follow-selection preference is on, else the active object).
int32_t ExaminedObject(SceneDoc& doc);
// The root of the examined object (the active object's root when the
// examined one is not a root itself).
int32_t AxisLockRoot(SceneDoc& doc);

// Whether the object has a key at f: on the Lens panel its field-of-view
// key (seed samples without solved ones or with "Show Seed Paths"), else
// its path key.
bool ObjectKeyAt(const SceneDoc& doc, int32_t o, int32_t f, bool lensPanel);

// A run of frames [first, last] inclusive.
struct FrameRun {
  int32_t first, last;
  bool operator==(const FrameRun& o) const { return first == o.first && last == o.last; }
};
// Runs of frames a..b whose axis-lock word of the object has the hold bit.
std::vector<FrameRun> AxisLockRuns(const SceneDoc& doc, int32_t o, int32_t a, int32_t b);
// Runs of frames a..b where pred holds.
template <typename Pred>
std::vector<FrameRun> FrameRuns(int32_t a, int32_t b, Pred pred) {
  std::vector<FrameRun> out;
  for (int32_t f = a; f <= b; ++f) {
    if (!pred(f)) continue;
    if (!out.empty() && out.back().last == f - 1)
      out.back().last = f;
    else
      out.push_back({f, f});
  }
  return out;
}

// A solver line: frame and colour entry.
struct SolverLine {
  int32_t frame, color;
};
// The begin and end lines of the object (automatic ends in their own colours).
void SolverLines(const SceneDoc& doc, int32_t o, SolverLine& begin, SolverLine& end);

// The frames examined for marks: tick range, no negative frames, below the
// owning shot's length.
void MarkFrameRange(int64_t tickFirst, int64_t tickLast, int32_t shotUnits, int32_t& a, int32_t& b);

// Key marks found by the subsystems that own trackers, splines, curves,
// textures and geometric-hierarchy data. The headless form has none.
class KeyMarkHooks {
 public:
  virtual ~KeyMarkHooks() = default;
  // Appends strip runs (frame, colour) and triangles (frame, colour, tall)
  // for frames a..b; answers whether it handled the current item.
  struct Strip {
    int32_t frame, color;
  };
  struct Triangle {
    int32_t frame, color;
    bool tall;
  };
  virtual void Marks(SceneDoc& doc, int32_t a, int32_t b, std::vector<Strip>& strip, std::vector<Triangle>& tri) {
    (void)doc, (void)a, (void)b, (void)strip, (void)tri;
  }
  // Frame-cache status of the active shot, one byte per footage frame; empty: not cached.
  virtual void CacheStatus(SceneDoc& doc, std::vector<uint8_t>& out) {
    (void)doc;
    out.clear();
  }
  // Per-frame colour entries of the tracker count for a..b; empty: no count.
  virtual void TrackerCountColors(SceneDoc& doc, int32_t a, int32_t b, std::vector<int32_t>& out) {
    (void)doc, (void)a, (void)b;
    out.clear();
  }
};
KeyMarkHooks* SetKeyMarkHooks(KeyMarkHooks* hooks);
KeyMarkHooks& CurrentKeyMarkHooks();

// The marks of the tracker layer and the shot caches: the key strip and key
// triangles of the active object's first selected tracker, the active shot's
// frame-cache bytes and the tracker-count grades.
class TrackerKeyMarks : public KeyMarkHooks {
 public:
  void Marks(SceneDoc& doc, int32_t a, int32_t b, std::vector<Strip>& strip, std::vector<Triangle>& tri) override;
  void CacheStatus(SceneDoc& doc, std::vector<uint8_t>& out) override;
  void TrackerCountColors(SceneDoc& doc, int32_t a, int32_t b, std::vector<int32_t>& out) override;
};

// The marks of the selected spline on the Roto panel, of the current 2-D
// curve (or one of its points), of a current GeoH object (solved runs and
// its key frames) and of the current mesh while the texture panel is open,
// for frames a..b.
void ItemKeyMarks(SceneDoc& doc, int32_t a, int32_t b, std::vector<KeyMarkHooks::Strip>& strip,
                  std::vector<KeyMarkHooks::Triangle>& tri);

// Object key triangles of the current item for frames a..b (the object rule
// of the table; trackers, splines and the rest come through the hooks).
void ObjectKeyTriangles(SceneDoc& doc, int32_t a, int32_t b, std::vector<KeyMarkHooks::Triangle>& out);

// Background colour entry per frame a..b: cache status (one byte per two
// fields of an interlaced shot), or the tracker count grades.
void TimeBarBackground(SceneDoc& doc, int32_t a, int32_t b, std::vector<int32_t>& out);

// The play-range triangle: kind 0 start (right angle bottom left), 1 end
// (bottom right); sized 6, or 24 at high DPI.
class AniMark final : public Dingbat {
 public:
  AniMark(int32_t kind, int32_t highDpi) : Dingbat(kind, highDpi) {}
  // x, y from the centre, y downward: 1 outline, 0 fill, -1 transparent.
  int32_t Region(double x, double y) const;
  int32_t ColorAt(double x, double y) const override;
  void Layout() override;
  int32_t Colors(const int32_t** indexes) const override;
  static int32_t SizeFor(int32_t highDpi) { return 6 << (2 * highDpi); }

  double h = 0, e = 0, e2 = 0;
};
AniMark& TimeBarAniMark(int32_t kind, int32_t highDpi);
