// Growable arrays of plain data: Tab (one C-heap buffer), PagedTab (fixed pages
// whose elements never move) and PtrTabOwned (pointer table owning a leading run).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "foundation/crash.h"

// C-heap reallocation that never returns null: on failure it runs the installed
// new-handler (which may free memory and let us retry) and throws std::bad_alloc
// when there is none.
inline void* HeapRealloc(void* p, std::size_t bytes) {
  if (bytes == 0) bytes = 1;
  for (;;) {
    void* q = std::realloc(p, bytes);
    if (q) return q;
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

namespace tab_detail {

// What a failed index check yields when the crash hook lets the program go on:
// a zeroed element private to the calling thread, so nothing out of range is touched.
template <class T>
T& Scratch() {
  alignas(T) static thread_local unsigned char mem[sizeof(T)];
  std::memset(mem, 0, sizeof(T));
  return *std::launder(reinterpret_cast<T*>(mem));
}

}  // namespace tab_detail

template <class T>
class Tab {
  static_assert(std::is_trivially_copyable_v<T>, "Tab holds plain data only: elements are moved bit for bit");

 public:
  static constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

  constexpr Tab() noexcept = default;
  ~Tab() { std::free(ptr_); }

  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;
  Tab(Tab&& o) noexcept : ptr_(o.ptr_), cnt_(o.cnt_), cap_(o.cap_) {
    o.ptr_ = nullptr;
    o.cnt_ = o.cap_ = 0;
  }
  Tab& operator=(Tab&& o) noexcept {
    if (this != &o) {
      std::free(ptr_);
      ptr_ = o.ptr_;
      cnt_ = o.cnt_;
      cap_ = o.cap_;
      o.ptr_ = nullptr;
      o.cnt_ = o.cap_ = 0;
    }
    return *this;
  }

  int32_t Count() const { return cnt_; }
  int32_t Capacity() const { return cap_; }
  // The buffer (null while none has been allocated).
  T* Data() { return ptr_; }
  const T* Data() const { return ptr_; }

  T& operator[](int32_t idx) {
    if (static_cast<uint32_t>(idx) < static_cast<uint32_t>(cnt_)) [[likely]]
      return ptr_[idx];
    ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
    return tab_detail::Scratch<T>();
  }
  const T& operator[](int32_t idx) const {
    if (static_cast<uint32_t>(idx) < static_cast<uint32_t>(cnt_)) [[likely]]
      return ptr_[idx];
    ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
    return tab_detail::Scratch<T>();
  }

  // Appends one element; grows by three eighths plus four when full.
  void Append(const T& e) {
    if (cnt_ < cap_) {
      ::new (static_cast<void*>(ptr_ + cnt_)) T(e);
      ++cnt_;
      return;
    }
    int64_t c = cnt_;
    AppendGrowing(e, c + ((3 * c + 32) >> 3));
  }

  // Appends one element; when full grows by three eighths of the count, at least by step.
  void Append(const T& e, int32_t step) {
    if (cnt_ < cap_) {
      ::new (static_cast<void*>(ptr_ + cnt_)) T(e);
      ++cnt_;
      return;
    }
    int64_t c = cnt_;
    int64_t grow = (3 * c) >> 3;
    if (grow < step) grow = step;
    if (grow < 1) grow = 1;
    AppendGrowing(e, c + grow);
  }

  // Sets the count; grows the buffer to exactly n when n exceeds the capacity,
  // never shrinks it. New elements are not initialised.
  void SetCount(int32_t n) {
    if (n < 0) {
      ZV_ASSERT_TEXT(false, "n >= 0");
      return;
    }
    if (n > cap_) Reserve(n);
    cnt_ = n;
  }

  void Clear() { SetCount(0); }

  // For tables of pointers to owned objects: deletes every non-null element in
  // index order, then clears (the buffer is kept).
  void DeleteAll()
    requires std::is_pointer_v<T>
  {
    for (int32_t i = 0; i < cnt_; ++i)
      if (ptr_[i]) delete ptr_[i];
    Clear();
  }

 private:
  void Reserve(int64_t n) {
    if (static_cast<uint64_t>(n) > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
    ptr_ = static_cast<T*>(HeapRealloc(ptr_, static_cast<std::size_t>(n) * sizeof(T)));
    cap_ = static_cast<int32_t>(n);
  }

  void AppendGrowing(const T& e, int64_t want) {
    if (cnt_ == kMaxCount) {
      ZV_ASSERT_TEXT(false, "cnt < 0x7fffffff");
      return;  // the element is dropped rather than wrapping the count
    }
    if (want > kMaxCount) want = kMaxCount;
    T v(e);  // e may live in the buffer that is about to move
    Reserve(want);
    ::new (static_cast<void*>(ptr_ + cnt_)) T(v);
    ++cnt_;
  }

  T* ptr_ = nullptr;
  int32_t cnt_ = 0;
  int32_t cap_ = 0;
};

// Large array stored in pages of 16384 elements; a stored element never moves.
template <class T>
class PagedTab {
  static_assert(std::is_trivially_copyable_v<T>, "PagedTab holds plain data only");

 public:
  static constexpr int kPageShift = 14;
  static constexpr int32_t kPageSize = 1 << kPageShift;
  static constexpr int32_t kPageMask = kPageSize - 1;
  static constexpr int32_t kPageTableStep = 256;

  PagedTab() = default;
  ~PagedTab() {
    for (int32_t p = 0; p < pages_.Count(); ++p) delete[] pages_[p];
  }
  PagedTab(const PagedTab&) = delete;
  PagedTab& operator=(const PagedTab&) = delete;

  int32_t Count() const { return total_; }
  int32_t PageCount() const { return pages_.Count(); }

  // Appends one element; returns the page that received it (null when the
  // array is full and the internal-error report let the program go on).
  T* Append(const T& e) {
    int32_t i = total_;
    if (i == Tab<T*>::kMaxCount) {
      ZV_ASSERT_TEXT(false, "total < 0x7fffffff");
      return nullptr;
    }
    if ((i >> kPageShift) >= pages_.Count()) AddPage(false);
    T* page = pages_.Data()[i >> kPageShift];  // in range: checked just above
    ::new (static_cast<void*>(page + (i & kPageMask))) T(e);
    total_ = i + 1;
    return page;
  }

  T& operator[](int32_t idx) {
    if (static_cast<uint32_t>(idx) >= static_cast<uint32_t>(total_)) {
      ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
      return tab_detail::Scratch<T>();
    }
    T* page = pages_[idx >> kPageShift];
    if (!page) return tab_detail::Scratch<T>();
    return page[idx & kPageMask];
  }
  const T& operator[](int32_t idx) const {
    if (static_cast<uint32_t>(idx) >= static_cast<uint32_t>(total_)) {
      ZV_ASSERT_TEXT(false, "(unsigned int)idx < (unsigned int)cnt");
      return tab_detail::Scratch<T>();
    }
    const T* page = pages_[idx >> kPageShift];
    if (!page) return tab_detail::Scratch<T>();
    return page[idx & kPageMask];
  }

  // Raises the count to n for callers that fill elements by index: adds pages
  // as needed; every element from the old count to n reads as zero bytes.
  void GrowZeroed(int32_t n) {
    if (n < 0) {
      ZV_ASSERT_TEXT(false, "n >= 0");
      return;
    }
    if (n <= total_) return;
    int32_t needPages = static_cast<int32_t>((static_cast<int64_t>(n) + kPageMask) >> kPageShift);
    // Pages kept by Clear may hold old elements: zero the reused part.
    for (int32_t i = total_; i < n && (i >> kPageShift) < pages_.Count();) {
      int32_t end = static_cast<int32_t>(std::min<int64_t>(n, (static_cast<int64_t>(i >> kPageShift) + 1) << kPageShift));
      std::memset(static_cast<void*>(pages_[i >> kPageShift] + (i & kPageMask)), 0,
                  static_cast<std::size_t>(end - i) * sizeof(T));
      i = end;
    }
    while (pages_.Count() < needPages) AddPage(true);
    total_ = n;
  }

  // Empties the array; the pages stay allocated for later appends.
  void Clear() { total_ = 0; }
  // For loops whose indexes are known to be in range: no check.
  const T& At(int32_t idx) const { return pages_.Data()[idx >> kPageShift][idx & kPageMask]; }
  // Cuts the array to its first n elements (n above the count does nothing).
  void Truncate(int32_t n) {
    if (n >= 0 && n < total_) total_ = n;
  }

 private:
  [[gnu::noinline]] void AddPage(bool zero) {
    std::unique_ptr<T[]> page(new T[kPageSize]);
    if (zero) std::memset(static_cast<void*>(page.get()), 0, sizeof(T) * kPageSize);
    pages_.Append(page.get(), kPageTableStep);
    page.release();
  }

  Tab<T*> pages_;
  int32_t total_ = 0;
};

// Pointer table whose first `owned` entries are owned; the rest are borrowed.
// `ints` is the companion table of 32-bit integers.
template <class T>
struct PtrTabOwned {
  Tab<T*> ptrs;
  Tab<int32_t> ints;
  int32_t owned = 0;

  PtrTabOwned() = default;
  PtrTabOwned(const PtrTabOwned&) = delete;
  PtrTabOwned& operator=(const PtrTabOwned&) = delete;
  ~PtrTabOwned();
};

// Deletes the owned objects, then releases both buffers; the table is left empty.
template <class T>
void FreePtrTabOwned(PtrTabOwned<T>& t) {
  int32_t n = t.owned;
  t.owned = 0;  // first, so that a failed index check cannot lead to a second delete
  for (int32_t i = 0; i < n; ++i) delete t.ptrs[i];
  t.ptrs.Clear();
  t.ints = Tab<int32_t>();
  t.ptrs = Tab<T*>();
}

template <class T>
PtrTabOwned<T>::~PtrTabOwned() {
  FreePtrTabOwned(*this);
}
