// The table-driven LR parser and the grammar's rule actions.
#include <cstring>

#include "foundation/errlog.h"
#include "kodrel/interp.h"
#include "kodrel/kdvnodes.h"

namespace {
#include "kodrel/parsetab.inc"

// Must equal the end code the lexer returns.
constexpr int32_t kEnd = 257;

// The goto or shift of state for symbol, or 0 (the state's default in def).
int32_t Find(int32_t state, int32_t symbol, int32_t& def) {
  // Each state owns a run of pairs from kStateIndex[state] on, closed by a pair whose symbol is 0
  // and whose second number is the default. The loop has no other bound, so each run needs that
  // closing pair. def is written only when the symbol is not found.
  for (int32_t i = kStateIndex[state];; ++i) {
    if (kPairs[i][0] == 0) {
      def = kPairs[i][1];
      return 0;
    }
    if (kPairs[i][0] == symbol) return kPairs[i][1];
  }
}

// The result points into the token and lives no longer than it does. The token code is checked as
// well as the kind before the cast to IdentThing; other values give "".
const char* Text(KdvRef* v) {
  if (!v) return "";
  if (v->Kind() == VK_STRING) return static_cast<StringThing*>(v)->Text();
  if (v->Kind() == VK_IDENT && v->TokenCode() == kTokenIdent) return static_cast<IdentThing*>(v)->Name();
  return "";
}

// Indexed by rule number, so slot 0 stays unused. Shared by all interpreters and only ever counted
// up here.
int64_t gRuleCounts[106];

struct BinOp {
  int32_t code;
  const char* text;
};

}  // namespace

