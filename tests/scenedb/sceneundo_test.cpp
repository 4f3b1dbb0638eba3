/*
 * Tests undo records one by one on bare tables and lists, then whole histories on a database. A
 * record such as NTabChgUndo makes its change when constructed, Undo and Redo switch it back and
 * forth, and its destructor frees the node that is not in the tree at that moment. The last part
 * runs random groups, dialogs and whole-tree groups: RandomEditor makes the changes, and History
 * keeps the expected dump for a given number of undo units. Fixed seeds make a failing run
 * repeatable.
 */
#include "scenedb/sceneundo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"

namespace {

// Counts its own destruction: tells when the node carrying it is deleted.
class Witness final : public NodeScratch {
 public:
  explicit Witness(int* deaths) : NodeScratch(0x77, 0), deaths(deaths) {}
  ~Witness() override { ++*deaths; }
  // A clone reports to the same counter, so copying a watched node can raise the count above one.
  NodeScratch* Clone() const override { return new Witness(deaths); }
  int* deaths;
};

// The witness dies with the table that carries it, so a rise of the counter means that the table
// was deleted.
NodeTab* Watched(int* deaths) {
  NodeTab* t = new NodeTab;
  t->scratch = new Witness(deaths);
  return t;
}

std::vector<double> Values(const ListHdr& l) {
  std::vector<double> v;
  for (int32_t i = 0; i < l.Count(); ++i) v.push_back(*static_cast<const double*>(l.Elem(i)));
  return v;
}

ListHdr* DoubleList(std::vector<double> v, double dflt = 0) {
  ListHdr* l = new ListHdr(DT_DBL, &dflt, 8);
  // Reserve makes the elements and the copy then fills them; for an empty list the copy is
  // skipped, as there may be no data to point at.
  l->Reserve(static_cast<int32_t>(v.size()));
  if (!v.empty()) std::memcpy(l->Data(), v.data(), v.size() * 8);
  return l;
}

TEST(SceneRecords, TextsAndSizes) {
  NodeTab t;
  t.Reserve(3);
  std::unique_ptr<ListHdr> l(DoubleList({1, 2, 3, 4, 5}));
  const double x = 9;
  struct Case {
    IUndo* rec;
    const char* text;
    int64_t size;
  };
  // Construction has effects and braced initialisers run left to right, so the order counts: the
  // second record puts a datum into slot 0, the third takes it out and holds it, which adds 48.
  // List records grow with the doubles they keep: 2 * 8 = 16 for an old and a new value, 3 * 8 =
  // 24 for three deleted ones.
  const Case cases[] = {
      {new NTabChgUndo(&t, 0, nullptr), "NTab Change", 40},
      {new NTabChgUndo(&t, 0, new Datum(DT_DBL, &x, 8)), "NTab Change", 40},  // holds the empty slot
      {new NTabChgUndo(&t, 0, nullptr), "NTab Change", 40 + 48},              // holds the datum
      {new ListChgUndo(l.get(), 0, &x), "List Change", 48 + 16},
      {new ListDefaultUndo(l.get(), &x), "List Default Change", 40 + 16},
      {new InsNTUndo(&t, 0, 1, 3), "Insert into Node Tab", 32},
      {new InsListUndo(l.get(), 0, 1, 5), "Insert into List", 32},
      {new DelNTUndo(&t, 0, 1, 3), "Delete from Node Tab", 32},
      {new DelListUndo(l.get(), 0, 3), "Delete from List", 40 + 24},
      {new SwapNTUndo(&t, 0), "Swap in Node Tab", 24},
      {new SwapListUndo(l.get(), 0), "Swap in List", 24},
  };
  for (const Case& c : cases) {
    std::unique_ptr<IUndo> r(c.rec);
    Str s;
    // Leftover text shows whether Describe replaces the string or appends to it.
    s.Assign("old text");
    r->Describe(s);
    EXPECT_STREQ(s.Text(), c.text);
    EXPECT_EQ(r->MemSize(), c.size) << c.text;
  }
}

TEST(SceneRecords, TableSlotPastTheEnd) {
  NodeTab t;
  t.Reserve(2);
  const int32_t v = 4;
  Datum* d = new Datum(DT_INT, &v, 4);
  // The record grows the table from 2 slots to 6 by itself and has to remember the old count for
  // Undo. Redo must bring back the very same node d, since later records may point at it.
  NTabChgUndo r(&t, 5, d);
  EXPECT_EQ(t.Count(), 6);
  r.Undo();
  EXPECT_EQ(t.Count(), 2);
  r.Redo();
  EXPECT_EQ(t.Count(), 6);
  EXPECT_EQ(t.Get(5), d);
}

TEST(SceneRecords, ListElementPastTheEnd) {
  std::unique_ptr<ListHdr> l(DoubleList({1, 2}, -1));
  const double x = 5;
  ListChgUndo r(l.get(), 4, &x);
  EXPECT_EQ(r.MemSize(), 64);
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 2, -1, -1, 5}));
  r.Undo();
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 2}));
  r.Redo();
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 2, -1, -1, 5}));
}

