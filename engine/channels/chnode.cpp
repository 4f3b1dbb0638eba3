/*
 * Supplies the shared behaviour of the channel tree: curve and key-list storage, the installed
 * hooks, channel id blocks, value-kind ranges and the defaults that item classes override. The
 * tree grows lazily: Child asks MakeChild for a node on first use and keeps it in the parent,
 * which later deletes it. Display settings pass through ScratchPath, which turns a node's address
 * into a scene node, and then through ReadScratch or WriteScratch, so they outlive the tree.
 * Sampled curves come from an item's GetCurves, and GetKeyFrames reduces them to lists of key
 * frames. The hook pointer and the id blocks are global state without locks.
 */
#include "channels/chnode.h"

#include <cstdlib>
#include <cstring>

#include "channels/chobject.h"
#include "foundation/crash.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/geohkeys.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace zv {

// ---------------------------------------------------------------- records

ChannelCurve::~ChannelCurve() { std::free(keyText); }

// Both ends are inclusive, so 10..12 gives three entries. Earlier samples are wiped, so resize
// before filling.
void ChannelCurve::Resize(int32_t first, int32_t last) {
  firstFrame = first;
  const int32_t n = last >= first ? last - first + 1 : 0;
  values.SetCount(n);
  codes.SetCount(n);
  if (n > 0) {
    std::memset(values.Data(), 0, sizeof(float) * static_cast<size_t>(n));
    // Zero is kCurveNone, so a frame the sampler never writes reads as having no value.
    std::memset(codes.Data(), 0, static_cast<size_t>(n));
  }
}

// The old text is freed before the copy, so text must not point into this curve's own keyText.
// Null just clears it, and a failed allocation also leaves it null.
void ChannelCurve::SetKeyText(const char* text) {
  std::free(keyText);
  keyText = nullptr;
  if (!text) return;
  const size_t n = std::strlen(text) + 1;
  keyText = static_cast<char*>(std::malloc(n));
  if (keyText) std::memcpy(keyText, text, n);
}

void FreeCurves(Tab<ChannelCurve*>& curves) { curves.DeleteAll(); }
void FreeFrameLists(Tab<FrameList*>& lists) { lists.DeleteAll(); }

// Packs in place: k never runs ahead of i, so no entry is overwritten before it has been read.
// Pointers are moved, not freed.
int32_t CompactCurves(Tab<ChannelCurve*>& out) {
  int32_t k = 0;
  for (int32_t i = 0; i < out.Count(); ++i)
    if (out[i]) out[k++] = out[i];
  out.SetCount(k);
  return k;
}

// ---------------------------------------------------------------- hooks

namespace {
ChannelHooks gHeadless;
ChannelHooks* gHooks = &gHeadless;
}  // namespace

// The hooks are borrowed, not owned, and must outlive their installation. Passing the returned
// pointer back restores the earlier state, including the headless one, and gHooks is never null.
ChannelHooks* SetChannelHooks(ChannelHooks* hooks) {
  ChannelHooks* prev = gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return prev;
}
ChannelHooks& CurrentChannelHooks() { return *gHooks; }

// The result holds references to the hooks current at this moment. A context that already has its
// forms keeps them when other hooks are installed later.
ChannelForms ChannelForms::Installed() {
  return {CurrentChannelHooks(), CurrentChannelItemHooks(), CurrentGeoHJointHooks(), CurrentObjHooks()};
}

// ---------------------------------------------------------------- shared functions

void AppendToParentName(ChannelNode* node, Str& out) {
  // Without a parent nothing else would empty out, and the result is then '/' and the name. The
  // own name goes through a separate string so that GetName cannot replace the parent's part.
  out.Clear();
  if (node->parent) node->parent->GetFullName(out);
  out.AppendChar('/');
  Str own;
  node->GetName(own);
  out.AppendStr(own);
}

namespace {
Tab<int32_t> gIdBases;
int32_t gIdTotal = 0;
}  // namespace

// Blocks are handed out in the order classes first ask. If class 2 asks first with count 4 it gets
// base 0; class 0 asking next with count 6 gets base 4, so its channel 1 is id 5. Later counts are
// ignored, and a negative class number reserves nothing.
int32_t ChannelIdBase(int32_t classNumber, int32_t count, int32_t channel) {
  if (classNumber < 0) return channel;
  while (gIdBases.Count() <= classNumber) gIdBases.Append(-1);
  // The -1 filler marks a class that has no block yet; 0 is a valid base.
  if (gIdBases[classNumber] < 0) {
    gIdBases[classNumber] = gIdTotal;
    gIdTotal += count;
  }
  return gIdBases[classNumber] + channel;
}

