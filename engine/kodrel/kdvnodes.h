// Syntax nodes of the script language: expressions, places and statements,
// built by the parser's rule actions and evaluated by walking the tree.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "kodrel/kdvcore.h"

// Stack bytes an evaluation may use before "Recursion too deep" ends the run.
constexpr uintptr_t kKdvStackBudget = 384 * 1024;
// Parse-stack entries before the parse stops with a syntax error.
constexpr int32_t kKdvParseDepth = 1200;
// Levels of a syntax tree (an operator chain such as 1 + 1 + ... counts one a
// term) before the parse stops with a syntax error.
constexpr int32_t kKdvTreeDepth = 1200;

// 32-bit integer of a number: nearest, halves to even; NaN and values outside
// the range give -2147483648.
int32_t KdvInt32(double v);

// Truth of a value as conditions take it: nonzero or NaN; null is false.
bool KdvTruth(KdvRef* node);

class KdvFlat;
struct KdvNumProg;

// The node classes evaluation calls without a virtual call.
enum KdvNodeTag : uint8_t {
  kTagOther = 1,
  kTagBinary,
  kTagCompare,
  kTagCond,
  kTagUnary,
  kTagEval,
  kTagCall,
  kTagList,
  kTagIf,
  kTagFlow,
  kTagAssign,
  kTagIncr,
  kTagSubscript,
};

// Common base: a node with a fixed set of children (null allowed).
class KdvNode : public KdvRef {
 public:
  KdvNode(KdvInterp* interp, int32_t line, int32_t n, KdvRef* const* kids);
  int32_t Kind() override { return VK_EXPRESSION; }
  void SetChild(int32_t index, KdvRef* child) override;
  void InsertChild(int32_t index, KdvRef* child) override;
  void RemoveChild(int32_t index) override;
  KdvRef* Child(int32_t i) {
    if (i < 4) return kid_[i];
    return i < children.Count() ? children[i] : nullptr;
  }
  // Clones the source's children, except variables, which the copy shares (a
  // function's body may name the variable that holds the function).
  void CopyFrom(KdvRef* source) override;
  // The value as a plain number, computed without side effects or new
  // objects; false when it is not one (then Eval gives the value).
  virtual bool NumEval(double& out) {
    (void)out;
    return false;
  }
  // Evaluates once, as Eval does; a plain number Eval would make as a new
  // object is answered instead (true, its value and the line it would carry),
  // else false with Eval's value in boxed.
  virtual bool EvalNum(double& out, int32_t& ln, KdvRef*& boxed) {
    (void)out;
    (void)ln;
    boxed = Eval();
    return false;
  }
  // Child i's number as NumEval gives it.
  inline bool ChildNum(int32_t i, double& out);
  // Child i's truth as a condition takes it.
  bool ChildTruth(int32_t i) {
    double x;
    if (i < 4 && ChildNum(i, x)) return x != 0.0 || std::isnan(x);
    return KdvTruth(Child(i));
  }

 protected:
  friend class KdvFlat;
  friend class KdvFlatCompiler;
  friend struct KdvNumProg;
  // Per child (first four): 1 a node with a number path, 2 a number literal,
  // 3 a variable, 4 a variable read through its Eval node, 5 a node without one,
  // 6 a call (no number path, but EvalNum), 7 a statement list.
  uint8_t numKind_[4] = {0, 0, 0, 0};
  // The first four children as the list has them, and for kinds 3 and 4 the
  // variable.
  KdvRef* kid_[4] = {};
  ContainerObThing* var_[4] = {};
  // Sets kid_ and var_ from the children and numKind_.
  void KeepKids();
  // Marks a child node with its class.
  static void Tag(KdvRef* child);
  // Runs child i as a body (i < 4).
  void RunChild(int32_t i);
};

#define KDV_NODE_COMMON(Cls, Name)                      \
  KdvRef* Clone() override;                             \
  KdvRef* Eval() override;                              \
  const char* TypeName() override { return Name; }     \
  void Describe(char* buffer) override

class BinryOpThing final : public KdvNode {
 public:
  BinryOpThing(KdvInterp* in, int32_t ln, int32_t code, const char* text, KdvRef* l, KdvRef* r);
  KDV_NODE_COMMON(BinryOpThing, "BinaryOp");
  bool NumEval(double& out) override;
  bool EvalNum(double& out, int32_t& ln, KdvRef*& boxed) override;
  // The operation on evaluated operands: each a value (held, or empty) or,
  // with nx / ny, a plain number without its object (y at line ly). Answers
  // true with a plain number, else false with the value in boxed.
  bool Apply(KdvHold& a, bool nx, double x, KdvHold& b, bool ny, double y, int32_t ly, double& out,
             KdvRef*& boxed);
  ~BinryOpThing() override;
  int32_t code;
  const char* text;