TEST(SceneRecords, ListDeletionAndDefault) {
  std::unique_ptr<ListHdr> l(DoubleList({1, 2, 3, 4, 5}));
  // Deletes three elements from index 1 on and keeps their values for Undo.
  DelListUndo r(l.get(), 1, 3);
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 5}));
  r.Undo();
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 2, 3, 4, 5}));
  r.Redo();
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 5}));

  const double d = 8;
  ListDefaultUndo dr(l.get(), &d);
  EXPECT_EQ(*static_cast<const double*>(l->Default()), 8);
  dr.Undo();
  EXPECT_EQ(*static_cast<const double*>(l->Default()), 0);
  dr.Redo();
  EXPECT_EQ(*static_cast<const double*>(l->Default()), 8);

  InsListUndo ir(l.get(), 1, 0, 2);  // built after an insertion of nothing
  ir.Undo();
  EXPECT_EQ(Values(*l), (std::vector<double>{1, 5}));
}

TEST(SceneRecords, SwapTwiceRestores) {
  NodeTab t;
  t.Reserve(2);
  NodeHdr* a = new NodeTab;
  t.Exchange(0, a);
  SwapNTUndo r(&t, 0);
  EXPECT_EQ(t.Get(1), a);
  r.Redo();
  EXPECT_EQ(t.Get(0), a);
  // A swap is its own inverse, so Undo and Redo do the same thing and two undos in a row bring a
  // back to slot 0.
  r.Undo();
  r.Undo();
  EXPECT_EQ(t.Get(0), a);
}

TEST(SceneRecords, DestructionFreesTheNodeNotInTheTree) {
  // Declared before t because locals die in reverse order: t still holds the second watched node
  // at the end, and its witness counts into newDeaths.
  int oldDeaths = 0, newDeaths = 0;
  NodeTab t;
  t.Reserve(1);
  t.Exchange(0, Watched(&oldDeaths));
  {
    // The record holds the replaced node, which is no longer reachable from the table, so the
    // record's destructor is the last chance to free it.
    NTabChgUndo r(&t, 0, Watched(&newDeaths));  // change in effect
  }
  EXPECT_EQ(oldDeaths, 1);
  EXPECT_EQ(newDeaths, 0);
  int thirdDeaths = 0;
  {
    NTabChgUndo r(&t, 0, Watched(&thirdDeaths));
    r.Undo();  // undone: the node it put in goes
  }
  EXPECT_EQ(thirdDeaths, 1);
  EXPECT_EQ(newDeaths, 0);
}