KdvRef* KdvInterp::Reduce(int32_t rule) {
  ZV_ASSERT_TEXT(rule >= 1 && rule <= 105, "rule number 1 to 105");
  if (rule < 1 || rule > 105) return nullptr;
  ++gRuleCounts[rule];
  const int32_t n = kRules[rule][0];
  // v[0] to v[n-1] are the values of the rule's right-hand side, still owned by the stack. v
  // points into the stack's storage, so nothing may be pushed while it is in use.
  KdvRef** v = parseValues.Data() + parseValues.Count() - n;
  const int32_t ln = line;
  auto list = [&](std::initializer_list<KdvRef*> kids) {
    StmtListThing* l = new StmtListThing(this, ln);
    for (KdvRef* k : kids) l->Add(k);
    return l;
  };
  auto ident = [&](KdvRef* t) { return LookupGlobal(Text(t)); };
  switch (rule) {
    case 2:
      // Some rules, such as function definitions, produce a null value; there is then nothing to
      // add.
      if (v[1]) static_cast<StmtListThing*>(v[0])->Add(v[1]);
      return v[0];
    case 3: return list({v[0]});
    // The indexes step over punctuation tokens. In rules 4 to 9, 11 and 12 each part left out is
    // passed as null and moves the later ones down by one: without the first part, v[4], v[6] and
    // v[8] become v[3], v[5] and v[7].
    case 4: return new ForLoopThing(this, ln, v[2], v[4], v[6], v[8]);
    case 5: return new ForLoopThing(this, ln, nullptr, v[3], v[5], v[7]);
    case 6: return new ForLoopThing(this, ln, v[2], nullptr, v[5], v[7]);
    case 7: return new ForLoopThing(this, ln, nullptr, nullptr, v[4], v[6]);
    case 8: return new ForLoopThing(this, ln, v[2], v[4], nullptr, v[7]);
    case 9: return new ForLoopThing(this, ln, nullptr, v[3], nullptr, v[6]);
    case 10: return new ForLoopThing(this, ln, nullptr, v[2], nullptr, v[4]);
    case 11: return new ForLoopThing(this, ln, v[2], nullptr, nullptr, v[6]);
    case 12: return new ForLoopThing(this, ln, nullptr, nullptr, nullptr, v[5]);
    case 13: return new ForEachLoopThing(this, ln, v[2], v[4], v[6]);
    case 14: return new CtlFlowThing(this, ln, 2, nullptr);
    case 15: return new CtlFlowThing(this, ln, 1, nullptr);
    case 16: return new CtlFlowThing(this, ln, 3, nullptr);
    case 17: return new CtlFlowThing(this, ln, 3, v[1]);
    case 18:
    case 19: {
      // Rule 18 has a parameter list at v[3], which puts the body at v[5]; rule 19 has none and
      // its body is v[4]. The function is assigned to its global while parsing, not when the
      // script runs, and leaves no node in the tree. The hold keeps the definition alive during
      // the assignment.
      KdvHold def(new FunctionDefThing(this, ln, rule == 18 ? v[3] : nullptr, rule == 18 ? v[5] : v[4]));
      LookupGlobal(Text(v[1]))->Assign(def.Get());
      return nullptr;
    }
    case 20: return new LocalDefThing(this, ln, v[1]);
    case 21:
      static_cast<StmtListThing*>(v[0])->Add(v[2]);
      return v[0];
    case 22: return list({v[0]});
    case 23: return new IfElseThing(this, ln, v[2], v[4], nullptr, nullptr);
    case 24: return new IfElseThing(this, ln, v[2], v[4], nullptr, v[6]);
    case 25: return new IfElseThing(this, ln, v[2], v[4], v[5], v[7]);
    case 26: return new IfElseThing(this, ln, v[2], v[4], v[5], nullptr);
    case 27: {
      // Rules 29 and 30 each build a two-element list of condition and body, and the first such
      // list becomes the collecting one. Later pairs are flattened into it, so two branches give
      // c1, b1, c2, b2, and the order must stay in pairs.
      auto* l = static_cast<StmtListThing*>(v[0]);
      l->Add(v[1]->GetChild(0));
      l->Add(v[1]->GetChild(1));
      return l;
    }
    case 28: return v[0];
    case 29:
    case 30: return list({v[2], v[4]});
    case 31: return v[0];
    case 32: return new OutputterThing(this, ln, v[0]);
    case 33: return nullptr;
    case 34: return new OperatorDeleteThing(this, ln, v[1]);
    case 35:
    case 36: return new ConcatThing(this, ln, v[0], v[1]);
    case 37:
    case 38: return v[0];
    case 39: case 40: case 41: case 42: case 43: case 44: case 45: case 46: {
      // Indexed by rule number: rule 41 takes entry 2, '-'. This and the operator tables below
      // follow the grammar's rule order, so renumbering the rules means reordering them.
      static const char ops[] = ":+-*/&|^";
      return new AssgnOpThing(this, ln, ops[rule - 39], v[0], v[2]);
    }
    case 47: return new CondOpThing(this, ln, '|', v[0], v[2]);
    case 48: return v[0];
    case 49: return new CondOpThing(this, ln, '&', v[0], v[2]);
    case 50: return v[0];
    case 51: return new UnryOpThing(this, ln, '!', v[1]);
    case 52: return v[0];
    case 53: case 54: case 55: case 56: case 57: case 58: {
      // The codes are the lexer's token codes, single characters by their ASCII value: rule 55
      // takes entry 2, which is 304 "==".
      static const BinOp ops[] = {{60, "<"}, {62, ">"}, {304, "=="}, {305, "<="}, {306, ">="}, {307, "!="}};
      const BinOp& o = ops[rule - 53];
      return new CompareOpThing(this, ln, o.code, o.text, v[0], v[2]);
    }
    case 59: return v[0];
    case 60: case 61: case 62: {
      static const BinOp ops[] = {{43, "+"}, {45, "-"}, {124, "|"}};
      const BinOp& o = ops[rule - 60];
      return new BinryOpThing(this, ln, o.code, o.text, v[0], v[2]);
    }
    case 63: return v[0];
    case 64: case 65: case 66: case 67: case 68: case 69: case 70: {
      static const BinOp ops[] = {{42, "*"}, {47, "/"}, {37, "%"}, {38, "&"}, {94, "^"}, {308, "<<"}, {309, ">>"}};
      const BinOp& o = ops[rule - 64];
      return new BinryOpThing(this, ln, o.code, o.text, v[0], v[2]);
    }
    case 71: return v[0];
    case 72: return new UnryOpThing(this, ln, '~', v[1]);
    case 73: return new UnryOpThing(this, ln, '-', v[1]);
    case 74: return new UnryOpThing(this, ln, '+', v[1]);
    case 75: return v[0];
    case 76: return new BinryOpThing(this, ln, 310, "**", v[0], v[2]);
    case 77: return v[0];
    // Modes 0 and 1 have the operator before the operand, which is then v[1]; modes 2 and 3 have
    // it after, so the operand is v[0].
    case 78: return new IncrOpThing(this, ln, 0, v[1]);
    case 79: return new IncrOpThing(this, ln, 1, v[1]);
    case 80: return new IncrOpThing(this, ln, 2, v[0]);
    case 81: return new IncrOpThing(this, ln, 3, v[0]);
    case 82: return new FunctionCallThing(this, ln, v[0], v[2], nullptr);
    case 83: return new FunctionCallThing(this, ln, v[0], nullptr, nullptr);
    case 84:
    case 85: return v[0];
    case 86: return new OperatorNewThing(this, ln, v[1]);
    case 87: return new EvalThing(this, ln, v[0]);
    case 88: return ident(v[0]);
    case 89: return new SubscriptThing(this, ln, v[0], v[2]);
    case 90: return new AttribThing(this, ln, '.', v[0], v[2]);
    case 91: return new AttribThing(this, ln, '$', v[0], v[3]);
    // Here v[0] is the value in front of the called name and goes last; the plain calls of rules
    // 82 and 83 pass null in its place.
    case 92: return new FunctionCallThing(this, ln, v[2], v[4], v[0]);
    case 93: return new FunctionCallThing(this, ln, v[2], nullptr, v[0]);
    case 94: return v[1];
    case 95: return v[1];
    case 96: return NewListThing(this, ln);
    case 97: return new ListCountThing(this, ln, v[1]);
    case 98: return new IndirNameThing(this, ln, v[1]);
    case 99: return new QuesComThing(this, ln, v[1], v[3], v[5]);
    case 100:
      static_cast<StmtListThing*>(v[0])->Add(v[2]);
      return v[0];
    case 101: return list({v[0]});
    case 102:
      // A named element may be written with an identifier or a string, as Text accepts both. Rules
      // 103 and 105 pass null for elements without a name.
      static_cast<ListThing*>(v[0])->Append(Text(v[2]), v[4]);
      return v[0];
    case 103:
      static_cast<ListThing*>(v[0])->Append(nullptr, v[2]);
      return v[0];
    case 104: {
      ListThing* l = NewListThing(this, ln);
      l->Append(Text(v[0]), v[2]);
      return l;
    }
    case 105: {
      ListThing* l = NewListThing(this, ln);
      l->Append(nullptr, v[0]);
      return l;
    }
    default: return nullptr;
  }
}

