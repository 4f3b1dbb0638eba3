// Fuzz target for XML trees in scripts: the input is an XML file's bytes, read
// as a script's ReadXMLFile reads it, then walked, copied and changed through
// the script wrapper's methods. Nothing may be left alive afterwards.
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/xml.h"
#include "kodrel/interp.h"
#include "kodrel/kdvxml.h"

namespace {

KdvRef* CallOn(KdvRef* w, const char* name, std::initializer_list<KdvRef*> args) {
  Tab<KdvRef*> tab;
  for (KdvRef* a : args) tab.Append(a);
  return w->Call(name, tab, 1);
}

// Every attribute and child once, depth first, with a bounded depth.
void Walk(KdvInterp& in, KdvRef* w, int depth) {
  KdvHold n(CallOn(w, "NAttrib", {}));
  for (int32_t i = 1; i <= static_cast<int32_t>(n->ToDouble()); ++i) {
    KdvHold pos(NewDoubleThing(&in, i, 1));
    KdvHold(CallOn(w, "AttribName", {pos.Get()}));
    KdvHold v(CallOn(w, "AttribValue", {pos.Get()}));
    if (v) KdvHold(w->GetAttr(static_cast<StringThing*>(v.Get())->Text(), 1));
  }
  if (depth > 300) return;
  KdvHold c(CallOn(w, "NChild", {}));
  for (int32_t i = 1; i <= static_cast<int32_t>(c->ToDouble()); ++i) {
    KdvHold pos(NewDoubleThing(&in, i, 1));
    KdvHold child(CallOn(w, "Child", {pos.Get()}));
    if (child) Walk(in, child.Get(), depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t live = KdvRef::LiveCount();
  {
    KdvInterp in;
    in.SetQuiet(true);
    XmlNode* node = new XmlNode;
    if (!node->LoadText(reinterpret_cast<const char*>(data), size)) {
      node->Release();
      return 0;
    }
    KdvHold w(ZvxXMLNodeThing::Adopt(&in, node, 1));
    Walk(in, w.Get(), 0);
    KdvHold copy(CallOn(w.Get(), "Clone", {}));
    // The tree placed under its own copy, then the copy under the tree: the
    // second is refused.
    KdvHold(CallOn(copy.Get(), "AddChild", {w.Get()}));
    KdvHold(CallOn(w.Get(), "AddChild", {copy.Get()}));
    KdvHold one(NewDoubleThing(&in, 1, 1));
    KdvHold(CallOn(copy.Get(), "DeleteChild", {one.Get()}));
    Walk(in, copy.Get(), 0);
  }
  if (KdvRef::LiveCount() != live) std::abort();
  return 0;
}