 private:
  // The operators below as one flat sequence, made on the first NumEval of a
  // tree of several (null: evaluated node by node).
  std::unique_ptr<KdvNumProg> prog_;
  bool progTried_ = false;
};

class CompareOpThing final : public KdvNode {
 public:
  CompareOpThing(KdvInterp* in, int32_t ln, int32_t code, const char* text, KdvRef* l, KdvRef* r);
  KDV_NODE_COMMON(CompareOpThing, "CompareOp");
  bool NumEval(double& out) override;
  // NumEval, inlined where a loop tests it.
  inline bool Test(double& out);
  int32_t code;
  const char* text;
};

class CondOpThing final : public KdvNode {
 public:
  CondOpThing(KdvInterp* in, int32_t ln, char op, KdvRef* l, KdvRef* r);
  KDV_NODE_COMMON(CondOpThing, "ConditionalOp");
  bool NumEval(double& out) override;
  char op;
};

class UnryOpThing final : public KdvNode {
 public:
  UnryOpThing(KdvInterp* in, int32_t ln, char op, KdvRef* a);
  KDV_NODE_COMMON(UnryOpThing, "UnaryOp");
  bool NumEval(double& out) override;
  char op;
};

class ConcatThing final : public KdvNode {
 public:
  ConcatThing(KdvInterp* in, int32_t ln, KdvRef* l, KdvRef* r);
  KDV_NODE_COMMON(ConcatThing, "Concat");
};

class AssgnOpThing final : public KdvNode {
 public:
  AssgnOpThing(KdvInterp* in, int32_t ln, char op, KdvRef* target, KdvRef* value);
  KDV_NODE_COMMON(AssgnOpThing, "Assignment");
  // Eval with the value unused: a plain number stored into a variable is not
  // made an object.
  void Step();
  char op;

 private:
  // The new value of a compound assignment from the old one and the operand.
  double Combine(double a, double b) const;
};

class IncrOpThing final : public KdvNode {
 public:
  IncrOpThing(KdvInterp* in, int32_t ln, int32_t kind, KdvRef* target);
  KDV_NODE_COMMON(IncrOpThing, "IncrOp");
  // Eval with the value unused: the old value of a postfix form is not made.
  void Step();
  // The variable counted when the target is one, else null.
  ContainerObThing* Counter() const { return numKind_[0] == 3 ? var_[0] : nullptr; }
  int32_t kind;
};

class QuesComThing final : public KdvNode {
 public:
  QuesComThing(KdvInterp* in, int32_t ln, KdvRef* c, KdvRef* a, KdvRef* b);
  KDV_NODE_COMMON(QuesComThing, "QuesCom");
};

class AttribThing final : public KdvNode {
 public:
  AttribThing(KdvInterp* in, int32_t ln, char mode, KdvRef* object, KdvRef* name);
  KDV_NODE_COMMON(AttribThing, "Attrib");
  int32_t Assign(KdvRef* value) override;
  char mode;

 private:
  void Name(char* out);
};

class SubscriptThing final : public KdvNode {
 public:
  SubscriptThing(KdvInterp* in, int32_t ln, KdvRef* list, KdvRef* index);
  KDV_NODE_COMMON(SubscriptThing, "Subscript");
  int32_t Assign(KdvRef* value) override;
  // A number element of a variable's list is read in place, without a copy.
  double ToDouble() override;
  // That element's number and line, without side effects; false when the
  // place is another or the element is not a number, or a boolean (then Eval
  // gives it).
  bool ReadNumber(double& out, int32_t& ln);
  // Assign of a plain number (a Double at the line) where it is written in
  // place, the number kept bare: false when the place is another (nothing
  // done), else true with stored as Assign answers.
  bool AssignNumber(double v, int32_t ln, int32_t& stored);
};

class IndirNameThing final : public KdvNode {
 public:
  IndirNameThing(KdvInterp* in, int32_t ln, KdvRef* a);
  KDV_NODE_COMMON(IndirNameThing, "IndirName");
};

class ListCountThing final : public KdvNode {
 public:
  ListCountThing(KdvInterp* in, int32_t ln, KdvRef* a);
  KDV_NODE_COMMON(ListCountThing, "ListCount");
};

