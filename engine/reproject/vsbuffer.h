// A growable array of plain elements for buffers that are filled by index
// every time they are sized: Resize neither writes the elements nor frees
// room, so a buffer reused from frame to frame keeps its pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

template <class T>
class FillBuffer {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "FillBuffer holds plain data only");

 public:
  FillBuffer() = default;
  FillBuffer(const FillBuffer&) = delete;
  FillBuffer& operator=(const FillBuffer&) = delete;

  // n elements; those past the old size are unwritten.
  void Resize(size_t n) {
    if (n > cap_) Grow(n);
    size_ = n;
  }
  void Clear() { size_ = 0; }
  size_t size() const { return size_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return size_ == 0; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { std::free(p); }
  };
  void Grow(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    const size_t want = std::max(n, cap_ + cap_ / 2);
    T* p = static_cast<T*>(std::malloc(want * sizeof(T)));
    if (!p) throw std::bad_alloc();
    if (size_ > 0) std::memcpy(static_cast<void*>(p), data_.get(), size_ * sizeof(T));
    data_.reset(p);
    cap_ = want;
  }
  std::unique_ptr<T, Free> data_;
  size_t size_ = 0, cap_ = 0;
};
