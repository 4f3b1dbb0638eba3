/*
 * Keeps a set of movable toolbars: reads and writes them as XML or as short placement text, lays
 * out their rectangles, supplies their tips and turns mouse events into commands or tool drags.
 * The set owns its bars in reading order and keeps a second list of plain pointers in
 * front-to-back order for drawing and hit tests. Hit tests look at stored rectangles alone, so a
 * change of position, orientation or label must be followed by a new layout of that bar. A press
 * records its state in the bar, and later events of the same gesture depend on it.
 */
#include "viewmodel/base/movbars.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "commands/cmdnames.h"
#include "foundation/statreg.h"
#include "foundation/xml.h"
#include "uitext/uitext.h"
#include "viewmodel/base/movtips.h"

const char* const kMovHandleTip = "Drag to move bar, double-click to change orientation horizontal/vertical.";
const char* const kMovCloseTip = "Click to close bar. Reopen from the right-click menu";
const char* const kMovTipTable = "xmltools";
const char* const kMovToolbarsKey = "oglmovable.Toolbars";

namespace {

NamedStringTable kMovTipsTable = {"xmltools", kMovTips, nullptr};
StaticRegistration<NamedStringTable> kMovTipsReg(NamedStringTableList, kMovTipsTable);
NamedTip kMovToolbarsTip = {"oglmovable.Toolbars", "Toolbars", nullptr};
StaticRegistration<NamedTip> kMovToolbarsReg(NamedTipList, kMovToolbarsTip);

// Symbols of the resource header that keep their own spelling in toolbar
// descriptions, beside every command name.
struct Symbol {
  const char* name;
  int32_t value;
};
// The row with a null name ends the search in MovSymbolValue and must stay last.
const Symbol kExtraSymbols[] = {
    {"IDR_MAINMENU", 101},         {"IDD_SHOTINFO", 103},      {"IDM_CAM_GAMMA", IDM_CAM_GAMMA_CONTROL},
    {"IDM_CAM_EXPOSE", IDM_CAM_EXPOSURE_CONTROL},     {"IDM_CAM_VIEWROTO", IDM_CAM_VIEW_ROTO}, {"IDM_CAM_VIEWRGB", IDM_CAM_VIEW_RGB},
    {"IDM_CAM_VIEWR", IDM_CAM_VIEW_R},      {"IDM_CAM_VIEWG", IDM_CAM_VIEW_G},   {"IDM_CAM_VIEWB", IDM_CAM_VIEW_B},
    {"IDM_CAM_VIEWA", IDM_CAM_VIEW_A},      {nullptr, 0},
};

int32_t ClampCoord(long v) {
  return static_cast<int32_t>(std::clamp<long>(v, -kMovMaxCoord, kMovMaxCoord));
}
int32_t ClampNominal(long v) { return static_cast<int32_t>(std::clamp<long>(v, 0, kMovMaxNominal)); }

std::string Bounded(const char* s) {
  // A null pointer gives an empty string, so callers can pass a missing value straight in.
  std::string t = s ? s : "";
  if (t.size() > kMovMaxText) t.resize(kMovMaxText);
  return t;
}

const char* Attr(const XmlNode& n, const char* name) {
  const int32_t i = n.FindAttr(name);
  return i < 0 ? nullptr : n.AttrValue(i);
}

int32_t IntAttr(const XmlNode& n, const char* name, int32_t def) {
  const char* v = Attr(n, name);
  // The default stands in for a missing attribute only; text that holds no number reads as 0.
  if (!v) return def;
  return ClampCoord(std::strtol(v, nullptr, 10));
}

bool PairAttr(const XmlNode& n, const char* name, long& a, long& b) {
  const char* v = Attr(n, name);
  if (!v) return false;
  // %d of a huge number is undefined; read longs and clamp.
  long la = 0, lb = 0;
  // Both numbers must be there: "120" alone answers false and leaves a and b as they were.
  if (std::sscanf(v, "%ld,%ld", &la, &lb) != 2) return false;
  a = la;
  b = lb;
  return true;
}

}  // namespace

int32_t MovSymbolValue(const char* name) {
  if (!name || !*name) return 0;
  // These spellings are tried before the command names, so they win over a command of the same
  // name.
  for (const Symbol* s = kExtraSymbols; s->name; ++s)
    if (std::strcmp(s->name, name) == 0) return s->value;
  const int32_t id = CommandIdOfName(name);
  // An unknown name becomes 0, which the bars treat as a button without a command.
  return id < 0 ? 0 : id;
}

int32_t MovCommandOfIdText(const std::string& idText) {
  if (idText.empty()) return 0;
  // A leading digit makes the text a number, kept only from 1 to 65535: "70000" gives 0. Other
  // text is looked up as a symbol.
  if (idText[0] >= '0' && idText[0] <= '9') {
    const long v = std::strtol(idText.c_str(), nullptr, 10);
    return v > 0 && v < 0x10000 ? static_cast<int32_t>(v) : 0;
  }
  return MovSymbolValue(idText.c_str());
}

