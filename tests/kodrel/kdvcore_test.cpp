/*
 * Exercises the script value classes from raw reference counts up to transform attributes,
 * comparing results with literal tables and hand-computed numbers. A value starts with a count of
 * zero, so a test hands it to a KdvHold, a container, a list or a helper such as Args, whose
 * release later deletes it. Where a test needs an interpreter it declares it first, so reverse
 * destruction order releases the holds while the interpreter still exists. Run-time errors land in
 * the fixture's host, which tests clear before counting messages again. The fixture's teardown
 * then requires that no value is left.
 */
#include "kodrel/kdvcore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kodrel/interp.h"
#include "kodrel/testkit.h"

namespace {

// A syntax-node-like object that shows its child capacity.
class Node : public KdvRef {
 public:
  using KdvRef::KdvRef;
  KdvRef* Clone() override {
    Node* n = new Node(nullptr, 0);
    n->CopyFrom(this);
    return n;
  }
  const char* TypeName() override { return "Node"; }
  // The base class's child array isn't reachable from the tests, so this subclass passes its
  // capacity on. That makes growth steps observable and not just the child count.
  int32_t Capacity() const { return children.Capacity(); }
};

// Every test ends with no object left alive, in any interpreter.
class KdvCore : public ::testing::Test {
 protected:
  // Runs after the test body has returned, so its local holds and interpreter are already
  // destroyed, while host, a fixture member, still exists. A value that was created but never held
  // or released fails the test here even when its other checks passed.
  void TearDown() override { EXPECT_EQ(KdvRef::LiveCount(), 0); }
  RecordingHost host;
};

TEST_F(KdvCore, ReferenceCountsStartAtZeroAndReleaseDeletesAtZeroOrBelow) {
  KdvInterp in;
  // Counts are compared with a baseline, not with zero, because the interpreter may own values of
  // its own, such as rotOrderVar.
  const int32_t base = in.LiveValues();
  KdvRef* a = new Node(&in, 1);
  EXPECT_EQ(a->RefCount(), 0);
  EXPECT_EQ(in.LiveValues(), base + 1);
  a->Release();  // 0 -> -1: deleted
  EXPECT_EQ(in.LiveValues(), base);

  // With two references the first Release leaves the count at 1 and the object alive. The second
  // brings it to 0 and deletes it, so b must not be touched after that.
  KdvRef* b = new Node(&in, 1);
  b->AddRef();
  b->AddRef();
  b->Release();
  EXPECT_EQ(b->RefCount(), 1);
  EXPECT_EQ(in.LiveValues(), base + 1);
  b->Release();
  EXPECT_EQ(in.LiveValues(), base);
}

TEST_F(KdvCore, ChildArrayGrowsByThreeEighthsPlusFour) {
  KdvInterp in;
  KdvHold n(new Node(&in, 1));
  auto* node = static_cast<Node*>(n.Get());
  // Capacity after each append, from the formula n + (3n + 32) / 8.
  std::vector<int32_t> caps;
  // 27 appends are the fewest that reach the fifth capacity: the array of 26 is full when the last
  // one arrives. The children hold 0 to 26, so a value also tells its original position.
  for (int i = 0; i < 27; ++i) {
    node->InsertChild(node->ChildCount(), new DoubleThing(&in, i, 1));
    // Records a capacity just when it differs from the last one, which turns 27 readings into the
    // list of growth steps.
    if (caps.empty() || caps.back() != node->Capacity()) caps.push_back(node->Capacity());
  }
  // The division drops its remainder. From 0: 32/8 = 4. From 4: 44/8 = 5, giving 9. From 9: 59/8 =
  // 7, giving 16. From 16: 80/8 = 10, giving 26. From 26: 110/8 = 13, giving 39.
  EXPECT_EQ(caps, (std::vector<int32_t>{4, 9, 16, 26, 39}));
  // In the middle: the others keep their order.
  node->InsertChild(1, new StringThing(&in, "mid", 1));
  EXPECT_EQ(node->ChildCount(), 28);
  EXPECT_EQ(node->GetChild(0)->ToDouble(), 0);
  EXPECT_EQ(TextOf(node->GetChild(1)), "mid");
  EXPECT_EQ(node->GetChild(2)->ToDouble(), 1);
  node->RemoveChild(1);
  EXPECT_EQ(node->GetChild(1)->ToDouble(), 1);
  // An explicit reserve gives exactly the size asked for and bypasses the growth formula. The
  // count stays 27, since reserved room is not children.
  node->ReserveChildren(100);
  EXPECT_EQ(node->Capacity(), 100);
  EXPECT_EQ(node->ChildCount(), 27);
}

TEST_F(KdvCore, SetChildWithTheSameChildKeepsItAlive) {
  KdvInterp in;
  KdvHold n(new Node(&in, 1));
  KdvRef* c = new StringThing(&in, "kept", 1);
  n->InsertChild(0, c);
  EXPECT_EQ(c->RefCount(), 1);
  // The array holds the sole reference to c. Releasing the old entry before referencing the new
  // one would take the count from 1 to 0 and delete c just before it is stored again.
  n->SetChild(0, c);
  EXPECT_EQ(c->RefCount(), 1);
  EXPECT_EQ(TextOf(n->GetChild(0)), "kept");
  // Storing null gives up the last reference, so c is deleted here and its pointer is no longer
  // usable.
  n->SetChild(0, nullptr);
  EXPECT_EQ(n->GetChild(0), nullptr);
}

TEST_F(KdvCore, CopyFromClonesChildrenAndKeepsEmptyEntries) {
  KdvInterp in;
  KdvHold n(new Node(&in, 9));
  n->InsertChild(0, new DoubleThing(&in, 5, 9));
  // An empty entry in the middle shows that copying keeps positions: the string must still be
  // child 2 in the clone, not move down to 1.
  n->InsertChild(1, nullptr);
  n->InsertChild(2, new StringThing(&in, "s", 9));
  KdvHold c(n->Clone());
  EXPECT_EQ(c->Interp(), &in);
  EXPECT_EQ(c->Line(), 9);
  ASSERT_EQ(c->ChildCount(), 3);
  // Different pointers with equal values show a deep copy; sharing the child would pass the value
  // check alone.
  EXPECT_NE(c->GetChild(0), n->GetChild(0));
  EXPECT_EQ(c->GetChild(0)->ToDouble(), 5);
  EXPECT_EQ(c->GetChild(1), nullptr);
  // The count of 1 is the clone's own child array. A higher count would mean the copying left an
  // extra reference behind, and the child would outlive its parent.
  EXPECT_EQ(c->GetChild(2)->RefCount(), 1);
}

TEST_F(KdvCore, DumpPrintsNullChildrenOneLevelDeeper) {
  KdvInterp in;
  KdvHold n(new Node(&in, 1));
  n->InsertChild(0, new DoubleThing(&in, 2.5, 1));
  n->InsertChild(1, nullptr);
  char* buf = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&buf, &size);
  // The second argument is the depth, at three spaces a level: depth 1 indents the node by three
  // and its children by six.
  n->Dump(f, 1);
  // The stream must be closed before buf and size are read, as open_memstream sets them on a flush
  // or close. The buffer then belongs to the caller, hence the free below.
  std::fclose(f);
  const std::string out(buf, size);
  std::free(buf);
  char first[64];
  // The dump includes object addresses, so the expected lines are built at run time from the same
  // pointers.
  std::snprintf(first, sizeof first, "   Node [%p]\n", static_cast<void*>(n.Get()));
  char second[64];
  std::snprintf(second, sizeof second, "      Double 2.5 [%p]\n", static_cast<void*>(n->GetChild(0)));
  EXPECT_EQ(out, std::string(first) + second + "      (null)\n");
}

