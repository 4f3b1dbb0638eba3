// The scene document's shot caches: one record per shot with its reader and
// fetcher. Records are counted: a thread fetching through a record keeps it,
// its fetcher and its reader alive, so reloading or clearing the table never
// frees a fetcher somebody waits on; the old record ends after its last user.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/str.h"
#include "imageio/reader.h"
#include "shots/fetcher.h"

class SceneDb;
class ImgBuffer;

// What ties a record to its shot's files.
struct ShotFiles {
  int64_t stamp = 0;  // SHOT_RUID
  Str name;           // SHOT_NAME
  Str alphaName;      // SHOT_ALPHANAME
  int32_t start = 0;
  int32_t end = 0;
  int32_t interlace = 0;
  int32_t srcDepth = 0;
  double rangeAdjust = 0;
};

// The files of every SHOT row of a scene, in row order.
std::vector<ShotFiles> ReadShotFiles(const SceneDb& db);

class ShotCache {
 public:
  ShotCache(int32_t shot, const ShotFiles& files);
  ~ShotCache();
  ShotCache(const ShotCache&) = delete;
  ShotCache& operator=(const ShotCache&) = delete;

  // Opens the reader for the record's names and builds a new fetcher.
  Fetcher* Reopen(const FetcherSettings& settings);

  std::atomic<int32_t> shot;
  const ShotFiles files;  // fixed while the record lives: other threads read it
  Reader* reader = nullptr;
  std::unique_ptr<Fetcher> fetcher;
};
using ShotCacheRef = std::shared_ptr<ShotCache>;

// An empty name: a NullReader; otherwise the reader pool's reader.
Reader* OpenShotReader(const Str& name);
// True when the record's reader is still for the name and its file is unchanged.
bool ShotReaderValid(ShotCache& cache, const Str& name);

class ShotCacheTable {
 public:
  explicit ShotCacheTable(FetcherSettings settings = FetcherSettingsFromPrefs()) : settings_(settings) {}
  ~ShotCacheTable() { ClearShotCaches(); }

  // A counted reference to a shot's record; null outside the table.
  ShotCacheRef At(int32_t shot);
  int32_t Count();
  // Rebuilds the table for the shots given in row order: records of unchanged
  // shots (same stamp, valid reader) keep their reader, fetcher and cache.
  void ReloadAllShots(const std::vector<ShotFiles>& shots);
  void ReloadAllShots(const SceneDb& db) { ReloadAllShots(ReadShotFiles(db)); }
  // Reopens one shot; its old record ends after its last user.
  ShotCacheRef ReloadShot(int32_t shot, const ShotFiles& files);
  void ClearShotCaches();

 private:
  FetcherSettings settings_;
  std::mutex lock_;
  std::vector<ShotCacheRef> slots_;
};

// The plain (early-stage) request of a shot frame: source frame (halved for
// interlace modes 1 and 2), depth and range adjustment.
void BasicShotRequest(const ShotFiles& files, int32_t frame, FetchRequest& out);
// The image of a shot frame; an empty 1920 x 1080 image when nothing came.
ImgBuffer* FetchShotFrame(ShotCache& cache, int32_t frame);
ImgBuffer* FetchShotFrameAt(ShotCacheTable& table, int32_t shot, int32_t frame);
// Size of the shot's images: the lowest cached frame's, else its first
// frame's (1920 x 1080 without a fetcher).
void ShotImageSize(ShotCache& cache, int32_t& width, int32_t& height);
// Queue without waiting; see Fetcher::RequestFrame and PrefetchFrame.
bool RequestShotFrame(ShotCache& cache, int32_t frame);
bool PrefetchShotFrame(ShotCache& cache, int32_t frame);
