/*
 * Implements the reference-counted values that scripts work with: texts, numbers, keyed lists,
 * containers, vectors, points and transforms. They share a base that owns counted children, and an
 * operation a type doesn't override falls back to the base, which reports an error or gives an
 * empty answer. SetAttr, SetElem and SetKeyed leave the value itself alone: they build a changed
 * copy and store it through the target's Assign, while a list's Put methods change it in place.
 * Lists and containers can hold a number without an object and box it on demand. Live objects are
 * counted per thread and per interpreter, and freed number blocks are reused within a thread.
 */
#include "kodrel/kdvcore.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <vector>

#include "foundation/crash.h"
#include "kodrel/interp.h"

namespace {

// The live-object count is kept per thread (no locked instruction per object)
// and summed on request. A thread's slot goes back to the free list when the
// thread ends, its count kept: objects may die on another thread than their own.
struct LiveSlot {
  // Atomic because LiveCount reads it from other threads while the owner writes. The free flag
  // beside it is read and changed under the LiveSlots mutex.
  std::atomic<int64_t> n{0};
  bool free = false;
};
struct LiveSlots {
  std::mutex mutex;
  std::vector<LiveSlot*> all;
};
LiveSlots& Slots() {
  static LiveSlots* slots = new LiveSlots;  // never freed: objects may die at exit
  return *slots;
}
// Null until the thread creates or destroys its first object, and again once LiveRelease has given
// the slot back.
thread_local LiveSlot* tlLive = nullptr;

struct LiveRelease {
  ~LiveRelease() {
    if (!tlLive) return;
    std::lock_guard<std::mutex> lock(Slots().mutex);
    tlLive->free = true;
    // Clearing the pointer makes an object that dies even later on this thread claim a slot anew,
    // and not write one that another thread may have taken over.
    tlLive = nullptr;
  }
};

LiveSlot* ClaimLiveSlot() {
  // Constructed when a thread first gets here, which registers its destructor to run at the end of
  // that thread.
  static thread_local LiveRelease release;
  (void)release;
  LiveSlots& s = Slots();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (LiveSlot* slot : s.all)
    if (slot->free) {
      // The count found in the slot is kept. A single slot can be negative and only the sum has a
      // meaning: three objects made on one thread and destroyed on another leave +3 and -3.
      slot->free = false;
      return tlLive = slot;
    }
  s.all.push_back(new LiveSlot);
  return tlLive = s.all.back();
}

// A separate load and store is enough with a single writer, and it spares the locked
// read-modify-write that fetch_add would cost for each object.
inline void LiveAdd(int64_t d) {
  LiveSlot* slot = tlLive ? tlLive : ClaimLiveSlot();
  // Only this thread writes its slot.
  slot->n.store(slot->n.load(std::memory_order_relaxed) + d, std::memory_order_relaxed);
}

const char kNoString[] = "can not convert to string";
const char kNoDouble[] = "can not convert to double";
const char kNoAttr[] = "Not an object with attributes, or unknown attribute";
const char kNoCall[] = "Call, but not a function, or no member functions";
const char kOutOfBounds[] = "Object list index out of bounds";
constexpr double kToDegrees = 57.29577951308232;
constexpr double kToRadians = 0.017453292519943295;

// Null stays null. The copy comes from malloc, so its owner must release it with std::free.
char* HeapCopy(const char* s) {
  if (!s) return nullptr;
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  return p;
}

// The text into the buffer (cut to size - 1 bytes), or a new heap copy.
char* CopyTextInto(const char* s, char* buffer, int32_t size) {
  if (!s) s = "";
  if (!buffer) return HeapCopy(s);
  if (size > 0) {
    size_t n = std::strlen(s);
    // Leaves room for the terminator: a size of 4 turns "hello" into "hel". A size of 0 or less
    // leaves the buffer untouched.
    if (n > static_cast<size_t>(size - 1)) n = static_cast<size_t>(size - 1);
    std::memcpy(buffer, s, n);
    buffer[n] = 0;
  }
  return buffer;
}

// A formatted text into the buffer (cut to its size), or a new heap text.
template <class... A>
char* FormatInto(char* buffer, int32_t size, const char* fmt, A... args) {
  if (buffer) {
    if (size > 0) std::snprintf(buffer, static_cast<size_t>(size), fmt, args...);
    return buffer;
  }
  // The first pass writes nothing and returns the length needed, the second one formats into the
  // new block. The block has at least 128 bytes, and the caller frees it.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  const size_t bytes = n > 0 ? static_cast<size_t>(n) + 1 : 1;
  char* p = static_cast<char*>(std::malloc(bytes < 128 ? 128 : bytes));
  if (!p) throw std::bad_alloc();
  std::snprintf(p, bytes < 128 ? 128 : bytes, fmt, args...);
  return p;
}

bool IsKind(KdvRef* v, int32_t kind) { return v && v->Kind() == kind; }

int32_t RoundIndex(double d) {
  const double r = std::nearbyint(d);
  // Written as a negated range test so that NaN fails it too. All such values give 0, which is
  // outside the one-based positions used by lists.
  if (!(r >= -2147483648.0 && r <= 2147483647.0)) return 0;
  return static_cast<int32_t>(r);
}

// Stores a new value through the target's Assign; 1 when stored. The value is
// dropped when there is no target.
int32_t StoreThrough(KdvRef* target, KdvRef* value) {
  // The value is usually a new object without an owner, so this hold is what destroys it when
  // there is no target.
  KdvHold hold(value);
  if (!target) return 0;
  target->Assign(value);
  return 1;
}

}  // namespace

// ---- base

int64_t KdvRef::LiveCount() {
  // The mutex keeps the table of slots from changing, but other threads may go on counting
  // meanwhile, so the sum is exact only while they are idle.
  LiveSlots& s = Slots();
  std::lock_guard<std::mutex> lock(s.mutex);
  int64_t n = 0;
  for (LiveSlot* slot : s.all) n += slot->n.load(std::memory_order_relaxed);
  return n;
}

KdvRef::KdvRef() { LiveAdd(1); }

KdvRef::KdvRef(KdvInterp* in, int32_t ln) : interp(in), line(ln) {
  LiveAdd(1);
  // The interpreter keeps its own count of live objects beside the per-thread one. SetInterp and
  // the destructor must keep it balanced.
  if (interp) ++interp->live_;
}

KdvRef::~KdvRef() {
  for (int32_t i = 0; i < children.Count(); ++i)
    if (children[i]) children[i]->Release();
  children.Clear();
  if (interp) --interp->live_;
  LiveAdd(-1);
}

void KdvRef::Destroy() { delete this; }

// Moves this object's share of the live count from the old interpreter to the new one. Either may
// be null.
void KdvRef::SetInterp(KdvInterp* to) {
  if (interp) --interp->live_;
  interp = to;
  if (interp) ++interp->live_;
}


// Goes down the whole tree, so a child that is also referenced from elsewhere changes its
// interpreter there as well.
void KdvRef::Rebind(KdvInterp* to) {
  SetInterp(to);
  for (int32_t i = 0; i < children.Count(); ++i)
    if (children[i]) children[i]->Rebind(to);
}

