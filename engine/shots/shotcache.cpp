/*
 * Keeps counted records that join a shot's reader to the fetcher built on it, and serves frames
 * through them. Shot rows are first copied into plain file descriptions; a record opens its reader
 * and fetcher from one of these, and a frame call turns the record into a request for that
 * fetcher. The table's mutex guards the slot vector alone, so readers are opened with it free.
 * Work on a record goes through a counted reference, which lets a slot be replaced while another
 * thread still fetches.
 */
#include "shots/shotcache.h"

#include "scene/docfs.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scenedb/scene.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "scenedb/shotattr.h"
#include "scenedb/schema.h"
#include "shots/vozurdr.h"

std::vector<ShotFiles> ReadShotFiles(const SceneDb& db) {
  std::vector<ShotFiles> out;
  const int32_t n = TableRows(db, A_SHOT);
  for (int32_t s = 0; s < n; ++s) {
    ShotFiles f;
    // ReloadAllShots matches on this stamp and not on the row index, so a record can follow its
    // shot to another row.
    f.stamp = ShotRow(db, s).Ruid();
    f.name = ShotRow(db, s).Name();
    f.alphaName = ShotRow(db, s).AlphaName();
    // Scene files keep backslashes; the readers take the system's form.
    f.name.Assign(NativePath(f.name.Text()).c_str());
    f.alphaName.Assign(NativePath(f.alphaName.Text()).c_str());
    f.start = ShotRow(db, s).Start();
    f.end = ShotRow(db, s).End();
    f.interlace = ShotRow(db, s).Int(SHOT_INTLC, 0);
    f.srcDepth = ShotRow(db, s).Int(SHOT_16BITSRC, 0);
    f.rangeAdjust = ShotRow(db, s).Dbl(SHOT_RANGEADJ, 0.0);
    out.push_back(std::move(f));
  }
  return out;
}

Reader* OpenShotReader(const Str& name) { return OpenShotReader(nullptr, -1, name); }

Reader* AcquireShotReader(const Str& name) {
  Str native;
  native.Assign(NativePath(name.Text()).c_str());
  return AcquireReader(native);
}

namespace {

const char* BaseName(const char* path) {
  const char* b = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/' || *p == '\\' || *p == ':') b = p + 1;
  return b;
}

}  // namespace

// The result is not null: an empty name or a failed acquire gives a NullReader. A missing file is
// replaced by a made-up name that carries the row's size and timing. For example, 1920 x 1080 with
// reference aspect 1.5, 100 frames at rate 24 and interlace 0 gives
// empty_shot_1920_1080_1.5_100_24.
Reader* OpenShotReader(const SceneDb* db, int32_t shot, const Str& name) {
  if (name.Len() == 0) return new NullReader;
  Str use(name);
  // A name that already begins with empty_shot_ is left as it is, because it stands for no file on
  // disk and would otherwise be rebuilt from the row.
  if (db && shot >= 0 && shot < TableRows(*db, A_SHOT) &&
      std::strncmp(BaseName(name.Text()), "empty_shot_", 11) != 0 && !FileReadable(name.Text()) &&
      PrefInt(PREF_keepMissingRez, 1) != 0) {
    const int32_t w = ShotRow(*db, shot).Int(SHOT_IMGWIDTH, 0);
    const int32_t h =
        ShotRow(*db, shot).Int(SHOT_IMGHEIGHT, 0);
    if (w > 0 && h > 0) {
      const int32_t il = ShotRow(*db, shot).Int(SHOT_INTLC, 0);
      int32_t frames = ShotRow(*db, shot).FrameCount();
      if (il == 1 || il == 2) frames *= 2;
      char made[200];
      std::snprintf(made, sizeof made, "empty_shot_%d_%d_%lg_%d_%lg", w, h, ShotRow(*db, shot).RefAspect(),
                    frames, ShotRow(*db, shot).Rate());
      use.Assign(made);
    }
  }
  Reader* r = AcquireShotReader(use);
  return r ? r : new NullReader;
}

// A reader with a pool tag goes back through ReleaseReader; one without belongs to its holder
// alone and is deleted.
static void GiveBackReader(Reader* r) {
  if (!r) return;
  if (r->PoolTag())
    ReleaseReader(r);
  else
    delete r;
}

ShotCache::ShotCache(int32_t shot, const ShotFiles& files) : shot(shot), files(files) {}

// The fetcher was built on the plain reader pointer, so it must end before that reader is given
// back.
ShotCache::~ShotCache() {
  fetcher.reset();
  GiveBackReader(reader);
}