class EvalThing final : public KdvNode {
 public:
  EvalThing(KdvInterp* in, int32_t ln, KdvRef* place);
  KDV_NODE_COMMON(EvalThing, "Eval");
  bool NumEval(double& out) override;
  bool EvalNum(double& out, int32_t& ln, KdvRef*& boxed) override;
};

class OperatorNewThing final : public KdvNode {
 public:
  OperatorNewThing(KdvInterp* in, int32_t ln, KdvRef* place);
  KDV_NODE_COMMON(OperatorNewThing, "OperatorNew");
};

class OperatorDeleteThing final : public KdvNode {
 public:
  OperatorDeleteThing(KdvInterp* in, int32_t ln, KdvRef* place);
  KDV_NODE_COMMON(OperatorDeleteThing, "OperatorDelete");
};

// ---- statements

class StmtListThing final : public KdvNode {
 public:
  StmtListThing(KdvInterp* in, int32_t ln);
  KDV_NODE_COMMON(StmtListThing, "Statement List");
  int32_t Kind() override { return VK_STATEMENT; }
  void Add(KdvRef* child) { InsertChild(children.Count(), child); }
  // Runs the list as a body: a single statement runs without the list's own
  // evaluation frame (its own guards the depth).
  void Run() {
    if (children.Count() != 1) {
      StmtListThing::Eval();
      return;
    }
    RunOne();
  }
  // The same, guarded by the caller: a function's body.
  void RunBody() {
    if (children.Count() != 1)
      RunAll();
    else
      RunOne();
  }

 private:
  void RunOne();
  // Eval without the depth guard.
  void RunAll();
};

class LocalDefThing final : public KdvNode {
 public:
  LocalDefThing(KdvInterp* in, int32_t ln, KdvRef* names);
  KDV_NODE_COMMON(LocalDefThing, "LocalDef");
  int32_t Kind() override { return VK_STATEMENT; }
};

class OutputterThing final : public KdvNode {
 public:
  OutputterThing(KdvInterp* in, int32_t ln, KdvRef* expr);
  KDV_NODE_COMMON(OutputterThing, "Outputter");
  int32_t Kind() override { return VK_STATEMENT; }
};

class ForLoopThing final : public KdvNode {
 public:
  ForLoopThing(KdvInterp* in, int32_t ln, KdvRef* init, KdvRef* cond, KdvRef* step, KdvRef* body);
  KDV_NODE_COMMON(ForLoopThing, "ForLoop");
  int32_t Kind() override { return VK_STATEMENT; }
};

class ForEachLoopThing final : public KdvNode {
 public:
  ForEachLoopThing(KdvInterp* in, int32_t ln, KdvRef* var, KdvRef* list, KdvRef* body);
  KDV_NODE_COMMON(ForEachLoopThing, "ForEach");
  int32_t Kind() override { return VK_STATEMENT; }
};

class CtlFlowThing final : public KdvNode {
 public:
  CtlFlowThing(KdvInterp* in, int32_t ln, int32_t code, KdvRef* value);
  KDV_NODE_COMMON(CtlFlowThing, "CtlFlow");
  int32_t code;
};

class IfElseThing final : public KdvNode {
 public:
  IfElseThing(KdvInterp* in, int32_t ln, KdvRef* cond, KdvRef* then, KdvRef* elsifs, KdvRef* otherwise);
  KDV_NODE_COMMON(IfElseThing, "IfElse");
  int32_t Kind() override { return VK_STATEMENT; }
};

// Arguments given as plain numbers without their objects: bit i of mask marks
// argument i, a Double of value[i] at line[i].
struct KdvNumArgs {
  uint32_t mask;
  double value[8];
  int32_t line[8];
};

class FunctionDefThing final : public KdvNode {
 public:
  FunctionDefThing(KdvInterp* in, int32_t ln, KdvRef* params, KdvRef* body);
  ~FunctionDefThing() override;
  KDV_NODE_COMMON(FunctionDefThing, "FunctionDef");
  int32_t Kind() override { return VK_FUNCTION; }
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  int32_t TakesRefArgs() override { return 0; }
  // Call with n argument values (held by the caller).
  KdvRef* Invoke(KdvRef* const* args, int32_t n, int32_t line);
  // The same, the arguments nums marks given there instead (nums may be
  // null); with kNum a plain-number return value not yet an object is
  // answered in out and ln (isNum set).
  template <bool kNum>
  KdvRef* InvokeAs(KdvRef* const* args, int32_t n, const KdvNumArgs* nums, int32_t line, double& out, int32_t& ln,
                   bool& isNum);

