/*
 * Reads and writes AVI movies through the FFmpeg libraries. The reader decodes a frame into a
 * shared row buffer under a lock and copies it into a new image. The writer turns both kinds of
 * input into top-down BGR rows in bgr_, and WriteHeld either flips them into raw bitmap rows or
 * converts and encodes them. Open must succeed before frames are written, and Close must follow
 * them to drain the encoder and write the trailer, because destroying the writer only releases its
 * resources. A short settings text carries the compressor, key interval, quality and data rate
 * between dialog, stored defaults and writer.
 */
#include "movie/avi.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "movie/avlib.h"
#include "movie/moviesrv_client.h"

namespace {

const char kDefaultText[] = "C:0 K:24 Q:8500 B:0";
const char kStreamName[] = "Produced by Zentrovue, www.zentrovue.com";

// A null encoder name selects the raw path in AVIWriter. FMP4 and XVID run the same encoder and
// differ only in the code written to the file.
const AviCompressor kCompressors[] = {
    {0, "Full Frames (Uncompressed)", nullptr},
    {AviFourCC("MJPG"), "Motion JPEG (MJPG)", "mjpeg"},
    {AviFourCC("HFYU"), "HuffYUV lossless (HFYU)", "huffyuv"},
    {AviFourCC("FMP4"), "MPEG-4 part 2 (FMP4)", "mpeg4"},
    {AviFourCC("XVID"), "MPEG-4 part 2 (XVID)", "mpeg4"},
};

}  // namespace

// Packs four characters with the first in the lowest byte, so "MJPG" gives 0x47504A4D. Going
// through uint8_t keeps characters above 127 from spreading their sign into the higher bytes. The
// text must have at least four characters.
int32_t AviFourCC(const char* c) {
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(c[0])) |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
                              static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24);
}

int AviCompressorCount() { return static_cast<int>(sizeof kCompressors / sizeof kCompressors[0]); }
// Not range-checked: i must lie between 0 and AviCompressorCount() - 1.
const AviCompressor& AviCompressorAt(int i) { return kCompressors[i]; }
// Code 0 finds the uncompressed entry, so null means an unknown code, not "no compression".
const AviCompressor* FindAviCompressor(int32_t fourcc) {
  for (const AviCompressor& c : kCompressors)
    if (c.fourcc == fourcc) return &c;
  return nullptr;
}

AviSettings ParseAviSettings(const char* text) {
  AviSettings s;
  // Scanning stops at the first part that does not match, and the remaining fields keep their
  // AviSettings defaults: "C:0 K:12" sets only the compressor and the key interval.
  if (text) std::sscanf(text, "C:%d K:%d Q:%d B:%d", &s.compressor, &s.keyEvery, &s.quality, &s.bytesPerSecond);
  return s;
}

void FormatAviSettings(const AviSettings& s, Str& out) {
  out.Format("C:%d K:%d Q:%d B:%d", s.compressor, s.keyEvery, s.quality, s.bytesPerSecond);
}

Str AviDefaultSettings() {
  Str s = WriterDefaultSettings("avi");
  if (s.Len() == 0) s.Assign(kDefaultText);
  return s;
}

// ---- reader ----

int AVIReader::Open(Str& name) {
  std::lock_guard<std::mutex> lock(lock_);
  if (!movie_.Open(name.Text(), "avi")) return 0;
  // Rounded to hundredths, so 23.976 is reported as 23.98.
  rate_ = std::round(movie_.TimeBaseRate() * 100.0) * 0.01;
  rows_.resize(static_cast<size_t>(movie_.Width()) * 3 * movie_.Height());
  LoadFrameMetadata(name.Text());
  return 1;
}

double AVIReader::Aspect() { return movie_.Height() > 0 ? static_cast<double>(movie_.Width()) / movie_.Height() : 0; }

ImgBuffer* AVIReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  ImgBuffer* img = nullptr;
  {
    // The lock covers decoding and copying together, because rows_ is one buffer shared by all
    // calls and a second read would overwrite it.
    std::lock_guard<std::mutex> lock(lock_);
    const int w = movie_.Width(), h = movie_.Height();
    if (w <= 0 || !movie_.ReadBgr(frame, rows_.data(), static_cast<size_t>(w) * 3)) {
      if (err) err->Format("AVI frame %d cannot be decoded", frame);
      return nullptr;
    }
    // Without options the image is 8-bit. If it cannot be made, the result is null but err stays
    // untouched; only a failed decode fills it.
    img = NewImgBufferByDepth(w, h, options ? options->depth : IMG_DEPTH_8, IMG_DEPTH_8);
    if (!img) return nullptr;
    for (int y = 0; y < h; ++y) img->PutRow8(0, y, w, rows_.data() + static_cast<size_t>(y) * w * 3);
  }
  ApplyFrameMetadata(img, frame);
  return img;
}