void KdvRef::CopyFrom(KdvRef* source) {
  if (!source) return;
  SetInterp(source->interp);
  line = source->line;
  for (int32_t i = 0; i < children.Count(); ++i)
    if (children[i]) children[i]->Release();
  const int32_t n = source->children.Count();
  children.SetCount(n);
  // All slots are nulled before the first Clone runs, so none holds a released pointer while the
  // copying is under way.
  for (int32_t i = 0; i < n; ++i) children[i] = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* c = source->children[i];
    // A clone comes back without an owner; the count added here belongs to the child slot and is
    // released by the destructor.
    if (c) children[i] = c->Clone()->AddRef();
    TakeDepth(children[i]);
  }
}

KdvRef* KdvRef::Eval() { return nullptr; }
int32_t KdvRef::Kind() { return VK_STATEMENT; }
int32_t KdvRef::TokenCode() { return 0; }
int32_t KdvRef::ChildCount() { return children.Count(); }
KdvRef* KdvRef::GetChild(int32_t index) { return children[index]; }

void KdvRef::SetChild(int32_t index, KdvRef* child) {
  TakeDepth(child);
  // The new child is counted and placed before the old one is released. Setting the same child
  // again is therefore harmless, and code run by the release doesn't find a dead pointer in the
  // slot.
  if (child) child->AddRef();
  KdvRef* old = children[index];
  children[index] = child;
  if (old) old->Release();
}

void KdvRef::InsertChild(int32_t index, KdvRef* child) {
  const int32_t n = children.Count();
  if (index < 0 || index > n) {
    ZV_ASSERT_TEXT(false, "0 <= index <= count");
    return;
  }
  TakeDepth(child);
  if (child) child->AddRef();
  // Grows the table by one before Data() is read, because growing may move the storage. With 3
  // children and index 1, two pointers then shift up and slot 1 is free.
  children.Append(nullptr);
  KdvRef** p = children.Data();
  std::memmove(p + index + 1, p + index, static_cast<size_t>(n - index) * sizeof(KdvRef*));
  p[index] = child;
}

void KdvRef::RemoveChild(int32_t index) {
  KdvRef* old = children[index];
  const int32_t n = children.Count();
  KdvRef** p = children.Data();
  std::memmove(p + index, p + index + 1, static_cast<size_t>(n - index - 1) * sizeof(KdvRef*));
  children.SetCount(n - 1);
  // Released last, when the table is already closed up and its count is right, since the release
  // may destroy the object and run other code.
  if (old) old->Release();
}

void KdvRef::ReserveChildren(int32_t n) {
  if (n <= children.Capacity()) return;
  const int32_t count = children.Count();
  // Raising the count and setting it back leaves the capacity behind. The slots beyond the old
  // count are not in use, so they need no values.
  children.SetCount(n);
  children.SetCount(count);
}

void KdvRef::GetText(Str& out) {
  out.Clear();
  KdvHold r(Eval());
  if (!r) return;
  const int32_t k = r->Kind();
  // An object that evaluates to itself must not be asked again, as that would recurse without end.
  // A number of that sort is formatted below; a text type has to override GetText.
  if (r.Get() != this && (k == VK_STRING || k == VK_NUMBER)) {
    r->GetText(out);
  } else if (k == VK_NUMBER) {
    char t[kKdvNumberText];
    KdvNumberText(r->ToDouble(), t);
    out.Assign(t);
  } else if (k != VK_STRING) {
    Report(kNoString);
  }
}

// With a buffer, writes into it and returns it. With a null buffer, returns a new heap text that
// the caller frees, or null when the value has no text.
char* KdvRef::TextInto(char* buffer, int32_t size) {
  if (buffer && size > 0) buffer[0] = 0;
  KdvHold r(Eval());
  if (!r) return buffer;
  const int32_t k = r->Kind();
  if (r.Get() != this && (k == VK_STRING || k == VK_NUMBER)) return r->TextInto(buffer, size);
  if (k == VK_NUMBER) {
    char t[kKdvNumberText];
    KdvNumberText(r->ToDouble(), t);
    if (buffer) return CopyTextInto(t, buffer, size);
    // A new text has room for 128 bytes.
    char* p = static_cast<char*>(std::malloc(128));
    if (!p) throw std::bad_alloc();
    std::memcpy(p, t, std::strlen(t) + 1);
    return p;
  }
  if (k != VK_STRING) Report(kNoString);
  return buffer;
}

// Returns the length written. 1234567890 prints as its digits, while 1e10 goes through the format
// and prints as "1e+10".
int32_t KdvNumberText(double v, char* out) {
  // Whole numbers below 1e10 print as their digits (no exponent before ten
  // digits); -0 and the rest go through the format.
  if (std::fabs(v) < 1e10 && v == std::trunc(v) && !(v == 0.0 && std::signbit(v))) {
    const int64_t i = static_cast<int64_t>(v);
    uint64_t u = i < 0 ? 0 - static_cast<uint64_t>(i) : static_cast<uint64_t>(i);
    char digits[24];
    int32_t n = 0;
    // Digits come out lowest first and are copied back reversed: 120 is collected as "021". The
    // test at the end of the loop makes 0 yield one digit.
    do {
      digits[n++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u);
    int32_t k = 0;
    if (i < 0) out[k++] = '-';
    while (n) out[k++] = digits[--n];
    out[k] = 0;
    return k;
  }
  return std::snprintf(out, kKdvNumberText, "%.10lg", v);
}

int32_t KdvRef::TextLength() { return 0; }

double KdvRef::ToDouble() {
  KdvHold r(Eval());
  if (!r) return 0.0;
  const int32_t k = r->Kind();
  if (k == VK_STRING) {
    Str s;
    r->GetText(s);
    // A text counts as the number at its front: "12abc" gives 12, and a text without one gives 0.
    return std::atof(s.Text());
  }
  if (k == VK_NUMBER) return r.Get() != this ? r->ToDouble() : 0.0;
  Report(kNoDouble);
  return 0.0;
}

int32_t KdvRef::GetVector(double*) { return 0; }

double KdvRef::Compare(KdvRef*) {
  Report("bad comparison");
  // Any result other than 0 means not equal, so a comparison the type doesn't support counts as
  // different.
  return 999;
}

void KdvRef::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "%s", TypeName()); }

void KdvRef::Dump(FILE* file, int32_t depth) {
  char d[kDescribeSize];
  d[0] = 0;
  Describe(d);
  // The width argument pads an empty text, which indents each level by three spaces.
  std::fprintf(file, "%*s%s [%p]\n", 3 * depth, "", d, static_cast<void*>(this));
  for (int32_t i = 0; i < children.Count(); ++i) {
    if (children[i])
      children[i]->Dump(file, depth + 1);
    else
      std::fprintf(file, "%*s%s\n", 3 * (depth + 1), "", "(null)");
  }
}

int32_t KdvRef::Assign(KdvRef*) { return 0; }

KdvRef* KdvRef::GetAttr(const char*, int32_t) {
  Report(kNoAttr);
  return nullptr;
}

int32_t KdvRef::SetAttr(const char*, KdvRef*, KdvRef*) {
  Report("Can't change attribute, or unknown attribute");
  return 0;
}

int32_t KdvRef::Count() {
  Report("Not an object list");
  return 0;
}

KdvRef* KdvRef::GetElem(int32_t, int32_t) {
  Report("Not an object list");
  return nullptr;
}

