// The Preview Movie command's settings kept in the shot: the output name,
// the compression text and the options text "prvu: ..." (mode, all viewport
// items, grid, square pixels, RGB, depth, alpha), loaded before the dialog
// and stored after it; the dialog's Start checks and its shutter step.
#pragma once

#include <cstdint>
#include <string>

class SceneDoc;

struct PreviewOptions {
  std::string file;         // output name, empty for none
  std::string compression;  // the writer's settings text
  int32_t mode = 0;         // anti-aliasing and motion blur, 0 "None" .. 7 "MoBlur Max"
  int32_t allItems = 0, grid = 0, squarePixels = 0;
  int32_t rgb = 0, depth = 0, alpha = 0;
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
