// Objects of the script language: the one base class with its reference count,
// children and virtual operations, the kind codes, a holder for C++ callers,
// and the scalar, list, container and geometry values.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "foundation/str.h"
#include "foundation/tab.h"
#include "numeric/xform.h"

class KdvInterp;

// What an object is, as its Kind answers.
enum ValueKind : int32_t {
  VK_STATEMENT = 0,
  VK_STRING = 1,
  VK_NUMBER = 2,
  VK_OBJECT = 3,
  VK_LIST = 4,
  VK_FUNCTION = 5,
  VK_IDENT = 6,
  VK_EXPRESSION = 7,
  VK_TRANSFORM = 8,
  VK_VECTOR = 9,
  VK_POINT = 10,
};

// Token codes the values answer.
constexpr int32_t kTokenIdent = 288;
constexpr int32_t kTokenString = 313;
constexpr int32_t kTokenNumber = 314;
constexpr int32_t kTokenStart = 256;

// Size of the buffer Describe writes into.
constexpr int32_t kDescribeSize = 256;

// The base of every script object. Made with reference count 0; whoever keeps
// one adds a reference; Release deletes it once the count is no longer
// positive. The interpreter pointer is not counted: no object outlives it.
class KdvRef {
 public:
  KdvRef();
  KdvRef(KdvInterp* interp, int32_t line);
  virtual ~KdvRef();
  KdvRef(const KdvRef&) = delete;
  KdvRef& operator=(const KdvRef&) = delete;

  KdvRef* AddRef() {
    ++refs;
    return this;
  }
  void Release() {
    if (--refs <= 0) Destroy();
  }
  virtual KdvRef* Clone() = 0;
  // Takes the source's interpreter and line and clones its children.
  virtual void CopyFrom(KdvRef* source);
  virtual KdvRef* Eval();
  virtual int32_t Kind();
  virtual int32_t TokenCode();
  virtual int32_t ChildCount();
  virtual KdvRef* GetChild(int32_t index);
  virtual void SetChild(int32_t index, KdvRef* child);
  virtual void InsertChild(int32_t index, KdvRef* child);
  virtual void RemoveChild(int32_t index);
  virtual void ReserveChildren(int32_t n);
  virtual void GetText(Str& out);
  // Text into buffer (size bytes with the terminator), or with no buffer into a
  // new heap text (std::malloc) the caller frees; answers the text.
  virtual char* TextInto(char* buffer, int32_t size);
  virtual int32_t TextLength();
  virtual double ToDouble();
  // Copies the components (3 for a vector, 2 for a point, 12 for a transform)
  // into out when given; answers their number.
  virtual int32_t GetVector(double* out);
  virtual double Compare(KdvRef* other);
  virtual const char* TypeName() = 0;
  // Writes at most kDescribeSize bytes, terminator included.
  virtual void Describe(char* buffer);
  virtual void Dump(FILE* file, int32_t depth);
  virtual int32_t Assign(KdvRef* value);
  virtual KdvRef* GetAttr(const char* name, int32_t line);
  virtual int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target);
  virtual int32_t Count();
  virtual KdvRef* GetElem(int32_t index, int32_t line);
  virtual int32_t SetElem(int32_t index, KdvRef* value, KdvRef* target);
  virtual KdvRef* GetKeyed(KdvRef* key, int32_t line);
  virtual int32_t SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target);
  virtual KdvRef* NewElem();
  virtual int32_t Delete();
  virtual int32_t IsDeleted();
  virtual KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line);
  virtual int32_t TakesRefArgs();

  int32_t RefCount() const { return refs; }
  // Levels of children below (1 + the deepest child's, saturating); the
  // parser bounds it, so walks over a syntax tree recurse a bounded depth.
  int32_t Depth() const { return depth_; }
  // A number or a boolean (the values answering the number token).
  bool IsPlainNumber() const { return plainNumber_; }
  // A plain number that is a boolean.
  bool IsBoolean() const { return boolean_; }
  // A function written in the script language.
  bool IsScriptFunction() const { return scriptFunction_; }
  uint8_t NodeTag() const { return nodeTag_; }
  KdvInterp* Interp() const { return interp; }
  int32_t Line() const { return line; }
  // Reports a run-time error at this object's line.
  void Report(const char* message);
  // Moves this object and every object below it to another interpreter (null:
  // none). Only for a tree nobody else shares, as a fresh Clone of data is.
  void Rebind(KdvInterp* to);
  // Objects alive in the process (every interpreter's).
  static int64_t LiveCount();

 protected:
  // Evaluates itself: the common Eval of values.
  KdvRef* ReturnSelf() { return this; }

  Tab<KdvRef*> children;
  int32_t refs = 0;
  uint16_t depth_ = 0;
  void TakeDepth(KdvRef* child) {
    if (child && child->depth_ >= depth_ && depth_ < UINT16_MAX) depth_ = child->depth_ + 1;
  }
  KdvInterp* interp = nullptr;
  int32_t line = 0;
  bool plainNumber_ = false;
  bool boolean_ = false;
  bool scriptFunction_ = false;
  // The node class, as its parent node found it (KdvNodeTag; 0 unknown).
  uint8_t nodeTag_ = 0;

 private:
  friend class KdvHold;
  void SetInterp(KdvInterp* to);
  void Destroy();
};

