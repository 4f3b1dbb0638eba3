/*
 * Covers the disk cache file from layout to eviction. A format description and frame count are
 * planned into a layout, which is written as a fixed header and read back against the file's size.
 * The remaining tests cover how cache files are named and which ones are deleted to make room.
 */
#include "shots/diskcache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// Rows are padded to a multiple of four samples, not bytes: 7 pixels of 3 channels make 21
// samples, padded to 24, which is 48 bytes at 2 bytes each. Mask rows take one byte per pixel
// without padding.
ImgFormatDesc Desc(int depth, int bps, int ch, int w, int h, int mask) {
  ImgFormatDesc d{};
  d.depth = depth;
  d.bytesPerSample = bps;
  d.channels = ch;
  d.width = w;
  d.height = h;
  d.rowBytes = int64_t{(w * ch + 3) / 4 * 4} * bps;
  d.hasMask = mask;
  d.maskRowBytes = mask ? w : 0;
  return d;
}

// The top byte is widened to unsigned before its shift, since 128 or more moved up 24 bits does
// not fit a signed int.
uint32_t Le32(const std::vector<uint8_t>& b, int at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24);
}

TEST(DiskCache, HeaderBytesAtTheirOffsets) {
  VozuLayout l;
  // Five rows of 48 bytes give 240 image bytes, padded to 4096. The 35 mask bytes start there, and
  // padding them too makes each frame's slot 8192 bytes.
  ASSERT_TRUE(PlanVozuLayout(Desc(1, 2, 3, 7, 5, 1), 3, l));
  l.frameRate = 24;
  l.aspect = 2;
  l.firstNumber = 101;
  l.sourceTime = 0x0102030405060708ull;
  l.sourcePath = "/shots/plate.0101.dpx";
  // The non-zero fill lets the later zero checks prove that the writer clears unused bytes itself.
  std::vector<uint8_t> b(kVozuHeaderBytes, 0xEE);
  WriteVozuHeader(l, b.data());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "Vozu");
  // Fields are compared as 32-bit words, so eight-byte ones are checked by halves: the source time
  // has its low half at 604 and its high half at 608.
  struct Case {
    int at;
    uint32_t value;
  } cases[] = {
      {4, 1},     {8, 2},       {12, 3},      {16, 7},    {20, 5},   {24, 48},  {28, 1},   {32, 7},
      {292, 4096}, {296, 8192}, {300, 8192},  {304, 3},   {308, 0},  {328, 101}, {332, 0}, {336, 240},
      {340, 4096}, {344, 35},   {604, 0x05060708}, {608, 0x01020304},
      {316, 0x40380000},  // 24.0 high word
      {324, 0x40000000},  // 2.0 high word
  };
  for (const auto& c : cases) EXPECT_EQ(Le32(b, c.at), c.value) << "offset " << c.at;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[612])), "/shots/plate.0101.dpx");
  for (int at : {36, 200, 291, 348, 500, 603, 2656, 2663}) EXPECT_EQ(b[at], 0) << at;
  // It reads back as written.
  VozuLayout r;
  ASSERT_TRUE(ReadVozuHeader(b.data(), VozuFileBytes(l), r));
  EXPECT_EQ(r.sourcePath, l.sourcePath);
  EXPECT_EQ(r.firstNumber, 101);
  EXPECT_EQ(r.sourceTime, l.sourceTime);
  EXPECT_EQ(r.stride, 8192);
}

TEST(DiskCache, HundredFramesOf1080p) {
  VozuLayout l;
  ASSERT_TRUE(PlanVozuLayout(Desc(0, 1, 3, 1920, 1080, 0), 100, l));
  EXPECT_EQ(l.desc.rowBytes, 5760);
  // 6220800 image bytes are 1518.75 pages of 4096, so each slot takes 1519 pages.
  EXPECT_EQ(l.stride, (5760 * 1080 + 4095) / 4096 * 4096);
  EXPECT_EQ(l.dataOffset, 8192);
  const double gb = static_cast<double>(VozuFileBytes(l)) / 1073741824.0;
  EXPECT_NEAR(gb, 0.579, 0.001);
}

