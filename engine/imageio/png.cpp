/*
 * Decodes PNG files into an ImgBuffer and encodes frames as PNG files through libpng. Reading has
 * libpng turn whatever the file holds into one of three row layouts, and one helper then splits
 * each row into colour and mask. Writing goes through a single row-by-row template, to which the
 * output methods pass a function that fills a row. Library errors arrive by long jump, so both
 * directions set a landing point once the libpng structures exist and release file and memory
 * there.
 */
#include "imageio/png.h"

#include <png.h>
#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "imageio/stills.h"

namespace {

// Images larger than this on either side, or in pixels, are refused before
// anything is allocated.
constexpr int64_t kMaxSide = 1 << 20;
constexpr int64_t kMaxPixels = int64_t{1} << 30;
// The sides are tested before the product, so w * h is at most 2^40 and cannot overflow. 1048576
// by 1024 is exactly 2^30 pixels and passes; one more row is refused.
bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

ImgBuffer* Fail(Str* err, const char* what, const char* path) {
  if (err) err->Format("%s: %s", what, path ? path : "");
  return nullptr;
}

// The first library message of one read or write; errors jump back to the caller.
struct PngMessages {
  char text[200] = {};
};

// libpng requires that its error handler does not return, hence the jump. The text is written only
// while the buffer is empty, which keeps the first message, cut to 199 characters.
void OnError(png_structp p, png_const_charp msg) {
  PngMessages* m = static_cast<PngMessages*>(png_get_error_ptr(p));
  if (m && !m->text[0]) std::snprintf(m->text, sizeof m->text, "%s", msg ? msg : "error");
  png_longjmp(p, 1);
}
void OnWarning(png_structp, png_const_charp) {}

// Writes height rows that row(y, buffer) fills in the layout the header and
// transformations describe; 1 when the whole file was written.
template <class RowFn>
int WritePng(const char* path, int width, int height, int bitDepth, bool alpha, bool filler, bool bgr,
             int64_t rowBytes, RowFn row) {
  if (width <= 0 || height <= 0) return 0;
  // Made before the setjmp below, so the return after a library error still frees it.
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[rowBytes]);
  if (!line) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  PngMessages msg;
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, &msg, OnError, OnWarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  if (!info) {
    png_destroy_write_struct(&p, nullptr);
    std::fclose(f);
    return 0;
  }
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_write_struct(&p, &info);
    std::fclose(f);
    return 0;
  }
  png_init_io(p, f);
  png_set_IHDR(p, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bitDepth,
               alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // The header goes out first because it describes the pixels in the file; the settings after it
  // tell how the supplied rows differ from that.
  png_write_info(p, info);
  // When writing, this makes libpng drop the fourth sample of each pixel, so four-sample rows can
  // feed an RGB file.
  if (filler) png_set_filler(p, 0, PNG_FILLER_AFTER);
  if (bgr) png_set_bgr(p);
  // PNG stores 16-bit samples high byte first, while the rows supply little-endian words.
  if (bitDepth == 16) png_set_swap(p);
  for (int y = 0; y < height; ++y) {
    row(y, line.get());
    png_write_row(p, line.get());
  }
  png_write_end(p, info);
  png_destroy_write_struct(&p, &info);
  // Buffered bytes may reach the disk only in fclose, so its result decides success.
  return std::fclose(f) == 0 ? 1 : 0;
}

}  // namespace

