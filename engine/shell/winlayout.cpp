// The main window's layout file: conditions, size expressions, the pane tree
// walk and the file set.
#include "shell/winlayout.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "foundation/xml.h"

namespace {

// Entries stand in the order of the Pane enum, because PaneIndex returns the position found here
// as the pane number. A new pane needs its name at the same position; a missing entry would be a
// null pointer handed to strcmp.
const char* const kPaneNames[PANE_COUNT] = {"toptab",  "timebar", "content",  "panel",  "playbar", "toolbar",
                                            "support", "selector", "unredo", "status", "error"};

bool IsTag(const XmlNode& el, const char* tag) { return std::strcmp(el.tag.Text(), tag) == 0; }

// Value of the first attribute of that name, null when absent.
const char* Attr(const XmlNode& el, const char* name) {
  const int32_t i = el.FindAttr(name);
  return i < 0 ? nullptr : el.AttrValue(i);
}

bool AttrIs(const XmlNode& el, const char* name, const char* value) {
  const char* v = Attr(el, name);
  return v && std::strcmp(v, value) == 0;
}

// Scales a length from the file to the screen: 24 stays 24 at high_dpi 0 and becomes 48 at 1.
// Natural pane sizes and the area don't pass through here; they are used as given.
int32_t Len(const LayoutState& st, int32_t n) { return n << st.high_dpi; }

int32_t LenAttr(const LayoutState& st, const XmlNode& el, const char* name) {
  const char* v = Attr(el, name);
  return v ? Len(st, LayoutNumber(v)) : 0;
}

// The conditions shared by expressions and elements.
bool NamedCondition(const LayoutState& st, const std::string& name) {
  // An unknown name counts as false, so in an expression "10?other" drops the term while
  // "10~other" keeps it.
  if (name == "unredo") return st.unredo;
  if (name == "panel") return st.panel_docked;
  if (name == "playbar") return st.playbar;
  if (name == "timebar") return st.timebar;
  return false;
}

// "yes"/"no" against a state; other values impose nothing.
bool YesNo(const char* v, bool state) {
  if (!v) return true;
  if (std::strcmp(v, "yes") == 0) return state;
  if (std::strcmp(v, "no") == 0) return !state;
  return true;
}

// A negative pane, which is what PaneIndex gives for an unknown name, has size 0 by 0 and so adds
// nothing to an expression.
LaySize PaneNatural(const LayoutState& st, int32_t pane) {
  return pane < 0 ? LaySize{} : st.natural[pane];
}

// The root element of a loaded document.
XmlNode* DocRoot(XmlNode* doc) {
  // Steps over an "xml" wrapper only when it has exactly one child. The result is borrowed from
  // the document; callers here release the document, not the root.
  if (doc && IsTag(*doc, "xml") && doc->ChildCount() == 1) return doc->Child(0);
  return doc;
}

// State of one pass over one tree. It appends to the caller's ops in walking order, and since ops
// are applied in order, a later one for the same pane overrides an earlier one. content may be
// null.
struct Walker {
  XmlNode& root;
  const LayoutState& st;
  bool measure;
  std::vector<LayoutOp>& ops;
  LayRect* content;

  void Hide(int32_t pane) {
    if (pane >= 0) ops.push_back(LayoutOp{LayoutOp::HIDE, pane, {}, {}});
  }

