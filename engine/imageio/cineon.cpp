/*
 * Reads and writes 10-bit Cineon images and offers both to the format table. Reading loads the
 * first 1024 header bytes, refuses any layout it can't unpack, then turns each file row into an 8-
 * or 16-bit image row. Both writers go through WriteFile, which builds the header and asks a
 * callback for one packed row at a time. The movie output sits on top of them and adds the pixel
 * aspect it takes in Open.
 */
#include "imageio/cineon.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "imageio/fmtio.h"
#include "imageio/options.h"
#include "imageio/stills.h"

using namespace fmtio;

namespace {

constexpr int kHeaderBytes = 2048;
constexpr uint32_t kMagic = 0x802A5FD7u;

// h must have room for kHeaderBytes. Clearing it first matters: the zeros left at bytes 680, 682
// and 683 are ones ReadCineonImage insists on, and the zero at 684 tells it that rows have no
// padding.
void MakeHeader(uint8_t* h, const char* path, int32_t width, int32_t height, float pixelAspect, double plateWidth,
                uint32_t fileSize) {
  std::memset(h, 0, kHeaderBytes);
  PutBe32(h, kMagic);
  PutBe32(h + 4, kHeaderBytes);
  PutBe32(h + 8, 1024);
  PutBe32(h + 12, 1024);
  PutBe32(h + 16, 0);
  PutBe32(h + 20, fileSize);
  std::memcpy(h + 24, "V4.5", 4);
  char name[100] = {};
  std::snprintf(name, sizeof name, "%s", path ? path : "");
  // At most 99 characters of the path are kept, so byte 131 here and byte 819 after the second
  // copy stay 0 as terminators.
  std::memcpy(h + 32, name, 99);
  char date[12] = {}, time[13] = {};
  UtcText(date, sizeof date, "%Y:%m:%d");
  UtcText(time, sizeof time, "%H:%M:%S:GMT");
  std::memcpy(h + 132, date, 12);
  std::memcpy(h + 144, time, 12);
  h[192] = 0;
  h[193] = 3;
  // The channel blocks are 28 bytes each, at 196, 224 and 252. The reader requires them to agree
  // on the size and to say 10 bits.
  for (int i = 0; i < 3; ++i) {
    uint8_t* c = h + 196 + 28 * i;
    c[1] = static_cast<uint8_t>(i + 1);
    c[2] = 10;
    PutBe32(c + 4, static_cast<uint32_t>(width));
    PutBe32(c + 8, static_cast<uint32_t>(height));
    PutBe32(c + 20, FloatBits(1023.0f));
    PutBe32(c + 24, FloatBits(2.046f));
  }
  h[681] = 5;
  std::memcpy(h + 720, name, std::strlen(name));
  std::memcpy(h + 820, date, std::strlen(date));
  std::memcpy(h + 832, time, 12);
  std::memcpy(h + 844, "Zentrovue", 9);
  char version[32] = {};
  VersionNumbers(version, sizeof version);
  std::memcpy(h + 908, version, std::strlen(version));
  // Pixels per millimetre: 2000 pixels over a 25 mm plate give 80, and the vertical pitch is that
  // times the pixel aspect. A plate width of 0 or less gives 0 instead of a division by zero.
  const float xPitch = plateWidth > 0 ? static_cast<float>(width / plateWidth) : 0.0f;
  PutBe32(h + 972, FloatBits(xPitch));
  PutBe32(h + 976, FloatBits(xPitch * pixelAspect));
  PutBe32(h + 980, FloatBits(0.6f));
}

// Red lands in the top ten bits and the lowest two bits stay 0, so (1023, 0, 0) gives 0xFFC00000.
// Nothing is masked here: an argument above 1023 would spill into its neighbour's bits.
inline uint32_t Pack10(uint32_t r, uint32_t g, uint32_t b) { return r << 22 | g << 12 | b << 2; }

// The header, then rows produced by fill(file row, row bytes).
template <class Fill>
bool WriteFile(const char* path, int32_t width, int32_t height, float pixelAspect, double plateWidth, Fill fill) {
  // Arguments, size and row buffer are settled before the file is opened, so a request refused
  // here leaves an existing file at path alone.
  if (!path || width <= 0 || height <= 0) return false;
  // 64-bit arithmetic lets the limit test see the true size: 1920 x 1080 gives 7680 bytes a row
  // and 2048 + 8294400 = 8296448 in all.
  const int64_t rowBytes = 4 * int64_t{width};
  const int64_t fileSize = kHeaderBytes + rowBytes * height;
  if (fileSize > 0xFFFFFFFFll) return false;  // the size field would overflow
  auto row = Bytes(rowBytes);
  if (!row) return false;
  uint8_t h[kHeaderBytes];
  MakeHeader(h, path, width, height, pixelAspect, plateWidth, static_cast<uint32_t>(fileSize));
  OutFile out;
  if (!out.Open(path)) return false;
  out.Write(h, kHeaderBytes);
  for (int32_t j = 0; out.Ok() && j < height; ++j) {
    fill(j, row.get());
    out.Write(row.get(), rowBytes);
  }
  return out.Close();
}

}  // namespace