// Holds one reference to a script object for C++ code; empty is the null value.
class KdvHold {
 public:
  KdvHold() = default;
  KdvHold(KdvRef* p) : p_(p) {  // NOLINT: a held object converts freely
    if (p_) p_->AddRef();
  }
  KdvHold(const KdvHold& o) : KdvHold(o.p_) {}
  KdvHold(KdvHold&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  KdvHold& operator=(KdvHold o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~KdvHold() {
    if (p_) p_->Release();
  }
  // The same as constructing: the object gains this holder's reference.
  static KdvHold Adopt(KdvRef* p) { return KdvHold(p); }
  static KdvHold Share(KdvRef* p) { return KdvHold(p); }

  KdvRef* Get() const { return p_; }
  KdvRef* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Gives up this holder's reference without deleting: the object is floating
  // again when nobody else holds it, as Eval and the constructors hand it out.
  KdvRef* Detach() {
    KdvRef* p = std::exchange(p_, nullptr);
    if (p) --p->refs;
    return p;
  }
  // The type name, or null for the null value.
  const char* TypeName() const { return p_ ? p_->TypeName() : nullptr; }

 private:
  KdvRef* p_ = nullptr;
};

// ---- scalars

class StringThing : public KdvRef {
 public:
  StringThing(KdvInterp* interp, const char* text, int32_t line);
  ~StringThing() override;
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_STRING; }
  int32_t TokenCode() override { return kTokenString; }
  void GetText(Str& out) override;
  char* TextInto(char* buffer, int32_t size) override;
  int32_t TextLength() override;
  const char* TypeName() override { return "String"; }
  void Describe(char* buffer) override;
  // The text; never null.
  const char* Text() const { return text_ ? text_ : ""; }
  // A string that takes over a heap text (std::malloc).
  static StringThing* Adopt(KdvInterp* interp, char* text, int32_t line);

 private:
  struct AdoptTag {};
  StringThing(KdvInterp* interp, char* text, int32_t line, AdoptTag) : KdvRef(interp, line), text_(text) {}
  char* text_ = nullptr;  // heap copy, or null
};

class DoubleThing : public KdvRef {
 public:
  DoubleThing(KdvInterp* interp, double v, int32_t line) : KdvRef(interp, line), value(v) { plainNumber_ = true; }
  // Numbers come and go with every operation: their blocks are kept for reuse
  // on the thread that freed them.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_NUMBER; }
  int32_t TokenCode() override { return kTokenNumber; }
  double ToDouble() override { return value; }
  const char* TypeName() override { return "Double"; }
  void Describe(char* buffer) override;
  double Value() const { return value; }