  // The area comes by value, so margins taken off here narrow this element and what lies below it
  // but not its sibling. They come off first, so an ifelse tests its size conditions against the
  // reduced area.
  void Node(XmlNode& el, LayRect area, int32_t depth) {
    if (depth > 4 * kXmlMaxDepth) return;  // sound trees never get here
    if (IsTag(el, "empty")) return;
    const int32_t m = LenAttr(st, el, "margin");
    area.left += m;
    area.top += m;
    area.right -= m;
    area.bottom -= m;
    area.top += LenAttr(st, el, "top_margin");
    area.bottom -= LenAttr(st, el, "bottom_margin");
    area.left += LenAttr(st, el, "left_margin");
    area.right -= LenAttr(st, el, "right_margin");
    // Walks the attributes by index rather than through Attr, which finds only the first, so an
    // element can hide several panes. These hides go out before the element's own placements, and
    // also when only measuring.
    for (int32_t i = 0; i < el.AttrCount(); ++i)
      if (std::strcmp(el.AttrName(i), "hide") == 0) Hide(PaneIndex(el.AttrValue(i)));

    if (IsTag(el, "window")) {
      const char* name = Attr(el, "name");
      if (name) Window(el, PaneIndex(name), area);
    } else if (IsTag(el, "split")) {
      Split(el, area, depth);
    } else if (IsTag(el, "ifelse")) {
      // The first child is taken when the conditions hold, otherwise the second. The chosen child
      // gets the whole remaining area.
      if (el.ChildCount() >= 2) Node(*el.Child(LayoutApplies(st, el, area) ? 0 : 1), area, depth + 1);
    } else if (IsTag(el, "tagged")) {
      const char* name = Attr(el, "name");
      if (!name) return;
      // The lookup hands back a reference that must be released, which happens once the walk below
      // the target is over. An unknown name places nothing and is no error.
      XmlNode* target = root.FindByAttr("tag", name);
      if (!target) return;
      Node(*target, area, depth + 1);
      target->Release();
    }
  }

  // Without align or valign the pane fills the area in that direction; with them it takes its
  // natural size, cut to the area. Centring a width of 40 in 0..100 gives 30..70; a width of 140
  // gives 0..100, because both edges are clamped.
  void Window(const XmlNode& el, int32_t pane, const LayRect& area) {
    const LaySize n = PaneNatural(st, pane);
    LayRect p = area;
    const char* align = Attr(el, "align");
    if (align && std::strcmp(align, "center") == 0) {
      p.left = std::max(area.left, area.left + (area.Width() - n.w) / 2);
      p.right = std::min(area.right, p.left + n.w);
    } else if (align && std::strcmp(align, "left") == 0) {
      p.right = std::min(area.right, area.left + n.w);
    } else if (align && std::strcmp(align, "right") == 0) {
      p.left = std::max(area.left, area.right - n.w);
    }
    const char* valign = Attr(el, "valign");
    if (valign && std::strcmp(valign, "center") == 0) {
      p.top = std::max(area.top, area.top + (area.Height() - n.h) / 2);
      p.bottom = std::min(area.bottom, p.top + n.h);
    } else if (valign && std::strcmp(valign, "top") == 0) {
      p.bottom = std::min(area.bottom, area.top + n.h);
    } else if (valign && std::strcmp(valign, "bottom") == 0) {
      p.top = std::max(area.top, area.bottom - n.h);
    }
    if (pane < 0) return;
    // Written in measuring passes too, which is how a caller learns the view area without any
    // placement. If content is placed more than once, the last placement stands.
    if (pane == PANE_CONTENT && content) *content = p;
    if (!measure) ops.push_back(LayoutOp{LayoutOp::PLACE, pane, p, n});
  }