ImgBuffer* ReadPNGImage(const char* path, const ReadOptions* options, Str* err) {
  const ReadOptions opts = options ? *options : ReadOptions();
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return Fail(err, "Can't open PNG file", path);
  PngMessages msg;
  png_structp p = png_create_read_struct(PNG_LIBPNG_VER_STRING, &msg, OnError, OnWarning);
  png_infop info = p ? png_create_info_struct(p) : nullptr;
  png_infop endInfo = info ? png_create_info_struct(p) : nullptr;
  if (!endInfo) {
    png_destroy_read_struct(&p, &info, nullptr);
    std::fclose(f);
    return Fail(err, "Not enough memory for PNG file", path);
  }
  // What the jump back from a library error must release.
  struct Held {
    // These are set after setjmp and read after the jump; without volatile their values would be
    // indeterminate there.
    ImgBuffer* volatile img = nullptr;
    uint8_t* volatile rows = nullptr;
    const char* volatile refusal = nullptr;
  } held;
  if (setjmp(png_jmpbuf(p))) {
    png_destroy_read_struct(&p, &info, &endInfo);
    std::fclose(f);
    // A picture cut short is no picture: nothing partial is answered.
    if (held.img) held.img->Release();
    delete[] held.rows;
    if (held.refusal) return Fail(err, held.refusal, path);
    if (err) err->Format("PNG library error in %s: %s", path, msg.text[0] ? msg.text : "unknown error");
    return nullptr;
  }
  png_init_io(p, f);
  png_set_user_limits(p, static_cast<png_uint_32>(kMaxSide), static_cast<png_uint_32>(kMaxSide));
  png_read_info(p, info);
  png_uint_32 w = 0, h = 0;
  int bitDepth = 0, colorType = 0, interlace = 0;
  png_get_IHDR(p, info, &w, &h, &bitDepth, &colorType, &interlace, nullptr, nullptr);
  if (!SizeOk(w, h)) {
    // The reader's own refusals take the same jump as library errors, so the cleanup stays in one
    // place; a set refusal wins over the library's message.
    held.refusal = "PNG image too large";
    png_longjmp(p, 1);
  }
  // A tRNS chunk gives transparency to files without an alpha channel, so it counts as file alpha
  // too.
  const bool hasTrns = png_get_valid(p, info, PNG_INFO_tRNS) != 0;
  const bool fileAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || hasTrns;
  const bool wantAlpha = opts.wantAlpha != 0;
  const bool alpha = wantAlpha && fileAlpha;
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(p);
  if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(p);
  if (bitDepth < 8) png_set_packing(p);
  if (hasTrns && alpha) png_set_tRNS_to_alpha(p);
  if (!(colorType & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(p);
  // Expanding a palette that has a tRNS chunk also produces alpha, so unwanted alpha is removed
  // here for that case as well.
  if (fileAlpha && !alpha) png_set_strip_alpha(p);
  // 16-bit samples are kept unless the caller asks for an 8-bit image; then only their high bytes
  // are read.
  const bool sixteen = bitDepth == 16 && opts.depth != IMG_DEPTH_8;
  if (bitDepth == 16 && !sixteen) png_set_strip_16(p);
  if (sixteen) {
    png_set_swap(p);
    // 16-bit rows of the image have a fourth word per pixel.
    if (!alpha) png_set_filler(p, 0, PNG_FILLER_AFTER);
  } else {
    png_set_bgr(p);
  }
  // Must come before png_read_update_info, which fixes the row size for all the settings above. It
  // gives 7 passes for an interlaced file and 1 otherwise.
  const int passes = png_set_interlace_handling(p);
  png_read_update_info(p, info);
  const int64_t rowBytes = static_cast<int64_t>(png_get_rowbytes(p, info));
  const int channels = png_get_channels(p, info);
  // Confirms that the settings gave the layout the store step indexes: a 100-pixel row must be 800
  // bytes in 16 bits, 400 in 8 bits with alpha and 300 without.
  const int64_t wantBytes = int64_t{w} * channels * (sixteen ? 2 : 1);
  if (rowBytes != wantBytes || channels != (sixteen ? 4 : alpha ? 4 : 3)) {
    held.refusal = "Unsupported PNG layout";
    png_longjmp(p, 1);
  }
  // Compressed data cannot be more than about 1032 times smaller than what it holds:
  // a picture larger than its file allows is refused before it is made.
  struct stat st;
  // A 1000-byte file allows (1000 + 4096) * 1100 = 5605600 bytes, so a 1000 by 1000 RGB image of
  // 3000000 bytes passes and a 2000 by 1000 one of 6000000 is refused.
  if (fstat(fileno(f), &st) != 0 || int64_t{h} * rowBytes > (static_cast<int64_t>(st.st_size) + 4096) * 1100) {
    held.refusal = "PNG file too short for its image size";
    png_longjmp(p, 1);
  }
  held.img = NewImgBufferByDepth(static_cast<int>(w), static_cast<int>(h), opts.depth,
                                 bitDepth == 16 ? IMG_DEPTH_16 : IMG_DEPTH_8);
  // The state is 1 when alpha is wanted and the file has it, -1 when it is wanted but absent, and
  // 0 when it is not wanted.
  if (!held.img || !held.img->SetMaskState(alpha ? 1 : wantAlpha ? -1 : 0)) {
    held.refusal = "Not enough memory for PNG image";
    png_longjmp(p, 1);
  }
  ImgBuffer* img = held.img;
  // An interlaced pass delivers only some pixels of the picture, so all rows must be held until
  // the last pass; otherwise one row is reused.
  const int64_t bufRows = interlace != PNG_INTERLACE_NONE ? h : 1;
  held.rows = new (std::nothrow) uint8_t[rowBytes * bufRows + static_cast<int64_t>(w) * 4 + 16];
  if (!held.rows) {
    held.refusal = "Not enough memory for PNG image";
    png_longjmp(p, 1);
  }
  uint8_t* rows = held.rows;
  uint8_t* scratch = rows + rowBytes * bufRows;  // B, G, R of one row, or its mask
  const int iw = static_cast<int>(w);
  // Puts one decoded row into the image. 16-bit rows go in as they are, and the mask takes the
  // high byte of each alpha word, so 0x80FF gives 0x80. 8-bit rows with alpha are first packed
  // from four bytes per pixel to three.
  auto store = [&](int y, const uint8_t* r) {
    if (sixteen) {
      const uint16_t* s = reinterpret_cast<const uint16_t*>(r);
      img->PutRow16(0, y, iw, s);
      if (alpha) {
        for (int x = 0; x < iw; ++x) scratch[x] = static_cast<uint8_t>(s[4 * x + 3] >> 8);
        img->PutMaskRow(0, y, iw, scratch);
      }
    } else if (alpha) {
      for (int x = 0; x < iw; ++x) std::memcpy(scratch + 3 * x, r + 4 * x, 3);
      img->PutRow8(0, y, iw, scratch);
      img->PutMaskRowFrom32(0, y, iw, r + 3);
    } else {
      img->PutRow8(0, y, iw, r);
    }
  };
  if (bufRows == 1) {
    for (png_uint_32 y = 0; y < h; ++y) {
      png_read_row(p, rows, nullptr);
      store(static_cast<int>(y), rows);
    }
  } else {
    std::memset(rows, 0, rowBytes * bufRows);
    for (int pass = 0; pass < passes; ++pass)
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(p, rows + rowBytes * y, nullptr);
    for (png_uint_32 y = 0; y < h; ++y) store(static_cast<int>(y), rows + rowBytes * y);
  }
  // Reading on to the end chunk means that damage after the last row also rejects the picture.
  png_read_end(p, endInfo);
  png_destroy_read_struct(&p, &info, &endInfo);
  std::fclose(f);
  delete[] held.rows;
  return img;
}

namespace {

class PNGMovieOutput final : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  // Each frame is a complete file that is closed as it is written, so nothing is left to finish.
  int Close() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "png"; }

 private:
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewPNGMovieOutput() { return new PNGMovieOutput; }

}  // namespace

// Exactly one of colour and depth must be asked for; both together or neither is refused.
bool PNGMovieOutput::CanWrite(const OutputSettings& s) { return (s.color != 0) != (s.depth != 0); }

bool PNGMovieOutput::CanWriteChannels(const OutputSettings& s) { return !s.alpha || s.color; }

int PNGMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  alpha_ = s.alpha ? 1 : 0;
  return 1;
}

