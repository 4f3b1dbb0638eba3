#include "movie/avmovie.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

void SetErr(std::string* err, const char* what) {
  if (err) *err = what;
}

}  // namespace

AvMovie::~AvMovie() { Close(); }

void AvMovie::Close() {
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_freep(&aligned_);
  alignedStride_ = 0;
  counted_ = false;
  av_packet_free(&pkt_);
  av_frame_free(&frame_);
  avcodec_free_context(&dec_);
  avformat_close_input(&fmt_);
  index_.clear();
  stream_ = -1;
  width_ = height_ = 0;
  rate_ = tbRate_ = aspect_ = 0;
  positioned_ = false;
}

bool AvMovie::Open(const char* path, const char* container, std::string* err) {
  Close();
  av_log_set_level(AV_LOG_QUIET);
  const AVInputFormat* in = nullptr;
  if (container && !(in = av_find_input_format(container))) return SetErr(err, "container not supported"), false;
  if (avformat_open_input(&fmt_, path, in, nullptr) < 0) return SetErr(err, "cannot open the file"), false;
  if (avformat_find_stream_info(fmt_, nullptr) < 0) return SetErr(err, "no stream information"), Close(), false;
  const AVCodec* codec = nullptr;
  stream_ = av_find_best_stream(fmt_, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream_ < 0 || !codec) return SetErr(err, "no video stream that can be decoded"), Close(), false;
  AVStream* st = fmt_->streams[stream_];
  const AVCodecParameters* par = st->codecpar;
  if (par->width <= 0 || par->height <= 0 || par->width > kAvMaxSide || par->height > kAvMaxSide)
    return SetErr(err, "frame size out of range"), Close(), false;
  width_ = par->width;
  height_ = par->height;
  if (!(dec_ = avcodec_alloc_context3(codec)) || avcodec_parameters_to_context(dec_, par) < 0)
    return SetErr(err, "no decoder"), Close(), false;
  dec_->thread_count = 0;
  dec_->pkt_timebase = st->time_base;
  if (avcodec_open2(dec_, codec, nullptr) < 0) return SetErr(err, "the decoder refused the stream"), Close(), false;
  frame_ = av_frame_alloc();
  pkt_ = av_packet_alloc();
  if (!frame_ || !pkt_) return SetErr(err, "out of memory"), Close(), false;

  // The index: one entry per video packet with data, by presentation time.
  int64_t next = 0;
  while (av_read_frame(fmt_, pkt_) >= 0) {
    if (pkt_->stream_index == stream_ && pkt_->size > 0) {
      if (pkt_->pts == AV_NOPTS_VALUE) counted_ = true;
      int64_t ts = pkt_->pts != AV_NOPTS_VALUE && !counted_ ? pkt_->pts : pkt_->dts;
      if (ts == AV_NOPTS_VALUE) ts = next;
      next = ts + 1;
      if (index_.size() >= static_cast<size_t>(kAvMaxFrames)) {
        av_packet_unref(pkt_);
        return SetErr(err, "too many frames"), Close(), false;
      }
      index_.push_back({ts, pkt_->pos, (pkt_->flags & AV_PKT_FLAG_KEY) != 0});
    }
    av_packet_unref(pkt_);
  }
  if (counted_) {
    // Decode order throughout, by decoding times where there are any.
    int64_t t = 0;
    for (Entry& e : index_) {
      if (e.ts == AV_NOPTS_VALUE || e.ts < t) e.ts = t;
      t = e.ts + 1;
    }
  }
  std::stable_sort(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) { return a.ts < b.ts; });
  index_.erase(std::unique(index_.begin(), index_.end(), [](const Entry& a, const Entry& b) { return a.ts == b.ts; }),
               index_.end());
  if (index_.empty()) return SetErr(err, "no frames"), Close(), false;

  AVRational r = st->avg_frame_rate;
  if (r.num <= 0 || r.den <= 0) r = st->r_frame_rate;
  if (r.num <= 0 || r.den <= 0) r = av_inv_q(st->time_base);
  rate_ = r.num > 0 && r.den > 0 ? av_q2d(r) : 0;
  tbRate_ = st->time_base.num > 0 && st->time_base.den > 0 ? av_q2d(av_inv_q(st->time_base)) : 0;
  AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
  const double pixel = sar.num > 0 && sar.den > 0 ? av_q2d(sar) : 1.0;
  aspect_ = static_cast<double>(width_) / height_ * pixel;
  positioned_ = false;
  return true;
}

