#include "kodrel/kdvxml.h"

#include <gtest/gtest.h>

#include <string>

#include "kodrel/testkit.h"

namespace {

KdvRef* Call(KdvRef* w, const char* name, std::initializer_list<KdvRef*> args) {
  Tab<KdvRef*> tab;
  for (KdvRef* a : args) tab.Append(a);
  return w->Call(name, tab, 1);
}

// Shared and self children: a node under two parents stays one node, lives
// while anything holds it, and is freed with its last holder; a node placed
// inside its own subtree is refused with nothing changed (under the address
// sanitizer: no leak, no use after free).
TEST(ZvxXMLNode, SharedAndSelfChildren) {
  RecordingHost host;
  const int64_t live = KdvRef::LiveCount();
  {
    KdvInterp in;
    XmlNode* raw = new XmlNode;
    raw->tag.Assign("a");
    KdvHold a(ZvxXMLNodeThing::Adopt(&in, raw, 1));
    KdvHold b(ZvxXMLNodeThing::Adopt(&in, new XmlNode, 1));
    KdvHold tag(NewStringThing(&in, "kid", 1)), text(NewStringThing(&in, "x", 1));
    KdvHold kid(Call(a.Get(), "AddChild", {tag.Get(), text.Get()}));
    ASSERT_TRUE(kid);
    XmlNode* k = static_cast<ZvxXMLNodeThing*>(kid.Get())->Node();
    EXPECT_EQ(k->RefCount(), 2);  // the parent and the wrapper
    KdvHold(Call(b.Get(), "AddChild", {kid.Get()}));
    EXPECT_EQ(k->RefCount(), 3);
    // Self and cycles: refused, counts unchanged.
    KdvHold(Call(a.Get(), "AddChild", {a.Get()}));
    KdvHold(Call(kid.Get(), "AddChild", {a.Get()}));
    KdvHold one(NewDoubleThing(&in, 1, 1));
    KdvHold(Call(a.Get(), "SetChild", {one.Get(), a.Get()}));
    KdvHold(Call(kid.Get(), "InsertChild", {one.Get(), b.Get()}));
    EXPECT_EQ(in.errors, 4);
    ASSERT_EQ(host.texts.size(), 4u);
    EXPECT_EQ(host.Message(0), "an XML node can't be placed inside itself");
    EXPECT_EQ(raw->ChildCount(), 1);
    EXPECT_EQ(k->ChildCount(), 0);
    EXPECT_EQ(k->RefCount(), 3);
    // Placing b's subtree (which holds kid) under a is no cycle.
    KdvHold(Call(a.Get(), "AddChild", {b.Get()}));
    EXPECT_EQ(in.errors, 4);
    // Deleted from both parents, the child lives on in the wrapper.
    KdvHold(Call(a.Get(), "DeleteChild", {one.Get()}));
    KdvHold(Call(b.Get(), "DeleteChild", {one.Get()}));
    EXPECT_EQ(k->RefCount(), 1);
    EXPECT_STREQ(k->text.Text(), "x");
    // Range: nothing written outside the lists.
    KdvHold nine(NewDoubleThing(&in, 9, 1));
    KdvHold(Call(a.Get(), "SetChild", {nine.Get(), kid.Get()}));
    KdvHold(Call(a.Get(), "InsertAttrib", {nine.Get(), tag.Get(), text.Get()}));
    EXPECT_EQ(host.Message(4), "object index out of range");
    EXPECT_EQ(host.Message(5), "object index out of range");
    EXPECT_EQ(raw->AttrCount(), 0);
  }
  EXPECT_EQ(KdvRef::LiveCount(), live);
}

}  // namespace
