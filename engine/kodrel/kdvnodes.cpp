/*
 * Runs parsed scripts: nodes of a syntax tree evaluate themselves, and a function body is compiled
 * on its first call into a flat operation list run by one loop. Values travel two ways. NumEval
 * passes plain numbers as doubles, with no object and no side effects; when it answers false, Eval
 * takes the object route, which also reports errors. Eval adds no reference for its caller, so
 * callers wrap the value in KdvHold or add one. Control flow, errors, the return value, the step
 * budget and saved locals sit in the interpreter, which the nodes share.
 */
#include "kodrel/kdvnodes.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>
#include <vector>

#include "kodrel/interp.h"

namespace {

// Bounds the evaluation nesting by the native stack it has used.
class Deep {
 public:
  // The outermost entry sets the base; inner ones compare their own frame address with the limit,
  // so the stack is taken to grow downwards. With the base at B the limit is B minus
  // kKdvStackBudget, or 0 where that subtraction would wrap. The message goes out only while no
  // error is set, so unwinding a deep recursion reports once.
  Deep(KdvInterp* in, int32_t line) : in_(in) {
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (in_->evalDepth++ == 0) {
      in_->stackBase = here;
      in_->stackLimit = here > kKdvStackBudget ? here - kKdvStackBudget : 0;
    }
    bad_ = here < in_->stackLimit;
    if (bad_ && in_->errors == 0) in_->RunTimeError("Recursion too deep", line);
  }
  // Runs for a refused entry too, since the constructor counted it before testing.
  ~Deep() { --in_->evalDepth; }
  bool Bad() const { return bad_; }

 private:
  KdvInterp* in_;
  bool bad_;
};

// Declares a guard that lives to the end of the enclosing scope, so it must stand in a method's
// outermost scope, and only in a method that returns a pointer.
#define KDV_DEEP()            \
  Deep deep_(interp, line);   \
  if (deep_.Bad()) return nullptr

// Every kKdvPollSteps steps: the host's poll, then a stop request ends the
// run with "Script cancelled" (false).
__attribute__((noinline)) bool Poll(KdvInterp* in, int32_t line) {
  // Reset before the host is called, so the countdown starts afresh whatever the poll does.
  in->pollCountdown = kKdvPollSteps;
  CurrentKdvHost().Poll(*in);
  if (in->stopRequest.load(std::memory_order_relaxed) == 0) return true;
  if (in->errors == 0) in->RunTimeError("Script cancelled", line);
  return false;
}

// Takes n steps of the budget; false (and one error) once it is spent or the
// run is stopped.
inline bool Spend(KdvInterp* in, int64_t n, int32_t line) {
  // The countdown falls by one per call, whatever n is, and it runs even when the budget is
  // unlimited (negative); otherwise a stop request would go unseen in such a run.
  if (--in->pollCountdown <= 0 && !Poll(in, line)) return false;
  if (in->stepBudget < 0) return true;
  if (in->stepBudget >= n) {
    in->stepBudget -= n;
    return true;
  }
  // A budget that is too small is not partly used: with 3 left, a cost of 5 sets it to 0 and
  // fails.
  in->stepBudget = 0;
  if (in->errors == 0) in->RunTimeError("Step budget spent", line);
  return false;
}

// Child i, without making the object of a list's bare number (null then).
KdvRef* PeekChild(KdvRef* v, int32_t i) {
  // The exact type is compared, so a class derived from ListThing goes through its own GetChild.
  return typeid(*v) == typeid(ListThing) ? static_cast<ListThing*>(v)->Peek(i) : v->GetChild(i);
}

// Elements of a value, nested ones included (what copying it costs).
int64_t Weigh(KdvRef* v) {
  // The list itself counts as one: a list of two numbers weighs 3, and {1, {2, 3}} weighs 5.
  if (!v || v->Kind() != VK_LIST) return 1;
  int64_t n = 1;
  for (int32_t i = 0; i < v->ChildCount(); ++i) n += Weigh(PeekChild(v, i));
  return n;
}

// Lists nested deeper than this are not copied: copying and freeing them
// recurse once per level.
constexpr int32_t kMaxListNesting = 1000;

// Whether a list nests deeper than the limit (walked without recursion).
bool TooDeep(KdvRef* v) {
  if (!v || v->Kind() != VK_LIST) return false;
  struct At {
    KdvRef* list;
    int32_t next;
  };
  // An explicit stack of lists, each with the next child to visit. The outermost list is level 1,
  // so a list at level 1000 still passes and one at level 1001 answers true.
  Tab<At> path;
  path.Append({v, 0});
  while (path.Count() > 0) {
    At& top = path[path.Count() - 1];
    if (top.next >= top.list->ChildCount()) {
      path.SetCount(path.Count() - 1);
      continue;
    }
    // The position moves on before the walk goes down, so it resumes at the following child when
    // it comes back.
    KdvRef* c = PeekChild(top.list, top.next++);
    if (c && c->Kind() == VK_LIST) {
      if (path.Count() >= kMaxListNesting) return true;
      path.Append({c, 0});
    }
  }
  return false;
}

// Under a budget, copies of lists are paid for by their size.
bool SpendCopy(KdvInterp* in, KdvRef* v, int32_t line) {
  // Without a budget the weighing itself is skipped, as it walks the whole list.
  if (in->stepBudget < 0 || !v || v->Kind() != VK_LIST) return true;
  return Spend(in, Weigh(v), line);
}

char* HeapCopy(const char* s) {
  const size_t n = std::strlen(s) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (!p) throw std::bad_alloc();
  std::memcpy(p, s, n);
  return p;
}

// Text of a node's value into a 256-byte name buffer.
void NameOf(KdvRef* node, char* out) {
  // The buffer must hold 256 bytes; a null node leaves the empty name.
  out[0] = 0;
  if (node) node->TextInto(out, 256);
}

// A value's text as TextInto gives it, copied only when neither a plain
// string (its own text) nor a number (into the buffer here).
class TextOf {
 public:
  // The text points into the value or into this object, so the value must stay held for as long as
  // the text is used. Only the copy that TextInto makes for a null buffer is freed here.
  explicit TextOf(KdvRef* v) {
    if (!v) return;
    const int32_t k = v->Kind();
    if (k == VK_STRING && typeid(*v) == typeid(StringThing)) {
      text_ = static_cast<StringThing*>(v)->Text();
    } else if (k == VK_NUMBER) {
      text_ = v->TextInto(buffer_, sizeof buffer_);
    } else {
      heap_ = v->TextInto(nullptr, 0);
      text_ = heap_;
    }
  }
  ~TextOf() { std::free(heap_); }
  TextOf(const TextOf&) = delete;
  TextOf& operator=(const TextOf&) = delete;
  // Null when the value gave none.
  const char* Text() const { return text_; }

 private:
  const char* text_ = nullptr;
  char* heap_ = nullptr;
  char buffer_[kKdvNumberText];
};

// A node's value for output and concatenation: held when it has a text
// (strings, numbers, vectors, points), else null; a value without a text is
// reported.
KdvHold ConcatOperand(KdvRef* node) {
  if (!node) return KdvHold();
  KdvHold v(node->Eval());
  if (!v) return v;
  const int32_t k = v->Kind();
  if (k == VK_STRING || k == VK_NUMBER || k == VK_VECTOR || k == VK_POINT) return v;
  // A null value has left above without this message and later counts as an empty text; only a
  // value of another kind is reported.
  node->Report("can not convert to string");
  return KdvHold();
}

// The type name decides, and callers then cast to ContainerObThing, so no unrelated class may
// answer "Container".
bool IsContainer(KdvRef* v) { return v && std::strcmp(v->TypeName(), "Container") == 0; }

}  // namespace

// Rounds to the nearest whole number, halves to even in the default mode (2.5 gives 2, 3.5 gives
// 4). NaN fails the first test because that is written as a negated range, and answers INT32_MIN
// like a value out of range. The second test is needed because 2147483647.5 passes the first and
// rounds to 2147483648.
int32_t KdvInt32(double v) {
  if (!(v >= -2147483648.5 && v <= 2147483647.5)) return INT32_MIN;
  const double r = std::nearbyint(v);
  if (r > 2147483647.0 || r < -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// NaN counts as true, a missing node as false.
bool KdvTruth(KdvRef* node) {
  if (!node) return false;
  const double x = node->ToDouble();
  return x != 0.0 || std::isnan(x);
}

// Adopts the children, then notes for the first four which fast path fits. The kinds are 0 none, 1
// an operator or an Eval of something other than a variable, 2 a number literal, 3 a variable
// itself, 4 an Eval of a variable, 5 another node, 6 a call, 7 a statement list. The methods below
// choose and cast by these codes, so a new operator class takes part in the number paths only once
// it is listed here.
KdvNode::KdvNode(KdvInterp* in, int32_t ln, int32_t n, KdvRef* const* kids) : KdvRef(in, ln) {
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* k = kids[i];
    // InsertChild clears the kinds from i on, so this child's kind is set after it, and the
    // earlier ones stay.
    InsertChild(i, k);
    if (i >= 4 || !k) continue;
    if (auto* node = dynamic_cast<KdvNode*>(k)) {
      const std::type_info& t = typeid(*k);
      if (t == typeid(EvalThing) && node->numKind_[0] == 3)
        numKind_[i] = 4;
      else if (t == typeid(BinryOpThing) || t == typeid(CompareOpThing) || t == typeid(CondOpThing) ||
               t == typeid(UnryOpThing) || t == typeid(EvalThing))
        numKind_[i] = 1;
      else if (t == typeid(FunctionCallThing))
        numKind_[i] = 6;
      else if (t == typeid(StmtListThing))
        numKind_[i] = 7;
      else
        numKind_[i] = 5;
    }
    else if (typeid(*k) == typeid(DoubleThing))
      numKind_[i] = 2;
    else if (typeid(*k) == typeid(ContainerObThing))
      numKind_[i] = 3;
  }
  // InsertChild ran KeepKids while the new kinds were still 0; this run fills var_.
  KeepKids();
}

// kid_ and var_ are unowned copies of what children holds, refreshed after a change so that the
// fast paths need no lookup. For kind 3 var_ is the child itself, for kind 4 the variable inside
// the Eval child. The casts are valid only because the kinds were taken from exact types.
void KdvNode::KeepKids() {
  const int32_t n = children.Count();
  for (int32_t i = 0; i < 4; ++i) {
    kid_[i] = i < n ? children[i] : nullptr;
    var_[i] = nullptr;
    if (numKind_[i] == 3) var_[i] = static_cast<ContainerObThing*>(kid_[i]);
    if (numKind_[i] == 4)
      var_[i] = static_cast<ContainerObThing*>(static_cast<KdvNode*>(kid_[i])->Child(0));
  }
}

namespace {
// Compares exact types, so a subclass gets kTagOther and is run through its virtual methods. A set
// tag is what permits the static_casts made further down.
uint8_t TagOf(KdvRef* k) {
  const std::type_info& t = typeid(*k);
  if (t == typeid(BinryOpThing)) return kTagBinary;
  if (t == typeid(CompareOpThing)) return kTagCompare;
  if (t == typeid(CondOpThing)) return kTagCond;
  if (t == typeid(UnryOpThing)) return kTagUnary;
  if (t == typeid(EvalThing)) return kTagEval;
  if (t == typeid(FunctionCallThing)) return kTagCall;
  if (t == typeid(StmtListThing)) return kTagList;
  if (t == typeid(IfElseThing)) return kTagIf;
  if (t == typeid(CtlFlowThing)) return kTagFlow;
  if (t == typeid(AssgnOpThing)) return kTagAssign;
  if (t == typeid(IncrOpThing)) return kTagIncr;
  if (t == typeid(SubscriptThing)) return kTagSubscript;
  return kTagOther;
}
}  // namespace

void KdvNode::Tag(KdvRef* child) {
  // A child is tagged when it joins a parent, because typeid inside its base constructor would
  // still give the base class.
  if (child && child->NodeTag() == 0 && dynamic_cast<KdvNode*>(child)) static_cast<KdvNode*>(child)->nodeTag_ = TagOf(child);
}

// A child changed or moved loses its number path (kinds are known only for the
// children the node was made with).
void KdvNode::SetChild(int32_t index, KdvRef* child) {
  Tag(child);
  KdvRef::SetChild(index, child);
  if (index < 4) numKind_[index] = 0;
  KeepKids();
}

void KdvNode::InsertChild(int32_t index, KdvRef* child) {
  Tag(child);
  KdvRef::InsertChild(index, child);
  // The children after index have moved, so their kinds no longer match either.
  for (int32_t i = index; i < 4; ++i) numKind_[i] = 0;
  KeepKids();
}

void KdvNode::RemoveChild(int32_t index) {
  KdvRef::RemoveChild(index);
  for (int32_t i = index; i < 4; ++i) numKind_[i] = 0;
  KeepKids();
}

// Replaces the children by copies of the source's. A variable (Container) is shared, not cloned,
// so a copied function still reads and writes the same variables.
void KdvNode::CopyFrom(KdvRef* source) {
  if (!source) return;
  line = source->Line();
  for (int32_t i = 0; i < children.Count(); ++i)
    if (children[i]) children[i]->Release();
  children.SetCount(0);
  const int32_t n = source->ChildCount();
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* c = source->GetChild(i);
    InsertChild(i, !c ? nullptr : IsContainer(c) ? c : c->Clone());
  }
  // InsertChild cleared the kinds; the source's fit again because a clone has the type of its
  // original and a variable is the same object.
  if (auto* node = dynamic_cast<KdvNode*>(source))
    for (int32_t i = 0; i < 4; ++i) numKind_[i] = node->numKind_[i];
  KeepKids();
}

namespace {
// A plain number value (a number or a boolean).
bool PlainNumber(KdvRef* v, double& out) {
  // Only numbers and booleans (both DoubleThing) answer the number token.
  if (!v || !v->IsPlainNumber()) return false;
  out = static_cast<DoubleThing*>(v)->Value();
  return true;
}
}  // namespace