 protected:
  double value;
};

class BooleanThing : public DoubleThing {
 public:
  BooleanThing(KdvInterp* interp, bool v, int32_t line) : DoubleThing(interp, v ? 1.0 : 0.0, line) {
    boolean_ = true;
  }
  KdvRef* Clone() override;
  void GetText(Str& out) override;
  char* TextInto(char* buffer, int32_t size) override;
  const char* TypeName() override { return "Boolean"; }
  void Describe(char* buffer) override;
};

class IdentThing : public KdvRef {
 public:
  IdentThing(KdvInterp* interp, const char* name, int32_t line);
  ~IdentThing() override;
  KdvRef* Clone() override;
  int32_t Kind() override { return VK_IDENT; }
  int32_t TokenCode() override { return kTokenIdent; }
  void GetText(Str& out) override;
  char* TextInto(char* buffer, int32_t size) override;
  const char* TypeName() override { return "Ident"; }
  void Describe(char* buffer) override;
  const char* Name() const { return name_ ? name_ : ""; }

 private:
  char* name_ = nullptr;
};

class KeywordThing : public KdvRef {
 public:
  KeywordThing(KdvInterp* interp, int32_t code, int32_t line) : KdvRef(interp, line), code_(code) {}
  KdvRef* Clone() override;
  int32_t Kind() override { return VK_IDENT; }
  int32_t TokenCode() override { return code_; }
  void GetText(Str& out) override { out.Clear(); }
  char* TextInto(char* buffer, int32_t size) override;
  double ToDouble() override { return 0.0; }
  const char* TypeName() override { return "Keyword"; }
  void Describe(char* buffer) override;

 private:
  int32_t code_;
};

// New objects, reference count 0.
StringThing* NewStringThing(KdvInterp* interp, const char* text, int32_t line);
DoubleThing* NewDoubleThing(KdvInterp* interp, double v, int32_t line);

// Bytes a number's text needs at most, terminator included.
constexpr int32_t kKdvNumberText = 32;
// A number as text, "%.10lg", into out (kKdvNumberText bytes); answers its length.
int32_t KdvNumberText(double v, char* out);
BooleanThing* NewBooleanThing(KdvInterp* interp, bool v, int32_t line);
IdentThing* NewIdentThing(KdvInterp* interp, const char* name, int32_t line);

// ---- lists and containers

// Ordered elements, each with an optional text key; positions from 1 in scripts.
class ListThing : public KdvRef {
 public:
  ListThing(KdvInterp* interp, int32_t line) : KdvRef(interp, line) {}
  ~ListThing() override;
  KdvRef* Clone() override;
  KdvRef* Eval() override;
  int32_t Kind() override { return VK_LIST; }
  // An element kept as a bare number gets its object here, once.
  KdvRef* GetChild(int32_t index) override { return Elem(index); }
  void SetChild(int32_t index, KdvRef* child) override;
  void InsertChild(int32_t index, KdvRef* child) override;
  void RemoveChild(int32_t index) override;
  void ReserveChildren(int32_t n) override;
  void Dump(FILE* file, int32_t depth) override;
  const char* TypeName() override { return "List"; }
  int32_t Count() override { return children.Count(); }
  KdvRef* GetElem(int32_t index, int32_t line) override;
  int32_t SetElem(int32_t index, KdvRef* value, KdvRef* target) override;
  KdvRef* GetKeyed(KdvRef* key, int32_t line) override;
  int32_t SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;

  // Adds a copy of key (null: none) and value (null allowed) at the end.
  void Append(const char* key, KdvRef* value);
  // Writes this list itself, which nobody else may hold: element index (from
  // 1; one past the end appends; false, reported, for one outside), and the
  // element under key (added at the end when none has it).
  bool PutElem(int32_t index, KdvRef* value);
  void PutKeyed(const char* key, KdvRef* value);
  int32_t KeyedCount() const;
  // 0-based index of the first element with the key, -1 when none.
  int32_t FindKey(const char* key) const;
  // The key of element i (0-based), null when it has none or i is outside.
  const char* Key(int32_t i) const;

