/*
 * Picks a reader for a file name by extension and options, and keeps a few released readers for
 * reuse. Acquiring first searches the pool and takes a match out, so a reader has one holder at a
 * time; only when there is no usable match does the factory open a new one. Releasing puts a
 * tagged, unchanged reader at the front and drops the oldest when the pool is full. One mutex
 * guards the pool table.
 */
#include "imageio/rdrpool.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <strings.h>

#include "imageio/ifl.h"
#include "imageio/options.h"

namespace {

const char kMovieExtensions[] =
    "*.avi;*.ifl;*.mov;*.mpg;*.mpeg;*.mp4;*.mxf;*.braw;*.r3d;*.mxf;*.wmv;*.3g2;*.3gp;*.3gp2;*.3gpp;*.m2v;*.m4v;*.mp4v;"
    "*.asf;*.ts;*.dv;*.divx;*.mts;*.m2t;*.m2ts;*.vozu";

ReaderMakers gMakers;

std::mutex gPoolLock;
// Most recently released first. The idle readers live until the process
// ends (FlushReaderPool frees them earlier): the table is never destroyed, so
// the exit does not free its array while the readers it holds stay behind.
Tab<Reader*>& gPool = *new Tab<Reader*>;
// Only its address matters: it marks the readers that AcquireReader handed out.
char gPoolMarker;

// Closes the gap but does not destroy the reader; the caller must hold gPoolLock and have taken
// over or deleted the pointer.
void RemoveAt(int i) {
  Reader** p = gPool.Data();
  std::memmove(p + i, p + i + 1, sizeof(Reader*) * (gPool.Count() - i - 1));
  gPool.SetCount(gPool.Count() - 1);
}

bool ExtIs(const Str& ext, const char* e) { return strcasecmp(ext.Text(), e) == 0; }

// Opens a reader made by a maker; null (and the reader destroyed) on failure.
// writeIndex is the option's value, or -1 for readers not told.
Reader* TryOpen(Reader* r, const Str& name, Str* openedAs, int32_t writeIndex) {
  if (!r) return nullptr;
  if (writeIndex >= 0) r->SetWriteIndex(writeIndex);
  // Open works on a copy, and openedAs is set only after success, so a failed attempt leaves the
  // caller's name alone.
  Str n(name);
  if (!r->Open(n)) {
    delete r;
    return nullptr;
  }
  if (openedAs) *openedAs = n;
  return r;
}

}  // namespace

ReaderMakers& CurrentReaderMakers() { return gMakers; }

bool IsMovieExtension(const Str& ext) {
  // ".ifl" stands in the table but is refused here, so that list files reach the IFLReader and not
  // the movie readers.
  if (ext.Len() == 0 || ExtIs(ext, ".ifl")) return false;
  const char* p = kMovieExtensions;
  while (*p) {
    const char* end = std::strchr(p, ';');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Each entry is "*" and an extension with its dot.
    if (n == static_cast<size_t>(ext.Len()) + 1 && strncasecmp(p + 1, ext.Text(), n - 1) == 0) return true;
    p += n;
    if (*p == ';') ++p;
  }
  return false;
}

