// Separate alpha sequences: a second image sequence beside a shot's images that
// holds one matte per frame, found by name and merged in as the alpha plane.
#pragma once

#include <cstdint>

#include "foundation/str.h"

class ImgBuffer;
class Reader;

struct SepAlphaSpec {
  int32_t kind = 0;      // 0 none, 1 list, 2 digit run, 3 numbered
  int32_t explicit_ = 0; // 1 when the shot names its alpha file
  Str prefix;            // kinds 1, 3: path up to the number; kind 2: the template
  Str suffix;            // text after the number (kind 2: the template's extension)
  int32_t shotDigitPos = 0;
  int32_t shotDigitCount = 0;
  int32_t templateDigitPosOrFirst = 0;  // kind 2: run position in the template; kind 3: first number
  int32_t digitCount = 0;
  int32_t highestNumber = 0;
  Str highestNumberText;
};

constexpr const char* kDefaultAlphaSuffix = "_alpha.png";

// Position of the right-most run of at least 4 digits, its length in count; -1 when none.
int FindDigitRun(const char* text, int32_t* count);
// Lists the alpha files by a wildcard and keeps the highest number among them;
// true when at least one file matched.
bool ScanSepAlphaFiles(SepAlphaSpec& mattes, int32_t kind);
// Set-ups by reader kind: image lists, camera-raw frames, everything else.
// alphaName may be empty (then the sequence is looked for with alphaSuffix).
// False leaves kind 0.
bool SetupSepAlphaForList(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName,
                          const char* alphaSuffix = kDefaultAlphaSuffix);
bool SetupSepAlphaForDigitRun(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName,
                              const char* alphaSuffix = kDefaultAlphaSuffix);
bool SetupSepAlphaForNumbered(SepAlphaSpec& mattes, const char* shotImage, const char* alphaName,
                              const char* alphaSuffix = kDefaultAlphaSuffix);
// Resets the mattes and runs the set-up that fits the reader kind.
bool SetupSepAlpha(SepAlphaSpec& mattes, int readerKind, const char* shotImage, const char* alphaName,
                   const char* alphaSuffix = kDefaultAlphaSuffix);

bool SepAlphaFileByDigits(const SepAlphaSpec& mattes, const char* frameFile, Str& alphaName);
bool SepAlphaNumberedExists(const SepAlphaSpec& mattes, int32_t digitCount, int32_t number);
// The alpha file of one frame: true when it exists, or when the frame lies past
// the sequence's highest number and that file exists (then its name).
bool SepAlphaFileForFrame(const SepAlphaSpec& mattes, int32_t readerFrame, const char* frameFile, Str& alphaName);
// Gives the frame an 8-bit alpha plane from the alpha image's alpha plane, else
// its green channel. False, frame unchanged, when unreadable or of another size.
bool MergeSepAlpha(const char* alphaFile, ImgBuffer* frame);
// The reader-side step for a freshly read frame.
void ApplySepAlpha(const SepAlphaSpec& mattes, Reader* reader, int32_t readerFrame, const char* shotImage,
                   int32_t wantAlpha, ImgBuffer* frame);