double MovDragValue(double start, int32_t xs, int32_t ys, int32_t x, int32_t y, bool shift, bool ctrl, double lo,
                    double hi) {
  // Moving right or up raises the value. From (100, 100) to (150, 80), d is 50 + 20 = 70, so a
  // start of 1.0 becomes 1.14; with Shift 1.7, with Ctrl 1.014. Shift wins when both are held.
  double d = static_cast<double>(x - xs) - static_cast<double>(y - ys);
  if (shift)
    d *= 5;
  else if (ctrl)
    d *= 0.1;
  return std::clamp(start + d * 0.002, lo, hi);
}

int32_t MovKeyHash(const std::string& key) {
  double h = 0;
  // The product stays far below 2^53, so the double arithmetic is exact. "ab" gives 97 * 257 + 98
  // = 25027. Reading bytes as unsigned keeps the result the same whether char is signed or not.
  for (unsigned char c : key) h = std::fmod(h * 257.0 + c, 2147483647.0);
  return static_cast<int32_t>(h);
}

// ---- one bar

void OGLMovableBar::Relayout(MovMeasurer& m) {
  // Derives every rectangle from x, y and the measured labels or cell sizes. The unit is 4 pixels
  // and doubles with each dpiShift step; the close box of a text bar is six units wide, so 24
  // pixels, or 48 at shift 1.
  const int32_t u = 4 << dpiShift;
  const int32_t pad = 16 << dpiShift;
  if (text) {
    int32_t tw = 0, th = 0;
    m.Measure(name, tw, th);
    // In a stacked bar the title shares its row with the close box, so that width is added before
    // the widest row is chosen.
    if (stacked) tw += 6 * u;
    int32_t maxW = tw, rowH = th;
    std::vector<int32_t> widths(buttons.size());
    for (size_t i = 0; i < buttons.size(); ++i) {
      int32_t w = 0, h = 0;
      m.Measure(buttons[i]->label, w, h);
      widths[i] = w;
      maxW = std::max(maxW, w);
      rowH = std::max(rowH, h);
    }
    rowH += u;
    if (stacked) {
      // With x 10, maxW 100 and pad 16, right is 126; the handle runs from 10 to 102 and the close
      // box from 102 to 126.
      const int32_t right = x + maxW + pad;
      handleRect = {x, y, right - 6 * u, y + rowH};
      closeRect = {right - 6 * u, y, right, y + rowH};
      for (size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->rect = {x, y + static_cast<int32_t>(i + 1) * rowH, right, y + static_cast<int32_t>(i + 2) * rowH};
      rect = {x, y, right, y + static_cast<int32_t>(buttons.size() + 1) * rowH};
    } else {
      int32_t titleW = tw;
      if (m.UsesFont()) {
        int32_t h = 0;
        // Only the width of this second measurement is used; the row height is already settled.
        m.Measure("\x0f" + name, titleW, h);
      }
      handleRect = {x, y, x + titleW + pad, y + rowH};
      // Side by side, each button starts where the one before it ends, and the close box follows
      // the last, or the handle when there are no buttons.
      int32_t left = handleRect.right;
      for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i]->rect = {left, y, left + widths[i] + pad, y + rowH};
        left = buttons[i]->rect.right;
      }
      closeRect = {left, y, left + 6 * u, y + rowH};
      rect = {x, y, closeRect.right, y + rowH};
    }
    return;
  }
  const int32_t n = static_cast<int32_t>(buttons.size());
  // Handle and close box take half a cell each: three buttons in cells of 32 make a stacked bar 16
  // + 96 + 16 = 128 high.
  if (stacked) {
    handleRect = {x, y, x + cellW, y + cellHalfH};
    for (int32_t i = 0; i < n; ++i)
      buttons[i]->rect = {x, y + cellHalfH + i * cellH, x + cellW, y + cellHalfH + (i + 1) * cellH};
    const int32_t top = y + cellHalfH + n * cellH;
    closeRect = {x, top, x + cellW, top + cellHalfH};
  } else {
    handleRect = {x, y, x + cellHalfW, y + cellH};
    for (int32_t i = 0; i < n; ++i)
      buttons[i]->rect = {x + cellHalfW + i * cellW, y, x + cellHalfW + (i + 1) * cellW, y + cellH};
    const int32_t left = x + cellHalfW + n * cellW;
    closeRect = {left, y, left + cellHalfW, y + cellH};
  }
  rect = {x, y, closeRect.right, closeRect.bottom};
}

// Answers an element's code or a button's command id. 0 means a button that names no command,
// which is not the same as kMovNothing, so callers must test the two apart.
int32_t OGLMovableBar::HitTest(int32_t px, int32_t py) const {
  if (handleRect.Holds(px, py)) return kMovHandle;
  if (closeRect.Holds(px, py)) return kMovClose;
  for (const auto& b : buttons)
    if (b->rect.Holds(px, py)) return b->id;
  return kMovNothing;
}

