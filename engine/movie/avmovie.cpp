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

#include "movie/avlib.h"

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
  assigned_ = false;
  presOf_.clear();
  tainted_.clear();
  broken_ = false;
  leadBefore_ = INT64_MIN;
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
  if (!AvLibrariesLoad(err)) return false;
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
  // A picture the decoder finds damaged is an error, not a concealed picture: for
  // intra-only streams, and for MPEG-4 part 2 decoded on one thread (its frame
  // threads fail an assertion on that error path).
  const AVCodecDescriptor* desc = avcodec_descriptor_get(par->codec_id);
  if (desc && (desc->props & AV_CODEC_PROP_INTRA_ONLY)) dec_->err_recognition |= AV_EF_EXPLODE;
  if (par->codec_id == AV_CODEC_ID_MPEG4 && !threadedMpeg4_) dec_->thread_count = 1, dec_->err_recognition |= AV_EF_EXPLODE;
  if (avcodec_open2(dec_, codec, nullptr) < 0) return SetErr(err, "the decoder refused the stream"), Close(), false;
  frame_ = av_frame_alloc();
  pkt_ = av_packet_alloc();
  if (!frame_ || !pkt_) return SetErr(err, "out of memory"), Close(), false;

  // The index: one entry per video packet with data, by presentation time.
  int64_t next = 0;
  bool noPts = false;
  // MPEG-4 part 2: the coding type of each packet's one picture (0 I, 1 P, 2 B,
  // 3 S), -1 when it holds none or several (packed pictures).
  const bool mpeg4 = par->codec_id == AV_CODEC_ID_MPEG4;
  std::vector<int8_t> vopType;
  while (av_read_frame(fmt_, pkt_) >= 0) {
    if (pkt_->stream_index == stream_ && pkt_->size > 0) {
      if (pkt_->pts == AV_NOPTS_VALUE) noPts = true;
      int64_t ts = pkt_->pts != AV_NOPTS_VALUE && !noPts ? pkt_->pts : pkt_->dts;
      if (ts == AV_NOPTS_VALUE) ts = next;
      next = ts + 1;
      if (index_.size() >= static_cast<size_t>(kAvMaxFrames)) {
        av_packet_unref(pkt_);
        return SetErr(err, "too many frames"), Close(), false;
      }
      Entry e{ts, pkt_->pos, (pkt_->flags & AV_PKT_FLAG_KEY) != 0};
      e.bad = (pkt_->flags & AV_PKT_FLAG_CORRUPT) != 0;
      e.dts = pkt_->dts != AV_NOPTS_VALUE ? pkt_->dts : ts;
      index_.push_back(e);
      if (mpeg4) {
        int found = 0, type = -1;
        for (int i = 0; i + 4 < pkt_->size; ++i) {
          const uint8_t* d = pkt_->data + i;
          if (d[0] == 0 && d[1] == 0 && d[2] == 1 && d[3] == 0xB6) {
            type = d[4] >> 6;
            ++found;
            i += 4;
          }
        }
        vopType.push_back(static_cast<int8_t>(found == 1 ? type : -1));
      }
    }
    av_packet_unref(pkt_);
  }
  if (noPts) {
    // Decode order throughout, by decoding times where there are any.
    int64_t t = 0;
    for (Entry& e : index_) {
      if (e.ts == AV_NOPTS_VALUE || e.ts < t) e.ts = t;
      t = e.ts + 1;
      e.dts = e.ts;
    }
    const bool reordered = par->video_delay > 0 || (dec_ && dec_->has_b_frames > 0);
    bool typed = mpeg4 && vopType.size() == index_.size();
    for (int8_t v : vopType) typed = typed && v >= 0;
    if (!reordered) {
      assigned_ = true;  // shown as decoded
    } else if (typed) {
      // B pictures are shown as they come; an I, P or S picture when the next
      // one of those arrives, or at the end.
      int64_t shown = 0;
      int held = -1;
      std::vector<int64_t> pres(index_.size());
      for (size_t i = 0; i < index_.size(); ++i) {
        if (vopType[i] == 2) {
          pres[i] = shown++;
        } else {
          if (held >= 0) pres[held] = shown++;
          held = static_cast<int>(i);
        }
      }
      if (held >= 0) pres[held] = shown++;
      for (size_t i = 0; i < index_.size(); ++i) index_[i].ts = pres[i];
      assigned_ = true;
    } else {
      counted_ = true;
    }
    if (assigned_) {
      presOf_.reserve(index_.size());
      for (const Entry& e : index_) presOf_.push_back({e.dts, e.ts});
      std::sort(presOf_.begin(), presOf_.end());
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
  if (counted_) return 0;  // decode order is not the order shown: only from the start
  for (int i = entry; i >= 0; --i)
    if (index_[i].key) return i;
  return 0;
}

bool AvMovie::SeekTo(const Entry& e, bool byBytes) {
  positioned_ = false;
  drained_ = false;
  tainted_.clear();
  broken_ = false;
  leadBefore_ = INT64_MIN;
  const int64_t ts = assigned_ ? e.dts : e.ts;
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
  if (index_[frame].bad) return false;  // its packet is cut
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
  // frames before it, each by time and then by bytes. A picture that needs more
  // than its key frame (the last of an open group, say) comes from an earlier one;
  // a byte seek that lands nowhere (Matroska) does not end the search.
  for (int attempt = 0; attempt < 6; ++attempt) {
    bool needKey = false;
    if (!cont) {
      if (!SeekTo(index_[key], attempt % 2 == 1)) return false;
      needKey = true;
    }
    cont = false;
    bool missed = false;
    int failures = 0;
    while (!missed) {
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        int64_t fts = frame_->best_effort_timestamp != AV_NOPTS_VALUE ? frame_->best_effort_timestamp : frame_->pts;
        positioned_ = true;
        lastTs_ = fts;
        if (fts == target) {
          const bool ok = !Damaged(fts) && Convert(frame_, dst, stride);
          av_frame_unref(frame_);
          return ok;
        }
        av_frame_unref(frame_);
        if (fts > target) missed = true;
        continue;
      }
      if (DecodeFailed(r, failures)) {
        // No picture from that packet; those decoded on from it are damaged.
        broken_ = true;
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
        Send(pkt_);
      }
      av_packet_unref(pkt_);
    }
    positioned_ = false;
    if (attempt % 2 == 0) continue;
    if (key == 0) break;
    key = KeyAtOrBefore(key - 1);
  }
  return false;
}