bool EvalThing::NumEval(double& out) {
  // Succeeds only while the variable holds a number, so the same node can answer true on one turn
  // of a loop and false on the next.
  if (numKind_[0] == 3) return var_[0]->HeldNumber(out);
  int32_t ln;
  return kid_[0] && kid_[0]->NodeTag() == kTagSubscript && static_cast<SubscriptThing*>(kid_[0])->ReadNumber(out, ln);
}

// True sets out and the line the number belongs to; false hands back the ordinary value in boxed,
// which may be null.
bool EvalThing::EvalNum(double& out, int32_t& ln, KdvRef*& boxed) {
  boxed = nullptr;
  // A variable's number without its object stays so, as does a number element
  // of a variable's list.
  if (numKind_[0] == 3 && var_[0]->BareNumber(out, ln)) return true;
  if (kid_[0] && kid_[0]->NodeTag() == kTagSubscript && static_cast<SubscriptThing*>(kid_[0])->ReadNumber(out, ln))
    return true;
  boxed = Eval();
  return false;
}

// The new node starts with null children, which CopyFrom drops before it clones the real ones. The
// arguments after the class name must therefore carry over the node's other fields.
#define KDV_CLONE(Cls, ...)              \
  KdvRef* Cls::Clone() {                 \
    Cls* c = new Cls(__VA_ARGS__);       \
    c->CopyFrom(this);                   \
    return c;                            \
  }

// ---- binary arithmetic

double Arith(int32_t code, double x, double y);

namespace {
// Arith with the four plain operators in line.
inline double ArithOf(int32_t code, double x, double y) {
  switch (code) {
    case '+': return x + y;
    case '-': return x - y;
    case '*': return x * y;
    case '/': return x / y;
    default: return Arith(code, x, y);
  }
}
}  // namespace

// The child array belongs to a temporary initializer list, which lives until the base constructor
// has returned.
BinryOpThing::BinryOpThing(KdvInterp* in, int32_t ln, int32_t c, const char* t, KdvRef* l, KdvRef* r)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{l, r}.begin()), code(c), text(t) {}
KDV_CLONE(BinryOpThing, interp, line, code, text, nullptr, nullptr)
void BinryOpThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Op. %s", text); }

// Eval is EvalNum plus an object for a plain result, so the depth guard stands only there.
KdvRef* BinryOpThing::Eval() {
  double x;
  int32_t ln;
  KdvRef* boxed;
  if (EvalNum(x, ln, boxed)) return NewDoubleThing(interp, x, ln);
  return boxed;
}

bool BinryOpThing::EvalNum(double& out, int32_t& ln, KdvRef*& boxed) {
  boxed = nullptr;
  Deep deep_(interp, line);
  if (deep_.Bad()) return false;
  ln = line;
  // The number path is tried first. It changes nothing, so after a false the operands can be
  // evaluated from the start.
  if (NumEval(out)) return true;
  KdvRef* l = Child(0);
  KdvRef* r = Child(1);
  if (!l || !r) {
    Report("Bad BinryOp argument");
    return false;
  }
  // Operands that are operators or calls give a plain number without its object.
  double x = 0.0, y = 0.0;
  int32_t lx = 0, ly = 0;
  KdvRef* v = nullptr;
  bool nx = false, ny = false;
  if (numKind_[0] == 1 || numKind_[0] == 6)
    nx = KdvEvalNum(l, x, lx, v);
  else
    v = l->Eval();
  // The left value is held before the right operand runs, as that may call a function which
  // replaces the variable it came from.
  KdvHold a(v);
  v = nullptr;
  if (numKind_[1] == 1 || numKind_[1] == 6)
    ny = KdvEvalNum(r, y, ly, v);
  else
    v = r->Eval();
  KdvHold b(v);
  return Apply(a, nx, x, b, ny, y, ly, out, boxed);
}

bool BinryOpThing::Apply(KdvHold& a, bool nx, double x, KdvHold& b, bool ny, double y, int32_t ly, double& out,
                         KdvRef*& boxed) {
  boxed = nullptr;
  if (!nx && a && a->IsPlainNumber()) {
    nx = true;
    x = static_cast<DoubleThing*>(a.Get())->Value();
  }
  if (!ny && b && b->IsPlainNumber()) {
    ny = true;
    y = static_cast<DoubleThing*>(b.Get())->Value();
  }
  if (nx && ny) {
    out = ArithOf(code, x, y);
    return true;
  }
  if (a && a->Kind() > VK_NUMBER) {
    // a is no number here, so b is the operand that may still want its object.
    if (ny && !b) b = KdvHold(NewDoubleThing(interp, y, ly));
    Tab<KdvRef*> args;
    args.Append(b.Get());
    KdvHold res(a->Call(text, args, line));
    // The result is held while both operands go, as it may belong to one of them.
    a = KdvHold();
    b = KdvHold();
    boxed = res.Detach();
    return false;
  }
  out = Arith(code, nx ? x : a ? a->ToDouble() : 0.0, ny ? y : b ? b->ToDouble() : 0.0);
  return true;
}


// Works on doubles except in the inner switch, where both operands are first rounded to 32-bit
// integers, so 7.6 % 3 is 8 % 3 = 2. An unknown code gives 0.
double Arith(int32_t code, double x, double y) {
  double v = 0.0;
  switch (code) {
    case '+': v = x + y; break;
    case '-': v = x - y; break;
    case '*': v = x * y; break;
    case '/': v = x / y; break;
    case 310: v = std::pow(x, y); break;
    default: {
      const int32_t i = KdvInt32(x);
      const int32_t j = KdvInt32(y);
      switch (code) {
        case '%':
          // An integer remainder by zero is undefined, so a zero divisor gives NaN; INT32_MIN % -1
          // would overflow and is answered as 0. The sign follows the left side: -7 % 3 is -1.
          if (j == 0)
            v = std::nan("");
          else
            v = (i == INT32_MIN && j == -1) ? 0 : i % j;
          break;
        case '&': v = i & j; break;
        case '|': v = i | j; break;
        case '^': v = i ^ j; break;
        // Shifted as unsigned, because a signed value could overflow. The count is taken modulo
        // 32, so 1 shifted by 33 gives 2.
        case 308: v = static_cast<int32_t>(static_cast<uint32_t>(i) << (j & 31)); break;
        case 309: v = i >> (j & 31); break;
        default: break;
      }
    }
  }
  return v;
}

// ---- comparison

CompareOpThing::CompareOpThing(KdvInterp* in, int32_t ln, int32_t c, const char* t, KdvRef* l, KdvRef* r)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{l, r}.begin()), code(c), text(t) {}
KDV_CLONE(CompareOpThing, interp, line, code, text, nullptr, nullptr)
void CompareOpThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Op. %s", text); }

namespace {
// Turns a three-way result into the operator's answer: for -1, code 305 (at most) holds and 306
// (at least) does not. Code 307 falls to the default, not equal.
bool Holds(int32_t code, double d) {
  switch (code) {
    case '<': return d < 0;
    case '>': return d > 0;
    case 304: return d == 0;
    case 305: return d <= 0;
    case 306: return d >= 0;
    default: return d != 0;
  }
}
}  // namespace

namespace {
// With NaN on either side only the default, not equal, is true.
bool CompareNumbers(int32_t code, double x, double y) {
  switch (code) {
    case '<': return x < y;
    case '>': return x > y;
    case 304: return x == y;
    case 305: return x <= y;
    case 306: return x >= y;
    default: return x != y;
  }
}
}  // namespace

// Compares without making an object, for NumEval and for the condition of ForLoopThing. False
// means that an operand gave no number; the outcome of the comparison itself is in out.
__attribute__((always_inline)) inline bool CompareOpThing::Test(double& out) {
  double x, y;
  if (!ChildNum(0, x) || !ChildNum(1, y)) return false;
  out = CompareNumbers(code, x, y) ? 1.0 : 0.0;
  return true;
}

bool CompareOpThing::NumEval(double& out) { return Test(out); }

KdvRef* CompareOpThing::Eval() {
  KDV_DEEP();
  double num;
  if (NumEval(num)) return NewDoubleThing(interp, num, line);
  KdvRef* l = Child(0);
  KdvRef* r = Child(1);
  if (!l || !r) {
    Report("Bad CompareOp argument");
    return nullptr;
  }
  KdvHold a(l->Eval());
  KdvHold b(r->Eval());
  if (!a || !b) {
    Report("Bad CompareOp argument");
    return nullptr;
  }
  const int32_t ka = a->Kind(), kb = b->Kind();
  bool res;
  // One string makes it a comparison of texts in byte order, in which "10" is below "9". Two
  // numbers compare by value.
  if (ka == VK_STRING || kb == VK_STRING) {
    TextOf ta(a.Get());
    TextOf tb(b.Get());
    const int c = std::strcmp(ta.Text() ? ta.Text() : "", tb.Text() ? tb.Text() : "");
    res = Holds(code, c);
  } else if (ka == VK_NUMBER && kb == VK_NUMBER) {
    res = CompareNumbers(code, a->ToDouble(), b->ToDouble());
  } else if (std::strcmp(a->TypeName(), b->TypeName()) == 0) {
    res = Holds(code, a->Compare(b.Get()));
  } else if (code == 304 || code == 307) {
    // Values of different types are simply unequal; only the ordering operators are refused for
    // them.
    res = code == 307;
  } else {
    Report("Mismatched comparison operands");
    return nullptr;
  }
  return NewDoubleThing(interp, res ? 1.0 : 0.0, line);
}

// ---- and, or

CondOpThing::CondOpThing(KdvInterp* in, int32_t ln, char o, KdvRef* l, KdvRef* r)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{l, r}.begin()), op(o) {}
KDV_CLONE(CondOpThing, interp, line, op, nullptr, nullptr)
void CondOpThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Condit %c%c", op, op); }

KdvRef* CondOpThing::Eval() {
  KDV_DEEP();
  if (!Child(0) || !Child(1)) {
    Report("Bad CondOp argument");
    return NewDoubleThing(interp, 0, line);
  }
  bool v;
  // The C++ operators leave the right side unevaluated once the left has decided. The result is 1
  // or 0, not the deciding operand.
  if (op == '&')
    v = ChildTruth(0) && ChildTruth(1);
  else
    v = ChildTruth(0) || ChildTruth(1);
  return NewDoubleThing(interp, v ? 1.0 : 0.0, line);
}

bool CondOpThing::NumEval(double& out) {
  double x, y;
  if (!ChildNum(0, x)) return false;
  const bool a = x != 0.0 || std::isnan(x);
  // The left side alone can decide: false for '&', true for the other operator. The right side
  // then needs no number path, so x && f() gives 0 here when x is 0.
  if (op == '&' ? !a : a) {
    out = a ? 1.0 : 0.0;
    return true;
  }
  if (!ChildNum(1, y)) return false;
  out = (y != 0.0 || std::isnan(y)) ? 1.0 : 0.0;
  return true;
}

// ---- unary

namespace {
// '~' works on the rounded 32-bit integer, so ~2.4 is ~2 = -3. NaN counts as true, so '!' of it
// gives 0.
double Unary(char op, double x) {
  switch (op) {
    case '!': return x == 0.0 ? 1.0 : 0.0;
    case '-': return -x;
    case '~': return ~KdvInt32(x);
    default: return x;
  }
}
}  // namespace

UnryOpThing::UnryOpThing(KdvInterp* in, int32_t ln, char o, KdvRef* a)
    : KdvNode(in, ln, 1, &a), op(o) {}
KDV_CLONE(UnryOpThing, interp, line, op, nullptr)
void UnryOpThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "UOp. %c", op); }

KdvRef* UnryOpThing::Eval() {
  KDV_DEEP();
  if (!Child(0)) {
    Report("Bad UnryOp argument");
    return nullptr;
  }
  KdvHold v(Child(0)->Eval());
  if (!v) {
    Report("Bad UnryOp argument after Eval");
    return nullptr;
  }
  const int32_t k = v->Kind();
  if (k == VK_VECTOR || k == VK_POINT) {
    double c[12];
    const int32_t n = v->GetVector(c);
    for (int32_t i = 0; i < n; ++i) c[i] = -c[i];
    if (op != '-')
      Report(k == VK_VECTOR ? "Negate is the only unary operation on a vector"
                            : "Negate is the only unary operation on a point");
    if (k == VK_VECTOR) return NewVectorThing(interp, c, line);
    return NewPointThing(interp, c, line);
  }
  return NewDoubleThing(interp, Unary(op, v->ToDouble()), line);
}

bool UnryOpThing::NumEval(double& out) {
  double x;
  if (!ChildNum(0, x)) return false;
  out = Unary(op, x);
  return true;
}

// Arithmetic, comparisons and negations of numbers, literals and variables as
// one sequence of steps over numbered slots: what NumEval of the tree computes,
// without a call per node. The slots hold the variables' numbers, then the
// numbers of operands with their own number path, the literals and each
// step's result.
struct KdvNumProg {
  // The size of the slot array on Run's stack; the same number bounds the nesting that Add
  // follows.
  static constexpr int32_t kSlots = 64;
  struct Step {
    uint8_t what;  // 0 arithmetic, 1 comparison, 2 unary
    // While Add runs, x and y hold indexes into refs; Finish rewrites them to slots.
    uint8_t x, y, to;
    int32_t code;
  };
  // In postorder, so a step's operands are computed before it.
  std::vector<Step> steps;
  std::vector<ContainerObThing*> vars;
  // Operands of kind 1 that are not arithmetic, comparison or unary operators; they run whole
  // through KdvNumEval.
  std::vector<KdvRef*> nodes;
  std::vector<double> literals;
  // Operand slots before numbering: variables, nodes and literals by their
  // own index, steps' results from kSlots on.
  struct Ref {
    uint8_t kind;  // 0 variable, 1 node, 2 literal, 3 step
    int32_t index;
  };
  std::vector<Ref> refs;