ImgBuffer* ReadCineonImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  InFile f;
  if (!f.Open(path)) return Fail(err, "Could not open file", path);
  // The four reads are contiguous (192 + 488 + 32 + 312 = 1024) and differ only in the message
  // they give. The magic number is tested after them, so a very short file fails as unreadable,
  // not as a wrong type.
  uint8_t h[1024];
  if (!f.ReadAt(0, h, 192)) return Fail(err, "Could not read header", path);
  if (!f.ReadAt(192, h + 192, 488)) return Fail(err, "Could not read info", path);
  if (!f.ReadAt(680, h + 680, 32)) return Fail(err, "Could not read format", path);
  if (!f.ReadAt(712, h + 712, 312)) return Fail(err, "Could not read origination data", path);
  if (Be32(h) != kMagic) return Fail(err, "Bad magic number, not a Cineon file", path);
  const uint32_t dataOffset = Be32(h + 4);
  // As in DPX: bit 0 set, rows run right to left; bit 1 set, bottom row first.
  // Codes 4 and up (columns stored as rows) are not taken.
  const int orientation = h[192];
  if (orientation >= 4) return Fail(err, "Unsupported image orientation", path);
  const bool mirrored = (orientation & 1) != 0, bottomUp = (orientation & 2) != 0;
  if (h[193] != 3) return Fail(err, "Not 3 channels", path);
  if (h[680] != 0) return Fail(err, "Pixels aren't interleaved", path);
  // The top bit of the packing byte is ignored; only the low seven must be 5.
  if ((h[681] & 0x7F) != 5) return Fail(err, "Pixels aren't packed from left", path);
  if (h[682] != 0) return Fail(err, "Pixels are signed", path);
  if (h[683] != 0) return Fail(err, "Polarity is reversed", path);
  const uint32_t width = Be32(h + 196 + 4), height = Be32(h + 196 + 8);
  for (int i = 0; i < 3; ++i) {
    const uint8_t* c = h + 196 + 28 * i;
    if (c[2] != 10) return Fail(err, "Bits/chan != 10", path);
    if (Be32(c + 4) != width) return Fail(err, "Chan has different width", path);
    if (Be32(c + 8) != height) return Fail(err, "Chan has different height", path);
  }
  const uint32_t eolPad = Be32(h + 684);
  if (!SizeOk(width, height)) return Fail(err, "Unsupported image size", path);
  const int64_t w = width;
  const int64_t rowBytes = 4 * w, stride = rowBytes + eolPad;
  // The last row may lack its padding. With 100 pixels, 3 rows and a padding of 16, the stride is
  // 416 and 2 * 416 + 400 = 1232 bytes are enough. Testing this before the image is made spares a
  // truncated file that allocation.
  if (!f.Holds(dataOffset, stride * (height - 1) + rowBytes)) return Fail(err, "File is truncated", path);

  const bool to8 = options->depth == IMG_DEPTH_8;
  ImgPtr img(NewImgBufferByDepth(static_cast<int>(w), static_cast<int>(height), options->depth, IMG_DEPTH_16));
  if (!img) return Fail(err, "Not enough memory for the image", path);
  img->SetMaskState(-1);
  auto row = Bytes(rowBytes);
  // Sized for four 16-bit values per pixel; the 8-bit path uses the same buffer with three bytes
  // per pixel.
  auto px = Bytes(8 * w);
  if (!row || !px) return Fail(err, "Not enough memory for the image", path);
  uint16_t* d16 = reinterpret_cast<uint16_t*>(px.get());
  uint8_t* d8 = px.get();
  for (int64_t j = 0; j < height; ++j) {
    if (!f.ReadAt(dataOffset + j * stride, row.get(), rowBytes)) return Fail(err, "File is truncated", path);
    const int y = static_cast<int>(bottomUp ? height - 1 - j : j);
    const uint8_t* r = row.get();
    for (int64_t x = 0; x < w; ++x) {
      const uint32_t v = Be32(r + 4 * (mirrored ? w - 1 - x : x));
      const uint32_t c[3] = {v >> 22 & 0x3FF, v >> 12 & 0x3FF, v >> 2 & 0x3FF};
      if (to8) {
        // 8-bit rows are stored blue first, while 16-bit rows are red first. Dropping two bits
        // maps 1023 to 255.
        d8[3 * x] = static_cast<uint8_t>(c[2] >> 2);
        d8[3 * x + 1] = static_cast<uint8_t>(c[1] >> 2);
        d8[3 * x + 2] = static_cast<uint8_t>(c[0] >> 2);
      } else {
        // Repeating the top bits at the bottom makes the range full: 1023 becomes 65535 and 512
        // becomes 32800. WriteCineonFile's shift by 6 gets the same ten bits back.
        for (int k = 0; k < 3; ++k) d16[4 * x + k] = static_cast<uint16_t>(c[k] << 6 | c[k] >> 4);
      }
    }
    if (to8)
      img->PutRow8(0, y, static_cast<int>(w), d8);
    else
      img->PutRow16(0, y, static_cast<int>(w), d16);
  }
  return img.release();
}