// ---- base errors and conversions

TEST_F(KdvCore, BaseOperationsReportTheirErrors) {
  KdvInterp in;
  KdvHold n(new Node(&in, 7));
  Tab<KdvRef*> none;
  // Pairs the message with the operation that must cause it. The lambdas capture nothing, so they
  // convert to plain function pointers, and they receive the node and an empty argument list as
  // parameters.
  struct Case {
    const char* message;
    void (*run)(KdvRef*, Tab<KdvRef*>&);
  } cases[] = {
      {"Not an object with attributes, or unknown attribute", [](KdvRef* r, Tab<KdvRef*>&) { r->GetAttr("x", 7); }},
      {"Can't change attribute, or unknown attribute", [](KdvRef* r, Tab<KdvRef*>&) { r->SetAttr("x", r, r); }},
      {"Not an object list", [](KdvRef* r, Tab<KdvRef*>&) { r->Count(); }},
      {"Not an object list", [](KdvRef* r, Tab<KdvRef*>&) { r->GetElem(1, 7); }},
      {"Can't change object list's element", [](KdvRef* r, Tab<KdvRef*>&) { r->SetElem(1, r, r); }},
      {"Not a set-associative list", [](KdvRef* r, Tab<KdvRef*>&) { r->GetKeyed(r, 7); }},
      {"Can't change set-associative list element", [](KdvRef* r, Tab<KdvRef*>&) { r->SetKeyed(r, r, r); }},
      {"Operator new not supported for this object", [](KdvRef* r, Tab<KdvRef*>&) { r->NewElem(); }},
      {"Call, but not a function, or no member functions", [](KdvRef* r, Tab<KdvRef*>& a) { r->Call("f", a, 7); }},
      {"bad comparison", [](KdvRef* r, Tab<KdvRef*>&) { EXPECT_EQ(r->Compare(r), 999); }},
  };
  for (const Case& c : cases) {
    host.texts.clear();
    // The interpreter's error count runs on through the loop, so each pass checks a rise of one,
    // while the recorded texts are cleared and checked from index 0.
    const int32_t before = in.ErrorCount();
    c.run(n.Get(), none);
    ASSERT_EQ(host.texts.size(), 1u) << c.message;
    EXPECT_EQ(host.texts[0], std::string("Run-time error, line 7, ") + c.message + "\n");
    EXPECT_EQ(host.titles[0], "Kodrel Scripting");
    EXPECT_EQ(in.ErrorCount(), before + 1);
  }
  // The base answers to these four are plain zeros; subclasses override some of them, as the
  // container does with Assign, which returns 1.
  EXPECT_EQ(n->Delete(), 0);
  EXPECT_EQ(n->IsDeleted(), 0);
  EXPECT_EQ(n->Assign(nullptr), 0);
  EXPECT_EQ(n->TakesRefArgs(), 0);
}

TEST_F(KdvCore, ConversionsToNumber) {
  KdvInterp in;
  // The longest numeric prefix counts, after leading blanks: "12abc" gives 12 and " 42xyz" gives
  // 42. Text without such a prefix, including empty text, gives 0, and none of these cases reports
  // an error.
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {" 42xyz", 42}, {"1e3", 1000}, {"", 0}, {"-2.5e-1", -0.25}};
  for (const Case& c : cases) {
    KdvHold s(new StringThing(&in, c.text, 1));
    EXPECT_EQ(s->ToDouble(), c.value) << c.text;
  }
  EXPECT_TRUE(host.texts.empty());
  // Unlike text, a list has no number at all: it still answers 0, but reports an error at its own
  // line, 4.
  KdvHold list(new ListThing(&in, 4));
  EXPECT_EQ(list->ToDouble(), 0);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 4, can not convert to double\n");
  // Identifiers and keywords also answer 0 but stay silent. The message count at the end of the
  // test is still 1, from the list above.
  KdvHold id(new IdentThing(&in, "name", 1)), kw(new KeywordThing(&in, 280, 1));
  EXPECT_EQ(id->ToDouble(), 0);
  EXPECT_EQ(kw->ToDouble(), 0);
  KdvHold t(new BooleanThing(&in, true, 1));
  EXPECT_EQ(t->ToDouble(), 1);
  EXPECT_EQ(host.texts.size(), 1u);
}

TEST_F(KdvCore, NumbersBecomeTextWithTenSignificantDigits) {
  KdvInterp in;
  // The boundaries of the format: 1/3 is cut to ten digits, 1e20 switches to exponent form, and
  // 100 keeps no trailing point or zeros.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {1.0 / 3.0, "0.3333333333"}, {1e20, "1e+20"}, {100, "100"}, {-2.5, "-2.5"}};
  for (const Case& c : cases) {
    KdvHold d(new DoubleThing(&in, c.v, 1));
    char* heap = d->TextInto(nullptr, 0);  // a new heap text
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, c.text);
    std::free(heap);
    // The buffer starts with other text, so a conversion that returned the pointer without writing
    // would not pass.
    char buf[64] = "junk";
    EXPECT_EQ(d->TextInto(buf, sizeof buf), buf);
    EXPECT_STREQ(buf, c.text);
    EXPECT_EQ(TextOf(d.Get()), c.text);
    // Through a container, as a variable converts.
    KdvHold box(new ContainerObThing(&in, 1));
    // The box adds its own reference to the number d already holds. When the box goes first at the
    // end of the pass, d's value survives.
    box->Assign(d.Get());
    EXPECT_EQ(TextOf(box.Get()), c.text);
  }
  // Cut to the buffer: size 5 keeps four characters.
  KdvHold third(new DoubleThing(&in, 1.0 / 3.0, 1));
  char small[5];
  third->TextInto(small, sizeof small);
  EXPECT_STREQ(small, "0.33");
}