TEST(SceneRecords, SuppressedChangeStaysAndFreesTheReplacedNode) {
  SceneDb db;
  int deaths = 0;
  // While suppress is above 0 no record is kept, so nothing would own the node that MakeNode
  // replaces below; it has to be freed on the spot.
  ++db.suppress;
  db.PutNode(Watched(&deaths), 0);
  db.MakeNode(0);
  --db.suppress;
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(db.GetType(0), DT_NOD);
  EXPECT_EQ(db.pending.Count(), 0);
}

TEST(SceneRecords, DeleteTwoChildrenRecordsInOrder) {
  SceneDb db;
  Unrecorded(db, [&] {
    for (int32_t i = 0; i < 4; ++i) db.MakeNode(i);
  });
  db.BeginUndo();
  db.DeleteItems(2, 1);
  // First each child is taken out of its slot by a record that keeps it, then one more record
  // removes the two empty slots. Undone in reverse, the slots are back before the nodes are put
  // into them.
  ASSERT_EQ(db.pending.Count(), 3);
  Str s;
  db.pending[0]->Describe(s);
  EXPECT_STREQ(s.Text(), "NTab Change");
  db.pending[2]->Describe(s);
  EXPECT_STREQ(s.Text(), "Delete from Node Tab");
  db.AbandonUndo();
}

// A dialog cancelled after one of its units was undone: the undone unit works
// on a table that the cancelled units made, so it must not stay redoable.
TEST(SceneUndo, CancelledDialogLeavesNoRedoIntoFreedNodes) {
  SceneDb db;
  db.BeginDialogUndo();
  db.BeginUndo();
  db.MakeNode(3);
  db.AcceptUndo("make");
  db.BeginUndo();
  int32_t v = 1;
  db.SetValue(DT_INT, &v, 4, 3, 2);
  db.AcceptUndo("set");
  db.UndoStep();
  EXPECT_EQ(db.redolist.Count(), 1);
  db.CancelDialogUndo();
  EXPECT_EQ(db.redolist.Count(), 0);
  EXPECT_EQ(db.GetCount(), 0);
  db.RedoStep();  // nothing to redo
  EXPECT_EQ(db.GetCount(), 0);
}

TEST(SceneUndo, ThreeWayBranchRestoresEachBranch) {
  class Chooser final : public UndoHooks {
   public:
    // Setting toLeaf asks for the chosen branch to be redone up to its last unit in one step. A
    // row of -1 chooses none.
    int32_t ChooseBranch(UndoMgr&, BranchPoint&, bool& toLeaf) override {
      toLeaf = true;
      return row;
    }
    int32_t row = -1;
  } hooks;
  hooks.settings.branchAsked = true;
  UndoHooks* prev = SetUndoHooks(&hooks);

  SceneDb db;
  // One unit makes a table in the slot and puts v at its index 1. The three alternatives use the
  // same slots, so just the values tell their leaves apart: 0 and 0, 1 and 10, 2 and 20.
  auto edit = [&](const char* name, int32_t slot, double v) {
    db.BeginUndo();
    db.MakeNode(slot);
    db.SetValue(DT_DBL, &v, 8, slot, 1);
    db.AcceptUndo(name);
  };
  edit("base", 0, 1);
  std::string base = Dump(db);
  std::vector<std::string> leaf;
  for (int b = 0; b < 3; ++b) {  // three alternatives after base, two units each
    edit("x", 1, b);
    edit("y", 2, b * 10);
    leaf.push_back(Dump(db));
    while (db.undolist.Count() > 1) db.UndoStep();
    EXPECT_EQ(Dump(db), base);
    if (b < 2 && db.redolist.Count() && dynamic_cast<BranchPoint*>(db.redolist[0])) db.RedoStep();
  }
  // Redo the newest branch, then make the leaves one by one current again.
  db.RedoStep();  // the point; asks, row -1 leaves undone
  BranchPoint* bp = dynamic_cast<BranchPoint*>(db.undolist.Last());
  ASSERT_NE(bp, nullptr);
  Str s;
  bp->Describe(s);
  EXPECT_STREQ(s.Text(), "(3-way branch)");
  for (int b = 0; b < 3; ++b) {
    // Takes back the branch point itself, which lies on top of base. The loop at the end of this
    // round leaves exactly these two units for the next one.
    db.UndoStep();
    // Stored branches: find the one whose leaf is b by trying each in turn.
    bool found = false;
    // The order in which branches are stored is not assumed. RedoStep runs to the leaf of the
    // chosen row; on a mismatch the steps are taken back to base so that the next row can be
    // tried.
    for (int32_t row = 0; row < bp->BranchCount() && !found; ++row) {
      hooks.row = row;
      db.RedoStep();
      found = Dump(db) == leaf[b];
      if (!found) {
        while (db.undolist.Count() > 1) db.UndoStep();
        EXPECT_EQ(Dump(db), base);
      }
    }
    EXPECT_TRUE(found) << "branch " << b;
    while (db.undolist.Count() > 2) db.UndoStep();
  }
  SetUndoHooks(prev);
}

