#include "foundation/xml.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/crash.h"
#include "foundation/safefile.h"

namespace {

thread_local std::string tErrorText;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Str* NewStr(const char* s) {
  Str* p = new Str;
  p->Assign(s ? s : "");
  return p;
}

// Reads a whole file held in memory as the content of a node.
class Parser {
 public:
  Parser(const char* data, size_t size) : begin_(data), p_(data), end_(data + size) {}

  bool Content(XmlNode& n, int32_t depth);
  const char* ErrorAt() const { return errAt_; }
  const std::string& Reason() const { return reason_; }
  const char* Begin() const { return begin_; }

 private:
  bool AtEnd() const { return p_ >= end_; }
  char Peek() const { return *p_; }
  void SkipBlanks() {
    while (p_ < end_ && IsBlank(*p_)) ++p_;
  }
  bool Fail(const char* at, std::string reason) {
    errAt_ = at;
    reason_ = std::move(reason);
    return false;
  }
  bool Instruction(XmlNode& n);
  bool Declaration(XmlNode& n);
  bool EndTag(XmlNode& n, std::string& text);
  bool StartTag(XmlNode& n, int32_t depth);
  bool Attribute(XmlNode& n);
  void Reference(std::string& out);

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* errAt_ = nullptr;
  std::string reason_;
};

void AppendByte(std::string& s, char c) {
  if (c) s += c;  // a NUL byte cannot be held in the tree's texts
}

// After "&": a character reference into out. An unterminated one is copied as
// it stands and the character that ended it is read again as input.
void Parser::Reference(std::string& out) {
  std::string name;
  bool terminated = true;
  while (p_ < end_) {
    char c = *p_;
    if (c == ';') {
      ++p_;
      break;
    }
    bool part = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
    if (!part) {
      terminated = false;
      break;
    }
    name += c;
    ++p_;
  }
  if (!terminated) {
    out += '&';
    out += name;
    return;
  }
  const char* s = name.c_str();
  if (s[0] == '#') {
    // "#%d", else "#X%x" or "#x%x"; a form none of them reads gives "?".
    uint32_t code = 0;
    bool digits = false;
    const char* q = s + 1;
    if (*q >= '0' && *q <= '9') {
      for (; *q >= '0' && *q <= '9'; ++q) code = code * 10u + static_cast<uint32_t>(*q - '0');
      digits = true;
    } else if (*q == 'x' || *q == 'X') {
      for (++q;; ++q) {
        int v = *q >= '0' && *q <= '9' ? *q - '0'
                : *q >= 'a' && *q <= 'f' ? *q - 'a' + 10
                : *q >= 'A' && *q <= 'F' ? *q - 'A' + 10
                                         : -1;
        if (v < 0) break;
        code = code * 16u + static_cast<uint32_t>(v);
        digits = true;
      }
    }
    if (!digits)
      out += '?';
    else if (code != 0)
      AppendByte(out, static_cast<char>(code & 0xFF));
    return;
  }
  static const struct {
    const char* name;
    char c;
  } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (const auto& e : kNamed)
    if (std::strcmp(s, e.name) == 0) {
      out += e.c;
      return;
    }
  out += '?';
}

bool Parser::Attribute(XmlNode& n) {
  const char* start = p_;
  std::string name;
  for (;;) {
    if (AtEnd()) return Fail(p_, "end of file in an attribute");
    char c = *p_;
    if (c == '=') break;
    if (c == '>') return Fail(p_, "attribute without a value");
    if (!IsBlank(c)) AppendByte(name, c);
    ++p_;
  }
  if (name.empty()) return Fail(start, "attribute without a name");
  ++p_;  // '='
  SkipBlanks();
  if (AtEnd()) return Fail(p_, "end of file in an attribute");
  if (*p_ != '"' && *p_ != '\'') return Fail(p_, "attribute value not in quotes");
  const char* open = p_;
  const char quote = *p_++;
  std::string value;
  for (;;) {
    if (AtEnd()) return Fail(open, "attribute value without its closing quote");
    char c = *p_++;
    if (c == quote) break;
    if (c == '&')
      Reference(value);
    else
      AppendByte(value, c);
  }
  n.AddAttr(name.c_str(), value.c_str());
  return true;
}

// After "<?": the target becomes the node's tag; attributes follow up to "?>".
bool Parser::Instruction(XmlNode& n) {
  const char* start = p_ - 2;
  std::string target;
  while (p_ < end_ && !IsBlank(*p_) && *p_ != '?' && *p_ != '>') AppendByte(target, *p_++);
  n.tag.Assign(target.c_str());
  for (;;) {
    SkipBlanks();
    if (AtEnd()) return Fail(start, "processing instruction without its closing \"?>\"");
    if (*p_ == '?') {
      ++p_;
      if (AtEnd() || *p_ != '>') return Fail(p_ - 1, "\"?\" not followed by \">\" in a processing instruction");
      ++p_;
      return true;
    }
    if (!Attribute(n)) return false;
  }
}

// After "<!": up to ">"; comments are dropped, others kept in the declaration text.
bool Parser::Declaration(XmlNode& n) {
  const char* start = p_ - 2;
  std::string d;
  for (;;) {
    if (AtEnd()) return Fail(start, "declaration without its closing \">\"");
    char c = *p_++;
    if (c == '>') break;
    AppendByte(d, c);
  }
  size_t len = d.size();
  const char* s = d.c_str();
  if (len > 3 && s[0] == '-' && s[1] == '-' && s[len - 2] == '-' && s[len - 1] == '-') return true;
  if (n.declaration.Len() > 0) n.declaration.Append("><!");
  n.declaration.Append(d.c_str());
  return true;
}

bool Parser::EndTag(XmlNode& n, std::string& text) {
  const char* start = p_;
  std::string name;
  for (;;) {
    if (AtEnd()) return Fail(start, "end tag without its closing \">\"");
    char c = *p_++;
    if (c == '>') break;
    if (!IsBlank(c)) AppendByte(name, c);
  }
  n.text.Append(text.c_str());
  text.clear();
  if (name != n.tag.Text())
    return Fail(start, "end tag </" + name + "> does not close <" + n.tag.Text() + ">");
  return true;
}

bool Parser::StartTag(XmlNode& n, int32_t depth) {
  const char* start = p_;
  std::string tag;
  while (p_ < end_ && !IsBlank(*p_) && *p_ != '/' && *p_ != '>') AppendByte(tag, *p_++);
  if (AtEnd()) return Fail(start, "end of file in a start tag");
  if (tag.empty()) return Fail(start, "element without a name");
  XmlNode* m = new XmlNode;
  m->tag.Assign(tag.c_str());
  n.children.Append(m);  // kept even when its content fails
  bool empty = false;
  for (;;) {
    SkipBlanks();
    if (AtEnd()) return Fail(start, "end of file in the start tag of <" + tag + ">");
    char c = *p_;
    if (c == '/') {
      empty = true;
      ++p_;
    } else if (c == '>') {
      ++p_;
      break;
    } else if (!Attribute(*m)) {
      return false;
    }
  }
  if (empty) return true;
  if (depth + 1 > kXmlMaxDepth) return Fail(start, "elements nested deeper than " + std::to_string(kXmlMaxDepth));
  return Content(*m, depth + 1);
}

bool Parser::Content(XmlNode& n, int32_t depth) {
  std::string text;  // the node's character data, kept when its end tag is read
  for (;;) {
    if (AtEnd()) {
      if (depth == 0) return true;
      return Fail(p_, std::string("end of file inside <") + n.tag.Text() + ">");
    }
    char c = *p_++;
    if (c == '&') {
      Reference(text);
      continue;
    }
    if (c == '\r') {
      text += '\n';
      if (p_ < end_ && *p_ == '\n') ++p_;
      continue;
    }
    if (c != '<') {
      AppendByte(text, c);
      continue;
    }
    if (AtEnd()) return Fail(p_ - 1, "end of file after \"<\"");
    if (*p_ == '?') {
      ++p_;
      if (!Instruction(n)) return false;
      continue;
    }
    if (*p_ == '!') {
      ++p_;
      if (!Declaration(n)) return false;
      continue;
    }
    SkipBlanks();
    if (AtEnd()) return Fail(p_, "end of file after \"<\"");
    if (*p_ == '/') {
      ++p_;
      return EndTag(n, text);
    }
    if (!StartTag(n, depth)) return false;
  }
}

bool ValidName(const Str& name) {
  if (name.Len() == 0) return false;
  const char* s = name.Text();
  if (s[0] == '?' || s[0] == '!') return false;
  for (; *s; ++s)
    if (IsBlank(*s) || std::strchr("<>/=\"", *s)) return false;
  return true;
}

bool TextPresent(const Str& t) {
  for (const char* s = t.Text(); *s; ++s)
    if (*s != ' ' && *s != '\t' && *s != '\n') return true;
  return false;
}

void Spaces(std::string& out, int32_t n) { out.append(static_cast<size_t>(n), ' '); }

bool WriteAttrs(const XmlNode& n, std::string& out) {
  Str esc;
  for (int32_t i = 0; i < n.AttrCount(); ++i) {
    if (!ValidName(*n.attrNames[i])) {
      tErrorText = std::string("attribute name \"") + n.AttrName(i) + "\" of <" + n.tag.Text() + "> cannot be written";
      return false;
    }
    esc.Clear();
    XmlEscape(esc, n.AttrValue(i));
    out += ' ';
    out += n.AttrName(i);
    out += "=\"";
    out += esc.Text();
    out += '"';
  }
  return true;
}

bool WriteElement(const XmlNode& n, int32_t indent, std::string& out) {
  if (!ValidName(n.tag)) {
    tErrorText = std::string("element name \"") + n.tag.Text() + "\" cannot be written";
    return false;
  }
  Spaces(out, indent);
  out += '<';
  out += n.tag.Text();
  if (!WriteAttrs(n, out)) return false;
  bool hasText = TextPresent(n.text);
  Str esc;
  if (hasText) XmlEscape(esc, n.text.Text());
  if (n.ChildCount() > 0) {
    out += ">\n";
    if (hasText) {
      Spaces(out, indent + 2);
      out += esc.Text();
      out += '\n';
    }
    for (int32_t i = 0; i < n.ChildCount(); ++i)
      if (!WriteElement(*n.children[i], indent + 2, out)) return false;
    Spaces(out, indent);
    out += "</";
    out += n.tag.Text();
    out += ">\n";
  } else if (hasText) {
    out += '>';
    out += esc.Text();
    out += "</";
    out += n.tag.Text();
    out += ">\n";
  } else {
    out += "/>\n";
  }
  return true;
}

}  // namespace