 private:
  // Looks up the parameters' globals (once).
  __attribute__((noinline)) void LookUpParams();
  void RunBody();
  // Binds the arguments to any parameters, runs the body and puts back the
  // parameters' values.
  __attribute__((noinline)) void BindAndRun(KdvRef* const* args, const KdvNumArgs* nums);
  int32_t paramCount_ = -1;  // once counted
  Tab<KdvRef*> globals_;  // the parameters' globals, once looked up
  Tab<ContainerObThing*> containers_;  // the same when they are variables
  // At most four parameters, all variables (the first four containers).
  bool varsOnly_ = false;
  ContainerObThing* vars_[4] = {};
  // The body as flat operations, made on the first call (null: run as a tree).
  std::unique_ptr<KdvFlat> flat_;
  bool flatTried_ = false;
};

class FunctionCallThing final : public KdvNode {
 public:
  FunctionCallThing(KdvInterp* in, int32_t ln, KdvRef* name, KdvRef* args, KdvRef* object);
  KDV_NODE_COMMON(FunctionCallThing, "FunctionCall");
  int32_t Kind() override { return VK_FUNCTION; }
  bool EvalNum(double& out, int32_t& ln, KdvRef*& boxed) override;

 private:
  friend class KdvFlat;
  friend class KdvFlatCompiler;
  // Eval; with kNum a plain-number return value not yet an object is
  // answered in out and ln (isNum set) instead of made one.
  template <bool kNum>
  KdvRef* Run(double& out, int32_t& ln, bool& isNum);
  const char* CalleeName() const { return name_.c_str(); }
  // Any callee: names, members, builtins; the first call of each node.
  __attribute__((noinline)) KdvRef* EvalGeneral();
  // The fast path's callee once no script function: undefined, or another kind.
  __attribute__((noinline)) KdvRef* CallOther(KdvRef* held, KdvRef* const* argv, int32_t n);
  KdvRef* global_ = nullptr;  // the name's global, once looked up
  bool globalIsContainer_ = false;
  std::string name_;  // the name, with the global
  // The argument nodes once seen (9: more than 8), and which are operators.
  int32_t argCount_ = -1;
  KdvRef* argNodes_[8] = {};
  bool argNumeric_[8] = {};
  std::vector<Tab<KdvRef*>> spare_;
};

// A node's number as NumEval gives it, called by its class.
inline bool KdvNumEval(KdvRef* node, double& out) {
  switch (node->NodeTag()) {
    case kTagBinary: return static_cast<BinryOpThing*>(node)->NumEval(out);
    case kTagCompare: return static_cast<CompareOpThing*>(node)->NumEval(out);
    case kTagEval: return static_cast<EvalThing*>(node)->NumEval(out);
    default: return static_cast<KdvNode*>(node)->NumEval(out);
  }
}

// A node's EvalNum, called by its class.
inline bool KdvEvalNum(KdvRef* node, double& out, int32_t& ln, KdvRef*& boxed) {
  switch (node->NodeTag()) {
    case kTagBinary: return static_cast<BinryOpThing*>(node)->EvalNum(out, ln, boxed);
    case kTagCall: return static_cast<FunctionCallThing*>(node)->EvalNum(out, ln, boxed);
    case kTagEval: return static_cast<EvalThing*>(node)->EvalNum(out, ln, boxed);
    default: return static_cast<KdvNode*>(node)->EvalNum(out, ln, boxed);
  }
}

bool KdvNode::ChildNum(int32_t i, double& out) {
  switch (numKind_[i]) {
    case 1: return KdvNumEval(kid_[i], out);
    case 2: out = static_cast<DoubleThing*>(kid_[i])->Value(); return true;
    // A variable read through its Eval node.
    case 4: return var_[i]->HeldNumber(out);
    default: return false;
  }
}

// Reductions by each grammar rule (index 1 to 105) since the program began.
const int64_t* KdvRuleCounts();

// ---- INCLUDE file lookup

// The system script folder: the one set here, else the script host's (the
// folder preference), else the program folder's "scripts".
void SetKdvSystemScriptFolder(const char* folder);
std::string KdvSystemScriptFolder();
// Finds path in the script folders (see the lexer); replaces it and answers 1
// when a readable regular file was found, else 0 and path unchanged.
int32_t ResolveIncludePath(std::string& path);
// A regular file that opens for reading, opened; else null.
FILE* KdvOpenScriptFile(const char* path);