int32_t KdvRef::SetElem(int32_t, KdvRef*, KdvRef*) {
  Report("Can't change object list's element");
  return 0;
}

KdvRef* KdvRef::GetKeyed(KdvRef*, int32_t) {
  Report("Not a set-associative list");
  return nullptr;
}

int32_t KdvRef::SetKeyed(KdvRef*, KdvRef*, KdvRef*) {
  Report("Can't change set-associative list element");
  return 0;
}

KdvRef* KdvRef::NewElem() {
  Report("Operator new not supported for this object");
  return nullptr;
}

int32_t KdvRef::Delete() { return 0; }
int32_t KdvRef::IsDeleted() { return 0; }

KdvRef* KdvRef::Call(const char*, Tab<KdvRef*>&, int32_t ln) {
  // Uses the line of the call. Report would give the line stored in the object, which may be
  // somewhere else entirely.
  KdvRuntimeError(interp, ln, kNoCall);
  return nullptr;
}

int32_t KdvRef::TakesRefArgs() { return 0; }

void KdvRef::Report(const char* message) { KdvRuntimeError(interp, line, message); }

// ---- scalars

StringThing::StringThing(KdvInterp* in, const char* text, int32_t ln) : KdvRef(in, ln), text_(HeapCopy(text)) {}
StringThing::~StringThing() { std::free(text_); }
KdvRef* StringThing::Clone() { return new StringThing(interp, text_, line); }
void StringThing::GetText(Str& out) { out.Assign(Text()); }
char* StringThing::TextInto(char* buffer, int32_t size) { return CopyTextInto(text_, buffer, size); }
int32_t StringThing::TextLength() { return static_cast<int32_t>(std::strlen(Text())); }

void StringThing::Describe(char* buffer) {
  const int32_t n = TextLength();
  // Longer texts are described by their length, so the description stays short.
  if (n < 32)
    std::snprintf(buffer, kDescribeSize, "String(%s)", Text());
  else
    std::snprintf(buffer, kDescribeSize, "String(%d char)", n);
}

namespace {
// Freed number blocks of this thread; dead once the thread's exit drained it.
struct NumberPool {
  // A free list threaded through the blocks themselves: the first pointer-sized bytes of each
  // freed block hold the address of the next one.
  void* head = nullptr;
  int32_t count = 0;
  bool dead = false;
};
thread_local NumberPool tlNumbers;
// Beyond this many blocks per thread, freed numbers go back to the heap, which bounds the memory a
// burst of numbers leaves behind.
constexpr int32_t kNumberPoolMax = 4096;
// The address sanitizer sees freed numbers only when they are really freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolNumbers = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolNumbers = false;
#else
constexpr bool kPoolNumbers = true;
#endif
#else
constexpr bool kPoolNumbers = true;
#endif

struct NumberPoolDrain {
  ~NumberPoolDrain() {
    NumberPool& pool = tlNumbers;
    while (pool.head) {
      void* next = *static_cast<void**>(pool.head);
      ::operator delete(pool.head);
      pool.head = next;
    }
    pool.count = 0;
    // Numbers destroyed later in the thread's exit then go straight to the heap. Without the flag
    // they would enter a pool that is not drained again.
    pool.dead = true;
  }
};
}  // namespace

void* DoubleThing::operator new(size_t size) {
  NumberPool& pool = tlNumbers;
  // The size is tested because derived types inherit this operator, and a larger one would overrun
  // a pooled block. An empty pool falls through to the heap.
  if (size == sizeof(DoubleThing) && pool.head) {
    void* p = pool.head;
    pool.head = *static_cast<void**>(p);
    --pool.count;
    return p;
  }
  return ::operator new(size);
}

void DoubleThing::operator delete(void* p, size_t size) {
  NumberPool& pool = tlNumbers;
  // The size test mirrors the one in operator new, so that the pool holds blocks of exactly one
  // size. With pooling off the list stays empty and each number is really freed.
  if (!kPoolNumbers || size != sizeof(DoubleThing) || pool.dead || pool.count >= kNumberPoolMax) {
    ::operator delete(p);
    return;
  }
  // The drain is created when the first block is about to be pooled, so a thread that pools
  // nothing registers no exit work. Passing here again with an empty pool doesn't create another.
  if (!pool.head) {
    static thread_local NumberPoolDrain drain;
    (void)drain;
  }
  *static_cast<void**>(p) = pool.head;
  pool.head = p;
  ++pool.count;
}

KdvRef* DoubleThing::Clone() { return new DoubleThing(interp, value, line); }
void DoubleThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "Double %lg", value); }

KdvRef* BooleanThing::Clone() { return new BooleanThing(interp, value != 0.0, line); }
void BooleanThing::GetText(Str& out) { out.Assign(value != 0.0 ? "true" : "false"); }
char* BooleanThing::TextInto(char* buffer, int32_t size) {
  return CopyTextInto(value != 0.0 ? "true" : "false", buffer, size);
}
void BooleanThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "Boolean %s", value != 0.0 ? "true" : "false");
}

IdentThing::IdentThing(KdvInterp* in, const char* name, int32_t ln) : KdvRef(in, ln), name_(HeapCopy(name)) {}
IdentThing::~IdentThing() { std::free(name_); }
KdvRef* IdentThing::Clone() { return new IdentThing(interp, name_, line); }
void IdentThing::GetText(Str& out) { out.Assign(Name()); }
char* IdentThing::TextInto(char* buffer, int32_t size) { return CopyTextInto(name_, buffer, size); }
void IdentThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "Ident %s", Name()); }

KdvRef* KeywordThing::Clone() { return new KeywordThing(interp, code_, line); }
char* KeywordThing::TextInto(char* buffer, int32_t size) { return CopyTextInto("", buffer, size); }
void KeywordThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "Keyword %d", code_); }

// Takes over the given text without copying it. The destructor releases it with std::free, so it
// must come from malloc, as the texts returned by TextInto(nullptr, 0) do.
StringThing* StringThing::Adopt(KdvInterp* interp, char* text, int32_t line) {
  return new StringThing(interp, text, line, AdoptTag{});
}

StringThing* NewStringThing(KdvInterp* interp, const char* text, int32_t line) {
  return new StringThing(interp, text, line);
}
DoubleThing* NewDoubleThing(KdvInterp* interp, double v, int32_t line) { return new DoubleThing(interp, v, line); }
BooleanThing* NewBooleanThing(KdvInterp* interp, bool v, int32_t line) { return new BooleanThing(interp, v, line); }
IdentThing* NewIdentThing(KdvInterp* interp, const char* name, int32_t line) {
  return new IdentThing(interp, name, line);
}

// ---- lists

ListThing::~ListThing() {
  // Keys are plain heap texts owned by the list. The elements are released by the base destructor
  // afterwards.
  for (int32_t i = 0; i < keys_.Count(); ++i) std::free(keys_[i]);
  keys_.Clear();
}

ListThing* NewListThing(KdvInterp* interp, int32_t line) { return new ListThing(interp, line); }

void ListAppend(const KdvHold& list, const char* key, const KdvHold& value) {
  auto* l = dynamic_cast<ListThing*>(list.Get());
  if (!l) {
    ZV_ASSERT_TEXT(false, "list is a List");
    return;
  }
  l->Append(key, value.Get());
}