const int64_t* KdvRuleCounts() { return gRuleCounts; }

int32_t KdvInterp::Parse() {
  // States and values are pushed and popped in step, so both stacks have the same height. The
  // value stack holds its own reference to each entry that is not null.
  auto push = [&](int32_t state, KdvRef* value) {
    parseStates.Append(state);
    parseValues.Append(value ? value->AddRef() : nullptr);
  };
  auto pop = [&](int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      const int32_t top = parseValues.Count() - 1;
      if (parseValues[top]) parseValues[top]->Release();
      parseValues.SetCount(top);
      parseStates.SetCount(top);
    }
  };
  // State 0 lies at the bottom with no value, so there is a top state to look up even before the
  // first token.
  push(0, nullptr);
  bool accepted = false;
  // Errors raised by the lexer end the loop too, and a count left above zero from earlier means
  // nothing is parsed.
  while (errors == 0) {
    const int32_t code = NextToken();
    int32_t def = -1;
    const int32_t to = Find(parseStates[parseStates.Count() - 1], code, def);
    if (to > 0) {
      if (parseStates.Count() >= kKdvParseDepth) {
        SyntaxError("Nesting too deep");
        break;
      }
      push(to, token);
      // push took its own reference, so the token's can be dropped, which makes NextToken read on.
      // The end token is kept, so that later calls return it again instead of reading past the
      // end.
      if (code != kEnd) {
        token->Release();
        token = nullptr;
      }
      continue;
    }
    // -1 is the default of a state that has no reduction to fall back on.
    if (def == -1) {
      SyntaxError("Syntax error (no shift or reduce)");
      break;
    }
    // Rule 1 means the whole program is recognised. It does not pass through Reduce, so it is
    // counted by hand below.
    if (def == 1) {
      // Only the end of input ends the program; anything else is left over.
      if (code != kEnd) {
        SyntaxError("Syntax error (no shift or reduce)");
        break;
      }
      accepted = true;
      ++gRuleCounts[1];
      break;
    }
    // The hold must be taken before the pop: many rules return v[0] itself, and popping could
    // release the last reference to it.
    KdvHold node(Reduce(def));
    if (node && node->Depth() > kKdvTreeDepth) {
      SyntaxError("Nesting too deep");
      break;
    }
    const int32_t n = kRules[def][0];
    pop(n);
    int32_t none = 0;
    // Popping has uncovered the state from before the rule began. The rule's left-hand symbol,
    // kRules[def][1], picks the state to enter from there.
    const int32_t go = Find(parseStates[parseStates.Count() - 1], kRules[def][1], none);
    if (go <= 0) {
      SyntaxError("Syntax (no shift after reduce)");
      break;
    }
    push(go, node.Get());
  }
  // The old tree is replaced only after a parse without errors; otherwise root keeps what it had.
  // The new root takes its own reference because the stack is emptied next.
  if (accepted && errors == 0 && parseValues.Count() > 1 && parseValues[parseValues.Count() - 1]) {
    if (root) root->Release();
    root = parseValues[parseValues.Count() - 1]->AddRef();
  }
  pop(parseValues.Count());
  return errors;
}