  // Plain numbers are kept without their objects (a Double at its line)
  // until a read asks for the object. Element i (0-based) with its object.
  KdvRef* Elem(int32_t i) {
    if (IsBare(i)) Box(i);
    return children[i];
  }
  // Element i without making an object: null for a bare number or nothing.
  KdvRef* Peek(int32_t i) const { return children[i]; }
  // Element i (0-based) as a number (not a boolean), bare or not, without
  // its object.
  bool NumberAt(int32_t i, double& out, int32_t& ln) const {
    if (IsBare(i)) {
      out = bare_[i].num;
      ln = bare_[i].line;
      return true;
    }
    KdvRef* e = children[i];
    if (!e || !e->IsPlainNumber() || e->IsBoolean()) return false;
    out = static_cast<DoubleThing*>(e)->Value();
    ln = e->Line();
    return true;
  }
  bool IsBare(int32_t i) const { return i < bare_.Count() && bare_[i].isNum; }
  // PutElem with a plain number (a Double at the line), kept bare.
  bool PutNumber(int32_t index, double v, int32_t ln);
  // Every element a plain number, a plain string or nothing.
  bool OnlyPlainElems() const;

 private:
  struct Bare {
    double num;
    int32_t line;
    int32_t isNum;
  };
  // Makes the object of bare element i.
  __attribute__((noinline)) void Box(int32_t i);
  // Sizes bare_ to the elements (empty while no element was ever bare).
  void MatchBare();
  void ReserveBare(int32_t n);
  void AppendBare(const char* key, double v, int32_t ln);
  // Sizes keys_ to the elements (empty while no element has a key).
  void MatchKeys();
  void AppendKey(const char* key);
  Tab<char*> keys_;  // empty, or one per element: heap copy or null
  Tab<Bare> bare_;   // empty, or one per element
};

ListThing* NewListThing(KdvInterp* interp, int32_t line);
// Appends to a list value (an internal error for other values).
void ListAppend(const KdvHold& list, const char* key, const KdvHold& value);

// The holder of one global variable's value: its only child.
class ContainerObThing : public KdvRef {
 public:
  ContainerObThing(KdvInterp* interp, int32_t line);
  ~ContainerObThing() override;
  KdvRef* Clone() override;
  KdvRef* Eval() override { return Held(); }
  int32_t Kind() override;
  const char* TypeName() override { return "Container"; }
  double ToDouble() override;
  // The value is the one child.
  int32_t ChildCount() override { return 1; }
  KdvRef* GetChild(int32_t index) override;
  void SetChild(int32_t index, KdvRef* child) override;
  void Dump(FILE* file, int32_t depth) override;
  int32_t Assign(KdvRef* value) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  int32_t Count() override;
  KdvRef* GetElem(int32_t index, int32_t line) override;
  int32_t SetElem(int32_t index, KdvRef* value, KdvRef* target) override;
  KdvRef* GetKeyed(KdvRef* key, int32_t line) override;
  int32_t SetKeyed(KdvRef* key, KdvRef* value, KdvRef* target) override;
  KdvRef* NewElem() override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  int32_t TakesRefArgs() override;
  // The held value, or null.
  KdvRef* Held() {
    if (numHeld_) Box();
    return value_;
  }
  // A plain number held, read without making its object.
  bool HeldNumber(double& out) {
    if (numHeld_) {
      out = num_;
      return true;
    }
    KdvRef* c = value_;
    if (!c || !c->IsPlainNumber()) return false;
    out = static_cast<DoubleThing*>(c)->Value();
    return true;
  }
  // A number held without its object (made on the first read that wants
  // one): true with its value and the line its object would carry.
  bool BareNumber(double& out, int32_t& ln) const {
    if (!numHeld_) return false;
    out = num_;
    ln = numLine_;
    return true;
  }
  // Stores value, whose reference passes to the container, and hands back the
  // old value with the container's reference.
  KdvRef* Exchange(KdvRef* value) {
    if (numHeld_) Box();
    return std::exchange(value_, value);
  }
  // What the container holds, taken out (the container is left empty) and
  // put back; a number without its object stays one.
  struct Slot {
    KdvRef* value;  // with the reference the container had
    double num;
    int32_t line;
    bool isNum;
  };
  Slot Take() {
    Slot s{std::exchange(value_, nullptr), num_, numLine_, numHeld_};
    numHeld_ = false;
    return s;
  }
  // Puts a slot back into an empty container.
  void Put(const Slot& s) {
    value_ = s.value;
    num_ = s.num;
    numLine_ = s.line;
    numHeld_ = s.isNum;
  }
  // Holds a plain number (a Double at the line) without making its object;
  // the container must be empty.
  void PutNumber(double v, int32_t ln) {
    num_ = v;
    numLine_ = ln;
    numHeld_ = true;
  }
  // The same in place of what it holds.
  void SetNumber(double v, int32_t ln) {
    if (KdvRef* old = std::exchange(value_, nullptr)) old->Release();
    PutNumber(v, ln);
  }