// ---- writer ----

AVIWriter::~AVIWriter() { Free(); }

// May be called at any stage of Open and repeatedly, since the FFmpeg calls accept null and the
// pointers are cleared. The file handle is closed before the context that holds it is freed; st_
// belongs to that context and is only forgotten.
void AVIWriter::Free() {
  sws_freeContext(sws_);
  sws_ = nullptr;
  av_frame_free(&frame_);
  av_packet_free(&pkt_);
  avcodec_free_context(&enc_);
  if (oc_) {
    if (oc_->pb) avio_closep(&oc_->pb);
    avformat_free_context(oc_);
    oc_ = nullptr;
  }
  st_ = nullptr;
}

int AVIWriter::Open(const OutputSettings& s) {
  Free();
  if (!OpenBase(s) || s.width <= 0 || s.height <= 0 || s.width > kAvMaxSide || s.height > kAvMaxSide) return 0;
  const int w = s.width, h = s.height;
  // Rounds the row size up to a multiple of 4 bytes, as bitmap rows require: a width of 5 needs 15
  // bytes and gets 16.
  stride_ = (w * 3 + 3) & ~3;
  written_ = 0;
  const AviSettings set = ParseAviSettings(s.settings.Text());
  const AviCompressor* comp = FindAviCompressor(set.compressor);
  if (!comp) return 0;
  double rate = s.frameRate > 0 && std::isfinite(s.frameRate) ? s.frameRate : 24.0;
  const long rate1000 = std::lround(rate * 1000.0);
  if (rate1000 <= 0 || rate1000 > INT_MAX) return 0;
  // One tick lasts one frame, so the frame counter serves directly as the timestamp. 29.97 frames
  // per second becomes 1000/29970. The test above refuses rates that round to 0 thousandths or do
  // not fit an int.
  const AVRational tb{1000, static_cast<int>(rate1000)};

  // From here on, each failure uses "Free(), 0" to release what was built so far and still return
  // 0.
  if (!AvLibrariesLoad() || avformat_alloc_output_context2(&oc_, nullptr, "avi", path_) < 0 || !oc_) return Free(), 0;
  if (!(st_ = avformat_new_stream(oc_, nullptr))) return Free(), 0;
  st_->time_base = tb;
  st_->avg_frame_rate = av_inv_q(tb);
  st_->r_frame_rate = av_inv_q(tb);
  char title[65];
  std::snprintf(title, sizeof title, "%s", kStreamName);
  av_dict_set(&st_->metadata, "title", title, 0);
  pkt_ = av_packet_alloc();
  if (!pkt_) return Free(), 0;
  AVCodecParameters* par = st_->codecpar;
  if (!comp->encoder) {
    // Bottom-up 24-bit rows, each padded to 4 bytes, written as they are.
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = AV_CODEC_ID_RAWVIDEO;
    par->codec_tag = 0;
    par->format = AV_PIX_FMT_BGR24;
    par->width = w;
    par->height = h;
    par->bits_per_coded_sample = 24;
    static const char kBottomUp[] = "BottomUp";
    // The stream parameters own this block and free it with av_free, so it must come from FFmpeg's
    // allocator, with the padding its readers expect.
    par->extradata = static_cast<uint8_t*>(av_mallocz(sizeof kBottomUp + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!par->extradata) return Free(), 0;
    std::memcpy(par->extradata, kBottomUp, sizeof kBottomUp);
    // The size includes the closing zero, 9 bytes in all, because libavformat's AVI muxer compares
    // the marker with its terminator.
    par->extradata_size = sizeof kBottomUp;
    dib_.assign(static_cast<size_t>(stride_) * h, 0);
  } else {
    const AVCodec* codec = avcodec_find_encoder_by_name(comp->encoder);
    if (!codec || !(enc_ = avcodec_alloc_context3(codec))) return Free(), 0;
    AVPixelFormat pix = AV_PIX_FMT_YUV420P;
    if (codec->id == AV_CODEC_ID_MJPEG) pix = AV_PIX_FMT_YUVJ420P;
    if (codec->id == AV_CODEC_ID_HUFFYUV) pix = AV_PIX_FMT_RGB24;
    enc_->width = w;
    enc_->height = h;
    enc_->pix_fmt = pix;
    enc_->time_base = tb;
    enc_->framerate = av_inv_q(tb);
    enc_->gop_size = set.keyEvery > 0 ? set.keyEvery : 600;
    enc_->codec_tag = static_cast<unsigned>(set.compressor);
    // Without B-frames, packets leave the encoder in the order the frames went in.
    enc_->max_b_frames = 0;
    if (pix == AV_PIX_FMT_YUVJ420P) enc_->color_range = AVCOL_RANGE_JPEG;
    if (set.bytesPerSecond > 0) {
      // Widened before multiplying: 300000000 bytes per second is 2400000000 bits, too many for an
      // int32.
      enc_->bit_rate = static_cast<int64_t>(set.bytesPerSecond) * 8;
    } else {
      // Quality 0..10000 as a quantiser 31..1.
      const int q = set.quality < 0 ? 0 : set.quality > 10000 ? 10000 : set.quality;
      // The scale is reversed, since a small quantiser means high quality: 10000 gives 1, 0 gives
      // 31, and 8500 gives 31 - 25.5 = 5.5, rounded to 6.
      const int qscale = std::max(1, std::min(31, static_cast<int>(std::lround(31.0 - q * 30.0 / 10000.0))));
      enc_->flags |= AV_CODEC_FLAG_QSCALE;
      enc_->global_quality = qscale * FF_QP2LAMBDA;
    }
    // Has to be set before avcodec_open2, which is when the encoder decides where its headers go.
    if (oc_->oformat->flags & AVFMT_GLOBALHEADER) enc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(enc_, codec, nullptr) < 0 || avcodec_parameters_from_context(par, enc_) < 0) return Free(), 0;
    par->codec_tag = static_cast<unsigned>(set.compressor);
    frame_ = av_frame_alloc();
    if (!frame_) return Free(), 0;
    frame_->format = pix;
    frame_->width = w;
    frame_->height = h;
    if (av_frame_get_buffer(frame_, 0) < 0) return Free(), 0;
    sws_ = sws_getContext(w, h, AV_PIX_FMT_BGR24, w, h, pix, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (!sws_) return Free(), 0;
    if (pix == AV_PIX_FMT_YUVJ420P) {  // JPEG's full range
      int *inv, *tbl, inFull, outFull, b, c, sat;
      if (sws_getColorspaceDetails(sws_, &inv, &inFull, &tbl, &outFull, &b, &c, &sat) >= 0)
        sws_setColorspaceDetails(sws_, inv, inFull, tbl, 1, b, c, sat);
    }
  }
  bgr_.assign(static_cast<size_t>(w) * 3 * h, 0);
  // The file is created only after the encoder and buffers are ready, so an earlier failure leaves
  // nothing on disk. If the header fails, Free closes the handle before the file is removed.
  if (avio_open(&oc_->pb, path_, AVIO_FLAG_WRITE) < 0) return Free(), 0;
  if (avformat_write_header(oc_, nullptr) < 0) {
    Free();
    std::remove(path_);
    return 0;
  }
  return 1;
}

bool AVIWriter::WritePacket(AVPacket* p) {
  p->stream_index = st_->index;
  // The muxer may have chosen another time base for the stream while writing the header, so
  // encoder ticks are converted here.
  if (enc_) av_packet_rescale_ts(p, enc_->time_base, st_->time_base);
  // Takes over the packet's reference and leaves the packet blank, so the callers' av_packet_unref
  // afterwards does no harm.
  return av_interleaved_write_frame(oc_, p) >= 0;
}

int AVIWriter::WriteHeld() {
  if (!oc_) return 0;
  const int w = frameWidth, h = frameHeight;
  const size_t rb = static_cast<size_t>(w) * 3;
  if (!enc_) {
    // Row 0 goes to the last place, the bottom-up order announced in Open. Only the pixel bytes
    // are copied; the padding keeps the zeros dib_ was filled with.
    for (int y = 0; y < h; ++y) std::memcpy(dib_.data() + static_cast<size_t>(h - 1 - y) * stride_, bgr_.data() + y * rb, rb);
    if (av_new_packet(pkt_, static_cast<int>(dib_.size())) < 0) return 0;
    std::memcpy(pkt_->data, dib_.data(), dib_.size());
    pkt_->pts = pkt_->dts = written_;
    pkt_->duration = 1;
    pkt_->flags |= AV_PKT_FLAG_KEY;
    const bool ok = WritePacket(pkt_);
    av_packet_unref(pkt_);
    if (!ok) return 0;
    ++written_;
    return 1;
  }
  // The encoder may still hold a reference to the previous picture's buffer; this gives the frame
  // a buffer of its own before it is overwritten.
  if (av_frame_make_writable(frame_) < 0) return 0;
  const uint8_t* src[4] = {bgr_.data(), nullptr, nullptr, nullptr};
  const int srcStride[4] = {static_cast<int>(rb), 0, 0, 0};
  sws_scale(sws_, src, srcStride, 0, h, frame_->data, frame_->linesize);
  frame_->pts = written_;
  frame_->quality = enc_->global_quality;  // the fixed quantiser goes with each frame
  if (avcodec_send_frame(enc_, frame_) < 0) return 0;
  for (;;) {
    const int r = avcodec_receive_packet(enc_, pkt_);
    // The encoder wants more input, which is the normal end of the loop. A frame may yield no
    // packet yet; Close collects what is still held back.
    if (r == AVERROR(EAGAIN)) break;
    if (r < 0) return 0;
    const bool ok = WritePacket(pkt_);
    av_packet_unref(pkt_);
    if (!ok) return 0;
  }
  // Advanced only on success, so a failed frame does not use up a timestamp.
  ++written_;
  return 1;
}

int AVIWriter::WriteRgba8Frame(const uint8_t* pixels) {
  if (!oc_ || !pixels) return 0;
  const int w = frameWidth, h = frameHeight;
  // Bottom row first in, top row first held.
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = pixels + static_cast<size_t>(h - 1 - y) * w * 4;
    uint8_t* d = bgr_.data() + static_cast<size_t>(y) * w * 3;
    for (int x = 0; x < w; ++x, s += 4, d += 3) {
      // Swaps red and blue for the BGR buffer and drops alpha. Source rows must be packed without
      // padding.
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
  return WriteHeld();
}

int AVIWriter::WriteImage(const char* path, ImgBuffer* image) {
  (void)path;
  // Nothing is scaled: an image of another size is refused, because bgr_ has room only for the
  // size given to Open.
  if (!oc_ || !image || image->Wid() != frameWidth || image->Hei() != frameHeight) return 0;
  for (int y = 0; y < frameHeight; ++y) image->GetRow8(0, y, frameWidth, bgr_.data() + static_cast<size_t>(y) * frameWidth * 3);
  return WriteHeld();
}

int AVIWriter::Close() {
  if (!oc_) return 1;
  bool ok = true;
  if (enc_) {
    // A null frame starts draining; the loop then runs until the encoder reports its end.
    avcodec_send_frame(enc_, nullptr);
    for (;;) {
      const int r = avcodec_receive_packet(enc_, pkt_);
      if (r < 0) break;
      // WritePacket stands before "&& ok" so that it still runs after an earlier failure. The
      // trailer and file closing below follow the same pattern, so cleanup is completed and the
      // result tells of any failure.
      ok = WritePacket(pkt_) && ok;
      av_packet_unref(pkt_);
    }
  }
  ok = av_write_trailer(oc_) >= 0 && ok;
  ok = avio_closep(&oc_->pb) >= 0 && ok;
  Free();
  return ok ? 1 : 0;
}

int AVIWriter::EditSettings(void* window, Str& settings) {
  // An empty text receives the defaults even when there is no window and the answer is 0, so
  // callers can use this to fill in settings without a dialog.
  if (settings.Len() == 0) settings = AviDefaultSettings();
  if (!window) return 0;
  // The compressor dialog belongs to the user interface; it rewrites the text on OK.
  Str edited(settings);
  if (ShowWriterSettings(window, "avi", edited) != UIA_OK) return 0;
  // Parsing and formatting again brings the dialog's text to the standard form, dropping anything
  // after the four values, before it is also stored as the new default.
  FormatAviSettings(ParseAviSettings(edited.Text()), settings);
  SetWriterDefaultSettings("avi", settings);
  return 1;
}

// Fills the reader slots for AVI files and for the network method, and ties the "avi" output name
// to AVIWriter. Each maker returns a newly allocated object.
void RegisterAvMovies() {
  ReaderMakers& m = CurrentReaderMakers();
  m.movie[MOVIE_METHOD_AVI] = []() -> Reader* { return new AVIReader; };
  m.movie[MOVIE_METHOD_NET] = []() -> Reader* { return new NetReader; };
  SetMovieOutputMaker("avi", []() -> BaseMovieOutput* { return new AVIWriter; });
}