// The key table is either empty or has one entry per element, null for those without a key. This
// must run before the element is added, because MatchKeys sizes the table to the current count:
// two plain elements followed by key "a" give null, null, "a".
void ListThing::AppendKey(const char* key) {
  if (key) {
    MatchKeys();
    keys_.Append(HeapCopy(key));
  } else if (keys_.Count() > 0) {
    keys_.Append(nullptr);
  }
}

void ListThing::MatchKeys() {
  const int32_t n = children.Count();
  if (keys_.Count() == n) return;
  keys_.SetCount(n);
  // Nothing is lost by zeroing the whole table, as it was empty until now.
  std::memset(static_cast<void*>(keys_.Data()), 0, static_cast<size_t>(n) * sizeof(char*));
}

void ListThing::Append(const char* key, KdvRef* value) {
  AppendKey(key);
  // The bare table follows the same rule as the keys, empty or one entry per element, so it grows
  // here with an entry that marks an ordinary element.
  if (bare_.Count() > 0) bare_.Append(Bare{0.0, 0, 0});
  // Calls the base version on purpose: the list's own InsertChild would add a second key and bare
  // entry.
  KdvRef::InsertChild(children.Count(), value);
}

// Stores a number without creating an object. The child slot stays null, and isNum in the bare
// entry tells it from an element that is really empty.
void ListThing::AppendBare(const char* key, double v, int32_t ln) {
  MatchBare();
  AppendKey(key);
  children.Append(nullptr);
  bare_.Append(Bare{v, ln, 1});
  // As a number's object would: one level below the list.
  if (depth_ == 0) depth_ = 1;
}

void ListThing::MatchBare() {
  const int32_t n = children.Count();
  if (bare_.Count() == n) return;
  bare_.SetCount(n);
  // Zeroed entries have isNum 0, so the elements already in the list stay what they were.
  std::memset(static_cast<void*>(bare_.Data()), 0, static_cast<size_t>(n) * sizeof(Bare));
}

void ListThing::ReserveBare(int32_t n) {
  MatchBare();
  if (n <= bare_.Capacity()) return;
  const int32_t count = bare_.Count();
  bare_.SetCount(n);
  bare_.SetCount(count);
}

void ListThing::Box(int32_t i) {
  Bare& b = bare_[i];
  // From here on the object is the element. Leaving the flag set would let the stored number hide
  // later changes to the child.
  b.isNum = 0;
  children[i] = NewDoubleThing(interp, b.num, b.line)->AddRef();
}

void ListThing::SetChild(int32_t index, KdvRef* child) {
  // The flag goes first, otherwise the element would still be taken for the old number.
  if (IsBare(index)) bare_[index].isNum = 0;
  KdvRef::SetChild(index, child);
}

// Positions count from 1, and the one just past the end appends: with 3 elements, 4 adds a number
// while 0 and 5 are reported and change nothing.
bool ListThing::PutNumber(int32_t index, double v, int32_t ln) {
  const int32_t n = children.Count();
  if (index < 1 || index > n + 1) {
    Report(kOutOfBounds);
    return false;
  }
  if (index > n) {
    AppendBare(nullptr, v, ln);
    return true;
  }
  MatchBare();
  bare_[index - 1] = Bare{v, ln, 1};
  // The slot is emptied before the old object is released, which keeps the null child that a bare
  // number requires.
  if (KdvRef* old = std::exchange(children[index - 1], nullptr)) old->Release();
  if (depth_ == 0) depth_ = 1;
  return true;
}

bool ListThing::OnlyPlainElems() const {
  const int32_t n = children.Count();
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* e = children[i];
    // Null children pass, which covers empty elements and bare numbers alike. The exact type
    // comparison rejects types derived from StringThing.
    if (e && !e->IsPlainNumber() && typeid(*e) != typeid(StringThing)) return false;
  }
  return true;
}

void ListThing::Dump(FILE* file, int32_t depth) {
  // Asking for each element gives the bare numbers their objects; the base dump would print their
  // null children as "(null)".
  for (int32_t i = 0; i < children.Count(); ++i) Elem(i);
  KdvRef::Dump(file, depth);
}

void ListThing::InsertChild(int32_t index, KdvRef* child) {
  const int32_t n = children.Count();
  // Checked here as well as in the base, because the key and bare tables are shifted before the
  // base gets to see the index.
  if (index < 0 || index > n) {
    ZV_ASSERT_TEXT(false, "0 <= index <= count");
    return;
  }
  if (keys_.Count() > 0) {
    keys_.Append(nullptr);
    char** p = keys_.Data();
    std::memmove(p + index + 1, p + index, static_cast<size_t>(n - index) * sizeof(char*));
    p[index] = nullptr;
  }
  if (bare_.Count() > 0) {
    bare_.Append(Bare{0.0, 0, 0});
    Bare* b = bare_.Data();
    std::memmove(static_cast<void*>(b + index + 1), b + index, static_cast<size_t>(n - index) * sizeof(Bare));
    b[index] = Bare{0.0, 0, 0};
  }
  KdvRef::InsertChild(index, child);
}

void ListThing::RemoveChild(int32_t index) {
  const int32_t n = children.Count();
  if (keys_.Count() > 0) {
    // The pointer is saved before the move overwrites its slot, and freed once the table is closed
    // up.
    char* k = keys_[index];
    char** p = keys_.Data();
    std::memmove(p + index, p + index + 1, static_cast<size_t>(n - index - 1) * sizeof(char*));
    keys_.SetCount(n - 1);
    std::free(k);
  }
  if (bare_.Count() > 0) {
    Bare* b = bare_.Data();
    std::memmove(static_cast<void*>(b + index), b + index + 1, static_cast<size_t>(n - index - 1) * sizeof(Bare));
    bare_.SetCount(n - 1);
  }
  KdvRef::RemoveChild(index);
}

void ListThing::ReserveChildren(int32_t n) {
  KdvRef::ReserveChildren(n);
  // The optional tables are reserved only when in use, since an empty one has to stay empty to
  // mean that there are no entries.
  if (keys_.Count() > 0 && n > keys_.Capacity()) {
    const int32_t count = keys_.Count();
    keys_.SetCount(n);
    keys_.SetCount(count);
  }
  if (bare_.Count() > 0 && n > bare_.Capacity()) {
    const int32_t count = bare_.Count();
    bare_.SetCount(n);
    bare_.SetCount(count);
  }
}

KdvRef* ListThing::Clone() {
  ListThing* l = new ListThing(interp, line);
  KdvHold hold(l);
  const int32_t n = children.Count();
  l->ReserveChildren(n);
  if (bare_.Count() > 0) l->ReserveBare(n);
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* c = children[i];
    // A number's copy is the same number: kept bare.
    if (IsBare(i))
      l->AppendBare(Key(i), bare_[i].num, bare_[i].line);
    else if (c && c->IsPlainNumber() && !c->IsBoolean())
      l->AppendBare(Key(i), static_cast<DoubleThing*>(c)->Value(), c->Line());
    else
      l->Append(Key(i), c ? c->Clone() : nullptr);
  }
  return hold.Detach();
}

