#include "imageio/bmp.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "imageio/stills.h"

namespace {

constexpr int kFileHeader = 14;
constexpr int kInfoHeader = 40;
constexpr int kHeaders = kFileHeader + kInfoHeader;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

ImgBuffer* Fail(Str* err, const char* what, const char* path) {
  if (err) err->Format("%s: %s", what, path);
  return nullptr;
}

int64_t RowBytes(int64_t width, int bytesPerPixel) { return (bytesPerPixel * width + 3) & ~int64_t{3}; }

// Both headers of a file of width x height pixels.
void MakeHeaders(uint8_t h[kHeaders], int32_t width, int32_t height, int bytesPerPixel, uint32_t fileSize) {
  std::memset(h, 0, kHeaders);
  h[0] = 'B';
  h[1] = 'M';
  PutLe32(h + 2, fileSize);
  PutLe32(h + 10, kHeaders);
  PutLe32(h + 14, kInfoHeader);
  PutLe32(h + 18, static_cast<uint32_t>(width));
  PutLe32(h + 22, static_cast<uint32_t>(height));
  PutLe16(h + 26, 1);
  PutLe16(h + 28, bytesPerPixel * 8);
}

}  // namespace

ImgBuffer* ReadBMPImage(const char* path, const ReadOptions* options, Str* err) {
  ReadOptions plain;
  if (!options) options = &plain;
  FilePtr f(std::fopen(path, "rb"));
  if (!f) return Fail(err, "Can't open BMP file", path);
  uint8_t h[kHeaders];
  if (std::fread(h, 1, kHeaders, f.get()) != kHeaders) return Fail(err, "Truncated BMP header", path);
  const int32_t width = static_cast<int32_t>(Le32(h + 18));
  const int32_t height = static_cast<int32_t>(Le32(h + 22));
  const uint32_t offset = Le32(h + 10);
  const int bits = Le16(h + 28);
  if (h[0] != 'B' || h[1] != 'M' || Le32(h + 14) < kInfoHeader || Le16(h + 26) != 1 || Le32(h + 30) != 0 ||
      height < 0 || width < 0)
    return Fail(err, "Unsupported BMP file (only uncompressed bottom-up images)", path);
  if (bits != 24 && bits != 32) return Fail(err, "Unsupported BMP file (only 24- and 32-bit images)", path);
  if (width == 0 || height == 0) return Fail(err, "BMP file without pixels", path);
  // The rows must lie inside the file: a header claiming more is refused before
  // anything is allocated.
  const int bpp = bits / 8;
  const int64_t rowBytes = RowBytes(width, bpp);
  struct stat st;
  if (fstat(fileno(f.get()), &st) != 0 || offset < kHeaders ||
      static_cast<int64_t>(offset) + rowBytes * height > static_cast<int64_t>(st.st_size))
    return Fail(err, "Truncated BMP file", path);
  if (std::fseek(f.get(), offset, SEEK_SET) != 0) return Fail(err, "Truncated BMP file", path);

  ImgBuffer* img = NewImgBufferByDepth(width, height, options->depth, IMG_DEPTH_8);
  if (!img) return Fail(err, "Not enough memory for BMP image", path);
  const bool alpha = bits == 32 && options->wantAlpha;
  if (bits == 24)
    img->SetMaskState(-1);
  else if (!img->SetMaskState(alpha ? 1 : 0)) {
    img->Release();
    return Fail(err, "Not enough memory for BMP image", path);
  }
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes]);
  std::unique_ptr<uint8_t[]> bgr(bits == 32 ? new (std::nothrow) uint8_t[int64_t{3} * width] : nullptr);
  if (!row || (bits == 32 && !bgr)) {
    img->Release();
    return Fail(err, "Not enough memory for BMP image", path);
  }
  bool anyAlpha = false;
  for (int32_t y = height - 1; y >= 0; --y) {
    if (std::fread(row.get(), 1, rowBytes, f.get()) != static_cast<size_t>(rowBytes)) {
      img->Release();
      return Fail(err, "Truncated BMP file", path);
    }
    if (bits == 24) {
      img->PutRow8(0, y, width, row.get());
      continue;
    }
    const uint8_t* s = row.get();
    uint8_t* d = bgr.get();
    for (int32_t x = 0; x < width; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    img->PutRow8(0, y, width, bgr.get());
    if (alpha) {
      img->PutMaskRowFrom32(0, y, width, row.get() + 3);
      for (int32_t x = 0; x < width && !anyAlpha; ++x) anyAlpha = row[4 * x + 3] != 0;
    }
  }
  // Fourth bytes that are all zero are the format's reserved bytes, not an
  // image that is wholly transparent.
  if (alpha && !anyAlpha) {
    std::memset(row.get(), 255, width < rowBytes ? width : rowBytes);
    for (int32_t y = 0; y < height; ++y) img->PutMaskRow(0, y, width, row.get());
  }
  return img;
}

