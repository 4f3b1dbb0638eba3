// Portable pieces of the main window: playback steps and their rate
// statistics, the scene-path rule of dropped files and shut-down copies, the
// size report, fitting the window to a camera view, and the hand-over of
// paths and pointers to the user-interface thread by token.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

// The frame after a playback step of n frames from cur within the play range
// [first, last]: the range loops, except when tracking, where the step stops
// at the end it reached (stop is then set).
int32_t PlaybackStepFrame(int32_t cur, int32_t n, int32_t first, int32_t last, bool track_on_play, bool& stop);

// When playback steps: the frame due at t seconds after the start is
// floor(t * fps) frames on; frames that came due together are stepped at
// once, except frame by frame, where each frame is shown in turn and the
// schedule waits for the drawing.
class PlaybackClock {
 public:
  void Start(double now, double fps, bool eachFrame);
  // Frames to step at now (0 while the next one is not yet due).
  int32_t Due(double now);

 private:
  double start_ = 0, fps_ = 24;
  int64_t shown_ = 0;
  bool each_ = false;
};
// The play speed's frames a second: the shot's rate times the speed; frame by
// frame (a speed below 0.01) plays at the shot's rate. A rate that is not a
// positive number counts as 24.
double PlaybackFps(double shotRate, double speed);

// The time bar's strip to redraw after a step from old_frame to new_frame.
void PlaybackStripX(int32_t old_frame, int32_t new_frame, double ppf, double offset, int32_t& x0, int32_t& x1);

// Playback and refresh rates over the last 5 seconds, on the documents' clock.
class PlayRateStats {
 public:
  // Records a step of n frames; true (with the two rates) when a report is
  // due: the samples span more than 2 seconds and the last report is at
  // least 1 second old.
  bool Step(int32_t n, double& fps, double& hz);
  // The status text of a report.
  static std::string Text(double fps, double hz);
  size_t Samples() const { return times_.size(); }

 private:
  bool started_ = false;
  double a_start_ = 0, b_start_ = 0;
  int32_t total_ = 0;
  std::deque<double> times_;    // newest first
  std::deque<int32_t> totals_;  // newest first
};

// A path's parts: "C:" when the second character is ':', the folder up to
// the last separator, the base name, and the extension from the last dot
// after the folder unless only digits (or nothing) follow it.
struct ScenePathParts {
  std::string drive, folder, base, ext;
};
ScenePathParts SplitScenePath(const std::string& path);
// The name of the copy written when the session ends.
std::string ShutdownSaveName(const std::string& path);
// True for a scene file's extension (".zvj", any case).
bool IsSceneExtension(const std::string& ext);

// "Overall size: ..." for the status line after a resize.
std::string SizeStatusText(int32_t outer_w, int32_t outer_h, int32_t content_w, int32_t content_h, int32_t high_dpi,
                           int32_t dpi);

// A maximised main window covers its monitor's work area and no more (a
// frame hanging past the screen would hide the window's lower rows): the
// position relative to the monitor's corner and the size, from the monitor's
// and the work area's edges (left, top, right, bottom).
struct MaxPlacement {
  int32_t x = 0, y = 0, width = 0, height = 0;
};
MaxPlacement MaximisedPlacement(const int32_t monitor[4], const int32_t work[4]);

// The window's new bottom for a corner drag that keeps one camera view at the
// shot's aspect: content is the view area's measured placement.
int32_t FitBottomToCamera(int32_t top, int32_t height, int32_t content_w, int32_t content_h, double aspect,
                          int32_t high_dpi);

// Paths and pointers for the user-interface thread. A message carries only a
// token; the receiver takes the payload once. Tokens are unpredictable, so a
// message from outside the process names nothing.
class UiHandover {
 public:
  uint64_t PutText(const std::string& text);
  bool TakeText(uint64_t token, std::string& text);
  uint64_t PutPointer(void* p);
  bool TakePointer(uint64_t token, void*& p);
  // Looks at a pointer's entry without taking it.
  bool PeekPointer(uint64_t token, void*& p);
  size_t Pending();

 private:
  uint64_t NewToken();
  std::mutex lock_;
  std::map<uint64_t, std::string> texts_;
  std::map<uint64_t, void*> pointers_;
  uint64_t counter_ = 0;
};
UiHandover& AppHandover();