XmlNode::~XmlNode() {
  for (int32_t i = 0; i < attrNames.Count(); ++i) delete attrNames[i];
  for (int32_t i = 0; i < attrValues.Count(); ++i) delete attrValues[i];
  for (int32_t i = 0; i < children.Count(); ++i)
    if (children[i]) children[i]->Release();
}

void XmlNode::Release() {
  ZV_ASSERT(refCount_ > 0);
  if (--refCount_ == 0) delete this;
}

void XmlNode::CopyFrom(const XmlNode& other) {
  declaration = other.declaration;
  tag = other.tag;
  text = other.text;
  for (int32_t i = 0; i < other.AttrCount(); ++i) AddAttr(other.AttrName(i), other.AttrValue(i));
  for (int32_t i = 0; i < other.ChildCount(); ++i) {
    XmlNode* c = new XmlNode;
    c->CopyFrom(*other.children[i]);
    children.Append(c);
  }
}

void XmlNode::AddAttr(const char* name, const char* value) {
  attrNames.Append(NewStr(name));
  attrValues.Append(NewStr(value));
}

void XmlNode::AddAttrInt(const char* name, int32_t value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d", value);
  AddAttr(name, buf);
}

void XmlNode::AddAttrDouble(const char* name, double value) {
  // Shortest text that reads back to the same double.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf - 1, value);
  *r.ptr = 0;
  AddAttr(name, buf);
}