namespace {
double MeanWorldSize(const SceneDb& db) {
  const int32_t n = TableRows(db, A_OBJECT);
  double sum = 0;
  int32_t k = 0;
  for (int32_t o = 0; o < n; ++o) {
    const ObjectRow r(db, o);
    // An object without a world size is left out of both the sum and the divisor, so it does not
    // pull the mean down.
    if (!r.HasWorldSize()) continue;
    sum += r.WorldSize(0.0);
    ++k;
  }
  return k ? sum / k : 0.0;
}
}  // namespace

void ChannelKindRange(const SceneDb& db, int32_t kind, double& low, double& reference, double& high,
                      double& fraction) {
  double W = 0;
  // The mean needs a walk over the whole object table, so it is taken just for the kinds that
  // scale with it.
  if (kind == 5 || kind == 6 || kind == 30) W = MeanWorldSize(db);
  // The cases below state only what differs from 0, 0, 1, and a kind without a case keeps that
  // range. Kind 18, for example, sets 0.25, 1, 4, which places the reference at 0.75 / 3.75 = 0.2
  // of the height.
  low = 0, reference = 0, high = 1;
  switch (kind) {
    case 1: case 24: low = -1, high = 1; break;
    case 2: low = -0.1, high = 0.1; break;
    case 4: high = 5; break;
    case 5: low = -W, high = W; break;
    case 6: low = -0.005 * W, high = 0.005 * W; break;
    case 7: case 16: case 20: low = -180, high = 180; break;
    case 8: case 10: case 19: low = -2, high = 2; break;
    case 9: high = 90; break;
    case 11: reference = 60, high = 120; break;
    case 12: case 28: low = -30, high = 30; break;
    case 13: low = 0.5, reference = 1, high = 1.5; break;
    case 14: low = 10, reference = 50, high = 120; break;
    case 15: case 21: reference = 1, high = 2; break;
    case 17: case 25: high = 1; break;
    case 18: low = 0.25, reference = 1, high = 4; break;
    case 22: low = -20, high = 20; break;
    case 23: high = 0.5; break;
    case 26: low = -6, high = 6; break;
    case 27: high = 200; break;
    case 29: low = -32, high = 32; break;
    case 30: high = 0.01 * W; break;
    case 32: low = -0.25, high = 0.25; break;
    case 33: high = 50; break;
    case 34: low = -100, high = 100; break;
    case 35: case 36: high = 0.25; break;
    case 37: low = -500, high = 500; break;
    case 39: high = 100; break;
    case 41: low = -0.5, high = 0.5; break;
    case 42: low = -5, high = 5; break;
    default: break;
  }
  // A scene without objects gives W = 0: an empty range places the zero line at the bottom.
  fraction = high != low ? (reference - low) / (high - low) : 0.0;
}

// A family is numbered by its lowest kind: kinds 12, 28 and 38 all answer 12. Kinds that answer
// -1, such as 13, have no family, so two -1 answers do not mean a shared scale.
int32_t ChannelKindFamily(int32_t kind) {
  switch (kind) {
    case 0: return 0;
    case 1: case 2: case 24: case 25: case 26: case 32: case 35: case 36: return 1;
    case 4: case 39: return 4;
    case 5: case 6: case 14: case 30: case 31: return 5;
    case 7: case 8: case 9: case 10: case 16: case 19: case 20: case 22: case 37: case 42: return 7;
    case 11: return 11;
    case 12: case 28: case 38: return 12;
    case 23: return 23;
    case 41: return 41;
    default: return -1;
  }
}

// ---------------------------------------------------------------- context

// FillErrorCurve and FillTrkErrorCurve live with the tracker channels (chtracker.cpp).

// ---------------------------------------------------------------- node

ChannelNode::ChannelNode(ChannelContext* ctx) : context(ctx), document(ctx ? ctx->doc : nullptr) {}

// A node owns its children and key lists, so deleting the root takes down every node built below
// it.
ChannelNode::~ChannelNode() {
  children.DeleteAll();
  selectedKeys.DeleteAll();
}

