/*
 * Implements the FFmpeg functions the program uses as thin wrappers that carry the libraries' own
 * names, so callers include the ordinary headers and call as usual. A wrapper's first call goes
 * through AvSymbol to Libraries, which opens the shared objects once, and the address found is
 * kept in a static local of that wrapper. Later calls go straight through the kept pointer.
 * Without a pointer, a wrapper returns a failure value its callers already handle, or does nothing
 * if it returns void.
 */
#include "movie/avlib.h"

#include <dlfcn.h>

#include <cerrno>
#include <mutex>

// The entry points below take the place of the libraries' own in the program
// (hidden: the libraries' calls into each other do not come through them).
#pragma GCC visibility push(hidden)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}
#pragma GCC visibility pop

namespace {

// Indexes both kSonames and Loaded::handle, so the order here must match that table; kAvLibCount
// stays last because it sizes both arrays.
enum AvLib { kAvUtil, kSwScale, kAvCodec, kAvFormat, kAvLibCount };

// The major version comes from the headers compiled against: a LIBAVCODEC_VERSION_MAJOR of 60
// gives "libavcodec.so.60". Callers read and write library struct fields directly, so a library of
// another major version could have a different layout.
#define ZV_AV_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
// In dependency order.
const char* const kSonames[kAvLibCount] = {
    ZV_AV_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), ZV_AV_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    ZV_AV_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR), ZV_AV_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};

// Outcome of the single load attempt. When ok is false, reason holds the message, and handles from
// the failed library onward are null.
struct Loaded {
  void* handle[kAvLibCount] = {};
  bool ok = false;
  std::string reason;
};

// The static initialiser runs once even when threads race to the first call. A failure is kept as
// well, so there is no second attempt in the same process. The object is never deleted and the
// handles never closed, which keeps the function pointers held by the wrappers valid until exit.
const Loaded& Libraries() {
  static const Loaded* loaded = [] {
    auto* l = new Loaded;
    l->ok = true;
    // Stops at the first failure. If avcodec fails, avutil and swscale stay open, yet ok is false
    // and AvSymbol refuses lookups in those two as well.
    for (int i = 0; i < kAvLibCount && l->ok; ++i) {
      // RTLD_NOW makes unresolved functions fail here, where the reason can be reported, instead
      // of at some later call. RTLD_LOCAL keeps the names out of the global scope, so they are
      // reached through the handle.
      l->handle[i] = dlopen(kSonames[i], RTLD_NOW | RTLD_LOCAL);
      if (!l->handle[i]) {
        const char* e = dlerror();
        // Copies the text at once, since dlerror's buffer may be overwritten by a later call; the
        // soname stands in when there is no text.
        l->reason = std::string("the movie libraries cannot be loaded: ") + (e ? e : kSonames[i]);
        l->ok = false;
      }
    }
    return l;
  }();
  return *loaded;
}

// Searches the given library and its dependencies, not the program, so a wrapper cannot find
// itself. Null means either that loading failed or that the library lacks the name.
void* AvSymbol(AvLib lib, const char* name) {
  const Loaded& l = Libraries();
  return l.ok ? dlsym(l.handle[lib], name) : nullptr;
}

// The library's own entry point of the name, looked up once.
#define ZV_AV_FN(lib, name) static const auto f = reinterpret_cast<decltype(&::name)>(AvSymbol(lib, #name))

}  // namespace

// Triggers the load if nothing has yet. True covers the four libraries, not each function: a name
// missing from one of them shows up only when its wrapper is called. On success err is left
// untouched.
bool AvLibrariesLoad(std::string* err) {
  const Loaded& l = Libraries();
  if (!l.ok && err) *err = l.reason;
  return l.ok;
}