TEST_F(KdvCore, TextsOfTheScalars) {
  KdvInterp in;
  KdvHold five(new StringThing(&in, "abcde", 1));
  // Room for two characters and the terminator, so "abcde" is cut to "ab". TextLength still
  // answers 5: it measures the full text without the terminator, not what was written.
  char buf[3];
  EXPECT_EQ(five->TextInto(buf, 3), buf);
  EXPECT_STREQ(buf, "ab");
  EXPECT_EQ(five->TextLength(), 5);
  for (bool b : {true, false}) {
    KdvHold v(new BooleanThing(&in, b, 1));
    char* heap = v->TextInto(nullptr, 0);
    ASSERT_NE(heap, nullptr);
    EXPECT_STREQ(heap, b ? "true" : "false");
    std::free(heap);
    EXPECT_EQ(TextOf(v.Get()), b ? "true" : "false");
    // The clone must stay a Boolean and not turn into a Double, although its kind is VK_NUMBER and
    // it reads as 1 or 0.
    KdvHold copy(v->Clone());
    EXPECT_STREQ(copy->TypeName(), "Boolean");
    EXPECT_EQ(copy->ToDouble(), b ? 1 : 0);
    EXPECT_EQ(copy->Kind(), VK_NUMBER);
  }
  // A null text is accepted and behaves as empty text: length 0, an allocated "" that the caller
  // must free, and a clone that works the same way.
  KdvHold empty(new StringThing(&in, nullptr, 1));
  EXPECT_EQ(empty->TextLength(), 0);
  char* e = empty->TextInto(nullptr, 0);
  EXPECT_STREQ(e, "");
  std::free(e);
  KdvHold ecopy(empty->Clone());
  EXPECT_EQ(TextOf(ecopy.Get()), "");
  KdvHold id(new IdentThing(&in, "abc", 1));
  char* idText = id->TextInto(nullptr, 0);
  EXPECT_STREQ(idText, "abc");
  std::free(idText);
  EXPECT_EQ(TextOf(id.Get()), "abc");
  // A number into no room writes nothing.
  KdvHold d(new DoubleThing(&in, 12345, 1));
  // The 'x' is a marker: with size 0 even a terminator would be one byte too many and would
  // overwrite it.
  char none[1] = {'x'};
  d->TextInto(none, 0);
  EXPECT_EQ(none[0], 'x');
  EXPECT_TRUE(host.texts.empty());
}

TEST_F(KdvCore, KindsTokensAndDescriptions) {
  KdvInterp in;
  // The two lengths straddle the limit of the description: 31 characters are printed in full,
  // while 32 are replaced by the length, "String(32 char)".
  const std::string s31(31, 'a'), s32(32, 'b');
  // The expected facts for one value of each type. A keyword's token is the number it was built
  // with, and a Boolean shares its kind and token with Double, so the kind alone can't tell them
  // apart.
  struct Case {
    KdvRef* v;
    const char* type;
    int32_t kind, token;
    std::string describe;
  } cases[] = {
      {new StringThing(&in, s31.c_str(), 1), "String", VK_STRING, 313, "String(" + s31 + ")"},
      {new StringThing(&in, s32.c_str(), 1), "String", VK_STRING, 313, "String(32 char)"},
      {new DoubleThing(&in, 2.5, 1), "Double", VK_NUMBER, 314, "Double 2.5"},
      {new BooleanThing(&in, false, 1), "Boolean", VK_NUMBER, 314, "Boolean false"},
      {new IdentThing(&in, "x1", 1), "Ident", VK_IDENT, 288, "Ident x1"},
      {new KeywordThing(&in, 301, 1), "Keyword", VK_IDENT, 301, "Keyword 301"},
      {new ListThing(&in, 1), "List", VK_LIST, 0, "List"},
      {new ContainerObThing(&in, 1), "Container", VK_STATEMENT, 0, "Container"},
      {new VectorThing(&in, Vector(1, 2.5, -3), 1), "Vector", VK_VECTOR, 0, "Vector 1 2.5 -3"},
      {new PointThing(&in, Point(0.5, 2), 1), "Point", VK_POINT, 0, "Point 0.5,2"},
      {new TransformThing(&in, Transform(), 1), "Transform", VK_TRANSFORM, 0, "Transform, trans 0,0,0"},
  };
  for (Case& c : cases) {
    // Takes over the value from the table, so it is deleted at the end of its pass.
    KdvHold h(c.v);
    EXPECT_STREQ(h->TypeName(), c.type);
    EXPECT_EQ(h->Kind(), c.kind) << c.type;
    EXPECT_EQ(h->TokenCode(), c.token) << c.type;
    char d[kDescribeSize];
    h->Describe(d);
    EXPECT_EQ(d, c.describe);
    // Scalars and geometry evaluate to themselves. An identifier, a keyword and an empty container
    // don't, and neither does a list, which evaluates to a new list; the hold on e releases that.
    const bool value = c.kind != VK_IDENT && c.kind != VK_STATEMENT;
    KdvHold e(h->Eval());
    EXPECT_EQ(e.Get() == h.Get(), value && c.kind != VK_LIST) << c.type;
  }
}

// ---- lists

ListThing* ListOf(KdvInterp& in, const std::vector<std::pair<const char*, double>>& elems) {
  ListThing* l = new ListThing(&in, 3);
  for (auto& e : elems) l->Append(e.first, new DoubleThing(&in, e.second, 3));
  return l;
}

// Writes a value as compact text so that a whole nested list can be checked in one comparison:
// null is "-", and a keyed element gets its key in front, as in "[1,in:[2,3]]". It walks lists by
// recursion and uses zero-based positions, unlike GetElem and SetElem, which count from 1. It
// doesn't release what it is given.
std::string Show(KdvRef* v) {
  if (!v) return "-";
  auto* l = dynamic_cast<ListThing*>(v);
  if (!l) return TextOf(v);
  std::string s = "[";
  for (int32_t i = 0; i < l->Count(); ++i) {
    if (i) s += ",";
    if (l->Key(i)) s += std::string(l->Key(i)) + ":";
    s += Show(l->GetChild(i));
  }
  return s + "]";
}

TEST_F(KdvCore, ElementWritesBuildChangedCopies) {
  KdvInterp in;
  // Positions run from 1 to the length plus one, and that last one appends: with two elements, 3
  // gives "[1,2,9]" while 4 is an error and leaves the list as it was. Replacing a keyed element
  // keeps its key, as "k:9" shows.
  struct Case {
    std::vector<std::pair<const char*, double>> start;
    int32_t position;
    int32_t result;
    const char* after;
    bool error;
  } cases[] = {
      {{}, 1, 1, "[9]", false},
      {{{nullptr, 1}, {nullptr, 2}}, 3, 1, "[1,2,9]", false},
      {{{nullptr, 1}, {nullptr, 2}}, 4, 0, "[1,2]", true},
      {{{nullptr, 1}, {"k", 2}}, 2, 1, "[1,k:9]", false},
      {{{nullptr, 1}}, 0, 0, "[1]", true},
      {{{nullptr, 1}}, -5, 0, "[1]", true},
  };
  for (const Case& c : cases) {
    host.texts.clear();
    KdvHold box(new ContainerObThing(&in, 3));
    ListThing* l = ListOf(in, c.start);
    box->Assign(l);
    KdvHold nine(new DoubleThing(&in, 9, 3));
    // The third argument is the container itself, because a write doesn't change the held list in
    // place but puts a changed copy in its holder.
    EXPECT_EQ(box->SetElem(c.position, nine.Get(), box.Get()), c.result);
    EXPECT_EQ(Show(static_cast<ContainerObThing*>(box.Get())->Held()), c.after);
    EXPECT_EQ(host.texts.size(), c.error ? 1u : 0u);
    if (c.error) EXPECT_EQ(host.Message(0), "Object list index out of bounds");
    // The written list is a new one; the old one is gone with its holder.
    if (c.result) EXPECT_NE(static_cast<ContainerObThing*>(box.Get())->Held(), l);
  }
}