// Builds a new list from the evaluated elements and keeps their keys. An element that evaluates to
// nothing stays as an empty one, so positions don't shift.
KdvRef* ListThing::Eval() {
  ListThing* l = new ListThing(interp, line);
  KdvHold hold(l);
  const int32_t n = children.Count();
  l->ReserveChildren(n);
  if (bare_.Count() > 0) l->ReserveBare(n);
  for (int32_t i = 0; i < n; ++i) {
    if (IsBare(i))
      l->AppendBare(Key(i), bare_[i].num, bare_[i].line);
    else
      l->Append(Key(i), children[i] ? children[i]->Eval() : nullptr);
  }
  return hold.Detach();
}

int32_t ListThing::KeyedCount() const {
  int32_t n = 0;
  for (int32_t i = 0; i < keys_.Count(); ++i)
    if (keys_[i]) ++n;
  return n;
}

// Returns the zero-based position of the first match, or -1 for a null or unknown key. The search
// is linear, so its cost grows with the list.
int32_t ListThing::FindKey(const char* key) const {
  if (!key) return -1;
  // The first bytes are compared in line: most keys differ there.
  const char first = key[0];
  for (int32_t i = 0; i < keys_.Count(); ++i) {
    const char* k = keys_[i];
    if (k && k[0] == first && std::strcmp(k, key) == 0) return i;
  }
  return -1;
}

// Null means either no key at this position or a list without keys. The text still belongs to the
// list and must not be freed.
const char* ListThing::Key(int32_t i) const { return i >= 0 && i < keys_.Count() ? keys_[i] : nullptr; }

KdvRef* ListThing::GetElem(int32_t index, int32_t ln) {
  if (index < 1 || index > children.Count()) {
    KdvRuntimeError(interp, ln, kOutOfBounds);
    return nullptr;
  }
  return Elem(index - 1);
}

int32_t ListThing::SetElem(int32_t index, KdvRef* value, KdvRef* target) {
  const int32_t n = children.Count();
  // Widened before subtracting, since the smallest 32-bit index minus 1 would overflow.
  const int64_t i = static_cast<int64_t>(index) - 1;
  if (i < 0 || i > n) {
    Report(kOutOfBounds);
    return 0;
  }
  // The change is made on a copy that then goes to the target, so other holders of this list keep
  // seeing the old elements. Without a target the copy is dropped and 0 comes back.
  ListThing* copy = static_cast<ListThing*>(Clone());
  KdvHold hold(copy);
  copy->PutElem(static_cast<int32_t>(i) + 1, value);
  return StoreThrough(target, hold.Detach());
}

bool ListThing::PutElem(int32_t index, KdvRef* value) {
  const int32_t n = children.Count();
  if (index < 1 || index > n + 1) {
    Report(kOutOfBounds);
    return false;
  }
  if (index <= n)
    SetChild(index - 1, value);
  else
    Append(nullptr, value);
  return true;
}

void ListThing::PutKeyed(const char* key, KdvRef* value) {
  // An existing key has its value replaced in place and keeps its position; a new one is appended.
  // A null key counts as the empty text.
  const int32_t at = FindKey(key ? key : "");
  if (at >= 0)
    SetChild(at, value);
  else
    Append(key ? key : "", value);
}

int32_t ListThing::SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) {
  if (!key) return 0;
  char* k = key->TextInto(nullptr, 0);
  ListThing* copy = static_cast<ListThing*>(Clone());
  KdvHold hold(copy);
  copy->PutKeyed(k, value);
  // The key text can go at this point, because PutKeyed made its own copy if it had to append.
  std::free(k);
  return StoreThrough(target, hold.Detach());
}

KdvRef* ListThing::GetKeyed(KdvRef* key, int32_t) {
  if (!key) return nullptr;
  // A plain string is read directly, with no temporary heap text. Other key types, numbers among
  // them, are looked up by their text form.
  if (typeid(*key) == typeid(StringThing)) {
    const int32_t at = FindKey(static_cast<StringThing*>(key)->Text());
    return at >= 0 ? Elem(at) : nullptr;
  }
  char* k = key->TextInto(nullptr, 0);
  const int32_t at = FindKey(k ? k : "");
  std::free(k);
  return at >= 0 ? Elem(at) : nullptr;
}

KdvRef* ListThing::GetAttr(const char* name, int32_t ln) {
  if (std::strcmp(name, "keys") == 0) {
    ListThing* l = new ListThing(interp, ln);
    KdvHold hold(l);
    // Elements without a key are left out, so positions in the answer can differ from those in the
    // list: keys null, "a", null, "b" give "a", "b".
    for (int32_t i = 0; i < keys_.Count(); ++i)
      if (keys_[i]) l->Append(nullptr, new StringThing(interp, keys_[i], ln));
    return hold.Detach();
  }
  if (std::strcmp(name, "isKeyed") == 0) return new DoubleThing(interp, KeyedCount(), ln);
  return nullptr;
}

KdvRef* ListThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (args.Count() == 1) {
    KdvRef* a = args[0];
    if (IsKind(a, VK_STRING) && (std::strcmp(name, "index") == 0 || std::strcmp(name, "contains") == 0)) {
      Str k;
      a->GetText(k);
      const int32_t at = FindKey(k.Text());
      // Just two names get this far, so the first letter decides. "index" answers a one-based
      // position with 0 for not found, and "contains" answers 1 or 0.
      if (name[0] == 'i') return new DoubleThing(interp, at + 1, ln);
      return new DoubleThing(interp, at >= 0 ? 1 : 0, ln);
    }
    if (IsKind(a, VK_NUMBER) && std::strcmp(name, "key") == 0) {
      const int32_t n = RoundIndex(a->ToDouble());
      // Positions out of range, and elements that have no key, both give null without an error.
      const char* k = n >= 1 && n <= children.Count() ? Key(n - 1) : nullptr;
      return k ? new StringThing(interp, k, ln) : nullptr;
    }
  }
  return KdvRef::Call(name, args, ln);
}

// ---- containers

ContainerObThing::ContainerObThing(KdvInterp* in, int32_t ln) : KdvRef(in, ln) {}

ContainerObThing::~ContainerObThing() {
  if (value_) value_->Release();
}

KdvRef* ContainerObThing::Clone() {
  ContainerObThing* c = new ContainerObThing(interp, line);
  // The clone gets a copy of the value and not a shared reference, so the two containers are
  // independent.
  if (KdvRef* v = Held()) c->value_ = v->Clone()->AddRef();
  return c;
}

// Turns the number held in num_ into an object in value_. The flag says which of the two fields
// counts, so it is cleared along with the switch.
void ContainerObThing::Box() {
  numHeld_ = false;
  KdvRef* v = NewDoubleThing(interp, num_, numLine_)->AddRef();
  if (KdvRef* old = std::exchange(value_, v)) old->Release();
}

double ContainerObThing::ToDouble() {
  // Answers from the stored number, so arithmetic on a container doesn't need an object for it.
  if (numHeld_) return num_;
  return KdvRef::ToDouble();
}

int32_t ContainerObThing::Kind() {
  if (numHeld_) return VK_NUMBER;
  return value_ ? value_->Kind() : VK_STATEMENT;
}

KdvRef* ContainerObThing::GetChild(int32_t index) {
  ZV_ASSERT_TEXT(index == 0, "a container's one child");
  return index == 0 ? Held() : nullptr;
}

