// The writer interface of image sequences and movies, the description of one
// output, and the factory that picks a writer by extension.
//
// Settings-text convention: a writer keeps all its options in one short text that
// begins with its tag ("jpg: 90", "tif: 1", ...). The text "none" selects its
// uncompressed or best-quality choice; any text not of its form (the empty text
// included) selects its current defaults. Open parses it; EditSettings shows the
// writer's dialog (through the program's hook) and rewrites it on OK.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "imaging/image.h"

class SceneDoc;

// Longest output path, terminator included.
constexpr int kMaxOutputPath = 260;

struct OutputSettings {
  Str path;               // the movie, or the first image of a sequence
  double frameRate = 0;   // frames per second, 0 when unknown
  int32_t color = 0;      // write R, G, B
  int32_t depth = 0;      // write a depth channel
  int32_t alpha = 0;      // write an alpha channel
  int32_t meshes = 0;     // sequence saving only
  Str settings;           // the writer's settings text
  Str prepset;            // output prepset of sequence saving
  SceneDoc* doc = nullptr;
  int32_t width = 0, height = 0;
  double pixelAspect = 1.0;
  int32_t shot = -1;
  void* runningWindow = nullptr;
  void* savedCursor = nullptr;
  int32_t autoStart = 0;
  Str extra;              // sequence saving's own text
};
// Releases the record's texts.
void OutputSettingsFree(OutputSettings& s);

// What AlphaSupport answers.
enum : int32_t { ALPHA_NONE = 0, ALPHA_WITH_COLOR = 1, ALPHA_ALONE = 2 };

// A writer of image sequences or movies; sequence writers write frames to their
// current path and step its number.
class BaseMovieOutput {
 public:
  virtual ~BaseMovieOutput() = default;

  // Writes one frame of frameWidth x frameHeight pixels of 4 bytes (red, green, blue,
  // alpha), bottom row first, as the next image or movie frame; nonzero on success.
  virtual int WriteRgba8Frame(const uint8_t* pixels) = 0;
  // Writes one float per pixel (rows top to bottom) as a grey frame: 0 white, 1 black,
  // values outside [0, 1] clamped. 0 when the frame memory cannot be had.
  virtual int WriteMonoFloatFrame(const float* values);

  // Strict: exactly the channels the settings ask for.
  virtual bool CanWrite(const OutputSettings& s) = 0;
  // Looser test of the colour and alpha choice.
  virtual bool CanWriteChannels(const OutputSettings& s) = 0;
  // Takes path, size, rate, aspect, channels and settings text; 1 on success.
  virtual int Open(const OutputSettings& s) = 0;
  // One image: sequence writers write it at path, movie writers append it.
  virtual int WriteImage(const char* path, ImgBuffer* image) = 0;
  // Finishes the file; 0 means data may be lost.
  virtual int Close() = 0;
  // Shows the settings dialog from the text and rewrites it on OK.
  virtual int EditSettings(void* window, Str& settings) {
    (void)window, (void)settings;
    return 0;
  }
  virtual int HasSettings() { return 0; }
  virtual int IsSingleFile() { return 0; }
  virtual int AllowsParallelFrames() { return 1; }
  virtual int AlphaSupport() { return ALPHA_NONE; }
  virtual const char* DefaultExtension() = 0;

  const char* Path() const { return path_; }

  int32_t frameWidth = 0;  // set when the writer is opened
  int32_t frameHeight = 0;

 protected:
  // Copies the path and size; false for a path of kMaxOutputPath characters or more.
  bool OpenBase(const OutputSettings& s);
  char path_[kMaxOutputPath + 1] = {};  // one more for a carry of the frame number
};

// Makes a new writer of one format (the format table, imageio/formats.h).
using MovieOutputMaker = BaseMovieOutput* (*)();

// A new writer for the extension (one leading dot skipped, case ignored), or null.
BaseMovieOutput* CreateMovieOutput(const char* ext);
// Movie writers living in libraries above this one register their extension
// (no dot) at start-up; a null maker removes it.
void SetMovieOutputMaker(const char* ext, MovieOutputMaker maker);
// The extension of an output path (no dot): the text after its last dot when no
// folder separator follows and it is not only digits; "" otherwise.
Str OutputExtensionOf(const char* path);
// Writes one image file by its extension; true when it was written whole.
bool SaveImageFile(const char* path, ImgBuffer* image, const char* settings, double pixelAspect);

// The settings dialogs of the writers belong to the user interface, which
// installs these hooks: Show shows the dialog of the writer with the given tag
// ("jpg", "tif", ...) over the window, starting from the text, and rewrites
// the text on OK. It answers the dialog's result; the headless form answers
// -1 and the text stays.
class WriterSettingsHooks {
 public:
  virtual ~WriterSettingsHooks() = default;
  virtual int Show(void* window, const char* tag, Str& settings) { return (void)window, (void)tag, (void)settings, -1; }
};
WriterSettingsHooks* SetWriterSettingsHooks(WriterSettingsHooks* hooks);
WriterSettingsHooks& CurrentWriterSettingsHooks();
int ShowWriterSettings(void* window, const char* tag, Str& settings);
// The last settings text chosen for a writer type, the default of new writers
// of that type for the rest of the run ("" before any choice).
Str WriterDefaultSettings(const char* tag);
void SetWriterDefaultSettings(const char* tag, const Str& settings);

// Replaces the extension of a path (in a kMaxOutputPath + 1 buffer) by ext; false
// when the result would not fit.
bool ReplaceOutputExtension(char* path, const char* ext);