  // Emits the steps of an operator node; answers its result's ref, or -1 when
  // an operand has no number path.
  int32_t Add(KdvRef* e, int32_t depth) {
    if (depth >= kSlots) return -1;
    Step st{};
    int32_t n = 2;
    switch (e->NodeTag()) {
      case kTagBinary: st.what = 0, st.code = static_cast<BinryOpThing*>(e)->code; break;
      case kTagCompare: st.what = 1, st.code = static_cast<CompareOpThing*>(e)->code; break;
      case kTagUnary: st.what = 2, st.code = static_cast<UnryOpThing*>(e)->op, n = 1; break;
      default: return -1;
    }
    auto* node = static_cast<KdvNode*>(e);
    int32_t ops[2] = {0, 0};
    for (int32_t i = 0; i < n; ++i) {
      KdvRef* kid = node->kid_[i];
      switch (node->numKind_[i]) {
        // The ref is made before the push_back, so it carries the index the literal is about to
        // get.
        case 2: ops[i] = Use(2, static_cast<int32_t>(literals.size())), literals.push_back(static_cast<DoubleThing*>(kid)->Value()); break;
        case 4: ops[i] = Variable(node->var_[i]); break;
        case 1: {
          const uint8_t t = kid->NodeTag();
          if (t == kTagBinary || t == kTagCompare || t == kTagUnary) {
            ops[i] = Add(kid, depth + 1);
            if (ops[i] < 0) return -1;
          } else {
            ops[i] = Use(1, static_cast<int32_t>(nodes.size()));
            nodes.push_back(kid);
          }
          break;
        }
        // Kinds 0, 3, 5, 6 and 7 end the attempt; the caller drops the half-built program.
        default: return -1;
      }
    }
    st.x = static_cast<uint8_t>(ops[0]);
    st.y = static_cast<uint8_t>(ops[1]);
    steps.push_back(st);
    return Use(3, static_cast<int32_t>(steps.size()) - 1);
  }
  int32_t Use(uint8_t kind, int32_t index) {
    refs.push_back({kind, index});
    return static_cast<int32_t>(refs.size()) - 1;
  }
  int32_t Variable(ContainerObThing* v) {
    // A variable used twice shares one slot, so a * a reads it once.
    for (size_t i = 0; i < vars.size(); ++i)
      if (vars[i] == v) return Use(0, static_cast<int32_t>(i));
    vars.push_back(v);
    return Use(0, static_cast<int32_t>(vars.size()) - 1);
  }
  // Numbers the slots; false when there are too many.
  bool Finish() {
    // Slots are ordered variables, nodes, literals, steps. For (a + b) * 2 there are two
    // variables, one literal and two steps: a is slot 0, b 1, the literal 2, the sum 3 and the
    // product 4. The first step adds slots 0 and 1 into 3, the second multiplies slots 3 and 2
    // into 4. With a = 3 and b = 4 they give 7, then 14.
    const size_t nv = vars.size(), nn = nodes.size(), nl = literals.size();
    // A single step is left to the direct path. The limit of 255 refs keeps their indexes within
    // the 8-bit fields; beyond it they would have wrapped.
    if (steps.size() < 2 || nv + nn + nl + steps.size() > kSlots || refs.size() > 255) return false;
    auto slot = [&](int32_t ref) {
      const Ref& r = refs[static_cast<size_t>(ref)];
      const size_t base = r.kind == 0 ? 0 : r.kind == 1 ? nv : r.kind == 2 ? nv + nn : nv + nn + nl;
      return static_cast<uint8_t>(base + static_cast<size_t>(r.index));
    };
    for (size_t i = 0; i < steps.size(); ++i) {
      Step& st = steps[i];
      st.x = slot(st.x);
      // A unary step has no second operand; pointing y at x keeps Run from reading a slot that is
      // not meant for it.
      st.y = st.what == 2 ? st.x : slot(st.y);
      st.to = static_cast<uint8_t>(nv + nn + nl + i);
    }
    refs.clear();
    return true;
  }

  bool Run(double& out) const {
    double r[kSlots];
    const size_t nv = vars.size(), nn = nodes.size();
    // One variable without a number ends the run before the first step; the caller then takes the
    // object path.
    for (size_t i = 0; i < nv; ++i)
      if (!vars[i]->HeldNumber(r[i])) return false;
    for (size_t i = 0; i < nn; ++i)
      if (!KdvNumEval(nodes[i], r[nv + i])) return false;
    for (size_t i = 0; i < literals.size(); ++i) r[nv + nn + i] = literals[i];
    for (const Step& s : steps) {
      const double x = r[s.x], y = r[s.y];
      r[s.to] = s.what == 0   ? ArithOf(s.code, x, y)
                : s.what == 1 ? (CompareNumbers(s.code, x, y) ? 1.0 : 0.0)
                              : Unary(static_cast<char>(s.code), x);
    }
    out = r[steps.back().to];
    return true;
  }
};

// Defined here, where KdvNumProg is complete, as unique_ptr needs for deleting it.
BinryOpThing::~BinryOpThing() = default;

bool BinryOpThing::NumEval(double& out) {
  if (prog_) return prog_->Run(out);
  // Compiling is tried once; a tree that does not fit is evaluated operand by operand from then
  // on, and an operand's own NumEval may still compile its part.
  if (!progTried_) {
    progTried_ = true;
    auto prog = std::make_unique<KdvNumProg>();
    if (prog->Add(this, 0) >= 0 && prog->Finish()) {
      prog_ = std::move(prog);
      return prog_->Run(out);
    }
  }
  double x, y;
  if (!ChildNum(0, x) || !ChildNum(1, y)) return false;
  out = ArithOf(code, x, y);
  return true;
}

// ---- concatenation

ConcatThing::ConcatThing(KdvInterp* in, int32_t ln, KdvRef* l, KdvRef* r)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{l, r}.begin()) {}
KDV_CLONE(ConcatThing, interp, line, nullptr, nullptr)
void ConcatThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Concat"); }


KdvRef* ConcatThing::Eval() {
  KDV_DEEP();
  // The texts may lie inside their values, so both holds must last until the bytes are copied.
  KdvHold va(ConcatOperand(Child(0)));
  TextOf ta(va.Get());
  KdvHold vb(ConcatOperand(Child(1)));
  TextOf tb(vb.Get());
  // A missing value or text has length 0. Texts of 100 and 30 bytes cost 1 + 130 / 64 = 3 steps.
  const size_t na = ta.Text() ? std::strlen(ta.Text()) : 0, nb = tb.Text() ? std::strlen(tb.Text()) : 0;
  // A step a concatenation and one more each 64 bytes: chains of short texts
  // inside a loop cost their allocations, not only the loop's turns.
  if (!Spend(interp, 1 + static_cast<int64_t>((na + nb) / 64), line)) return nullptr;
  char* t = static_cast<char*>(std::malloc(na + nb + 1));
  if (!t) throw std::bad_alloc();
  if (na) std::memcpy(t, ta.Text(), na);
  if (nb) std::memcpy(t + na, tb.Text(), nb);
  t[na + nb] = 0;
  // The new string takes over the malloc'ed block, so it is not freed here.
  return StringThing::Adopt(interp, t, line);
}

// ---- assignment

AssgnOpThing::AssgnOpThing(KdvInterp* in, int32_t ln, char o, KdvRef* t, KdvRef* v)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{t, v}.begin()), op(o) {}
KDV_CLONE(AssgnOpThing, interp, line, op, nullptr, nullptr)
void AssgnOpThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Op. %c=", op); }

// The caller must have dealt with ':' before, since the default is exclusive or on rounded
// integers: 6.2 ^= 3 gives 6 ^ 3 = 5.
__attribute__((always_inline)) inline double AssgnOpThing::Combine(double a, double b) const {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    case '/': return a / b;
    case '&': return KdvInt32(a) & KdvInt32(b);
    case '|': return KdvInt32(a) | KdvInt32(b);
    default: return KdvInt32(a) ^ KdvInt32(b);
  }
}

KdvRef* AssgnOpThing::Eval() {
  KDV_DEEP();
  KdvRef* target = Child(0);
  KdvRef* value = Child(1);
  if (!target || !value) {
    Report("Bad AssgnOp argument");
    return nullptr;
  }
  KdvHold v;
  double num;
  // ':' stores the value as it is; the other operators read the target first, then the right side,
  // and store a new number.
  if (op == ':') {
    v = KdvHold(value->Eval());
  } else {
    const double a = target->ToDouble();
    const double b = ChildNum(1, num) ? num : value->ToDouble();
    v = KdvHold(NewDoubleThing(interp, Combine(a, b), line));
  }
  if (!target->Assign(v.Get())) Report("Can't assign to this object");
  // The stored value is also the result, so a = b = 3 gives the outer assignment the inner one's
  // 3.
  return v.Detach();
}

// An assignment run as a statement: its result is not wanted, which lets numbers go into variables
// and list elements without an object. There are three routes: an element as target of ':',
// another target that is not a variable or a missing value (left to Eval), and a variable.
void AssgnOpThing::Step() {
  if (op == ':' && kid_[0] && kid_[1] && kid_[0]->NodeTag() == kTagSubscript) {
    // An element: the value is not handed back.
    Deep deep_(interp, line);
    if (deep_.Bad()) return;
    // A plain number into a variable's own list is kept without its object.
    double x;
    int32_t ln, stored;
    KdvRef* boxed = nullptr;
    if ((numKind_[1] == 1 || numKind_[1] == 4 || numKind_[1] == 6) && KdvEvalNum(kid_[1], x, ln, boxed)) {
      // True means that the variable's list was tried, with stored telling whether it took the
      // number. False leaves the number unstored, and it gets its object for the ordinary Assign.
      if (static_cast<SubscriptThing*>(kid_[0])->AssignNumber(x, ln, stored)) {
        if (!stored) Report("Can't assign to this object");
        return;
      }
      boxed = NewDoubleThing(interp, x, ln);
    } else if (!boxed) {
      boxed = kid_[1]->Eval();
    }
    KdvHold v(boxed);
    if (!kid_[0]->Assign(v.Get())) Report("Can't assign to this object");
    return;
  }
  if (numKind_[0] != 3 || !kid_[1]) {
    KdvHold r(Eval());
    return;
  }
  // A variable: a plain number is stored without its object.
  Deep deep_(interp, line);
  if (deep_.Bad()) return;
  ContainerObThing* var = var_[0];
  KdvRef* value = kid_[1];
  double x;
  if (op != ':') {
    double a;
    // A variable that holds something other than a number is converted, as in Eval.
    if (!var->HeldNumber(a)) a = var->ToDouble();
    const double b = ChildNum(1, x) ? x : value->ToDouble();
    var->SetNumber(Combine(a, b), line);
    return;
  }
  int32_t ln;
  KdvRef* boxed = nullptr;
  if (numKind_[1] == 1 || numKind_[1] == 6) {
    if (KdvEvalNum(value, x, ln, boxed)) {
      var->SetNumber(x, ln);
      return;
    }
  } else {
    boxed = value->Eval();
  }
  KdvHold v(boxed);
  var->Assign(v.Get());
}

// ---- increment, decrement

IncrOpThing::IncrOpThing(KdvInterp* in, int32_t ln, int32_t k, KdvRef* t) : KdvNode(in, ln, 1, &t), kind(k) {}
KDV_CLONE(IncrOpThing, interp, line, kind, nullptr)
void IncrOpThing::Describe(char* b) {
  static const char* const texts[] = {"+.", "-.", ".+", ".-"};
  std::snprintf(b, kDescribeSize, "IncrOp. %s", texts[kind & 3]);
}

KdvRef* IncrOpThing::Eval() {
  KDV_DEEP();
  KdvRef* target = Child(0);
  if (!target) {
    Report("Bad IncrOp argument");
    return nullptr;
  }
  const double c = target->ToDouble();
  // Kinds 0 and 2 add one, 1 and 3 subtract one; 0 and 1 answer the new value, 2 and 3 the old.
  // From 5, kind 0 answers 6 and kind 2 answers 5, with 6 stored both times.
  const double e = (kind == 0 || kind == 2) ? c + 1 : c - 1;
  KdvHold v(NewDoubleThing(interp, e, line));
  if (!target->Assign(v.Get())) Report("Can't assign to this object");
  if (kind <= 1) return v.Detach();
  return NewDoubleThing(interp, c, line);
}

void IncrOpThing::Step() {
  Deep deep_(interp, line);
  if (deep_.Bad()) return;
  KdvRef* target = Child(0);
  if (!target) {
    Report("Bad IncrOp argument");
    return;
  }
  double c;
  // As a statement the forms answering the old and the new value do the same, so only the stored
  // number matters.
  if (numKind_[0] != 3 || !var_[0]->HeldNumber(c)) c = target->ToDouble();
  const double e = (kind == 0 || kind == 2) ? c + 1 : c - 1;
  if (numKind_[0] == 3) {
    // A variable holds the number without its object.
    var_[0]->SetNumber(e, line);
    return;
  }
  KdvHold v(NewDoubleThing(interp, e, line));
  if (!target->Assign(v.Get())) Report("Can't assign to this object");
}

// ---- conditional expression

QuesComThing::QuesComThing(KdvInterp* in, int32_t ln, KdvRef* c, KdvRef* a, KdvRef* b)
    : KdvNode(in, ln, 3, std::initializer_list<KdvRef*>{c, a, b}.begin()) {}
KDV_CLONE(QuesComThing, interp, line, nullptr, nullptr, nullptr)
void QuesComThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "QuesCom"); }

KdvRef* QuesComThing::Eval() {
  KDV_DEEP();
  if (!Child(0) || !Child(1) || !Child(2)) {
    Report("Bad QuesCom argument");
    return nullptr;
  }
  // Only the chosen branch is evaluated, and its value is passed on as it comes.
  return ChildTruth(0) ? Child(1)->Eval() : Child(2)->Eval();
}

// ---- attributes