  void Split(XmlNode& el, const LayRect& area, int32_t depth) {
    if (el.ChildCount() < 2) return;
    // Later sources replace earlier ones: pixels, then widthof, then heightof. The adder is put on
    // top of whichever won, and a frac other than 0 replaces the whole sum, adder included.
    int32_t size = 0;
    if (Attr(el, "pixels")) size = LenAttr(st, el, "pixels");
    if (const char* e = Attr(el, "widthof")) size = EvalLayoutSize(st, e, area).w;
    if (const char* e = Attr(el, "heightof")) size = EvalLayoutSize(st, e, area).h;
    size += LenAttr(st, el, "adder");
    const int32_t gutter = LenAttr(st, el, "gutter");
    std::string side = Attr(el, "side") ? Attr(el, "side") : "left";
    if (const char* f = Attr(el, "frac")) {
      const double frac = LayoutFraction(f);
      if (frac != 0) {
        const int32_t extent = (side == "left" || side == "right") ? area.Width() : area.Height();
        // The gutter comes off before the share is taken, so that 50 gives two equal parts: a
        // width of 802 with a gutter of 2 gives 400, leaving 0..400 and 402..802.
        size = static_cast<int32_t>(std::lround(frac / 100.0 * (extent - gutter)));
      }
    }
    bool exchange = false;
    // With the right-hand preference the cut moves to the right edge and the children trade
    // places, so the first child keeps its size but lands on the right. Otherwise swap="yes"
    // trades the children and leaves the cut where it is.
    if (AttrIs(el, "rightpan", "yes") && st.right_pan) {
      side = "right";
      exchange = true;
    } else {
      exchange = AttrIs(el, "swap", "yes");
    }
    // a is the left or top piece and b the right or bottom one; size belongs to the piece on the
    // named side. The other piece is clamped to the area's edge, so a size of 120 in 0..100 leaves
    // it empty at 100 rather than with a negative width. An unknown side gives both pieces the
    // full area.
    LayRect a = area, b = area;
    if (side == "left") {
      a.right = area.left + size;
      b.left = std::min(area.right, a.right + gutter);
    } else if (side == "right") {
      b.left = area.right - size;
      a.right = std::max(area.left, b.left - gutter);
    } else if (side == "top") {
      a.bottom = area.top + size;
      b.top = std::min(area.bottom, a.bottom + gutter);
    } else if (side == "bottom") {
      b.top = area.bottom - size;
      a.bottom = std::max(area.top, b.top - gutter);
    }
    XmlNode* first = el.Child(exchange ? 1 : 0);
    XmlNode* second = el.Child(exchange ? 0 : 1);
    Node(*first, a, depth + 1);
    Node(*second, b, depth + 1);
  }
};

// Most elements one layout pass may walk (tagged parts reached many times
// count every time).
constexpr int64_t kMaxLayoutWalk = 100000;

// Depth-first check of the elements reachable from an element, through
// children and tagged references; each element is checked once and
// remembers how many elements a walk through it visits.
struct Checker {
  // path holds the elements from the start down to the current one and serves to find loops. walk
  // holds only elements already found sound, with their visit counts, so a part shared by many
  // references is examined once.
  XmlNode& root;
  std::vector<const XmlNode*> path;
  std::map<const XmlNode*, int64_t> walk;

