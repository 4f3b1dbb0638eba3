// The Preview Movie command's settings kept in the shot: the output name,
// the compression text and the options text "prvu: ..." (mode, all viewport
// items, grid, square pixels, RGB, depth, alpha), loaded before the dialog
// and stored after it; the dialog's Start checks and its shutter step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class BaseMovieOutput;
class SceneDoc;
struct OutputSettings;

struct PreviewOptions {
  std::string file;         // output name, empty for none
  std::string compression;  // the writer's settings text
  int32_t mode = 0;         // anti-aliasing and motion blur, 0 "None" .. 7 "MoBlur Max"
  // A run's first movie shows the view as it is: its items over the images.
  int32_t allItems = 1, grid = 0, squarePixels = 0;
  int32_t rgb = 1, depth = 0, alpha = 0;
};

// The labels of the modes, in their order.
extern const char* const kPreviewModeLabels[8];
// The name field's text while no name is set.
extern const char kPreviewNoName[];

// "prvu: %d,%d,%d,%d,%d,%d,%d" of the seven options.
std::string PreviewOptionsText(const PreviewOptions& o);
// Reads the seven options from such a text; false (o untouched) when the
// text is not one. A mode outside 0..7 reads as 0.
bool ParsePreviewOptionsText(const char* text, PreviewOptions& o);

// The shot the command works on: the locked object's, else the active
// object's; -1 for none.
int32_t PreviewShotOf(const SceneDoc& doc, int32_t lockObj);
// The shot a preview movie renders: that of the root camera (the OBJ_PARENT
// chain followed to an object that is its own parent) of lockObj, or of the
// active object when lockObj is negative; -1 for none or a broken chain.
int32_t PreviewMovieShot(const SceneDoc& doc, int32_t lockObj);
// The movie's frames: the document's play range when the shot's range is the
// active shot's, else the shot's own range.
void PreviewMovieRange(const SceneDoc& doc, int32_t shot, int32_t& first, int32_t& last);

// What a preview movie of the view needs of its shot and the settings: the
// shot, frame range, number shown for frame 0, output size under the OpenGL
// limits, passes and shutter. False (with why) when the view's camera has no
// shot, the range is empty or the size is not usable.
struct PreviewMoviePlan {
  int32_t shot = -1, first = 0, last = -1, frameBase = 0;
  int32_t width = 0, height = 0;
  double pixelAspect = 1, rate = 0;
  size_t frameBytes = 0;
  int32_t passes = 1;
  std::vector<double> offsets;  // x, y of each pass in 0..1
  std::vector<int32_t> times;   // the blur modes' time indexes, else empty
  double shutterAngle = 0, shutterPhase = 0;
};
// showStereo: the view shows stereo; with preference perStereoMode 1024
// (over/under) and a camera of a stereo pair the frame is twice as tall.
bool PlanPreviewMovie(SceneDoc& doc, int32_t lockObj, bool showStereo, const PreviewOptions& o, int32_t maxViewportW,
                      int32_t maxViewportH, int32_t maxRenderbuffer, PreviewMoviePlan& plan, std::string& why);

// The writer of a preview movie: made for the name's extension and opened on
// the plan's size and rate, then frames (RGBA rows bottom first; depth rows
// top first) and the close.
class PreviewMovieWriter {
 public:
  PreviewMovieWriter() = default;
  PreviewMovieWriter(const PreviewMovieWriter&) = delete;
  PreviewMovieWriter& operator=(const PreviewMovieWriter&) = delete;
  ~PreviewMovieWriter();
  // False (logged "ERROR: Couldn't open the file for writing!") without a
  // writer for the extension or when it cannot open the file.
  bool Open(SceneDoc& doc, const PreviewOptions& o, const PreviewMoviePlan& plan, void* runningWindow);
  bool IsOpen() const { return out_ != nullptr; }
  bool SingleFile() const { return single_; }
  // False (logged "ERROR: Couldn't write a frame successfully, aborting!") when the frame was not written.
  bool WriteRgba(const uint8_t* rgba);
  bool WriteDepth(const float* depth);
  // Closes and drops the writer; false (logged) when the close reports a
  // loss. path: the file or first file written.
  bool Close(std::string& path);

 private:
  BaseMovieOutput* out_ = nullptr;
  OutputSettings* settings_ = nullptr;
  bool single_ = false;
};

// Fills o from the shot: the name always, the compression and options only
// where the shot has them (empty values leave the last movie's).
void LoadPreviewOptions(const SceneDoc& doc, int32_t shot, PreviewOptions& o);
// After the dialog: a name with an extension stores the three values in one
// undo step "Store preview movie options"; false (nothing stored) otherwise.
bool StorePreviewOptions(SceneDoc& doc, int32_t shot, const PreviewOptions& o);
// Start's shutter step: both values stored in one step "Update shutter
// angle/phase" when either differs from the shot's; false when neither does.
bool StorePreviewShutter(SceneDoc& doc, int32_t shot, double angle, double phase);

// Start's checks before a movie: no name, or a writer for the name's
// extension that takes the channel choice.
enum PreviewStartCheck : int32_t { PREVIEW_START_OK = 0, PREVIEW_START_NO_NAME, PREVIEW_START_REFUSED };
PreviewStartCheck CheckPreviewStart(const std::string& nameField, const PreviewOptions& o, SceneDoc* doc,
                                    int32_t width, int32_t height, double pixelAspect);
// The message box texts of the refusals (caption "Previewer").
const char* PreviewStartMessage(PreviewStartCheck c);
