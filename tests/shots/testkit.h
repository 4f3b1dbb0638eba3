// Helpers of the shots tests: small images whose pixels encode their frame,
// and a scripted reader that counts reads, delays them and fails on cue.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "imageio/reader.h"
#include "imaging/imgbuf.h"
#include "shots/fetchreq.h"
#include "shots/framecache.h"
#include "support/tempdir.h"

// A w x h 24-bit image whose first pixel holds the frame (low byte, high byte).
inline ImgBuffer* FrameImage(int frame, int w = 8, int h = 4) {
  auto* img = new Generic24(w, h, nullptr);
  uint8_t row[3 * 64] = {};
  row[0] = static_cast<uint8_t>(frame & 255);
  row[1] = static_cast<uint8_t>((frame >> 8) & 255);
  row[2] = 7;
  img->PutRow8(0, 0, std::min(w, 64), row);
  img->SetFrame(frame);
  return img;
}

// The frame a FrameImage holds; -1 for any other image.
inline int ImageFrame(ImgBuffer* img) {
  if (!img || img->Wid() < 1) return -1;
  uint8_t px[3];
  img->GetRow8(0, 0, 1, px);
  if (px[2] != 7) return -1;
  return px[0] | (px[1] << 8);
}

// A reader of FrameImages: counts reads per frame, tracks the most reads at
// once, waits for a gate or a delay, and fails the frames it is told to.
class ScriptedReader final : public Reader {
 public:
  int Open(Str&) override { return 1; }
  int Width() override { return 8; }
  int Height() override { return 4; }
  double FrameRate() override { return 24; }
  double Aspect() override { return 2; }
  int FrameCount() override { return 1000; }
  int ReaderKind() override { return RDR_IFL; }
  bool AllowsConcurrentReads() override { return concurrent; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions*, Str* err) override {
    const int now = ++active;
    int seen = maxActive.load();
    while (now > seen && !maxActive.compare_exchange_weak(seen, now)) {
    }
    ++reads;
    {
      std::lock_guard<std::mutex> g(lock);
      ++perFrame[frame];
      order.push_back(frame);
    }
    if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    while (gate.load()) std::this_thread::yield();
    ImgBuffer* img = nullptr;
    bool fail, memFail;
    {
      std::lock_guard<std::mutex> g(lock);
      fail = failing.count(frame) > 0 || failAll;
      memFail = memoryFailures > 0;
      if (memFail) --memoryFailures;
    }
    if (memFail) {
      if (err) err->Assign("Not enough memory for the image");
    } else if (fail) {
      if (err) err->Assign("Cannot open the frame");
    } else {
      img = FrameImage(frame, w, h);
    }
    --active;
    return img;
  }
  int ReadsOf(int frame) {
    std::lock_guard<std::mutex> g(lock);
    auto it = perFrame.find(frame);
    return it == perFrame.end() ? 0 : it->second;
  }

  bool concurrent = true;
  int w = 8, h = 4;
  int delayMs = 0;
  std::atomic<bool> gate{false};
  std::atomic<int> reads{0};
  std::atomic<int> active{0};
  std::atomic<int> maxActive{0};
  std::mutex lock;
  std::map<int, int> perFrame;
  std::vector<int> order;
  std::set<int> failing;
  bool failAll = false;
  int memoryFailures = 0;
};

// Sets the image-memory limit for one test and restores it.
class LimitScope {
 public:
  explicit LimitScope(int64_t bytes) : old_(ImageMemoryLimitBytes()) {
    SetImageMemoryLimit(bytes);
    ResetImageMemoryPressure();
  }
  ~LimitScope() {
    ResetImageMemoryPressure();
    SetImageMemoryLimit(old_);
  }

 private:
  int64_t old_;
};

// A still made by ImageMagick: 8-bit or 16-bit colour with varied rows; the
// path, or empty when it cannot be made.
inline std::string MakeStill(const TempDir& dir, const char* name, int w, int h, int depth) {
  const std::string p = dir.File(name);
  char cmd[600];
  std::snprintf(cmd, sizeof cmd,
                "convert -size %dx%d xc:black -channel R -fx 'i/w' -channel G -fx '(j*7 %% 11)/11' "
                "-channel B -fx '((i*j) %% 5)/5' +channel -depth %d '%s'",
                w, h, depth, p.c_str());
  return std::system(cmd) == 0 ? p : std::string();
}

// A plain request for a frame.
inline void PlainRequest(FetchRequest& r, int frame) {
  FetchRequest blank;
  CopyFetchRequest(r, blank);
  r.frame = frame;
}

// ---- a document with shots ----
#include "foundation/crash.h"
#include "prefs/testkit.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotaxs.h"

// A document with its tables, factory preferences and the program's shot
// hooks, so that new shots get full preprocessing defaults and shot caches.
class ShotDocScope {
 public:
  ShotDocScope() {
    Unrecorded(doc, [&] {
      for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
    });
    previous_ = SetShotHooks(&hooks_);
  }
  ~ShotDocScope() {
    doc.Teardown();
    doc.shot_caches.reset();
    SetShotHooks(previous_);
  }
  // A new shot in its own undo step; answers its row.
  int32_t AddShot(const char* name = "") {
    int32_t s = -1;
    doc.BeginUndo();
    NewShot(doc, &s);
    if (name && *name) {
      doc.SetString(name, A_SHOT, s, SHOT_NAME);
      doc.PutUndo(new UndoReloadShots(&doc, 1));  // redo reloads after the name is back
      ReloadAllShots(doc);
    }
    doc.AcceptUndo("New Shot");
    return s;
  }
  // Changes made without undo.
  template <class F>
  void Edit(F f) {
    Unrecorded(doc, f);
  }
  // Shot s reads the sequence whose first file is name: frames 0 .. frames - 1
  // of the given image aspect (without undo).
  void SetSequence(int32_t s, const std::string& name, int32_t frames, double aspect) {
    Edit([&] {
      doc.SetString(name.c_str(), A_SHOT, s, SHOT_NAME);
      doc.SetInt(0, A_SHOT, s, SHOT_START);
      doc.SetInt(frames - 1, A_SHOT, s, SHOT_END);
      doc.SetInt(frames, A_SHOT, s, SHOT_FRAMECNT);
      doc.SetDouble(aspect, A_SHOT, s, SHOT_ASPECT);
    });
  }
  ShotCacheTable& Table() { return DocShotCacheTable(doc); }

  ScopedPrefs prefs;
  SceneDoc doc;

 private:
  PrepShotHooks resets_;
  ShotCacheHooks hooks_{resets_};
  ShotHooks* previous_ = nullptr;
};

// Counts internal-error reports and goes on, for one scope.
class CountingCrashHook final : public CrashHook {
 public:
  CountingCrashHook() : previous_(SetCrashHook(this)) {}
  ~CountingCrashHook() override { SetCrashHook(previous_); }
  CrashAnswer Report(const char* text) override {
    texts.emplace_back(text);
    return CrashAnswer::Continue;
  }
  std::vector<std::string> texts;

 private:
  CrashHook* previous_;
};
