/*
 * Collects small image patches around the tracked points of a scene's shots, taking them from
 * frames already cached, and packs them into one little-endian file that can be checked and
 * unpacked into image files. Saving goes in three stages: collection decides which patches exist
 * and where they lie, a budget step shrinks that list, and writing then fetches the pixels. No
 * pixel is read before the last stage, so sizes are estimated from patch dimensions alone.
 * Unpacking validates the whole file first and then walks the same layout again without checks.
 */
#include "features/annsave.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/fileutil.h"
#include "foundation/safefile.h"
#include "imageio/movout.h"
#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotcache.h"
#include "tracking/trkaxs.h"

namespace {

// ------------------------------------------------------------ byte order

void Put32(uint8_t* p, uint32_t v) {
  // Lowest byte first whatever the host order: 0x01020304 is stored as 04 03 02 01.
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutF(uint8_t* p, float f) {
  uint32_t v;
  // Copying the bits avoids reading a float through an integer pointer, which the language leaves
  // undefined.
  std::memcpy(&v, &f, 4);
  Put32(p, v);
}
int32_t Get32(const uint8_t* p) {
  // The bytes are widened to unsigned before shifting, because a top byte of 0x80 or more shifted
  // by 24 as a plain int would overflow into the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

// The sample count at offset 28 is what AnnFileValid and ExplodeANN loop over, so moving it means
// changing them too. The clearing first makes any header byte without a field zero.
void EncodeHeader(uint8_t* h, int64_t ruid, int64_t mach, int32_t tracks, int32_t samples) {
  std::memset(h, 0, kAnnHeaderBytes);
  std::memcpy(h, kAnnMagic, 8);
  Put64(h + 8, static_cast<uint64_t>(ruid));
  Put64(h + 16, static_cast<uint64_t>(mach));
  Put32(h + 24, static_cast<uint32_t>(tracks));
  Put32(h + 28, static_cast<uint32_t>(samples));
}

// The eight integers fill offsets 0 to 31 in the order DecodeRecord reads them, and the four
// floats follow at 32 to 47. The patch rows come directly after the record in the file.
void EncodeRecord(uint8_t* r, const AnnSample& s) {
  std::memset(r, 0, kAnnRecordBytes);
  const int32_t ints[8] = {s.tracker, s.frame, s.x0, s.y0, s.D, s.E, s.F, s.rowBytes};
  for (int i = 0; i < 8; i++) Put32(r + 4 * i, static_cast<uint32_t>(ints[i]));
  PutF(r + 32, s.cx);
  PutF(r + 36, s.cy);
  PutF(r + 40, s.hx);
  PutF(r + 44, s.hy);
}

// A record's fields, checked; false for a record no writer makes.
bool DecodeRecord(const uint8_t* r, AnnSample& s) {
  // The floats at 32 to 47 are not read back, so cx, cy, hx and hy of s keep whatever they held.
  s.tracker = Get32(r);
  s.frame = Get32(r + 4);
  s.x0 = Get32(r + 8);
  s.y0 = Get32(r + 12);
  s.D = Get32(r + 16);
  s.E = Get32(r + 20);
  s.F = Get32(r + 24);
  s.rowBytes = Get32(r + 28);
  // Bounding D and E here also bounds the pixel size that the callers compute from them, and tying
  // rowBytes to D rules out a negative or inflated row length.
  return s.D >= 1 && s.D <= kAnnMaxPatch && s.E >= 1 && s.E <= kAnnMaxPatch && s.F >= 1 && s.frame >= 0 &&
         s.tracker >= 0 && s.rowBytes == AnnRowBytes(s.D);
}

// ------------------------------------------------------------ collection

// One byte per frame, non-zero while the shot's frame cache holds the frame.
std::vector<uint8_t> CachedFrameTable(ShotCache& cache) {
  std::vector<uint8_t> table;
  // Without a fetcher the table stays empty, which Collect's all-zero test also accepts, so such a
  // shot is skipped.
  if (cache.fetcher) cache.fetcher->Cache().PresenceSnapshot(table);
  return table;
}

// What writing needs to know about one shot. inCache is a snapshot from collection time, indexed
// by frame, and it does not follow later changes of the cache.
struct ShotPart {
  int32_t shot = 0;
  ShotCacheRef cache;
  int32_t W = 0, H = 0;
  std::vector<uint8_t> inCache;
};

// Fills parts with the shots that gave at least one track, and tracks grouped by shot in the same
// order. Returns false when no track qualified.
bool Collect(SceneDoc& doc, ShotCacheTable& shots, std::vector<ShotPart>& parts, std::vector<AnnTrack>& tracks) {
  TrkAxs& axs = Trk(doc);
  const int32_t nShots = TableRows(doc, A_SHOT);
  const int32_t nTrk = axs.TNTracker();
  for (int32_t s = 0; s < nShots; s++) {
    ShotCacheRef cache = shots.At(s);
    if (!cache) continue;
    ShotPart part;
    part.shot = s;
    part.cache = cache;
    // Only cached frames are used: a shot without any is not read at all
    // (its size would come from its first frame on disk).
    part.inCache = CachedFrameTable(*cache);
    if (std::all_of(part.inCache.begin(), part.inCache.end(), [](uint8_t b) { return b == 0; })) continue;
    ShotImageSize(*cache, part.W, part.H);
    const int32_t W = part.W, H = part.H;
    if (W <= 0 || H <= 0) continue;
    // Frame aspect times H / W is the aspect of one pixel: 1.7778 at 1920 x 1080 gives about 1.0.
    // The negated comparison below also rejects NaN.
    const double pixelAspect = ShotRow(doc, s).Aspect(0.0) * H / W;
    if (!(std::fabs(pixelAspect - 1.0) <= 0.01)) continue;

    // The error filter: the upper quartile of the shot's tracker errors.
    std::vector<double> errs;
    for (int32_t t = 0; t < nTrk; t++) {
      if (axs.GetTrkShot(t) == s) errs.push_back(TrackerRow(doc, t).Error());
    }
    double threshold = 0;
    // With fewer than 10 trackers the threshold stays 0, which turns the filter off below. With 40
    // errors the index is 30, so trackers worse than the 31st smallest error are dropped.
    if (errs.size() >= 10) {
      std::sort(errs.begin(), errs.end());
      threshold = errs[static_cast<size_t>(std::rint(0.75 * static_cast<double>(errs.size())))];
    }

    const size_t before = tracks.size();
    for (int32_t t = 0; t < nTrk; t++) {
      if (axs.GetTrkShot(t) != s) continue;
      if (TrackerRow(doc, t).Int(TRACKER_BLIP, 0) >= 0 || axs.GetTrkType(t) != TRK_TYPE_MATCH) continue;
      if (threshold != 0 &&
          (TrackerRow(doc, t).SolvedState() == 0 || TrackerRow(doc, t).Error() > threshold)) {
        continue;
      }
      AnnTrack track;
      track.tracker = t;
      track.shot = s;
      const int32_t nKeys = axs.TrkKeyCount(t);
      for (int32_t i = 0; i < nKeys; i++) {
        const int32_t f = axs.GetTrkKey(t, i).frame;
        // The range test must come before the lookup, since a key may lie outside the snapshot.
        if (f < 0 || static_cast<size_t>(f) >= part.inCache.size() || !part.inCache[static_cast<size_t>(f)]) continue;
        if (axs.IsTrkOffsetActive(t, f)) continue;
        const TrackerHist hist = axs.GetTrkHist(t, f);
        if (!(hist.flags & TRK_VALID)) continue;
        const double u = hist.u, v = hist.v;
        const Point sz = axs.GetTrkSizeUV(t, f), sr = axs.GetTrkSearch(t, f);
        const double bx = sz.x + sr.x, by = sz.y + sr.y;
        // u and v run from -1 to 1 across the frame, and bx, by are half extents, tracker size
        // plus search area. A patch that crosses the frame edge is dropped, not clipped.
        if (!(u - bx >= -1 && u + bx <= 1 && v - by >= -1 && v + by <= 1)) continue;
        // Maps -1..1 to pixel indices, with pixel centres on whole numbers. For W = 1000, u = 0
        // and bx = 0.101, left is 449 and the right edge 550, so wd is 101 while the patch covers
        // 102 pixels; AnnStep adds that one.
        const double left = std::rint((u - bx + 1) / 2 * W - 0.5), top = std::rint((v - by + 1) / 2 * H - 0.5);
        const double wd = std::rint((u + bx + 1) / 2 * W - 0.5) - left;
        const double ht = std::rint((v + by + 1) / 2 * H - 0.5) - top;
        if (!(wd >= 0 && ht >= 0)) continue;
        AnnSample smp;
        AnnStep(static_cast<int32_t>(wd), static_cast<int32_t>(ht), smp.F, smp.D, smp.E);
        if (smp.D < 1 || smp.E < 1) continue;  // a sliver the step leaves no row of
        // Moves the first sample towards the middle of its F by F cell: by 1 pixel for F = 3, by
        // none for F = 1 or 2.
        smp.x0 = static_cast<int32_t>(left) + (smp.F - 1) / 2;
        smp.y0 = static_cast<int32_t>(top) + (smp.F - 1) / 2;
        if (smp.x0 < 0 || smp.x0 + smp.D >= W || smp.y0 < 0 || smp.y0 + smp.E >= H) continue;
        // Every pixel read must lie in the frame.
        if (smp.x0 + smp.F * (smp.D - 1) >= W || smp.y0 + smp.F * (smp.E - 1) >= H) continue;
        smp.tracker = t;
        smp.frame = f;
        smp.rowBytes = AnnRowBytes(smp.D);
        // The point's position relative to x0, y0 in full-resolution pixels, not in steps of F, so
        // it stays right when AnnApplyBudget raises F later.
        smp.cx = static_cast<float>((u + 1) / 2 * W - 0.5 - smp.x0);
        smp.cy = static_cast<float>((v + 1) / 2 * H - 0.5 - smp.y0);
        smp.hx = static_cast<float>(sz.x / 2 * W);
        smp.hy = static_cast<float>(sz.y / 2 * H);
        track.samples.push_back(smp);
      }
      // At least four samples are needed, the same minimum AnnApplyBudget keeps when it thins a
      // track.
      if (track.samples.size() > 3) tracks.push_back(std::move(track));
    }
    if (tracks.size() > before) parts.push_back(std::move(part));
  }
  return !tracks.empty();
}

// ------------------------------------------------------------ writing

bool MakeFolder(const char* folder) {
  // An existing path counts as success only if it is a directory. Otherwise one level is created,
  // so the parent must already exist.
  struct stat st;
  if (stat(folder, &st) == 0) return S_ISDIR(st.st_mode);
  return mkdir(folder, 0777) == 0;
}

std::string JoinPath(const char* folder, const char* name) {
  std::string p = folder;
  if (!p.empty() && p.back() != '/' && p.back() != '\\') p += '/';
  return p + name;
}

// Writes in shot, frame, track order, so each wanted frame is fetched once for all its tracks and
// one track's records end up scattered through the file. Counts complete samples in written.
// Returns false on a failed write; a frame without a usable image is skipped and only lowers the
// count.
bool WriteSamples(FILE* fp, const std::vector<ShotPart>& parts, const std::vector<AnnTrack>& tracks, int32_t& written) {
  std::vector<uint8_t> row, rec(kAnnRecordBytes);
  for (const ShotPart& part : parts) {
    std::vector<int32_t> perFrame(part.inCache.size(), 0);
    for (const AnnTrack& tr : tracks) {
      if (tr.shot != part.shot) continue;
      for (const AnnSample& s : tr.samples) {
        if (static_cast<size_t>(s.frame) < perFrame.size()) ++perFrame[static_cast<size_t>(s.frame)];
      }
    }
    for (size_t f = 0; f < perFrame.size(); f++) {
      if (!perFrame[f] || !part.inCache[f]) continue;
      ImgBuffer* img = FetchShotFrame(*part.cache, static_cast<int32_t>(f));
      if (!img) continue;
      // A frame of another size than the shot's (nothing read) gives no samples.
      if (img->Wid() != part.W || img->Hei() != part.H) {
        img->Release();
        continue;
      }
      bool ok = true;
      for (const AnnTrack& tr : tracks) {
        if (tr.shot != part.shot || !ok) continue;
        // The binary search needs samples in ascending frame order; thinning in AnnApplyBudget
        // preserves the order it is given.
        auto it = std::lower_bound(tr.samples.begin(), tr.samples.end(), static_cast<int32_t>(f),
                                   [](const AnnSample& s, int32_t fr) { return s.frame < fr; });
        if (it == tr.samples.end() || it->frame != static_cast<int32_t>(f)) continue;
        const AnnSample& s = *it;
        EncodeRecord(rec.data(), s);
        ok = std::fwrite(rec.data(), 1, rec.size(), fp) == rec.size();
        // Full-resolution pixels from the first to the last one sampled: D = 4 with F = 3 needs
        // 10, at offsets 0, 3, 6 and 9.
        const int32_t span = s.F * (s.D - 1) + 1;
        row.assign(static_cast<size_t>(std::max(3 * span, s.rowBytes)), 0);
        // Zero-filled so that any bytes of a row beyond its D pixels are written as zeros, not
        // leftovers.
        std::vector<uint8_t> out(static_cast<size_t>(s.rowBytes), 0);
        for (int32_t r = 0; r < s.E && ok; r++) {
          img->GetRow8(s.x0, s.y0 + r * s.F, span, row.data());
          for (int32_t k = 0; k < s.D; k++)
            std::memcpy(&out[3 * static_cast<size_t>(k)], &row[3 * static_cast<size_t>(k) * s.F], 3);
          ok = std::fwrite(out.data(), 1, out.size(), fp) == out.size();
        }
        if (ok) ++written;
      }
      // Released before the error return, so a failed write does not leak the frame.
      img->Release();
      if (!ok) return false;
    }
  }
  return true;
}

}  // namespace

// Finds the smallest step F that brings both sides within kAnnMaxPatch; w and h are last minus
// first pixel, hence the + 1. A side of 2 * kAnnMaxPatch + 1 pixels gives F = 2 and drops the odd
// pixel. A side shorter than F comes out as 0, which Collect tests for.
void AnnStep(int32_t w, int32_t h, int32_t& F, int32_t& D, int32_t& E) {
  F = 1;
  while ((w + 1) / F > kAnnMaxPatch || (h + 1) / F > kAnnMaxPatch) ++F;
  D = (w + 1) / F;
  E = (h + 1) / F;
}

// Adds up the bytes WriteSamples would produce if all frames could be fetched, so skipped frames
// only make the file smaller.
int64_t AnnEstimatedSize(const std::vector<AnnTrack>& tracks) {
  int64_t s = kAnnHeaderBytes;
  for (const AnnTrack& t : tracks) {
    for (const AnnSample& x : t.samples) s += kAnnRecordBytes + static_cast<int64_t>(x.E) * x.rowBytes;
  }
  return s;
}

// Applies three reductions in turn, each only if the estimate is still above limit. The last may
// leave tracks empty, which the caller must handle.
void AnnApplyBudget(std::vector<AnnTrack>& tracks, int64_t limit) {
  int64_t S = AnnEstimatedSize(tracks);
  if (S <= limit) return;
  // 1. Thin every long track to about 0.9 of the limit, keeping its ends.
  double acc = 0;
  const double x = 0.9 * static_cast<double>(limit) / static_cast<double>(S);
  for (AnnTrack& tr : tracks) {
    const size_t n = tr.samples.size();
    if (n < 5) continue;
    // For limit / S = 0.5, x is 0.45, so a track of 20 samples aims at 9. Tracks of four or fewer
    // are left alone above.
    const double t = std::max(4.0, static_cast<double>(n) * x);
    double c = std::floor(t);
    // The fraction lost by rounding down is carried to the next track, so the total stays near the
    // target although each count is whole.
    acc += t - c;
    if (acc >= 1) {
      c += 1;
      acc -= 1;
    }
    // The share of the steps to keep, so that the inner samples plus both ends make c. With n = 20
    // and c = 9, e is 8/19; over 18 inner samples it adds up to about 7.6, so 7 are kept, plus the
    // two ends.
    const double e = (c - 1) / static_cast<double>(n - 1);
    std::vector<AnnSample> kept;
    kept.push_back(tr.samples.front());
    double counter = e;
    for (size_t j = 1; j + 1 < n; j++) {
      if (counter >= 1) {
        kept.push_back(tr.samples[j]);
        counter -= 1;
      }
      counter += e;
    }
    kept.push_back(tr.samples.back());
    tr.samples = std::move(kept);
  }
  S = AnnEstimatedSize(tracks);
  if (S <= limit) return;
  // 2. Coarser steps for patches wider or taller than 96.
  for (AnnTrack& tr : tracks) {
    for (AnnSample& s : tr.samples) {
      if (s.D <= 96 && s.E <= 96) continue;
      // The extent in full-resolution pixels is rebuilt and divided again: D = 120, F = 1 becomes
      // D = 60, F = 2. Since the new F * D never exceeds the old one, the samples stay inside the
      // frame area checked by Collect.
      const int32_t Dp = s.D * s.F, Ep = s.E * s.F;
      while (Dp / s.F > 96 || Ep / s.F > 96) ++s.F;
      s.D = Dp / s.F;
      s.E = Ep / s.F;
      s.rowBytes = AnnRowBytes(s.D);
    }
  }
  S = AnnEstimatedSize(tracks);
  if (S <= limit) return;
  // 3. Keep an even share of the tracks.
  std::vector<AnnTrack> kept;
  for (AnnTrack& tr : tracks) {
    // S is above limit here, so the share is below 1 and at most one track is kept per step. A
    // share of 0.5 keeps every second track. acc still holds the remainder from the thinning.
    acc += static_cast<double>(limit) / static_cast<double>(S);
    if (acc >= 1) {
      kept.push_back(std::move(tr));
      acc -= 1;
    }
  }
  tracks = std::move(kept);
}

// Returns the file's path on success, the folder itself when there is nothing to save, and an
// unassigned Str when something failed.
Str SaveANN(SceneDoc& doc, ShotCacheTable& shots, const char* folder) {
  Str result;
  std::vector<ShotPart> parts;
  std::vector<AnnTrack> tracks;
  if (!Collect(doc, shots, parts, tracks)) {
    result.Assign(folder);
    return result;
  }
  AnnApplyBudget(tracks);
  if (tracks.empty()) {
    result.Assign(folder);
    return result;
  }
  if (!MakeFolder(folder)) return result;
  const int64_t ruid = doc.GetLongId(A_SCENE, SCENE_RUID);
  // A scene whose save-machine field is unset is written with 0.
  const int64_t mach = doc.GetSafeType(A_SCENE, SCENE_SAVEMACH) == DT_NUL ? 0 : doc.GetLongId(A_SCENE, SCENE_SAVEMACH);
  char name[40];
  // The name depends only on the scene's id, so saving the same scene again into the folder
  // targets the same file.
  std::snprintf(name, sizeof name, "ann%llx.ann", static_cast<unsigned long long>(ruid));
  const std::string path = JoinPath(folder, name);

  // Through a temporary file: an upload never sees a partial one.
  SafeFileWriter out;
  FILE* fp = out.Open(path.c_str());
  if (!fp) return result;
  int32_t nSamples = 0;
  // Counted after the budget step, because that step removes samples.
  for (const AnnTrack& t : tracks) nSamples += static_cast<int32_t>(t.samples.size());
  uint8_t header[kAnnHeaderBytes];
  EncodeHeader(header, ruid, mach, static_cast<int32_t>(tracks.size()), nSamples);
  if (std::fwrite(header, 1, sizeof header, fp) != sizeof header) return result;
  int32_t written = 0;
  if (!WriteSamples(fp, parts, tracks, written)) return result;
  if (written != nSamples) {
    // Frames that gave no image: the header counts what was written.
    EncodeHeader(header, ruid, mach, static_cast<int32_t>(tracks.size()), written);
    // The header has a fixed size, so it can be overwritten in place without touching the records.
    // The track count stays that of the list, even if some tracks lost samples.
    if (std::fseek(fp, 0, SEEK_SET) != 0 || std::fwrite(header, 1, sizeof header, fp) != sizeof header) return result;
  }
  if (!out.Commit()) return result;
  result.Assign(path.c_str());
  return result;
}

// Accepts a file only if its records and patches fill it exactly; trailing bytes make it invalid.
bool AnnFileValid(const uint8_t* bytes, size_t size) {
  if (size < static_cast<size_t>(kAnnHeaderBytes) || std::memcmp(bytes, kAnnMagic, 8) != 0) return false;
  const int32_t count = Get32(bytes + 28);
  // A quick bound before the loop: the 64-bit product cannot overflow for a 31-bit count, and the
  // subtraction cannot wrap because the size was tested above.
  if (count < 0 || static_cast<uint64_t>(count) * kAnnRecordBytes > size - kAnnHeaderBytes) return false;
  size_t pos = kAnnHeaderBytes;
  for (int32_t i = 0; i < count; i++) {
    // pos never passes size, so size - pos cannot wrap; comparing the remainder avoids an
    // overflowing pos + length.
    if (size - pos < static_cast<size_t>(kAnnRecordBytes)) return false;
    AnnSample s;
    if (!DecodeRecord(bytes + pos, s)) return false;
    pos += kAnnRecordBytes;
    const size_t pixels = static_cast<size_t>(s.E) * static_cast<size_t>(s.rowBytes);
    if (size - pos < pixels) return false;
    pos += pixels;
  }
  return pos == size;
}

// Writes one image per sample into a folder beside the file. Returns 1 on success and -1 on
// failure; images saved before a failure stay on disk.
int32_t ExplodeANN(const char* path) {
  int64_t size = 0;
  auto* bytes = static_cast<uint8_t*>(ReadWholeFile(path, &size));
  if (!bytes) return -1;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t, Free> hold(bytes);
  // The loop below ignores DecodeRecord's result and does no bounds checks, so it depends on this
  // test.
  if (!AnnFileValid(bytes, static_cast<size_t>(size))) return -1;

  // The folder: the path without its extension (a dot followed only by
  // digits starts none).
  std::string dir = path;
  const size_t dot = dir.find_last_of('.');
  const size_t slash = dir.find_last_of("/\\");
  // A dot inside a directory name does not count. "a/x.ann" gives "a/x", while "a/x.25" keeps its
  // full name.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash) && dot + 1 < dir.size() &&
      dir.find_first_not_of("0123456789", dot + 1) != std::string::npos) {
    dir.resize(dot);
  }
  if (!MakeFolder(dir.c_str())) return -1;

  const int32_t count = Get32(bytes + 28);
  size_t pos = kAnnHeaderBytes;
  for (int32_t i = 0; i < count; i++) {
    AnnSample s;
    DecodeRecord(bytes + pos, s);
    pos += kAnnRecordBytes;
    auto* img = new Generic24(s.D, s.E, nullptr);
    if (!img->Ok()) {
      img->Release();
      return -1;
    }
    // Rows start rowBytes apart in the file, though only D pixels of each are used.
    for (int32_t r = 0; r < s.E; r++) img->PutRow8(0, r, s.D, bytes + pos + static_cast<size_t>(r) * s.rowBytes);
    pos += static_cast<size_t>(s.E) * s.rowBytes;
    char name[48];
    // Tracker 7 at frame 120 becomes img0007_0120.bmp.
    std::snprintf(name, sizeof name, "img%04d_%04d.bmp", s.tracker, s.frame);
    const bool saved = SaveImageFile(JoinPath(dir.c_str(), name).c_str(), img, "", 1.0);
    img->Release();
    if (!saved) return -1;
  }
  return 1;
}