// ---- random edits ------------------------------------------------------------

struct Kind {
  int32_t type, len;  // len -1: variable
};
const Kind kKinds[] = {{DT_INT, 4},     {DT_DBL, 8},      {DT_VEC, 24},   {DT_XFORM, 96},   {DT_CHAR, 1},
                       {DT_GENKEY, 32}, {DT_LONGID, 8},   {DT_FLOAT, 4},  {DT_HEXKEY, 56},  {DT_FOVKEY, 16},
                       {DT_STR, -1},    {DT_INTARR, -1},  {DT_NUL, 0},    {DT_TEXTURE, -1}, {DT_AREALMAP, 1572}};

class RandomEditor {
 public:
  RandomEditor(SceneDb& db, int32_t seed) : db(db), rng(seed) {}

  // Yields 0 to n - 1, and 0 for an n of 0 or less, which also avoids a remainder by zero. It
  // relies on Next not being negative, as results are used as indexes.
  int32_t Rand(int32_t n) { return n <= 1 ? 0 : rng.Next() % n; }
  bool Chance(int32_t percent) { return Rand(100) < percent; }

  std::vector<char> Bytes(int32_t len) {
    std::vector<char> b(static_cast<size_t>(len));
    for (char& c : b) c = static_cast<char>(rng.Next());
    return b;
  }
  Kind PickKind() {
    Kind k = kKinds[Rand(sizeof kKinds / sizeof kKinds[0])];
    // At 1572 bytes apiece, 39 such values would exceed the 60000-byte limit in Change, so nine in
    // ten are turned into doubles.
    if (k.type == DT_AREALMAP && !Chance(10)) k = {DT_DBL, 8};
    // DT_INTARR gets a multiple of 4 from 0 to 20; the other variable kinds get 1 to 20, which
    // leaves room for a terminator.
    if (k.len < 0) k.len = k.type == DT_INTARR ? 4 * Rand(6) : Rand(20) + 1;
    return k;
  }
  std::vector<char> Value(int32_t type, int32_t len) {
    std::vector<char> b = Bytes(len);
    if (type == DT_STR && len > 0) {
      // Inner zero bytes are replaced so that the text ends exactly at its last byte, where the
      // terminator goes.
      for (char& c : b) c = static_cast<char>(c == 0 ? 'a' : c);  // texts, some with high bytes
      b.back() = 0;
    }
    return b;
  }