int32_t ChannelNode::SetName(const char*) { return -1; }
void ChannelNode::GetFullName(Str& out) { GetName(out); }
void ChannelNode::GetTags(Str& out) { out.Clear(); }
int32_t ChannelNode::Delete() { return 0; }
// True when at least one bit of mask is set, not necessarily all of them. It asks the virtual
// Flags, so a class usually needs to override just that.
bool ChannelNode::HasFlag(int32_t mask) { return (Flags() & mask) != 0; }
int32_t ChannelNode::Flags() { return 0; }
int32_t ChannelNode::GetColor() { return 0; }
void ChannelNode::SetColor(int32_t) {}
bool ChannelNode::IsSelected() { return false; }
void ChannelNode::Select(bool, bool) {}
bool ChannelNode::IsEnabledAt(int32_t) { return false; }
void ChannelNode::SetEnabledAt(int32_t, bool) {}
bool ChannelNode::IsShown() { return false; }
void ChannelNode::SetShown(bool) {}
bool ChannelNode::IsLocked() { return false; }
void ChannelNode::SetLocked(bool) {}

// Answers 0 for nothing drawn, 1 for everything and -1 for a mixture. Absent channels and children
// without CHF_DRAWALL do not count, and a node with nothing to count answers 0.
int32_t ChannelNode::DrawnState(int32_t view) {
  int32_t counted = 0, on = 0;
  const int32_t nc = NumChannels();
  for (int32_t c = 0; c < nc; ++c) {
    if (!IsChannelPresent(c)) continue;
    ++counted;
    if (IsDrawn(view, c)) ++on;
  }
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i) {
    ChannelNode* ch = Child(i);
    if (!ch || !ch->HasFlag(CHF_DRAWALL)) continue;
    const int32_t s = ch->DrawnState(view);
    // A mixed child adds two to counted but one to on, so the totals can no longer match. One
    // drawn channel plus one mixed child gives 3 and 2, hence -1.
    counted += s == -1 ? 2 : 1;
    if (s != 0) ++on;
  }
  if (on == 0) return 0;
  return on == counted ? 1 : -1;
}

void ChannelNode::SetDrawnAll(int32_t view, bool on) {
  const int32_t nc = NumChannels();
  // Absent channels are set too, so a channel that appears later follows the last choice.
  for (int32_t c = 0; c < nc; ++c) SetDrawn(view, c, on);
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i) {
    ChannelNode* ch = Child(i);
    if (ch && ch->HasFlag(CHF_DRAWALL)) ch->SetDrawnAll(view, on);
  }
}

void ChannelNode::Exactify(int32_t) {}

// Child builds what is not there yet, so this walk creates the whole subtree, as the other
// recursive walks do for the part they visit.
void ChannelNode::DeselectTree() {
  Select(false, false);
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i)
    if (ChannelNode* ch = Child(i)) ch->DeselectTree();
}

bool ChannelNode::GetAddress(int32_t*, int32_t*, int32_t*, int32_t*) { return false; }

int32_t ChannelNode::GetChannelRef(int32_t channel, ChannelRef& out) {
  int32_t code = kChanCodeNone, table = -1, row = -1, attribute = -1;
  // The result is not checked: when GetAddress leaves the values alone, as the base form does, the
  // reference keeps -1 for the path and kChanCodeNone as code.
  GetAddress(&code, &table, &row, &attribute);
  out = ChannelRef{table, row, attribute, code, channel};
  return code;
}

bool ChannelNode::IsLeaf() { return NumChildren() == 0; }
int32_t ChannelNode::NumChildren() { return 0; }

ChannelNode* ChannelNode::Child(int32_t i) {
  ZV_ASSERT_TEXT(i >= 0, "(unsigned int)idx < (unsigned int)cnt");
  // Guards the table access on its own, whatever the assertion above does. The upper end is not
  // checked against NumChildren; MakeChild must refuse an index it does not know.
  if (i < 0) return nullptr;
  while (children.Count() <= i) children.Append(nullptr);
  if (!children[i]) {
    ChannelNode* made = MakeChild(i);
    // A refusal is not remembered: the slot stays null and the next call asks MakeChild again.
    if (!made) return nullptr;
    // Parent and index are set after construction, so a node's constructor cannot rely on them.
    made->parent = this;
    made->index = i;
    children[i] = made;
  }
  return children[i];
}

ChannelNode* ChannelNode::MakeChild(int32_t) { return nullptr; }

