// The disk cache: a reader over a memory-mapped ".vozu" file that keeps every
// frame of a shot once read. As a wrapper it owns the shot's own reader and
// reads absent frames through it; opened on its own, frames never stored read
// as empty images.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "imageio/reader.h"
#include "shots/diskcache.h"

// Where and how much to cache (filled from the preferences by the shell).
struct DiskCacheSettings {
  std::string folder;      // empty: no disk cache
  double minShotGB = 1;    // smaller shots are not cached
  double maxShotGB = 50;   // larger shots are not cached
  double maxTotalGB = 250; // all ".vozu" files of the folder together
  int32_t eightBit = 0;    // cache 8-bit versions of the frames
};
DiskCacheSettings DiskCacheSettingsFromPrefs();

class VozuMapping;

class VOZUReader final : public Reader {
 public:
  VOZUReader() = default;
  ~VOZUReader() override;

  int Open(Str& name) override;
  int Width() override;
  int Height() override;
  double FrameRate() override;
  double Aspect() override;
  int FrameCount() override;
  int ReaderKind() override { return RDR_VOZU; }
  bool AllowsConcurrentReads() override { return true; }
  int Prepare(void* window, Str& name) override;
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;
  char* FrameFileName(int frame) override;
  int FirstFileNumber() override;

  // A new cache file at path for the source's frames of the format; takes the
  // source on success. False when the file existed or could not be made whole.
  bool CreateCacheFile(const char* sourceName, const std::string& path, Reader* source, const ImgFormatDesc& desc,
                       int32_t frameCount);
  // Takes the source when the opened file was made for it with this format and
  // frame count; a source file written since clears every frame.
  bool AdoptCacheFile(const char* sourceName, Reader* source, const ImgFormatDesc& desc, int32_t frameCount);
  // Gives the source back to the caller (after a failed CreateCacheFile).
  Reader* DetachSource();

  bool HasFile();
  const VozuLayout& Layout() const { return layout_; }
  // Whether frame i is stored.
  bool IsStored(int32_t frame);

  // Forgets every stored frame; safe while other threads read and while
  // images over the file live. With no image over the file the presence
  // table is cleared in place; otherwise a new, empty file of the same layout
  // takes the cache's place and the old one stays mapped (unlinked) for its
  // images until the last of them goes. When no new file can be made the
  // cache is given up: the file is removed and frames come from the source.
  // False when there was nothing to clear.
  bool FlushCache();

 private:
  void TakeSource(const char* sourceName, Reader* source);
  // The mapping with a use taken for the caller, or null.
  VozuMapping* UseMap();
  static ImgBuffer* ImageOverCache(VozuMapping* m, const VozuLayout& l, int32_t frame);
  static bool FileStillWhole(VozuMapping* m);
  bool IsStoredIn(VozuMapping* m, int32_t frame);
  // A new empty file of the layout at path; null when it cannot be made.
  VozuMapping* NewEmptyFile(const std::string& path);

  Reader* srcrdr_ = nullptr;
  bool srcConcurrent_ = true;
  Str cachePath_;
  std::mutex lock_;       // source reads when the source reads one frame at a time
  std::mutex storeLock_;  // storing frames and replacing the file
  std::mutex mapLock_;    // map_ itself (readers take a use under it)
  VozuMapping* map_ = nullptr;  // counted: images over the file and reads in flight keep it
  VozuLayout layout_;
  bool hasLayout_ = false;  // layout_ describes the cache (kept when the file is given up)
};

class ShotCacheTable;
// When the shot reads through the disk cache, forgets the cache's stored
// frames (VOZUReader::FlushCache); false otherwise.
bool FlushShotDiskCache(ShotCacheTable& table, int32_t shot);

// The reader to use for a shot: a VOZUReader owning the source, or the source
// itself when the shot is not cached.
Reader* WrapWithDiskCache(Reader* source, const char* sourceName, const DiskCacheSettings& settings);
// The ".vozu" slot of the reader factory.
Reader* MakeVozuReader();
// Fills the factory slot.
void RegisterVozuReader();
