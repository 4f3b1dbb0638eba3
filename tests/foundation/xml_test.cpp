/*
 * Checks XML reading, writing and tree editing by comparing whole trees and whole files with
 * expected strings. Most tests write a small file into a temporary folder, load it into a node and
 * flatten the result with Describe, or save a node and compare the bytes on disk. A failed call is
 * judged by its return value of 0 together with XmlErrorText, which is read right after the call.
 * Nodes are reference counted, so tests that create them with new, or receive them from AddChild
 * or FindByAttr, give back their own reference with Release.
 */
#include "foundation/xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/expect_assert.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// Binary mode keeps CR LF and control bytes exactly as given, which the line end cases depend on.
// An existing file is truncated, and the stream closes on return, so the bytes are on disk before
// the caller loads the path.
void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary);
  f << data;
}

// Compact listing of a tree: tag, attributes, text and children; with
// skipBlankText, texts of only spaces, tabs and line feeds (the indentation a
// saved file brings back) are left out.
std::string Describe(const XmlNode& n, bool skipBlankText = false) {
  // Sections that are absent leave no trace, so a node without tag, attributes, text or children
  // gives an empty string. For example, a node b with k="v" inside a gives "a {b k=[v]}".
  std::string s = n.tag.Text();
  for (int32_t i = 0; i < n.AttrCount(); ++i) s += std::string(" ") + n.AttrName(i) + "=[" + n.AttrValue(i) + "]";
  if (n.declaration.Len()) s += std::string(" decl=[") + n.declaration.Text() + "]";
  // Empty text also counts as blank, because find_first_not_of then returns npos. CR is not in the
  // set, so a stray CR in a loaded tree still shows up.
  bool blank = std::string(n.text.Text()).find_first_not_of(" \t\n") == std::string::npos;
  if (n.text.Len() && !(skipBlankText && blank)) s += std::string(" text=[") + n.text.Text() + "]";
  if (n.ChildCount()) {
    s += " {";
    for (int32_t i = 0; i < n.ChildCount(); ++i) s += (i ? ", " : "") + Describe(*n.Child(i), skipBlankText);
    s += "}";
  }
  return s;
}

// One input that must load, with the Describe output expected for it. The input is a std::string
// so that its size can be passed to LoadText along with the bytes.
struct LoadCase {
  const char* name;
  std::string input;
  const char* tree;
};