  std::string Check(XmlNode& el, int64_t& visits) {
    // An element still on the path is not in walk yet, since it is entered only after its subtree
    // is done; this early return therefore can't hide a loop.
    if (auto it = walk.find(&el); it != walk.end()) {
      visits = it->second;
      return "";
    }
    for (const XmlNode* p : path)
      if (p == &el) return "a tagged reference leads back into itself";
    if (path.size() > static_cast<size_t>(4 * kXmlMaxDepth)) return "the layout nests too deep";
    const bool pair = IsTag(el, "split") || IsTag(el, "ifelse");
    if (pair && el.ChildCount() < 2) return std::string("a ") + el.tag.Text() + " without two children";
    path.push_back(&el);
    std::string fault;
    visits = 1;
    int64_t sub = 0;
    // Both branches of an ifelse are counted although a walk takes just one, so the count is an
    // upper bound that holds for every state. Children after the second are ignored, as in the
    // walk.
    if (pair) {
      for (int32_t i = 0; i < 2 && fault.empty(); ++i) {
        fault = Check(*el.Child(i), sub);
        visits += sub;
      }
    } else if (IsTag(el, "tagged")) {
      const char* name = Attr(el, "name");
      // A missing name or target is not a fault, because the walk passes over such an element as
      // well.
      if (XmlNode* target = name ? root.FindByAttr("tag", name) : nullptr) {
        fault = Check(*target, sub);
        visits += sub;
        // path and walk keep bare pointers to elements, so they rely on the tree itself, not on
        // this reference, to keep the target alive.
        target->Release();
      }
    }
    path.pop_back();
    // Parts that refer twice to the next part more than double the count at each level: 17 such
    // levels already exceed 131072 visits. Stopping at the first excess also keeps the sums small,
    // since no sub-count above the limit is ever added further up.
    if (fault.empty() && visits > kMaxLayoutWalk) fault = "the layout expands to too many elements";
    if (fault.empty()) walk[&el] = visits;
    return fault;
  }
};

// Gives the modification time in nanoseconds, so two saves within one second can still differ.
// Anything but a regular file, such as a folder, counts as absent.
bool FileTime(const std::string& path, int64_t& time) {
  struct stat sb;
  if (::stat(path.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
  time = static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec;
  return true;
}

// Adds a separator only when the folder doesn't end in one. An empty folder yields the bare name,
// which is then relative to the current directory.
std::string Join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

// A parsed and sound tree, or null.
XmlNode* ParseSound(XmlNode* doc, bool ok) {
  if (ok && CheckLayoutTree(*DocRoot(doc)).empty()) return doc;
  doc->Release();
  return nullptr;
}

// The single Layout carries no conditions, so it applies in every state and Plan can end with it.
// The elements under "parts" are not Layouts; they are reached only through tagged references,
// which lets "work" and "timerow" serve several arrangements.
const char kBuiltin[] = R"XML(<?xml version="1.0"?>
<winlayout>
  <Layout>
    <split side="top" pixels="24">
      <window name="toptab"/>
      <split side="top" heightof="toolbar">
        <tagged name="strips"/>
        <split side="bottom" pixels="16">
          <tagged name="main"/>
          <split side="left" frac="50" gutter="2">
            <window name="status"/>
            <window name="error"/>
          </split>
        </split>
      </split>
    </split>
  </Layout>
  <parts>
    <ifelse tag="strips" unredo="yes">
      <split side="left" widthof="toolbar">
        <window name="toolbar"/>
        <split side="left" widthof="selector">
          <window name="selector"/>
          <split side="left" widthof="unredo">
            <window name="unredo"/>
            <window name="support" align="left"/>
          </split>
        </split>
      </split>
      <split side="left" widthof="toolbar">
        <window name="toolbar"/>
        <split side="left" widthof="selector">
          <window name="selector"/>
          <window name="support" align="left"/>
        </split>
      </split>
    </ifelse>
    <ifelse tag="main" timebar="yes">
      <ifelse pref="toptime">
        <split side="top" pixels="30" gutter="2">
          <tagged name="timerow"/>
          <tagged name="work"/>
        </split>
        <split side="bottom" pixels="30" gutter="2">
          <tagged name="work"/>
          <tagged name="timerow"/>
        </split>
      </ifelse>
      <tagged name="work"/>
    </ifelse>
    <ifelse tag="timerow" playbar="yes">
      <split side="left" widthof="playbar" gutter="2">
        <window name="playbar" valign="center"/>
        <window name="timebar"/>
      </split>
      <window name="timebar"/>
    </ifelse>
    <ifelse tag="work" panel="yes">
      <split side="left" widthof="panel" gutter="3" rightpan="yes">
        <window name="panel"/>
        <window name="content"/>
      </split>
      <window name="content"/>
    </ifelse>
  </parts>
</winlayout>
)XML";

}  // namespace

int32_t PaneIndex(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < PANE_COUNT; ++i)
    if (std::strcmp(name, kPaneNames[i]) == 0) return i;
  return -1;
}

const char* PaneName(int32_t pane) { return pane >= 0 && pane < PANE_COUNT ? kPaneNames[pane] : ""; }

// Blanks and one sign may come first, and reading stops at the first other character: "12px" gives
// 12, "-5" gives -5 and "px" gives 0.
int32_t LayoutNumber(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  int64_t v = 0;
  while (*p >= '0' && *p <= '9' && v < 1000000000) v = v * 10 + (*p++ - '0');
  return static_cast<int32_t>(neg ? -v : v);
}

