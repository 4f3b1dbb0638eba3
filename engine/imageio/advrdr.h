// The image-server client: one link per server kind (a loopback connection, a
// receiver thread, up to 32 request slots and a shared-memory window), the
// reader over one clip of a server, and stills read through a server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/threads.h"
#include "imageio/formats.h"
#include "imageio/imgsrv.h"
#include "imageio/reader.h"

// What the links are made with; filled by the program from its preferences and
// folders, read when a link is made.
struct ImageServerSettings {
  std::string programFolder;  // where the server executables lie
  int32_t blockKB = 1024;     // shared-window block size in KB; 0 no window
  int32_t windowMB = 512;     // shared-window size in MB; 0 no window
  std::map<int, int32_t> inFlight = {{'A', 6}, {'B', 6}, {'R', 6}, {'D', 6}};
  std::map<int, std::string> config = {{'A', "1,4,0"}, {'B', "1,10,1"}, {'D', ""}};
  int32_t writeIndex = 1;
  int32_t connectMs = 3000;   // a server must connect within this
  int32_t replyMs = 60000;    // a request unanswered this long ends the server
  void (*log)(const char* text) = nullptr;  // the error log; null: standard error
};
ImageServerSettings CurrentImageServerSettings();
void SetImageServerSettings(const ImageServerSettings& s);

class AdvNetReader;

enum : int32_t { SLOTSTATUS_FREE = 0, SLOTSTATUS_HELD = 1, SLOTSTATUS_WAITING = 2 };
constexpr int32_t INVALID_CLIP_ID = -1;
constexpr int32_t NO_CLIP_ID = -2;

// A semaphore whose wait may end after a time; it is woken under its lock, so a
// waiter may destroy it as soon as it wakes.
class ReplySemaphore {
 public:
  void Release();
  // False when the time ran out first (ms < 0: no limit).
  bool Acquire(int ms);

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int count_ = 0;
};

struct ServerSlot {
  ReplySemaphore reply;
  ReplySemaphore* closeWaiter = nullptr;
  AdvNetReader* owner = nullptr;
  int32_t slotStatus = SLOTSTATUS_FREE;
  int32_t expect = 0;  // the reply kind awaited
  int32_t clipId = INVALID_CLIP_ID;
  int32_t width = 0, height = 0, format = 0, bytesPerPixel = 3, depthOverride = -1, textLen = 0;
  std::vector<uint8_t> pixels;
  std::vector<int32_t> blocks;
  std::vector<std::pair<std::string, std::string>> meta;
  std::string text;
};

class ImageServerLink {
 public:
  ~ImageServerLink();
  int Kind() const { return kind_; }
  int MaxSlots() const { return maxSlots_; }
  bool Dead() const { return dead_.load(); }
  pid_t ServerPid() const { return pid_; }
  bool HasWindow() const { return view_ != nullptr; }
  // Frames that came through the window.
  int64_t WindowFrames() const { return windowFrames_.load(); }
  // Ends the connection: the receiver stops and wakes every waiter.
  void Kill();

  // For the reader and the still reader.
  int AcquireSlot(int32_t clipId);
  void ReleaseSlot(int slot);
  // Sends the request in the slot and waits for its reply; false when it could
  // not be sent (the slot is then released) or no reply came (text says why).
  bool Request(int slot, const ImageServerRequest& q, const std::vector<std::pair<const void*, size_t>>& body);
  ServerSlot& Slot(int i) { return slots_[i]; }
  // A slot's status, read under the slot lock.
  int32_t SlotStatus(int i);
  // The image of the slot's last frame reply, or null.
  ImgBuffer* ImageOf(int slot);
  // Makes every busy slot of the clip release sem when it is next freed; the count.
  int WatchClip(int32_t clipId, ReplySemaphore* sem);
  bool SendRaw(const void* p, size_t n);

 private:
  friend ImageServerLink* MakeImageServerLink(int kind, int slots, const std::string& config);
  ImageServerLink() = default;
  bool Launch();
  bool Configure(const std::string& text);
  bool AttachWindow(int64_t blockSize, int64_t blockCount);
  void Receive();
  bool ReadReply(const ImageServerReply& h);
  bool Flush();
  bool Put(const void* p, size_t n);
  ImgBuffer* FromPixels(ServerSlot& s);
  ImgBuffer* FromBlocks(int slot);
  void Log(const std::string& text);

  int kind_ = 0;
  int fd_ = -1;
  pid_t pid_ = 0;
  int32_t maxSlots_ = 0;
  ServerSlot slots_[kImageServerMaxSlots];
  Semaphore freeSlots_;
  std::mutex slotLock_, sendLock_;
  std::vector<int32_t> freelist_;
  uint8_t send_[4096];
  size_t held_ = 0;
  uint8_t* view_ = nullptr;
  int64_t blockSize_ = 0, blockCount_ = 0;
  std::atomic<bool> dead_{false};
  std::atomic<int64_t> windowFrames_{0};
  bool receiving_ = false;
  ReplySemaphore receiverExit_;
  ImageServerSettings settings_;
};

// The live link of a kind ('A', 'B', 'R', 'D'), starting a server when there is
// none or the last has died; null when none could be started.
ImageServerLink* GetImageServer(int kind);
// The kind's link when it is live, without starting a server.
ImageServerLink* GetImageServerIfLive(int kind);
// Builds a link; null (after logging why) when the server did not start.
ImageServerLink* MakeImageServerLink(int kind, int slots, const std::string& config);

class AdvNetReader final : public SizedReader {
 public:
  AdvNetReader(ImageServerLink* link, int kind) : link_(link), kind_(kind) {}
  ~AdvNetReader() override;
  bool IsUnchanged() override;
  int Open(Str& name) override;
  int ReaderKind() override { return kind_; }
  bool AllowsConcurrentReads() override { return true; }
  ImgBuffer* ReadFrame(int frame, const ReadOptions* options, Str* err = nullptr) override;

  int32_t ClipId() const { return clipId_; }

 private:
  friend class ImageServerLink;
  ImageServerLink* link_;
  int kind_;
  std::atomic<int32_t> clipId_{0};
  std::atomic<bool> closing_{false};
};

// An opened reader of the kind for the file, or null.
Reader* CreateAdvNetReader(int kind, const Str& name);
// One still through a link; err gets the server's text ("" on success).
ImgBuffer* ReadServerStill(ImageServerLink* link, const char* path, const ReadOptions* options, Str* err);
// Fills the factory's server slot and the ".ari" still reader.
void RegisterImageServers();
// The ".ari" row of the format table: stills through the camera-raw server.
extern const ImageFormat kArriFormat;