AttribThing::AttribThing(KdvInterp* in, int32_t ln, char m, KdvRef* o, KdvRef* n)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{o, n}.begin()), mode(m) {}
KDV_CLONE(AttribThing, interp, line, mode, nullptr, nullptr)
void AttribThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Attrib %c", mode); }

void AttribThing::Name(char* out) {
  out[0] = 0;
  KdvRef* n = Child(1);
  if (!n) return;
  // In mode '$' the node's text names a global, and that global's text is the attribute's name: if
  // v holds "x", the attribute is x.
  if (mode == '$') {
    char var[256];
    NameOf(n, var);
    NameOf(interp->LookupGlobal(var), out);
  } else {
    NameOf(n, out);
  }
}

KdvRef* AttribThing::Eval() {
  KDV_DEEP();
  if (!Child(0)) {
    Report("Attempt to take attribute of nothing");
    return nullptr;
  }
  KdvHold obj(Child(0)->Eval());
  if (!obj) return nullptr;
  char name[256];
  Name(name);
  // The attribute is held while its object is dropped, since that object may be its only other
  // owner.
  KdvHold res(obj->GetAttr(name, line));
  obj = KdvHold();
  return res.Detach();
}

int32_t AttribThing::Assign(KdvRef* value) {
  if (!Child(0)) return 0;
  KdvHold obj(Child(0)->Eval());
  if (!obj) return 0;
  char name[256];
  Name(name);
  // The object's node goes along as the target; ZvxGlobalThing, for one, takes the line for its
  // errors from it.
  return obj->SetAttr(name, value, Child(0));
}

// ---- elements

SubscriptThing::SubscriptThing(KdvInterp* in, int32_t ln, KdvRef* l, KdvRef* i)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{l, i}.begin()) {}
KDV_CLONE(SubscriptThing, interp, line, nullptr, nullptr)
void SubscriptThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Subscript"); }

namespace {
// A list whose elements are all plain numbers, plain strings or nothing: its
// copy (what reading the variable gives) has the same elements.
bool CopiesToItself(KdvRef* v) {
  return v && typeid(*v) == typeid(ListThing) && static_cast<ListThing*>(v)->OnlyPlainElems();
}
}  // namespace

KdvRef* SubscriptThing::Eval() {
  KDV_DEEP();
  if (!Child(1)) {
    Report("no index");
    return nullptr;
  }
  // The index runs before the list is read, so a change it makes to the list is seen.
  KdvHold index(Child(1)->Eval());
  const int32_t k = index ? index->Kind() : -1;
  // Only without a budget: with one, the route below charges for the copy and for the element
  // count.
  if (numKind_[0] == 4 && interp->stepBudget < 0) {
    // An element of a variable's list, read without copying the list first.
    KdvRef* held =
        static_cast<ContainerObThing*>(static_cast<KdvNode*>(children[0])->Child(0))->Held();
    if (CopiesToItself(held)) {
      if (k != VK_NUMBER && k != VK_STRING) {
        Report("improper index type");
        return nullptr;
      }
      KdvHold list(held);
      KdvHold e(k == VK_NUMBER ? list->GetElem(KdvInt32(index->ToDouble()), line) : list->GetKeyed(index.Get(), line));
      // A clone is handed out, so changing the result does not change the element in the list.
      return e ? e->Clone() : nullptr;
    }
  }
  KdvHold list(Child(0) ? Child(0)->Eval() : nullptr);
  if (k != VK_NUMBER && k != VK_STRING) {
    Report("improper index type");
    return nullptr;
  }
  if (!list) return nullptr;
  if (interp->stepBudget >= 0 && !Spend(interp, list->Count(), line)) return nullptr;
  // Held while cloned: lists hand out their own elements, scene lists new ones.
  KdvHold e(k == VK_NUMBER ? list->GetElem(KdvInt32(index->ToDouble()), line) : list->GetKeyed(index.Get(), line));
  return e ? e->Clone() : nullptr;
}

// Reads a number element without making an object. False only means that this route does not fit:
// no plain ListThing in a variable, a step budget in force, a missing key, a position past the end
// or an element that is no number. Eval then gives the value or the error.
bool SubscriptThing::ReadNumber(double& out, int32_t& ln) {
  if ((numKind_[0] != 3 && numKind_[0] != 4) || interp->stepBudget >= 0 || !kid_[1]) return false;
  double x;
  if (var_[0]->BareNumber(x, ln)) return false;
  KdvRef* held = var_[0]->Held();
  if (!held || typeid(*held) != typeid(ListThing)) return false;
  auto* list = static_cast<ListThing*>(held);
  int32_t i = -1;
  // Script positions start at 1, so index 3 is looked up at 2; a text is looked up as a key, and
  // -1 stands for not found.
  if (typeid(*kid_[1]) == typeid(StringThing)) {
    i = list->FindKey(static_cast<StringThing*>(kid_[1])->Text());
  } else if (ChildNum(1, x)) {
    i = KdvInt32(x) - 1;
    if (i >= list->Count()) i = -1;
  }
  return i >= 0 && list->NumberAt(i, out, ln);
}

double SubscriptThing::ToDouble() {
  double x;
  int32_t ln;
  if (ReadNumber(x, ln)) return x;
  return KdvRef::ToDouble();
}

// Writes in place only when the variable holds the list's sole reference; otherwise another holder
// would see the change. True with stored at 0 means that the write was tried and failed, so the
// caller must not try another route.
bool SubscriptThing::AssignNumber(double v, int32_t ln, int32_t& stored) {
  double at;
  if (numKind_[0] != 3 || !ChildNum(1, at) || !Child(0)) return false;
  KdvRef* held = var_[0]->Held();
  if (!held || held->RefCount() != 1 || typeid(*held) != typeid(ListThing)) return false;
  stored = Spend(interp, 1, line) && static_cast<ListThing*>(held)->PutNumber(KdvInt32(at), v, ln) ? 1 : 0;
  return true;
}

int32_t SubscriptThing::Assign(KdvRef* value) {
  if (!Child(1) || !Child(0)) return 0;
  double at;
  if (numKind_[0] == 3 && ChildNum(1, at)) {
    // A variable's own list at a plain-number index: written in place.
    KdvRef* held = var_[0]->Held();
    if (held && held->RefCount() == 1 && typeid(*held) == typeid(ListThing)) {
      if (!Spend(interp, 1, line)) return 0;
      return static_cast<ListThing*>(held)->PutElem(KdvInt32(at), value) ? 1 : 0;
    }
  }
  KdvHold index(Child(1)->Eval());
  const int32_t k = index ? index->Kind() : -1;
  KdvHold list(Child(0)->Eval());
  // Assigning an element where there is no value yet creates the list.
  if (!list) list = KdvHold(NewListThing(interp, line));
  // A list nobody else holds (a variable's own, or a copy just made) is
  // written in place; a shared one is copied first.
  const int32_t own = numKind_[0] == 3 ? 2 : 1;
  // The count is 2 for a variable (its own reference and this hold) and 1 for a copy (this hold
  // alone).
  if ((k == VK_NUMBER || k == VK_STRING) && list->RefCount() == own && typeid(*list.Get()) == typeid(ListThing)) {
    if (!Spend(interp, 1, line)) return 0;
    auto* l = static_cast<ListThing*>(list.Get());
    if (k == VK_NUMBER) {
      if (!l->PutElem(KdvInt32(index->ToDouble()), value)) return 0;
    } else {
      TextOf key(index.Get());
      l->PutKeyed(key.Text(), value);
    }
    // What was changed is a copy, so it has to be stored back. For a nested element the inner list
    // is read as a copy, changed, and then assigned to its place in the outer list.
    if (own == 1) Child(0)->Assign(l);
    return 1;
  }
  // The charge comes before the call, so a spent budget leaves the target unchanged.
  if (!SpendCopy(interp, list.Get(), line)) return 0;
  if (k == VK_NUMBER) return list->SetElem(KdvInt32(index->ToDouble()), value, Child(0));
  if (k == VK_STRING) return list->SetKeyed(index.Get(), value, Child(0));
  Report("improper index type");
  return 0;
}

// ---- $name, #list, place values, new, delete

IndirNameThing::IndirNameThing(KdvInterp* in, int32_t ln, KdvRef* a) : KdvNode(in, ln, 1, &a) {}
KDV_CLONE(IndirNameThing, interp, line, nullptr)
void IndirNameThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "IndirName"); }

KdvRef* IndirNameThing::Eval() {
  KDV_DEEP();
  char name[256];
  NameOf(Child(0), name);
  // The variable's value: a variable stored into a variable (v = $"v") would
  // hold itself.
  KdvRef* g = interp->LookupGlobal(name);
  return IsContainer(g) ? static_cast<ContainerObThing*>(g)->Held() : g;
}

ListCountThing::ListCountThing(KdvInterp* in, int32_t ln, KdvRef* a) : KdvNode(in, ln, 1, &a) {}
KDV_CLONE(ListCountThing, interp, line, nullptr)
void ListCountThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ListCount"); }

KdvRef* ListCountThing::Eval() {
  KDV_DEEP();
  double x;
  int32_t ln;
  if (numKind_[0] == 4 && interp->stepBudget < 0 && !var_[0]->BareNumber(x, ln)) {
    // A variable's list is counted without its copy.
    KdvRef* held = var_[0]->Held();
    if (CopiesToItself(held)) return NewDoubleThing(interp, held->Count(), line);
  }
  KdvHold v(Child(0) ? Child(0)->Eval() : nullptr);
  const int32_t n = v ? v->Count() : 0;
  return NewDoubleThing(interp, n, line);
}

EvalThing::EvalThing(KdvInterp* in, int32_t ln, KdvRef* p) : KdvNode(in, ln, 1, &p) {}
KDV_CLONE(EvalThing, interp, line, nullptr)
void EvalThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Eval"); }

// Evaluates twice: the child gives the stored value, and that value's own Eval gives what is
// handed out, which for a list is a copy.
KdvRef* EvalThing::Eval() {
  if (numKind_[0] == 3) {
    // A variable: a value that is not a list evaluates to itself.
    KdvRef* held = var_[0]->Held();
    double x;
    if (!held || PlainNumber(held, x) || held->Kind() == VK_STRING) return held;
  }
  KDV_DEEP();
  if (!Child(0)) return nullptr;
  KdvHold first(Child(0)->Eval());
  if (!first) return nullptr;
  if (!SpendCopy(interp, first.Get(), line)) return nullptr;
  // Checked before the copying Eval below, which recurses once for each level.
  if (first->Kind() == VK_LIST && TooDeep(first.Get())) {
    Report("Recursion too deep");
    return nullptr;
  }
  KdvRef* second = first->Eval();
  // A value that evaluates to itself is detached, not released, so it outlives this hold.
  if (second == first.Get()) return first.Detach();
  // A different result is held before the first value goes, which may own it.
  KdvHold keep(second);
  first = KdvHold();
  return keep.Detach();
}

OperatorNewThing::OperatorNewThing(KdvInterp* in, int32_t ln, KdvRef* p) : KdvNode(in, ln, 1, &p) {}
KDV_CLONE(OperatorNewThing, interp, line, nullptr)
void OperatorNewThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "OperatorNew"); }

KdvRef* OperatorNewThing::Eval() {
  KDV_DEEP();
  KdvHold first(Child(0) ? Child(0)->Eval() : nullptr);
  if (!first) {
    Report("Operator new not supported for this object");
    return nullptr;
  }
  KdvHold keep(first->NewElem());
  first = KdvHold();
  return keep.Detach();
}

OperatorDeleteThing::OperatorDeleteThing(KdvInterp* in, int32_t ln, KdvRef* p) : KdvNode(in, ln, 1, &p) {}
KDV_CLONE(OperatorDeleteThing, interp, line, nullptr)
void OperatorDeleteThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "OperatorDelete"); }

KdvRef* OperatorDeleteThing::Eval() {
  KDV_DEEP();
  KdvHold v(Child(0) ? Child(0)->Eval() : nullptr);
  // A value of nothing is passed over silently; the message is for a value whose Delete answers
  // false.
  if (v && !v->Delete()) Report("Can't delete this type of object");
  return nullptr;
}

// ---- statement lists and locals

StmtListThing::StmtListThing(KdvInterp* in, int32_t ln) : KdvNode(in, ln, 0, nullptr) {}
KDV_CLONE(StmtListThing, interp, line)
void StmtListThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "StmtList"); }

namespace {
// Memory ran out in a statement: what it held is freed by now; the run stops.
__attribute__((noinline, cold)) void OutOfMemory(KdvRef* statement) {
  KdvInterp* in = statement->Interp();
  if (!in) return;
  // Reporting can itself run out of memory. The error is then only counted, which is enough to
  // stop the statement lists.
  try {
    in->RunTimeError("Out of memory", statement->Line());
  } catch (const std::bad_alloc&) {
    ++in->errors;
  }
  // The count must end above 0, or the list would go on with its next statement.
  if (in->errors == 0) ++in->errors;
}

// Runs a statement, its value unused; if and return have none.
inline void RunStatement(KdvRef* c) {
  // The catch surrounds a single statement, so unwinding drops that statement's holds while the
  // list above ends normally and puts its locals back.
  try {
    switch (c->NodeTag()) {
      case kTagIf: static_cast<IfElseThing*>(c)->Eval(); break;
      case kTagFlow: static_cast<CtlFlowThing*>(c)->Eval(); break;
      case kTagAssign: static_cast<AssgnOpThing*>(c)->Step(); break;
      default: KdvHold r(c->Eval());
    }
  } catch (const std::bad_alloc&) {
    OutOfMemory(c);
  }
}

// Puts back the variables made local since the save list had depth entries.
void RestoreLocals(KdvInterp* interp, int32_t depth) {
  // Newest first, so a name declared local twice ends with its oldest value: with 1 saved and then
  // 2, it is set to 2 and then to 1. The entry owns its name and value, which are freed here.
  while (interp->localSaves.Count() > depth) {
    const int32_t top = interp->localSaves.Count() - 1;
    KdvInterp::LocalSave s = interp->localSaves[top];
    interp->localSaves.SetCount(top);
    interp->LookupGlobal(s.name)->Assign(s.value);
    std::free(s.name);
    if (s.value) s.value->Release();
  }
}
}  // namespace

