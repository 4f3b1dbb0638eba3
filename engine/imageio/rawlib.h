// libraw, loaded on the first camera raw file read rather than with the
// program: a process that reads none does not map it and the libraries it
// brings. Until then and when it cannot be loaded its functions fail
// (libraw_init answers null).
#pragma once

// Loads it once; null when loaded, else the reason it could not be.
const char* RawLibraryMissing();