TEST_F(KdvCore, ElementReadsAndTheirBounds) {
  KdvInterp in;
  KdvHold l(ListOf(in, {{nullptr, 1}, {"b", 2}}));
  EXPECT_EQ(l->Count(), 2);
  // GetElem returns the list's own element without a new reference, so the result is used directly
  // and not put into a hold to be freed.
  EXPECT_EQ(l->GetElem(2, 5)->ToDouble(), 2);
  // 0 and 3 are the nearest positions outside the valid 1 to 2. The error carries the line passed
  // to the call, 5, and not the list's own line, 3.
  for (int32_t p : {0, 3}) {
    host.texts.clear();
    EXPECT_EQ(l->GetElem(p, 5), nullptr);
    ASSERT_EQ(host.texts.size(), 1u);
    EXPECT_EQ(host.texts[0], "Run-time error, line 5, Object list index out of bounds\n");
  }
}

TEST_F(KdvCore, KeysIndexContainsAndKey) {
  KdvInterp in;
  KdvHold box(new ContainerObThing(&in, 1));
  box->Assign(new ListThing(&in, 1));
  KdvHold b(new StringThing(&in, "b", 1)), five(new DoubleThing(&in, 5, 1));
  EXPECT_EQ(box->SetKeyed(b.Get(), five.Get(), box.Get()), 1);
  // Fetched after SetKeyed on purpose: that write replaced the held list, so a pointer taken
  // earlier would refer to the deleted one.
  KdvRef* list = static_cast<ContainerObThing*>(box.Get())->Held();
  EXPECT_EQ(Show(list), "[b:5]");
  // The attribute comes back as a new value with no holder; the temporary KdvHold deletes it at
  // the end of the statement.
  EXPECT_EQ(KdvHold(list->GetAttr("isKeyed", 1))->ToDouble(), 1);
  EXPECT_EQ(Show(KdvHold(list->GetAttr("keys", 1)).Get()), "[b]");
  // "index" answers a position from 1, or 0 when the key is absent; "contains" answers 1 or 0.
  // "key" goes the other way, from position to key: 1.4 counts as position 1, and positions
  // outside the list, here 0 and 2, give null, shown as "-".
  struct Call {
    const char* name;
    KdvRef* arg;
    const char* result;
  } calls[] = {
      {"index", new StringThing(&in, "b", 1), "1"},     {"index", new StringThing(&in, "zz", 1), "0"},
      {"contains", new StringThing(&in, "c", 1), "0"},  {"contains", new StringThing(&in, "b", 1), "1"},
      {"key", new DoubleThing(&in, 1, 1), "b"},         {"key", new DoubleThing(&in, 1.4, 1), "b"},
      {"key", new DoubleThing(&in, 2, 1), "-"},         {"key", new DoubleThing(&in, 0, 1), "-"},
  };
  for (const Call& c : calls) {
    Args a{c.arg};
    EXPECT_EQ(Show(KdvHold(list->Call(c.name, a.tab, 1)).Get()), c.result) << c.name;
  }
  EXPECT_TRUE(host.texts.empty());
  // Wrong argument kinds or counts fall to the base error.
  Args wrong{new DoubleThing(&in, 1, 1)};
  // "index" wants a text, so a number argument is treated like an unknown member: null and the
  // base error at the line of the call.
  EXPECT_EQ(list->Call("index", wrong.tab, 8), nullptr);
  Args two{new StringThing(&in, "b", 1), new StringThing(&in, "b", 1)};
  EXPECT_EQ(list->Call("contains", two.tab, 8), nullptr);
  ASSERT_EQ(host.texts.size(), 2u);
  EXPECT_EQ(host.texts[1], "Run-time error, line 8, Call, but not a function, or no member functions\n");
  // Unknown attributes give nothing, silently.
  host.texts.clear();
  // A list overrides the base behaviour here: an unknown attribute is null without the message a
  // plain node would report.
  EXPECT_EQ(list->GetAttr("length", 1), nullptr);
  EXPECT_TRUE(host.texts.empty());
  // Member "key" of an element without a key gives nothing.
  KdvHold plain(ListOf(in, {{nullptr, 4}}));
  Args one{new DoubleThing(&in, 1, 1)};
  EXPECT_EQ(plain->Call("key", one.tab, 1), nullptr);
  EXPECT_EQ(KdvHold(plain->GetAttr("isKeyed", 1))->ToDouble(), 0);
}

TEST_F(KdvCore, DuplicateKeysFindAndReplaceTheFirst) {
  KdvInterp in;
  KdvHold box(new ContainerObThing(&in, 1));
  // Appending doesn't check for duplicates, so both elements keep the key "a". Lookup and
  // replacement must then agree on the first one, leaving 2 in place.
  box->Assign(ListOf(in, {{"a", 1}, {"a", 2}}));
  KdvHold a(new StringThing(&in, "a", 1)), nine(new DoubleThing(&in, 9, 1));
  EXPECT_EQ(box->GetKeyed(a.Get(), 1)->ToDouble(), 1);
  EXPECT_EQ(box->SetKeyed(a.Get(), nine.Get(), box.Get()), 1);
  EXPECT_EQ(Show(static_cast<ContainerObThing*>(box.Get())->Held()), "[a:9,a:2]");
  KdvHold missing(new StringThing(&in, "m", 1));
  EXPECT_EQ(box->GetKeyed(missing.Get(), 1), nullptr);
  // A null key is neither found nor stored, and neither case reports an error; the write answers
  // 0.
  EXPECT_EQ(box->GetKeyed(nullptr, 1), nullptr);
  EXPECT_EQ(box->SetKeyed(nullptr, nine.Get(), box.Get()), 0);
  // A number key is its text.
  KdvHold numKey(new DoubleThing(&in, 3, 1));
  // The number 3 is turned into the key "3". No element has it yet, so the write appends instead
  // of replacing.
  EXPECT_EQ(box->SetKeyed(numKey.Get(), nine.Get(), box.Get()), 1);
  EXPECT_EQ(Show(static_cast<ContainerObThing*>(box.Get())->Held()), "[a:9,a:2,3:9]");
  EXPECT_TRUE(host.texts.empty());
}

