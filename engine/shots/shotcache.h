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
#include "scene/doc.h"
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
  // The scene that holds the shot, or null for a record made from files alone:
  // then frames are fetched with plain requests.
  const SceneDb* db = nullptr;
  const ShotFiles files;  // fixed while the record lives: other threads read it
  Reader* reader = nullptr;
  std::unique_ptr<Fetcher> fetcher;
};
using ShotCacheRef = std::shared_ptr<ShotCache>;

// An empty name: a NullReader; otherwise the reader pool's reader.
Reader* OpenShotReader(const Str& name);
// The pooled reader of a stored file name, in whatever form the scene holds it.
Reader* AcquireShotReader(const Str& name);
// As above; with a scene, a missing file of a shot opens as an EmptyReader of
// the size last seen (preference keepMissingRez).
Reader* OpenShotReader(const SceneDb* db, int32_t shot, const Str& name);
// True when the record's reader is still for the name and its file is unchanged.
bool ShotReaderValid(ShotCache& cache, const Str& name);

class ShotCacheTable final : public DocShotCaches {
 public:
  explicit ShotCacheTable(FetcherSettings settings = FetcherSettingsFromPrefs()) : settings_(settings) {}
  // The table of a document: records read the shots of its scene.
  explicit ShotCacheTable(SceneDoc* doc, FetcherSettings settings = FetcherSettingsFromPrefs())
      : settings_(settings), doc_(doc) {}
  ~ShotCacheTable() override { ClearShotCaches(); }
  void Clear() override { ClearShotCaches(); }
  SceneDoc* Doc() const { return doc_; }

  // A counted reference to a shot's record; null outside the table.
  ShotCacheRef At(int32_t shot);
  int32_t Count();
  // Rebuilds the table for the shots given in row order: records of unchanged
  // shots (same stamp, valid reader) keep their reader, fetcher and cache.
  void ReloadAllShots(const std::vector<ShotFiles>& shots);
  void ReloadAllShots(const SceneDb& db) { ReloadAllShots(ReadShotFiles(db)); }
  // The document's shots (nothing without a document).
  void ReloadAllShots();
  // Reopens one shot; its old record ends after its last user.
  ShotCacheRef ReloadShot(int32_t shot, const ShotFiles& files);
  // Reopens one shot of the document from its row.
  ShotCacheRef ReloadShot(int32_t shot);
  void ClearShotCaches();

 private:
  ShotCacheRef MakeRecord(int32_t shot, const ShotFiles& files);

  FetcherSettings settings_;
  SceneDoc* doc_ = nullptr;
  std::mutex lock_;
  std::vector<ShotCacheRef> slots_;
};

// The plain (early-stage) request of a shot frame: source frame (halved for
// interlace modes 1 and 2), depth and range adjustment.
void BasicShotRequest(const ShotFiles& files, int32_t frame, FetchRequest& out);
// The document's table, made on first use.
ShotCacheTable& DocShotCacheTable(SceneDoc& doc);
// Drops every record of the document's table and opens its shots afresh (a new
// disk-cache depth, say): no cached frame survives.
void RebuildShotCaches(SceneDoc& doc);

// The early-stage request of a shot frame: from the shot's settings when the
// record has a scene, else BasicShotRequest.
void ShotFrameRequest(ShotCache& cache, int32_t frame, int32_t stage, FetchRequest& out);
void ShotFrameRequest(ShotCache& cache, int32_t frame, int32_t stage, bool rawCaching, FetchRequest& out);
// The image of a shot frame (with the late stage under raw caching); an empty
// 1920 x 1080 image when nothing came.
ImgBuffer* FetchShotFrame(ShotCache& cache, int32_t frame);
ImgBuffer* FetchShotFrameAt(ShotCacheTable& table, int32_t shot, int32_t frame);
// Size of the shot's images: the lowest cached frame's, else its first
// frame's (1920 x 1080 without a fetcher).
void ShotImageSize(ShotCache& cache, int32_t& width, int32_t& height);
// Queue without waiting; see Fetcher::RequestFrame and PrefetchFrame.
bool RequestShotFrame(ShotCache& cache, int32_t frame);
bool PrefetchShotFrame(ShotCache& cache, int32_t frame);