bool ChannelNode::ScratchPath(int32_t& code, int32_t path[3]) {
  if (!document) return false;
  // Set before the call so that a GetAddress which fills in just the path still yields a defined
  // code.
  code = kChanCodeNone;
  int32_t table = -1, row = -1, attribute = -1;
  if (!GetAddress(&code, &table, &row, &attribute)) return false;
  path[0] = table, path[1] = row, path[2] = attribute;
  if (table < 0) return false;
  // Only tables and lists carry annotations; a missing node keeps none.
  const int32_t ty = document->GetSafeType(table, row, attribute);
  return ty == DT_NOD || ty == DT_LIS;
}

// dflt covers two cases alike: a node without a usable address and a scene node without this
// annotation.
int32_t ChannelNode::ReadScratch(char letter, int32_t low, int32_t dflt) {
  int32_t code, p[3];
  if (!ScratchPath(code, p)) return dflt;
  // The code in the id keeps apart tree nodes that share one scene node. Letter 'd', code 129 and
  // low 2 give 0x47648102. Only the low byte of code and low survives, so views 0 and 256 would
  // share a setting.
  const NodeScratch* s = document->FindScratch(ChannelScratchId(letter, code, low), p[0], p[1], p[2]);
  return s ? s->value : dflt;
}

// Without a usable address the value is dropped silently, and reads go on answering their default.
void ChannelNode::WriteScratch(char letter, int32_t low, int32_t value) {
  int32_t code, p[3];
  if (!ScratchPath(code, p)) return;
  document->SetScratchValue(ChannelScratchId(letter, code, low), value, p[0], p[1], p[2]);
}

bool ChannelNode::IsExpanded(int32_t view) { return ReadScratch('x', view, 0) != 0; }
void ChannelNode::SetExpanded(int32_t view, bool on) { WriteScratch('x', view, on ? 1 : 0); }

void ChannelNode::SetExpandedTree(int32_t view, bool on) {
  SetExpanded(view, on);
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i)
    if (ChannelNode* ch = Child(i)) ch->SetExpandedTree(view, on);
}

void ChannelNode::ExpandSelected(int32_t view, bool on) {
  // The flag ends the walk here, so selected items below this node are not reached either.
  if (HasFlag(CHF_NOEXPANDSEL)) return;
  if (HasFlag(CHF_SELECT) && IsSelected()) {
    SetExpanded(view, on);
    // Opening also opens every ancestor, as the node would otherwise stay hidden. Closing leaves
    // the ancestors alone, since they may hold other open items.
    if (on)
      for (ChannelNode* a = parent; a; a = a->parent) a->SetExpanded(view, on);
  }
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i)
    if (ChannelNode* ch = Child(i)) ch->ExpandSelected(view, on);
}

int32_t ChannelNode::GetTracker() { return -1; }
int32_t ChannelNode::FindTrackerChild(int32_t) { return -1; }
int32_t ChannelNode::GetMesh() { return -1; }
int32_t ChannelNode::NumChannels() { return 0; }
void ChannelNode::ChannelName(int32_t, Str& out) { out.Assign("???"); }
bool ChannelNode::IsChannelPresent(int32_t) { return true; }
int32_t ChannelNode::ChannelGroup(int32_t) { return -1; }

// The annotation is keyed by channel rather than view, so a chosen colour shows in all views.
// Until one is stored, the colour follows the preference.
int32_t ChannelNode::GetChannelColor(int32_t channel) {
  const int32_t dflt = PrefColor(ChannelColorIndex(channel));
  return ReadScratch('c', channel, dflt);
}
void ChannelNode::SetChannelColor(int32_t channel, int32_t color) { WriteScratch('c', channel, color); }

int32_t ChannelNode::GetCurves(int32_t, int32_t, Tab<ChannelCurve*>&) { return 0; }

bool ChannelNode::IsDrawn(int32_t view, int32_t channel) {
  const uint32_t mask = static_cast<uint32_t>(ReadScratch('d', view, DefaultDrawnMask()));
  // One bit per channel in a 32-bit mask. The & 31 keeps the shift defined, and makes channel 33
  // share the bit of channel 1.
  return ((mask >> (static_cast<uint32_t>(channel) & 31u)) & 1u) != 0;
}

void ChannelNode::SetDrawn(int32_t view, int32_t channel, bool on) {
  int32_t code, p[3];
  if (!ScratchPath(code, p)) return;
  // Starting from the default keeps the other channels as they were on the first write. From -1,
  // switching channel 2 off stores 0xFFFFFFFB.
  uint32_t mask = static_cast<uint32_t>(ReadScratch('d', view, DefaultDrawnMask()));
  const uint32_t bit = 1u << (static_cast<uint32_t>(channel) & 31u);
  mask = on ? (mask | bit) : (mask & ~bit);
  WriteScratch('d', view, static_cast<int32_t>(mask));
}