// Tries the special readers in order, each failure falling through to the next. A movie extension
// ends in the configured methods or a NullReader; only other names reach the IFLReader.
Reader* CreateReaderForFile(const Str& name, Str* openedAs) {
  if (openedAs) *openedAs = name;
  if (name.Len() == 0) return new NullReader;
  Str drive, folder, part, ext;
  name.SplitPath(&drive, &folder, &part, &ext);
  if (IsEmptyShotName(name)) {
    Str file(part);
    file.AppendStr(ext);
    if (Reader* r = TryOpen(new EmptyReader, file, nullptr, -1)) return r;
  }
  // A name that cannot be opened for reading ends here, before any maker is called.
  FILE* f = std::fopen(name.Text(), "rb");
  if (!f) return new NullReader;
  std::fclose(f);
  const ReaderMakers& m = gMakers;
  // One copy serves the whole call, so a change of settings meanwhile cannot mix old and new
  // values.
  const ImageIoOptions opt = CurrentImageIoOptions();
  const int32_t writeIndex = opt.writeIndex;
  if (ExtIs(ext, ".dng") && opt.cinemaDngRules && m.dng)
    if (Reader* r = TryOpen(m.dng(), name, openedAs, writeIndex)) return r;
  int serverKind = ExtIs(ext, ".mxf") ? 'A' : ExtIs(ext, ".braw") ? 'B' : ExtIs(ext, ".r3d") ? 'R' : 0;
  if (serverKind && m.server)
    if (Reader* r = m.server(name, serverKind)) return r;
  if (ExtIs(ext, ".vozu") && m.vozu)
    if (Reader* r = TryOpen(m.vozu(), name, openedAs, writeIndex)) return r;
  if (ExtIs(ext, ".mov") && m.prores)
    if (Reader* r = TryOpen(m.prores(), name, openedAs, -1)) return r;
  if (IsMovieExtension(ext)) {
    for (int32_t method : opt.readerOrder) {
      if (method <= MOVIE_METHOD_NONE || method >= MOVIE_METHOD_COUNT || !m.movie[method]) continue;
      if (Reader* r = TryOpen(m.movie[method](), name, openedAs, writeIndex)) return r;
    }
    if (openedAs) *openedAs = name;
    return new NullReader;
  }
  if (Reader* r = TryOpen(new IFLReader, name, openedAs, writeIndex)) return r;
  if (openedAs) *openedAs = name;
  return new NullReader;
}

Reader* AcquireReader(const Str& name, Str* openedAs) {
  if (openedAs) *openedAs = name;
  if (name.Len() == 0) return new NullReader;
  Reader* found = nullptr;
  bool unchanged = false;
  {
    std::lock_guard<std::mutex> lock(gPoolLock);
    for (int i = 0; i < gPool.Count(); ++i) {
      if (!gPool[i]->IsSameFile(name)) continue;
      found = gPool[i];
      // Taken out under the lock, so no other thread can get the same reader. A stale one is
      // destroyed after the lock is released.
      RemoveAt(i);
      unchanged = found->IsUnchanged();
      break;
    }
  }
  if (found) {
    if (unchanged) return found;
    delete found;
  }
  Reader* r = CreateReaderForFile(name, openedAs);
  r->SetFileName(name);
  r->SetPoolTag(&gPoolMarker);
  return r;
}

void ReleaseReader(Reader* reader) {
  if (!reader) return;
  if (reader->PoolTag() != &gPoolMarker || !reader->IsUnchanged()) {
    delete reader;
    return;
  }
  Str name;
  reader->FileName(name);
  std::lock_guard<std::mutex> lock(gPoolLock);
  // An idle reader for the same file gives way to the one coming back, so the pool does not
  // collect duplicates.
  for (int i = 0; i < gPool.Count(); ++i) {
    if (!gPool[i]->IsSameFile(name)) continue;
    delete gPool[i];
    RemoveAt(i);
    break;
  }
  // Room is made before the new entry goes in: releasing D into A, B, C deletes C and leaves D, A,
  // B.
  if (gPool.Count() >= kReaderPoolSize) {
    delete gPool[gPool.Count() - 1];
    gPool.SetCount(gPool.Count() - 1);
  }
  // The null entry only lengthens the table; the move then shifts the others back by one and frees
  // slot 0.
  gPool.Append(nullptr);
  Reader** p = gPool.Data();
  std::memmove(p + 1, p, sizeof(Reader*) * (gPool.Count() - 1));
  p[0] = reader;
}

int ReaderPoolCount() {
  std::lock_guard<std::mutex> lock(gPoolLock);
  return gPool.Count();
}

Reader* ReaderPoolEntry(int i) {
  std::lock_guard<std::mutex> lock(gPoolLock);
  return gPool[i];
}

void FlushReaderPool() {
  std::lock_guard<std::mutex> lock(gPoolLock);
  // Destroys idle readers only; those in use are no longer in the table and stay valid.
  for (int i = 0; i < gPool.Count(); ++i) delete gPool[i];
  gPool.Clear();
}

void* ReaderPoolMarker() { return &gPoolMarker; }
