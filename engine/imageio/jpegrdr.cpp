/*
 * Decodes JPEG data into pixel rows and compresses pixel rows into JPEG files through libjpeg.
 * Both decoders judge the header before asking for memory, then read up to four rows at a time,
 * one into a new ImgBuffer and the other into a JpegRowSink. A library error jumps back to the
 * setjmp point of the function that owns the resources, and they are released there. The writer
 * sends images and raw frames alike through Compress, with a quality taken from its settings text
 * or from the last one chosen in the dialog, which all writers share.
 */
#include "imageio/jpegrdr.h"

#include <sys/stat.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "foundation/uihooks.h"
#include "imageio/exif.h"
#include "imageio/stills.h"

namespace {

// Images larger than this on either side, or in pixels, are refused before
// anything is allocated.
constexpr int64_t kMaxSide = 1 << 20;
// Together with kMaxSide this keeps the products in 64 bits: 40000 x 30000 is 1.2 billion pixels,
// over the limit of 1,073,741,824, and is refused although both sides pass.
constexpr int64_t kMaxPixels = int64_t{1} << 30;
bool SizeOk(int64_t w, int64_t h) { return w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels; }

// Even a blank picture takes more than this fraction of its pixel bytes as JPEG
// data; a header promising more is a size bomb.
constexpr int64_t kMaxRatio = 65536;

// A size that cannot be read counts as 0, so the ratio check then has just its fixed allowance of
// 4096 to go by.
int64_t FileBytes(FILE* f) {
  struct stat st;
  return fstat(fileno(f), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

ImgBuffer* Fail(Str* err, const char* what, const char* path) {
  if (err) err->Format("%s: %s", what, path ? path : "");
  return nullptr;
}

// Shared by all writers and possibly read on several threads, hence atomic. It guards no other
// data, so relaxed order is enough.
std::atomic<int> gLastQuality{85};

// Library errors and warnings come back here instead of ending the process: an
// error jumps back to the caller's return point, the first message is kept.
struct JpegError {
  // Must stay the first member: the callbacks get a pointer to mgr and cast it to the whole
  // JpegError.
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

// Must not return, because the library cannot go on after an error. The text of an earlier warning
// is kept, since it usually names the first damage.
void OnError(j_common_ptr c) {
  JpegError* e = reinterpret_cast<JpegError*>(c->err);
  if (!e->message[0]) c->err->format_message(c, e->message);
  longjmp(e->jump, 1);
}

// Negative levels are warnings; the others are trace messages and are dropped. Replacing the
// library's own handler means counting here, and the decoders rely on num_warnings to reject
// damaged pictures.
void OnMessage(j_common_ptr c, int level) {
  JpegError* e = reinterpret_cast<JpegError*>(c->err);
  if (level < 0) {
    if (!e->message[0]) c->err->format_message(c, e->message);
    ++c->err->num_warnings;
  }
}

// Must run before the library object is created, so that even an error during creation finds these
// handlers. The message starts empty, which is how the callbacks know that none has been kept yet.
void InitError(JpegError& e) {
  jpeg_std_error(&e.mgr);
  e.mgr.error_exit = OnError;
  e.mgr.emit_message = OnMessage;
  e.message[0] = 0;
}

ImgBuffer* Failed(Str* err, const char* path, const JpegError& e) {
  if (err) err->Format("JPEG library error in %s: %s", path, e.message[0] ? e.message : "unknown error");
  return nullptr;
}

// Compresses height rows that row(y, buffer) fills with R, G, B bytes; 1 when
// every row was written.
template <class RowFn>
int Compress(const char* path, int width, int height, int quality, RowFn row) {
  if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) return 0;
  // Taken before the file is opened, so a lack of memory leaves an existing file at path
  // untouched.
  std::unique_ptr<uint8_t[]> line(new (std::nothrow) uint8_t[size_t{3} * width]);
  if (!line) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  jpeg_compress_struct c;
  JpegError e;
  InitError(e);
  c.err = &e.mgr;
  volatile JDIMENSION written = 0;
  // From here on a library error lands in this block. It closes the file but does not remove it,
  // so a partly written file can stay behind.
  if (setjmp(e.jump)) {
    jpeg_destroy_compress(&c);
    std::fclose(f);
    return 0;
  }
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  // The library itself brings the quality into 1 to 100, so a settings text such as "jpg: 250"
  // works as 100. TRUE keeps the quantization tables within baseline JPEG.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    row(static_cast<int>(c.next_scanline), line.get());
    JSAMPROW r = line.get();
    if (jpeg_write_scanlines(&c, &r, 1) != 1) break;
    written = written + 1;
  }
  // Flushes the library's last output and so must come before fclose. With rows missing it raises
  // an error, which ends in the return of 0 above.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Buffered bytes may reach the disk only now, so a full disk can show up first as a failing
  // fclose.
  const bool closed = std::fclose(f) == 0;
  return closed && written == static_cast<JDIMENSION>(height) ? 1 : 0;
}

}  // namespace

int JpegLastQuality() { return gLastQuality.load(std::memory_order_relaxed); }
void SetJpegLastQuality(int q) { gLastQuality.store(q, std::memory_order_relaxed); }

// The caller owns the returned image and gives it up with Release. A null path returns null
// without touching err.
ImgBuffer* ReadJPEGImage(const char* path, const ReadOptions* options, Str* err) {
  const ReadOptions opts = options ? *options : ReadOptions();
  if (!path) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (!f) return Fail(err, "Can't open JPEG file", path);
  jpeg_decompress_struct d;
  JpegError e;
  InitError(e);
  d.err = &e.mgr;
  // Everything the jump may leave behind lives outside the frames it skips.
  struct Held {
    // The members are volatile because they change after setjmp; otherwise their values could be
    // lost when a jump comes back, and the cleanup would free the wrong thing.
    ImgBuffer* volatile img = nullptr;
    uint8_t* volatile rows = nullptr;
  } held;
  // Made before the return point, so that a jump back leaves them whole.
  ExifRecord rec;
  volatile bool anyApp1 = false;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    if (held.img) held.img->Release();
    delete[] held.rows;
    return Failed(err, path, e);
  }
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, f);
  // Has to be asked for before the header is read, since the markers are met there. 0xFFFF is
  // enough for a whole marker, whose length field has 16 bits.
  jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&d, TRUE);
  const char* refusal = nullptr;
  // The header alone decides here, before memory for the picture is taken. In the ratio test,
  // 30000 x 30000 pixels make 2.7 billion bytes, or 41198 after the division, so a file under
  // 37102 bytes is refused.
  if (d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK || (d.num_components != 1 && d.num_components != 3))
    refusal = "Unsupported JPEG file (only grey and colour images)";
  else if (!SizeOk(d.image_width, d.image_height))
    refusal = "JPEG image too large";
  else if (int64_t{d.image_width} * d.image_height * 3 / kMaxRatio > FileBytes(f) + 4096)
    refusal = "JPEG file too short for its image size";
  if (refusal) {
    jpeg_destroy_decompress(&d);
    std::fclose(f);
    return Fail(err, refusal, path);
  }
  // Rows arrive in the image's own order, blue, green, red.
  d.out_color_space = JCS_EXT_BGR;
  // The output size and component count are read after this call, which settles them from the
  // colour space chosen above.
  jpeg_start_decompress(&d);
  const int w = static_cast<int>(d.output_width), h = static_cast<int>(d.output_height);
  // The function's own failures take the same jump as library errors, so there is one place that
  // cleans up. With no message set the caller reads "unknown error".
  if (d.output_components != 3) longjmp(e.jump, 1);
  held.img = NewImgBufferByDepth(w, h, opts.depth, IMG_DEPTH_8);
  // Room for four rows of 3 * w bytes each; the rows array below points at their starts.
  held.rows = new (std::nothrow) uint8_t[size_t{12} * w];
  if (!held.img || !held.rows) {
    std::strcpy(e.message, "not enough memory for the image");
    longjmp(e.jump, 1);
  }
  ImgBuffer* img = held.img;
  JSAMPROW rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = held.rows + size_t{3} * w * i;
  while (d.output_scanline < d.output_height) {
    const int y0 = static_cast<int>(d.output_scanline);
    // May deliver fewer than the four rows offered, so the position is taken anew from
    // output_scanline on each turn.
    const int got = static_cast<int>(jpeg_read_scanlines(&d, rows, 4));
    for (int i = 0; i < got; ++i) img->PutRow8(0, y0 + i, w, rows[i]);
    // A warning (a file cut short, damaged data) means the picture is not whole.
    if (e.mgr.num_warnings > 0 || got == 0) {
      if (!e.message[0]) std::strcpy(e.message, "premature end of data");
      longjmp(e.jump, 1);
    }
  }
  // Saved markers live until the decompression finishes.
  for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    anyApp1 = true;
    ParseExifBlock(rec, m->data, m->data_length);
  }
  // All APP1 blocks are gathered in one record first and handed to the image once.
  if (anyApp1) SetExifMetadata(rec, img);
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(f);
  delete[] held.rows;
  // Finishing reads on to the end of the data and can still warn. The decoder is already gone
  // here, so the image is released directly instead of by a jump.
  if (e.mgr.num_warnings > 0) {
    img->Release();
    return Failed(err, path, e);
  }
  return img;
}