int32_t OGLMovableBar::FindButton(int32_t id) const {
  for (size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i]->id == id) return static_cast<int32_t>(i);
  return -1;
}

// ---- the set

void MovableBarSet::Clear() {
  // shown points into created, so it is emptied before the bars are destroyed.
  shown.clear();
  created.clear();
}

bool MovableBarSet::ReadXml(const char* path, const char* prefix, MovMeasurer& m) {
  XmlNode* doc = new XmlNode;
  // The tree is read only after a successful load, and the document is released on either outcome.
  const bool ok = doc->Load(path) && ReadTree(*doc, prefix, m);
  doc->Release();
  return ok;
}

bool MovableBarSet::ReadXmlText(const std::string& data, const char* prefix, MovMeasurer& m) {
  XmlNode* doc = new XmlNode;
  const bool ok = doc->LoadText(data.data(), data.size()) && ReadTree(*doc, prefix, m);
  doc->Release();
  return ok;
}

bool MovableBarSet::ReadTree(const XmlNode& doc, const char* prefix, MovMeasurer& m) {
  const XmlNode* top = &doc;
  // An outer "xml" node is a wrapper and must hold exactly one child, the real top element.
  if (std::strcmp(doc.tag.Text(), "xml") == 0) top = doc.ChildCount() == 1 ? doc.Child(0) : nullptr;
  // Text without any element loads as an empty node.
  if (!top || top->tag.Len() == 0) return false;
  long nw = 0, nh = 0;
  // Without a readable nominal pair, the size the set had before stays in force.
  if (PairAttr(*top, "nominal", nw, nh)) {
    nominalW = ClampNominal(nw);
    nominalH = ClampNominal(nh);
  }
  const std::string pre = Bounded(prefix);
  for (int32_t c = 0; c < top->ChildCount(); ++c) {
    const XmlNode& e = *top->Child(c);
    const char* name = Attr(e, "name");
    if (!name) continue;
    // Bars already in the set count too, since reading adds to them instead of replacing them.
    if (static_cast<int32_t>(created.size()) >= kMovMaxBars) break;
    auto bar = std::make_unique<OGLMovableBar>();
    bar->name = Bounded(name);
    bar->key = pre + "::" + bar->name;
    bar->dpiShift = dpiShift;
    // A size of 1 becomes 4 and 999 becomes 256; an odd size such as 33 gets halves of 16.
    const int32_t size = std::clamp(IntAttr(e, "size", kMovDefaultCell), 4, 256);
    bar->cellW = bar->cellH = size;
    bar->cellHalfW = bar->cellHalfH = size / 2;
    // Any non-zero number becomes 1, because Serialize packs these flags as single bits.
    bar->stacked = IntAttr(e, "stacked", 0) ? 1 : 0;
    bar->text = IntAttr(e, "text", 1) ? 1 : 0;
    bar->visible = IntAttr(e, "visible", 1) ? 1 : 0;
    long lx = 0, ly = 0;
    if (PairAttr(e, "location", lx, ly)) {
      bar->x = ClampCoord(lx);
      bar->y = ClampCoord(ly);
    }
    for (int32_t k = 0; k < e.ChildCount(); ++k) {
      const XmlNode& t = *e.Child(k);
      if (std::strcmp(t.tag.Text(), "Text") != 0) continue;
      if (static_cast<int32_t>(bar->buttons.size()) >= kMovMaxButtons) break;
      auto b = std::make_unique<OGLMovableButton>();
      const char* label = Attr(t, "name");
      // Missing attributes fall back in turn: the label to "Unknown", the tip to the label, and
      // the id to "0", which yields no command.
      b->label = label ? Bounded(label) : std::string("Unknown");
      b->key = bar->key + "::" + b->label;
      const char* tip = Attr(t, "tip");
      b->tip = tip ? Bounded(tip) : b->label;
      const char* idText = Attr(t, "id");
      // The spelling from the file is kept beside the number, so WriteXml writes a symbol back as
      // a symbol.
      b->idText = idText ? Bounded(idText) : std::string("0");
      b->id = MovCommandOfIdText(b->idText);
      bar->buttons.push_back(std::move(b));
    }
    // The index in created, which BarByNumber relies on. Bringing a bar to the front reorders
    // shown alone, so the number holds.
    bar->number = static_cast<int32_t>(created.size());
    bar->Relayout(m);
    // Moving the unique_ptr does not move the bar itself, so this pointer stays good after the
    // next line.
    shown.push_back(bar.get());
    created.push_back(std::move(bar));
  }
  return true;
}

