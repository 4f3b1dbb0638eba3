// A small XML element tree with file load and save: elements with attributes
// and one text each, an optional <?xml ...?> declaration and <!...> declarations.
// No namespaces, no CDATA, single-byte text (UTF-8 passes through unchanged).
//
// A document read from a file that starts with an XML declaration is a node
// tagged "xml" holding the declaration's attributes, the <!...> declarations in
// `declaration` and the root element as its single child; otherwise the loaded
// node is the root element itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

// Deepest element nesting that Load accepts.
constexpr int32_t kXmlMaxDepth = 256;

class XmlNode {
 public:
  // A new node holds one reference, owned by its creator.
  XmlNode() = default;
  // Releases the attribute strings and every child.
  ~XmlNode();
  XmlNode(const XmlNode&) = delete;
  XmlNode& operator=(const XmlNode&) = delete;

  void AddRef() { ++refCount_; }
  // Drops one reference; the node is deleted when none is left.
  void Release();
  int32_t RefCount() const { return refCount_; }

  // Copies declaration, tag and text, appends copies of the other node's
  // attributes and deep copies of its children. Meant for a fresh node.
  void CopyFrom(const XmlNode& other);

  void AddAttr(const char* name, const char* value);
  // Value as "%d".
  void AddAttrInt(const char* name, int32_t value);
  // Value as "%lg".
  void AddAttrDouble(const char* name, double value);
  // Inserts before index (0..AttrCount()).
  void InsertAttr(int32_t index, const char* name, const char* value);
  // First attribute with exactly that name, -1 if none.
  int32_t FindAttr(const char* name) const;
  int32_t AttrCount() const { return attrNames.Count(); }
  const char* AttrName(int32_t i) const { return attrNames[i]->Text(); }
  const char* AttrValue(int32_t i) const { return attrValues[i]->Text(); }

  // Depth first, this node first: the first node whose attribute `name` has
  // exactly `value`, with a reference added for the caller; null if none.
  XmlNode* FindByAttr(const char* name, const char* value);
  // Replaces the child at index (below ChildCount()); node gains a reference,
  // the old child loses one.
  void SetChild(int32_t index, XmlNode* node);
  // Appends a new child and returns it with an extra reference for the caller.
  XmlNode* AddChild(const char* tag, const char* text);
  // First child with exactly that tag, -1 if none.
  int32_t FindChild(const char* tag) const;
  int32_t ChildCount() const { return children.Count(); }
  XmlNode* Child(int32_t i) const { return children[i]; }

  // Reads a file into this node. 1 on success; 0 when the file cannot be read,
  // is malformed (an element left open at the end included) or nests deeper
  // than kXmlMaxDepth, with the reason and position in XmlErrorText(). After a
  // failure the node keeps what was read before the error.
  int Load(const char* path);
  // Reads a document held in memory, as Load reads a file.
  int LoadText(const char* data, size_t size);
  // Writes the node as an XML file through a temporary file that replaces the
  // target. 1 on success; 0, with the reason in XmlErrorText() and the previous
  // file untouched, when it cannot be written whole: the file cannot be made or
  // written, a tag or attribute name would not read back, or an "xml" document
  // node has several children.
  int Save(const char* path) const;

  Str declaration;  // <!...> declarations without their brackets, joined by "><!"
  Str tag;
  Str text;
  Tab<Str*> attrNames;   // owned
  Tab<Str*> attrValues;  // owned, parallel to attrNames
  Tab<XmlNode*> children;  // one reference each

 private:
  int32_t refCount_ = 1;
};

// Appends text to out with & < > " ' as entities and the control bytes 0-8, 11,
// 12, 14-31 and 127 as "&#N;".
void XmlEscape(Str& out, const char* text);

// Why the calling thread's last Load or Save failed ("line L, column C: reason"
// for malformed input); empty after a success.
const char* XmlErrorText();