void ContainerObThing::SetChild(int32_t index, KdvRef* child) {
  ZV_ASSERT_TEXT(index == 0, "a container's one child");
  if (index != 0) return;
  // Cleared even for a null child; otherwise an emptied container would go on answering with its
  // old number.
  numHeld_ = false;
  if (child) child->AddRef();
  if (KdvRef* old = std::exchange(value_, child)) old->Release();
}

void ContainerObThing::Dump(FILE* file, int32_t depth) {
  // The base prints the container's own line. The held value is not among the children, so it is
  // printed separately, one level deeper.
  KdvRef::Dump(file, depth);
  if (KdvRef* v = Held())
    v->Dump(file, depth + 1);
  else
    std::fprintf(file, "%*s%s\n", 3 * (depth + 1), "", "(null)");
}

int32_t ContainerObThing::Assign(KdvRef* value) {
  SetChild(0, value);
  return 1;
}

// This and the operations below pass straight on to the held value. An empty container answers
// null or 0 and, unlike the base class, reports no error.
KdvRef* ContainerObThing::GetAttr(const char* name, int32_t ln) {
  return Held() ? Held()->GetAttr(name, ln) : nullptr;
}
int32_t ContainerObThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  return Held() ? Held()->SetAttr(name, value, target) : 0;
}
int32_t ContainerObThing::Count() { return Held() ? Held()->Count() : 0; }
KdvRef* ContainerObThing::GetElem(int32_t index, int32_t ln) { return Held() ? Held()->GetElem(index, ln) : nullptr; }
int32_t ContainerObThing::SetElem(int32_t index, KdvRef* value, KdvRef* target) {
  // The caller's target is passed along unchanged, so the modified copy is stored where the caller
  // wants it and not in this container by itself.
  return Held() ? Held()->SetElem(index, value, target) : 0;
}
KdvRef* ContainerObThing::GetKeyed(KdvRef* key, int32_t ln) { return Held() ? Held()->GetKeyed(key, ln) : nullptr; }
int32_t ContainerObThing::SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) {
  return Held() ? Held()->SetKeyed(key, value, target) : 0;
}
KdvRef* ContainerObThing::NewElem() { return Held() ? Held()->NewElem() : nullptr; }
KdvRef* ContainerObThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  return Held() ? Held()->Call(name, args, ln) : nullptr;
}
int32_t ContainerObThing::TakesRefArgs() { return Held() ? Held()->TakesRefArgs() : 0; }

// ---- vectors

namespace {

// Succeeds for exactly one argument of the right kind. The Call methods try such helpers in turn
// to choose the form of an operator, and out is not written on failure.
bool VectorArg(Tab<KdvRef*>& args, Vector& out) {
  if (args.Count() != 1 || !IsKind(args[0], VK_VECTOR)) return false;
  double v[3];
  if (args[0]->GetVector(v) != 3) return false;
  out = Vector::FromArray(v);
  return true;
}

bool PointArg(Tab<KdvRef*>& args, Point& out) {
  if (args.Count() != 1 || !IsKind(args[0], VK_POINT)) return false;
  double v[12];
  if (args[0]->GetVector(v) != 2) return false;
  out = Point(v[0], v[1]);
  return true;
}

bool NumberArg(Tab<KdvRef*>& args, double& out) {
  if (args.Count() != 1 || !IsKind(args[0], VK_NUMBER)) return false;
  out = args[0]->ToDouble();
  return true;
}

bool TransformArg(Tab<KdvRef*>& args, Transform& out) {
  if (args.Count() != 1 || !IsKind(args[0], VK_TRANSFORM)) return false;
  if (args[0]->GetVector(&out.m[0][0]) != 12) return false;
  return true;
}

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

}  // namespace

VectorThing::VectorThing(KdvInterp* in, const double* xyz, int32_t ln) : KdvRef(in, ln), v_(Vector::FromArray(xyz)) {}
VectorThing* NewVectorThing(KdvInterp* interp, const double* xyz, int32_t line) {
  return new VectorThing(interp, xyz, line);
}
KdvRef* VectorThing::Clone() { return new VectorThing(interp, v_, line); }
void VectorThing::GetText(Str& out) { out.Format("{%lg,%lg,%lg}", v_.x, v_.y, v_.z); }
char* VectorThing::TextInto(char* buffer, int32_t size) {
  return FormatInto(buffer, size, "{%lg,%lg,%lg}", v_.x, v_.y, v_.z);
}
int32_t VectorThing::GetVector(double* out) {
  // A null buffer is allowed and just asks for the number of components.
  if (out) {
    out[0] = v_.x;
    out[1] = v_.y;
    out[2] = v_.z;
  }
  return 3;
}
// Answers equal or different and gives no order: 0 when all three components match exactly, 1
// otherwise and for any other type.
double VectorThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<VectorThing*>(other);
  if (!o) return 1;
  return (v_.x == o->v_.x && v_.y == o->v_.y && v_.z == o->v_.z) ? 0 : 1;
}
void VectorThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "Vector %lg %lg %lg", v_.x, v_.y, v_.z);
}

namespace {
Vector NormOf(const Vector& v) {
  const double len = v.Length();
  // A zero vector gives zero, where dividing by its length would give NaN in each component.
  return len != 0.0 ? v / len : v * 0.0;
}
}  // namespace

KdvRef* VectorThing::GetAttr(const char* name, int32_t ln) {
  if (Is(name, "x")) return new DoubleThing(interp, v_.x, ln);
  if (Is(name, "y")) return new DoubleThing(interp, v_.y, ln);
  if (Is(name, "z")) return new DoubleThing(interp, v_.z, ln);
  if (Is(name, "length")) return new DoubleThing(interp, v_.Length(), ln);
  if (Is(name, "norm")) return new VectorThing(interp, NormOf(v_), ln);
  return KdvRef::GetAttr(name, ln);
}

int32_t VectorThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  if (!value) return 0;
  Vector v = v_;
  if (Is(name, "x"))
    v.x = value->ToDouble();
  else if (Is(name, "y"))
    v.y = value->ToDouble();
  else if (Is(name, "z"))
    v.z = value->ToDouble();
  else
    return 0;
  // The vector itself stays as it is: setting x on {1,2,3} to 5 stores a new {5,2,3} in the
  // target. An unknown name has returned 0 before this.
  return StoreThrough(target, new VectorThing(interp, v, line));
}

KdvRef* VectorThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  Vector w;
  double s = 0.0;
  Transform t;
  // Operators arrive here as method names like "+", and the type of the single argument selects
  // the overload: "*" takes a transform or a number.
  if (args.Count() == 0 && Is(name, "Norm")) return new VectorThing(interp, NormOf(v_), ln);
  if (VectorArg(args, w)) {
    if (Is(name, "Dot")) return new DoubleThing(interp, Dot(v_, w), ln);
    if (Is(name, "Cross")) return new VectorThing(interp, Cross(v_, w), ln);
    if (Is(name, "Conform"))
      return new VectorThing(interp, NearestAngles(interp ? interp->RotOrder() : 0, v_, w), ln);
    if (Is(name, "+")) return new VectorThing(interp, v_ + w, ln);
    if (Is(name, "-")) return new VectorThing(interp, v_ - w, ln);
    if (Is(name, "%")) return new VectorThing(interp, CompMul(v_, w), ln);
  }
  if (TransformArg(args, t) && Is(name, "*")) return new VectorThing(interp, v_ * t, ln);
  if (NumberArg(args, s)) {
    if (Is(name, "*")) return new VectorThing(interp, v_ * s, ln);
    if (Is(name, "/")) return new VectorThing(interp, Vector(v_.x / s, v_.y / s, v_.z / s), ln);
  }
  return KdvRef::Call(name, args, ln);
}