void XmlNode::InsertAttr(int32_t index, const char* name, const char* value) {
  const int32_t n = AttrCount();
  if (index < 0 || index > n) {
    ZV_ASSERT_TEXT(false, "index >= 0 && index <= attrNames.Count()");
    return;
  }
  AddAttr(name, value);
  Str* nm = attrNames[n];
  Str* v = attrValues[n];
  for (int32_t i = n; i > index; --i) {
    attrNames[i] = attrNames[i - 1];
    attrValues[i] = attrValues[i - 1];
  }
  attrNames[index] = nm;
  attrValues[index] = v;
}

int32_t XmlNode::FindAttr(const char* name) const {
  for (int32_t i = 0; i < AttrCount(); ++i)
    if (std::strcmp(AttrName(i), name) == 0) return i;
  return -1;
}

XmlNode* XmlNode::FindByAttr(const char* name, const char* value) {
  int32_t a = FindAttr(name);
  if (a >= 0 && std::strcmp(AttrValue(a), value) == 0) {
    AddRef();
    return this;
  }
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (XmlNode* hit = children[i]->FindByAttr(name, value)) return hit;
  return nullptr;
}

void XmlNode::SetChild(int32_t index, XmlNode* node) {
  if (index < 0 || index >= ChildCount() || !node) {
    ZV_ASSERT_TEXT(false, "node && index >= 0 && index < children.Count()");
    return;
  }
  node->AddRef();
  XmlNode* old = children[index];
  children[index] = node;
  if (old) old->Release();
}