bool MovableBarSet::WriteXml(const char* topTag, const char* path) const {
  XmlNode* top = new XmlNode;
  top->tag.Assign(topTag);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d,%d", nominalW, nominalH);
  top->AddAttr("nominal", buf);
  // Walks created, so the file keeps the reading order whichever bars were brought to the front.
  for (const auto& bar : created) {
    XmlNode* e = top->AddChild("Toolbar", "");
    e->AddAttr("name", bar->name.c_str());
    e->AddAttrInt("stacked", static_cast<int32_t>(bar->stacked));
    e->AddAttrInt("text", static_cast<int32_t>(bar->text));
    e->AddAttrInt("visible", static_cast<int32_t>(bar->visible));
    std::snprintf(buf, sizeof buf, "%d,%d", bar->x, bar->y);
    e->AddAttr("location", buf);
    for (const auto& b : bar->buttons) {
      XmlNode* t = e->AddChild("Text", "");
      t->AddAttr("name", b->label.c_str());
      t->AddAttr("id", b->idText.c_str());
      t->AddAttr("tip", b->tip.c_str());
      t->Release();
    }
    e->Release();
  }
  const int ok = top->Save(path);
  top->Release();
  return ok != 0;
}

void MovableBarSet::Serialize(std::string& out) const {
  char buf[64];
  // The first line is the nominal size; each bar then has a line with its name in braces, its
  // flags and its position. A stacked, visible bar without text has flags 4 + 0 + 1 = 5, as in
  // "{Tools} 5 10 20".
  std::snprintf(buf, sizeof buf, "%d %d\n", nominalW, nominalH);
  out = buf;
  for (const OGLMovableBar* bar : shown) {
    out += '{';
    // Braces and line breaks delimit the name for the reader, so they may not occur inside it.
    for (char c : bar->name) out += c == '{' ? '(' : c == '}' ? ')' : c == '\n' ? ' ' : c;
    std::snprintf(buf, sizeof buf, "} %u %d %d\n", bar->stacked * 4 + bar->text * 2 + bar->visible, bar->x,
                  bar->y);
    out += buf;
  }
}

// Places bars that already exist and creates none; a line whose name matches no bar is passed
// over. Malformed text ends the reading, and bars placed before that point keep their new places.
void MovableBarSet::Deserialize(const std::string& text, MovMeasurer& m) {
  long w = 0, h = 0;
  if (std::sscanf(text.c_str(), "%ld%ld", &w, &h) < 2) return;
  nominalW = ClampNominal(w);
  nominalH = ClampNominal(h);
  size_t pos = text.find('\n');
  if (pos == std::string::npos) return;
  ++pos;
  std::vector<OGLMovableBar*> placed;
  while (pos < text.size() && text[pos] == '{') {
    const size_t close = text.find('}', pos);
    if (close == std::string::npos) return;
    const std::string name = text.substr(pos + 1, close - pos - 1);
    const size_t end = text.find('\n', close);
    if (end == std::string::npos) return;
    const std::string rest = text.substr(close + 1, end - close - 1);
    long flags = 0, x = 0, y = 0;
    if (std::sscanf(rest.c_str(), "%ld%ld%ld", &flags, &x, &y) < 3) return;
    for (OGLMovableBar* bar : shown) {
      // Two bars of one name take their own lines in turn.
      if (bar->name != name || std::find(placed.begin(), placed.end(), bar) != placed.end()) continue;
      placed.push_back(bar);
      // The inverse of the packing in Serialize: flags 6 mean stacked and text, but not visible.
      bar->stacked = (flags >> 2) & 1;
      bar->text = (flags >> 1) & 1;
      bar->visible = flags & 1;
      bar->x = ClampCoord(x);
      bar->y = ClampCoord(y);
      bar->Relayout(m);
      break;
    }
    pos = end + 1;
  }
}

void MovableBarSet::Layout(int32_t W, int32_t H, int32_t newDpiShift, MovMeasurer& m) {
  // Fitting to an area of 0 by 0 would push the bars to the corner and lose the nominal size their
  // places refer to.
  if (W == 0 && H == 0) return;
  dpiShift = newDpiShift;
  const int32_t mg = 4 << dpiShift;
  for (OGLMovableBar* bar : shown) {
    int32_t bw = bar->Width(), bh = bar->Height();
    int32_t oW = nominalW, oH = nominalH;
    if (bar->dpiShift != dpiShift) {
      const int32_t o = bar->dpiShift, n = dpiShift;
      // Shifting down and then up turns 50 into 100 from shift 0 to 1, and 51 into 25 the other
      // way. The old nominal size is scaled along, so that it compares with the bar's new units.
      auto sc = [o, n](int32_t v) { return (v >> o) << n; };
      bar->x = sc(bar->x);
      bar->y = sc(bar->y);
      bw = sc(bw);
      bh = sc(bh);
      oW = sc(oW);
      oH = sc(oH);
      bar->dpiShift = dpiShift;
    }
    // Bars in the right or lower half keep their distance from that edge. From width 800 to 1000,
    // a bar at 700 moves to 900, while one at 100 stays. If the first is 100 wide, the next check
    // pulls it back to 896 for a margin of 4.
    if (bar->x >= oW / 2) bar->x += W - oW;
    if (bar->y >= oH / 2) bar->y += H - oH;
    if (bar->x + mg + bw > W) bar->x = W - mg - bw;
    if (bar->y + mg + bh > H) bar->y = H - mg - bh;
    // Applied last, so a bar too big for the area keeps its left and top edges in view.
    bar->x = std::max(bar->x, mg);
    bar->y = std::max(bar->y, mg);
    bar->Relayout(m);
  }
  // Stored after the loop, because each bar is measured against the old size.
  nominalW = W;
  nominalH = H;
}

