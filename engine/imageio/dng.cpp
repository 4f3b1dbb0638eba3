/*
 * Decodes DNG files through LibRaw and plays numbered ones as a sequence. ReadDNGImage loads the
 * whole file, checks for a DNG version tag, has LibRaw develop it, copies the rows into an image
 * of the wanted depth and attaches the EXIF data. DNGReader::Open turns one file name into a
 * pattern and lists the matching files by frame offset. ReadFrame then loads them through
 * ReadImageFile, giving a blank image of the first frame's size for gaps and failures, so Open
 * must succeed first.
 */
#include "imageio/dng.h"

#include <dirent.h>
#include <libraw/libraw.h>
#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imageio/exif.h"
#include "imageio/rawlib.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imaging/imgbuf.h"

namespace {

// Larger files are refused before anything is read.
constexpr long long kMaxDngBytes = 1ll << 31;
constexpr int kMaxSide = 1 << 16;

void SetErr(Str* err, const char* text) {
  if (err) err->Assign(text);
}

uint32_t Get16(const uint8_t* p, bool le) { return le ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
uint32_t Get32(const uint8_t* p, bool le) {
  return le ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
            : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The whole file after the 6 bytes "Exif\0\0", so the EXIF parser takes it as it is.
bool LoadWithExifPrefix(const char* path, std::vector<uint8_t>& out, Str* err) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    SetErr(err, "Can't open the DNG file");
    return false;
  }
  std::fseek(f, 0, SEEK_END);
  const long long n = std::ftell(f);
  std::fseek(f, 0, SEEK_SET);
  // A failed ftell returns -1 and is refused here too. Eight bytes is also the least HasDNGVersion
  // needs.
  if (n < 8 || n > kMaxDngBytes) {
    std::fclose(f);
    SetErr(err, "Not a DNG file");
    return false;
  }
  out.resize(static_cast<size_t>(n) + 6);
  std::memcpy(out.data(), "Exif\0\0", 6);
  const bool ok = std::fread(out.data() + 6, 1, static_cast<size_t>(n), f) == static_cast<size_t>(n);
  std::fclose(f);
  if (!ok) SetErr(err, "Can't read the DNG file");
  return ok;
}

// Takes six numbers with any single character between them and checks each against its own range.
// A blank camera clock such as "0000:00:00 00:00:00" fails on the year.
bool ValidDateTime(const Str& s) {
  int v[6] = {0, 0, 0, 0, 0, 0};
  if (std::sscanf(s.Text(), "%d%*c%d%*c%d%*c%d%*c%d%*c%d", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6) return false;
  return v[0] >= 1 && v[0] <= 9999 && v[1] >= 1 && v[1] <= 12 && v[2] >= 1 && v[2] <= 31 && v[3] >= 0 && v[3] <= 23 &&
         v[4] >= 0 && v[4] <= 59 && v[5] >= 0 && v[5] <= 59;
}

// Owns the LibRaw handle and the developed image, so every early return in ReadDNGImage frees
// both.
struct RawHandle {
  libraw_data_t* raw = libraw_init(0);
  libraw_processed_image_t* mem = nullptr;
  ~RawHandle() {
    if (mem) libraw_dcraw_clear_mem(mem);
    if (raw) libraw_close(raw);
  }
};

ImgBuffer* ReadDNGStill(const char* path, const ReadOptions* options, Str* err) {
  return ReadDNGImage(path, options, err);
}

// Splits a name into drive and folder (kept together), base name and extension.
void SplitName(const std::string& name, std::string& dirPart, std::string& base, std::string& ext) {
  Str d, f, b, e;
  Str::FromCStr(name.c_str()).SplitPath(&d, &f, &b, &e);
  dirPart = std::string(d.Text()) + f.Text();
  base = b.Text();
  ext = e.Text();
}

}  // namespace

// Looks through the first directory only. Each bound is tested before the bytes behind it are
// read, so n may be any length.
bool HasDNGVersion(const uint8_t* bytes, size_t n) {
  if (!bytes || n < 8) return false;
  bool le;
  if (bytes[0] == 'I' && bytes[1] == 'I') le = true;
  else if (bytes[0] == 'M' && bytes[1] == 'M') le = false;
  else return false;
  if (Get16(bytes + 2, le) != 42) return false;
  // Held in 64 bits so that adding to an offset near 4 GB can't wrap round and pass the tests
  // below. With the directory at 8 and 2 entries, 8 + 2 + 24 = 34 bytes are needed.
  const uint64_t ifd = Get32(bytes + 4, le);
  if (ifd + 2 > n) return false;
  const uint32_t count = Get16(bytes + ifd, le);
  if (ifd + 2 + 12ull * count > n) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = bytes + ifd + 2 + 12 * i;
    // DNGVersion: four bytes, held in the entry itself.
    if (Get16(e, le) == 50706) return Get16(e + 2, le) == 1 && Get32(e + 4, le) == 4 && e[8] == 1;
  }
  return false;
}

