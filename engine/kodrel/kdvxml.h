// XML element trees in scripts: a wrapper holding one counted reference to an
// XmlNode. Nodes are shared, not copied: a node added to a second parent is
// the same node in both places. Positions are 1-based for scripts.
#pragma once

#include <cstdint>

#include "foundation/xml.h"
#include "kodrel/kdvcore.h"

class ZvxXMLNodeThing : public KdvRef {
 public:
  // The wrapper adds its own reference to the node.
  ZvxXMLNodeThing(KdvInterp* interp, XmlNode* node, int32_t line);
  ~ZvxXMLNodeThing() override;
  // A wrapper taking over a node's only reference (a node just made).
  static ZvxXMLNodeThing* Adopt(KdvInterp* interp, XmlNode* node, int32_t line);

  KdvRef* Clone() override { return new ZvxXMLNodeThing(interp, node_, line); }
  KdvRef* Eval() override { return ReturnSelf(); }
  int32_t Kind() override { return VK_OBJECT; }
  const char* TypeName() override { return "ZvxXMLNode"; }
  void Describe(char* buffer) override;
  // Equal when both hold the same node.
  double Compare(KdvRef* other) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;

  XmlNode* Node() const { return node_; }

 private:
  XmlNode* node_;
};

// The node a value holds when it is an XML node wrapper, else null.
XmlNode* KdvXmlNodeOf(KdvRef* value);
// True when node lies in the subtree of root (root itself included).
bool XmlSubtreeHolds(const XmlNode* root, const XmlNode* node);
// Replaces the content of node with what the file holds; false (node
// unchanged) when it cannot be read or parsed.
bool XmlReadInto(XmlNode& node, const char* path);