KdvRef* StmtListThing::Eval() {
  KDV_DEEP();
  RunAll();
  return nullptr;
}

// Runs the statements until one sets flow or an error, then puts back the locals declared since
// the start, after an early stop too. As the loops read it, flow 1 goes on with the next turn, 2
// leaves the loop, and 3 leaves it but stays set until the function call ends; 10 and above are
// not cleared there either.
__attribute__((always_inline)) inline void StmtListThing::RunAll() {
  // exit and the quit requests (10 and above) stay set.
  if (interp->flow < 10) interp->flow = 0;
  const int32_t depth = interp->localSaves.Count();
  const int32_t n = children.Count();
  for (int32_t i = 0; i < n; ++i) {
    if (interp->flow != 0 || interp->errors != 0) break;
    KdvRef* c = children[i];
    if (!c) continue;
    RunStatement(c);
  }
  if (interp->localSaves.Count() > depth) RestoreLocals(interp, depth);
}

// The same for a list of one statement, without the loop; children[0] must exist.
__attribute__((always_inline)) inline void StmtListThing::RunOne() {
  if (interp->flow < 10) interp->flow = 0;
  if (interp->flow != 0 || interp->errors != 0) return;
  KdvRef* c = children[0];
  if (!c) return;
  const int32_t depth = interp->localSaves.Count();
  RunStatement(c);
  if (interp->localSaves.Count() > depth) RestoreLocals(interp, depth);
}

void KdvNode::RunChild(int32_t i) {
  // The child must not be null and i must be below 4; callers test for null first.
  KdvRef* c = kid_[i];
  if (numKind_[i] == 7)
    static_cast<StmtListThing*>(c)->Run();
  else
    KdvHold r(c->Eval());
}

LocalDefThing::LocalDefThing(KdvInterp* in, int32_t ln, KdvRef* names) : KdvNode(in, ln, 1, &names) {}
KDV_CLONE(LocalDefThing, interp, line, nullptr)
void LocalDefThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "LocalDef"); }

// Opens no scope of its own: the statement list it stands in puts the old values back when it
// ends. Until then the global itself is changed, so functions called meanwhile see the local
// value.
KdvRef* LocalDefThing::Eval() {
  KdvRef* names = Child(0);
  if (!names) return nullptr;
  for (int32_t i = 0; i < names->ChildCount(); ++i) {
    char name[256];
    NameOf(names->GetChild(i), name);
    KdvRef* g = interp->LookupGlobal(name);
    KdvRef* old = IsContainer(g) ? static_cast<ContainerObThing*>(g)->Held() : g->Eval();
    // The save owns the copy of the name and a reference to the old value; RestoreLocals frees
    // both.
    interp->localSaves.Append({HeapCopy(name), old ? old->AddRef() : nullptr});
    g->Assign(nullptr);
  }
  return nullptr;
}

OutputterThing::OutputterThing(KdvInterp* in, int32_t ln, KdvRef* e) : KdvNode(in, ln, 1, &e) {}
KDV_CLONE(OutputterThing, interp, line, nullptr)
void OutputterThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "Outputter"); }

KdvRef* OutputterThing::Eval() {
  KDV_DEEP();
  if (!Child(0)) return nullptr;
  // A statement whose value failed writes nothing of it.
  const int32_t errors = interp->errors;
  KdvHold v(ConcatOperand(Child(0)));
  if (interp->errors != errors) return nullptr;
  TextOf t(v.Get());
  if (t.Text() && interp->output.file) std::fwrite(t.Text(), 1, std::strlen(t.Text()), interp->output.file);
  return nullptr;
}

// ---- loops

ForLoopThing::ForLoopThing(KdvInterp* in, int32_t ln, KdvRef* a, KdvRef* c, KdvRef* s, KdvRef* b)
    : KdvNode(in, ln, 4, std::initializer_list<KdvRef*>{a, c, s, b}.begin()) {}
KDV_CLONE(ForLoopThing, interp, line, nullptr, nullptr, nullptr, nullptr)
void ForLoopThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ForLoop"); }

KdvRef* ForLoopThing::Eval() {
  KDV_DEEP();
  if (interp->flow < 10) interp->flow = 0;
  if (KdvRef* init = Child(0)) {
    if (init->NodeTag() == kTagAssign)
      static_cast<AssgnOpThing*>(init)->Step();
    else
      KdvHold r(init->Eval());
  }
  // A comparison of numbers tested and a variable counted in place.
  auto* cmp = numKind_[1] == 1 && kid_[1]->NodeTag() == kTagCompare ? static_cast<CompareOpThing*>(kid_[1]) : nullptr;
  // The shapes of the children are looked up once before the loop, so a turn needs only pointer
  // tests to choose its path.
  auto* incr = kid_[2] && kid_[2]->NodeTag() == kTagIncr ? static_cast<IncrOpThing*>(kid_[2]) : nullptr;
  ContainerObThing* counter = incr ? incr->Counter() : nullptr;
  int32_t counterLine;
  auto* body = numKind_[3] == 7 ? static_cast<StmtListThing*>(kid_[3]) : nullptr;
  // A body of one assignment runs it directly, as its list would (an
  // assignment leaves no locals).
  KdvRef* single = body && body->ChildCount() == 1 ? body->GetChild(0) : nullptr;
  if (single && single->NodeTag() != kTagAssign) single = nullptr;
  for (;;) {
    if (cmp) {
      double t;
      // When Test answers false the operands hold no numbers at the moment and the general truth
      // decides. This is asked anew on each turn, as a variable may change its kind.
      if (cmp->Test(t) ? t == 0.0 : !ChildTruth(1)) break;
    } else if (Child(1) && !ChildTruth(1)) {
      break;
    }
    // Tested after the condition, since that may have called a function which failed or asked to
    // quit.
    if (interp->errors || interp->flow >= 10) break;
    // One step a turn lets the host poll and stop even a loop with an empty body.
    if (!Spend(interp, 1, line)) break;
    if (single) {
      interp->flow = 0;  // below 10 here
      RunStatement(single);
    } else if (body) {
      body->Run();
    } else if (Child(3)) {
      RunChild(3);
    }
    if (interp->errors) break;
    // 2 ends this loop and is cleared, so the enclosing list goes on. 3 and the quit requests stay
    // set for the levels above. 1 is cleared and the step expression still runs.
    if (interp->flow == 2) {
      interp->flow = 0;
      break;
    }
    if (interp->flow == 3 || interp->flow >= 10) break;
    if (interp->flow == 1) interp->flow = 0;
    double c;
    // Only while the variable holds a bare number; otherwise the step node deals with objects and
    // conversion.
    if (counter && counter->BareNumber(c, counterLine)) {
      counter->PutNumber((incr->kind == 0 || incr->kind == 2) ? c + 1 : c - 1, incr->Line());
    } else if (KdvRef* step = Child(2)) {
      if (step->NodeTag() == kTagIncr)
        static_cast<IncrOpThing*>(step)->Step();
      else if (step->NodeTag() == kTagAssign)
        static_cast<AssgnOpThing*>(step)->Step();
      else
        KdvHold r(step->Eval());
    }
    if (interp->errors) break;
  }
  return nullptr;
}

ForEachLoopThing::ForEachLoopThing(KdvInterp* in, int32_t ln, KdvRef* v, KdvRef* l, KdvRef* b)
    : KdvNode(in, ln, 3, std::initializer_list<KdvRef*>{v, l, b}.begin()) {}
KDV_CLONE(ForEachLoopThing, interp, line, nullptr, nullptr, nullptr)
void ForEachLoopThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ForEachLoop"); }

KdvRef* ForEachLoopThing::Eval() {
  KDV_DEEP();
  if (interp->flow < 10) interp->flow = 0;
  if (!Child(1) || !Child(0)) return nullptr;
  // The collection is held and counted once, so replacing its variable in the body does not free
  // it, and elements added beyond that count are not visited.
  KdvHold coll(Child(1)->Eval());
  if (!coll) return nullptr;
  const int32_t n = coll->Count();
  for (int32_t i = 1; i <= n; ++i) {
    if (!Spend(interp, 1, line)) break;
    KdvHold held(coll->GetElem(i, line));
    KdvRef* e = held.Get();
    Child(0)->Assign(e);
    if (interp->errors) break;
    // The loop variable is set even to a deleted element, but the body is skipped for it.
    if (e && e->IsDeleted()) continue;
    if (Child(2)) RunChild(2);
    if (interp->errors) break;
    if (interp->flow == 3 || interp->flow >= 10) break;
    if (interp->flow == 2) {
      interp->flow = 0;
      break;
    }
    if (interp->flow == 1) interp->flow = 0;
  }
  return nullptr;
}

// ---- break, continue, return

CtlFlowThing::CtlFlowThing(KdvInterp* in, int32_t ln, int32_t c, KdvRef* v) : KdvNode(in, ln, 1, &v), code(c) {}
KDV_CLONE(CtlFlowThing, interp, line, code, nullptr)
void CtlFlowThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "CtlFlow %d", code); }

// Not guarded: its value's node is.
__attribute__((always_inline)) inline KdvRef* CtlFlowThing::Eval() {
  if (Child(0)) {
    // The return fields are cleared first and filled after the value has been evaluated, because
    // that may call functions which use the same fields.
    if (interp->returnValue) interp->returnValue->Release();
    interp->returnValue = nullptr;
    interp->returnIsNum = false;
    KdvRef* v;
    if (numKind_[0] == 1 || numKind_[0] == 4 || numKind_[0] == 6) {
      double x;
      int32_t ln;
      if (KdvEvalNum(kid_[0], x, ln, v)) {
        // Made an object only should a caller want one.
        if (interp->returnValue) interp->returnValue->Release();
        interp->returnValue = nullptr;
        // returnIsNum tells which form applies: a bare number in returnNum, or an object in
        // returnValue with its own reference.
        interp->returnIsNum = true;
        interp->returnNum = x;
        interp->returnNumLine = ln;
        v = nullptr;
      }
    } else {
      v = Child(0)->Eval();
    }
    if (v) {
      interp->returnValue = v->AddRef();
      interp->returnIsNum = false;
    }
  }
  // A quit request raised while the value was evaluated outranks the return.
  if (interp->flow < 10) interp->flow = code;
  return nullptr;
}

// ---- if

IfElseThing::IfElseThing(KdvInterp* in, int32_t ln, KdvRef* c, KdvRef* t, KdvRef* e, KdvRef* o)
    : KdvNode(in, ln, 4, std::initializer_list<KdvRef*>{c, t, e, o}.begin()) {}
KDV_CLONE(IfElseThing, interp, line, nullptr, nullptr, nullptr, nullptr)
void IfElseThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "IfElse"); }

KdvRef* IfElseThing::Eval() {
  KDV_DEEP();
  if (Child(0) && ChildTruth(0)) {
    if (Child(1)) RunChild(1);
    return nullptr;
  }
  // A condition that failed can read as false; no other branch may run then.
  if (interp->errors) return nullptr;
  if (KdvRef* list = Child(2)) {
    // The list alternates condition and body; testing i + 1 keeps a trailing odd child from being
    // taken for a pair.
    for (int32_t i = 0; i + 1 < list->ChildCount(); i += 2) {
      KdvRef* c = list->GetChild(i);
      if (!c) continue;
      if (KdvTruth(c)) {
        if (KdvRef* body = list->GetChild(i + 1)) KdvHold r(body->Eval());
        return nullptr;
      }
      if (interp->errors) return nullptr;
    }
  }
  if (Child(3)) RunChild(3);
  return nullptr;
}

// ---- function bodies as flat operations
//
// A function's body is turned, on its first call, into a list of operations
// over a few value registers: statement lists, if, return, number operators,
// variable reads and calls of script functions by name run from the list
// without walking the tree or growing the native stack; every other statement
// and expression is handed to its node. Each operation does what the node it
// comes from does, in the same order.