TEST_F(KdvCore, ListsAreCopiedOnChange) {
  KdvInterp in;
  // x = [1, [2, 3]]; y = x (an evaluated copy); y[1] = 7; x is unchanged.
  KdvHold x(new ContainerObThing(&in, 1)), y(new ContainerObThing(&in, 1));
  ListThing* inner = ListOf(in, {{nullptr, 2}, {nullptr, 3}});
  ListThing* outer = ListOf(in, {{nullptr, 1}});
  outer->Append("in", inner);
  x->Assign(outer);
  // The first Eval goes from the container to the list it holds, the second evaluates that list
  // into a new one. With just the first, x and y would hold the same list.
  y->Assign(x->Eval()->Eval());
  KdvRef* ylist = static_cast<ContainerObThing*>(y.Get())->Held();
  EXPECT_NE(ylist, outer);
  EXPECT_NE(static_cast<ListThing*>(ylist)->GetChild(1), inner);  // nested lists are rebuilt
  // Sharing the numbers is fine because an element write swaps the entry in a new list and never
  // alters the number object, as the write of 7 below shows: x still reads 1.
  EXPECT_EQ(static_cast<ListThing*>(ylist)->GetChild(0), outer->GetChild(0));  // numbers are shared
  KdvHold seven(new DoubleThing(&in, 7, 1));
  EXPECT_EQ(y->SetElem(1, seven.Get(), y.Get()), 1);
  EXPECT_EQ(Show(static_cast<ContainerObThing*>(x.Get())->Held()), "[1,in:[2,3]]");
  EXPECT_EQ(Show(static_cast<ContainerObThing*>(y.Get())->Held()), "[7,in:[2,3]]");
  // A clone is deep: its elements are copies too.
  KdvHold c(outer->Clone());
  // Clone copies even the plain numbers, which evaluation shares, so the two ways of copying are
  // not interchangeable.
  EXPECT_NE(static_cast<ListThing*>(c.Get())->GetChild(0), outer->GetChild(0));
  EXPECT_EQ(Show(c.Get()), "[1,in:[2,3]]");
}

TEST_F(KdvCore, EmptyContainersAnswerNothingSilently) {
  KdvInterp in;
  KdvHold box(new ContainerObThing(&in, 1));
  // An empty argument list; nothing is held, so the call never gets as far as looking at it.
  Tab<KdvRef*> none;
  EXPECT_EQ(box->Kind(), VK_STATEMENT);
  EXPECT_EQ(box->Eval(), nullptr);
  EXPECT_EQ(box->Call("f", none, 1), nullptr);
  EXPECT_EQ(box->GetAttr("x", 1), nullptr);
  EXPECT_EQ(box->Count(), 0);
  EXPECT_EQ(box->GetElem(1, 1), nullptr);
  EXPECT_EQ(box->NewElem(), nullptr);
  EXPECT_EQ(box->TakesRefArgs(), 0);
  EXPECT_TRUE(host.texts.empty());
  // It takes the held value's kind, and null empties it again.
  box->Assign(new StringThing(&in, "s", 1));
  EXPECT_EQ(box->Kind(), VK_STRING);
  // Assigning null succeeds and returns 1. It is the way to empty a container, and it releases the
  // string it held.
  EXPECT_EQ(box->Assign(nullptr), 1);
  EXPECT_EQ(box->Kind(), VK_STATEMENT);
}

TEST_F(KdvCore, ContainerNumberWithoutItsObjectReadsAsADouble) {
  KdvInterp in;
  const int32_t live = in.LiveValues();
  KdvHold box(new ContainerObThing(&in, 1));
  auto* c = static_cast<ContainerObThing*>(box.Get());
  // Stores the value and its line directly in the container. The live count checked below stays at
  // one more than before, which is the container itself.
  c->PutNumber(-2.5, 7);
  double x = 0;
  int32_t ln = 0;
  // Reads of the number and the kind make no object.
  EXPECT_TRUE(c->HeldNumber(x));
  EXPECT_EQ(x, -2.5);
  // BareNumber is true just while no object stands for the number; HeldNumber is true in both
  // states. Telling them apart shows whether a read has created the Double.
  EXPECT_TRUE(c->BareNumber(x, ln));
  EXPECT_EQ(ln, 7);
  EXPECT_EQ(box->Kind(), VK_NUMBER);
  // The container reports one child although no child object exists yet, so counting doesn't force
  // its creation.
  EXPECT_EQ(box->ChildCount(), 1);
  EXPECT_EQ(in.LiveValues(), live + 1);
  // A read that wants the value makes a Double at the number's line, once.
  KdvRef* v = box->GetChild(0);
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->TypeName(), "Double");
  EXPECT_EQ(v->ToDouble(), -2.5);
  EXPECT_EQ(v->Line(), 7);
  // Eval must return the object GetChild made. A second Double would give the same value two
  // identities.
  EXPECT_EQ(box->Eval(), v);
  EXPECT_FALSE(c->BareNumber(x, ln));
  EXPECT_TRUE(c->HeldNumber(x));
  // Taken out and put back, the number stays without its object; a clone
  // holds a copy of the value.
  c->SetNumber(4, 2);
  EXPECT_EQ(in.LiveValues(), live + 1);
  // Take moves the content out and leaves the container empty. With a bare number the slot has no
  // object, so there is nothing in it to release, and Put restores the same state.
  ContainerObThing::Slot s = c->Take();
  EXPECT_TRUE(s.isNum);
  EXPECT_EQ(s.value, nullptr);
  EXPECT_EQ(box->Kind(), VK_STATEMENT);
  EXPECT_EQ(box->Eval(), nullptr);
  c->Put(s);
  EXPECT_TRUE(c->BareNumber(x, ln));
  KdvHold copy(box->Clone());
  // The clone's Eval creates its own Double from the copied value and line, 4 and 2.
  EXPECT_EQ(copy->Eval()->ToDouble(), 4);
  EXPECT_EQ(copy->Eval()->Line(), 2);
  // Assigning an object replaces the number.
  box->Assign(new StringThing(&in, "s", 1));
  EXPECT_EQ(box->Kind(), VK_STRING);
  // Once a string is assigned, the earlier number must not show through as a stale value.
  EXPECT_FALSE(c->HeldNumber(x));
}

// ---- geometry

TEST_F(KdvCore, GeometryTextForms) {
  KdvInterp in;
  // Components are written with six significant digits, fewer than a Double's ten: 1/3 is 0.333333
  // here.
  struct Case {
    KdvRef* v;
    const char* text;
  } cases[] = {
      {new VectorThing(&in, Vector(1, 2.5, 1e-7), 1), "{1,2.5,1e-07}"},
      {new VectorThing(&in, Vector(1.0 / 3.0, 2, 3), 1), "{0.333333,2,3}"},
      {new PointThing(&in, Point(0.5, 2), 1), "{0.5,2}"},
  };
  for (const Case& c : cases) {
    KdvHold h(c.v);
    EXPECT_EQ(TextOf(h.Get()), c.text);
    char* heap = h->TextInto(nullptr, 0);
    EXPECT_STREQ(heap, c.text);
    std::free(heap);
    // Four bytes hold three characters and the terminator, so "{0.5,2}" is cut to "{0.": the limit
    // applies to the whole text, not to single components.
    char cut[4];
    h->TextInto(cut, sizeof cut);
    EXPECT_EQ(std::string(cut), std::string(c.text).substr(0, 3));
  }
  EXPECT_TRUE(host.texts.empty());
  // A transform has neither a text nor a number form. Both conversions report an error at the
  // value's line and still return something usable, an empty text and 0.
  KdvHold t(new TransformThing(&in, Transform(), 6));
  EXPECT_EQ(TextOf(t.Get()), "");
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 6, can not convert to string\n");
  EXPECT_EQ(t->ToDouble(), 0);
  EXPECT_EQ(host.Message(1), "can not convert to double");
}