  // Paths of every table and list of the tree.
  void Collect(NodeTab* t, std::vector<int32_t>& path) {
    // The root enters with an empty path, so after a scan tabs has at least one entry and can be
    // indexed without a check. lists can be empty.
    tabs.push_back(path);
    for (int32_t i = 0; i < t->Count(); ++i) {
      NodeHdr* n = t->Get(i);
      if (!n) continue;
      path.push_back(i);
      // Recorded paths have at most four indexes, which leaves the fifth for a slot or element
      // inside the node.
      if (n->Type() == DT_NOD && path.size() < 5)
        Collect(static_cast<NodeTab*>(n), path);
      else if (n->Type() == DT_LIS && path.size() < 5)
        lists.push_back(path);
      path.pop_back();
    }
  }
  void Scan() {
    tabs.clear();
    lists.clear();
    std::vector<int32_t> p;
    Collect(db.Root(), p);
  }
  static void Pad(const std::vector<int32_t>& p, int32_t* q) {
    for (int i = 0; i < 5; ++i) q[i] = i < static_cast<int>(p.size()) ? p[i] : -1;
  }

  // One random change through the database's operations.
  void Change() {
    // An insert, delete or swap shifts indexes, so paths gathered before the previous change may
    // be wrong.
    Scan();
    bool big = db.Root()->MemSize() > 60000;
    int32_t op = Rand(12);
    // Above the limit, operations 5 to 11, most of which add data, become deletions. Swaps and
    // element writes remain.
    if (big && op >= 5) op = Rand(2);  // shrink a large tree
    int32_t q[5];
    // A case gives up when the drawn path is too long for the call it uses or has nothing to work
    // on. The change is then skipped, so a group can end up empty.
    switch (op) {
      case 0:
      case 1: {  // delete slots or elements
        if (Chance(50) && !lists.empty()) {
          std::vector<int32_t> p = lists[Rand(static_cast<int32_t>(lists.size()))];
          if (p.size() > 4) return;
          ListHdr* l = static_cast<ListHdr*>(db.GetNode(p[0], p.size() > 1 ? p[1] : -1, p.size() > 2 ? p[2] : -1,
                                                      p.size() > 3 ? p[3] : -1));
          // The count itself is a valid position that deletes nothing; one more would be an
          // assertion for a list.
          p.push_back(Rand(l->Count() + 1));
          Pad(p, q);
          db.DeleteItems5(Rand(4) + 1, q[0], q[1], q[2], q[3], q[4]);
        } else {
          std::vector<int32_t> p = tabs[Rand(static_cast<int32_t>(tabs.size()))];
          if (p.size() > 3) return;
          p.push_back(Rand(Count(p) + 1));
          Pad(p, q);
          db.DeleteItems(Rand(3) + 1, q[0], q[1], q[2], q[3]);
        }
        return;
      }
      case 2: {  // swap
        if (Chance(50) && !lists.empty()) {
          std::vector<int32_t> p = lists[Rand(static_cast<int32_t>(lists.size()))];
          if (p.size() > 2) return;
          int32_t c = db.GetCount(p[0], p.size() > 1 ? p[1] : -1);
          if (c < 2) return;
          // The pair is this index and the next, so the highest that may be drawn is c - 2.
          p.push_back(Rand(c - 1));
          Pad(p, q);
          db.SwapItems(q[0], q[1], q[2]);
        } else {
          std::vector<int32_t> p = tabs[Rand(static_cast<int32_t>(tabs.size()))];
          if (p.size() > 2) return;
          int32_t c = Count(p);
          if (c < 2) return;
          p.push_back(Rand(c - 1));
          Pad(p, q);
          db.SwapItems(q[0], q[1], q[2]);
        }
        return;
      }
      case 3:
      case 4: {  // set a list element, maybe past the end; or its default
        if (lists.empty()) return;
        std::vector<int32_t> p = lists[Rand(static_cast<int32_t>(lists.size()))];
        Pad(p, q);
        // l is still read after the write below, so the list header must stay in place while the
        // list grows.
        const ListHdr* l = static_cast<const ListHdr*>(db.GetNode(q[0], q[1], q[2], q[3]));
        std::vector<char> v = Value(l->Elem_Type(), l->Elem_Len());
        if (Chance(15) && p.size() <= 3) {
          db.SetListDefault(l->Elem_Type(), v.data(), l->Elem_Len(), q[0], q[1], q[2]);
          return;
        }
        // Reaches up to three past the end: a list of 3 gives 0 to 6.
        p.push_back(Rand(l->Count() + 4));
        Pad(p, q);
        db.SetValue5(l->Elem_Type(), v.data(), l->Elem_Len(), q[0], q[1], q[2], q[3], q[4]);
        std::vector<char> back(v.size());
        db.GetValue5(l->Elem_Type(), back.data(), l->Elem_Len(), q[0], q[1], q[2], q[3], q[4]);
        EXPECT_EQ(back, v);
        return;
      }
      case 5:
      case 6: {  // set a value in a table slot
        std::vector<int32_t> p = tabs[Rand(static_cast<int32_t>(tabs.size()))];
        if (p.size() > 4) return;
        p.push_back(Rand(Count(p) + 3));
        Pad(p, q);
        int32_t cur = db.GetSafeType(q[0], q[1], q[2], q[3], q[4]);
        if (cur == DT_NOD || cur == DT_LIS) return;
        Kind k = PickKind();
        // A present datum accepts its own type or DT_NUL. Seven times in ten the drawn type is set
        // to the present one, and what still differs becomes DT_NUL on the next line. k.len stays
        // as drawn, so a datum can change its length.
        if (cur != DT_NUL && k.type != DT_NUL && !Chance(30)) k.type = cur;
        if (cur != DT_NUL && k.type != cur && k.type != DT_NUL) k.type = DT_NUL;
        std::vector<char> v = Value(k.type, k.len);
        db.SetValue5(k.type, v.empty() ? nullptr : v.data(), k.len, q[0], q[1], q[2], q[3], q[4]);
        return;
      }
      case 7: {  // insert
        std::vector<int32_t> p;
        if (Chance(50) && !lists.empty()) {
          p = lists[Rand(static_cast<int32_t>(lists.size()))];
          if (p.size() > 3) return;
          Pad(p, q);
          p.push_back(Rand(db.GetCount(q[0], q[1], q[2], q[3]) + 1));
        } else {
          p = tabs[Rand(static_cast<int32_t>(tabs.size()))];
          if (p.size() > 4) return;
          p.push_back(Rand(Count(p) + 1));
        }
        Pad(p, q);
        if (p.size() == 5)
          db.InsertItem5(q[0], q[1], q[2], q[3], q[4]);
        else
          db.InsertItems(Rand(3) + 1, q[0], q[1], q[2], q[3]);
        return;
      }
      case 8: {  // copy a subtree somewhere else
        std::vector<int32_t> from = tabs[Rand(static_cast<int32_t>(tabs.size()))];
        std::vector<int32_t> to = tabs[Rand(static_cast<int32_t>(tabs.size()))];
        // The target has to lie strictly higher than the source. It then cannot be the source or
        // something inside it, and the copy sits no deeper than the original.
        if (from.empty() || from.size() > 4 || to.size() > 3 || to.size() >= from.size()) return;
        int32_t a[12], n = 0;
        for (int32_t i : to) a[n++] = i;
        // Appends behind the last slot. Both paths are closed by -1, and the longest pair takes 3
        // + 1 + 1 + 4 + 1 = 10 of the 12 places.
        a[n++] = Count(to);
        a[n++] = -1;
        for (int32_t i : from) a[n++] = i;
        a[n++] = -1;
        db.CopyNodesFromArgs(1, db, a, n);
        return;
      }
      default: {  // a new table or list
        std::vector<int32_t> p = tabs[Rand(static_cast<int32_t>(tabs.size()))];
        if (p.size() > 3) return;
        // Can hit a slot in use; its old content is then replaced and has to come back on undo.
        p.push_back(Rand(Count(p) + 2));
        Pad(p, q);
        if (Chance(50)) {
          db.MakeNode(q[0], q[1], q[2], q[3]);
        } else {
          Kind k = PickKind();
          if (k.type == DT_NUL) k = {DT_INT, 4};
          std::vector<char> d = Value(k.type, k.len);
          db.MakeList(k.type, d.data(), k.len, q[0], q[1], q[2], q[3]);
        }
        return;
      }
    }
  }