namespace {

constexpr int32_t kFlatRegs = 8;    // value registers of one call
constexpr int32_t kFlatLists = 8;   // statement lists nested in one body
constexpr int32_t kFlatDepth = 48;  // expression nesting compiled

// A register: nothing, a value with the register's reference, or a plain
// number without its object.
struct FlatVal {
  // FlatSet and FlatSetNum fill these; num and line have a meaning only while isNum is set, and
  // obj is then null.
  KdvRef* obj;
  double num;
  int32_t line;
  bool isNum;
};

// A number operand: a constant, a variable's number or a node's NumEval.
struct FlatNum {
  uint8_t kind;  // 0 constant, 1 variable, 2 node
  double k;
  KdvRef* p;
};

enum FlatCode : uint8_t {
  kFListBegin,    // a: list slot
  kFListEnd,      // a: list slot
  kFCheck,        // to jump when flow or errors are set
  kFJump,
  kFJumpCheck,    // to op2 when flow or errors are set, else to jump
  kFJumpIfErrors,
  kFJumpIfFalse,  // sub 0 compare x, y; 1 the truth of x; 2 node only; to op2
                  // instead when the number path (no side effects) decided
  kFStmt,         // node run as a statement
  kFBody,         // node evaluated, its value dropped
  kFRetBegin,
  kFRetSet,       // a: register; op: flow code
  kFRetVar,       // return of variable x.p read through node
  kFRetNum,       // return of a kFNum value (sub as there)
  kFFlow,         // op: flow code
  kFLoadObj,      // a = node itself
  kFLoadNum,      // a = the number k at line
  kFLoadVar,      // a = variable x.p read through node
  kFLoadNil,
  kFEval,         // a = node's Eval
  kFNum,          // a = sub 0 x op y; 1 x compared with y; 2 node's NumEval; else node's Eval
  kFBinary,       // a = a op a + 1 (node a BinryOpThing)
  kFCallBegin,    // node a FunctionCallThing; to jump (a set) unless its fast path applies
  kFCall,         // a = call with n arguments from register a on
  kFCallNum,      // a = call (kFCallBegin's checks) of one argument, node2 a kFNum value
  kFEnd,          // the body's list ends (slot 0)
};

struct FlatOp {
  uint8_t code = kFEnd;
  uint8_t sub = 0;
  int16_t a = 0;
  int16_t n = 0;
  // An index into the operation list, filled in by Patch once the target is known.
  int32_t jump = 0;
  int32_t op = 0;
  // A second jump target; for kFRetNum it is the flow code, as op holds the operator there.
  int32_t op2 = 0;
  int32_t line = 0;
  KdvRef* node = nullptr;
  KdvRef* node2 = nullptr;  // kFCallNum: the argument
  int32_t line2 = 0;
  FlatNum x{}, y{};
};

__attribute__((always_inline)) inline bool FlatFetch(const FlatNum& o, double& out) {
  switch (o.kind) {
    case 0: out = o.k; return true;
    case 1: return static_cast<ContainerObThing*>(o.p)->HeldNumber(out);
    default: return KdvNumEval(o.p, out);
  }
}

// The number of a pure number operation (sub 0 arithmetic, 1 comparison,
// else the whole expression); false when an operand holds no number.
__attribute__((always_inline)) inline bool FlatNumOf(const FlatOp& op, double& v) {
  double x, y;
  if (op.sub != 0 && op.sub != 1) return KdvNumEval(op.node, v);
  if (!FlatFetch(op.x, x) || !FlatFetch(op.y, y)) return false;
  v = op.sub == 0 ? ArithOf(op.op, x, y) : CompareNumbers(op.op, x, y) ? 1.0 : 0.0;
  return true;
}

inline void FlatSet(FlatVal& d, KdvRef* v) {
  d.isNum = false;
  // The register gets a reference of its own; the operation that uses up the register must release
  // it or move it on.
  d.obj = v ? v->AddRef() : nullptr;
}

inline void FlatSetNum(FlatVal& d, double v, int32_t line) {
  d.isNum = true;
  d.obj = nullptr;
  d.num = v;
  d.line = line;
}

}  // namespace

class KdvFlat {
 public:
  std::vector<FlatOp> ops;
  void Run(KdvInterp* in);

 private:
  // The call of f's function with the arguments (their references move here),
  // its value into d.
  __attribute__((always_inline)) static inline void Invoke(KdvInterp* in, FunctionCallThing* f, KdvRef** argv,
                                                           KdvNumArgs& nums, int32_t n, int32_t line, FlatVal& d);
};

// ---- functions

FunctionDefThing::FunctionDefThing(KdvInterp* in, int32_t ln, KdvRef* p, KdvRef* b)
    : KdvNode(in, ln, 2, std::initializer_list<KdvRef*>{p, b}.begin()) {
  scriptFunction_ = true;
}
KDV_CLONE(FunctionDefThing, interp, line, nullptr, nullptr)
void FunctionDefThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "FunctionDef"); }
KdvRef* FunctionDefThing::Eval() { return ReturnSelf(); }

KdvRef* FunctionDefThing::Call(const char*, Tab<KdvRef*>& args, int32_t ln) {
  return Invoke(args.Data(), args.Count(), ln);
}

// The route through an argument array: no bare numbers come in, and InvokeAs<false> makes an
// object of a number result, so the three outputs go unused.
KdvRef* FunctionDefThing::Invoke(KdvRef* const* args, int32_t count, int32_t ln) {
  double x;
  int32_t xl;
  bool isNum;
  return InvokeAs<false>(args, count, nullptr, ln, x, xl, isNum);
}

template <bool kNum>
__attribute__((always_inline)) inline KdvRef* FunctionDefThing::InvokeAs(KdvRef* const* args, int32_t count, const KdvNumArgs* nums, int32_t ln,
                                   double& out, int32_t& outLine, bool& isNum) {
  // Parameters are ordinary globals: their old values are put aside, the arguments written in, the
  // body run and the old values put back. That makes recursion work, since f(2) called inside f(3)
  // saves the 3 and returns it to the parameter afterwards; functions called from the body see the
  // parameters too. With kNum, a plain number result comes back in out with isNum set and no
  // object.
  isNum = false;
  if (paramCount_ < 0) paramCount_ = Child(0) ? Child(0)->ChildCount() : 0;
  const int32_t n = paramCount_;
  if (count != n) {
    interp->RunTimeError("Wrong number of arguments supplied", ln);
    return nullptr;
  }
  // A call costs a step even with an empty body, so endless recursion also uses up a budget.
  if (!Spend(interp, 1, ln)) return nullptr;
  if (interp->returnValue) interp->returnValue->Release();
  interp->returnValue = nullptr;
  interp->returnIsNum = false;
  // The parameters' globals are looked up on the first call and kept. Without parameters the
  // counts agree at once and the lookup is skipped, which is why n == 0 is tested beside varsOnly_
  // below.
  if (globals_.Count() != n) LookUpParams();
  // Keeps the body alive should the function be replaced while it runs.
  KdvHold self(this);
  if (varsOnly_ || n == 0) {
    // Parameters that are all variables, at most four (or none): saved in place.
    ContainerObThing::Slot saved[4];
    // Bit i says that argument i is a bare number in nums, and args[i] is then not used. With two
    // arguments, mask 2 means that only the second is one.
    const uint32_t numMask = nums ? nums->mask : 0;
    for (int32_t i = 0; i < n; ++i) {
      ContainerObThing* c = vars_[i];
      // The old value's reference moves from the variable to the save.
      saved[i] = c->Take();
      if ((numMask >> i) & 1)
        c->PutNumber(nums->value[i], nums->line[i]);
      else if (args[i])
        c->Exchange(args[i]->AddRef());
    }
    if (flat_)
      flat_->Run(interp);
    else
      RunBody();
    for (int32_t i = 0; i < n; ++i) {
      ContainerObThing* c = vars_[i];
      // The body may have assigned the parameter, so what is released is its present value; the
      // caller's argument has a reference of its own.
      ContainerObThing::Slot now = c->Take();
      if (now.value) now.value->Release();
      c->Put(saved[i]);
    }
  } else {
    BindAndRun(args, nums);
  }
  KdvInterp* in = interp;
  KdvHold result;
  double plain;
  const int32_t rk = !in->returnValue ? -1 : in->returnValue->IsPlainNumber() ? VK_NUMBER : in->returnValue->Kind();
  if (in->returnIsNum) {
    in->returnIsNum = false;
    if constexpr (kNum) {
      isNum = true;
      out = in->returnNum;
      outLine = in->returnNumLine;
    } else {
      result = KdvHold(NewDoubleThing(in, in->returnNum, in->returnNumLine));
    }
  } else if (rk == VK_STRING || (rk == VK_NUMBER && PlainNumber(in->returnValue, plain))) {
    // Texts and numbers never change: the value itself serves as its copy.
    result = KdvHold(in->returnValue);
  } else if (in->returnValue && SpendCopy(in, in->returnValue, ln)) {
    // Other values are cloned, so the caller cannot change a list that a variable still holds.
    result = KdvHold(in->returnValue->Clone());
  }
  if (in->returnValue) in->returnValue->Release();
  in->returnValue = nullptr;
  // A return ends here; 10 and above pass on to the caller.
  if (in->flow < 10) in->flow = 0;
  // The value may belong to this function's tree, which goes with the last
  // reference (the function replaced while it ran): it is held until then.
  self = KdvHold();
  return result.Detach();
}

void FunctionDefThing::LookUpParams() {
  KdvRef* params = Child(0);
  const int32_t n = paramCount_;
  globals_.SetCount(0);
  containers_.SetCount(0);
  for (int32_t i = 0; i < n; ++i) {
    char name[256];
    NameOf(params->GetChild(i), name);
    globals_.Append(interp->LookupGlobal(name));
    containers_.Append(IsContainer(globals_[i]) ? static_cast<ContainerObThing*>(globals_[i]) : nullptr);
  }
  // The in-place route needs at most four parameters, the size of its saved array, and a variable
  // behind each of them.
  varsOnly_ = n <= 4;
  for (int32_t i = 0; i < n; ++i) {
    if (!containers_[i]) varsOnly_ = false;
    if (i < 4) vars_[i] = containers_[i];
  }
}

// The same binding for more than four parameters, or for a name whose global is something other
// than a variable; such a global is saved and set through Eval and Assign.
void FunctionDefThing::BindAndRun(KdvRef* const* args, const KdvNumArgs* nums) {
  const int32_t n = paramCount_;
  std::unique_ptr<ContainerObThing::Slot[]> saved(new ContainerObThing::Slot[static_cast<size_t>(n > 0 ? n : 1)]);
  // Arguments given as plain numbers (nums) go to variables without objects.
  const uint32_t numMask = nums ? nums->mask : 0;
  for (int32_t i = 0; i < n; ++i) {
    // The mask has 32 bits, and a shift by 32 or more would be undefined.
    const bool bare = i < 32 && ((numMask >> i) & 1);
    if (ContainerObThing* c = containers_[i]) {
      saved[i] = c->Take();
      if (bare)
        c->PutNumber(nums->value[i], nums->line[i]);
      else if (args[i])
        c->Exchange(args[i]->AddRef());
      continue;
    }
    KdvRef* g = globals_[i];
    KdvRef* old = g->Eval();
    saved[i] = {old ? old->AddRef() : nullptr, 0.0, 0, false};
    if (bare) {
      KdvHold v(NewDoubleThing(interp, nums->value[i], nums->line[i]));
      g->Assign(v.Get());
    } else {
      g->Assign(args[i]);
    }
  }
  RunBody();
  for (int32_t i = 0; i < n; ++i) {
    if (ContainerObThing* c = containers_[i]) {
      ContainerObThing::Slot now = c->Take();
      if (now.value) now.value->Release();
      c->Put(saved[i]);
      continue;
    }
    globals_[i]->Assign(saved[i].value);
    if (saved[i].value) saved[i].value->Release();
  }
}

FunctionCallThing::FunctionCallThing(KdvInterp* in, int32_t ln, KdvRef* n, KdvRef* a, KdvRef* o)
    : KdvNode(in, ln, 3, std::initializer_list<KdvRef*>{n, a, o}.begin()) {}
KDV_CLONE(FunctionCallThing, interp, line, nullptr, nullptr, nullptr)
void FunctionCallThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "FunctionCall"); }

KdvRef* FunctionCallThing::Eval() {
  double x;
  int32_t ln;
  bool isNum;
  return Run<false>(x, ln, isNum);
}

__attribute__((always_inline)) inline bool FunctionCallThing::EvalNum(double& out, int32_t& ln, KdvRef*& boxed) {
  bool isNum;
  boxed = Run<true>(out, ln, isNum);
  return isNum;
}

template <bool kNum>
KdvRef* FunctionCallThing::Run(double& out, int32_t& ln, bool& isNum) {
  isNum = false;
  KDV_DEEP();
  // This route needs the callee's global, which EvalGeneral looks up, so a node's first evaluation
  // takes the general way.
  if (global_ && globalIsContainer_ && !Child(2)) {
    // A script function by name: arguments in place, no argument array.
    auto* var = static_cast<ContainerObThing*>(global_);
    KdvRef* held = var->Held();
    if (argCount_ < 0) {
      KdvRef* list = Child(1);
      const int32_t count = list ? list->ChildCount() : 0;
      // 9 stands for more than eight, which the arrays below cannot take; such a call goes to
      // EvalGeneral.
      argCount_ = count <= 8 ? count : 9;
      for (int32_t i = 0; i < count && i < 8; ++i) {
        KdvRef* a = list->GetChild(i);
        argNodes_[i] = a;
        // Operators whose value, when a plain number, is a new number at their line.
        const std::type_info* t = a ? &typeid(*a) : nullptr;
        argNumeric_[i] = t && (*t == typeid(BinryOpThing) || *t == typeid(CompareOpThing) ||
                               *t == typeid(CondOpThing) || *t == typeid(UnryOpThing));
      }
    }
    const int32_t n = argCount_;
    if (held && held->IsScriptFunction() && n <= 8) {
      KdvRef* argv[8];
      KdvNumArgs nums;
      nums.mask = 0;
      for (int32_t i = 0; i < n; ++i) {
        KdvRef* a = argNodes_[i];
        KdvRef* v;
        // NumEval changes nothing, so an argument that gives no number can be evaluated normally
        // right after. Arguments are worked out from left to right.
        if (argNumeric_[i] && KdvNumEval(a, nums.value[i])) {
          // A plain number: made an object only should the callee want one.
          nums.mask |= 1u << i;
          nums.line[i] = a->Line();
          argv[i] = nullptr;
          continue;
        }
        v = a ? a->Eval() : nullptr;
        // argv owns a reference to each argument object until the loop at the end releases it.
        argv[i] = v ? v->AddRef() : nullptr;
      }
      // The arguments may have replaced the function.
      held = var->Held();
      KdvHold result;
      if (held && held->IsScriptFunction()) {
        result = KdvHold(static_cast<FunctionDefThing*>(held)->InvokeAs<kNum>(argv, n, &nums, line, out, ln, isNum));
      } else {
        // Another kind of callee takes only objects, so the bare numbers get theirs now.
        for (int32_t i = 0; i < n; ++i)
          if ((nums.mask >> i) & 1) argv[i] = NewDoubleThing(interp, nums.value[i], nums.line[i])->AddRef();
        result = KdvHold(CallOther(held, argv, n));
      }
      for (int32_t i = 0; i < n; ++i)
        if (argv[i]) argv[i]->Release();
      return result.Detach();
    }
  }
  return EvalGeneral();
}

// Used when the arguments were ready but the variable no longer holds a script function. The
// arguments stay owned by the caller.
KdvRef* FunctionCallThing::CallOther(KdvRef* held, KdvRef* const* argv, int32_t n) {
  if (!held) {
    char text[320];
    std::snprintf(text, sizeof text, "Call to an undefined function '%s'\n", CalleeName());
    Report(text);
    return nullptr;
  }
  Tab<KdvRef*> args;
  for (int32_t i = 0; i < n; ++i) args.Append(argv[i]);
  return held->Call(CalleeName(), args, line);
}

