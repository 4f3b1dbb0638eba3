/*
 * Keeps each text either inline in buf_ or in one C-heap block, and builds the editing, comparing
 * and path routines on top. AssignBytes, AppendBytes and Adopt choose the place: up to 23 bytes
 * stay inline with heap_ null, longer texts go to heap_, with heapSize_ leaving room for the
 * terminating NUL. Text() picks the place by heap_ alone, so code that changes the length must
 * restore this pairing and the NUL at len_. A text over kMaxLen is reported through
 * ZV_ASSERT_TEXT; if that returns, the operation is given up.
 */
#include "foundation/str.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>

#include "foundation/crash.h"
#include "foundation/tab.h"

namespace {

constexpr int32_t kMaxInline = Str::kInlineSize - 1;

// Blocks come from the realloc family, so std::free releases them and Adopt can take them over.
// Failure throws std::bad_alloc instead of returning null.
char* HeapAlloc(std::size_t bytes) { return static_cast<char*>(HeapRealloc(nullptr, bytes)); }

// Rounds up to a multiple of 16, so 25 gives 32. The largest request, kMaxLen + 1 = 0x7fffffe1,
// gives 0x7ffffff0, which still fits the 32-bit heapSize_.
std::size_t RoundUp16(int64_t n) { return static_cast<std::size_t>((n + 15) & ~int64_t{15}); }

// strlen, reported as an internal error (-1) when the text is too long for a Str.
int32_t CheckedLen(const char* s) {
  std::size_t n = std::strlen(s);
  if (n > static_cast<std::size_t>(Str::kMaxLen)) {
    ZV_ASSERT_TEXT(false, "len <= kMaxLen");
    return -1;
  }
  return static_cast<int32_t>(n);
}

bool CheckedTotal(int64_t n) {
  if (n > Str::kMaxLen) {
    ZV_ASSERT_TEXT(false, "len <= kMaxLen");
    return false;
  }
  return true;
}

// The end is inclusive. std::less_equal orders pointers even when they belong to unrelated blocks,
// where the built-in operators promise no result.
bool Within(const char* p, const char* begin, const char* end) {
  std::less_equal<const char*> le;
  return le(begin, p) && le(p, end);
}

// Only ASCII letters change; bytes from 128 up compare as they are.
unsigned char FoldCase(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

// As the C run-time's case-insensitive compares in the C locale.
int CompareFolded(const char* a, const char* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    int ca = FoldCase(static_cast<unsigned char>(a[i]));
    int cb = FoldCase(static_cast<unsigned char>(b[i]));
    // Equal bytes that are both NUL end the comparison as a match, so nothing past a shared
    // terminator is read.
    if (ca != cb || ca == 0) return ca - cb;
  }
  return 0;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

Str::~Str() { std::free(heap_); }

Str::Str(const Str& o) {
  buf_[0] = 0;
  AssignBytes(o.Text(), o.len_);
}

// Takes the heap block and the inline bytes alike, since either may hold the text, then leaves o a
// valid empty string that no longer owns the block.
Str::Str(Str&& o) noexcept : len_(o.len_), heapSize_(o.heapSize_), heap_(o.heap_) {
  std::memcpy(buf_, o.buf_, sizeof buf_);
  o.heap_ = nullptr;
  o.heapSize_ = 0;
  o.len_ = 0;
  o.buf_[0] = 0;
}

Str& Str::operator=(const Str& o) {
  AssignStr(o);
  return *this;
}

Str& Str::operator=(Str&& o) noexcept {
  if (this != &o) {
    std::free(heap_);
    len_ = o.len_;
    heapSize_ = o.heapSize_;
    heap_ = o.heap_;
    std::memcpy(buf_, o.buf_, sizeof buf_);
    o.heap_ = nullptr;
    o.heapSize_ = 0;
    o.len_ = 0;
    o.buf_[0] = 0;
  }
  return *this;
}

Str Str::FromCStr(const char* s) {
  Str r;
  r.Assign(s);
  return r;
}

void Str::FreeHeap() {
  std::free(heap_);
  heap_ = nullptr;
  heapSize_ = 0;
}

// Sets the text to n bytes at p; p may point into this string.
void Str::AssignBytes(const char* p, int32_t n) {
  if (n <= kMaxInline) {
    std::memmove(buf_, p, static_cast<std::size_t>(n));
    buf_[n] = 0;
    // The old block goes only after the copy, because p may point into it.
    FreeHeap();
  } else if (heap_ && heapSize_ > n) {
    std::memmove(heap_, p, static_cast<std::size_t>(n));
    heap_[n] = 0;
  } else {
    // The new block is filled before the old one is freed, both because p may lie in the old one
    // and because a throwing allocation then leaves the string unchanged.
    char* nb = HeapAlloc(static_cast<std::size_t>(n) + 1);
    std::memcpy(nb, p, static_cast<std::size_t>(n));
    nb[n] = 0;
    std::free(heap_);
    heap_ = nb;
    heapSize_ = n + 1;
    buf_[0] = 0;
  }
  len_ = n;
}

// Appends n bytes at p; p may point into this string. Heap blocks grow in steps of 16.
void Str::AppendBytes(const char* p, int32_t n) {
  if (n <= 0) return;
  // The sum is taken in 64 bits, as two valid lengths can exceed int32_t together.
  int64_t newLen = int64_t{len_} + n;
  if (!CheckedTotal(newLen)) return;
  // A result this short means the present text is inline too, so buf_ + len_ is the right place to
  // append.
  if (newLen <= kMaxInline) {
    std::memmove(buf_ + len_, p, static_cast<std::size_t>(n));
    buf_[newLen] = 0;
  } else if (heap_) {
    if (heapSize_ <= newLen) {
      std::size_t size = RoundUp16(newLen + 1);
      // Reallocation may move the block and leave p dangling, so a source inside this text is
      // remembered as an offset and rebuilt afterwards.
      bool own = Within(p, heap_, heap_ + len_);
      std::ptrdiff_t off = own ? p - heap_ : 0;
      heap_ = static_cast<char*>(HeapRealloc(heap_, size));
      heapSize_ = static_cast<int32_t>(size);
      if (own) p = heap_ + off;
    }
    std::memmove(heap_ + len_, p, static_cast<std::size_t>(n));
    heap_[newLen] = 0;
  } else {
    // Leaving the inline buffer: 20 characters plus 5 need 26 bytes with the NUL and get a block
    // of 32.
    std::size_t size = RoundUp16(newLen + 1);
    char* nb = HeapAlloc(size);
    std::memcpy(nb, buf_, static_cast<std::size_t>(len_));
    std::memcpy(nb + len_, p, static_cast<std::size_t>(n));  // p may be buf_, still intact
    nb[newLen] = 0;
    heap_ = nb;
    heapSize_ = static_cast<int32_t>(size);
    buf_[0] = 0;
  }
  len_ = static_cast<int32_t>(newLen);
}

void Str::Assign(const char* s) {
  if (!s) {
    Clear();
    return;
  }
  int32_t n = CheckedLen(s);
  // A text that is too long leaves the old contents in place, whereas null empties the string.
  if (n >= 0) AssignBytes(s, n);
}

void Str::AssignStr(const Str& o) {
  if (this != &o) AssignBytes(o.Text(), o.len_);
}

void Str::AssignInt(int32_t v) {
  // Without this, Text() would go on returning the heap text. The longest result, -2147483648, has
  // 11 characters and fits inline.
  FreeHeap();
  len_ = std::snprintf(buf_, sizeof buf_, "%d", static_cast<int>(v));
}

void Str::Adopt(char* s) {
  if (s && s == heap_) return;  // already ours
  FreeHeap();
  if (!s) {
    buf_[0] = 0;
    len_ = 0;
    return;
  }
  int32_t n = CheckedLen(s);
  if (n < 0) {
    // Ownership has already passed to this call, so the rejected block is freed here and the
    // string ends up empty.
    std::free(s);
    buf_[0] = 0;
    len_ = 0;
    return;
  }
  if (n <= kMaxInline) {
    std::memcpy(buf_, s, static_cast<std::size_t>(n) + 1);
    std::free(s);
  } else {
    heap_ = s;
    // The true size of the block is unknown; n + 1 is the part its contents prove to exist, so the
    // next append reallocates.
    heapSize_ = n + 1;
    buf_[0] = 0;
  }
  len_ = n;
}

namespace {

// Resolves start and count of a substring of a text of length len; false when empty.
bool MidRange(int32_t len, int32_t& start, int32_t& count) {
  // Works in 64 bits so that start + count cannot wrap. With len 10, start -3 and count 5, s
  // becomes 7 and the count is cut to 3; start 12 leaves -2 and reports empty.
  int64_t s = start;
  if (s < 0) s += len;
  if (s < 0) s = 0;
  int64_t c = count;
  if (c < 0 || s + c > len) c = len - s;
  if (c <= 0) return false;
  start = static_cast<int32_t>(s);
  count = static_cast<int32_t>(c);
  return true;
}

}  // namespace

void Str::AssignMid(const Str& src, int32_t start, int32_t count) {
  if (MidRange(src.len_, start, count))
    AssignBytes(src.Text() + start, count);
  else
    Clear();
}

void Str::AssignMidCStr(const char* src, int32_t start, int32_t count) {
  int32_t len = src ? CheckedLen(src) : 0;
  if (len > 0 && MidRange(len, start, count))
    AssignBytes(src + start, count);
  else
    Clear();
}

void Str::Clear() {
  FreeHeap();
  buf_[0] = 0;
  len_ = 0;
}

void Str::Format(const char* fmt, ...) {
  char work[4096];
  va_list ap, again;
  va_start(ap, fmt);
  // The first vsnprintf uses up ap, so the second pass for long results needs its own copy.
  va_copy(again, ap);
  int n = std::vsnprintf(work, sizeof work, fmt, ap);
  va_end(ap);
  if (n < 0) {
    Clear();  // invalid format or conversion: no text
  } else if (n < static_cast<int>(sizeof work)) {
    AssignBytes(work, n);
  } else if (CheckedTotal(n)) {
    char* big = HeapAlloc(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(big, static_cast<std::size_t>(n) + 1, fmt, again);
    Adopt(big);
  }
  va_end(again);
}

void Str::Append(const char* s) {
  if (!s || !*s) return;
  int32_t n = CheckedLen(s);
  if (n > 0) AppendBytes(s, n);
}

void Str::AppendStr(const Str& o) { AppendBytes(o.Text(), o.len_); }

void Str::AppendChar(char c) {
  if (!c) return;
  // One byte must remain for the NUL: in a 32-byte block a length of 30 takes the character
  // directly, and 31 goes through AppendBytes to grow.
  if (heap_ ? len_ + 1 < heapSize_ : len_ < kMaxInline) {  // room without growing
    char* t = heap_ ? heap_ : buf_;
    t[len_++] = c;
    t[len_] = 0;
    return;
  }
  AppendBytes(&c, 1);
}

void Str::AppendInt(int32_t v) {
  char t[16];
  int n = std::snprintf(t, sizeof t, "%d", static_cast<int>(v));
  AppendBytes(t, n);
}

void Str::AppendDouble(double v) {
  char t[64];
  // Ten significant digits at most, with trailing zeros dropped: 0.5 gives "0.5".
  int n = std::snprintf(t, sizeof t, "%.10lg", v);
  AppendBytes(t, n);
}

int Str::Compare(const Str& o) const {
  int32_t n = len_ < o.len_ ? len_ : o.len_;
  int r = std::memcmp(Text(), o.Text(), static_cast<std::size_t>(n));
  // When the common part is equal the shorter text sorts first: "ab" against "abc" gives -1.
  if (r == 0) r = (len_ > o.len_) - (len_ < o.len_);
  return (r > 0) - (r < 0);
}

int Str::CompareNoCase(const Str& o) const {
  int32_t n = len_ < o.len_ ? len_ : o.len_;
  // One more than the shorter length takes in its terminating NUL.
  return CompareFolded(Text(), o.Text(), static_cast<std::size_t>(n) + 1);
}

int32_t Str::Find(char c) const {
  if (!c) return -1;
  const char* t = Text();
  const void* p = std::memchr(t, c, static_cast<std::size_t>(len_));
  return p ? static_cast<int32_t>(static_cast<const char*>(p) - t) : -1;
}

int32_t Str::FindNoCase(const char* needle) const {
  if (!needle) return -1;
  std::size_t m = std::strlen(needle);
  if (m > static_cast<std::size_t>(len_)) return -1;
  const char* t = Text();
  // An empty needle matches at 0, even in an empty text.
  for (int32_t p = 0; p + static_cast<int64_t>(m) <= len_; ++p)
    if (CompareFolded(t + p, needle, m) == 0) return p;
  return -1;
}

void Str::SetCharAt(int32_t idx, char c) {
  // The unsigned comparison rejects negative indexes as well.
  if (static_cast<uint32_t>(idx) >= static_cast<uint32_t>(len_)) return;
  char* t = heap_ ? heap_ : buf_;
  t[idx] = c;
  if (c) return;
  len_ = idx;
  // A cut can bring a heap text down to inline length; it must then move to buf_, since
  // AppendBytes takes short texts to be there.
  if (heap_ && len_ <= kMaxInline) {
    std::memcpy(buf_, heap_, static_cast<std::size_t>(len_) + 1);
    FreeHeap();
  }
}

void Str::MakePath(const char* drive, const char* folder, const char* name, const char* ext) {
  Str r;  // built aside: the parts may point into this string
  if (drive && *drive) {
    r.Append(drive);
    if (r.Text()[r.len_ - 1] != ':') r.AppendChar(':');
  }
  bool toExt = false;
  if (folder) {
    r.Append(folder);
    // With no name to add, the extension goes straight onto the folder: "dir", null and "txt" give
    // "dir.txt", without a separator.
    toExt = !name || (*folder && !*name);
  }
  if (!toExt) {
    if (folder && *folder) {
      char last = r.len_ > 0 ? r.Text()[r.len_ - 1] : 0;
      if (last != '/' && last != '\\') r.AppendChar('\\');
    }
    if (name) r.Append(name);
  }
  if (ext && *ext) {
    if (*ext != '.') r.AppendChar('.');
    r.Append(ext);
  }
  *this = std::move(r);
}

void Str::SplitPath(Str* drive, Str* folder, Str* name, Str* ext) const {
  if (drive == this || folder == this || name == this || ext == this) {
    // Writing one part would destroy the text still being split, so the work is done on a copy.
    Str copy(*this);
    copy.SplitPath(drive, folder, name, ext);
    return;
  }
  const char* t = Text();
  int32_t lower = (len_ >= 2 && t[1] == ':') ? 2 : 0;
  int32_t dot = -1;
  bool digitsOnly = true;  // every character after the last dot is a digit
  int32_t folderEnd = lower;
  for (int32_t i = len_ - 1; i >= lower; --i) {
    char c = t[i];
    if (c == '/' || c == '\\') {
      folderEnd = i + 1;
      break;
    }
    if (dot < 0) {
      if (c == '.')
        dot = i;
      else if (c < '0' || c > '9')
        digitsOnly = false;
    }
  }
  // The extension keeps its dot: "C:\shots\a.tar.gz" gives "C:", "\shots\", "a.tar" and ".gz". In
  // "img.0042" the name takes everything, and so it does in "img.", where nothing follows the dot.
  int32_t extStart = (dot >= 0 && !digitsOnly) ? dot : len_;
  if (drive) drive->AssignBytes(t, lower);
  if (folder) folder->AssignBytes(t + lower, folderEnd - lower);
  if (name) name->AssignBytes(t + folderEnd, extStart - folderEnd);
  if (ext) ext->AssignBytes(t + extStart, len_ - extStart);
}

int32_t Str::NextToken(const Str& src, int32_t start) {
  int32_t len = src.len_;
  // The index returned for one token is the start for the next: "ab cd" gives 2, then 5, then -1.
  if (start < 0 || start >= len) {
    Clear();
    return -1;
  }
  const char* t = src.Text();
  int32_t b = start;
  while (b < len && IsSpace(t[b])) ++b;
  if (b == len) {
    Clear();
    return -1;
  }
  int32_t e = b;
  while (e < len && !IsSpace(t[e])) ++e;
  AssignBytes(t + b, e - b);  // safe when src is this string
  return e;
}

void Str::Trim() {
  const char* t = Text();
  int32_t b = 0;
  while (b < len_ && IsSpace(t[b])) ++b;
  if (b == len_) {
    Clear();
    return;
  }
  int32_t e = len_;
  while (IsSpace(t[e - 1])) --e;
  if (b > 0 || e < len_) AssignBytes(t + b, e - b);
}

void Str::ToCrLf() {
  const char* t = Text();
  int64_t outLen = 0;
  bool any = false;
  // The first pass only measures, with the same pairing rule as the second, so the block fits
  // exactly. "a\n\nb" holds two endings and grows from 4 to 6; "\r\n" counts as one.
  for (int32_t i = 0; i < len_; ++i) {
    char c = t[i];
    if (c == '\n' || c == '\r') {
      any = true;
      outLen += 2;
      char pair = c == '\n' ? '\r' : '\n';
      if (i + 1 < len_ && t[i + 1] == pair) ++i;
    } else {
      ++outLen;
    }
  }
  if (!any || !CheckedTotal(outLen)) return;
  char* out = HeapAlloc(static_cast<std::size_t>(outLen) + 1);
  int64_t o = 0;
  for (int32_t i = 0; i < len_; ++i) {
    char c = t[i];
    if (c == '\n' || c == '\r') {
      out[o++] = '\r';
      out[o++] = '\n';
      char pair = c == '\n' ? '\r' : '\n';
      if (i + 1 < len_ && t[i + 1] == pair) ++i;
    } else {
      out[o++] = c;
    }
  }
  out[o] = 0;
  Adopt(out);
}
