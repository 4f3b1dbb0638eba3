// Time scrubbing: a window changes the current frame by dragging sideways
// with the cursor hidden, finer with Ctrl and coarser with Shift, and can
// cancel back to where the current run began.
#pragma once

#include <cstdint>

class SceneDoc;

// Key-state bits of mouse messages.
enum : int32_t { SCRUB_MK_SHIFT = 4, SCRUB_MK_CONTROL = 8 };

// What scrubbing needs of the windows. The base class is the headless form:
// nothing is captured, hidden or shown.
class ScrubHooks {
 public:
  virtual ~ScrubHooks() = default;
  virtual void Capture(void* window) { (void)window; }
  virtual void ReleaseCapture() {}
  virtual void HideCursor() {}
  // Puts the cursor at the window's client point and shows it again.
  virtual void ShowCursorAt(void* window, int32_t x, int32_t y) { (void)window, (void)x, (void)y; }
  virtual void SetStatusText(const char* text) { (void)text; }
  // Wraps the cursor at its monitor's edge; the anchors move with it.
  virtual void WrapCursor(void* window, int32_t x, int32_t y, int32_t* ax, int32_t* ay) {
    (void)window, (void)x, (void)y, (void)ax, (void)ay;
  }
  // Redraws everything after a change of the current frame.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
};

// The number shown for frame 0 of the shot: 1 with the "First frame is 1"
// preference, else 0.
int32_t ShotFirstFrameNumber(const SceneDoc& doc, int32_t shot);

// Installs the hooks (null restores the headless default); answers the previous ones.
ScrubHooks* SetScrubHooks(ScrubHooks* hooks);
ScrubHooks& CurrentScrubHooks();

class TimeScrub {
 public:
  TimeScrub() = default;
  TimeScrub(const TimeScrub&) = delete;
  TimeScrub& operator=(const TimeScrub&) = delete;
  // A scrub still running ends here so the cursor is shown again.
  virtual ~TimeScrub();

  virtual int32_t GetFrame();
  virtual void SetFrame(int32_t frame);
  virtual void Refresh();

  void BeginScrub(SceneDoc* doc, void* window, int32_t object, int32_t keys, int32_t x, int32_t y,
                  void* ownerData);
  void DragScrub(int32_t keys, int32_t x, int32_t y);
  // The frame reached stays.
  void EndScrub();
  // Back to the start frame of the current run.
  void CancelScrub();
  bool Scrubbing() const { return window != nullptr; }

  // Frames per pixel for the key state: Shift 0.5, else Ctrl 0.02, else 0.1.
  static double Rate(int32_t keys);

  SceneDoc* doc = nullptr;
  void* window = nullptr;
  int32_t object = 0;
  int32_t shot = 0;
  void* ownerData = nullptr;
  int32_t firstNumber = 0;
  int32_t shotStart = 0, shotEnd = 0;
  int32_t modifiers = 0;
  int32_t startFrame = 0;
  int32_t anchorX = 0, anchorY = 0;
  int32_t originX = 0, originY = 0;
  // The last move acted on; a repeat without motion or key change is dropped.
  int32_t lastX = 0, lastY = 0, lastKeys = 0;

 private:
  void Finish();
};