  int32_t Count(const std::vector<int32_t>& p) {
    int32_t q[5];
    Pad(p, q);
    return db.GetCount(q[0], q[1], q[2], q[3]);
  }

  SceneDb& db;
  RRand48 rng;
  std::vector<std::vector<int32_t>> tabs, lists;
};

// Follows the database through random groups and checks every undo and redo
// against the state recorded when each unit was accepted.
class History {
 public:
  explicit History(SceneDb& db) : db(db), initial(Dump(db)) {}

  // The number of units on the undo list identifies the state: 0 is the start, n is the dump taken
  // after unit n.
  std::string StateAt(int32_t count) const { return count == 0 ? initial : states[count - 1]; }
  void Check(const char* what) {
    // A fatal assertion leaves just this method, so the long loops have to ask HasFatalFailure
    // themselves.
    ASSERT_EQ(Dump(db), StateAt(db.undolist.Count())) << what << " at " << db.undolist.Count();
  }
  // After units were added on top of count0 whose state was before.
  void Added(int32_t count0, const std::string& before) {
    // A branch point may be added along with the new unit. If the count goes from 3 to 5,
    // states[3] becomes the state before and states[4] the new dump. Entries above c are kept,
    // because redo can lead back to them.
    int32_t c = db.undolist.Count();
    if (static_cast<int32_t>(states.size()) < c) states.resize(c);
    for (int32_t i = count0; i < c - 1; ++i) states[i] = before;  // branch points change nothing
    if (c > 0) states[c - 1] = Dump(db);
  }