void MovableBarSet::RefreshFromOracle(OGLMovableOracle& oracle) {
  for (OGLMovableBar* bar : shown) {
    if (!bar->visible) continue;
    for (auto& b : bar->buttons) {
      if (b->id <= 0) continue;
      // The oracle gets copies, and its answer says which to keep: 5 stores state and alpha and
      // leaves the colour alone.
      uint32_t state = b->state, colour = b->colour;
      float alpha = b->alpha;
      const int32_t got = oracle.Query(b->id, state, colour, alpha);
      if (got & 1) b->state = state;
      if (got & 2) b->colour = colour;
      if (got & 4) b->alpha = alpha;
    }
  }
}

void MovableBarSet::SetButtonState(int32_t id, uint32_t state) {
  for (auto& bar : created) {
    const int32_t i = bar->FindButton(id);
    if (i >= 0) bar->buttons[i]->state = state;
  }
}

void MovableBarSet::SetButtonText(int32_t id, const std::string& text, MovMeasurer& m) {
  for (auto& bar : created) {
    const int32_t i = bar->FindButton(id);
    if (i < 0) continue;
    // The key still holds the label read from the file, so the tip lookup goes on working under
    // the new text.
    bar->buttons[i]->label = Bounded(text.c_str());
    bar->Relayout(m);
  }
}

void MovableBarSet::BindCamTool(int32_t id, MovableTool* tool) {
  for (auto& bar : created) {
    const int32_t i = bar->FindButton(id);
    if (i < 0) continue;
    bar->buttons[i]->camTool = tool;
    // A button bound to a camera tool gives up its perspective mode flags.
    bar->buttons[i]->perspToolFlags = 0;
  }
}

void MovableBarSet::BindPerspTool(int32_t id, MovablePerspMode* mode, int32_t flags) {
  for (auto& bar : created) {
    const int32_t i = bar->FindButton(id);
    if (i < 0) continue;
    bar->buttons[i]->perspTool = mode;
    bar->buttons[i]->perspToolFlags = flags;
  }
}

bool MovableBarSet::IsCommandShown(int32_t id) const {
  for (const auto& bar : created)
    if (bar->visible && bar->FindButton(id) >= 0) return true;
  return false;
}

OGLMovableBar* MovableBarSet::BarByNumber(int32_t n) const {
  if (n < 0 || n >= static_cast<int32_t>(created.size())) return nullptr;
  return created[static_cast<size_t>(n)].get();
}

// The first place in shown is the front, where BarAt looks first. This reorders the list, so it
// must not be called while looping over shown.
void MovableBarSet::BringToFront(OGLMovableBar* bar) {
  auto it = std::find(shown.begin(), shown.end(), bar);
  if (it == shown.end()) return;
  shown.erase(it);
  shown.insert(shown.begin(), bar);
}

bool MovableBarSet::DragTo(OGLMovableBar& bar, int32_t x, int32_t y, MovMeasurer& m) {
  // With a nominal width of 800, a bar 100 wide stops at 700. The outer max wins, so a bar wider
  // than the area sits at 0.
  x = std::max(0, std::min(x, nominalW - bar.Width()));
  y = std::max(0, std::min(y, nominalH - bar.Height()));
  // False tells the caller that nothing moved and no redraw is needed, as when the bar is already
  // held at an edge.
  if (x == bar.x && y == bar.y) return false;
  bar.x = x;
  bar.y = y;
  bar.Relayout(m);
  return true;
}

OGLMovableBar* MovableBarSet::BarAt(int32_t x, int32_t y) const {
  for (OGLMovableBar* bar : shown)
    if (bar->visible && bar->rect.Holds(x, y)) return bar;
  return nullptr;
}

const OGLMovableButton* MovableBarSet::ButtonAt(const OGLMovableBar& bar, int32_t x, int32_t y) const {
  for (const auto& b : bar.buttons)
    if (b->rect.Holds(x, y)) return b.get();
  return nullptr;
}

// ---- tips

const char* MovBuiltInTip(const std::string& key) {
  for (const NamedString* p = kMovTips; p->key; ++p)
    if (key == p->key) return p->text;
  return nullptr;
}

std::string MovButtonTip(const OGLMovableButton& b, bool builtInOnly) {
  std::string out;
  const char* builtIn = MovBuiltInTip(b.key);
  if (builtInOnly) {
    if (builtIn) out = builtIn;
  } else if (LookupUiText(&kMovTipsTable, MovKeyHash(b.key), out) == 0) {
    out = builtIn ? builtIn : "";
  }
  if (out.empty()) out = b.tip.empty() ? b.label : b.tip;
  return out;
}