TEST_F(KdvCore, VectorAttributesAndMembers) {
  KdvInterp in;
  auto vec = [&](double x, double y, double z) { return new VectorThing(&in, Vector(x, y, z), 2); };
  KdvHold v(vec(3, 0, 4)), zero(vec(0, 0, 0));
  // Components accepts an unheld result like this one as well as a value others hold; a fresh
  // vector left alive would fail the teardown. The length of (3,0,4) is 5, which gives
  // (0.6,0,0.8).
  EXPECT_EQ(Components(v->GetAttr("norm", 2)), (std::vector<double>{0.6, 0, 0.8}));
  // The zero vector has no direction; its norm is zero again, not the NaN a division by its length
  // would give.
  EXPECT_EQ(Components(zero->GetAttr("norm", 2)), (std::vector<double>{0, 0, 0}));
  EXPECT_EQ(KdvHold(v->GetAttr("length", 2))->ToDouble(), 5);
  EXPECT_EQ(KdvHold(v->GetAttr("z", 2))->ToDouble(), 4);

  Transform t;
  // Vectors multiply as rows from the left: (1,0,0) picks row 0, (0,1,0), and row 3 adds the
  // origin (10,0,0), giving the (10,1,0) expected below.
  t.SetRow(0, Vector(0, 1, 0));
  t.SetRow(1, Vector(-1, 0, 0));
  t.SetRow(2, Vector(0, 0, 1));
  t.SetRow(3, Vector(10, 0, 0));
  // An empty result means the member returns a number instead of a vector. Dot is the one such
  // case: 4 + 10 + 18 = 32.
  struct Case {
    KdvRef* self;
    const char* member;
    KdvRef* arg;  // null: no argument
    std::vector<double> result;
  } cases[] = {
      {vec(1, 0, 0), "*", new TransformThing(&in, t, 2), {10, 1, 0}},
      {vec(1, 0, 0), "Cross", vec(0, 1, 0), {0, 0, 1}},
      {vec(1, 2, 3), "%", vec(4, 5, 6), {4, 10, 18}},
      {vec(1, 2, 3), "Dot", vec(4, 5, 6), {}},  // a number: 32
      {vec(1, 2, 3), "+", vec(4, 5, 6), {5, 7, 9}},
      {vec(1, 2, 3), "-", vec(4, 5, 6), {-3, -3, -3}},
      {vec(1, 2, 3), "*", new DoubleThing(&in, 2, 2), {2, 4, 6}},
      {vec(1, 2, 3), "/", new DoubleThing(&in, 4, 2), {0.25, 0.5, 0.75}},
      {vec(0, 3, 4), "Norm", nullptr, {0, 0.6, 0.8}},
  };
  for (const Case& c : cases) {
    KdvHold self(c.self);
    // No argument and a null argument are different calls. Norm gets an empty list here, while the
    // wrong-form check below passes one null entry.
    Args a = c.arg ? Args{c.arg} : Args{};
    KdvHold r(self->Call(c.member, a.tab, 2));
    ASSERT_TRUE(r) << c.member;
    if (c.result.empty())
      EXPECT_EQ(r->ToDouble(), 32);
    else
      EXPECT_EQ(Components(r.Get()), c.result) << c.member;
  }
  EXPECT_TRUE(host.texts.empty());
  // Wrong forms: a vector times a vector, plus nothing, an unknown member.
  KdvHold self(vec(1, 2, 3));
  Args vv{vec(1, 1, 1)};
  EXPECT_EQ(self->Call("*", vv.tab, 3), nullptr);
  Args nothing{nullptr};
  EXPECT_EQ(self->Call("+", nothing.tab, 3), nullptr);
  EXPECT_EQ(self->Call("Length", vv.tab, 3), nullptr);
  EXPECT_EQ(self->GetAttr("w", 3), nullptr);
  ASSERT_EQ(host.texts.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(host.Message(i), "Call, but not a function, or no member functions");
  EXPECT_EQ(host.Message(3), "Not an object with attributes, or unknown attribute");
}

TEST_F(KdvCore, GeometryAttributeWritesLeaveOtherHoldersAlone) {
  KdvInterp in;
  KdvHold a(new ContainerObThing(&in, 1)), b(new ContainerObThing(&in, 1));
  KdvRef* v = new VectorThing(&in, Vector(1, 2, 3), 1);
  a->Assign(v);
  // Both containers refer to the same vector object, so writing y in place through a would change
  // b as well. The write must give a its own copy first.
  b->Assign(v);  // two holders of one vector
  KdvHold seven(new DoubleThing(&in, 7, 1));
  EXPECT_EQ(a->SetAttr("y", seven.Get(), a.Get()), 1);
  EXPECT_EQ(Components(a->Eval()), (std::vector<double>{1, 7, 3}));
  EXPECT_EQ(Components(b->Eval()), (std::vector<double>{1, 2, 3}));
  // Unlike reading, writing an unknown component is refused with 0 and no message.
  EXPECT_EQ(a->SetAttr("w", seven.Get(), a.Get()), 0);
  EXPECT_EQ(a->SetAttr("x", nullptr, a.Get()), 0);  // nothing to store: refused
  KdvHold p(new ContainerObThing(&in, 1));
  p->Assign(new PointThing(&in, Point(1, 2), 1));
  EXPECT_EQ(p->SetAttr("u", seven.Get(), p.Get()), 1);
  EXPECT_EQ(Components(p->Eval()), (std::vector<double>{7, 2}));
  EXPECT_EQ(p->SetAttr("z", seven.Get(), p.Get()), 0);
  EXPECT_TRUE(host.texts.empty());
}

TEST_F(KdvCore, PointMembers) {
  KdvInterp in;
  auto pt = [&](double u, double v) { return new PointThing(&in, Point(u, v), 1); };
  KdvHold p(pt(3, 4));
  EXPECT_EQ(KdvHold(p->GetAttr("length", 1))->ToDouble(), 5);
  EXPECT_EQ(Components(p->GetAttr("norm", 1)), (std::vector<double>{0.6, 0.8}));
  KdvHold zero(pt(0, 0));
  EXPECT_EQ(Components(zero->GetAttr("norm", 1)), (std::vector<double>{0, 0}));
  Args q{pt(1, 2)};
  EXPECT_EQ(KdvHold(p->Call("Dot", q.tab, 1))->ToDouble(), 11);
  EXPECT_EQ(Components(p->Call("+", q.tab, 1)), (std::vector<double>{4, 6}));
  EXPECT_EQ(Components(p->Call("-", q.tab, 1)), (std::vector<double>{2, 2}));
  Args two{new DoubleThing(&in, 2, 1)};
  EXPECT_EQ(Components(p->Call("*", two.tab, 1)), (std::vector<double>{6, 8}));
  EXPECT_EQ(Components(p->Call("/", two.tab, 1)), (std::vector<double>{1.5, 2}));
  EXPECT_TRUE(host.texts.empty());
  Args nothing{nullptr};
  EXPECT_EQ(p->Call("+", nothing.tab, 9), nullptr);
  ASSERT_EQ(host.texts.size(), 1u);
  EXPECT_EQ(host.texts[0], "Run-time error, line 9, Call, but not a function, or no member functions\n");
}

TEST_F(KdvCore, ComparisonOfGeometryValues) {
  KdvInterp in;
  KdvHold a(new VectorThing(&in, Vector(1, 2, 3), 1)), b(new VectorThing(&in, Vector(1, 2, 3), 1));
  KdvHold c(new VectorThing(&in, Vector(1, 2, 4), 1)), n(new VectorThing(&in, Vector(NAN, 2, 3), 1));
  // The result says equal or different, 0 or 1; it gives no ordering.
  EXPECT_EQ(a->Compare(b.Get()), 0);
  EXPECT_EQ(a->Compare(c.Get()), 1);
  EXPECT_EQ(n->Compare(n.Get()), 1);  // NaN differs even from itself
  KdvHold p(new PointThing(&in, Point(1, 2), 1)), q(new PointThing(&in, Point(1, 2), 1));
  EXPECT_EQ(p->Compare(q.Get()), 0);
  Transform t;
  // Sets the y component of the origin row. GetVector lists the rows three numbers at a time, so
  // the entry appears at index 3 * 3 + 1 = 10.
  t.m[3][1] = 5;
  KdvHold t1(new TransformThing(&in, t, 1)), t2(new TransformThing(&in, t, 1)), id(new TransformThing(&in, Transform(), 1));
  EXPECT_EQ(t1->Compare(t2.Get()), 0);
  EXPECT_EQ(t1->Compare(id.Get()), 1);
  double comps[12];
  EXPECT_EQ(t1->GetVector(comps), 12);
  EXPECT_EQ(comps[10], 5);
}

// Makes a rotation with a zero origin. The angle about X is the middle one in this order, and its
// range of 1.5 stays below pi/2, about 1.571, so the rotation keeps away from the pose where the
// other two angles can't be told apart.
Transform RandomRotation(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(-3.1, 3.1), m(-1.5, 1.5);
  Transform r;
  r.RotFromAnglesZXY(Vector(m(rng), u(rng), u(rng)));
  return r;
}

TEST_F(KdvCore, TransformAttributesTable) {
  KdvInterp in;
  Transform t;
  // Scaling by different factors makes each row recognizable and the determinant easy to check: 2
  // * 3 * 4 = 24.
  t.SetRow(0, Vector(2, 0, 0));
  t.SetRow(1, Vector(0, 3, 0));
  t.SetRow(2, Vector(0, 0, 4));
  t.SetRow(3, Vector(7, 8, 9));
  KdvHold h(new TransformThing(&in, t, 1));
  EXPECT_EQ(KdvHold(h->GetAttr("det", 1))->ToDouble(), 24);
  // One expected number means a scalar attribute, three mean a vector. "rowP" and "vec" both read
  // the origin, and so do "x", "py" and "z", while "bx" and "by" read row B.
  struct Case {
    const char* name;
    std::vector<double> value;
  } cases[] = {
      {"rowA", {2, 0, 0}}, {"rowB", {0, 3, 0}}, {"rowC", {0, 0, 4}}, {"rowP", {7, 8, 9}}, {"vec", {7, 8, 9}},
      {"x", {7}},          {"py", {8}},         {"z", {9}},          {"bx", {0}},          {"by", {3}},
      {"cz", {4}},
  };
  for (const Case& c : cases) {
    KdvHold v(h->GetAttr(c.name, 1));
    ASSERT_TRUE(v) << c.name;
    if (c.value.size() == 1)
      EXPECT_EQ(v->ToDouble(), c.value[0]) << c.name;
    else
      EXPECT_EQ(Components(v.Get()), c.value) << c.name;
  }
  // "rot" keeps the three upper rows, scaling included, and clears the origin.
  EXPECT_EQ(Components(h->GetAttr("rot", 1)), (std::vector<double>{2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0}));
  EXPECT_EQ(Components(h->GetAttr("trans", 1)), Components(h.Get()));
  EXPECT_EQ(h->GetAttr("nope", 4), nullptr);
  ASSERT_EQ(host.texts.size(), 1u);  // at the value's own line
  EXPECT_EQ(host.texts[0], "Run-time error, line 1, Not an object with attributes, or unknown attribute\n");

  // A rotation: "flip" equals "inv" when the origin is zero.
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    KdvHold r(new TransformThing(&in, RandomRotation(rng), 1));
    const auto flip = Components(r->GetAttr("flip", 1)), inv = Components(r->GetAttr("inv", 1));
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(flip[k], inv[k], 1e-15);
  }
}