// Rows reach the sink as they are decoded, so a false result may follow rows already delivered and
// the sink's content must then be discarded. Unlike the file reader, this one refuses grey images.
bool DecodeJPEGMemory(const uint8_t* data, size_t size, JpegRowSink& sink, Str* err) {
  if (!data || size < 4 || size > (size_t{1} << 40)) {
    if (err) err->Assign("Not a JPEG image");
    return false;
  }
  jpeg_decompress_struct d;
  JpegError e;
  InitError(e);
  d.err = &e.mgr;
  struct Held {
    uint8_t* volatile rows = nullptr;
  } held;
  if (setjmp(e.jump)) {
    jpeg_destroy_decompress(&d);
    delete[] held.rows;
    if (err) err->Format("JPEG library error: %s", e.message[0] ? e.message : "unknown error");
    return false;
  }
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d, TRUE);
  const char* refusal = nullptr;
  if (d.num_components != 3 || d.jpeg_color_space == JCS_CMYK || d.jpeg_color_space == JCS_YCCK)
    refusal = "Unsupported JPEG image (only three-component colour images)";
  else if (!SizeOk(d.image_width, d.image_height))
    refusal = "JPEG image too large";
  else if (int64_t{d.image_width} * d.image_height * 3 / kMaxRatio > static_cast<int64_t>(size) + 4096)
    refusal = "JPEG data too short for its image size";
  if (refusal) {
    jpeg_destroy_decompress(&d);
    if (err) err->Assign(refusal);
    return false;
  }
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  const int w = static_cast<int>(d.output_width), h = static_cast<int>(d.output_height);
  if (d.output_components != 3) longjmp(e.jump, 1);
  held.rows = new (std::nothrow) uint8_t[size_t{12} * w];
  if (!held.rows) {
    std::strcpy(e.message, "not enough memory for the image");
    longjmp(e.jump, 1);
  }
  // Called after the row buffer is secured, so the sink never prepares for an image that fails for
  // want of that memory.
  if (!sink.Begin(w, h)) {
    std::strcpy(e.message, "image refused");
    longjmp(e.jump, 1);
  }
  JSAMPROW rows[4];
  for (int i = 0; i < 4; ++i) rows[i] = held.rows + size_t{3} * w * i;
  while (d.output_scanline < d.output_height) {
    const int y0 = static_cast<int>(d.output_scanline);
    const int got = static_cast<int>(jpeg_read_scanlines(&d, rows, 4));
    // The row memory is used again for the next group, so the sink must copy what it wants to
    // keep.
    for (int i = 0; i < got; ++i) sink.Row(y0 + i, rows[i]);
    if (e.mgr.num_warnings > 0 || got == 0) {
      if (!e.message[0]) std::strcpy(e.message, "premature end of data");
      longjmp(e.jump, 1);
    }
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  delete[] held.rows;
  if (e.mgr.num_warnings > 0) {
    if (err) err->Format("JPEG library error: %s", e.message[0] ? e.message : "unknown error");
    return false;
  }
  return true;
}