KdvRef* FunctionCallThing::EvalGeneral() {
  char buffer[256];
  const char* name = buffer;
  if (Child(0) && Child(0)->TokenCode() == kTokenIdent && Child(0)->Kind() == VK_IDENT)
    name = static_cast<IdentThing*>(Child(0))->Name();
  else
    NameOf(Child(0), buffer);
  KdvHold object;
  KdvRef* callee;
  if (Child(2)) {
    object = KdvHold(Child(2)->Eval());
    callee = object.Get();
  } else {
    // A name's first global never changes once made.
    if (!global_) {
      global_ = interp->LookupGlobal(name);
      globalIsContainer_ = IsContainer(global_);
      name_ = name;
    }
    callee = global_;
  }
  // Such a callee is given the argument nodes themselves, unevaluated. No reference is added for
  // them, so none is released below.
  const int32_t refArgs = callee ? callee->TakesRefArgs() : 0;
  // Argument arrays are kept for the next call (recursion takes several).
  Tab<KdvRef*> args;
  if (!spare_.empty()) {
    // Moved out, not shared: a nested call through the same node finds another array or makes a
    // new one.
    args = std::move(spare_.back());
    spare_.pop_back();
    args.SetCount(0);
  }
  KdvRef* list = Child(1);
  const int32_t n = list ? list->ChildCount() : 0;
  for (int32_t i = 0; i < n; ++i) {
    KdvRef* a = list->GetChild(i);
    if (!a)
      args.Append(nullptr);
    else if (refArgs)
      args.Append(a);
    else {
      KdvRef* v = a->Eval();
      args.Append(v ? v->AddRef() : nullptr);
    }
  }
  KdvHold result;
  if (!callee) {
    Report("Call to a non-function");
  } else if ((Child(2) ? IsContainer(callee) : globalIsContainer_) &&
             !static_cast<ContainerObThing*>(callee)->Held()) {
    char text[320];
    std::snprintf(text, sizeof text, "Call to an undefined function '%s'\n", name);
    Report(text);
  } else {
    result = KdvHold(callee->Call(name, args, line));
  }
  if (!refArgs)
    for (int32_t i = 0; i < args.Count(); ++i)
      if (args[i]) args[i]->Release();
  // At most 64 arrays are kept. Their entries may point to freed values by now, which is why the
  // next user sets the count to 0.
  if (spare_.size() < 64) spare_.push_back(std::move(args));
  object = KdvHold();
  return result.Detach();
}

// Writes a body's operations in one pass. Forward jumps are emitted open and closed by Patch when
// their target is reached. Expressions use the registers like a stack: the result lands in the
// register asked for, and the operands are worked out from there upwards. Once ok is false the
// list must be dropped, and the tree is run instead.
class KdvFlatCompiler {
 public:
  explicit KdvFlatCompiler(KdvFlat& out) : ops_(out.ops) {}
  bool ok = true;

  int32_t Emit(const FlatOp& op) {
    ops_.push_back(op);
    return static_cast<int32_t>(ops_.size()) - 1;
  }
  int32_t Here() const { return static_cast<int32_t>(ops_.size()); }

  // Jumps to a check: a jump does the check itself; an if-statement's own
  // condition decided by numbers alone changed nothing it checks, so skips it.
  void Peephole() {
    for (FlatOp& o : ops_) {
      // jump is 0 in operations that do not jump, so this index is valid for them too.
      const FlatOp& to = ops_[static_cast<size_t>(o.jump)];
      if (o.code == kFJumpIfFalse) o.op2 = o.n == 1 && to.code == kFCheck ? o.jump + 1 : o.jump;
      if (o.code == kFJump && to.code == kFCheck) {
        // For a jump at 5 to a check at 9 that itself goes to 20, the new operation tests flow and
        // errors and goes to 20 when one is set, else to 10.
        o.code = kFJumpCheck;
        o.op2 = to.jump;
        o.jump = o.jump + 1;
      }
    }
  }
  // The target is the operation that will be emitted next.
  void Patch(int32_t at) { ops_[static_cast<size_t>(at)].jump = Here(); }
  static FlatOp Op(uint8_t code, KdvRef* node = nullptr, int32_t a = 0) {
    FlatOp o;
    o.code = code;
    o.node = node;
    o.a = static_cast<int16_t>(a);
    o.line = node ? node->Line() : 0;
    return o;
  }

  // A body: a statement list, else a node evaluated.
  void Body(KdvRef* b) {
    if (typeid(*b) == typeid(StmtListThing))
      List(b);
    else
      Emit(Op(kFBody, b));
  }

  // A statement list: its start clears flow and checks before the first
  // statement (the function's body list starts where the run does and ends
  // with kFEnd).
  void List(KdvRef* list, bool whole = false) {
    if (lists_ >= kFlatLists) {
      ok = false;
      return;
    }
    // Slots follow the nesting, so sibling lists use the same one in turn; a ninth level, counting
    // the body itself, gives up.
    const int32_t slot = lists_++;
    std::vector<int32_t> checks;
    if (!whole) checks.push_back(Emit(Op(kFListBegin, list, slot)));
    const int32_t n = list->ChildCount();
    bool first = true;
    for (int32_t i = 0; i < n; ++i) {
      KdvRef* c = list->GetChild(i);
      if (!c) continue;
      // A nested list's first statement needs no check, as kFListBegin has just made it. The whole
      // body has no kFListBegin, so there the first one is checked too.
      if (!first || whole) checks.push_back(Emit(Op(kFCheck, c)));
      first = false;
      Statement(c);
    }
    // A check that fires skips the remaining statements but still reaches the list's end
    // operation, so locals are put back on that way too.
    for (const int32_t at : checks) Patch(at);
    // Only a local declaration among the statements leaves locals to restore.
    bool locals = false;
    for (int32_t i = 0; i < n; ++i) {
      KdvRef* c = list->GetChild(i);
      if (c && typeid(*c) == typeid(LocalDefThing)) locals = true;
    }
    if (whole || locals) Emit(Op(whole ? kFEnd : kFListEnd, list, slot));
    --lists_;
  }

  void Statement(KdvRef* c) {
    const std::type_info& t = typeid(*c);
    if (t == typeid(IfElseThing) && static_cast<KdvNode*>(c)->Child(0)) {
      If(static_cast<KdvNode*>(c));
    } else if (t == typeid(CtlFlowThing)) {
      auto* s = static_cast<CtlFlowThing*>(c);
      KdvRef* v = static_cast<KdvNode*>(c)->Child(0);
      if (!v) {
        FlatOp o = Op(kFFlow, c);
        o.op = s->code;
        Emit(o);
        return;
      }
      const std::type_info& vt = typeid(*v);
      if (vt == typeid(EvalThing) && static_cast<KdvNode*>(v)->numKind_[0] == 3) {
        FlatOp o = Op(kFRetVar, v);
        o.x.kind = 1;
        o.x.p = static_cast<KdvNode*>(v)->var_[0];
        o.op = s->code;
        Emit(o);
        return;
      }
      // A literal is left to the register route, which returns its own object.
      if (vt != typeid(DoubleThing) && Pure(v, 0)) {
        FlatOp o = NumOp(v, 0);
        o.code = kFRetNum;
        o.op2 = s->code;
        Emit(o);
        return;
      }
      // kFRetBegin clears the return fields before the value runs, as that may call functions
      // using them; kFRetSet fills them afterwards.
      Emit(Op(kFRetBegin, c));
      Expr(v, 0, 0);
      FlatOp o = Op(kFRetSet, c, 0);
      o.op = s->code;
      Emit(o);
    } else {
      Emit(Op(kFStmt, c));
    }
  }

  // Lays out the condition, its body and a jump to the end. Where the false condition lands comes
  // an error check; then, for each elsif, its condition, body, jump to the end and another error
  // check; then the else body. The jumps gathered in ends are all patched to the operation after
  // the statement.
  void If(KdvNode* s) {
    std::vector<int32_t> ends;
    const int32_t no = Truth(s->Child(0));
    // The statement's own condition: flow and errors were just checked.
    ops_[static_cast<size_t>(no)].n = 1;
    if (KdvRef* then = s->Child(1)) Body(then);
    ends.push_back(Emit(Op(kFJump, s)));
    Patch(no);
    // Errors end the statement before any elsif or else.
    KdvRef* list = s->Child(2);
    if ((list && list->ChildCount() > 1) || s->Child(3)) ends.push_back(Emit(Op(kFJumpIfErrors, s)));
    if (list) {
      for (int32_t i = 0; i + 1 < list->ChildCount(); i += 2) {
        KdvRef* c = list->GetChild(i);
        if (!c) continue;
        const int32_t skip = Truth(c);
        if (KdvRef* body = list->GetChild(i + 1)) Body(body);
        ends.push_back(Emit(Op(kFJump, s)));
        Patch(skip);
        ends.push_back(Emit(Op(kFJumpIfErrors, s)));
      }
    }
    if (KdvRef* other = s->Child(3)) Body(other);
    for (const int32_t at : ends) Patch(at);
  }

  // A jump taken when the condition is false; answers its index.
  int32_t Truth(KdvRef* c) {
    // sub stays 2, which asks the node, unless the condition is built only of numbers, variables
    // and operators. A comparison is then tested on its two operands (0), another expression for
    // its truth (1).
    FlatOp o = Op(kFJumpIfFalse, c);
    o.sub = 2;
    if (Pure(c, 0)) {
      if (typeid(*c) == typeid(CompareOpThing)) {
        auto* cmp = static_cast<CompareOpThing*>(c);
        Operand(cmp->Child(0), o.x);
        Operand(cmp->Child(1), o.y);
        o.op = cmp->code;
        o.sub = 0;
      } else {
        Operand(c, o.x);
        o.sub = 1;
      }
    }
    return Emit(o);
  }

  // A value into register r (below kFlatRegs).
  void Expr(KdvRef* e, int32_t r, int32_t depth) {
    if (!e) {
      Emit(Op(kFLoadNil, nullptr, r));
      return;
    }
    const std::type_info& t = typeid(*e);
    if (t == typeid(DoubleThing)) {
      Emit(Op(kFLoadObj, e, r));
      return;
    }
    if (t == typeid(EvalThing) && static_cast<KdvNode*>(e)->numKind_[0] == 3) {
      FlatOp o = Op(kFLoadVar, e, r);
      o.x.kind = 1;
      o.x.p = static_cast<KdvNode*>(e)->var_[0];
      Emit(o);
      return;
    }
    // Past this depth, and at the end for want of registers, the node evaluates itself through
    // kFEval, which gives the same value by way of the tree.
    if (depth >= kFlatDepth) {
      Emit(Op(kFEval, e, r));
      return;
    }
    if (Pure(e, 0)) {
      Emit(NumOp(e, r));
      return;
    }
    if (t == typeid(BinryOpThing) && r + 1 < kFlatRegs) {
      auto* node = static_cast<KdvNode*>(e);
      KdvRef* l = node->Child(0);
      KdvRef* rt = node->Child(1);
      if (l && rt) {
        // The left operand lands in r and the right one in r + 1, and kFBinary puts the result
        // back into r. For f(x) + g(y) in register 0, f's value waits in 0 while g is called in 1.
        Operand2(l, r, depth + 1);
        Operand2(rt, r + 1, depth + 1);
        FlatOp o = Op(kFBinary, e, r);
        o.op = static_cast<BinryOpThing*>(e)->code;
        Emit(o);
        return;
      }
    }
    if (t == typeid(FunctionCallThing)) {
      auto* node = static_cast<KdvNode*>(e);
      KdvRef* list = node->Child(1);
      const int32_t n = list ? list->ChildCount() : 0;
      KdvRef* arg = n == 1 ? list->GetChild(0) : nullptr;
      if (!node->Child(2) && arg && typeid(*arg) != typeid(DoubleThing) && typeid(*arg) != typeid(EvalThing) &&
          Pure(arg, 0)) {
        // A single argument that is an operator over numbers needs no register: the call operation
        // works it out itself, as for f(n - 1).
        FlatOp o = NumOp(arg, r);
        o.code = kFCallNum;
        o.node2 = arg;
        o.line2 = arg->Line();
        o.node = e;
        o.line = e->Line();
        Emit(o);
        return;
      }
      if (!node->Child(2) && n <= 8 && r + n <= kFlatRegs) {
        // kFCallBegin jumps past kFCall when the callee is no script function or the stack is used
        // up; the result register is then already set.
        const int32_t begin = Emit(Op(kFCallBegin, e, r));
        for (int32_t i = 0; i < n; ++i) Expr(list->GetChild(i), r + i, depth + 1);
        FlatOp o = Op(kFCall, e, r);
        o.n = static_cast<int16_t>(n);
        Emit(o);
        Patch(begin);
        return;
      }
    }
    Emit(Op(kFEval, e, r));
  }

  // The number of a pure expression into register r.
  static FlatOp NumOp(KdvRef* e, int32_t r) {
    // e must have passed Pure. sub 0 and 1 read their two operands directly; other shapes keep sub
    // 2 and run the node's NumEval.
    const std::type_info& t = typeid(*e);
    FlatOp o = Op(kFNum, e, r);
    o.sub = 2;
    if (t == typeid(BinryOpThing) || t == typeid(CompareOpThing)) {
      auto* node = static_cast<KdvNode*>(e);
      Operand(node->Child(0), o.x);
      Operand(node->Child(1), o.y);
      if (t == typeid(BinryOpThing)) {
        o.op = static_cast<BinryOpThing*>(e)->code;
        o.sub = 0;
      } else {
        o.op = static_cast<CompareOpThing*>(e)->code;
        o.sub = 1;
      }
    }
    return o;
  }