ImgBuffer* ReadDNGImage(const char* path, const ReadOptions* options, Str* err) {
  const ReadOptions none;
  const ReadOptions& opt = options ? *options : none;
  std::vector<uint8_t> file;
  if (!path || !LoadWithExifPrefix(path, file, err)) return nullptr;
  if (!HasDNGVersion(file.data() + 6, file.size() - 6)) {
    SetErr(err, "Not a DNG file: no DNG version");
    return nullptr;
  }
  // A depth of -1 means float; anything else outside the known range falls back to 8 bits.
  const int depth = opt.depth == -1 ? IMG_DEPTH_FLOAT
                    : (opt.depth >= IMG_DEPTH_8 && opt.depth <= IMG_DEPTH_FLOAT) ? opt.depth
                                                                                : IMG_DEPTH_8;
  // Declared after file so that it is destroyed first: LibRaw reads from that buffer without
  // owning it.
  RawHandle h;
  if (!h.raw) {
    const char* missing = RawLibraryMissing();
    SetErr(err, missing ? missing : "Out of memory");
    return nullptr;
  }
  // Must be set before processing. Half and float images are also developed at 16 bits and
  // converted row by row below.
  h.raw->params.output_bps = depth == IMG_DEPTH_8 ? 8 : 16;
  // Each step runs only if the one before succeeded, so rc keeps the first failure for the
  // message.
  int rc = libraw_open_buffer(h.raw, file.data() + 6, file.size() - 6);
  if (rc == LIBRAW_SUCCESS) rc = libraw_unpack(h.raw);
  if (rc == LIBRAW_SUCCESS) rc = libraw_dcraw_process(h.raw);
  if (rc == LIBRAW_SUCCESS) h.mem = libraw_dcraw_make_mem_image(h.raw, &rc);
  if (rc != LIBRAW_SUCCESS || !h.mem) {
    SetErr(err, libraw_strerror(rc));
    return nullptr;
  }
  const libraw_processed_image_t& m = *h.mem;
  const int w = m.width, ht = m.height;
  const int bytesPer = m.bits == 16 ? 2 : 1;
  // The row loops rely on these tests: three channels, the requested sample size (16-bit rows are
  // read through a cast pointer) and enough data for every row.
  if (m.type != LIBRAW_IMAGE_BITMAP || m.colors != 3 || m.bits != h.raw->params.output_bps || w <= 0 || ht <= 0 ||
      w > kMaxSide || ht > kMaxSide || uint64_t(m.data_size) < uint64_t(w) * ht * 3 * bytesPer) {
    SetErr(err, "The DNG file did not decode to a colour image");
    return nullptr;
  }
  ImgBuffer* img = NewImgBufferByDepth(w, ht, depth, depth);
  if (!img) {
    SetErr(err, "Out of memory");
    return nullptr;
  }
  img->SetMaskState(-1);
  std::vector<float> rowF;
  std::vector<uint16_t> row16;
  std::vector<uint8_t> row8;
  for (int y = 0; y < ht; ++y) {
    const uint8_t* src = m.data + size_t(y) * w * 3 * bytesPer;
    if (depth == IMG_DEPTH_8) {
      row8.resize(size_t(w) * 3);
      // LibRaw gives red first, while 8-bit image rows are blue first, hence the 2 - c. The 16-bit
      // and float rows keep red first.
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 3; ++c) row8[3 * x + c] = src[3 * x + 2 - c];
      img->PutRow8(0, y, w, row8.data());
      continue;
    }
    const uint16_t* s16 = reinterpret_cast<const uint16_t*>(src);
    if (depth == IMG_DEPTH_16) {
      row16.resize(size_t(w) * 4);
      for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 3; ++c) row16[4 * x + c] = s16[3 * x + c];
        row16[4 * x + 3] = 0xFFFF;
      }
      img->PutRow16(0, y, w, row16.data());
    } else {
      rowF.resize(size_t(w) * 3);
      // Maps 0 to 65535 onto 0.0 to 1.0.
      for (int i = 0; i < 3 * w; ++i) rowF[i] = s16[i] / 65535.0f;
      img->PutRowFloat(0, y, w, rowF.data());
    }
  }
  if ((depth == IMG_DEPTH_HALF || depth == IMG_DEPTH_FLOAT) && opt.rangeAdjust != 0 && img->FloatKind())
    img->SetScaling(static_cast<float>(1.0 / std::exp2(opt.rangeAdjust / 2)));
  ExifRecord r;
  if (ParseExifBlock(r, file.data(), static_cast<int64_t>(file.size())) == EXIF_OK) {
    // Only an unusable date is dropped; the rest of the record is still attached. If the block
    // doesn't parse, the image is returned without it.
    if (r.dateTimeOriginal.Len() > 0 && !ValidDateTime(r.dateTimeOriginal)) r.dateTimeOriginal.Clear();
    SetExifMetadata(r, img);
  }
  return img;
}

