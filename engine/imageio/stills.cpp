#include "imageio/stills.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/folders.h"
#include "imageio/bmp.h"
#include "imageio/cineon.h"
#include "imageio/dpx.h"
#include "imageio/exr.h"
#include "imageio/jpegrdr.h"
#include "imageio/png.h"
#include "imageio/psdrdr.h"
#include "imageio/sgi.h"
#include "imageio/targa.h"
#include "imageio/tiffrdr.h"

namespace {

// The still formats, in the order extensions are tried. A format registers here.
const StillFormat kStillFormats[] = {
    {{".bmp"}, ReadBMPImage},
    {{".exr"}, ReadEXRFile},
    {{".jpg", ".jpeg"}, ReadJPEGImage},
    {{".png"}, ReadPNGImage},
    {{".tif", ".tiff"}, ReadTIFFImage},
    {{".dpx"}, ReadDPXImage},
    {{".cin"}, ReadCineonImage},
    {{".psd"}, ReadPSDImage},
    {{".sgi", ".rgb"}, ReadSGIImage},
    {{".tga"}, ReadTargaImage},
};

const StillFormat* FindFormat(const char* ext) {
  for (const StillFormat& f : kStillFormats)
    for (const char* e : f.extensions)
      if (e && strcasecmp(e, ext) == 0) return &f;
  return nullptr;
}

// Every extension the magic-byte guess may answer, with the extension it answers.
struct ExtAlias {
  const char* ext;
  const char* answer;
};
const ExtAlias kKnownExtensions[] = {
    {".jpg", ".jpg"}, {".jpeg", ".jpg"}, {".tga", ".tga"}, {".tif", ".tif"}, {".tiff", ".tif"},
    {".rgb", ".sgi"}, {".sgi", ".sgi"},  {".cin", ".cin"}, {".dpx", ".dpx"}, {".ari", ".ari"},
    {".dng", ".dng"}, {".bmp", ".bmp"},  {".psd", ".psd"}, {".png", ".png"}, {".exr", ".exr"},
};

}  // namespace

Str ImageExtensionOf(const char* path) {
  Str p(Str::FromCStr(path ? path : "")), ext;
  p.SplitPath(nullptr, nullptr, nullptr, &ext);
  return ext;
}

Str GuessImageExtension(const char* path, Str* err) {
  Str result;
  if (!path) return result;
  // The extension from the last dot of the file part, digits or not.
  const char* slash = std::strrchr(path, '/');
  const char* file = slash ? slash + 1 : path;
  if (const char* dot = std::strrchr(file, '.')) {
    for (const ExtAlias& a : kKnownExtensions)
      if (strcasecmp(dot, a.ext) == 0) {
        result.Assign(a.answer);
        return result;
      }
  }
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    if (err) err->Format("Can't open %s", path);
    return result;
  }
  unsigned char b[16] = {};
  size_t got = std::fread(b, 1, sizeof b, f);
  unsigned char tail[26] = {};
  bool targa = false;
  if (std::fseek(f, -26, SEEK_END) == 0 && std::fread(tail, 1, 26, f) == 26)
    targa = std::memcmp(tail + 8, "TRUEVISION-XFILE.\0", 18) == 0;
  std::fclose(f);
  auto starts = [&](const char* m, size_t n) { return got >= n && std::memcmp(b, m, n) == 0; };
  const char* answer = nullptr;
  if (targa)
    answer = ".tga";
  else if (starts("\x01\xDA", 2))
    answer = ".sgi";
  else if (starts("BM", 2))
    answer = ".bmp";
  else if (starts("\x80\x2A\x5F\xD7", 4))
    answer = ".cin";
  else if (starts("SDPX", 4) || starts("XPDS", 4))
    answer = ".dpx";
  else if (starts("\xFF\xD8\xFF\xE0", 4) && got >= 10 && std::memcmp(b + 6, "JFIF", 4) == 0)
    answer = ".jpg";
  else if (starts("MM\x00\x2A", 4) || starts("II\x2A\x00", 4))
    answer = ".tif";
  else if (starts("\x89PNG", 4))
    answer = ".png";
  else if (starts("\x76\x2F\x31\x01", 4))
    answer = ".exr";
  else if (starts("8BPS", 4))
    answer = ".psd";
  if (answer) {
    result.Assign(answer);
  } else if (err) {
    err->Format("Unidentified file type %02x %02x %02x %02x %02x %02x %02x %02x", b[0], b[1], b[2], b[3], b[4], b[5],
                b[6], b[7]);
  }
  return result;
}

ImgBuffer* ReadImageFile(const char* path, const ReadOptions* options, Str* err) {
  if (!path || !*path) return nullptr;
  Str ext = ImageExtensionOf(path);
  if (ext.Len() == 0) ext = GuessImageExtension(path, err);
  if (ext.Len() == 0) return nullptr;
  const StillFormat* f = FindFormat(ext.Text());
  if (!f) {
    if (err && err->Len() == 0) err->Format("No reader for %s files", ext.Text());
    return nullptr;
  }
  ReadOptions plain;
  return f->read(path, options ? options : &plain, err);
}

bool IncrementFileNumber(char* name, size_t bufSize) {
  if (!name) return false;
  size_t len = std::strlen(name);
  if (len == 0) return false;
  const char* dot = std::strrchr(name, '.');
  long pos = dot ? static_cast<long>(dot - name) - 1 : static_cast<long>(len) - 1;
  long i = pos;
  for (; i >= 0; --i) {
    char c = name[i];
    if (c >= '0' && c <= '8') {
      name[i] = static_cast<char>(c + 1);
      return true;
    }
    if (c != '9') break;
    name[i] = '0';
  }
  // No digit was raised: a "1" goes just right of where the walk stopped.
  if (len + 2 > bufSize) {
    for (long j = i + 1; j <= pos; ++j) name[j] = '9';  // undo the carry
    return false;
  }
  size_t at = static_cast<size_t>(i + 1);
  std::memmove(name + at + 1, name + at, len - at + 1);
  name[at] = '1';
  return true;
}

void MakeSequencePattern(Str& name) {
  const char* t = name.Text();
  const char* dot = std::strrchr(t, '.');
  int32_t headLen = dot ? static_cast<int32_t>(dot - t) : name.Len();
  int32_t d = headLen;
  while (d > 0 && t[d - 1] >= '0' && t[d - 1] <= '9') --d;
  int32_t width = headLen - d;
  // The number may be longer than any integer: step it as text.
  Str digits;
  digits.AssignMid(name, d, width);
  Str next;
  if (width == 0) {
    next.Assign("1");
  } else {
    char* buf = new char[width + 2];
    std::memcpy(buf, digits.Text(), width + 1);
    IncrementFileNumber(buf, width + 2);
    next.Assign(buf);
    delete[] buf;
  }
  Str out, suffix;
  out.AssignMid(name, 0, d);
  out.AppendStr(next);
  suffix.AssignMid(name, headLen, name.Len() - headLen);
  out.AppendStr(suffix);
  name = out;
}

void* LoadProgramLibrary(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  Str path(Str::FromCStr(ProgramFolder ? ProgramFolder : ""));
  if (path.Len() > 0 && path.Text()[path.Len() - 1] != '/') path.AppendChar('/');
  path.Append(fileName);
  return dlopen(path.Text(), RTLD_NOW | RTLD_LOCAL);
}
