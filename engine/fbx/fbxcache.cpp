// Point caches: PC2 files ("POINTCACHE2", version 1, point count, start
// frame, frame step, sample count, then 3 floats per point and sample, little
// endian) and Maya caches (an XML description and one ".mcx" data file of
// 64-bit IFF groups "FOR8"/"CACH": a header group with VRSN, STIM and ETIM,
// then one group per sample with TIME, CHNM, SIZE and FVCA, big endian).
// Files are written under a temporary name and renamed when complete.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "fbx/fbxscene.h"
#include "foundation/safefile.h"

namespace zv::fbx {

namespace {

// At 24 frames per second one frame is 6000 / 24 = 250 ticks.
constexpr int kMayaTicks = 6000;  // per second
// 4 GiB, applied to the planned size of a PC2 file when writing and to the bytes taken in when
// reading.
constexpr uint64_t kMaxCacheBytes = uint64_t(4) << 30;

// Rounds to the nearest tick, so a frame at 1/24 s that falls a hair below 250 in floating point
// still gives 250.
int MayaTime(FbxTime t) { return int(std::llround(t.GetSecondDouble() * kMayaTicks)); }

// High byte first whatever the host's order is: 250 becomes 00 00 00 FA.
void PutBE32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(char((v >> s) & 0xff));
}
void PutBE64(std::string& b, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) b.push_back(char((v >> s) & 0xff));
}
// Writes tag, 64-bit size, data and zero padding to a multiple of 8. The size leaves out the
// padding, so the reader has to work it out again: 36 data bytes are followed by 4 zeros, 8 data
// bytes by none.
void PutChunk(std::string& b, const char* tag, const std::string& data) {
  b.append(tag, 4);
  PutBE64(b, data.size());
  b += data;
  b.append((8 - data.size() % 8) % 8, '\0');
}
uint32_t BE32(const unsigned char* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
uint64_t BE64(const unsigned char* p) { return uint64_t(BE32(p)) << 32 | BE32(p + 4); }

// A short write abandons the file, and only Commit makes the new contents take the target's name.
// On failure error holds the reason.
bool WriteAll(const std::string& path, const std::string& bytes, std::string& error) {
  SafeFileWriter w;
  FILE* f = w.Open(path.c_str());
  if (!f) { error = w.Error(); return false; }
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    error = "write failed on " + path;
    w.Abandon();
    return false;
  }
  if (!w.Commit()) { error = w.Error(); return false; }
  return true;
}

// Appends to bytes, so the caller passes an empty string. The limit is tested before each block is
// added, which also stops a file that grows while being read.
bool ReadAll(const std::string& path, std::string& bytes, std::string& error) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) { error = "cannot open " + path; return false; }
  char buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    if (bytes.size() + n > kMaxCacheBytes) { std::fclose(f); error = path + " is larger than allowed"; return false; }
    bytes.append(buf, n);
  }
  std::fclose(f);
  return true;
}

// A plain text search in the first tag whose name starts with element, not an XML parse. For
// <channel0 ChannelName="cloth"> it returns cloth; a missing element, attribute or closing quote
// gives an empty string.
std::string Attr(const std::string& xml, const std::string& element, const char* name) {
  const size_t e = xml.find("<" + element);
  if (e == std::string::npos) return "";
  const size_t end = xml.find('>', e);
  const std::string tag = xml.substr(e, end == std::string::npos ? std::string::npos : end - e);
  const std::string key = std::string(name) + "=\"";
  const size_t a = tag.find(key);
  if (a == std::string::npos) return "";
  const size_t b = tag.find('"', a + key.size());
  return b == std::string::npos ? "" : tag.substr(a + key.size(), b - a - key.size());
}

std::string DataFileOf(const std::string& xmlPath) {
  const size_t dot = xmlPath.rfind('.');
  const size_t slash = xmlPath.rfind('/');
  // A dot counts as an extension only after the last slash: "/a.b/cloth" becomes "/a.b/cloth.mcx"
  // and "/a/cloth.xml" becomes "/a/cloth.mcx".
  const std::string base = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? xmlPath.substr(0, dot) : xmlPath;
  return base + ".mcx";
}

}  // namespace

// Starts a PC2 cache in memory. Nothing reaches the disk until CloseFile, so the file name is all
// that is checked about the target here.
bool FbxCache::OpenFileForWrite(double frameStart, double sampleRate, unsigned int sampleCount, unsigned int pointCount) {
  mStatus.Clear();
  if (mAbsolute.empty()) { mStatus.SetCode(FbxStatus::eInvalidParameter, "the cache has no file name"); return false; }
  if (uint64_t(sampleCount) * pointCount * 12 > kMaxCacheBytes) { mStatus.SetCode(FbxStatus::eInsufficientMemory, "cache too large"); return false; }
  mFormat = eMaxPointCacheV2;
  mFrameStart = frameStart;
  mRate = sampleRate;
  mSampleCount = sampleCount;
  mPointCount = pointCount;
  mWritten = 0;
  // One empty slot per sample, so Write can fill them in any order.
  mFrames.assign(sampleCount, {});
  times.clear();
  mWriting = true;
  return true;
}

