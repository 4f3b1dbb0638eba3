// Movies read through libavformat and libavcodec: the file is indexed when it
// opens, and any frame is decoded exactly, on from the key frame before it,
// into 8-bit blue, green, red rows. One thread at a time per movie.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Sizes a movie may have; larger ones are refused before anything is allocated.
constexpr int kAvMaxSide = 16384;
constexpr int kAvMaxFrames = 10000000;

class AvMovie {
 public:
  AvMovie() = default;
  AvMovie(const AvMovie&) = delete;
  AvMovie& operator=(const AvMovie&) = delete;
  ~AvMovie();

  // Opens the first video stream; container, when given, is the only demuxer
  // tried ("avi"). False with the reason in err.
  bool Open(const char* path, const char* container, std::string* err = nullptr);
  // For measuring only: MPEG-4 part 2 decoded on the decoder's own threads with
  // damaged pictures concealed (what one thread with damage as an error costs),
  // from the next Open on. Damaged files may abort libavcodec this way.
  void SetThreadedMpeg4(bool on) { threadedMpeg4_ = on; }
  void Close();

  int Width() const { return width_; }
  int Height() const { return height_; }
  int FrameCount() const { return static_cast<int>(index_.size()); }
  // Frames per second: the stream's average rate, else its base rate, else
  // the inverse of its time base.
  double FrameRate() const { return rate_; }
  // 1 / time base of the stream (rate / scale in an AVI).
  double TimeBaseRate() const { return tbRate_; }
  // Width / height times the sample aspect.
  double Aspect() const { return aspect_; }

  // Decodes frame (0-based, presentation order) into Height() rows of
  // Width() * 3 bytes (blue, green, red), row 0 first, rows stride bytes apart.
  bool ReadBgr(int frame, uint8_t* dst, size_t stride);

 private:
  struct Entry {
    int64_t ts;   // presentation time in stream units
    int64_t pos;  // byte position of the packet, -1 unknown
    bool key;
    bool bad = false;  // the container gave less than the packet's size
    int64_t dts = 0;   // the container's decoding stamp, what seeks go by
  };
  // By time, or (byBytes) to the entry's byte position when the container can.
  bool SeekTo(const Entry& e, bool byBytes);
  bool Convert(AVFrame* f, uint8_t* dst, size_t stride);
  // The index of the key frame at or before the entry, in presentation order.
  int KeyAtOrBefore(int entry) const;

  AVFormatContext* fmt_ = nullptr;
  AVCodecContext* dec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* pkt_ = nullptr;
  SwsContext* sws_ = nullptr;
  int stream_ = -1;
  int width_ = 0, height_ = 0;
  double rate_ = 0, tbRate_ = 0, aspect_ = 0;
  std::vector<Entry> index_;  // by presentation time
  bool positioned_ = false;   // the decoder continues from lastTs_
  int64_t lastTs_ = 0;
  bool drained_ = false;
  // Streams without presentation times (AVI) get them here: the decoding
  // order where nothing is reordered, MPEG-4 part 2 by its picture types, and
  // they go with each packet to the decoder.
  bool assigned_ = false;
  std::vector<std::pair<int64_t, int64_t>> presOf_;  // (dts, presentation), by dts
  // Frames of packets that were cut or decoded on from a broken picture since
  // the last seek: they are reported as failed.
  std::vector<int64_t> tainted_;
  bool broken_ = false;
  // After a key packet that came while broken_: pictures sent after it but shown
  // before it (an open group's leading pictures) lean on the damaged anchor
  // before the key, and are damaged too. Their presentation times lie below this.
  int64_t leadBefore_ = INT64_MIN;
  // Where presentation times cannot be had (reordered without known types):
  // entries in decode order, frames counted from the first frame, the only
  // place random access starts.
  bool counted_ = false;
  int nextOut_ = 0;  // entry of the decoder's next frame while counted_
  bool ReadCounted(int frame, uint8_t* dst, size_t stride);
  // Sends a packet, with its presentation time when assigned, noting damage.
  void Send(AVPacket* p);
  bool EntryBad(int64_t ts) const;
  // Whether a receive result r is a packet that failed to decode (counted in failures).
  bool DecodeFailed(int r, int& failures) const;
  // Whether the frame just received (presentation time ts) is damaged.
  bool Damaged(int64_t ts) const;
  // Conversion target with the alignment the fast converters need.
  uint8_t* aligned_ = nullptr;
  int alignedStride_ = 0;
  int swsDetails_ = -1;
  int swsFormat_ = -1;
  bool threadedMpeg4_ = false;
};