// The old fetcher ends before the reader it used is given back. The returned pointer stays owned
// by the record and dangles after the next Reopen.
Fetcher* ShotCache::Reopen(const FetcherSettings& settings) {
  Reader* old = reader;
  reader = OpenShotReader(db, shot.load(), files.name);  // acquired before the old one goes back
  // The wrapper, where there is one, takes the place of the reader, and it is this pointer that
  // GiveBackReader gets later.
  if (reader->ReaderKind() != RDR_VOZU)
    reader = WrapWithDiskCache(reader, files.name.Text(), DiskCacheSettingsFromPrefs());
  fetcher.reset();
  GiveBackReader(old);
  const int f = (files.interlace == 1 || files.interlace == 2) ? 2 : 1;
  // Both ends are divided before subtracting, because two shot frames share a source frame in
  // modes 1 and 2. Frames 3 to 8 give 8/2 - 3/2 + 1 = 4 source frames, while halving the length of
  // 6 would give 3.
  fetcher = std::make_unique<Fetcher>(reader, files.end / f - files.start / f + 1, files.name.Text(), settings);
  SepAlphaSpec alpha;
  SetupSepAlpha(alpha, reader->ReaderKind(), files.name.Text(), files.alphaName.Text(), settings.alphaSuffix.c_str());
  fetcher->SetSepAlpha(alpha);
  return fetcher.get();
}

bool ShotReaderValid(ShotCache& cache, const Str& name) {
  return cache.reader && cache.reader->IsSameFile(name) && cache.reader->IsUnchanged();
}

// The reference is copied under the lock, so it is counted before another thread can swap the slot
// away.
ShotCacheRef ShotCacheTable::At(int32_t shot) {
  std::lock_guard<std::mutex> g(lock_);
  if (shot < 0 || shot >= static_cast<int32_t>(slots_.size())) return nullptr;
  return slots_[shot];
}

int32_t ShotCacheTable::Count() {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<int32_t>(slots_.size());
}

// The slots are taken out first, so At answers null until the rebuilt vector is swapped in.
// Matching and opening run without the lock and do not hold up other callers of At.
void ShotCacheTable::ReloadAllShots(const std::vector<ShotFiles>& shots) {
  std::vector<ShotCacheRef> old;
  {
    std::lock_guard<std::mutex> g(lock_);
    old.swap(slots_);
  }
  std::vector<ShotCacheRef> next(shots.size());
  for (size_t j = 0; j < shots.size(); ++j) {
    for (auto it = old.begin(); it != old.end(); ++it) {
      if (!*it || (*it)->files.stamp != shots[j].stamp) continue;
      if (ShotReaderValid(**it, shots[j].name)) {
        next[j] = *it;
        // A matched record leaves the old list so that it cannot serve two rows, even if two rows
        // carry the same stamp.
        old.erase(it);
        break;
      }
    }
  }
  for (size_t j = 0; j < shots.size(); ++j) {
    // Tested again because a file can change while other shots are being matched and opened.
    const bool keep = next[j] && ShotReaderValid(*next[j], shots[j].name);
    if (!keep) next[j] = MakeRecord(static_cast<int32_t>(j), shots[j]);
    // A kept record may have moved to another row, and requests find their scene row by this
    // index. It is atomic because other threads may be fetching through the record.
    next[j]->shot = static_cast<int32_t>(j);
  }
  {
    std::lock_guard<std::mutex> g(lock_);
    slots_.swap(next);
  }
  old.clear();  // records still in use end with their last user
}

// The old cache is cleared here because the old record may live on with another user. The range is
// checked again under the lock, since the table can change after At; a shot outside it still gets
// a record, which no slot holds.
ShotCacheRef ShotCacheTable::ReloadShot(int32_t shot, const ShotFiles& files) {
  ShotCacheRef prev = At(shot);
  if (prev && prev->fetcher) prev->fetcher->ClearCache();
  auto rec = MakeRecord(shot, files);
  {
    std::lock_guard<std::mutex> g(lock_);
    if (shot >= 0 && shot < static_cast<int32_t>(slots_.size())) slots_[shot] = rec;
  }
  return rec;
}

ShotCacheRef ShotCacheTable::MakeRecord(int32_t shot, const ShotFiles& files) {
  auto rec = std::make_shared<ShotCache>(shot, files);
  // Must be set before Reopen, which reads the row's image size from the scene when the file is
  // missing.
  rec->db = doc_;
  rec->Reopen(settings_);
  return rec;
}

void ShotCacheTable::ReloadAllShots() {
  if (doc_) ReloadAllShots(ReadShotFiles(*doc_));
}

ShotCacheRef ShotCacheTable::ReloadShot(int32_t shot) {
  if (!doc_) return nullptr;
  std::vector<ShotFiles> all = ReadShotFiles(*doc_);
  if (shot < 0 || shot >= static_cast<int32_t>(all.size())) return nullptr;
  return ReloadShot(shot, all[shot]);
}

ShotCacheTable& DocShotCacheTable(SceneDoc& doc) {
  if (!doc.shot_caches) doc.shot_caches = std::make_unique<ShotCacheTable>(&doc);
  return static_cast<ShotCacheTable&>(*doc.shot_caches);
}