// ---- points

PointThing::PointThing(KdvInterp* in, const double* uv, int32_t ln) : KdvRef(in, ln), p_(uv[0], uv[1]) {}
PointThing* NewPointThing(KdvInterp* interp, const double* uv, int32_t line) {
  return new PointThing(interp, uv, line);
}
PointThing* NewPointThing(KdvInterp* interp, double u, double v, int32_t line) {
  return new PointThing(interp, Point(u, v), line);
}
KdvRef* PointThing::Clone() { return new PointThing(interp, p_, line); }
void PointThing::GetText(Str& out) { out.Format("{%lg,%lg}", p_.x, p_.y); }
char* PointThing::TextInto(char* buffer, int32_t size) { return FormatInto(buffer, size, "{%lg,%lg}", p_.x, p_.y); }
int32_t PointThing::GetVector(double* out) {
  if (out) {
    out[0] = p_.x;
    out[1] = p_.y;
  }
  return 2;
}
double PointThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<PointThing*>(other);
  if (!o) return 1;
  return (p_.x == o->p_.x && p_.y == o->p_.y) ? 0 : 1;
}
void PointThing::Describe(char* buffer) { std::snprintf(buffer, kDescribeSize, "Point %lg,%lg", p_.x, p_.y); }

KdvRef* PointThing::GetAttr(const char* name, int32_t ln) {
  const double len = std::sqrt(p_.x * p_.x + p_.y * p_.y);
  if (Is(name, "u")) return new DoubleThing(interp, p_.x, ln);
  if (Is(name, "v")) return new DoubleThing(interp, p_.y, ln);
  if (Is(name, "length")) return new DoubleThing(interp, len, ln);
  // The same guard as for vectors: a point of length 0 has a zero norm and no division takes
  // place.
  if (Is(name, "norm")) return new PointThing(interp, len != 0.0 ? Point(p_.x / len, p_.y / len) : p_ * 0.0, ln);
  return KdvRef::GetAttr(name, ln);
}

int32_t PointThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  if (!value) return 0;
  Point p = p_;
  if (Is(name, "u"))
    p.x = value->ToDouble();
  else if (Is(name, "v"))
    p.y = value->ToDouble();
  else
    return 0;
  return StoreThrough(target, new PointThing(interp, p, line));
}

KdvRef* PointThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  Point q;
  double s = 0.0;
  if (PointArg(args, q)) {
    if (Is(name, "Dot")) return new DoubleThing(interp, p_.x * q.x + p_.y * q.y, ln);
    if (Is(name, "+")) return new PointThing(interp, p_ + q, ln);
    if (Is(name, "-")) return new PointThing(interp, p_ - q, ln);
  }
  if (NumberArg(args, s)) {
    if (Is(name, "*")) return new PointThing(interp, p_ * s, ln);
    if (Is(name, "/")) return new PointThing(interp, Point(p_.x / s, p_.y / s), ln);
  }
  return KdvRef::Call(name, args, ln);
}

// ---- transforms

namespace {

double Det3(const Transform& t) {
  const double ax = t.m[0][0], ay = t.m[0][1], az = t.m[0][2];
  const double bx = t.m[1][0], by = t.m[1][1], bz = t.m[1][2];
  const double cx = t.m[2][0], cy = t.m[2][1], cz = t.m[2][2];
  // Determinant of the upper 3 by 3 part, expanded along the third row. The translation plays no
  // part; the identity gives 1, and a mirrored axis turns the sign negative.
  return (bx * az - ax * bz) * cy + (ax * by - ay * bx) * cz + (ay * bz - by * az) * cx;
}

Vector Degrees(const Vector& r) { return r * kToDegrees; }

}  // namespace

KdvRef* TransformThing::Clone() { return new TransformThing(interp, t_, line); }
int32_t TransformThing::GetVector(double* out) {
  // Four rows of three numbers, row by row, with the translation last. The caller's buffer must
  // have room for 12 doubles.
  if (out) std::memcpy(out, &t_.m[0][0], 12 * sizeof(double));
  return 12;
}
double TransformThing::Compare(KdvRef* other) {
  auto* o = dynamic_cast<TransformThing*>(other);
  if (!o) return 1;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (!(t_.m[r][c] == o->t_.m[r][c])) return 1;
  return 0;
}
void TransformThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "Transform, trans %lg,%lg,%lg", t_.m[3][0], t_.m[3][1], t_.m[3][2]);
}

KdvRef* TransformThing::GetAttr(const char* name, int32_t ln) {
  // The shared names are tried first, with no flags and no prefix, so they read the matrix as
  // stored. Null means that the name is not one of them and the search goes on below.
  if (KdvRef* v = TransformAttr(interp, t_, name, 0, nullptr, ln)) return v;
  if (Is(name, "inv")) return new TransformThing(interp, Transform::Inverse(t_), ln);
  if (Is(name, "flip")) {
    Transform f = t_;
    // Swaps rows and columns of the 3 by 3 part; the translation row is carried over as it is.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) f.m[r][c] = t_.m[c][r];
    return new TransformThing(interp, f, ln);
  }
  if (Is(name, "det")) return new DoubleThing(interp, Det3(t_), ln);
  if (Is(name, "rot")) {
    Transform r = t_;
    r.SetRow(3, Vector());
    return new TransformThing(interp, r, ln);
  }
  if (Is(name, "angXYZ")) return new VectorThing(interp, Degrees(AnglesXYZ(t_)), ln);
  if (Is(name, "angZXY")) return new VectorThing(interp, Degrees(AnglesZXY(t_)), ln);
  if (Is(name, "angZYX")) return new VectorThing(interp, Degrees(AnglesZYX(t_)), ln);
  if (Is(name, "angYXZ")) return new VectorThing(interp, Degrees(AnglesYXZ(t_)), ln);
  if (Is(name, "orient")) {
    const Vector a = Degrees(AnglesYXZ(t_));
    // The YXZ angles are handed out in the order z, x, y. SetAttr undoes the same rotation of
    // components, so both places must change together.
    return new VectorThing(interp, Vector(a.z, a.x, a.y), ln);
  }
  return KdvRef::GetAttr(name, ln);
}