// Slashes, backslashes and a drive colon all end the folder part. Only the last extension is
// dropped, and the numeric ending of "plate.0001" is kept.
TEST(DiskCache, CacheNames) {
  struct Case {
    const char* source;
    const char* name;
  } cases[] = {
      {"C:\\shots\\plate.0001", "plate.0001.vozu"}, {"C:\\shots\\plate.mov", "plate.vozu"},
      {"/data/clip.v2.mov", "clip.v2.vozu"},        {"D:plate.dpx", "plate.vozu"},
      {"noext", "noext.vozu"},                      {"/a/b/shot.", "shot.vozu"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiskCacheName(c.source), c.name) << c.source;
  EXPECT_EQ(DiskCachePath("/cache", "/x/plate.mov"), "/cache/plate.vozu");
  EXPECT_EQ(DiskCachePath("/cache/", "/x/plate.mov"), "/cache/plate.vozu");
}

// Every truncation and every single-byte change of the header is either
// refused or still describes slots inside the file.
TEST(DiskCache, DamagedHeadersAreRefused) {
  VozuLayout l;
  ASSERT_TRUE(PlanVozuLayout(Desc(0, 1, 3, 5, 3, 1), 3, l));
  const int64_t size = VozuFileBytes(l);
  std::vector<uint8_t> b(static_cast<size_t>(size), 0);
  WriteVozuHeader(l, b.data());
  VozuLayout r;
  ASSERT_TRUE(ReadVozuHeader(b.data(), size, r));
  // The length must match the layout exactly: a complete header with missing slots is refused, and
  // so is one extra byte.
  for (int64_t n : {int64_t{0}, int64_t{4}, int64_t{2663}, int64_t{2664}, int64_t{4096}, size - 1, size + 1, size - 4096})
    EXPECT_FALSE(ReadVozuHeader(b.data(), n, r)) << n;
  for (int at = 0; at < 360; ++at) {
    // Flips the lowest bit, the highest bit, then all eight, each time on a fresh copy so that
    // damage does not add up.
    for (uint8_t x : {uint8_t{1}, uint8_t{0x80}, uint8_t{0xFF}}) {
      std::vector<uint8_t> m = b;
      m[at] ^= x;
      if (!ReadVozuHeader(m.data(), size, r)) continue;
      EXPECT_EQ(r.dataOffset + r.stride * r.frameCount, size) << at;
      EXPECT_LE(r.imageBytes, r.maskOffset) << at;
      EXPECT_LE(r.maskOffset + r.maskBytes, r.stride) << at;
      // The table, frameCount bytes long, must end before the first slot begins.
      EXPECT_GE(r.dataOffset, r.tableOffset + r.frameCount) << at;
      EXPECT_EQ(r.imageBytes, int64_t{r.desc.height} * r.desc.rowBytes) << at;
    }
  }
  std::vector<uint8_t> m = b;
  std::memcpy(m.data(), "Baff", 4);
  EXPECT_FALSE(ReadVozuHeader(m.data(), size, r));
}

TEST(DiskCache, RoomIsMadeOldestFirst) {
  TempDir d;
  // Widened before the shift, because 3 GB does not fit a 32-bit int.
  const int64_t gb3 = int64_t{3} << 30;
  for (int i = 0; i < 5; ++i) {
    const std::string p = d.File(("c" + std::to_string(i) + ".vozu").c_str());
    const int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, gb3), 0);  // sparse
    // Set after ftruncate, which would otherwise renew the modification time. c0 gets 1040 and c4
    // gets 1000.
    const timespec t[2] = {{1000 + 10 * (4 - i), 0}, {1000 + 10 * (4 - i), 0}};  // c4 oldest
    ASSERT_EQ(futimens(fd, t), 0);
    close(fd);
  }
  // maxdiskcache 10 and a new 4 GB shot.
  EXPECT_TRUE(MakeDiskCacheRoom(d.Path(), 10.0 - 4.0, d.File("new.vozu")));
  // Sizes count by file length, as the sparse files hold almost no data on disk. Dropping c4, c3
  // and c2 takes 15 GB down to 6, and meeting the limit exactly is enough.
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"c0.vozu", "c1.vozu"}));
  // The kept file is never counted or deleted.
  EXPECT_TRUE(MakeDiskCacheRoom(d.Path(), 0.0, d.File("c0.vozu")));
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"c0.vozu"}));
}

}  // namespace