// The points array must hold three doubles for each point announced at opening; they are narrowed
// to the file's floats.
bool FbxCache::Write(unsigned int sample, const double* points) {
  if (!mWriting || mFormat != eMaxPointCacheV2) { mStatus.SetCode(FbxStatus::eFailure, "the cache is not open for writing"); return false; }
  if (sample >= mSampleCount) { mStatus.SetCode(FbxStatus::eIndexOutOfRange, "sample out of range"); return false; }
  std::vector<float>& f = mFrames[sample];
  f.resize(size_t(mPointCount) * 3);
  for (size_t k = 0; k < f.size(); ++k) f[k] = float(points[k]);
  ++mWritten;
  return true;
}

// Starts a Maya cache in memory. Unlike the PC2 form it takes no sample count: samples are
// appended with BeginWriteAt, Write and EndWriteAt, and CloseFile writes both files.
bool FbxCache::OpenFileForWrite(EMCFileCount count, double frameRate, const char* channelName, EMCBinaryFormat binary,
                                EMCDataType dataType, const char* interpretation) {
  mStatus.Clear();
  if (mAbsolute.empty()) { mStatus.SetCode(FbxStatus::eInvalidParameter, "the cache has no file name"); return false; }
  if (count != eMCOneFile || binary != eMCX || dataType != eFloatVectorArray) {
    mStatus.SetCode(FbxStatus::eInvalidParameter, "only one-file .mcx caches of float vectors are written");
    return false;
  }
  mFormat = eMayaCache;
  mRate = frameRate;
  mChannel = channelName ? channelName : "";
  mInterpretation = interpretation ? interpretation : "positions";
  mFrames.clear();
  times.clear();
  // Zero means not yet known; the first Write that brings points fixes the count for the rest of
  // the cache.
  mPointCount = 0;
  mWriting = true;
  mInFrame = false;
  return true;
}

// There is a single channel, so the index is 0 for its exact name and -1 for any other name or
// null.
int FbxCache::GetChannelIndex(const char* channelName) const { return channelName && mChannel == channelName ? 0 : -1; }

bool FbxCache::BeginWriteAt(FbxTime t) {
  if (!mWriting || mFormat != eMayaCache || mInFrame) { mStatus.SetCode(FbxStatus::eFailure, "the cache is not open for writing"); return false; }
  // Times must rise strictly, so an equal time is refused too. CloseFile relies on this when it
  // takes the first and last entries as the cache's range.
  if (!times.empty() && !(times.back() < t)) { mStatus.SetCode(FbxStatus::eInvalidParameter, "samples must be written in ascending time"); return false; }
  times.push_back(t);
  // Times and frames grow together, which keeps sample k of one belonging to sample k of the
  // other.
  mFrames.emplace_back();
  mInFrame = true;
  return true;
}

// The time argument is ignored, as BeginWriteAt has already recorded it. A second call within one
// sample replaces its values.
bool FbxCache::Write(int channel, FbxTime, const float* points, unsigned int pointCount) {
  if (!mInFrame || channel != 0) { mStatus.SetCode(FbxStatus::eFailure, "no sample open for this channel"); return false; }
  if (mPointCount && pointCount != mPointCount) { mStatus.SetCode(FbxStatus::eInvalidParameter, "point count changed"); return false; }
  mPointCount = pointCount;
  mFrames.back().assign(points, points + size_t(pointCount) * 3);
  return true;
}

bool FbxCache::EndWriteAt() {
  if (!mInFrame) { mStatus.SetCode(FbxStatus::eFailure, "no sample open"); return false; }
  mInFrame = false;
  return true;
}