extern "C" {

int av_dict_set(AVDictionary **pm, const char *key, const char *value, int flags) {
  // The pointer type is taken from the header's declaration, so the call below is checked against
  // the real signature. A null result is kept too and not looked up again.
  ZV_AV_FN(kAvUtil, av_dict_set);
  // AVERROR(ENOSYS) is negative (-38 on Linux), so the usual "< 0" tests catch it, and it differs
  // from the EAGAIN and end-of-file codes that steer decoding loops.
  return f ? f(pm, key, value, flags) : AVERROR(ENOSYS);
}

int av_find_best_stream(AVFormatContext *ic, enum AVMediaType type, int wanted_stream_nb, int related_stream, const AVCodec **decoder_ret, int flags) {
  ZV_AV_FN(kAvFormat, av_find_best_stream);
  // The fallback leaves decoder_ret unwritten; AvMovie::Open therefore starts with a null codec
  // and tests it along with the index.
  return f ? f(ic, type, wanted_stream_nb, related_stream, decoder_ret, flags) : AVERROR(ENOSYS);
}

const AVInputFormat * av_find_input_format(const char *short_name) {
  ZV_AV_FN(kAvFormat, av_find_input_format);
  return f ? f(short_name) : nullptr;
}

AVFrame * av_frame_alloc(void) {
  ZV_AV_FN(kAvUtil, av_frame_alloc);
  return f ? f() : nullptr;
}

void av_frame_free(AVFrame **frame) {
  ZV_AV_FN(kAvUtil, av_frame_free);
  // Without the function, the caller's pointer is neither freed nor cleared.
  if (f) f(frame);
}

int av_frame_get_buffer(AVFrame *frame, int align) {
  ZV_AV_FN(kAvUtil, av_frame_get_buffer);
  return f ? f(frame, align) : AVERROR(ENOSYS);
}

int av_frame_make_writable(AVFrame *frame) {
  ZV_AV_FN(kAvUtil, av_frame_make_writable);
  return f ? f(frame) : AVERROR(ENOSYS);
}

void av_frame_unref(AVFrame *frame) {
  ZV_AV_FN(kAvUtil, av_frame_unref);
  if (f) f(frame);
}

void av_freep(void *ptr) {
  ZV_AV_FN(kAvUtil, av_freep);
  if (f) f(ptr);
}

int av_interleaved_write_frame(AVFormatContext *s, AVPacket *pkt) {
  ZV_AV_FN(kAvFormat, av_interleaved_write_frame);
  // The real function takes over the packet's reference; on the fallback path it stays with the
  // caller.
  return f ? f(s, pkt) : AVERROR(ENOSYS);
}

void av_log_set_level(int level) {
  ZV_AV_FN(kAvUtil, av_log_set_level);
  if (f) f(level);
}

void * av_malloc(size_t size) {
  ZV_AV_FN(kAvUtil, av_malloc);
  // Memory from here must go back through av_freep, not free or delete.
  return f ? f(size) : nullptr;
}

void * av_mallocz(size_t size) {
  ZV_AV_FN(kAvUtil, av_mallocz);
  return f ? f(size) : nullptr;
}

int av_new_packet(AVPacket *pkt, int size) {
  ZV_AV_FN(kAvCodec, av_new_packet);
  return f ? f(pkt, size) : AVERROR(ENOSYS);
}

int av_opt_set_int(void *obj, const char *name, int64_t val, int search_flags) {
  ZV_AV_FN(kAvUtil, av_opt_set_int);
  // obj may belong to another library: AvMovie::Convert sets options on a libswscale context this
  // way, between sws_alloc_context and sws_init_context.
  return f ? f(obj, name, val, search_flags) : AVERROR(ENOSYS);
}

AVPacket * av_packet_alloc(void) {
  ZV_AV_FN(kAvCodec, av_packet_alloc);
  return f ? f() : nullptr;
}

void av_packet_free(AVPacket **pkt) {
  ZV_AV_FN(kAvCodec, av_packet_free);
  if (f) f(pkt);
}

void av_packet_rescale_ts(AVPacket *pkt, AVRational tb_src, AVRational tb_dst) {
  ZV_AV_FN(kAvCodec, av_packet_rescale_ts);
  if (f) f(pkt, tb_src, tb_dst);
}

void av_packet_unref(AVPacket *pkt) {
  ZV_AV_FN(kAvCodec, av_packet_unref);
  if (f) f(pkt);
}

int av_read_frame(AVFormatContext *s, AVPacket *pkt) {
  ZV_AV_FN(kAvFormat, av_read_frame);
  // AvMovie takes any negative result as the end of the file: indexing stops, and reading starts
  // to drain the decoder.
  return f ? f(s, pkt) : AVERROR(ENOSYS);
}

int av_seek_frame(AVFormatContext *s, int stream_index, int64_t timestamp, int flags) {
  ZV_AV_FN(kAvFormat, av_seek_frame);
  return f ? f(s, stream_index, timestamp, flags) : AVERROR(ENOSYS);
}

int av_write_trailer(AVFormatContext *s) {
  ZV_AV_FN(kAvFormat, av_write_trailer);
  return f ? f(s) : AVERROR(ENOSYS);
}

AVCodecContext * avcodec_alloc_context3(const AVCodec *codec) {
  ZV_AV_FN(kAvCodec, avcodec_alloc_context3);
  return f ? f(codec) : nullptr;
}

const AVCodecDescriptor * avcodec_descriptor_get(enum AVCodecID id) {
  ZV_AV_FN(kAvCodec, avcodec_descriptor_get);
  // Null is tolerable here: AvMovie::Open checks it and merely skips the stricter error setting
  // for intra-only streams.
  return f ? f(id) : nullptr;
}

const AVCodec * avcodec_find_encoder_by_name(const char *name) {
  ZV_AV_FN(kAvCodec, avcodec_find_encoder_by_name);
  return f ? f(name) : nullptr;
}

void avcodec_flush_buffers(AVCodecContext *avctx) {
  ZV_AV_FN(kAvCodec, avcodec_flush_buffers);
  if (f) f(avctx);
}

void avcodec_free_context(AVCodecContext **avctx) {
  ZV_AV_FN(kAvCodec, avcodec_free_context);
  if (f) f(avctx);
}

int avcodec_open2(AVCodecContext *avctx, const AVCodec *codec, AVDictionary **options) {
  ZV_AV_FN(kAvCodec, avcodec_open2);
  return f ? f(avctx, codec, options) : AVERROR(ENOSYS);
}

int avcodec_parameters_from_context(AVCodecParameters *par, const AVCodecContext *codec) {
  ZV_AV_FN(kAvCodec, avcodec_parameters_from_context);
  return f ? f(par, codec) : AVERROR(ENOSYS);
}

int avcodec_parameters_to_context(AVCodecContext *codec, const AVCodecParameters *par) {
  ZV_AV_FN(kAvCodec, avcodec_parameters_to_context);
  return f ? f(codec, par) : AVERROR(ENOSYS);
}

int avcodec_receive_frame(AVCodecContext *avctx, AVFrame *frame) {
  ZV_AV_FN(kAvCodec, avcodec_receive_frame);
  // AvMovie::DecodeFailed counts ENOSYS as a refused packet, so a read retries up to 4096 times
  // before that attempt ends.
  return f ? f(avctx, frame) : AVERROR(ENOSYS);
}

int avcodec_receive_packet(AVCodecContext *avctx, AVPacket *avpkt) {
  ZV_AV_FN(kAvCodec, avcodec_receive_packet);
  return f ? f(avctx, avpkt) : AVERROR(ENOSYS);
}

int avcodec_send_frame(AVCodecContext *avctx, const AVFrame *frame) {
  ZV_AV_FN(kAvCodec, avcodec_send_frame);
  return f ? f(avctx, frame) : AVERROR(ENOSYS);
}

int avcodec_send_packet(AVCodecContext *avctx, const AVPacket *avpkt) {
  ZV_AV_FN(kAvCodec, avcodec_send_packet);
  // A null avpkt is passed on unchanged, as it is the signal to start draining.
  return f ? f(avctx, avpkt) : AVERROR(ENOSYS);
}

int avformat_alloc_output_context2(AVFormatContext **ctx, const AVOutputFormat *oformat, const char *format_name, const char *filename) {
  ZV_AV_FN(kAvFormat, avformat_alloc_output_context2);
  // The fallback does not write ctx, so the caller's pointer must be null beforehand for later
  // cleanup to be valid.
  return f ? f(ctx, oformat, format_name, filename) : AVERROR(ENOSYS);
}

void avformat_close_input(AVFormatContext **s) {
  ZV_AV_FN(kAvFormat, avformat_close_input);
  if (f) f(s);
}

int avformat_find_stream_info(AVFormatContext *ic, AVDictionary **options) {
  ZV_AV_FN(kAvFormat, avformat_find_stream_info);
  return f ? f(ic, options) : AVERROR(ENOSYS);
}

void avformat_free_context(AVFormatContext *s) {
  ZV_AV_FN(kAvFormat, avformat_free_context);
  if (f) f(s);
}

AVStream * avformat_new_stream(AVFormatContext *s, const AVCodec *c) {
  ZV_AV_FN(kAvFormat, avformat_new_stream);
  return f ? f(s, c) : nullptr;
}

int avformat_open_input(AVFormatContext **ps, const char *url, const AVInputFormat *fmt, AVDictionary **options) {
  ZV_AV_FN(kAvFormat, avformat_open_input);
  return f ? f(ps, url, fmt, options) : AVERROR(ENOSYS);
}

int avformat_seek_file(AVFormatContext *s, int stream_index, int64_t min_ts, int64_t ts, int64_t max_ts, int flags) {
  ZV_AV_FN(kAvFormat, avformat_seek_file);
  return f ? f(s, stream_index, min_ts, ts, max_ts, flags) : AVERROR(ENOSYS);
}

int avformat_write_header(AVFormatContext *s, AVDictionary **options) {
  ZV_AV_FN(kAvFormat, avformat_write_header);
  return f ? f(s, options) : AVERROR(ENOSYS);
}

int avio_closep(AVIOContext **s) {
  ZV_AV_FN(kAvFormat, avio_closep);
  // Unlike the other closing wrappers this one returns a result, since closing flushes buffered
  // output and can fail.
  return f ? f(s) : AVERROR(ENOSYS);
}

int avio_open(AVIOContext **s, const char *url, int flags) {
  ZV_AV_FN(kAvFormat, avio_open);
  return f ? f(s, url, flags) : AVERROR(ENOSYS);
}

struct SwsContext * sws_alloc_context(void) {
  ZV_AV_FN(kSwScale, sws_alloc_context);
  return f ? f() : nullptr;
}

void sws_freeContext(struct SwsContext *swsContext) {
  ZV_AV_FN(kSwScale, sws_freeContext);
  if (f) f(swsContext);
}

const int * sws_getCoefficients(int colorspace) {
  ZV_AV_FN(kSwScale, sws_getCoefficients);
  // The table belongs to the library and must not be freed.
  return f ? f(colorspace) : nullptr;
}

int sws_getColorspaceDetails(struct SwsContext *c, int **inv_table, int *srcRange, int **table, int *dstRange, int *brightness, int *contrast, int *saturation) {
  ZV_AV_FN(kSwScale, sws_getColorspaceDetails);
  return f ? f(c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation) : AVERROR(ENOSYS);
}

struct SwsContext * sws_getContext(int srcW, int srcH, enum AVPixelFormat srcFormat, int dstW, int dstH, enum AVPixelFormat dstFormat, int flags, SwsFilter *srcFilter, SwsFilter *dstFilter, const double *param) {
  ZV_AV_FN(kSwScale, sws_getContext);
  return f ? f(srcW, srcH, srcFormat, dstW, dstH, dstFormat, flags, srcFilter, dstFilter, param) : nullptr;
}

int sws_init_context(struct SwsContext *sws_context, SwsFilter *srcFilter, SwsFilter *dstFilter) {
  ZV_AV_FN(kSwScale, sws_init_context);
  return f ? f(sws_context, srcFilter, dstFilter) : AVERROR(ENOSYS);
}

int sws_scale(struct SwsContext *c, const uint8_t *const srcSlice[], const int srcStride[], int srcSliceY, int srcSliceH, uint8_t *const dst[], const int dstStride[]) {
  ZV_AV_FN(kSwScale, sws_scale);
  // Success is the number of rows written, not zero; AvMovie::Convert compares it with the full
  // height, so a negative code fails that test.
  return f ? f(c, srcSlice, srcStride, srcSliceY, srcSliceH, dst, dstStride) : AVERROR(ENOSYS);
}

int sws_setColorspaceDetails(struct SwsContext *c, const int inv_table[4], int srcRange, const int table[4], int dstRange, int brightness, int contrast, int saturation) {
  ZV_AV_FN(kSwScale, sws_setColorspaceDetails);
  return f ? f(c, inv_table, srcRange, table, dstRange, brightness, contrast, saturation) : AVERROR(ENOSYS);
}

}  // extern "C"
