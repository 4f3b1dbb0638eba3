// A ViewShift run: for every output frame of the viewing shot, the source
// frame from the time warp, the frame rendered and handed to a write queue
// that saves it as the next file of an image sequence or the next frame of a
// movie. It works on a progress job's worker while the caller waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/parallel.h"
#include "foundation/str.h"
#include "reproject/vstimewarp.h"
#include "scene/vssettings.h"

class BaseMovieOutput;
class ImgBuffer;
class PhaseNode;
class PhaseUiHooks;
class Reader;
class SceneDoc;
class UiHooks;
class ViewShiftHooks;
class ViewShifter;

// What the write tasks of one run report: the count of failed writes and the
// first failing name.
struct VSWriteLog {
  void Failed(const char* name);
  std::atomic<int32_t> failures{0};
  std::mutex mutex;
  std::string firstFailed;
};

// Saves one image file.
class VSWrImgQTask final : public QueueTask {
 public:
  VSWrImgQTask(const Str& name, const Str& settings, ImgBuffer* image, VSWriteLog* log);
  ~VSWrImgQTask() override;
  void Run(int worker) override;
  Str fileName, settingsText;
  ImgBuffer* image;  // one reference
  VSWriteLog* log;
};

// Appends one frame to a movie (its one worker keeps the frames in order).
class VSWrMovQTask final : public QueueTask {
 public:
  VSWrMovQTask(BaseMovieOutput* writer, const Str& name, ImgBuffer* image, VSWriteLog* log);
  ~VSWrMovQTask() override;
  void Run(int worker) override;
  BaseMovieOutput* writer;  // not owned
  Str fileName;
  ImgBuffer* image;  // one reference
  VSWriteLog* log;
};

class ViewShiftRun {
 public:
  // The run redraws, posts and plays through the forms installed when it is made.
  ViewShiftRun(SceneDoc& doc, const VSSettings& settings, const std::string& outputName,
               const std::string& compression);
  ~ViewShiftRun();
  ViewShiftRun(const ViewShiftRun&) = delete;
  ViewShiftRun& operator=(const ViewShiftRun&) = delete;

  // Runs under the progress dialog; 1 when every frame was made and written,
  // 0 when the run failed or was cancelled (message says why).
  int32_t RunWithProgress(void* owner);
  // The frames, on the worker; the cancel flag is read before each frame and
  // set when a frame fails. Answers the run's result.
  int32_t Execute(std::atomic<double>& progress, std::atomic<int32_t>& cancel);
  // Renders output frame i from source frame d and queues its write; false
  // when the frame's set-up recorded a message or nothing could be rendered.
  bool DoFrame(int32_t d, int32_t i);
  // Replaces the time warp by the one of the settings and sets it up.
  bool MakeTimeWarp();

  std::unique_ptr<QueueTaskPool> queue;
  PhaseUiHooks& phaseUi;
  UiHooks& ui;
  ViewShiftHooks& player;
  SceneDoc* doc;
  VSSettings settings;
  std::unique_ptr<BaseMovieOutput> writer;  // a movie's, none for a sequence
  int32_t failed = 0;
  Reader* backgroundReader = nullptr;
  int32_t backgroundFirst = 0;
  Str outputName, currentName, compression;
  std::unique_ptr<VSTimeWarp> timeWarp;
  std::unique_ptr<ViewShifter> shifter;  // reused by every frame
  std::string message;   // why the run failed, when it did
  int32_t framesMade = 0;
  VSWriteLog writes;

 private:
  void Fail(const std::string& why);
  std::string PhaseName() const;
};

// The ViewShift hooks whose jobs are the run: the phase's and the script's.
ViewShiftHooks& ViewShiftRunForm();