// Parsed by hand so that the decimal mark is a point whatever the locale. "12.5" gives 12 plus 5
// times 0.1, and "-.5" gives -0.5.
double LayoutFraction(const char* text) {
  if (!text) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool neg = false;
  if (*p == '-' || *p == '+') neg = *p++ == '-';
  double v = 0;
  while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
  if (*p == '.') {
    double scale = 0.1;
    for (++p; *p >= '0' && *p <= '9'; ++p, scale /= 10) v += (*p - '0') * scale;
  }
  return neg ? -v : v;
}

// Works strictly from left to right on width and height at once, without precedence.
// "this-panel?panel%50" with an area 1000 wide and a natural panel width of 200 gives (1000 - 200)
// * 50 / 100 = 400 while a panel is docked, and 500 otherwise.
LaySize EvalLayoutSize(const LayoutState& st, const char* expr, const LayRect& area) {
  std::string s;
  for (const char* p = expr ? expr : ""; *p; ++p)
    if (!std::isspace(static_cast<unsigned char>(*p))) s += *p;
  auto isop = [](char c) { return c == '+' || c == '-' || c == '?' || c == '~' || c == '%'; };
  LaySize total;
  char op = '+';
  size_t i = 0;
  while (true) {
    // The term runs up to the next operator and may be empty. That makes a leading sign work: in
    // "-10" the empty first term adds nothing and the 10 is then subtracted.
    size_t j = i;
    while (j < s.size() && !isop(s[j])) ++j;
    const std::string term = s.substr(i, j - i);
    bool counts = true;
    if (j < s.size() && (s[j] == '?' || s[j] == '~')) {
      const bool when = s[j] == '?';
      size_t k = ++j;
      while (k < s.size() && !isop(s[k])) ++k;
      // "?" keeps the term when the condition is true, "~" when it is false. A dropped term counts
      // as 0 by 0, but scalings after it still apply to the total.
      counts = NamedCondition(st, s.substr(j, k - j)) == when;
      j = k;
    }
    LaySize t;
    if (!term.empty() && counts) {
      // A number stands for both width and height and is scaled for the display; the digits after
      // "%" are not.
      if (std::isdigit(static_cast<unsigned char>(term[0]))) {
        const int32_t n = Len(st, LayoutNumber(term.c_str()));
        t = {n, n};
      } else if (term == "this") {
        t = {area.Width(), area.Height()};
      } else {
        t = PaneNatural(st, PaneIndex(term.c_str()));
      }
    }
    total.w += op == '-' ? -t.w : t.w;
    total.h += op == '-' ? -t.h : t.h;
    // Scalings of the total so far; a term right after the digits is added.
    op = '+';
    // Scalings can follow one another: "this%50%50" is a quarter of the area. The division
    // truncates, so 75 at 50 percent gives 37.
    while (j < s.size() && s[j] == '%') {
      size_t k = ++j;
      int64_t n = 0;
      while (k < s.size() && std::isdigit(static_cast<unsigned char>(s[k])) && n < 1000000000)
        n = n * 10 + (s[k++] - '0');
      total.w = static_cast<int32_t>(total.w * n / 100);
      total.h = static_cast<int32_t>(total.h * n / 100);
      j = k;
    }
    if (j >= s.size()) break;
    if (s[j] == '+' || s[j] == '-') {
      op = s[j];
      ++j;
    } else if (s[j] == '?' || s[j] == '~') {
      // A condition without a term before it: skip its name.
      ++j;
      while (j < s.size() && !isop(s[j])) ++j;
      // The skipped condition has no effect: in "10?panel?playbar+5" only "panel" decides about
      // the 10, and the 5 is added in any case. An operator other than a sign is left for the next
      // round, which begins with an empty term.
      if (j >= s.size()) break;
      if (s[j] == '+' || s[j] == '-') op = s[j++];
    }
    i = j;
  }
  return total;
}