TEST(XmlNode, LoadsElementsAttributesTextAndDeclarations) {
  // The expected trees pin down lenient behaviour too. Text pieces around children are joined and
  // lose their position, so x, y and w around b and c become "xyw". A numeric reference keeps its
  // low byte: 321 is 0x141, which leaves 0x41, the letter A. A lone CR becomes a line feed just as
  // CR LF does. Input with no element at all still loads and gives an empty node.
  const LoadCase cases[] = {
      {"element", "<a x=\"1\"><b/>hi</a>", "a x=[1] text=[hi] {b}"},
      {"declaration", "<?xml version=\"1.0\"?>\n<a x=\"1\"><b/>hi</a>\n", "xml version=[1.0] {a x=[1] text=[hi] {b}}"},
      {"blanks around names", "< a  x = \"1\" / >", "a x=[1]"},
      {"end tag with blanks", "<a>t</a >", "a text=[t]"},
      {"text around children joined", "<a>x<b/>y<c>z</c>w</a>", "a text=[xyw] {b, c text=[z]}"},
      {"comment dropped", "<a><!-- note --><b/></a>", "a {b}"},
      {"doctype kept", "<?xml version=\"1.0\"?><!DOCTYPE a><!ENTITY e><a/>",
       "xml version=[1.0] decl=[DOCTYPE a><!ENTITY e] {a}"},
      {"comment ends at its first >", "<a><!-- x > y --></a>", "a decl=[-- x ] text=[ y -->]"},
      {"CR LF becomes LF", "<a>1\r\n2\r3\n</a>", "a text=[1\n2\n3\n]"},
      {"named references", "<a v=\"&amp;&lt;&gt;&quot;&apos;\">&amp;&lt;&gt;&quot;&apos;</a>",
       "a v=[&<>\"'] text=[&<>\"']"},
      {"unknown and empty names", "<a>&copy;&;</a>", "a text=[??]"},
      {"unterminated reference", "<a>x & y&amp</a>", "a text=[x & y&amp]"},
      {"numeric references", "<a>&#9;&#x41;&#X42;&#67;&#0;&#;&#xZ;</a>", "a text=[\tABC??]"},
      {"numeric reference low byte", "<a>&#321;</a>", "a text=[A]"},
      {"UTF-8 passes through", "<a t=\"h\xC3\xA9\">\xE2\x82\xAC \xF0\x9F\x98\x80</a>",
       "a t=[h\xC3\xA9] text=[\xE2\x82\xAC \xF0\x9F\x98\x80]"},
      {"single quotes", "<a x='1' y=\"it's\" z='say \"hi\"'/>", "a x=[1] y=[it's] z=[say \"hi\"]"},
      {"references in single quotes", "<a v='&apos;&quot;&amp;&#65;'/>", "a v=['\"&A]"},
      {"no root element", "just text", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file name serves each case, since WriteFile replaces the previous content.
    std::string path = dir.File("in.xml");
    WriteFile(path, c.input);
    XmlNode* n = new XmlNode;
    EXPECT_EQ(n->Load(path.c_str()), 1) << XmlErrorText();
    // A successful load must leave the error text empty; the next case would otherwise be unable
    // to tell an old message from a new one.
    EXPECT_STREQ(XmlErrorText(), "");
    EXPECT_EQ(Describe(*n), c.tree);
    n->Release();
    // The same text held in memory reads the same.
    XmlNode* m = new XmlNode;
    EXPECT_EQ(m->LoadText(c.input.data(), c.input.size()), 1) << XmlErrorText();
    EXPECT_EQ(Describe(*m), c.tree);
    m->Release();
  }
}

// One input that must be refused. The error is a prefix, so the wording after it may change
// without breaking the test, while position and reason may not.
struct BadCase {
  const char* name;
  std::string input;
  const char* error;  // expected "line L, column C: reason" prefix
};

TEST(XmlNode, MalformedInputFailsWithPositionAndReason) {
  const BadCase cases[] = {
      {"unquoted value", "<a x=1/>", "line 1, column 6: attribute value not in quotes"},
      {"quote kinds mixed", "<a x='1\"/>", "line 1, column 6: attribute value without its closing quote"},
      {"attribute without value", "<a\n  x>", "line 2, column 4: attribute without a value"},
      {"attribute without name", "<a =\"1\"/>", "line 1, column 4: attribute without a name"},
      {"end tag differs", "<a>\n<b></c></a>", "line 2, column 6: end tag </c> does not close <b>"},
      {"stray end tag", "</a>", "line 1, column 3: end tag </a> does not close <>"},
      {"unclosed element", "<a><b>text", "line 1, column 11: end of file inside <b>"},
      {"end after <", "<a><", "line 1, column 4: end of file after \"<\""},
      {"end in start tag", "<a x=\"1\"", "line 1, column 2: end of file in the start tag of <a>"},
      {"end in value", "<a x=\"1/>", "line 1, column 6: attribute value without its closing quote"},
      {"question mark", "<?xml v=\"1\"?x>", "line 1, column 12: \"?\" not followed by \">\""},
      {"open instruction", "<?xml v=\"1\"", "line 1, column 1: processing instruction without its closing"},
      {"open declaration", "<!DOCTYPE a", "line 1, column 1: declaration without its closing"},
      {"empty name", "<>", "line 1, column 2: element without a name"},
      {"open end tag", "<a></a", "line 1, column 6: end tag without its closing"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.File("bad.xml");
    WriteFile(path, c.input);
    XmlNode* n = new XmlNode;
    EXPECT_EQ(n->Load(path.c_str()), 0);
    // rfind with start position 0 can match at the very beginning alone, which makes this a
    // starts-with test.
    EXPECT_EQ(std::string(XmlErrorText()).rfind(c.error, 0), 0u) << XmlErrorText();
    n->Release();
    XmlNode* m = new XmlNode;
    EXPECT_EQ(m->LoadText(c.input.data(), c.input.size()), 0);
    EXPECT_EQ(std::string(XmlErrorText()).rfind(c.error, 0), 0u) << XmlErrorText();
    m->Release();
  }
}

TEST(XmlNode, FailedLoadKeepsWhatWasRead) {
  TempDir dir;
  std::string path = dir.File("part.xml");
  WriteFile(path, "<a><b k=\"v\"/><c>");
  XmlNode n;
  EXPECT_EQ(n.Load(path.c_str()), 0);
  // The unclosed c is part of the tree as well: a node is attached to its parent before its end
  // tag has been seen.
  EXPECT_EQ(Describe(n), "a {b k=[v], c}");

  XmlNode missing;
  EXPECT_EQ(missing.Load(dir.File("none.xml").c_str()), 0);
  EXPECT_NE(std::string(XmlErrorText()).find("couldn't open"), std::string::npos);
}

TEST(XmlNode, NestingDepthIsLimitedWithoutExhaustingTheStack) {
  TempDir dir;
  std::string path = dir.File("deep.xml");
  // Builds n elements inside one another, so nest(2) gives <e><e></e></e>.
  auto nest = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<e>";
    for (int i = 0; i < n; ++i) s += "</e>";
    return s;
  };
  WriteFile(path, nest(kXmlMaxDepth));
  XmlNode ok;
  EXPECT_EQ(ok.Load(path.c_str()), 1) << XmlErrorText();
  // Counting starts at 1 for the root and adds one for each step down to an only child, so the
  // innermost element ends the loop with the full nesting depth.
  int depth = 1;
  for (const XmlNode* p = &ok; p->ChildCount() == 1; p = p->Child(0)) ++depth;
  EXPECT_EQ(depth, kXmlMaxDepth);

  // A depth far beyond the limit shows that reading stops at the limit; recursion to 200000 levels
  // could overflow the stack before any error was returned.
  WriteFile(path, nest(200000));
  XmlNode deep;
  EXPECT_EQ(deep.Load(path.c_str()), 0);
  // The 256 is written out here and does not follow kXmlMaxDepth.
  EXPECT_NE(std::string(XmlErrorText()).find("nested deeper than 256"), std::string::npos) << XmlErrorText();
}

TEST(XmlNode, SavesTheDocumentLayout) {
  TempDir dir;
  std::string in = dir.File("in.xml"), out = dir.File("out.xml");
  // The first pane holds nothing but blanks and must come back as a self-closed element. The
  // second holds byte 7, which must be written as a numeric reference.
  WriteFile(in,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE layout>\n<layout name=\"Main\">\n"
            "  <pane w=\"0.5\">  \n\t  </pane>\n  <pane>a\x07z</pane>\n</layout>\n");
  XmlNode doc;
  ASSERT_EQ(doc.Load(in.c_str()), 1) << XmlErrorText();
  ASSERT_EQ(doc.Save(out.c_str()), 1) << XmlErrorText();
  EXPECT_EQ(ReadBytes(out),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE layout>\n"
            "<layout name=\"Main\">\n"
            "  <pane w=\"0.5\"/>\n"
            "  <pane>a&#7;z</pane>\n"
            "</layout>\n");
  // The exact listing also proves that saving leaves no extra file beside its target.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"in.xml", "out.xml"}));

  // Text beside children goes on its own line before them, indented.
  WriteFile(in, "<a>x<b/></a>");
  XmlNode mixed;
  ASSERT_EQ(mixed.Load(in.c_str()), 1);
  ASSERT_EQ(mixed.Save(out.c_str()), 1);
  EXPECT_EQ(ReadBytes(out), "<a>\n  x\n  <b/>\n</a>\n");
}

TEST(XmlNode, RoundTripKeepsTheTree) {
  XmlNode* root = new XmlNode;
  root->tag.Assign("scene");
  root->AddAttr("title", "a < b & \"c\" 'd' >");
  root->AddAttr("ctl", "tab\there\x01\x1f\x7f");
  root->AddAttrInt("count", -42);
  root->AddAttrDouble("scale", 0.125);
  XmlNode* c = root->AddChild("note", "");
  // The literal is split before the e because e is a hex digit and would otherwise be taken into
  // the \x9F escape.
  XmlNode* t = c->AddChild("text", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC & <tags>");
  t->AddAttr("lang", "\xC3\xA9t\xC3\xA9");
  // Drops the reference AddChild handed out; the parent holds its own, so the node stays in the
  // tree.
  t->Release();
  XmlNode* g = c->AddChild("empty", "");
  g->Release();
  c->Release();
  XmlNode* d = root->AddChild("multi", "line one\nline two");
  d->Release();

  TempDir dir;
  std::string p1 = dir.File("a.xml"), p2 = dir.File("b.xml");
  ASSERT_EQ(root->Save(p1.c_str()), 1) << XmlErrorText();
  XmlNode* back = new XmlNode;
  ASSERT_EQ(back->Load(p1.c_str()), 1) << XmlErrorText();
  // The indentation written by Save comes back as blank text in nodes that have children, so it is
  // skipped on the loaded side. The original has no blank-only text that this could hide.
  EXPECT_EQ(Describe(*back, true), Describe(*root));
  ASSERT_EQ(back->Save(p2.c_str()), 1);
  // Identical bytes show that the indentation read back is not written out again; otherwise the
  // file would grow with each load and save.
  EXPECT_EQ(ReadBytes(p1), ReadBytes(p2));
  EXPECT_NE(ReadBytes(p1).find("title=\"a &lt; b &amp; &quot;c&quot; &apos;d&apos; &gt;\""), std::string::npos);
  // The tab stays a raw byte, while 0x01, 0x1f and 0x7f become decimal references.
  EXPECT_NE(ReadBytes(p1).find("ctl=\"tab\there&#1;&#31;&#127;\""), std::string::npos);
  EXPECT_NE(ReadBytes(p1).find("count=\"-42\" scale=\"0.125\""), std::string::npos);
  back->Release();
  root->Release();
}

// A double attribute reads back to the same double through a saved file
// (six significant digits turned 45 degrees in radians into 44.99999 degrees).
TEST(XmlNode, DoubleAttributesReadBackExactly) {
  // The list covers values with no short decimal form, a subnormal (-2.5e-310), the largest finite
  // double, zero and a negative whole number. Each is stored under v plus its index, so -7.0 is
  // v10.
  const double values[] = {0.125, 0.1, 1.0 / 3.0, 45.0 * 3.14159265358979323846 / 180.0, 1e-300, -2.5e-310,
                           6.02214076e23, -123456789.123456789, 1.7976931348623157e308, 0.0, -7.0};
  XmlNode* root = new XmlNode;
  root->tag.Assign("doubles");
  for (size_t i = 0; i < std::size(values); ++i) root->AddAttrDouble(("v" + std::to_string(i)).c_str(), values[i]);
  TempDir dir;
  const std::string path = dir.File("d.xml");
  ASSERT_EQ(root->Save(path.c_str()), 1) << XmlErrorText();
  XmlNode* back = new XmlNode;
  ASSERT_EQ(back->Load(path.c_str()), 1) << XmlErrorText();
  for (size_t i = 0; i < std::size(values); ++i) {
    const int32_t a = back->FindAttr(("v" + std::to_string(i)).c_str());
    // Stops the test when the attribute is missing, before the index -1 reaches AttrValue.
    ASSERT_GE(a, 0);
    // The comparison is exact on purpose, as a tolerance would hide lost digits.
    EXPECT_EQ(std::strtod(back->AttrValue(a), nullptr), values[i]) << back->AttrValue(a);
  }
  // Plain values stay short.
  EXPECT_STREQ(back->AttrValue(back->FindAttr("v0")), "0.125");
  EXPECT_STREQ(back->AttrValue(back->FindAttr("v10")), "-7");
  back->Release();
  root->Release();
}

TEST(XmlNode, SaveFailureLeavesThePreviousFile) {
  TempDir dir;
  std::string path = dir.File("keep.xml");
  WriteFile(path, "<old/>\n");

  // Each of these trees breaks one rule of Save: a blank in a tag, an equals sign in an attribute
  // name, an empty tag, and two children under an xml document node. In deepBad the root and its
  // child are fine and the bad name sits below them, so a fault found late must also leave the old
  // file alone.
  XmlNode badTag;
  badTag.tag.Assign("two words");
  XmlNode badAttr;
  badAttr.tag.Assign("a");
  badAttr.AddAttr("x=y", "1");
  XmlNode noTag;
  XmlNode twoRoots;
  twoRoots.tag.Assign("xml");
  twoRoots.AddChild("a", "")->Release();
  twoRoots.AddChild("b", "")->Release();
  XmlNode deepBad;
  deepBad.tag.Assign("a");
  XmlNode* inner = deepBad.AddChild("b", "");
  inner->AddChild("?c", "")->Release();
  inner->Release();

  const struct {
    const XmlNode* node;
    const char* why;
  } cases[] = {{&badTag, "element name \"two words\""},
               {&badAttr, "attribute name \"x=y\""},
               {&noTag, "element name \"\""},
               {&twoRoots, "one root element"},
               {&deepBad, "element name \"?c\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(c.node->Save(path.c_str()), 0);
    EXPECT_NE(std::string(XmlErrorText()).find(c.why), std::string::npos) << XmlErrorText();
    // The old content has to survive each refusal byte for byte, so a failed Save may not truncate
    // the target first.
    EXPECT_EQ(ReadBytes(path), "<old/>\n");
  }
  XmlNode ok;
  ok.tag.Assign("ok");
  EXPECT_EQ(ok.Save(dir.File("no/such/folder/x.xml").c_str()), 0);
  EXPECT_NE(std::string(XmlErrorText()).find("couldn't create"), std::string::npos) << XmlErrorText();
  // Neither the refused saves nor the missing folder may leave a partial file behind.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.xml"});

  // An xml document node without a root writes only its declaration line.
  XmlNode declOnly;
  declOnly.tag.Assign("xml");
  declOnly.AddAttr("version", "1.0");
  ASSERT_EQ(declOnly.Save(path.c_str()), 1);
  EXPECT_EQ(ReadBytes(path), "<?xml version=\"1.0\"?>\n");
}

TEST(XmlNode, AttributesAndChildren) {
  XmlNode* n = new XmlNode;
  n->tag.Assign("n");
  // Starting from a, c, inserting b at 1 gives a, b, c. Index 3 then equals the count and appends
  // d, and index 0 puts a second a in front. Duplicate names are thus allowed, and FindAttr
  // returns the first match.
  n->AddAttr("a", "1");
  n->AddAttr("c", "3");
  n->InsertAttr(1, "b", "2");
  n->InsertAttr(3, "d", "4");
  n->InsertAttr(0, "a", "0");
  EXPECT_EQ(Describe(*n), "n a=[0] a=[1] b=[2] c=[3] d=[4]");
  EXPECT_EQ(n->FindAttr("a"), 0);
  EXPECT_EQ(n->FindAttr("d"), 4);
  EXPECT_EQ(n->FindAttr("A"), -1);
  // With five attributes the highest index allowed for inserting is 5. The Describe check further
  // down still lists five, so the refused call added nothing.
  EXPECT_ZV_ASSERT(n->InsertAttr(9, "x", "y"), "index");

  XmlNode* x = n->AddChild("x", "");
  XmlNode* y = n->AddChild("y", "");
  XmlNode* z = y->AddChild("z", "");
  z->AddAttr("id", "7");
  // x comes before z in the tree, so its value 7x would be found first if FindByAttr compared
  // prefixes.
  x->AddAttr("id", "7x");
  EXPECT_EQ(x->RefCount(), 2);
  EXPECT_EQ(n->FindChild("y"), 1);
  // z is a grandchild: FindChild looks at direct children, whereas FindByAttr below searches
  // deeper.
  EXPECT_EQ(n->FindChild("z"), -1);

  XmlNode* hit = n->FindByAttr("id", "7");
  ASSERT_EQ(hit, z);
  EXPECT_EQ(z->RefCount(), 3);  // y's, ours and the finder's
  hit->Release();
  EXPECT_EQ(n->FindByAttr("id", "8"), nullptr);
  // The search includes the node it starts from, and that result carries a reference of its own
  // too.
  XmlNode* self = n->FindByAttr("a", "0");
  EXPECT_EQ(self, n);
  self->Release();

  // Replacing a child releases the old one.
  XmlNode* w = new XmlNode;
  w->tag.Assign("w");
  // SetChild takes its own reference to w, giving 2, and drops the one held on x, leaving just
  // ours.
  n->SetChild(0, w);
  EXPECT_EQ(w->RefCount(), 2);
  EXPECT_EQ(x->RefCount(), 1);
  x->Release();
  w->Release();
  // There are two children, and unlike InsertAttr an index equal to the count is refused, since
  // there is no child to replace.
  EXPECT_ZV_ASSERT(n->SetChild(2, z), "index");
  EXPECT_EQ(Describe(*n), "n a=[0] a=[1] b=[2] c=[3] d=[4] {w, y {z id=[7]}}");

  // A copy's children survive the release of the original.
  XmlNode* copy = new XmlNode;
  copy->CopyFrom(*n);
  // The description must be taken now, because n is gone by the time the copy is compared.
  std::string before = Describe(*n);
  z->Release();
  y->Release();
  n->Release();
  EXPECT_EQ(Describe(*copy), before);
  copy->Release();
}

TEST(XmlNode, EscapeTable) {
  // Tab, line feed and CR pass unchanged while the other control bytes tested become references.
  // Bytes from 0x80 up pass through without a UTF-8 check, as the lone 0xFF shows.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},
               {"&<>\"'", "&amp;&lt;&gt;&quot;&apos;"},
               {"\t\n\r", "\t\n\r"},
               {"\x01\x08\x0b\x0c\x0e\x1f\x7f", "&#1;&#8;&#11;&#12;&#14;&#31;&#127;"},
               {"\xC3\xA9\xFF", "\xC3\xA9\xFF"}};
  for (const auto& c : cases) {
    Str s;
    // The leading = shows that XmlEscape appends to the string and does not replace it.
    s.Assign("=");
    XmlEscape(s, c.in);
    EXPECT_EQ(std::string(s.Text()), std::string("=") + c.out);
  }
}

}  // namespace