TEST_F(KdvCore, TransformAttributeWrites) {
  KdvInterp in;
  KdvHold box(new ContainerObThing(&in, 1));
  box->Assign(new TransformThing(&in, Transform(), 1));
  KdvHold two(new DoubleThing(&in, 2, 1)), v(new VectorThing(&in, Vector(4, 5, 6), 1));
  EXPECT_EQ(box->SetAttr("rowB", v.Get(), box.Get()), 1);
  EXPECT_EQ(box->SetAttr("rowP", v.Get(), box.Get()), 1);
  EXPECT_EQ(box->SetAttr("az", two.Get(), box.Get()), 1);
  EXPECT_EQ(box->SetAttr("px", two.Get(), box.Get()), 1);
  EXPECT_EQ(box->SetAttr("z", two.Get(), box.Get()), 1);
  // From the identity: row A gets z = 2, row B becomes (4,5,6), row C is untouched, and the origin
  // is first set to (4,5,6) and then has x and z overwritten with 2. The order of the writes
  // matters, since "rowP" after "px" would undo it.
  EXPECT_EQ(Components(box->Eval()), (std::vector<double>{1, 0, 2, 4, 5, 6, 0, 0, 1, 2, 5, 2}));
  EXPECT_EQ(box->SetAttr("rowA", two.Get(), box.Get()), 0);  // not a vector
  // A write is refused when the value has the wrong form, as a number for "orient", and also for
  // the derived "det". Both answer 0 silently.
  EXPECT_EQ(box->SetAttr("orient", two.Get(), box.Get()), 0);
  EXPECT_EQ(box->SetAttr("det", two.Get(), box.Get()), 0);
  EXPECT_EQ(box->SetAttr("x", nullptr, box.Get()), 0);
  EXPECT_TRUE(host.texts.empty());
  // Transform times transform composes, this first; times a vector is not defined.
  Transform a, b;
  a.RotFromAnglesXYZ(Vector(0.1, 0.2, 0.3));
  a.SetRow(3, Vector(1, 2, 3));
  b.RotFromAnglesZYX(Vector(-0.4, 0.5, 0.6));
  b.SetRow(3, Vector(-1, 0, 5));
  KdvHold ta(new TransformThing(&in, a, 1));
  Args tb{new TransformThing(&in, b, 1)};
  // The two factors have different rotations and origins, so composing them in the opposite order
  // would not match.
  const Transform ab = a * b;
  EXPECT_EQ(Components(ta->Call("*", tb.tab, 1)), Components(new TransformThing(&in, ab, 1)));
  Args vec{new VectorThing(&in, Vector(1, 2, 3), 1)};
  EXPECT_EQ(ta->Call("*", vec.tab, 1), nullptr);
  EXPECT_EQ(host.Message(0), "Call, but not a function, or no member functions");
}