namespace {

// Writes each picture as a file of its own. The quality is the state that shapes the output; path_
// and the frame size come from the base class.
class JPEGMovieOutput final : public BaseMovieOutput {
 public:
  JPEGMovieOutput();
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  // Nothing is pending here, because Compress opens and closes the file of each picture itself.
  int Close() override { return 1; }
  int EditSettings(void* window, Str& settings) override;
  int HasSettings() override { return 1; }
  const char* DefaultExtension() override { return "jpg"; }

  void ParseSettings(const char* text) { quality_ = ParseJPEGSettings(text); }

 private:
  float pixelAspect_ = 1.0f;
  int32_t alpha_ = 0;
  int32_t quality_;
};

BaseMovieOutput* NewJPEGMovieOutput() { return new JPEGMovieOutput; }

}  // namespace

JPEGMovieOutput::JPEGMovieOutput() : quality_(JpegLastQuality()) {}

// Colour or depth, but not both and not neither, and no alpha.
bool JPEGMovieOutput::CanWrite(const OutputSettings& s) { return (s.color != 0) != (s.depth != 0) && !s.alpha; }

bool JPEGMovieOutput::CanWriteChannels(const OutputSettings& s) { return !s.alpha; }

int ParseJPEGSettings(const char* text) {
  int q = 0;
  if (text && std::strcmp(text, "none") == 0) return 100;
  // The number is returned as it stands, without a range check. The blank in the pattern matches
  // any amount of space, so "jpg:90" also gives 90, while "jpg: x" falls through to the last
  // chosen quality.
  if (text && std::sscanf(text, "jpg: %d", &q) == 1) return q;
  return JpegLastQuality();
}

int JPEGMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  alpha_ = s.alpha ? 1 : 0;
  ParseSettings(s.settings.Text());
  return 1;
}

int JPEGMovieOutput::EditSettings(void* window, Str& settings) {
  // Done before the window test, so a call without a window still takes over the quality of the
  // text, although it returns 0.
  ParseSettings(settings.Text());
  if (!window) return 0;
  // The quality dialog belongs to the user interface; it rewrites the text on OK.
  Str edited(settings);
  // The dialog works on a copy, so the caller's text stays as it was unless the answer is OK.
  const int r = ShowWriterSettings(window, "jpg", edited);
  if (r != UIA_OK) return 0;
  ParseSettings(edited.Text());
  // Clamped before it is stored, so the text, this writer and the shared default agree: an edited
  // "none" becomes "jpg: 100".
  quality_ = quality_ < 0 ? 0 : quality_ > 100 ? 100 : quality_;
  settings.Format("jpg: %d", quality_);
  SetJpegLastQuality(quality_);
  return 1;
}

// The image must have exactly the size given to Open. The file goes to path as passed, and path_
// with its frame number is left alone.
int JPEGMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  if (!path || !image || image->Wid() != frameWidth || image->Hei() != frameHeight) return 0;
  const int w = frameWidth;
  return Compress(path, w, frameHeight, quality_, [&](int y, uint8_t* line) {
    image->GetRow8(0, y, w, line);
    // GetRow8 delivers blue first, while Compress wants red first.
    for (int x = 0; x < w; ++x) std::swap(line[3 * x], line[3 * x + 2]);
  });
}

int JPEGMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  if (!pixels || !ReplaceOutputExtension(path_, "jpg")) return 0;
  const int w = frameWidth, h = frameHeight;
  // Append mode creates a missing file but does not empty an existing one, so this only tests
  // whether the path can be written.
  FILE* probe = std::fopen(path_, "ab");
  if (!probe) return 0;  // the path keeps its number when the file cannot be made
  std::fclose(probe);
  const int r = Compress(path_, w, h, quality_, [&](int y, uint8_t* line) {
    // Frames come bottom row first and JPEG rows go top down: with 1080 rows, y = 0 reads source
    // row 1079. The fourth byte of each pixel is skipped.
    const uint8_t* s = pixels + (static_cast<int64_t>(h) - 1 - y) * w * 4;
    for (int x = 0; x < w; ++x, s += 4) {
      line[3 * x] = s[0];
      line[3 * x + 1] = s[1];
      line[3 * x + 2] = s[2];
    }
  });
  // Steps the number even when Compress failed, so later frames still land on their own numbers.
  IncrementFileNumber(path_, sizeof path_);
  return r;
}

namespace {

// Any start of image followed by a marker: JFIF, EXIF and Adobe files alike.
bool IsJPEGFile(const FileProbe& b) { return b.Starts("\xFF\xD8\xFF", 3); }

}  // namespace

// CreateMovieOutput calls the write entry for each new writer, and its caller deletes the result,
// as SaveImageFile does.
const ImageFormat kJPEGFormat = {.name = "JPEG",
                                 .extensions = {".jpg", ".jpeg"},
                                 .test = IsJPEGFile,
                                 .read = ReadJPEGImage,
                                 .write = NewJPEGMovieOutput};