int32_t TransformThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  if (!value) return 0;
  Transform t = t_;
  static const char* const kRows[] = {"rowA", "rowB", "rowC", "rowP"};
  for (int r = 0; r < 4; ++r) {
    if (!Is(name, kRows[r])) continue;
    double v[3];
    // A row takes nothing but a three-component vector. Any other value gives 0 and the target
    // keeps what it had.
    if (!IsKind(value, VK_VECTOR) || value->GetVector(v) != 3) return 0;
    t.SetRow(r, Vector::FromArray(v));
    return StoreThrough(target, new TransformThing(interp, t, line));
  }
  if (Is(name, "orient")) {
    double v[3];
    if (!IsKind(value, VK_VECTOR) || value->GetVector(v) != 3) return 0;
    Transform r;
    r.RotFromAnglesYXZ(Vector(v[1] * kToRadians, v[2] * kToRadians, v[0] * kToRadians));
    // Replaces the first three rows and leaves row 3, so a new orientation doesn't move the
    // position.
    for (int i = 0; i < 3; ++i) t.SetRow(i, r.Row(i));
    return StoreThrough(target, new TransformThing(interp, t, line));
  }
  int row = -1, col = -1;
  if (name[0] && !name[1]) {
    if (name[0] >= 'x' && name[0] <= 'z') row = 3, col = name[0] - 'x';
  } else if (name[0] && name[1] && !name[2]) {
    // "px" and plain "x" both mean the first entry of the translation row, while "by" means row 1,
    // column 1. Names that match no entry leave row at -1 and give 0.
    if (name[0] == 'p' && name[1] >= 'x' && name[1] <= 'z') row = 3, col = name[1] - 'x';
    if (name[0] >= 'a' && name[0] <= 'c' && name[1] >= 'x' && name[1] <= 'z') row = name[0] - 'a', col = name[1] - 'x';
  }
  if (row < 0) return 0;
  t.m[row][col] = value->ToDouble();
  return StoreThrough(target, new TransformThing(interp, t, line));
}

KdvRef* TransformThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  Transform u;
  if (Is(name, "*") && TransformArg(args, u)) return new TransformThing(interp, t_ * u, ln);
  return KdvRef::Call(name, args, ln);
}

// ---- attribute parts

Vector TransformAttrAngles(const Transform& t, int32_t order) {
  const double ax = t.m[0][0], ay = t.m[0][1], az = t.m[0][2];
  const double bx = t.m[1][0], by = t.m[1][1], bz = t.m[1][2];
  const double cx = t.m[2][0], cy = t.m[2][1], cz = t.m[2][2];
  if (order == 1) return AnglesXYZ(t);
  if (order == 3) {
    const double s = std::sqrt(bx * bx + by * by);
    // When this length is nearly 0 the x angle is at plus or minus 90 degrees, and the other two
    // turn about the same axis. The y angle is then fixed at 0 and z takes the whole turn.
    if (std::fabs(s) < 1e-8) return Vector(std::atan2(bz, 0.0), 0.0, std::atan2(ay, ax));
    return Vector(std::atan2(bz, s), std::atan2(-az, cz), std::atan2(-bx, by));
  }
  if (order == 2) {
    const double s = std::sqrt(ax * ax + bx * bx);
    // The same degenerate case for this order: y is at plus or minus 90 degrees, so z is fixed at
    // 0 and x carries the rest.
    if (s < 1e-8) return Vector(std::atan2(bz, by), std::atan2(cx, 0.0), 0.0);
    return Vector(std::atan2(-cy, cz), std::atan2(cx, s), std::atan2(-bx, ax));
  }
  return AnglesZXY(t);
}

namespace {
// The name after the prefix, or null when it does not start with it.
const char* AfterPrefix(const char* name, const char* prefix) {
  if (!name) return nullptr;
  // No prefix means that the whole name counts. Otherwise the name "objpx" with the prefix "obj"
  // leaves "px", and a name that doesn't start with it gives null.
  if (!prefix || !*prefix) return name;
  const size_t n = std::strlen(prefix);
  return std::strncmp(name, prefix, n) == 0 ? name + n : nullptr;
}
}  // namespace

KdvRef* TransformAttr(KdvInterp* interp, const Transform& given, const char* name, uint32_t flags,
                      const char* prefix, int32_t ln) {
  const char* n = AfterPrefix(name, prefix);
  if (!n) return nullptr;
  Transform t = given;
  if ((flags & 2) && interp) {
    Transform toInternal, toUser;
    interp->UserAxes(&toInternal, &toUser);
    // Points multiply from the left, so factors apply in reading order. Bit 4 leaves out the
    // conversion on the input side, and it has no effect unless bit 2 is set too.
    t = (flags & 4) ? t * toUser : toInternal * t * toUser;
  }
  if (Is(n, "trans")) return new TransformThing(interp, t, ln);
  static const char* const kRows[] = {"rowA", "rowB", "rowC", "rowP"};
  for (int r = 0; r < 4; ++r)
    if (Is(n, kRows[r])) return new VectorThing(interp, t.Row(r), ln);
  if (Is(n, "vec")) return new VectorThing(interp, t.Row(3), ln);
  const bool angle = Is(n, "ang") || Is(n, "rx") || Is(n, "ry") || Is(n, "rz");
  if (angle) {
    // Computed once for all four angle names, in degrees and in the interpreter's rotation order,
    // or order 0 without an interpreter.
    const Vector a = Degrees(TransformAttrAngles(t, interp ? interp->RotOrder() : 0));
    if (n[0] == 'a') return new VectorThing(interp, a, ln);
    return new DoubleThing(interp, n[1] == 'x' ? a.x : n[1] == 'y' ? a.y : a.z, ln);
  }
  if (n[0] >= 'x' && n[0] <= 'z' && !n[1]) return new DoubleThing(interp, t.m[3][n[0] - 'x'], ln);
  // Each test guards the next: the third character is looked at only when the second is a letter
  // from x to z, so a short name isn't read past its end. "cy" gives row 2, column 1.
  if (n[0] && n[1] >= 'x' && n[1] <= 'z' && !n[2]) {
    if (n[0] == 'p') return new DoubleThing(interp, t.m[3][n[1] - 'x'], ln);
    if (n[0] >= 'a' && n[0] <= 'c') return new DoubleThing(interp, t.m[n[0] - 'a'][n[1] - 'x'], ln);
  }
  return nullptr;
}

KdvRef* VectorAttr(KdvInterp* interp, const double* v, const char* name, uint32_t flags, const char* prefix,
                   int32_t ln) {
  const char* n = AfterPrefix(name, prefix);
  if (!n) return nullptr;
  Vector w = Vector::FromArray(v);
  if ((flags & 2) && interp) {
    Transform toUser;
    interp->UserAxes(nullptr, &toUser);
    w = w * toUser;
  }
  // Taken after the change of axes, so a sign that the change brings in is removed as well.
  if (flags & 1) w = Vector(std::fabs(w.x), std::fabs(w.y), std::fabs(w.z));
  if (Is(n, "vec")) return new VectorThing(interp, w, ln);
  if (Is(n, "x")) return new DoubleThing(interp, w.x, ln);
  if (Is(n, "y")) return new DoubleThing(interp, w.y, ln);
  if (Is(n, "z")) return new DoubleThing(interp, w.z, ln);
  return nullptr;
}

void AppendUtf8CodePoint(Str& text, uint32_t cp) {
  // Surrogate halves and values past the last code point have no UTF-8 form, so nothing is
  // appended for them.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return;
  if (cp < 0x80) {
    text.AppendChar(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // The leading byte carries the high bits and its prefix gives the length; each byte after it
    // carries six bits. Code point 0xE9 becomes C3 A9.
    text.AppendChar(static_cast<char>(0xC0 | (cp >> 6)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    // Three bytes for the range up to 0xFFFF: 0x20AC becomes E2 82 AC.
    text.AppendChar(static_cast<char>(0xE0 | (cp >> 12)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    // Four bytes for the rest: 0x1F600 becomes F0 9F 98 80.
    text.AppendChar(static_cast<char>(0xF0 | (cp >> 18)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    text.AppendChar(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}