// All bits set: every channel is drawn until the user switches it off.
int32_t ChannelNode::DefaultDrawnMask() { return -1; }
bool ChannelNode::IsChannelDrawable(int32_t) { return true; }

bool ChannelNode::ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) {
  node = this;
  channelOut = channel;
  return true;
}

bool ChannelNode::Deglitch(int32_t, int32_t) { return false; }
int32_t ChannelNode::LinkedChannel(int32_t) { return -1; }
int32_t ChannelNode::ChannelKind(int32_t) { return 0; }
int32_t ChannelNode::ChannelId(int32_t) { return 0; }
int32_t ChannelNode::ChannelColorIndex(int32_t) { return 129; }

// Hands out a copy, so the caller may change it freely. A channel that never had a selection gives
// an empty list.
void ChannelNode::GetSelectedKeys(int32_t channel, Tab<int32_t>& frames) {
  frames.Clear();
  if (channel < 0 || channel >= selectedKeys.Count() || !selectedKeys[channel]) return;
  const Tab<int32_t>& src = selectedKeys[channel]->frames;
  frames.SetCount(src.Count());
  for (int32_t i = 0; i < src.Count(); ++i) frames[i] = src[i];
}

void ChannelNode::SetSelectedKeys(int32_t channel, const int32_t* frames, int32_t count) {
  if (channel < 0) return;
  while (selectedKeys.Count() <= channel) selectedKeys.Append(nullptr);
  // The old list goes before the new frames are read, so frames must not point into it. The frames
  // are stored in the order given, so pass them ascending.
  delete selectedKeys[channel];
  FrameList* l = new FrameList;
  l->channel = channel;
  l->frames.SetCount(count > 0 ? count : 0);
  for (int32_t i = 0; i < count; ++i) l->frames[i] = frames[i];
  selectedKeys[channel] = l;
}

int32_t ChannelNode::GetShot() { return -1; }

// The range is worked out once and cached, with -1, -1 meaning not yet known. A shot edited
// afterwards does not change the range of an existing node.
void ChannelNode::GetFrameRange(int32_t& first, int32_t& last) {
  if (rangeFirst == -1 && rangeLast == -1) {
    const int32_t shot = GetShot();
    const int32_t nshots = document ? TableRows(*document, A_SHOT) : 0;
    if (shot >= 0 && shot < nshots) {
      rangeFirst = ShotRow(*document, shot).Start();
      rangeLast = ShotRow(*document, shot).End();
    } else {
      // Without a valid shot the range runs from 0 to the latest end of any shot: ends of 99 and
      // 240 give 0..240, and no shots at all give 0..0.
      int32_t hi = 0;
      for (int32_t s = 0; s < nshots; ++s) {
        const ShotRow row(*document, s);
        // A row whose end is not stored as an integer is passed over.
        if (row.Type(SHOT_END) != DT_INT) continue;
        const int32_t e = row.End();
        if (e > hi) hi = e;
      }
      rangeFirst = 0;
      rangeLast = hi;
    }
  }
  first = rangeFirst;
  last = rangeLast;
}

bool ChannelNode::IsFrameInRange(int32_t frame) {
  int32_t a, b;
  GetFrameRange(a, b);
  return a <= frame && frame <= b;
}

void ChannelNode::BeginEdit() {}
void ChannelNode::SetChannelValue(int32_t, int32_t, double) {}
int32_t ChannelNode::GetKeyType(int32_t, int32_t) { return -1; }
void ChannelNode::SetKeyType(int32_t, int32_t, int32_t) {}
void ChannelNode::DeleteKey(int32_t, int32_t) {}
void ChannelNode::EndEdit() { dirtyChannels = 0; }
int32_t ChannelNode::SummaryChannel() { return -1; }
int32_t ChannelNode::FrameStatusColor(int32_t) { return -1; }
int32_t ChannelNode::TrackDirection() { return 0; }

// Works like DrawnState, including the double count for a mixed child, but counts channels that
// have keys and children with CHF_INCLUDEALL.
int32_t ChannelNode::IncludedState(int32_t view) {
  int32_t counted = 0, on = 0;
  const int32_t nc = NumChannels();
  for (int32_t c = 0; c < nc; ++c) {
    if (!ChannelHasKeys(c)) continue;
    ++counted;
    if (IsIncluded(view, c)) ++on;
  }
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i) {
    ChannelNode* ch = Child(i);
    if (!ch || !ch->HasFlag(CHF_INCLUDEALL)) continue;
    const int32_t s = ch->IncludedState(view);
    counted += s == -1 ? 2 : 1;
    if (s != 0) ++on;
  }
  if (on == 0) return 0;
  return on == counted ? 1 : -1;
}