int AvMovie::KeyAtOrBefore(int entry) const {
  for (int i = entry; i >= 0; --i)
    if (index_[i].key) return i;
  return 0;
}

bool AvMovie::SeekTo(const Entry& e, bool byBytes) {
  positioned_ = false;
  drained_ = false;
  const int64_t ts = e.ts;
  int r = -1;
  if (byBytes && e.pos >= 0 && !(fmt_->iformat->flags & AVFMT_NO_BYTE_SEEK))
    r = av_seek_frame(fmt_, stream_, e.pos, AVSEEK_FLAG_BYTE);
  if (r < 0) r = av_seek_frame(fmt_, stream_, ts, AVSEEK_FLAG_BACKWARD);
  if (r < 0) r = avformat_seek_file(fmt_, stream_, INT64_MIN, ts, ts, 0);
  if (r < 0) r = avformat_seek_file(fmt_, stream_, INT64_MIN, INT64_MIN, INT64_MAX, 0);
  avcodec_flush_buffers(dec_);
  return r >= 0;
}

bool AvMovie::Convert(AVFrame* f, uint8_t* dst, size_t stride) {
  if (f->width != width_ || f->height != height_ || f->format < 0) return false;
  SwsContext* was = sws_;
  if (!sws_ || f->format != swsFormat_) {
    // Sliced over threads, as ffmpeg's own scaler runs.
    sws_freeContext(sws_);
    sws_ = sws_alloc_context();
    if (!sws_) return false;
    av_opt_set_int(sws_, "srcw", width_, 0);
    av_opt_set_int(sws_, "srch", height_, 0);
    av_opt_set_int(sws_, "src_format", f->format, 0);
    av_opt_set_int(sws_, "dstw", width_, 0);
    av_opt_set_int(sws_, "dsth", height_, 0);
    av_opt_set_int(sws_, "dst_format", AV_PIX_FMT_BGR24, 0);
    av_opt_set_int(sws_, "sws_flags", SWS_BICUBIC, 0);
    av_opt_set_int(sws_, "threads", 0, 0);
    if (sws_init_context(sws_, nullptr, nullptr) < 0) {
      sws_freeContext(sws_);
      sws_ = nullptr;
      return false;
    }
    swsFormat_ = f->format;
    was = nullptr;
  }
  // As the stream says: its matrix, and its range when it gives one (set again
  // only when they change: it rebuilds the tables).
  const int details = f->colorspace * 4 + f->color_range;
  if (sws_ != was || details != swsDetails_) {
    swsDetails_ = details;
    int* inv = nullptr;
    int* tbl = nullptr;
    int inFull = 0, outFull = 0, bright = 0, contrast = 0, sat = 0;
    if (sws_getColorspaceDetails(sws_, &inv, &inFull, &tbl, &outFull, &bright, &contrast, &sat) >= 0) {
      const int* want = sws_getCoefficients(f->colorspace);
      if (f->color_range != AVCOL_RANGE_UNSPECIFIED) inFull = f->color_range == AVCOL_RANGE_JPEG;
      sws_setColorspaceDetails(sws_, want, inFull, tbl, outFull, bright, contrast, sat);
    }
  }
  if (!aligned_) {
    alignedStride_ = FFALIGN(width_ * 3, 64);
    aligned_ = static_cast<uint8_t*>(av_malloc(static_cast<size_t>(alignedStride_) * height_ + 64));
    if (!aligned_) return false;
  }
  uint8_t* planes[4] = {aligned_, nullptr, nullptr, nullptr};
  int strides[4] = {alignedStride_, 0, 0, 0};
  if (sws_scale(sws_, f->data, f->linesize, 0, height_, planes, strides) != height_) return false;
  for (int y = 0; y < height_; ++y)
    std::memcpy(dst + static_cast<size_t>(y) * stride, aligned_ + static_cast<size_t>(y) * alignedStride_,
                static_cast<size_t>(width_) * 3);
  return true;
}