const ImageFormat kDNGFormat = {
    .name = "DNG", .extensions = {".dng"}, .test = nullptr, .read = &ReadDNGStill, .write = nullptr};

int DNGReader::Open(Str& name) {
  if (name.Len() == 0) return 0;
  std::string dirPart, base, ext;
  SplitName(name.Text(), dirPart, base, ext);
  // The rightmost run of at least four digits is the frame number.
  int end = static_cast<int>(base.size());
  int pos = -1, count = 0;
  while (end > 0) {
    while (end > 0 && !isdigit(static_cast<unsigned char>(base[end - 1]))) --end;
    int start = end;
    while (start > 0 && isdigit(static_cast<unsigned char>(base[start - 1]))) --start;
    if (end - start >= 4) {
      pos = start;
      count = end - start;
      break;
    }
    end = start;
  }
  // More than nine digits are refused, as atoi's result must fit an int. For "shot2_000123" the
  // pattern becomes "shot2_######" and first_ is 123; the lone 2 is too short a run.
  if (pos < 0 || count > 9) return 0;
  digitPos_ = pos;
  digitCount_ = count;
  pattern_ = base;
  for (int i = 0; i < count; ++i) pattern_[pos + i] = '#';
  first_ = std::atoi(base.substr(pos, count).c_str());
  std::string folder = dirPart;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return 0;
  files_.clear();
  while (dirent* de = readdir(dir)) {
    std::string d2, b2, e2;
    SplitName(de->d_name, d2, b2, e2);
    // The extension is compared without case, but the base name must match exactly outside the
    // digits.
    if (!d2.empty() || strcasecmp(e2.c_str(), ext.c_str()) != 0) continue;
    if (b2.size() != pattern_.size()) continue;
    bool match = true;
    for (size_t i = 0; i < b2.size() && match; ++i)
      match = pattern_[i] == '#' ? isdigit(static_cast<unsigned char>(b2[i])) != 0 : pattern_[i] == b2[i];
    if (!match) continue;
    // Offsets count from the opened file, so "shot2_000125" becomes frame 2 and lower numbers are
    // skipped. Missing numbers leave empty names, which ReadFrame answers with a blank image.
    const int index = std::atoi(b2.substr(pos, count).c_str()) - first_;
    if (index < 0) continue;
    if (files_.size() <= size_t(index)) files_.resize(size_t(index) + 1);
    // The name as listed: on a case-sensitive system "X.DNG" is not "X.dng".
    files_[index] = folder + de->d_name;
  }
  closedir(dir);
  if (files_.empty() || files_[0].empty()) return 0;
  const ReadOptions probe;
  // The first frame is decoded in full just to learn the size that later frames must match.
  ImgBuffer* img = ReadImageFile(files_[0].c_str(), &probe);
  if (!img) return 0;
  width_ = img->Wid();
  height_ = img->Hei();
  aspect_ = height_ ? double(width_) / height_ : 0;
  img->Release();
  LoadFrameMetadata(files_[0].c_str());
  return 1;
}

ImgBuffer* DNGReader::Blank() { return width_ > 0 && height_ > 0 ? new EmptyImgBuffer(width_, height_) : nullptr; }

ImgBuffer* DNGReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  if (frame < 0) return Blank();
  if (size_t(frame) >= files_.size()) {
    // A lone file acts as a still and answers every frame number from 0 up; a longer sequence is
    // blank past its end.
    if (files_.size() != 1) return Blank();
    frame = 0;
  }
  if (files_[frame].empty()) return Blank();
  ImgBuffer* img = ReadImageFile(files_[frame].c_str(), options, err);
  if (!img) return Blank();
  ApplyFrameMetadata(img, frame);
  // A frame of another size is released and replaced by a blank one, so callers see a single size
  // throughout.
  if (img->Wid() == width_ && img->Hei() == height_) return img;
  img->Release();
  return Blank();
}

char* DNGReader::FrameFileName(int frame) {
  if (frame < 0 || size_t(frame) >= files_.size() || files_[frame].empty()) return nullptr;
  // The copy comes from strdup, so the caller must free() it.
  return strdup(files_[frame].c_str());
}

void RegisterDNGReader() {
  CurrentReaderMakers().dng = []() -> Reader* { return new DNGReader; };
}