namespace {

class BMPMovieOutput final : public BaseMovieOutput {
 public:
  bool CanWrite(const OutputSettings& s) override;
  bool CanWriteChannels(const OutputSettings& s) override;
  int Open(const OutputSettings& s) override;
  int WriteRgba8Frame(const uint8_t* pixels) override;
  int WriteImage(const char* path, ImgBuffer* image) override;
  int Close() override { return 1; }
  int AlphaSupport() override { return ALPHA_WITH_COLOR; }
  const char* DefaultExtension() override { return "bmp"; }

 private:
  int32_t alpha_ = 0;
};

BaseMovieOutput* NewBMPMovieOutput() { return new BMPMovieOutput; }

}  // namespace

bool BMPMovieOutput::CanWrite(const OutputSettings& s) { return (s.color != 0) != (s.depth != 0) && !s.alpha; }

bool BMPMovieOutput::CanWriteChannels(const OutputSettings& s) { return !s.alpha || s.color; }

int BMPMovieOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  alpha_ = s.alpha ? 1 : 0;
  return 1;
}

int BMPMovieOutput::WriteImage(const char* path, ImgBuffer* image) {
  // The file has the size given to Open; an image of any other size is refused
  // rather than cropped or read past its rows.
  if (!path || !image || image->Wid() != frameWidth || image->Hei() != frameHeight) return 0;
  const int bpp = alpha_ ? 4 : 3;
  const int64_t rowBytes = RowBytes(frameWidth, bpp);
  const int64_t fileSize = kHeaders + rowBytes * frameHeight;
  if (fileSize > 0xFFFFFFFFll) return 0;
  std::unique_ptr<uint8_t[]> row(new (std::nothrow) uint8_t[rowBytes + 1]);
  std::unique_ptr<uint8_t[]> px(new (std::nothrow) uint8_t[int64_t{3} * frameWidth + 1]);
  std::unique_ptr<uint8_t[]> mask(new (std::nothrow) uint8_t[frameWidth + 1]);
  if (!row || !px || !mask) return 0;
  FILE* f = std::fopen(path, "wb");
  if (!f) return 0;
  uint8_t h[kHeaders];
  MakeHeaders(h, frameWidth, frameHeight, bpp, static_cast<uint32_t>(fileSize));
  bool ok = std::fwrite(h, 1, kHeaders, f) == kHeaders;
  // Only a stored mask plane gives alpha; without one every pixel is opaque.
  const bool hasMask = alpha_ && image->MaskState() == 1;
  std::memset(row.get(), 0, rowBytes);
  std::memset(mask.get(), 255, frameWidth);
  for (int32_t y = frameHeight - 1; ok && y >= 0; --y) {
    if (bpp == 3) {
      image->GetRow8(0, y, frameWidth, row.get());
    } else {
      image->GetRow8(0, y, frameWidth, px.get());
      if (hasMask) image->GetMaskRow(0, y, frameWidth, mask.get());
      uint8_t* d = row.get();
      const uint8_t* s = px.get();
      for (int32_t x = 0; x < frameWidth; ++x, d += 4, s += 3) {
        d[0] = s[0];
        d[1] = s[1];
        d[2] = s[2];
        d[3] = mask[x];
      }
    }
    ok = std::fwrite(row.get(), 1, rowBytes, f) == static_cast<size_t>(rowBytes);
  }
  if (std::fclose(f) != 0) ok = false;
  return ok ? 1 : 0;
}

int BMPMovieOutput::WriteRgba8Frame(const uint8_t* pixels) {
  int result = 0;
  if (pixels && ReplaceOutputExtension(path_, "bmp")) {
    const int64_t rowBytes = RowBytes(frameWidth, 3);
    const int64_t fileSize = kHeaders + rowBytes * frameHeight;
    std::unique_ptr<uint8_t[]> row(fileSize <= 0xFFFFFFFFll ? new (std::nothrow) uint8_t[rowBytes + 1] : nullptr);
    FILE* f = row ? std::fopen(path_, "wb") : nullptr;
    if (f) {
      uint8_t h[kHeaders];
      MakeHeaders(h, frameWidth, frameHeight, 3, static_cast<uint32_t>(fileSize));
      bool ok = std::fwrite(h, 1, kHeaders, f) == kHeaders;
      std::memset(row.get(), 0, rowBytes);
      const uint8_t* s = pixels;
      for (int32_t y = 0; ok && y < frameHeight; ++y) {
        uint8_t* d = row.get();
        for (int32_t x = 0; x < frameWidth; ++x, d += 3, s += 4) {
          d[0] = s[2];
          d[1] = s[1];
          d[2] = s[0];
        }
        ok = std::fwrite(row.get(), 1, rowBytes, f) == static_cast<size_t>(rowBytes);
      }
      if (std::fclose(f) != 0) ok = false;
      result = ok ? 1 : 0;
    }
  }
  IncrementFileNumber(path_, sizeof path_);
  return result;
}

namespace {

bool IsBMPFile(const FileProbe& b) { return b.Starts("BM", 2); }

}  // namespace

const ImageFormat kBMPFormat = {
    .name = "BMP", .extensions = {".bmp"}, .test = IsBMPFile, .read = ReadBMPImage, .write = NewBMPMovieOutput};