std::string MovToolbarsTitle() {
  std::string out;
  GetNamedTipText(kMovToolbarsTip, out);
  return out.empty() ? std::string("Toolbars") : out;
}

int32_t MovTipCount() { return kMovTipCount; }

// ---- mouse

namespace {

OGLMovableButton* ButtonOf(OGLMovableBar& bar, int32_t id) {
  if (id < 0) return nullptr;
  const int32_t i = bar.FindButton(id);
  return i < 0 ? nullptr : bar.buttons[static_cast<size_t>(i)].get();
}

// The pressed (bit 1) or hot (bit 2) mark of an element.
void Mark(OGLMovableBar& bar, int32_t id, uint32_t bit, bool on) {
  // The handle and the close box have no button object; their marks are bits in the bar itself.
  if (id == kMovHandle || id == kMovClose) {
    uint32_t& s = id == kMovHandle ? bar.handleState : bar.closeState;
    s = on ? (s | bit) : (s & ~bit);
    return;
  }
  if (OGLMovableButton* b = ButtonOf(bar, id)) (bit == 1 ? b->pressed : b->hot) = on ? 1 : 0;
}
bool Marked(OGLMovableBar& bar, int32_t id, uint32_t bit) {
  if (id == kMovHandle) return (bar.handleState & bit) != 0;
  if (id == kMovClose) return (bar.closeState & bit) != 0;
  const OGLMovableButton* b = ButtonOf(bar, id);
  return b && (bit == 1 ? b->pressed : b->hot) != 0;
}

void Press(OGLMovableBar& bar, int32_t id) {
  // The hot mark goes as the pressed one is set, so an element is not shown as both. pressedId is
  // what moves and the release compare against.
  if (bar.hotId) Mark(bar, bar.hotId, 2, false);
  Mark(bar, id, 2, false);
  Mark(bar, id, 1, true);
  bar.hotId = 0;
  bar.pressedId = id;
}
void Unpress(OGLMovableBar& bar) {
  Mark(bar, bar.pressedId, 1, false);
  bar.pressedId = 0;
}

// A drag by the handle ended where it began.
void UndoBarDrag(OGLMovableBar& bar, MovMeasurer& m) {
  bar.x = bar.savedX;
  bar.y = bar.savedY;
  bar.Relayout(m);
  bar.dragging = 0;
  Unpress(bar);
}

}  // namespace

// Installs the button's mode for the length of one press and passes the press on to it. True means
// the mode took it and RestorePerspMode is due when the press ends; on false the earlier mode is
// already back.
bool MovableBarSet::BeginPerspTool(OGLMovableBar& bar, OGLMovableButton& b, int32_t x, int32_t y, uint32_t keys,
                                   MovBarsWindow& w) {
  if (!owner) return false;
  // Saved before the switch, since RestorePerspMode puts these two back.
  bar.savedMode = owner->ActiveMode();
  bar.savedModeFlags = owner->ModeFlags();
  owner->SetActiveMode(b.perspTool);
  // Negative flags leave the owner's mode flags as they are.
  if (b.perspToolFlags >= 0) owner->SetModeFlags(b.perspToolFlags);
  owner->SetTemporaryMode(true);
  owner->RefreshBars();
  w.Redraw();
  void* item = owner->ItemAt(x, y);
  if (b.perspTool->ButtonDown(owner->ToolView(), item, x, y, keys) != 0) return true;
  RestorePerspMode(bar, w);
  return false;
}

void MovableBarSet::RestorePerspMode(OGLMovableBar& bar, MovBarsWindow& w) {
  if (!owner) return;
  owner->SetModeFlags(bar.savedModeFlags);
  owner->SetActiveMode(bar.savedMode);
  owner->SetTemporaryMode(false);
  bar.savedMode = nullptr;
  owner->RefreshBars();
  w.Redraw();
}

void MovableBarSet::ShowCursorAgain(MovBarsWindow& w) {
  // The flag pairs a show with a hide, so several ways out of a press can call this without
  // showing the cursor twice.
  if (!cursorHidden) return;
  w.ShowCursor(true);
  cursorHidden = false;
}

