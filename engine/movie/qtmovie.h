// QuickTime movie files: the atom parser with its frame index, the metadata and
// timecode readers, the atom writer, and the settings of the ProRes movie
// reader and writer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

// One sample (frame) of a track, in presentation order.
struct MovieSample {
  int32_t start = 0;     // media time units
  int32_t duration = 0;
  int32_t chunk = 0;     // 0-based
  int32_t indexInChunk = 0;
  int32_t size = 0;      // bytes
  int32_t unused = 0;
  int64_t offset = 0;    // file offset of the first byte
};

struct MovieChunk {
  int64_t offset = 0;
  int64_t bytes = 0;
};

// Timecode flags.
enum : uint32_t { TC_DROP = 1, TC_WRAP24 = 2, TC_NEGATIVE = 4, TC_COUNTER = 8 };

struct QtTimecode {
  bool on = false;
  uint32_t timeScale = 0, duration = 0, flags = 0, frameDuration = 0;
  uint8_t fps = 0;  // nominal frames per second
  int32_t counters = 0;
  std::vector<MovieSample> samples;
  std::vector<MovieChunk> chunks;
};

// Name/value texts in the order first set; setting a name again replaces its value.
using MovieMeta = std::vector<std::pair<std::string, std::string>>;
void MovieMetaSet(MovieMeta& m, const std::string& name, const std::string& value);
const std::string* MovieMetaFind(const MovieMeta& m, const std::string& name);

// What the parser makes of a movie.
struct QtMovie {
  uint32_t timeScale = 0, duration = 0;
  int32_t width = 0, height = 0;
  double displayWidth = 0, displayHeight = 0;
  double pixelAspect = 1.0;
  uint32_t codec = 0;
  std::string codecName;
  uint16_t depth = 0;
  double frameRate = 0, seconds = 0;
  std::vector<MovieSample> samples;
  std::vector<MovieChunk> chunks;
  MovieMeta meta;  // "compression", "colorimetry" and the movie's own keys
  QtTimecode tc;
  std::string error;  // why the movie was refused
  std::string info;   // informational messages, each ending in a newline
};

// Parses a whole file held in memory; true when it is a self-contained QuickTime
// movie with one progressive ProRes video track. log (may be null) receives the
// atom walk at level 1, and each sample and chunk too at level 2.
bool ParseQtMovie(const uint8_t* base, int64_t length, QtMovie& out, FILE* log = nullptr, int logLevel = 0);

// The timecode text of a frame counter ("1:00:00:00", drop-frame "0:01:00;02");
// empty when the settings give no nominal rate.
std::string FormatTimecode(int32_t counter, const QtTimecode& tc);

// The timecode counter of frame g of the movie, read from the mapped file; false
// when the movie has none or its sample lies outside the file.
bool TimecodeCounterOf(const QtTimecode& tc, const uint8_t* base, int64_t length, int32_t g, int32_t& counter);

// Four-character codes as big-endian numbers.
constexpr uint32_t QtFourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
std::string FourCCText(uint32_t c);

// The ProRes codecs: compressor name, settings name, code, in settings order.
struct ProResCodecRow {
  const char* compressorName;
  const char* settingsName;
  uint32_t fourcc;
};
extern const ProResCodecRow kProResCodecs[6];
// Colour description (primaries, transfer, matrix) of a colorimetry choice 0-5;
// other values count as 0.
void ColorimetryTriple(int32_t colorimetry, uint16_t out[3]);
// The menu texts of the colorimetry choices.
extern const char* const kColorimetryNames[6];

// Time scale and sample duration for a frame rate.
void MovieTiming(double fps, uint32_t& timeScale, uint32_t& sampleDuration);
// Pixel aspect as whole spacings for the "pasp" atom.
void PixelAspectRatio(double aspect, int32_t width, int32_t height, uint32_t& h, uint32_t& v);

// Settings of the ProRes movie reader and writer, filled by the program from its
// preferences.
struct ProResMovieOptions {
  int32_t verbose = 1;      // reader log: 0 none, 1 summary, 2 details
  int32_t buffers = 8;      // frame buffers per reader, 1-100
  int32_t decoders = 2;     // decoders per reader, 1-10
  int32_t compression = 0;  // default codec row of the writer, 0-5
  int32_t color = 0;        // default colorimetry of the writer
  std::string logFolder;    // where "prores_log.txt" goes; empty: no log
};
ProResMovieOptions CurrentProResMovieOptions();
void SetProResMovieOptions(const ProResMovieOptions& o);

// Where the reader's informational messages and the writer's errors go; show
// asks for them to be shown too. Null (the one form outside tests): the
// error log, those to show through LogAndShowError, the rest time-stamped.
using MovieMessageHook = void (*)(const char* text, int show);
MovieMessageHook SetMovieMessageHook(MovieMessageHook hook);
void MovieMessage(const char* text, int show = 0);

// The writing side: a file grown and mapped whole, written forwards, with atoms
// whose sizes are patched when they end. Growing failures throw std::runtime_error.
class QtAtomWriter {
 public:
  QtAtomWriter() = default;
  ~QtAtomWriter();
  QtAtomWriter(const QtAtomWriter&) = delete;
  QtAtomWriter& operator=(const QtAtomWriter&) = delete;

  // Takes an open read-write descriptor of an empty file and maps it.
  void Start(int fd, int64_t initialMap = kGrowStep);
  void EnsureRoom(int64_t n);
  void BeginAtom(uint32_t type, bool reserveWide = false);
  void EndAtom();
  void PutVersionFlags(uint32_t flags);
  void AlignTo512();
  void Put8(uint8_t v);
  void Put16(uint16_t v);
  void Put32(uint32_t v);
  void Put64(uint64_t v);
  void PutBytes(const void* p, size_t n);
  void PutZeros(size_t n);
  // Appends one frame to the media data, starting a chunk when needed.
  void AppendSample(const uint8_t* bytes, uint32_t length);
  // Unmaps and cuts the file to the bytes written; false on failure (errno set).
  bool Finish();

  int64_t Position() const { return pos_; }
  const uint8_t* Base() const { return base_; }
  int32_t OpenAtoms() const { return static_cast<int32_t>(open_.size()); }

  struct Chunk {
    int64_t offset;
    uint32_t bytes, samples;
  };
  struct Sample {
    int32_t chunk, index;
    uint32_t size;
  };
  std::vector<Chunk> chunks;
  std::vector<Sample> samples;
  uint32_t chunkLimit = 0x400000;

  static constexpr int64_t kGrowStep = 0x10000000;
  static constexpr int64_t kAllocStep = 0x1000000;

 private:
  void Map();
  int fd_ = -1;
  uint8_t* base_ = nullptr;
  int64_t mapped_ = 0;
  int64_t allocated_ = 0;  // bytes reserved on disk: writes never pass it
  int64_t pos_ = 0;
  struct Open {
    uint32_t type;
    int64_t sizeAt;
  };
  std::vector<Open> open_;
};
