/*
 * Picks the reader for a still image and steps the numbers in frame file names. ReadImageFile goes
 * by the name's extension and, when the name has none, turns to GuessImageExtension, which may
 * look into the file's bytes; the result selects a row of the format table. MakeSequencePattern
 * isolates the digits of a name and has IncrementFileNumber step them, so both follow the same
 * carry rule.
 */
#include "imageio/stills.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/folders.h"
#include "imageio/formats.h"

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
    if (const ImageFormat* f = FindImageFormat(dot)) {
      // The format's first extension is used whichever of its spellings matched, so an SGI file
      // named .rgb is answered as .sgi.
      result.Assign(f->extensions[0]);
      return result;
    }
  }
  FileProbe bytes;
  if (!ProbeFile(path, bytes)) {
    if (err) err->Format("Can't open %s", path);
    return result;
  }
  if (const ImageFormat* f = ImageFormatOfBytes(bytes)) {
    result.Assign(f->extensions[0]);
  } else if (err) {
    const uint8_t* b = bytes.head;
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
  const ImageFormat* f = FindImageFormat(ext.Text());
  if (!f || !f->read) {
    if (err && err->Len() == 0) err->Format("No reader for %s files", ext.Text());
    return nullptr;
  }
  ReadOptions plain;
  return f->read(path, options ? options : &plain, err);
}

// Walks left from the last character before the dot, turning 9 into 0 until a digit can be raised.
// "img099.png" becomes "img100.png" in the same length; in "img99.png" the walk stops at the g,
// and a 1 is inserted after it to give "img100.png".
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
  // The count len - at + 1 takes the closing zero byte along; the test above has made sure of room
  // for it and the new digit.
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
    // Two bytes more than the digits: one for the zero byte and one for growth, as when "999"
    // becomes "1000".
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
  // RTLD_NOW makes a library with unresolved symbols fail here with null rather than at a later
  // call.
  return dlopen(path.Text(), RTLD_NOW | RTLD_LOCAL);
}
