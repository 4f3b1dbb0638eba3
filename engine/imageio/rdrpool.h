// The reader factory, which turns a file name into an opened reader, and the
// pool of idle readers in front of it.
#pragma once

#include "foundation/str.h"
#include "imageio/options.h"
#include "imageio/reader.h"

// The makers of the readers that live in other files; a null slot is skipped as
// when its library is absent. Each answers a new, unopened reader or null.
struct ReaderMakers {
  Reader* (*dng)() = nullptr;                 // ".dng" under the cinema DNG rules
  Reader* (*server)(const Str& name, int kind) = nullptr;  // opened image-server reader, kinds 'A', 'B', 'R'
  Reader* (*vozu)() = nullptr;                // ".vozu" cache files
  Reader* (*prores)() = nullptr;              // ".mov"
  Reader* (*movie[MOVIE_METHOD_COUNT])() = {};  // by movie-reading method
};
// The current makers; formats fill their slot at start-up.
ReaderMakers& CurrentReaderMakers();

// True when the extension (with its dot) is one of the movie extensions.
bool IsMovieExtension(const Str& ext);

// An opened reader for the name, never null: a NullReader when nothing can read
// it. openedAs (when given) receives the name the reader wants to be known by.
// Sets neither file name nor pool tag.
Reader* CreateReaderForFile(const Str& name, Str* openedAs = nullptr);

// A reader for the name from the pool (when its file has not changed) or new,
// never null. An empty name gives a new NullReader without name or pool tag.
Reader* AcquireReader(const Str& name, Str* openedAs = nullptr);
// Gives a reader back to the pool (or destroys it when its file changed).
// Readers without a pool tag are simply destroyed; null is ignored.
void ReleaseReader(Reader* reader);

// The pool: at most kReaderPoolSize idle readers, most recently released first.
constexpr int kReaderPoolSize = 3;
int ReaderPoolCount();
Reader* ReaderPoolEntry(int i);  // for tests; under no lock
void FlushReaderPool();
// The address every pooled reader carries as its pool tag.
void* ReaderPoolMarker();