// Only the image is checked here; path and size are left to WriteFile. One 16-bit row buffer is
// shared by all calls of the callback.
bool WriteCineonFile(const char* path, ImgBuffer* image, float pixelAspect, double plateWidth) {
  if (!image) return false;
  const int32_t width = image->Wid();
  auto px = Bytes(8 * int64_t{width});
  if (!px) return false;
  uint16_t* p = reinterpret_cast<uint16_t*>(px.get());
  return WriteFile(path, width, image->Hei(), pixelAspect, plateWidth, [&](int32_t y, uint8_t* r) {
    image->GetRow16(0, y, width, p);
    for (int32_t x = 0; x < width; ++x) PutBe32(r + 4 * x, Pack10(p[4 * x] >> 6, p[4 * x + 1] >> 6, p[4 * x + 2] >> 6));
  });
}

bool WriteCineonFrame32(const char* path, int32_t width, int32_t height, const uint8_t* pixels, float pixelAspect,
                        double plateWidth) {
  if (!pixels) return false;
  // Widens 8 bits to 10 by repeating the top two: 255 gives 1023 and 128 gives 514.
  auto ten = [](uint32_t c) { return c << 2 | c >> 6; };
  return WriteFile(path, width, height, pixelAspect, plateWidth, [&](int32_t j, uint8_t* r) {
    // The header says top row first but the pixels come bottom row first, so file row 0 takes
    // source row height - 1. The offset is 64-bit because a large frame can pass the int range.
    const uint8_t* s = pixels + (int64_t{height} - 1 - j) * 4 * width;
    for (int32_t x = 0; x < width; ++x, s += 4) PutBe32(r + 4 * x, Pack10(ten(s[0]), ten(s[1]), ten(s[2])));
  });
}

namespace {

class CineonMovieOutput final : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override { return s.color && !s.depth && !s.alpha; }
  bool CanWriteChannels(const OutputSettings& s) override { return !s.alpha; }
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  const char* DefaultExtension() override { return "cin"; }

 private:
  float pixelAspect_ = 1.0f;
};

BaseMovieOutput* NewCineonMovieOutput() { return new CineonMovieOutput; }

}  // namespace

int CineonMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  return 1;
}

int CineonMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  return WriteCineonFile(path, image, pixelAspect_, CurrentImageIoOptions().plateWidth) ? 1 : 0;
}

int CineonMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "cin"))
    result = WriteCineonFrame32(path_, frameWidth, frameHeight, pixels, pixelAspect_,
                                CurrentImageIoOptions().plateWidth)
                 ? 1
                 : 0;
  // Advances even when the pixels were null or the write failed, so later frames keep their own
  // numbers. It must follow the write, which uses the current name.
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

namespace {

// These are the bytes of kMagic in big-endian order, the only order the reader takes.
bool IsCineonFile(const FileProbe& b) { return b.Starts("\x80\x2A\x5F\xD7", 4); }

}  // namespace

const ImageFormat kCineonFormat = {.name = "Cineon",
                                   .extensions = {".cin"},
                                   .test = IsCineonFile,
                                   .read = ReadCineonImage,
                                   .write = NewCineonMovieOutput};