XmlNode* XmlNode::AddChild(const char* tag, const char* text) {
  XmlNode* c = new XmlNode;
  c->tag.Assign(tag ? tag : "");
  c->text.Assign(text ? text : "");
  children.Append(c);
  c->AddRef();
  return c;
}

int32_t XmlNode::FindChild(const char* tag) const {
  for (int32_t i = 0; i < ChildCount(); ++i)
    if (std::strcmp(children[i]->tag.Text(), tag) == 0) return i;
  return -1;
}

int XmlNode::Load(const char* path) {
  tErrorText.clear();
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) {
    tErrorText = std::string("couldn't open ") + (path ? path : "(no name)") + ": " + std::strerror(errno);
    return 0;
  }
  std::string data;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, got);
  bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    tErrorText = std::string("couldn't read ") + path;
    return 0;
  }

  return LoadText(data.data(), data.size());
}

int XmlNode::LoadText(const char* data, size_t size) {
  tErrorText.clear();
  Parser parser(data, size);
  bool ok = parser.Content(*this, 0);

  if (tag.Len() == 0 && declaration.Len() == 0 && children.Count() == 1) {
    // No declaration: the single element read becomes this node.
    XmlNode* c = children[0];
    children.Clear();
    declaration = std::move(c->declaration);
    tag = std::move(c->tag);
    text = std::move(c->text);
    for (int32_t i = 0; i < attrNames.Count(); ++i) delete attrNames[i];
    for (int32_t i = 0; i < attrValues.Count(); ++i) delete attrValues[i];
    attrNames = std::move(c->attrNames);
    attrValues = std::move(c->attrValues);
    children = std::move(c->children);
    c->Release();
  }
  if (!ok) {
    int32_t line = 1, col = 1;
    for (const char* q = parser.Begin(); q < parser.ErrorAt(); ++q) {
      if (*q == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    tErrorText = "line " + std::to_string(line) + ", column " + std::to_string(col) + ": " + parser.Reason();
    return 0;
  }
  return 1;
}

int XmlNode::Save(const char* path) const {
  tErrorText.clear();
  std::string out;
  if (std::strcmp(tag.Text(), "xml") == 0) {
    if (ChildCount() > 1) {
      tErrorText = "a document holds one root element, this one holds " + std::to_string(ChildCount());
      return 0;
    }
    out += "<?xml";
    if (!WriteAttrs(*this, out)) return 0;
    out += "?>\n";
    if (declaration.Len() > 0) {
      out += "<!";
      out += declaration.Text();
      out += ">\n";
    }
    if (ChildCount() == 1 && !WriteElement(*children[0], 0, out)) return 0;
  } else if (!WriteElement(*this, 0, out)) {
    return 0;
  }

  SafeFileWriter w;
  FILE* f = w.Open(path);
  if (!f) {
    tErrorText = w.Error();
    return 0;
  }
  if (std::fwrite(out.data(), 1, out.size(), f) != out.size() || !w.Commit()) {
    tErrorText = w.Error().empty() ? std::string("couldn't write the output file") : w.Error();
    return 0;
  }
  return 1;
}

void XmlEscape(Str& out, const char* text) {
  if (!text) return;
  std::string buf;  // appended once: long texts cost no repeated growth
  for (const unsigned char* s = reinterpret_cast<const unsigned char*>(text); *s; ++s) {
    unsigned char c = *s;
    switch (c) {
      case '&': buf += "&amp;"; break;
      case '<': buf += "&lt;"; break;
      case '>': buf += "&gt;"; break;
      case '"': buf += "&quot;"; break;
      case '\'': buf += "&apos;"; break;
      default:
        if ((c < 32 && c != '\t' && c != '\n' && c != '\r') || c == 127)
          buf += "&#" + std::to_string(c) + ";";
        else
          buf += static_cast<char>(c);
    }
  }
  out.Append(buf.c_str());
}

const char* XmlErrorText() { return tErrorText.c_str(); }