// Writes the frame to the current numbered path, then advances the number even when the write
// failed, so later frames keep their own numbers.
int PNGMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  if (!pixels || !ReplaceOutputExtension(path_, "png")) return 0;
  const int w = frameWidth, h = frameHeight;
  // Without alpha the fourth byte of each pixel is dropped by the library.
  const int r = WritePng(path_, w, h, 8, alpha_ != 0, !alpha_, false, int64_t{4} * w, [&](int y, uint8_t* line) {
    // The frame's rows are stored bottom first while PNG runs from the top: with h = 480, file row
    // 0 comes from source row 479.
    std::memcpy(line, pixels + (static_cast<int64_t>(h) - 1 - y) * w * 4, size_t{4} * w);
  });
  IncrementFileNumber(path_, sizeof path_);
  return r;
}

int PNGMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  if (!path || !image || image->Wid() != frameWidth || image->Hei() != frameHeight) return 0;
  const int w = frameWidth;
  const bool alpha = alpha_ != 0;
  // Float images are also written with 16 bits per channel, through GetRow16. Rows have four words
  // per pixel; without alpha the fourth is dropped by the filler setting.
  if (image->FloatKind() != IMG_FLOAT_NONE || image->Is16Bit()) {
    std::unique_ptr<uint8_t[]> mask(alpha ? new (std::nothrow) uint8_t[w] : nullptr);
    if (alpha && !mask) return 0;
    return WritePng(path, w, frameHeight, 16, alpha, !alpha, false, int64_t{8} * w, [&](int y, uint8_t* line) {
      uint16_t* d = reinterpret_cast<uint16_t*>(line);
      image->GetRow16(0, y, w, d);
      if (alpha) {
        image->GetMaskRow(0, y, w, mask.get());
        // Multiplying by 257 spreads 0..255 over the full 16-bit range: 255 gives 65535 and 128
        // gives 32896.
        for (int x = 0; x < w; ++x) d[4 * x + 3] = static_cast<uint16_t>(mask[x] * 257);
      }
    });
  }
  if (alpha) {
    std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[size_t{4} * w]);
    if (!px) return 0;
    // One allocation serves both rows: 3 * w colour bytes, then w mask bytes.
    uint8_t* mask = px.get() + size_t{3} * w;
    return WritePng(path, w, frameHeight, 8, true, false, false, int64_t{4} * w, [&](int y, uint8_t* line) {
      image->GetRow8(0, y, w, px.get());
      image->GetMaskRow(0, y, w, mask);
      for (int x = 0; x < w; ++x) {
        // GetRow8 gives blue first, and the file wants red first, so bytes 0 and 2 change places
        // while the mask is woven in.
        line[4 * x] = px[3 * x + 2];
        line[4 * x + 1] = px[3 * x + 1];
        line[4 * x + 2] = px[3 * x];
        line[4 * x + 3] = mask[x];
      }
    });
  }
  // Without alpha the blue-first row can be passed on directly; the bgr setting does the
  // reordering.
  return WritePng(path, w, frameHeight, 8, false, false, true, int64_t{3} * w,
                  [&](int y, uint8_t* line) { image->GetRow8(0, y, w, line); });
}

namespace {

bool IsPNGFile(const FileProbe& b) { return b.Starts("\x89PNG", 4); }

}  // namespace

const ImageFormat kPNGFormat = {
    .name = "PNG", .extensions = {".png"}, .test = IsPNGFile, .read = ReadPNGImage, .write = NewPNGMovieOutput};