bool AvMovie::ReadBgr(int frame, uint8_t* dst, size_t stride) {
  if (!fmt_ || frame < 0 || frame >= FrameCount() || stride < static_cast<size_t>(width_) * 3 || stride > INT_MAX)
    return false;
  if (counted_) return ReadCounted(frame, dst, stride);
  const int64_t target = index_[frame].ts;
  int key = KeyAtOrBefore(frame);
  // Decoding on from where the decoder is beats a seek unless a key frame lies
  // between there and the target's key frame.
  bool cont = false;
  if (positioned_ && lastTs_ < target) {
    const int at = static_cast<int>(std::upper_bound(index_.begin(), index_.end(), lastTs_,
                                                     [](int64_t t, const Entry& e) { return t < e.ts; }) -
                                    index_.begin()) - 1;
    cont = key <= at || KeyAtOrBefore(key - 1) <= at;
  }
  // From the key frame by time, then by its byte position, then from the key
  // frames before it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    bool needKey = false;
    if (!cont) {
      if (!SeekTo(index_[key], attempt > 0)) return false;
      needKey = true;
    }
    cont = false;
    bool missed = false;
    while (!missed) {
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        int64_t fts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        positioned_ = true;
        lastTs_ = fts;
        if (fts == target) {
          const bool ok = Convert(frame_, dst, stride);
          av_frame_unref(frame_);
          return ok;
        }
        av_frame_unref(frame_);
        if (fts > target) missed = true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || drained_) {  // drained or broken
        positioned_ = false;
        break;
      }
      r = av_read_frame(fmt_, pkt_);
      if (r < 0) {
        drained_ = true;
        avcodec_send_packet(dec_, nullptr);
        continue;
      }
      if (pkt_->stream_index == stream_ && pkt_->size > 0 && !(needKey && !(pkt_->flags & AV_PKT_FLAG_KEY))) {
        needKey = false;
        avcodec_send_packet(dec_, pkt_);
      }
      av_packet_unref(pkt_);
    }
    positioned_ = false;
    if (attempt == 0) continue;
    if (key == 0) break;
    key = KeyAtOrBefore(key - 1);
  }
  return false;
}

bool AvMovie::ReadCounted(int frame, uint8_t* dst, size_t stride) {
  int key = KeyAtOrBefore(frame);
  bool cont = positioned_ && nextOut_ <= frame && (key <= nextOut_ || KeyAtOrBefore(key - 1) < nextOut_);
  for (int attempt = 0; attempt < 4; ++attempt) {
    bool needKey = false;
    if (!cont) {
      if (!SeekTo(index_[key], attempt > 0)) return false;
      needKey = true;
    }
    cont = false;
    bool lost = false;
    while (!lost) {
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        const int at = nextOut_++;
        if (at == frame) {
          const bool ok = Convert(frame_, dst, stride);
          av_frame_unref(frame_);
          return ok;
        }
        av_frame_unref(frame_);
        if (at > frame) lost = true;
        continue;
      }
      if (r != AVERROR(EAGAIN) || drained_) break;
      r = av_read_frame(fmt_, pkt_);
      if (r < 0) {
        drained_ = true;
        avcodec_send_packet(dec_, nullptr);
        continue;
      }
      if (pkt_->stream_index == stream_ && pkt_->size > 0 && !(needKey && !(pkt_->flags & AV_PKT_FLAG_KEY))) {
        if (needKey) {
          // Where the seek landed: the entry of this key packet's decoding time.
          // Where the seek landed: the entry of this key packet's decoding
          // time, else the key frame asked for.
          const int64_t ts = pkt_->dts;
          int at = key;
          if (ts != AV_NOPTS_VALUE) {
            auto it = std::lower_bound(index_.begin(), index_.end(), ts,
                                       [](const Entry& e, int64_t t) { return e.ts < t; });
            at = it != index_.end() && it->ts == ts ? static_cast<int>(it - index_.begin()) : -1;
          }
          if (at < 0 || at > frame) {
            av_packet_unref(pkt_);
            lost = true;
            break;
          }
          nextOut_ = at;
          positioned_ = true;
        }
        needKey = false;
        avcodec_send_packet(dec_, pkt_);
      }
      av_packet_unref(pkt_);
    }
    positioned_ = false;
    if (attempt == 0) continue;
    if (key == 0) break;
    key = KeyAtOrBefore(key - 1);
  }
  return false;
}