// Runs one bar's gesture. dragging marks a move by the handle; pressKind is 1 for a left press, 2
// for a right press and 0 for none. True means the event was taken, so a hover or a bar drag can
// redraw and still answer false.
bool MovableBarSet::Mouse(OGLMovableBar& bar, const MovEvent& e, bool persp, MovBarsWindow& w, MovMeasurer& m) {
  const int32_t x = e.x, y = e.y;
  const uint32_t keys = e.keys;
  void* view = owner ? owner->ToolView() : nullptr;
  MovEventKind kind = e.kind;
  // In the perspective view the middle button acts as the left one; middleUp remembers it, so that
  // the command sent at the release carries the middle word.
  if (kind == MOV_MIDDLE_DOWN) {
    if (!persp) return false;
    kind = MOV_LEFT_DOWN;
  }
  const bool middleUp = persp && kind == MOV_MIDDLE_UP;
  if (kind == MOV_MIDDLE_UP) {
    if (!middleUp) return false;
    kind = MOV_LEFT_UP;
  }
  // The tool a left press drives: the camera view's value drags, the
  // perspective view's modes.
  auto camToolOf = [&](OGLMovableButton* b) { return b && !persp ? b->camTool : nullptr; };
  auto perspToolOf = [&](OGLMovableButton* b) { return b && persp ? b->perspTool : nullptr; };
  auto hidesCursor = [&](OGLMovableButton* b) {
    if (MovableTool* t = camToolOf(b)) return t->HidesCursor(view);
    if (MovablePerspMode* t = perspToolOf(b)) return t->HidesCursor(view);
    return false;
  };
  switch (kind) {
    case MOV_LEFT_DOWN: {
      const int32_t d = bar.HitTest(x, y);
      if (d == kMovNothing) return false;
      bar.downX = x;
      bar.downY = y;
      if (d == 0) return true;  // a button naming no command: taken, nothing done
      OGLMovableButton* b = ButtonOf(bar, d);
      if (d == kMovHandle) {
        bar.savedX = bar.x;
        bar.savedY = bar.y;
        bar.dragging = 1;
        Press(bar, d);
      } else {
        bar.pressKind = 1;
        Press(bar, d);
        const bool refused = camToolOf(b)     ? !camToolOf(b)->Begin(view, x, y, keys)
                             : perspToolOf(b) ? !BeginPerspTool(bar, *b, x, y, keys, w)
                                              : false;
        // A tool that refuses ends the press at once. The capture is not yet taken, so there is
        // nothing to release, but the event still counts as taken.
        if (refused) {
          Unpress(bar);
          bar.pressKind = 0;
          w.Redraw();
          return true;
        }
      }
      // Kept so that a cancelled tool drag can put the button's state back.
      bar.savedState = b ? b->state : 0;
      w.Focus();
      w.Capture();
      if (camToolOf(b) && owner) owner->RefreshBars();
      if (hidesCursor(b)) {
        w.ShowCursor(false);
        cursorHidden = true;
      }
      BringToFront(&bar);
      w.Redraw();
      return true;
    }
    case MOV_MOVE: {
      if (bar.dragging) {
        // Worked out from the place at the press and not from the last move, so a bar held at an
        // edge follows again once the pointer returns. With savedX 50 and a press at 60, the
        // pointer at 80 puts the bar at 70.
        if (DragTo(bar, bar.savedX + x - bar.downX, bar.savedY + y - bar.downY, m)) w.Redraw();
        return false;
      }
      if (bar.pressKind) {
        OGLMovableButton* b = ButtonOf(bar, bar.pressedId);
        int32_t r = 0;
        // Right presses do not drive tools.
        if (bar.pressKind == 1) {
          if (MovableTool* t = camToolOf(b)) r = t->Drag(view, x, y, keys);
          if (MovablePerspMode* t = perspToolOf(b)) r = t->Drag(view, x, y, keys);
        }
        // Sliding off the pressed element lifts its mark and sliding back restores it; the release
        // sends nothing unless the mark is on.
        const bool over = bar.HitTest(x, y) == bar.pressedId;
        const bool changed = over != Marked(bar, bar.pressedId, 1);
        if (changed) Mark(bar, bar.pressedId, 1, over);
        // An answer of 2 redraws everything through the owner, while 1 redraws just this window.
        if (r == 2 && owner) owner->RedrawAll();
        if (r == 1 || changed) w.Redraw();
        return true;
      }
      // Outside the bar the hit is nothing, so the block below clears the mark of the element just
      // left.
      const int32_t hit = bar.rect.Holds(x, y) ? bar.HitTest(x, y) : kMovNothing;
      bool changed = false;
      if (bar.hotId && bar.hotId != hit) {
        Mark(bar, bar.hotId, 2, false);
        bar.hotId = 0;
        changed = true;
      }
      if (hit != kMovNothing && hit != 0 && !Marked(bar, hit, 2)) {
        Mark(bar, hit, 2, true);
        bar.hotId = hit;
        changed = true;
      }
      if (changed) w.Redraw();
      return false;
    }
    case MOV_LEFT_UP: {
      if (bar.dragging) {
        bar.dragging = 0;
        Unpress(bar);
        w.Release();
        w.Redraw();
        return true;
      }
      // The release of a press that was refused, or that began elsewhere, is not taken.
      if (bar.pressKind != 1) return false;
      OGLMovableButton* b = ButtonOf(bar, bar.pressedId);
      int32_t r = 0;
      if (MovableTool* t = camToolOf(b)) r = t->End(view, x, y, keys);
      if (MovablePerspMode* t = perspToolOf(b)) r = t->ButtonUp(view, x, y, keys);
      // At -1 the tool goes on: the press, its mark and the capture all stay in place.
      if (r == -1) return true;
      if (r == 1) w.CursorTo(bar.downX, bar.downY);
      if (perspToolOf(b)) RestorePerspMode(bar, w);
      bar.pressKind = 0;
      // Both values are read before Unpress, which clears the mark and pressedId.
      const int32_t id = bar.pressedId;
      const bool send = bar.HitTest(x, y) == id && Marked(bar, id, 1);
      Unpress(bar);
      if (send && id == kMovClose) {
        // Closing hides the bar but leaves it in the set, so it can be shown again.
        bar.visible = 0;
        if (persp) w.Post(IDM_PERSP_NAVIG);
      }
      w.Redraw();
      w.Release();
      ShowCursorAgain(w);
      // Last: the command may rebuild the bars (the view's restore commands)
      // or open a message box.
      if (send && id > 0) w.Send(static_cast<uint32_t>(id) + (middleUp ? kMovMiddleWord : 0));
      return true;
    }
    case MOV_LEFT_DOUBLE: {
      if (bar.dragging) return true;
      const int32_t d = bar.HitTest(x, y);
      if (d == kMovHandle) {
        bar.stacked ^= 1;
        bar.Relayout(m);
        BringToFront(&bar);
        bar.Relayout(m);
        w.Redraw();
        return true;
      }
      if (d > 0) {
        w.Send(static_cast<uint32_t>(d) + kMovDoubleWord);
        return true;
      }
      return d == 0;
    }
    case MOV_KEY_DOWN:
    case MOV_RIGHT_DOWN: {
      const bool key = kind == MOV_KEY_DOWN;
      // Escape counts only while the window holds the capture and a gesture is under way;
      // otherwise the key is left to others.
      if (key && (!e.escape || !w.Captured() || !(bar.dragging || bar.pressKind))) return false;
      if (bar.dragging) {
        UndoBarDrag(bar, m);
        w.Release();
        w.Redraw();
        return true;
      }
      OGLMovableButton* pressed = bar.pressKind == 1 ? ButtonOf(bar, bar.pressedId) : nullptr;
      if (camToolOf(pressed) || perspToolOf(pressed)) {
        if (MovableTool* t = camToolOf(pressed)) t->Cancel(view);
        if (MovablePerspMode* t = perspToolOf(pressed)) t->Cancel(view);
        // Undoes what the drag did to the button's state.
        pressed->state = bar.savedState;
        if (owner) owner->RefreshActiveObject();
        ShowCursorAgain(w);
        if (perspToolOf(pressed)) RestorePerspMode(bar, w);
        Unpress(bar);
        bar.pressKind = 0;
        w.Release();
        w.CursorTo(bar.downX, bar.downY);
        if (owner) owner->RedrawAll();
        w.Redraw();
        return true;
      }
      if (key || bar.pressKind) {
        // Escape, or the other button, during a plain press: the press ends.
        Unpress(bar);
        bar.pressKind = 0;
        w.Release();
        w.Redraw();
        return true;
      }
      const int32_t d = bar.HitTest(x, y);
      if (d == kMovNothing) return false;
      if (d == 0) return true;
      OGLMovableButton* b = ButtonOf(bar, d);
      // A button with a tool sends its right-click command at the press; other elements wait for
      // the release, which must be over the same element.
      if (b && (b->camTool || (persp && b->perspTool))) {
        w.Send(static_cast<uint32_t>(d) + kMovRightWord);
        return true;
      }
      bar.pressKind = 2;
      Press(bar, d);
      w.Focus();
      w.Capture();
      BringToFront(&bar);
      w.Redraw();
      return true;
    }
    case MOV_RIGHT_UP: {
      if (bar.pressKind != 2) return false;
      bar.pressKind = 0;
      const int32_t id = bar.pressedId;
      const bool send = bar.HitTest(x, y) == id && Marked(bar, id, 1);
      Unpress(bar);
      if (send && id == kMovClose) bar.visible = 0;
      w.Redraw();
      w.Release();
      if (send && id > 0) w.Send(static_cast<uint32_t>(id) + kMovRightWord);
      return true;
    }
    // The other endings clear dragging or pressKind before they release the capture, so the event
    // that a release brings finds nothing to undo here. With a gesture still open, the capture was
    // lost from outside, and no release is needed.
    case MOV_CAPTURE_CHANGED: {
      // Capture passing to the same window is no loss, so the gesture goes on.
      if (e.toSelf) return false;
      if (bar.dragging) {
        UndoBarDrag(bar, m);
      } else if (bar.pressKind) {
        // A perspective tool's mode is not left installed by a lost capture.
        OGLMovableButton* b = bar.pressKind == 1 ? ButtonOf(bar, bar.pressedId) : nullptr;
        if (MovablePerspMode* t = perspToolOf(b)) {
          t->Cancel(view);
          RestorePerspMode(bar, w);
        }
        ShowCursorAgain(w);
        bar.pressKind = 0;
        Unpress(bar);
      } else {
        return false;
      }
      w.Redraw();
      return false;
    }
    default:
      return false;
  }
}
