// A connection's queue of user-interface notes, fetched by "SNOOP". Kept
// apart from the event kinds, which the program still names itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

// One queued event, owned by its queue until "SNOOP" takes it.
struct UiEventNote {
  int64_t id = 0;
  void* window = nullptr;
  int32_t kind = 0;
  std::string text;
};

// A connection's queue of notes. Holds at most kMaxNotes: beyond, the oldest
// note that is not a closing one is dropped.
class UiNoteQueue {
 public:
  static constexpr size_t kMaxNotes = 100000;
  void Queue(UiEventNote note);
  // Waits for a note up to ms; false when none came.
  bool Take(UiEventNote* note, int32_t ms);
  size_t Count();

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<UiEventNote> notes_;
};

