// The settings that readers and writers take from the rest of the program.
// They start at the factory defaults; the program replaces them from its
// preferences at start-up and whenever the preferences are applied.
#pragma once

#include <cstdint>

// Movie-reading methods, the values of the reader order.
enum : int32_t {
  MOVIE_METHOD_NONE = 0,
  MOVIE_METHOD_AVI = 1,
  MOVIE_METHOD_QUICKTIME = 2,
  MOVIE_METHOD_DSHOW = 3,
  MOVIE_METHOD_WMF = 4,
  MOVIE_METHOD_NET = 5,
  MOVIE_METHOD_COUNT = 6,
};

// Entries of the reader order; the last three have no user setting.
constexpr int kReaderOrderSlots = 8;

struct ImageIoOptions {
  double defaultFrameRate = 24.0;  // of NullReader and made-up shots
  int32_t cinemaDngRules = 1;      // ".dng" names open as cinema DNG clips first
  int32_t writeIndex = 1;          // readers may keep frame index files beside movies
  int32_t writeIflLists = 1;       // a numbered sequence gets its ".ifl" list written
  // Movie-reading methods in the order they are tried; out-of-range values are skipped.
  int32_t readerOrder[kReaderOrderSlots] = {
      MOVIE_METHOD_WMF, MOVIE_METHOD_QUICKTIME, MOVIE_METHOD_DSHOW, MOVIE_METHOD_AVI, MOVIE_METHOD_NET, 0, 0, 0};
  double plateWidth = 24.892;  // millimetres of the film plate: the Cineon writer's pitch
  // The program's version text, whose "(year.month.build)" part the film
  // formats record; text that lives for the whole run, or null for none.
  const char* versionText = nullptr;
};

// A copy of the current settings; any thread.
ImageIoOptions CurrentImageIoOptions();
// Replaces them; readers and writers made or opened afterwards follow. Any thread.
void SetImageIoOptions(const ImageIoOptions& options);