// Emptying the slots first leaves ReloadAllShots no record to keep, even where the files are
// unchanged.
void RebuildShotCaches(SceneDoc& doc) {
  ShotCacheTable& t = DocShotCacheTable(doc);
  t.ClearShotCaches();
  t.ReloadAllShots();
}

// The records move to a local vector that outlives the lock's scope, so fetchers do not end under
// the mutex.
void ShotCacheTable::ClearShotCaches() {
  std::vector<ShotCacheRef> old;
  {
    std::lock_guard<std::mutex> g(lock_);
    old.swap(slots_);
  }
}

// The blank copy clears whatever a reused request held. The interlace fields are stored before
// SourceFrame is called on the same request, because the halving depends on them. Equal source and
// output depths ask for no depth change.
void BasicShotRequest(const ShotFiles& files, int32_t frame, FetchRequest& r) {
  FetchRequest blank;
  CopyFetchRequest(r, blank);
  r.interlace = files.interlace;
  r.fieldsPerFrame = (files.interlace == 1 || files.interlace == 2) ? 2 : 1;
  r.frame = r.SourceFrame(frame);
  r.srcDepth = files.srcDepth;
  r.outDepth = files.srcDepth;
  r.rangeAdjust = files.rangeAdjust;
}

void ShotFrameRequest(ShotCache& cache, int32_t frame, int32_t stage, bool rawCaching, FetchRequest& r) {
  // Loaded once, so the range check and the request use the same row even if a reload renumbers
  // the record meanwhile.
  const int32_t shot = cache.shot.load();
  if (cache.db && shot >= 0 && shot < TableRows(*cache.db, A_SHOT))
    BuildFetchRequest(r, *cache.db, shot, frame, stage, rawCaching);
  else
    BasicShotRequest(cache.files, frame, r);
}

void ShotFrameRequest(ShotCache& cache, int32_t frame, int32_t stage, FetchRequest& r) {
  ShotFrameRequest(cache, frame, stage, LateStageActive(), r);
}

// The fetcher delivers the early stage; with raw caching on and a scene present, the late stage is
// then run here on the fetched image. The caller owns the result and must Release it.
ImgBuffer* FetchShotFrame(ShotCache& cache, int32_t frame) {
  ImgBuffer* img = nullptr;
  const bool raw = LateStageActive();  // read once: both requests agree
  if (cache.fetcher) {
    FetchRequest r;
    ShotFrameRequest(cache, frame, EARLY_STAGE, raw, r);
    img = cache.fetcher->FetchFrame(r);
  }
  if (!img) return new EmptyImgBuffer(1920, 1080);
  if (!raw || !cache.db) return img;
  FetchRequest late;
  ShotFrameRequest(cache, frame, LATE_STAGE, raw, late);
  FetchRequest* held = NewFetchRequestCopy(late);
  ImgBuffer* out = PreprocessFrame(*held, 0, img, true, 0);
  DeleteFetchRequest(held);
  // PreprocessFrame may hand back its input, whose reference then passes to the caller. A
  // different image takes over the frame number and source depth, and the input is released.
  if (out != img) {
    if (out) {
      out->SetFrame(frame);
      out->SetSourceDepth(img->SourceDepth());
    }
    img->Release();
  }
  return out;
}

ImgBuffer* FetchShotFrameAt(ShotCacheTable& table, int32_t shot, int32_t frame) {
  ShotCacheRef rec = table.At(shot);  // held while fetching
  if (!rec) return new EmptyImgBuffer(1920, 1080);
  return FetchShotFrame(*rec, frame);
}

void ShotImageSize(ShotCache& cache, int32_t& width, int32_t& height) {
  width = 1920;
  height = 1080;
  if (!cache.fetcher) return;
  width = cache.fetcher->LowestCachedWidth();
  height = cache.fetcher->LowestCachedHeight();
  // A cached width of 4 or less counts as no usable size. The first frame is then fetched in full,
  // so this call can wait on the reader.
  if (width > 4) return;
  ImgBuffer* img = FetchShotFrame(cache, cache.files.start);
  width = img->Wid();
  height = img->Hei();
  img->Release();
}

bool RequestShotFrame(ShotCache& cache, int32_t frame) {
  if (!cache.fetcher) return false;
  FetchRequest r;
  // Early stage alone: FetchShotFrame runs any late stage itself once the image has arrived.
  ShotFrameRequest(cache, frame, EARLY_STAGE, r);
  return cache.fetcher->RequestFrame(r);
}

bool PrefetchShotFrame(ShotCache& cache, int32_t frame) {
  if (!cache.fetcher) return false;
  FetchRequest r;
  ShotFrameRequest(cache, frame, EARLY_STAGE, r);
  return cache.fetcher->PrefetchFrame(r);
}
