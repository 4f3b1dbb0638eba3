#include "kodrel/kdvxml.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kodrel/interp.h"

namespace {

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

const char kRange[] = "object index out of range";
const char kCycle[] = "an XML node can't be placed inside itself";

// A position argument (1-based) as a 0-based index; numbers and numeric texts
// round to the nearest integer.
int32_t Position(KdvRef* v) {
  const double r = std::nearbyint(v ? v->ToDouble() : 0.0);
  if (!(r >= -2147483647.0 && r <= 2147483647.0)) return -1;
  return static_cast<int32_t>(r) - 1;
}

// A text argument: a string's text, a number's "%.10lg"; other values report
// "can not convert to string" and give the empty text.
std::string TextArg(KdvRef* v) {
  if (!v) return std::string();
  if (v->Kind() == VK_STRING) {
    Str s;
    v->GetText(s);
    return s.Text();
  }
  char* t = v->TextInto(nullptr, 0);
  std::string out = t ? t : "";
  std::free(t);
  return out;
}

void SetStr(Str& s, const std::string& text) { s.Assign(text.c_str()); }

template <typename T>
void RemoveAt(Tab<T>& tab, int32_t index) {
  for (int32_t i = index; i + 1 < tab.Count(); ++i) tab[i] = tab[i + 1];
  tab.SetCount(tab.Count() - 1);
}

void InsertChildAt(XmlNode& parent, int32_t index, XmlNode* child) {
  child->AddRef();
  parent.children.Append(child);
  for (int32_t i = parent.children.Count() - 1; i > index; --i) parent.children[i] = parent.children[i - 1];
  parent.children[index] = child;
}

}  // namespace

XmlNode* KdvXmlNodeOf(KdvRef* value) {
  if (!value || std::strcmp(value->TypeName(), "ZvxXMLNode") != 0) return nullptr;
  auto* w = dynamic_cast<ZvxXMLNodeThing*>(value);
  return w ? w->Node() : nullptr;
}

bool XmlSubtreeHolds(const XmlNode* root, const XmlNode* node) {
  if (!root || !node) return false;
  std::vector<const XmlNode*> todo{root};
  std::unordered_set<const XmlNode*> seen;
  while (!todo.empty()) {
    const XmlNode* n = todo.back();
    todo.pop_back();
    if (n == node) return true;
    if (!seen.insert(n).second) continue;
    for (int32_t i = 0; i < n->ChildCount(); ++i) todo.push_back(n->Child(i));
  }
  return false;
}

bool XmlReadInto(XmlNode& node, const char* path) {
  XmlNode* fresh = new XmlNode;
  if (!fresh->Load(path)) {
    fresh->Release();
    return false;
  }
  std::swap(node.declaration, fresh->declaration);
  std::swap(node.tag, fresh->tag);
  std::swap(node.text, fresh->text);
  std::swap(node.attrNames, fresh->attrNames);
  std::swap(node.attrValues, fresh->attrValues);
  std::swap(node.children, fresh->children);
  fresh->Release();  // takes the old content with it
  return true;
}

ZvxXMLNodeThing::ZvxXMLNodeThing(KdvInterp* in, XmlNode* node, int32_t ln) : KdvRef(in, ln), node_(node) {
  if (node_) node_->AddRef();
}

ZvxXMLNodeThing::~ZvxXMLNodeThing() {
  if (node_) node_->Release();
}

ZvxXMLNodeThing* ZvxXMLNodeThing::Adopt(KdvInterp* in, XmlNode* node, int32_t ln) {
  auto* w = new ZvxXMLNodeThing(in, node, ln);
  if (node) node->Release();
  return w;
}

void ZvxXMLNodeThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "ZvxXMLNode %s", node_ ? node_->tag.Text() : ""); }

double ZvxXMLNodeThing::Compare(KdvRef* other) {
  XmlNode* o = KdvXmlNodeOf(other);
  return o && o == node_ ? 0 : 1;
}

KdvRef* ZvxXMLNodeThing::GetAttr(const char* name, int32_t ln) {
  XmlNode& n = *node_;
  if (Is(name, "tag")) return NewStringThing(interp, n.tag.Text(), ln);
  if (Is(name, "value")) return NewStringThing(interp, n.text.Text(), ln);
  if (Is(name, "doctype")) return NewStringThing(interp, n.declaration.Text(), ln);
  const int32_t a = n.FindAttr(name);
  if (a >= 0) return NewStringThing(interp, n.AttrValue(a), ln);
  const int32_t c = n.FindChild(name);
  if (c >= 0) return new ZvxXMLNodeThing(interp, n.Child(c), ln);
  return nullptr;
}

int32_t ZvxXMLNodeThing::SetAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  if (!value) return 0;  // null is no text: "Can't assign to this object"
  XmlNode& n = *node_;
  if (Is(name, "tag")) return SetStr(n.tag, TextArg(value)), 1;
  if (Is(name, "value")) return SetStr(n.text, TextArg(value)), 1;
  if (Is(name, "doctype")) return SetStr(n.declaration, TextArg(value)), 1;
  const int32_t a = n.FindAttr(name);
  if (a >= 0) return SetStr(*n.attrValues[a], TextArg(value)), 1;
  const int32_t c = n.FindChild(name);
  XmlNode* node = KdvXmlNodeOf(value);
  if (c >= 0 && node) {
    if (XmlSubtreeHolds(node, &n)) {
      Report(kCycle);
      return 1;
    }
    n.SetChild(c, node);
    return 1;
  }
  return 0;
}