TEST_F(KdvCore, OrientWrittenBackUnchangedKeepsTheRotation) {
  KdvInterp in;
  std::mt19937 rng(11);
  for (int i = 0; i < 50; ++i) {
    Transform t = RandomRotation(rng);
    t.SetRow(3, Vector(1, -2, 3));
    KdvHold box(new ContainerObThing(&in, 1));
    box->Assign(new TransformThing(&in, t, 1));
    KdvHold orient(box->GetAttr("orient", 1));
    // (angle about Z, about X, about Y) of the YXZ order.
    const auto yxz = Components(box->GetAttr("angYXZ", 1)), o = Components(orient.Get());
    // "orient" holds the same angles as "angYXZ" in another order, so a write has to undo this
    // reordering before it rebuilds the rotation.
    EXPECT_EQ(o, (std::vector<double>{yxz[2], yxz[0], yxz[1]}));
    ASSERT_EQ(box->SetAttr("orient", orient.Get(), box.Get()), 1);
    const auto back = Components(box->Eval()), start = Components(new TransformThing(&in, t, 1));
    // The last three of the twelve numbers are the origin, so this also shows that writing
    // "orient" leaves (1,-2,3) in place.
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(back[k], start[k], 1e-14) << k;
  }
}

// For rotation orders 2 and 3 the attribute formulas and the numeric
// extractions (ZYX, YXZ) give the same angles, so either serves.
TEST_F(KdvCore, AttributeAngleFormulasAgreeWithTheNumericExtractions) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> u(-3.1, 3.1);
  for (int i = 0; i < 2000; ++i) {
    Transform t;
    t.RotFromAnglesXYZ(Vector(u(rng), u(rng), u(rng)));
    // When the middle angle is a quarter turn, the first and last turn about the same line and
    // just their combination is fixed. Both formulas must then choose the same split, which random
    // angles would practically never test. Twenty passes use this pose and twenty the YXZ one
    // below.
    if (i % 100 == 0) t.RotFromAnglesZYX(Vector(u(rng), M_PI / 2, u(rng)));  // at the singular pose
    if (i % 100 == 1) t.RotFromAnglesYXZ(Vector(-M_PI / 2, u(rng), u(rng)));
    const Vector a2 = TransformAttrAngles(t, 2), b2 = AnglesZYX(t);
    const Vector a3 = TransformAttrAngles(t, 3), b3 = AnglesYXZ(t);
    EXPECT_NEAR(a2.x, b2.x, 1e-14) << i;
    EXPECT_NEAR(a2.y, b2.y, 1e-14) << i;
    EXPECT_NEAR(a2.z, b2.z, 1e-14) << i;
    EXPECT_NEAR(a3.x, b3.x, 1e-14) << i;
    EXPECT_NEAR(a3.y, b3.y, 1e-14) << i;
    EXPECT_NEAR(a3.z, b3.z, 1e-14) << i;
  }
}

TEST_F(KdvCore, RotationOrderGlobalChoosesTheAngles) {
  KdvInterp in;
  Transform t;
  t.RotFromAnglesXYZ(Vector(0.3, -0.2, 1.1));
  KdvHold h(new TransformThing(&in, t, 1));
  // Fractions drop to the lower order, 1.4 to 1 and 2.5 to 2, and values outside 0 to 3, here 5
  // and -1, fall back to order 0, ZXY.
  struct Case {
    double order;
    const char* attr;
  } cases[] = {{0, "angZXY"}, {1, "angXYZ"}, {2, "angZYX"}, {3, "angYXZ"}, {5, "angZXY"}, {1.4, "angXYZ"},
               {2.5, "angZYX"}, {-1, "angZXY"}};
  for (const Case& c : cases) {
    // The global is read when the attribute is asked for, not when the transform is made: h stays
    // the same object and its "ang" changes with each order.
    in.rotOrderVar->Assign(new DoubleThing(&in, c.order, 1));
    const auto ang = Components(h->GetAttr("ang", 1)), want = Components(h->GetAttr(c.attr, 1));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ang[k], want[k], 1e-12) << c.order;
    EXPECT_NEAR(KdvHold(h->GetAttr("ry", 1))->ToDouble(), want[1], 1e-12);
  }
  // "Conform": the equivalent triple nearest the reference, in that order.
  in.rotOrderVar->Assign(new DoubleThing(&in, 1, 1));
  KdvHold a(new VectorThing(&in, Vector(10, 20, 30), 1));
  // Whole turns are added to bring each angle close to the reference: 10 + 360 = 370 for 375, 20 -
  // 360 = -340 for -335, and 30 + 360 = 390 for 380.
  Args r{new VectorThing(&in, Vector(375, -335, 380), 1)};
  EXPECT_EQ(Components(a->Call("Conform", r.tab, 1)), (std::vector<double>{370, -340, 390}));
}

TEST_F(KdvCore, TransformAndVectorParts) {
  KdvInterp in;
  Transform t;
  t.RotFromAnglesXYZ(Vector(0.5, 0, 0));
  t.SetRow(3, Vector(-1, 2, -3));
  in.rotOrderVar->Assign(new DoubleThing(&in, 1, 1));
  // The prefix "cam" is taken off the name and the rest, "rx", is looked up. The rotation was
  // built from 0.5 radians, while the attribute answers in degrees: 0.5 * 180 / pi =
  // 28.6478897565.
  KdvHold rx(TransformAttr(&in, t, "camrx", 0, "cam", 1));
  EXPECT_NEAR(rx->ToDouble(), 28.6478897565, 1e-9);
  EXPECT_EQ(TransformAttr(&in, t, "rx", 0, "cam", 1), nullptr);  // the prefix is missing
  EXPECT_EQ(TransformAttr(&in, t, "camnope", 0, "cam", 1), nullptr);
  const double v[3] = {-1, 2, -3};
  EXPECT_EQ(Components(VectorAttr(&in, v, "vec", 0, nullptr, 1)), (std::vector<double>{-1, 2, -3}));
  // With the fourth argument set to 1 the components come back as absolute values, so (-1,2,-3)
  // gives (1,2,3). A null prefix means the name is used as it stands.
  EXPECT_EQ(Components(VectorAttr(&in, v, "vec", 1, nullptr, 1)), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(KdvHold(VectorAttr(&in, v, "pz", 1, "p", 1))->ToDouble(), 3);
  // These two functions answer an unknown name with null and no message, as the final check
  // confirms, so a caller has to test the result.
  EXPECT_EQ(VectorAttr(&in, v, "w", 0, nullptr, 1), nullptr);
  EXPECT_TRUE(host.texts.empty());
}

}  // namespace
