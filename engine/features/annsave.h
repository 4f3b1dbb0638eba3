// Training samples for neural-network features: image patches cut around
// well-solved pattern trackers at their keys, written into one ".ann" file per
// scene, and unpacked again into one bitmap per patch.
//
// The file, little-endian: a 64-byte header (magic "ZentrANN", scene RUID,
// machine token, track count, sample count, 32 zero bytes), then per sample a
// 64-byte record followed by E rows of row-bytes bytes of blue-green-red
// pixels (see AnnRecord).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/str.h"

class SceneDoc;
class ShotCacheTable;

constexpr char kAnnMagic[8] = {'Z', 'e', 'n', 't', 'r', 'A', 'N', 'N'};
constexpr int32_t kAnnHeaderBytes = 64;
constexpr int32_t kAnnRecordBytes = 64;
constexpr int32_t kAnnMaxPatch = 128;
// Estimated file size above which samples are thinned.
constexpr int64_t kAnnBudget = 4194304;

// One sample as the file stores it (after the 16 zero bytes that end it).
struct AnnSample {
  int32_t tracker = 0, frame = 0;
  int32_t x0 = 0, y0 = 0;  // patch origin in frame pixels
  int32_t D = 0, E = 0;    // patch size in patch pixels
  int32_t F = 1;           // frame pixels per patch pixel
  int32_t rowBytes = 0;
  float cx = 0, cy = 0;  // tracker centre relative to x0, y0, frame pixels
  float hx = 0, hy = 0;  // tracker half-size, frame pixels
};

struct AnnTrack {
  int32_t tracker = 0, shot = 0;
  std::vector<AnnSample> samples;  // in key order
};

// (3D + 3) rounded down to a multiple of 4.
inline int32_t AnnRowBytes(int32_t D) { return (3 * D + 3) & ~3; }
// The smallest step F >= 1 that fits a box of w' x h' pixels (w' + 1 by
// h' + 1 pixels) into 128 patch pixels, and the patch size D x E.
void AnnStep(int32_t w, int32_t h, int32_t& F, int32_t& D, int32_t& E);
// 64 + the records and pixel rows of every sample.
int64_t AnnEstimatedSize(const std::vector<AnnTrack>& tracks);
// Thins tracks, widens steps and drops tracks until the estimate fits the
// limit (each stage only while it does not).
void AnnApplyBudget(std::vector<AnnTrack>& tracks, int64_t limit = kAnnBudget);

// Collects the samples of every shot whose frames are cached and writes them
// into folder/ann<scene RUID in hex>.ann (the folder made when missing).
// Answers the file's path, the folder unchanged when no track qualified, or
// the empty text when writing failed (no file is left behind then).
Str SaveANN(SceneDoc& doc, ShotCacheTable& shots, const char* folder);

// True when the bytes are a whole training file: the magic, a count the file
// can hold, and every record valid (1 <= D, E <= 128, F >= 1, frame and
// tracker >= 0, row bytes as AnnRowBytes) with its rows inside the file,
// ending exactly at the file's end.
bool AnnFileValid(const uint8_t* bytes, size_t size);
// Writes each patch of the file as <file without extension>/img%04d_%04d.bmp
// (tracker, frame); 1 when every patch was written, -1 otherwise (a file that
// is not valid creates nothing).
int32_t ExplodeANN(const char* path);