// Every condition given must hold, and an absent one asks nothing, so an element without
// conditions applies. Sizes are inclusive: a minwidth of 800 accepts a width of exactly 800.
bool LayoutApplies(const LayoutState& st, const XmlNode& el, const LayRect& area) {
  if (const char* v = Attr(el, "minwidth"))
    if (area.Width() < Len(st, LayoutNumber(v))) return false;
  if (const char* v = Attr(el, "minheight"))
    if (area.Height() < Len(st, LayoutNumber(v))) return false;
  if (!YesNo(Attr(el, "panel"), st.panel_docked)) return false;
  if (!YesNo(Attr(el, "playbar"), st.playbar)) return false;
  if (!YesNo(Attr(el, "unredo"), st.unredo)) return false;
  if (!YesNo(Attr(el, "timebar"), st.timebar)) return false;
  // Several room attributes are alternatives: one match is enough, and the test counts only if at
  // least one is present.
  bool has_room = false, room_match = false;
  for (int32_t i = 0; i < el.AttrCount(); ++i)
    if (std::strcmp(el.AttrName(i), "room") == 0) {
      has_room = true;
      if (st.room == el.AttrValue(i)) room_match = true;
    }
  if (has_room && !room_match) return false;
  // Only these two preference names are tested; any other value imposes nothing.
  if (const char* v = Attr(el, "pref")) {
    if (std::strcmp(v, "rightpanel") == 0 && !st.right_pan) return false;
    if (std::strcmp(v, "toptime") == 0 && !st.top_time) return false;
  }
  // Slack for both comparisons below. With widerthan="toolbar", by="20" and a natural toolbar
  // width of 300, the area must be at least 320 wide at high_dpi 0.
  const int32_t by = LenAttr(st, el, "by");
  if (const char* v = Attr(el, "widerthan"))
    if (area.Width() < EvalLayoutSize(st, v, area).w + by) return false;
  if (const char* v = Attr(el, "higherthan"))
    if (area.Height() < EvalLayoutSize(st, v, area).h + by) return false;
  return true;
}

std::string CheckLayoutTree(XmlNode& doc) {
  XmlNode& root = *DocRoot(&doc);
  // One checker serves all Layouts, so parts they share are not examined again. A tree with no
  // Layout at all passes as sound; PlanLayout then returns false for it.
  Checker checker{root, {}, {}};
  for (int32_t i = 0; i < root.ChildCount(); ++i) {
    XmlNode& layout = *root.Child(i);
    if (!IsTag(layout, "Layout")) continue;
    if (layout.ChildCount() < 1) return "a Layout without a pane tree";
    int64_t visits = 0;
    std::string fault = checker.Check(*layout.Child(0), visits);
    if (!fault.empty()) return fault;
  }
  return "";
}

// File order is priority, since the first Layout that applies ends the search. On false, neither
// ops nor content has been touched, so the caller can try another tree with the same ones.
bool PlanLayout(XmlNode& doc, const LayoutState& st, const LayRect& area, bool measure,
                std::vector<LayoutOp>& ops, LayRect* content) {
  XmlNode& root = *DocRoot(&doc);
  for (int32_t i = 0; i < root.ChildCount(); ++i) {
    XmlNode& layout = *root.Child(i);
    if (!IsTag(layout, "Layout") || layout.ChildCount() < 1 || !LayoutApplies(st, layout, area)) continue;
    Walker w{root, st, measure, ops, content};
    w.Node(*layout.Child(0), area, 0);
    // Children after the first matter only as hide elements. Their ops come after the tree's
    // placements and so override them for the same pane.
    for (int32_t c = 1; c < layout.ChildCount(); ++c) {
      const XmlNode& h = *layout.Child(c);
      if (IsTag(h, "hide"))
        if (const char* name = Attr(h, "name")) w.Hide(PaneIndex(name));
    }
    return true;
  }
  return false;
}

const char* BuiltinWindowLayout() { return kBuiltin; }

