// Values of the script language as the foundation sees them: reference-counted
// value objects created for an interpreter (Double, Boolean, String and List,
// whose elements may carry names), the interpreter's error reporting, and the
// UTF-8 helper the text conversions share. The script run-time builds on these.
#pragma once

#include <cstdint>
#include <utility>

#include "foundation/str.h"
#include "foundation/tab.h"

class KdvRef;

// The interpreter side the values need: counts of live values and of errors.
// Used by one thread at a time, like the values created for it.
class KdvInterp {
 public:
  KdvInterp() = default;
  KdvInterp(const KdvInterp&) = delete;
  KdvInterp& operator=(const KdvInterp&) = delete;

  // Shows "Run-time error, line %d, %s\n" in a warning box titled
  // "Kodrel Scripting" and counts one more error.
  void RuntimeError(int32_t line, const char* message);
  int32_t ErrorCount() const { return errors_; }
  // A quiet interpreter only counts its errors (for reading data that no
  // script asked for, where a message box would mean nothing to the user).
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }
  // Values created for this interpreter and not yet destroyed.
  int32_t LiveValues() const { return live_; }

 private:
  friend class KdvThing;
  friend void KdvRuntimeError(KdvInterp*, int32_t, const char*);
  int32_t errors_ = 0;
  int32_t live_ = 0;
  bool quiet_ = false;
};

// Reports a run-time error for interp (shown even without an interpreter, then
// not counted).
void KdvRuntimeError(KdvInterp* interp, int32_t line, const char* message);

// A value object. Starts with one reference; deleted when the last goes.
// Kinds of the run-time derive from it and answer their own type name.
class KdvThing {
 public:
  KdvThing(KdvInterp* interp, int32_t line);
  virtual ~KdvThing();
  KdvThing(const KdvThing&) = delete;
  KdvThing& operator=(const KdvThing&) = delete;

  void AddRef() { ++refs_; }
  void Release() {
    if (--refs_ == 0) delete this;
  }
  int32_t RefCount() const { return refs_; }

  // "Double", "Boolean", "String", "List" or the run-time's other kinds.
  virtual const char* TypeName() const = 0;
  // A Double's number, a Boolean's 1 or 0; 0 for other kinds.
  virtual double Number() const { return 0.0; }
  // Sets out to a String's text or a Boolean's "true"/"false" and answers true;
  // false (out untouched) for other kinds.
  virtual bool GetText(Str& out) const {
    (void)out;
    return false;
  }
  // Elements of a List; 0 for other kinds.
  virtual int32_t ElemCount() const { return 0; }
  // The element at i (null for a null element or outside the list).
  virtual KdvThing* Elem(int32_t i) const {
    (void)i;
    return nullptr;
  }
  // The name of the element at i; null when it has none.
  virtual const char* ElemName(int32_t i) const {
    (void)i;
    return nullptr;
  }
  // A Point's two numbers; false (x, y untouched) for other kinds.
  virtual bool GetPoint(double& x, double& y) const {
    (void)x;
    (void)y;
    return false;
  }

  KdvInterp* Interp() const { return interp_; }
  int32_t Line() const { return line_; }

 private:
  int32_t refs_ = 1;
  KdvInterp* interp_;
  int32_t line_;
};

// Holds one reference to a value; empty is the script's null.
class KdvRef {
 public:
  KdvRef() = default;
  // Adopts the reference the caller holds.
  static KdvRef Adopt(KdvThing* p) {
    KdvRef r;
    r.p_ = p;
    return r;
  }
  // Adds a reference of its own.
  static KdvRef Share(KdvThing* p) {
    if (p) p->AddRef();
    return Adopt(p);
  }
  KdvRef(const KdvRef& o) : p_(o.p_) {
    if (p_) p_->AddRef();
  }
  KdvRef(KdvRef&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  KdvRef& operator=(KdvRef o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~KdvRef() {
    if (p_) p_->Release();
  }

  KdvThing* Get() const { return p_; }
  KdvThing* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to the caller.
  KdvThing* Detach() { return std::exchange(p_, nullptr); }
  // The type name, or null for the null value.
  const char* TypeName() const { return p_ ? p_->TypeName() : nullptr; }

 private:
  KdvThing* p_ = nullptr;
};

class KdvDouble : public KdvThing {
 public:
  KdvDouble(KdvInterp* interp, double v, int32_t line) : KdvThing(interp, line), value_(v) {}
  const char* TypeName() const override { return "Double"; }
  double Number() const override { return value_; }

 private:
  double value_;
};

class KdvBoolean : public KdvThing {
 public:
  KdvBoolean(KdvInterp* interp, bool v, int32_t line) : KdvThing(interp, line), value_(v) {}
  const char* TypeName() const override { return "Boolean"; }
  double Number() const override { return value_ ? 1.0 : 0.0; }
  bool GetText(Str& out) const override;

 private:
  bool value_;
};

class KdvString : public KdvThing {
 public:
  KdvString(KdvInterp* interp, const char* text, int32_t line);
  const char* TypeName() const override { return "String"; }
  bool GetText(Str& out) const override;
  const Str& Text() const { return text_; }

 private:
  Str text_;
};

class KdvList : public KdvThing {
 public:
  KdvList(KdvInterp* interp, int32_t line) : KdvThing(interp, line) {}
  ~KdvList() override;
  const char* TypeName() const override { return "List"; }
  int32_t ElemCount() const override { return elems_.Count(); }
  KdvThing* Elem(int32_t i) const override;
  const char* ElemName(int32_t i) const override;
  // Appends value (null allowed) as the new last element, under a copy of name
  // (null: unnamed); an element of the same name is never replaced.
  void Append(const char* name, KdvRef value);

 private:
  struct Slot {
    KdvThing* value;  // one reference, or null
    char* name;       // C-heap copy, or null
  };
  Tab<Slot> elems_;
};

// A two-number value.
class KdvPoint : public KdvThing {
 public:
  KdvPoint(KdvInterp* interp, double x, double y, int32_t line) : KdvThing(interp, line), x_(x), y_(y) {}
  const char* TypeName() const override { return "Point"; }
  bool GetPoint(double& x, double& y) const override {
    x = x_;
    y = y_;
    return true;
  }

 private:
  double x_, y_;
};

KdvRef NewPointThing(KdvInterp* interp, double x, double y, int32_t line);
KdvRef NewDoubleThing(KdvInterp* interp, double v, int32_t line);
KdvRef NewBooleanThing(KdvInterp* interp, bool v, int32_t line);
// A new String holding a copy of text (null: empty).
KdvRef NewStringThing(KdvInterp* interp, const char* text, int32_t line);
KdvRef NewListThing(KdvInterp* interp, int32_t line);
// Appends to a List value (an internal error for other kinds).
void ListAppend(const KdvRef& list, const char* name, KdvRef value);

// Appends the code point as UTF-8; surrogates (0xD800-0xDFFF) and values above
// 0x10FFFF append nothing.
void AppendUtf8CodePoint(Str& text, uint32_t codePoint);
