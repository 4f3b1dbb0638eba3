#include "imageio/formats.h"

#include <strings.h>

#include <cstdio>

#include "imageio/advrdr.h"
#include "imageio/bmp.h"
#include "imageio/cineon.h"
#include "imageio/dng.h"
#include "imageio/dpx.h"
#include "imageio/exr.h"
#include "imageio/jpegrdr.h"
#include "imageio/png.h"
#include "imageio/psdrdr.h"
#include "imageio/sgi.h"
#include "imageio/targa.h"
#include "imageio/tiffrdr.h"

namespace {


// Targa comes first: its test is the footer, which a file starting like
// another format may carry.
const ImageFormat* const kFormats[] = {
    &kTargaFormat, &kSGIFormat, &kCineonFormat, &kDPXFormat,  &kArriFormat, &kDNGFormat,     
    &kBMPFormat,   &kPSDFormat, &kEXRFormat,    &kJPEGFormat, &kPNGFormat,  &kTIFFFormat,
};

}  // namespace

std::span<const ImageFormat* const> ImageFormats() { return kFormats; }

const ImageFormat* FindImageFormat(const char* ext) {
  if (!ext) return nullptr;
  for (const ImageFormat* f : kFormats)
    for (const char* e : f->extensions)
      if (e && strcasecmp(e, ext) == 0) return f;
  return nullptr;
}

const ImageFormat* FindImageWriter(const char* ext) {
  if (!ext) return nullptr;
  for (const ImageFormat* f : kFormats)
    if (f->write && strcasecmp(f->extensions[0] + 1, ext) == 0) return f;
  return nullptr;
}

const ImageFormat* ImageFormatOfBytes(const FileProbe& bytes) {
  for (const ImageFormat* f : kFormats)
    if (f->test && f->test(bytes)) return f;
  return nullptr;
}

bool ProbeFile(const char* path, FileProbe& out) {
  out = FileProbe{};
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  out.headLen = std::fread(out.head, 1, sizeof out.head, f);
  if (std::fseek(f, -static_cast<long>(sizeof out.tail), SEEK_END) == 0 &&
      std::fread(out.tail, 1, sizeof out.tail, f) == sizeof out.tail)
    out.tailLen = sizeof out.tail;
  std::fclose(f);
  return true;
}