WindowLayoutFiles::WindowLayoutFiles() {
  auto* doc = new XmlNode;
  // The length leaves out the string's terminating zero. If parsing failed, builtin_ would be
  // null, which Plan and the destructor allow for.
  const bool ok = doc->LoadText(kBuiltin, sizeof kBuiltin - 1) == 1;
  builtin_ = ParseSound(doc, ok);
}

WindowLayoutFiles::~WindowLayoutFiles() {
  if (user_.tree) user_.tree->Release();
  if (program_.tree) program_.tree->Release();
  if (builtin_) builtin_->Release();
}

// Only stores the folders; the files are looked at by the next Load.
void WindowLayoutFiles::SetFolders(const std::string& user_folder, const std::string& program_folder) {
  user_folder_ = user_folder;
  program_folder_ = program_folder;
}

std::string WindowLayoutFiles::UserPath() const { return Join(user_folder_, "winlayout14.xml"); }
std::string WindowLayoutFiles::ProgramPath() const { return Join(program_folder_, "winlayout14.xml"); }

int32_t WindowLayoutFiles::Reload(File& f, const std::string& path) {
  int64_t t = 0;
  if (!FileTime(path, t)) {
    // Forgetting the time means that a file which comes back is parsed again, even with its old
    // time.
    f.have_time = false;
    return RELOAD_MISSING;
  }
  // Any difference counts, so putting back an older file is noticed too. The time is recorded
  // before parsing, so a broken version is tried once and then reported as the same until the file
  // changes.
  if (f.have_time && t == f.time) return RELOAD_SAME;
  f.have_time = true;
  f.time = t;
  f.warned = false;
  auto* doc = new XmlNode;
  const bool ok = doc->Load(path.c_str()) == 1;
  XmlNode* tree = ParseSound(doc, ok);
  // On failure the former tree is left in place; Load decides whether to drop it, as for the
  // user's file, or keep it, as for the program's.
  if (!tree) return RELOAD_FAILED;
  if (f.tree) f.tree->Release();
  f.tree = tree;
  return RELOAD_NEW;
}

void WindowLayoutFiles::Load(const WarnFn& warn) {
  // The user's file: a missing or broken one is not used at all.
  const int32_t u = user_folder_.empty() ? RELOAD_MISSING : Reload(user_, UserPath());
  if (u == RELOAD_MISSING || u == RELOAD_FAILED) {
    if (user_.tree) user_.tree->Release();
    user_.tree = nullptr;
  }
  if (u == RELOAD_FAILED) {
    if (!user_.warned && warn) warn("User's winlayout did not read ok, falling back to system's.");
    user_.warned = true;
  }
  // The program's file: a tree once read stays when the file goes bad.
  const int32_t p = Reload(program_, ProgramPath());
  if (p == RELOAD_MISSING || p == RELOAD_FAILED) {
    // Warns only when there is an earlier tree to keep. The flag is cleared by a successful read
    // alone, so several bad versions in a row give one warning.
    if (program_.tree && !program_warned_ && warn) warn("Could not read winlayout, keeping the existing one.");
    program_warned_ = true;
  } else if (p == RELOAD_NEW) {
    program_warned_ = false;
  }
}

void WindowLayoutFiles::Plan(const LayoutState& st, const LayRect& area, bool measure,
                             std::vector<LayoutOp>& ops, LayRect* content, const WarnFn& warn) {
  if (user_.tree) {
    // A tree can be sound and still have no Layout for this state. The warning flag is shared with
    // Load and reset when the file changes, so repeated passes don't repeat the message.
    if (PlanLayout(*user_.tree, st, area, measure, ops, content)) {
      last_source_ = 0;
      return;
    }
    if (!user_.warned && warn) warn("User's winlayout did not read ok, falling back to system's.");
    user_.warned = true;
  }
  // When the program's file has no Layout for this state, the built-in tree takes over without a
  // warning.
  if (program_.tree && PlanLayout(*program_.tree, st, area, measure, ops, content)) {
    last_source_ = 1;
    return;
  }
  last_source_ = 2;
  if (builtin_) PlanLayout(*builtin_, st, area, measure, ops, content);
}