  // An operand of a binary operator: a number literal is only its number.
  void Operand2(KdvRef* e, int32_t r, int32_t depth) {
    if (typeid(*e) == typeid(DoubleThing)) {
      FlatOp o = Op(kFLoadNum, e, r);
      o.x.k = static_cast<DoubleThing*>(e)->Value();
      Emit(o);
      return;
    }
    Expr(e, r, depth);
  }

  // A number operand of a pure expression.
  static void Operand(KdvRef* c, FlatNum& o) {
    if (typeid(*c) == typeid(DoubleThing)) {
      o.kind = 0;
      o.k = static_cast<DoubleThing*>(c)->Value();
    } else if (typeid(*c) == typeid(EvalThing) && static_cast<KdvNode*>(c)->numKind_[0] == 3) {
      o.kind = 1;
      o.p = static_cast<KdvNode*>(c)->var_[0];
    } else {
      o.kind = 2;
      o.p = c;
    }
  }

  // Operators of numbers, literals and variables only, whose number paths
  // reach every leaf: their NumEval, without side effects, gives the value
  // whenever the variables hold numbers.
  static bool Pure(KdvRef* e, int32_t depth) {
    if (!e || depth > kFlatDepth) return false;
    const std::type_info& t = typeid(*e);
    if (t == typeid(DoubleThing)) return true;
    auto* node = dynamic_cast<KdvNode*>(e);
    if (!node) return false;
    if (t == typeid(EvalThing)) return node->numKind_[0] == 3;
    int32_t n;
    if (t == typeid(BinryOpThing) || t == typeid(CompareOpThing) || t == typeid(CondOpThing))
      n = 2;
    else if (t == typeid(UnryOpThing))
      n = 1;
    else
      return false;
    for (int32_t i = 0; i < n; ++i) {
      // Kinds 1, 2 and 4 are operators, literals and variables read through Eval; a call (6) can
      // have side effects and is refused.
      const uint8_t k = node->numKind_[i];
      if ((k != 1 && k != 2 && k != 4) || !Pure(node->Child(i), depth + 1)) return false;
    }
    return true;
  }

 private:
  std::vector<FlatOp>& ops_;
  int32_t lists_ = 0;
};

void KdvFlat::Run(KdvInterp* in) {
  // The depth is guarded where calls are made (the call operations and the
  // nodes); a run that starts here takes its stack base here.
  struct Level {
    explicit Level(KdvInterp* i) : in(i) {
      if (in->evalDepth++ == 0) {
        const auto at = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        in->stackBase = at;
        in->stackLimit = at > kKdvStackBudget ? at - kKdvStackBudget : 0;
      }
    }
    ~Level() { --in->evalDepth; }
    KdvInterp* in;
  } level(in);
  // Left unset: the compiler places a load or a result into a register before an operation that
  // reads it.
  FlatVal regs[kFlatRegs];
  int32_t saves[kFlatLists];
  // The loop stays in one frame, so this address serves the call checks of the whole run.
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  const FlatOp* const code = ops.data();
  // The body's statement list begins.
  if (in->flow < 10) in->flow = 0;
  saves[0] = in->localSaves.Count();
  for (const FlatOp* ip = code;;) {
    // ip already points past the operation, so a case that does not jump goes on with the next
    // one.
    const FlatOp& op = *ip++;
    switch (op.code) {
      case kFListBegin:
        if (in->flow < 10) in->flow = 0;
        saves[op.a] = in->localSaves.Count();
        if (in->flow != 0 || in->errors != 0) ip = code + op.jump;
        break;
      case kFListEnd:
        if (in->localSaves.Count() > saves[op.a]) RestoreLocals(in, saves[op.a]);
        break;
      case kFCheck:
        if (in->flow != 0 || in->errors != 0) ip = code + op.jump;
        break;
      case kFJump: ip = code + op.jump; break;
      case kFJumpCheck:
        ip = code + (in->flow != 0 || in->errors != 0 ? op.op2 : op.jump);
        break;
      case kFJumpIfErrors:
        if (in->errors) ip = code + op.jump;
        break;
      case kFJumpIfFalse: {
        double x, y;
        // When a variable holds no number at the moment, KdvTruth asks the node. That may have
        // side effects, so the jump then uses the target that includes the check, not op2.
        if (op.sub == 0 && FlatFetch(op.x, x) && FlatFetch(op.y, y)) {
          if (!CompareNumbers(op.op, x, y)) ip = code + op.op2;
        } else if (op.sub == 1 && FlatFetch(op.x, x)) {
          if (!(x != 0.0 || std::isnan(x))) ip = code + op.op2;
        } else if (!KdvTruth(op.node)) {
          ip = code + op.jump;
        }
        break;
      }
      case kFStmt: RunStatement(op.node); break;
      case kFBody: KdvHold(op.node->Eval()); break;
      case kFRetBegin:
        if (in->returnValue) in->returnValue->Release();
        in->returnValue = nullptr;
        in->returnIsNum = false;
        break;
      case kFRetSet: {
        FlatVal& v = regs[op.a];
        if (in->returnValue) in->returnValue->Release();
        in->returnValue = nullptr;
        in->returnIsNum = v.isNum;
        if (v.isNum) {
          in->returnNum = v.num;
          in->returnNumLine = v.line;
        } else {
          // The register's reference moves to the return value.
          in->returnValue = v.obj;
        }
        if (in->flow < 10) in->flow = op.op;
        break;
      }
      case kFFlow:
        if (in->flow < 10) in->flow = op.op;
        break;
      case kFRetVar: {
        if (in->returnValue) in->returnValue->Release();
        in->returnValue = nullptr;
        double x;
        int32_t ln;
        if (static_cast<ContainerObThing*>(op.x.p)->BareNumber(x, ln)) {
          in->returnIsNum = true;
          in->returnNum = x;
          in->returnNumLine = ln;
        } else {
          in->returnIsNum = false;
          if (KdvRef* v = op.node->Eval()) in->returnValue = v->AddRef();
        }
        if (in->flow < 10) in->flow = op.op;
        break;
      }
      case kFRetNum: {
        if (in->returnValue) in->returnValue->Release();
        in->returnValue = nullptr;
        double v;
        const bool ok = FlatNumOf(op, v);
        in->returnIsNum = ok;
        if (ok) {
          in->returnNum = v;
          in->returnNumLine = op.line;
        } else if (KdvRef* r = op.node->Eval()) {
          // Evaluating may have left a return value behind, so the field is cleared again.
          if (in->returnValue) in->returnValue->Release();
          in->returnValue = r->AddRef();
        }
        if (in->flow < 10) in->flow = op.op2;
        break;
      }
      case kFLoadObj: FlatSet(regs[op.a], op.node); break;
      case kFLoadNum: FlatSetNum(regs[op.a], op.x.k, op.line); break;
      case kFLoadVar: {
        double x;
        int32_t ln;
        if (static_cast<ContainerObThing*>(op.x.p)->BareNumber(x, ln))
          FlatSetNum(regs[op.a], x, ln);
        else
          FlatSet(regs[op.a], op.node->Eval());
        break;
      }
      case kFLoadNil: FlatSet(regs[op.a], nullptr); break;
      case kFEval: FlatSet(regs[op.a], op.node->Eval()); break;
      case kFNum: {
        double v;
        const bool ok = FlatNumOf(op, v);
        if (ok)
          FlatSetNum(regs[op.a], v, op.line);
        else
          FlatSet(regs[op.a], op.node->Eval());
        break;
      }
      case kFBinary: {
        FlatVal& a = regs[op.a];
        FlatVal& b = regs[op.a + 1];
        if (a.isNum && b.isNum) {
          FlatSetNum(a, ArithOf(op.op, a.num, b.num), op.line);
          break;
        }
        // The holds take references of their own before the registers' are released, so Apply can
        // free an operand by dropping its hold.
        KdvHold ha(a.isNum ? nullptr : a.obj);
        KdvHold hb(b.isNum ? nullptr : b.obj);
        if (!a.isNum && a.obj) a.obj->Release();
        if (!b.isNum && b.obj) b.obj->Release();
        double v;
        KdvRef* boxed;
        const double x = a.isNum ? a.num : 0.0, y = b.isNum ? b.num : 0.0;
        const int32_t ly = b.isNum ? b.line : 0;
        if (static_cast<BinryOpThing*>(op.node)->Apply(ha, a.isNum, x, hb, b.isNum, y, ly, v, boxed)) {
          ha = KdvHold();
          hb = KdvHold();
          FlatSetNum(a, v, op.line);
        } else {
          // The result is held before the operands go, and the register then takes its own
          // reference.
          KdvHold res(boxed);
          ha = KdvHold();
          hb = KdvHold();
          FlatSet(a, res.Get());
        }
        break;
      }
      case kFCallBegin: {
        auto* f = static_cast<FunctionCallThing*>(op.node);
        // Tested before the arguments run. The register is still set, to nothing, so the
        // operations after the call find a valid one.
        if (here < in->stackLimit) {
          if (in->errors == 0) in->RunTimeError("Recursion too deep", op.line);
          FlatSet(regs[op.a], nullptr);
          ip = code + op.jump;
          break;
        }
        KdvRef* held = f->global_ && f->globalIsContainer_ ? static_cast<ContainerObThing*>(f->global_)->Held() : nullptr;
        if (!held || !held->IsScriptFunction()) {
          // The node does the whole call, arguments included; the first call takes this way too,
          // as global_ is still null.
          FlatSet(regs[op.a], f->Eval());
          ip = code + op.jump;
        }
        break;
      }
      case kFCall: {
        auto* f = static_cast<FunctionCallThing*>(op.node);
        const int32_t n = op.n;
        KdvRef* argv[8];
        KdvNumArgs nums;
        nums.mask = 0;
        for (int32_t i = 0; i < n; ++i) {
          FlatVal& v = regs[op.a + i];
          if (v.isNum) {
            nums.mask |= 1u << i;
            nums.value[i] = v.num;
            nums.line[i] = v.line;
            argv[i] = nullptr;
          } else {
            argv[i] = v.obj;  // the register's reference moves here
          }
        }
        // The arguments have left the registers by now, so the result may overwrite the first one.
        Invoke(in, f, argv, nums, n, op.line, regs[op.a]);
        break;
      }
      case kFCallNum: {
        auto* f = static_cast<FunctionCallThing*>(op.node);
        FlatVal& d = regs[op.a];
        if (here < in->stackLimit) {
          if (in->errors == 0) in->RunTimeError("Recursion too deep", op.line);
          FlatSet(d, nullptr);
          break;
        }
        KdvRef* held = f->global_ && f->globalIsContainer_ ? static_cast<ContainerObThing*>(f->global_)->Held() : nullptr;
        if (!held || !held->IsScriptFunction()) {
          FlatSet(d, f->Eval());
          break;
        }
        double x, y, v;
        bool ok;
        // FlatNumOf would ask op.node for sub 2, and that is the call here; the argument is in
        // node2.
        if (op.sub == 0) {
          ok = FlatFetch(op.x, x) && FlatFetch(op.y, y);
          if (ok) v = ArithOf(op.op, x, y);
        } else if (op.sub == 1) {
          ok = FlatFetch(op.x, x) && FlatFetch(op.y, y);
          if (ok) v = CompareNumbers(op.op, x, y) ? 1.0 : 0.0;
        } else {
          ok = KdvNumEval(op.node2, v);
        }
        KdvRef* argv[1];
        KdvNumArgs nums;
        if (ok) {
          nums.mask = 1;
          nums.value[0] = v;
          nums.line[0] = op.line2;
          argv[0] = nullptr;
        } else {
          nums.mask = 0;
          KdvRef* a = op.node2->Eval();
          argv[0] = a ? a->AddRef() : nullptr;
        }
        Invoke(in, f, argv, nums, 1, op.line, d);
        break;
      }
      // Only kFEnd comes here. Returns and errors arrive as well, through the checks, so the
      // body's locals are put back in those cases too.
      default:
        if (in->localSaves.Count() > saves[0]) RestoreLocals(in, saves[0]);
        return;
    }
  }
}

void KdvFlat::Invoke(KdvInterp* in, FunctionCallThing* f, KdvRef** argv, KdvNumArgs& nums, int32_t n, int32_t line,
                     FlatVal& d) {
  // The arguments may have replaced the function.
  KdvRef* held = static_cast<ContainerObThing*>(f->global_)->Held();
  if (held && held->IsScriptFunction()) {
    double x;
    int32_t ln;
    bool isNum;
    KdvRef* res = static_cast<FunctionDefThing*>(held)->InvokeAs<true>(argv, n, &nums, line, x, ln, isNum);
    if (isNum)
      FlatSetNum(d, x, ln);
    else
      FlatSet(d, res);
  } else {
    for (int32_t i = 0; i < n; ++i)
      if ((nums.mask >> i) & 1) argv[i] = NewDoubleThing(in, nums.value[i], nums.line[i])->AddRef();
    FlatSet(d, f->CallOther(held, argv, n));
  }
  // The callee took references of its own, so those moved in from the registers end here.
  for (int32_t i = 0; i < n; ++i)
    if (argv[i]) argv[i]->Release();
}

// Placed after KdvFlat, which unique_ptr needs complete to delete it.
FunctionDefThing::~FunctionDefThing() = default;

void FunctionDefThing::RunBody() {
  KdvRef* body = kid_[1];
  if (!body) return;
  if (!flatTried_) {
    // Set before compiling, so a body that cannot be flattened is not tried again on later calls.
    flatTried_ = true;
    if (typeid(*body) == typeid(StmtListThing)) {
      auto flat = std::make_unique<KdvFlat>();
      KdvFlatCompiler compiler(*flat);
      compiler.List(body, true);
      compiler.Peephole();
      // A body whose lists nest too deep leaves flat_ empty, and the tree runs instead.
      if (compiler.ok) flat_ = std::move(flat);
    }
  }
  if (flat_) {
    flat_->Run(interp);
    return;
  }
  // The call's node has just guarded the depth.
  if (numKind_[1] == 7)
    static_cast<StmtListThing*>(body)->RunBody();
  else
    KdvHold r(body->Eval());
}
