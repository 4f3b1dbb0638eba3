// Image sequences: a numbered run of still files or an explicit ".ifl" list.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "imageio/reader.h"

class SceneDoc;

// Pad modes of a list.
enum : int32_t { IFL_PAD_NONE = 0, IFL_PAD = 1, IFL_PAD_DOUBLE = 2, IFL_RESIZE = 3 };

// Longest line of a list file, without its line end; longer lines make the list unreadable.
constexpr int kIflMaxLine = 259;

// The save-file dialog used by Prepare (filter "IFL File|*.ifl"); the program
// installs it. False when cancelled; without one, Prepare takes every dialog as cancelled.
using IflSavePathHook = bool (*)(Str& path, const char* filter, const char* title);
IflSavePathHook SetIflSavePathHook(IflSavePathHook hook);

class IFLReader final : public SizedReader {
 public:
  IFLReader() = default;
  ~IFLReader() override;

  int Open(Str& name) override;
  int ReaderKind() override { return RDR_IFL; }
  bool AllowsConcurrentReads() override { return true; }
  int Prepare(void* window, Str& name) override;
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;
  char* FrameFileName(int frame) override;
  int FirstFileNumber() override { return firstNumber_; }

  int PadMode() const { return padMode_.load(std::memory_order_relaxed); }
  void SetPadMode(int m) { padMode_.store(m, std::memory_order_relaxed); }
  int NameCount() const { return names_.Count(); }
  const char* Name(int i) const { return names_[i]; }
  void AppendName(const char* name);
  void ClearNames();
  // List edits that keep the sizes table in step: remove name i, insert a
  // name before position i (its size measured), swap names i and i + 1.
  void RemoveName(int i);
  void InsertName(int i, const char* name);
  void SwapNames(int i);
  const Str& ListPath() const { return listPath_; }
  int PendingPrompt() const { return pendingPrompt_; }
  const Str& PromptPath() const { return promptPath_; }

  // Appends the list file's names and takes its mode line: 1 on success, 0 when
  // the file cannot be opened or holds a line longer than kIflMaxLine (then
  // nothing is added).
  friend int ReadIflList(IFLReader* r, const char* path);
  // Writes the list (mode line, then one name a line, CR LF), replacing the file
  // whole; 1 on success.
  friend int WriteIflList(IFLReader* r, const char* path);
  // Sizes every file of the list (again only when the count changed) and takes
  // the largest as the shot size; pad mode 0 when all agree, else 1.
  friend void MeasureFrames(IFLReader* r);
  friend void MeasureFrame(IFLReader* r, int i);

  // The scene and shot whose frame range follows the list while it is edited.
  SceneDoc* doc = nullptr;
  int32_t shot = -1;

 private:
  std::atomic<int32_t> padMode_{IFL_PAD_NONE};
  Str promptPath_;
  int32_t pendingPrompt_ = 0;
  Tab<char*> names_;
  int32_t firstNumber_ = 0;
  Str listPath_;
  struct Size {
    int32_t w, h;
  };
  Tab<Size> sizes_;
};

int ReadIflList(IFLReader* r, const char* path);
int WriteIflList(IFLReader* r, const char* path);
void MeasureFrames(IFLReader* r);
void MeasureFrame(IFLReader* r, int i);
