// The reader interface through which every image sequence, image list and movie
// is read, frame by frame, into image buffers; and the two readers without media.
//
// Readers run on fetcher worker threads: they never show messages. A failed read
// answers null and, when the caller passes a text, the reason in it; the caller
// reports it once, on the user-interface thread.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "imaging/image.h"

// Options passed with every ReadFrame.
struct ReadOptions {
  int32_t wantAlpha = 0;     // nonzero when the shot needs an alpha channel
  int32_t depth = 0;         // depth code of the image to make (IMG_DEPTH_*)
  double rangeAdjust = 0.0;  // for readers that scale pixel values
};

// What tells one version of a file from another: size, modification time and
// the device and inode it lives on. All zero when the file could not be found.
struct FileStamp {
  int64_t size = 0;
  int64_t mtimeNs = 0;
  uint64_t device = 0;
  uint64_t inode = 0;
  bool valid = false;

  bool operator==(const FileStamp& o) const {
    return valid == o.valid && size == o.size && mtimeNs == o.mtimeNs && device == o.device && inode == o.inode;
  }
};

// Stamps a file with stat; an invalid stamp when it cannot be found.
FileStamp StampFile(const char* path);

// Reader kinds (ReaderKind).
enum : int32_t {
  RDR_NULL = '0',
  RDR_EMPTY = 'e',
  RDR_AVI = 'a',
  RDR_VOZU = 'b',
  RDR_IFL = 'i',
  RDR_DNG = 'n',
  RDR_PRORES = 'P',
};

class Reader {
 public:
  Reader() = default;
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  virtual ~Reader();

  virtual void* PoolTag() { return poolTag_; }
  virtual void SetPoolTag(void* tag) { poolTag_ = tag; }
  // Keeps the name and stamps its file.
  virtual void SetFileName(const Str& name);
  virtual void FileName(Str& out) { out = fileName_; }
  // Byte-for-byte, case-sensitive comparison with the stored name.
  virtual bool IsSameFile(const Str& name);
  // True while the file has the stamp it had when the name was set; made-up
  // "empty_shot_" names never change, missing files always have.
  virtual bool IsUnchanged();
  // Appends the per-frame tables of the clip's "_meta.txt" side file, when it has one.
  virtual void LoadFrameMetadata(const char* fileName);
  // Merges frame's table (if any) into the image's metadata.
  virtual void ApplyFrameMetadata(ImgBuffer* image, int frame);
  // Nonzero when the reader could open the name; a reader may replace the name
  // by the one it should be known by (a list file written for a sequence).
  virtual int Open(Str& name) = 0;
  virtual void SetWriteIndex(int on) { (void)on; }
  virtual int Width() = 0;
  virtual int Height() = 0;
  virtual double FrameRate() = 0;
  virtual double Aspect() = 0;
  virtual int FrameCount() = 0;
  virtual int ReaderKind() = 0;
  virtual bool AllowsConcurrentReads() { return false; }
  // Settles a reader whose files were found elsewhere than its list said (on the
  // user-interface thread): 0 nothing done, 1 name replaced, -1 cancelled.
  virtual int Prepare(void* window, Str& name) {
    (void)window, (void)name;
    return 0;
  }
  // A new image reference the caller owns, or null (err, when given, says why).
  virtual ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) = 0;
  // The file of one frame as a malloc'ed text the caller frees; null when the
  // frames do not live in files of their own.
  virtual char* FrameFileName(int frame) {
    (void)frame;
    return nullptr;
  }
  virtual int FirstFileNumber() { return 0; }

  int FrameMetadataCount() const { return frameMeta_.Count(); }
  const ImgMetadata* FrameMetadata(int i) const { return frameMeta_[i]; }
  const FileStamp& Stamp() const { return stamp_; }

 private:
  void* poolTag_ = nullptr;
  Str fileName_;
  FileStamp stamp_;
  Tab<ImgMetadata*> frameMeta_;
};

// A reader that learns its clip's size, rate, aspect and length when it opens.
class SizedReader : public Reader {
 public:
  int Width() override { return width_; }
  int Height() override { return height_; }
  double FrameRate() override { return rate_; }
  double Aspect() override { return aspect_; }
  int FrameCount() override { return count_; }

 protected:
  int32_t width_ = 0, height_ = 0, count_ = 0;
  double rate_ = 0, aspect_ = 0;
};

// Reads nothing: 1920 x 1080, 10 frames of empty images.
class NullReader final : public Reader {
 public:
  int Open(Str&) override { return 1; }
  int Width() override { return 1920; }
  int Height() override { return 1080; }
  double FrameRate() override;
  double Aspect() override { return 1920.0 / 1080.0; }
  int FrameCount() override { return 10; }
  int ReaderKind() override { return RDR_NULL; }
  bool AllowsConcurrentReads() override { return true; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;
};

// A made-up shot of a stated size: "empty_shot_W_H_ASPECT_COUNT_RATE"; a negative
// aspect -a is a pixel aspect a.
class EmptyReader final : public SizedReader {
 public:
  EmptyReader();
  int Open(Str& name) override;
  int ReaderKind() override { return kind_; }
  bool AllowsConcurrentReads() override { return true; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;

 private:
  int32_t kind_ = RDR_EMPTY;
};

// The default frame rate of the options (ImageIoOptions).
double DefaultFrameRate();
// True when the file part of the path begins with "empty_shot_".
bool IsEmptyShotName(const Str& path);