  SceneDb& db;
  std::string initial;
  std::vector<std::string> states;  // states[i]: after undolist unit i
};

void RunRandomHistory(int32_t seed, int groups) {
  SceneDb db;
  RandomEditor ed(db, seed);
  // A nested start: tables, lists and every kind of value.
  Unrecorded(db, [&] {
    for (int k = 0; k < 60; ++k) ed.Change();
  });
  db.ClearUndo();
  History h(db);
  int32_t names = 0;

  for (int g = 0; g < groups; ++g) {
    int32_t count0 = db.undolist.Count();
    std::string before = Dump(db);
    int32_t r = ed.Rand(100);
    // With nothing to undo, a draw below 10 falls through to the dialog branch.
    if (r < 10 && count0 > 0) {  // step back a few, sometimes forward again
      for (int k = ed.Rand(4); k >= 0; --k) {
        db.UndoStep();
        h.Check("undo");
      }
      if (ed.Chance(50)) {
        db.RedoStep();
        h.Check("redo");
      }
      continue;
    }
    if (r < 15) {  // a dialog group, accepted or cancelled
      db.BeginDialogUndo();
      h.Added(count0, before);
      // Read after BeginDialogUndo, which can itself add to the list; a cancel has to return to
      // this count.
      int32_t start = db.undolist.Count();
      for (int k = ed.Rand(3) + 1; k > 0; --k) {
        int32_t c0 = db.undolist.Count();
        std::string b0 = Dump(db);
        db.BeginUndo();
        for (int e = ed.Rand(4) + 1; e > 0; --e) ed.Change();
        db.AcceptUndo("in dialog");
        h.Added(c0, b0);
        if (ed.Chance(30)) {
          db.UndoStep();
          h.Check("undo in dialog");
        }
      }
      if (ed.Chance(50)) {
        db.AcceptDialogUndo("dialog");
        // Accepting can change the number of units, so the entry for the present top is written
        // afresh.
        h.Added(db.undolist.Count() - 1, Dump(db));
      } else {
        db.CancelDialogUndo();
        ASSERT_EQ(db.undolist.Count(), start);
        h.Check("cancel dialog");
      }
      continue;
    }
    if (r < 20) {  // a whole-tree group
      db.BeginMondo();
      for (int e = ed.Rand(5) + 1; e > 0; --e) ed.Change();
      if (ed.Chance(20)) {
        db.AbandonUndo();
        ASSERT_EQ(Dump(db), before);
      } else {
        db.AcceptMondo("whole");
        h.Added(count0, before);
      }
      continue;
    }
    // The names a and b alternate while merge repeats, which gives BeginUndoMerge units of its own
    // name to join.
    const char* name = ed.Chance(30) ? "merge" : (names++ % 2 ? "a" : "b");
    bool merge = name[0] == 'm';
    const int32_t orig = count0;
    if (merge) {
      db.BeginUndoMerge(name);
      // Joining takes the last unit off the list and reopens it, so the new state will replace
      // that unit's entry.
      if (db.undolist.Count() < count0) count0 = db.undolist.Count();
    } else {
      db.BeginUndo();
    }
    for (int e = ed.Rand(6) + 1; e > 0; --e) ed.Change();
    if (ed.Chance(20)) {
      db.MarkSubUndo();
      for (int e = ed.Rand(3) + 1; e > 0; --e) ed.Change();
      // Takes back what was changed since the mark and keeps the changes before it; the group
      // stays open for more.
      db.RollbackSubUndo();
      for (int e = ed.Rand(2); e > 0; --e) ed.Change();
    }
    int32_t end = ed.Rand(100);
    if (end < 12) {
      db.AbandonUndo();
      ASSERT_EQ(Dump(db), before);
      // Abandoning a joined group has to put the reopened unit back, so the count is compared with
      // orig and not with the lowered count0.
      ASSERT_EQ(db.undolist.Count(), orig);
      h.Check("abandon");
    } else if (end < 22) {
      db.AcceptSelectionUndo();
      h.Added(count0, before);
    } else {
      db.AcceptUndo(name);
      h.Added(count0, before);
    }
    if (::testing::Test::HasFatalFailure()) return;
  }

  // Undo everything back to the start, then redo everything.
  std::string end = Dump(db);
  int32_t top = db.undolist.Count();
  while (db.undolist.Count() > 0) {
    db.UndoStep();
    h.Check("undo all");
    if (::testing::Test::HasFatalFailure()) return;
  }
  EXPECT_EQ(Dump(db), h.initial);
  ++BranchNoQuestions;  // follow the current branch through every branch point
  while (db.redolist.Count() > 0) {
    db.RedoStep();
    h.Check("redo all");
    // Breaks instead of returning, so that the counter raised above is lowered again for later
    // tests.
    if (::testing::Test::HasFatalFailure()) break;
  }
  --BranchNoQuestions;
  EXPECT_EQ(db.undolist.Count(), top);
  EXPECT_EQ(Dump(db), end);
}

TEST(SceneUndo, RandomHistoriesUndoAndRedoExactly) {
  class Quiet final : public UndoHooks {
  } hooks;
  hooks.settings.branchAsked = true;
  // Large limits keep old units from being dropped. History finds a state by the number of units,
  // and losing one at the bottom would shift every later number.
  hooks.settings.undoLimit = 100000;
  hooks.settings.undoMemory = 100000;
  UndoHooks* prev = SetUndoHooks(&hooks);
  for (int32_t seed : {1, 2, 3, 4, 5, 6}) {
    SCOPED_TRACE(seed);
    RunRandomHistory(seed, 400);
  }
  hooks.settings.undoBranching = false;
  RunRandomHistory(7, 400);
  // hooks is a local, so the pointer to it has to be withdrawn before the test ends.
  SetUndoHooks(prev);
}

}  // namespace