KdvRef* ZvxXMLNodeThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  XmlNode& n = *node_;
  const int32_t argc = args.Count();
  KdvRef* a0 = argc > 0 ? args[0] : nullptr;
  KdvRef* a1 = argc > 1 ? args[1] : nullptr;
  auto range = [&]() -> KdvRef* {
    KdvRuntimeError(interp, ln, kRange);
    return nullptr;
  };
  auto number = [&](double v) -> KdvRef* { return NewDoubleThing(interp, v, ln); };
  auto text = [&](const char* t) -> KdvRef* { return NewStringThing(interp, t, ln); };
  // A node that may become a child here: not this node nor any of its parents.
  auto placeable = [&](XmlNode* child) {
    if (!XmlSubtreeHolds(child, &n)) return true;
    KdvRuntimeError(interp, ln, kCycle);
    return false;
  };
  if (argc == 0) {
    if (Is(name, "NAttrib")) return number(n.AttrCount());
    if (Is(name, "NChild")) return number(n.ChildCount());
    if (Is(name, "Clone")) {
      XmlNode* copy = new XmlNode;
      copy->CopyFrom(n);
      return Adopt(interp, copy, ln);
    }
  }
  if (argc == 1) {
    if (Is(name, "AttribName") || Is(name, "AttribValue") || Is(name, "DeleteAttrib")) {
      const int32_t i = Position(a0);
      if (i < 0 || i >= n.AttrCount()) return range();
      if (Is(name, "AttribName")) return text(n.AttrName(i));
      if (Is(name, "AttribValue")) return text(n.AttrValue(i));
      delete n.attrNames[i];
      delete n.attrValues[i];
      RemoveAt(n.attrNames, i);
      RemoveAt(n.attrValues, i);
      return nullptr;
    }
    if (Is(name, "FindAttrib")) return number(n.FindAttr(TextArg(a0).c_str()) + 1);
    if (Is(name, "FindChild")) return number(n.FindChild(TextArg(a0).c_str()) + 1);
    if (Is(name, "Child") || Is(name, "DeleteChild") || (Is(name, "ChildName") && a0 && a0->Kind() == VK_NUMBER)) {
      const int32_t i = Position(a0);
      if (i < 0 || i >= n.ChildCount()) return range();
      if (Is(name, "Child")) return new ZvxXMLNodeThing(interp, n.Child(i), ln);
      if (Is(name, "ChildName")) return text(n.Child(i)->tag.Text());
      XmlNode* gone = n.children[i];
      RemoveAt(n.children, i);
      if (gone) gone->Release();
      return nullptr;
    }
    if (Is(name, "AddChild")) {
      if (XmlNode* child = KdvXmlNodeOf(a0)) {
        if (placeable(child)) InsertChildAt(n, n.ChildCount(), child);
        return nullptr;
      }
    }
    if (Is(name, "ReadFile")) return number(XmlReadInto(n, TextArg(a0).c_str()) ? 1 : 0);
    if (Is(name, "WriteFile")) return number(n.Save(TextArg(a0).c_str()) ? 1 : 0);
  }
  if (argc == 2) {
    if (Is(name, "SetAttribName") || Is(name, "SetAttribValue")) {
      const int32_t i = Position(a0);
      if (i < 0 || i >= n.AttrCount()) return range();
      SetStr(Is(name, "SetAttribName") ? *n.attrNames[i] : *n.attrValues[i], TextArg(a1));
      return nullptr;
    }
    if (Is(name, "AddAttrib")) {
      n.AddAttr(TextArg(a0).c_str(), TextArg(a1).c_str());
      return nullptr;
    }
    if (Is(name, "AddChild")) {
      XmlNode* child = n.AddChild(TextArg(a0).c_str(), TextArg(a1).c_str());
      return Adopt(interp, child, ln);
    }
    XmlNode* child = KdvXmlNodeOf(a1);
    if ((Is(name, "SetChild") || Is(name, "InsertChild")) && child) {
      const int32_t i = Position(a0);
      const bool insert = Is(name, "InsertChild");
      if (i < 0 || i > n.ChildCount() - (insert ? 0 : 1)) return range();
      if (!placeable(child)) return nullptr;
      if (insert)
        InsertChildAt(n, i, child);
      else
        n.SetChild(i, child);
      return nullptr;
    }
  }
  if (argc == 3 && Is(name, "InsertAttrib")) {
    const int32_t i = Position(a0);
    if (i < 0 || i > n.AttrCount()) return range();
    n.InsertAttr(i, TextArg(args[1]).c_str(), TextArg(args[2]).c_str());
    return nullptr;
  }
  return KdvRef::Call(name, args, ln);
}