 private:
  // Makes the object of the number held.
  __attribute__((noinline)) void Box();
  KdvRef* value_ = nullptr;  // with the container's reference
  double num_ = 0.0;
  int32_t numLine_ = 0;
  bool numHeld_ = false;
};

// ---- geometry values

class VectorThing : public KdvRef {
 public:
  VectorThing(KdvInterp* interp, const double* xyz, int32_t line);
  VectorThing(KdvInterp* interp, const Vector& v, int32_t line) : KdvRef(interp, line), v_(v) {}
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_VECTOR; }
  void GetText(Str& out) override;
  char* TextInto(char* buffer, int32_t size) override;
  int32_t GetVector(double* out) override;
  double Compare(KdvRef* other) override;
  const char* TypeName() override { return "Vector"; }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  const Vector& Value() const { return v_; }

 private:
  Vector v_;
};

class PointThing : public KdvRef {
 public:
  PointThing(KdvInterp* interp, const double* uv, int32_t line);
  PointThing(KdvInterp* interp, const Point& p, int32_t line) : KdvRef(interp, line), p_(p) {}
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_POINT; }
  void GetText(Str& out) override;
  char* TextInto(char* buffer, int32_t size) override;
  int32_t GetVector(double* out) override;
  double Compare(KdvRef* other) override;
  const char* TypeName() override { return "Point"; }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  const Point& Value() const { return p_; }

 private:
  Point p_;
};

class TransformThing : public KdvRef {
 public:
  TransformThing(KdvInterp* interp, const Transform& t, int32_t line) : KdvRef(interp, line), t_(t) {}
  KdvRef* Clone() override;
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_TRANSFORM; }
  int32_t GetVector(double* out) override;
  double Compare(KdvRef* other) override;
  const char* TypeName() override { return "Transform"; }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  const Transform& Value() const { return t_; }

 private:
  Transform t_;
};

VectorThing* NewVectorThing(KdvInterp* interp, const double* xyz, int32_t line);
PointThing* NewPointThing(KdvInterp* interp, const double* uv, int32_t line);
PointThing* NewPointThing(KdvInterp* interp, double u, double v, int32_t line);

// A point value's two components; false (u, v untouched) for other values.
inline bool KdvPointOf(KdvRef* value, double& u, double& v) {
  double c[12];
  if (!value || value->Kind() != VK_POINT || value->GetVector(c) != 2) return false;
  u = c[0];
  v = c[1];
  return true;
}
// A string value's text; false (out untouched) for other values.
inline bool KdvStringOf(KdvRef* value, Str& out) {
  if (!value || value->Kind() != VK_STRING) return false;
  value->GetText(out);
  return true;
}

// A part of a transform as a new value, by name ("trans", "rowA" ... "vec",
// "ang", "x" ... "pz", "rx" ... "rz", "ax" ... "cz"); null for other names or
// when a prefix is given and the name does not start with it. Angles follow
// the interpreter's "rotOrder" global, in degrees. Flag 2 first converts the
// transform to the "axisMode" global's axes on both sides (user-to-internal,
// the transform, internal-to-user); with flag 4 as well only on the output side.
KdvRef* TransformAttr(KdvInterp* interp, const Transform& t, const char* name, uint32_t flags, const char* prefix,
                      int32_t line = 0);
// A part of a vector ("vec", "x", "y", "z"); flag 2 converts the point from
// internal axes to the "axisMode" global's, flag 1 then takes absolute values.
KdvRef* VectorAttr(KdvInterp* interp, const double* v, const char* name, uint32_t flags, const char* prefix,
                   int32_t line = 0);
// The angles of TransformAttr (radians about X, Y, Z) for a rotation order.
Vector TransformAttrAngles(const Transform& t, int32_t order);

// Appends the code point as UTF-8; surrogates (0xD800-0xDFFF) and values above
// 0x10FFFF append nothing.
void AppendUtf8CodePoint(Str& text, uint32_t codePoint);