bool FbxCache::CloseFile() {
  if (!mWriting) { mStatus.SetCode(FbxStatus::eFailure, "the cache is not open"); return false; }
  // Cleared before anything can fail, so after a failed close the cache must be opened for writing
  // again.
  mWriting = false;
  std::string error;
  if (mFormat == eMaxPointCacheV2) {
    if (mWritten < mSampleCount) {
      mStatus.SetCode(FbxStatus::eFailure, std::to_string(mSampleCount - mWritten) + " samples were not written");
      return false;
    }
    // Twelve bytes, because the terminating zero of the 11-character name belongs to the
    // signature. With five 4-byte fields the header comes to 32 bytes, the offset at which
    // OpenFileForRead expects the points.
    std::string b("POINTCACHE2", 12);
    // Copies the number as it lies in memory, which matches the file's order on a little-endian
    // host.
    auto i32 = [&](int32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
    i32(1);
    i32(int32_t(mPointCount));
    f32(float(mFrameStart));
    f32(1.0f);  // one sample per frame
    i32(int32_t(mSampleCount));
    for (const auto& f : mFrames) b.append(reinterpret_cast<const char*>(f.data()), f.size() * 4);
    if (!WriteAll(mAbsolute, b, error)) { mStatus.SetCode(FbxStatus::eFailure, error); return false; }
    return true;
  }
  if (mInFrame || times.empty()) { mStatus.SetCode(FbxStatus::eFailure, "the cache holds no complete sample"); return false; }
  const int start = MayaTime(times.front()), end = MayaTime(times.back());
  // The step is the distance between the first two samples. With a single sample it is one frame
  // at the given rate, or at 24 when the rate is not positive.
  const int step = times.size() > 1 ? MayaTime(times[1]) - start : int(std::lround(kMayaTicks / (mRate > 0 ? mRate : 24.0)));
  std::string d;
  {
    std::string head;
    // The explicit length keeps the zero byte, which would otherwise end the string at three
    // characters.
    std::string v("0.1\0", 4);
    PutChunk(head, "VRSN", v);
    std::string t;
    PutBE32(t, uint32_t(start));
    PutChunk(head, "STIM", t);
    t.clear();
    PutBE32(t, uint32_t(end));
    PutChunk(head, "ETIM", t);
    d += "FOR8";
    // A group's size covers the 4 bytes of "CACH" and its chunks, but not "FOR8" or the size field
    // itself.
    PutBE64(d, head.size() + 4);
    d += "CACH";
    d += head;
  }
  for (size_t k = 0; k < times.size(); ++k) {
    std::string g, t, name = mChannel, sz, vals;
    name.push_back('\0');
    PutBE32(t, uint32_t(MayaTime(times[k])));
    PutChunk(g, "TIME", t);
    PutChunk(g, "CHNM", name);
    PutBE32(sz, mPointCount);
    PutChunk(g, "SIZE", sz);
    for (float x : mFrames[k]) {
      uint32_t u;
      // The float's bits are moved unchanged into an integer, so that they can be written high
      // byte first.
      std::memcpy(&u, &x, 4);
      PutBE32(vals, u);
    }
    PutChunk(g, "FVCA", vals);
    d += "FOR8";
    PutBE64(d, g.size() + 4);
    d += "CACH";
    d += g;
  }
  char xml[2048];
  std::snprintf(xml, sizeof xml,
                "<?xml version=\"1.0\"?>\n<Autodesk_Cache_File>\n  <cacheType Type=\"OneFile\" Format=\"mcx\"/>\n"
                "  <time Range=\"%d-%d\"/>\n  <cacheTimePerFrame TimePerFrame=\"%d\"/>\n  <cacheVersion Version=\"2.0\"/>\n"
                "  <Channels>\n    <channel0 ChannelName=\"%s\" ChannelType=\"FloatVectorArray\" ChannelInterpretation=\"%s\" "
                "SamplingType=\"Regular\" SamplingRate=\"%d\" StartTime=\"%d\" EndTime=\"%d\"/>\n  </Channels>\n"
                "</Autodesk_Cache_File>\n",
                start, end, step, mChannel.c_str(), mInterpretation.c_str(), step, start, end);
  // The data file goes first, so a failure there leaves no new XML description pointing at it.
  if (!WriteAll(DataFileOf(mAbsolute), d, error) || !WriteAll(mAbsolute, xml, error)) {
    mStatus.SetCode(FbxStatus::eFailure, error);
    return false;
  }
  return true;
}

// Loads the whole cache into memory for Read. The format must be set beforehand, as it selects the
// parser and, for Maya, the name of the data file.
bool FbxCache::OpenFileForRead() {
  mStatus.Clear();
  mFrames.clear();
  times.clear();
  mPointCount = 0;
  std::string b, error;
  const bool maya = mFormat == eMayaCache;
  if (!ReadAll(maya ? DataFileOf(mAbsolute) : mAbsolute, b, error)) { mStatus.SetCode(FbxStatus::eFailure, error); return false; }
  const auto* p = reinterpret_cast<const unsigned char*>(b.data());
  if (!maya) {
    if (b.size() < 32 || std::memcmp(p, "POINTCACHE2\0", 12) != 0) { mStatus.SetCode(FbxStatus::eInvalidFile, "not a PC2 file"); return false; }
    int32_t version, points, samples;
    float start, step;
    std::memcpy(&version, p + 12, 4);
    std::memcpy(&points, p + 16, 4);
    std::memcpy(&start, p + 20, 4);
    std::memcpy(&step, p + 24, 4);
    std::memcpy(&samples, p + 28, 4);
    // The size must match exactly: 3 points in 2 samples take 72 bytes, so the file has to be 104
    // long. This keeps the copies below within the buffer.
    if (version != 1 || points < 0 || samples < 0 || uint64_t(points) * uint64_t(samples) * 12 != b.size() - 32) {
      mStatus.SetCode(FbxStatus::eInvalidFile, "PC2 header does not match the file size");
      return false;
    }
    mPointCount = unsigned(points);
    mFrameStart = start;
    mFrames.resize(size_t(samples));
    for (int32_t s = 0; s < samples; ++s) {
      mFrames[size_t(s)].resize(size_t(points) * 3);
      std::memcpy(mFrames[size_t(s)].data(), p + 32 + size_t(s) * size_t(points) * 12, size_t(points) * 12);
    }
    return true;
  }
  std::string xml;
  if (!ReadAll(mAbsolute, xml, error)) { mStatus.SetCode(FbxStatus::eFailure, error); return false; }
  // Only the channel name comes from the XML; times, counts and values are taken from the data
  // file.
  mChannel = Attr(xml, "channel0", "ChannelName");
  size_t at = 0;
  // Drops what was read so far, so that a damaged file does not leave part of its samples behind.
  auto fail = [&](const char* why) { mStatus.SetCode(FbxStatus::eInvalidFile, why); mFrames.clear(); times.clear(); return false; };
  bool first = true;
  while (at < b.size()) {
    // Sixteen bytes are the smallest group: tag, 64-bit size and "CACH".
    if (b.size() - at < 16 || std::memcmp(p + at, "FOR8", 4) != 0 || std::memcmp(p + at + 12, "CACH", 4) != 0) return fail("not a cache group");
    const uint64_t size = BE64(p + at + 4);
    // The size is compared with what remains instead of being added to the position, so a huge
    // value cannot wrap around.
    if (size < 4 || size > b.size() - at - 12) return fail("cache group runs past the file");
    size_t q = at + 16;
    const size_t end = at + 12 + size_t(size);
    int time = 0;
    bool haveValues = false;
    uint32_t count = 0;
    while (q < end) {
      if (end - q < 12) return fail("chunk header runs past its group");
      const uint64_t n = BE64(p + q + 4);
      // Compared by subtraction for the same reason; the loop has just made sure that 12 bytes are
      // left.
      if (n > end - q - 12) return fail("chunk runs past its group");
      const unsigned char* c = p + q + 12;
      if (std::memcmp(p + q, "TIME", 4) == 0 && n >= 4) time = int(BE32(c));
      else if (std::memcmp(p + q, "SIZE", 4) == 0 && n >= 4) count = BE32(c);
      else if (std::memcmp(p + q, "FVCA", 4) == 0) {
        // SIZE has to precede FVCA in its group, as count is still 0 before it. The match also
        // ties the allocation to bytes that are really in the file.
        if (uint64_t(count) * 12 != n) return fail("value count differs from its size");
        if (mPointCount && count != mPointCount) return fail("point count changes between samples");
        mPointCount = count;
        std::vector<float> v(size_t(count) * 3);
        for (size_t k = 0; k < v.size(); ++k) {
          const uint32_t u = BE32(c + 4 * k);
          std::memcpy(&v[k], &u, 4);
        }
        mFrames.push_back(std::move(v));
        haveValues = true;
      }
      // Skips the data and the padding that PutChunk adds: for n = 36 that is 12 + 36 + 4 = 52
      // bytes. Chunks with other tags are passed over in the same way.
      q += 12 + size_t(n) + size_t((8 - n % 8) % 8);
    }
    // The first group is the header and gets no time.
    if (!first && haveValues) {
      FbxTime t;
      t.SetSecondDouble(double(time) / kMayaTicks);
      times.push_back(t);
    }
    first = false;
    at = end;
  }
  // Catches values in the header group or several value chunks in one group, either of which would
  // leave times and frames out of step.
  if (mFrames.size() != times.size()) return fail("samples without times");
  return true;
}

// Needs a cache loaded by OpenFileForRead or filled by Write. The output is replaced, and left
// alone when the sample is out of range.
bool FbxCache::Read(unsigned int sample, std::vector<double>& points) const {
  if (sample >= mFrames.size()) return false;
  points.assign(mFrames[sample].begin(), mFrames[sample].end());
  return true;
}

}  // namespace zv::fbx