// Unlike SetDrawnAll, this leaves channels without keys at their present setting.
void ChannelNode::SetIncludedAll(int32_t view, bool on) {
  const int32_t nc = NumChannels();
  for (int32_t c = 0; c < nc; ++c)
    if (ChannelHasKeys(c)) SetIncluded(view, c, on);
  const int32_t nk = NumChildren();
  for (int32_t i = 0; i < nk; ++i) {
    ChannelNode* ch = Child(i);
    if (ch && ch->HasFlag(CHF_INCLUDEALL)) ch->SetIncludedAll(view, on);
  }
}

bool ChannelNode::IsIncluded(int32_t view, int32_t channel) {
  // Letter 'i' keeps this mask apart from the drawn mask 'd', so hiding a curve does not exclude
  // its keys.
  const uint32_t mask = static_cast<uint32_t>(ReadScratch('i', view, DefaultIncludedMask()));
  return ((mask >> (static_cast<uint32_t>(channel) & 31u)) & 1u) != 0;
}

void ChannelNode::SetIncluded(int32_t view, int32_t channel, bool on) {
  int32_t code, p[3];
  if (!ScratchPath(code, p)) return;
  uint32_t mask = static_cast<uint32_t>(ReadScratch('i', view, DefaultIncludedMask()));
  const uint32_t bit = 1u << (static_cast<uint32_t>(channel) & 31u);
  mask = on ? (mask | bit) : (mask & ~bit);
  WriteScratch('i', view, static_cast<int32_t>(mask));
}

int32_t ChannelNode::DefaultIncludedMask() { return -1; }
void ChannelNode::GroupName(int32_t channel, Str& out) { ChannelName(channel, out); }
// Unless a class overrides this, each present channel counts as keyed, even if GetKeyFrames then
// finds no key on it.
bool ChannelNode::ChannelHasKeys(int32_t channel) { return IsChannelPresent(channel); }
bool ChannelNode::IsOnOffChannel(int32_t) { return false; }
bool ChannelNode::IsOnAt(int32_t, int32_t) { return false; }

// Answers how many channels have keys in the range, not how many keys there are. perChannel ends
// with one slot per channel, null where no key was found, and the caller frees the lists.
int32_t ChannelNode::GetKeyFrames(int32_t first, int32_t last, Tab<FrameList*>& perChannel) {
  const int32_t nc = NumChannels();
  // Lists from an earlier call are deleted here, so the table may be reused but must hold only
  // lists it owns.
  perChannel.DeleteAll();
  perChannel.SetCount(nc);
  for (int32_t c = 0; c < nc; ++c) perChannel[c] = nullptr;
  Tab<ChannelCurve*> curves;
  const int32_t n = GetCurves(first, last, curves);
  int32_t counted = 0;
  for (int32_t i = 0; i < n; ++i) {
    ChannelCurve* cv = curves[i];
    if (!cv || cv->channel < 0 || cv->channel >= nc || !ChannelHasKeys(cv->channel)) continue;
    FrameList* l = new FrameList;
    l->channel = cv->channel;
    // Walking the codes upwards yields ascending frames: with firstFrame 100, keys at positions 0
    // and 5 become 100 and 105.
    for (int32_t k = 0; k < cv->codes.Count(); ++k)
      if (cv->codes[k] == kCurveKey) l->frames.Append(cv->firstFrame + k);
    // If a channel comes with several curves, the first that has a key wins and later ones are
    // discarded.
    if (l->frames.Count() == 0 || perChannel[cv->channel]) {
      delete l;
      continue;
    }
    perChannel[cv->channel] = l;
    ++counted;
  }
  FreeCurves(curves);
  return counted;
}

// The caller owns the curve, which has no samples until Resize is called. The colour comes from
// GetChannelColor, so a colour the user chose is already applied.
ChannelCurve* ChannelNode::NewCurve(int32_t channel, const char* keyText) {
  ChannelCurve* c = new ChannelCurve;
  c->rowId = rowId;
  c->channel = channel;
  c->SetKeyText(keyText);
  c->color = GetChannelColor(channel);
  return c;
}

}  // namespace zv