void AvMovie::Send(AVPacket* p) {
  if (assigned_) {
    // The presentation time goes with the packet to its picture.
    auto it = std::lower_bound(presOf_.begin(), presOf_.end(), std::make_pair(p->dts, INT64_MIN));
    p->pts = it != presOf_.end() && it->first == p->dts ? it->second : AV_NOPTS_VALUE;
    p->dts = AV_NOPTS_VALUE;
  }
  // A cut packet, or a picture after one it may be predicted from, is damaged.
  const bool cut = (p->flags & AV_PKT_FLAG_CORRUPT) != 0 || EntryBad(p->pts);
  // A key packet ends the damage for what follows it, except for the pictures
  // shown before it, which are predicted from the anchor before it too.
  if (p->flags & AV_PKT_FLAG_KEY) {
    leadBefore_ = broken_ && p->pts != AV_NOPTS_VALUE ? p->pts : INT64_MIN;
    broken_ = false;
  }
  const bool lead = p->pts != AV_NOPTS_VALUE && p->pts < leadBefore_;
  const int r = avcodec_send_packet(dec_, p);
  if (cut || (r < 0 && r != AVERROR(EAGAIN))) broken_ = true;
  if ((broken_ || lead) && p->pts != AV_NOPTS_VALUE) tainted_.push_back(p->pts);
}

bool AvMovie::DecodeFailed(int r, int& failures) const {
  // A packet the decoder refused, while packets are still being sent (a bounded
  // number of times a read, should the decoder keep failing without taking more).
  if (r == 0 || r == AVERROR(EAGAIN) || r == AVERROR_EOF || drained_) return false;
  return ++failures <= 4096;
}

bool AvMovie::EntryBad(int64_t ts) const {
  if (ts == AV_NOPTS_VALUE) return false;
  auto it = std::lower_bound(index_.begin(), index_.end(), ts, [](const Entry& e, int64_t t) { return e.ts < t; });
  return it != index_.end() && it->ts == ts && it->bad;
}

bool AvMovie::Damaged(int64_t ts) const {
  if (frame_->decode_error_flags != 0 || (frame_->flags & AV_FRAME_FLAG_CORRUPT)) return true;
  return std::find(tainted_.begin(), tainted_.end(), ts) != tainted_.end() || EntryBad(ts);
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
    int failures = 0;
    while (!lost) {
      int r = avcodec_receive_frame(dec_, frame_);
      if (r == 0) {
        const int at = nextOut_++;
        if (at == frame) {
          const bool ok = !broken_ && !frame_->decode_error_flags && !(frame_->flags & AV_FRAME_FLAG_CORRUPT) &&
                          Convert(frame_, dst, stride);
          av_frame_unref(frame_);
          return ok;
        }
        av_frame_unref(frame_);
        if (at > frame) lost = true;
        continue;
      }
      if (DecodeFailed(r, failures)) {
        broken_ = true;  // the count of pictures is lost with it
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
        // Reordered pictures cannot be told apart here: after a cut packet
        // every later frame counts as damaged until the next seek.
        if ((pkt_->flags & AV_PKT_FLAG_CORRUPT) || avcodec_send_packet(dec_, pkt_) < 0) broken_ = true;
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
