// The key clipboard: selected keys copied into an XML tree the document holds
// (scripts may replace it), pasted back at their frames onto channels matched
// by name or onto one chosen channel.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "channels/chtree.h"
#include "foundation/xml.h"
#include "scene/doc.h"
#include "scene/keysel.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// The clipboard name of a channel: C on an item's own node, S/C on a sub-node S.
void ClipChannelName(ChannelNode* node, int32_t channel, int32_t code, Str& out) {
  // Codes below 240 get the node's name and a slash in front. PasteKeys splits the name at its
  // first slash to find the node again.
  out.Clear();
  Str part;
  if (code < 240) {
    node->GetName(part);
    out.AppendStr(part);
    out.Append("/");
    part.Clear();
  }
  node->ChannelName(channel, part);
  out.AppendStr(part);
}

// Text to number as the clipboard reads it: what does not parse is 0.
int64_t ClipInt(const char* s) {
  // errno must be cleared first, because strtoll sets it on failure but does not reset it on
  // success. Text too large for 64 bits clamps to the end of the range, so a huge frame number
  // fails the range check in PasteKeys instead of wrapping into a valid one. Trailing text is
  // ignored: "12abc" reads as 12.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (end == s || errno == ERANGE) return end == s ? 0 : (v < 0 ? INT64_MIN : INT64_MAX);
  return v;
}
// strtod also accepts "nan" and "inf", and these come back unchanged. PasteKeys turns them away
// with its finite check.
double ClipDouble(const char* s) {
  char* end = nullptr;
  const double v = std::strtod(s, &end);
  return end == s ? 0.0 : v;
}

const char* AttrOf(const XmlNode* n, const char* name) {
  const int32_t i = n->FindAttr(name);
  return i < 0 ? nullptr : n->AttrValue(i);
}

}  // namespace

// Values are captured up front, since a cut removes the keys further down. An empty selection
// still replaces the clipboard, with a tree that has no channels.
void Gredit::CopyKeys(ChannelNode* root, bool cut) {
  KeyList list;
  CollectSelectedKeys(root, list);
  CaptureKeyValues(list);
  auto* tree = new XmlNode;
  tree->tag.Assign("ClipboardKeys");
  Str name;
  for (int32_t k = 0; k < list.Count(); ++k) {
    const KeyListEntry& en = *list[k];
    if (graff && !(en.node->DrawnState(instance) != 0 && en.node->IsDrawn(instance, en.Channel()))) continue;
    ClipChannelName(en.node, en.Channel(), en.address.code, name);
    XmlNode* chan = tree->AddChild("ClipChan", "");
    chan->AddAttr("name", name.Text());
    const int32_t kind = en.node->ChannelKind(en.Channel());
    char num[64];
    for (int32_t i = 0; i < en.frames.Count(); ++i) {
      XmlNode* key = chan->AddChild("ClipKey", "");
      key->AddAttrInt("frame", en.frames[i]);
      // Ten significant digits are kept, so a pasted value can differ from its source beyond that:
      // 12345.678912 is stored as 12345.67891.
      std::snprintf(num, sizeof num, "%.10lg", en.values[i]);
      key->AddAttr("value", num);
      key->AddAttrInt("keytype", en.keyTypes[i]);
      // The channel's kind travels with each key so that PasteKeys can compare unit classes.
      key->AddAttrInt("rangeIndex", kind);
      key->Release();
    }
    chan->Release();
  }
  SetKeyClipboard(*doc, tree);
  tree->Release();
  if (cut) {
    DeleteKeysKeepingLinked(list);
    ClearKeySelection(*doc);
  }
  FreeKeyList(list);
}

// The whole clipboard is checked and turned into a key list before anything is written, so a false
// result means the document is unchanged. With apply false this is just a test of whether the
// paste would work. A negative channel matches by name; otherwise the one copied channel goes to
// that index of target.
bool Gredit::PasteKeys(ChannelNode* target, int32_t channel, bool apply) {
  const XmlNode* clip = UiState(*doc).keyClipboard.get();
  if (!clip || !target || std::strcmp(clip->tag.Text(), "ClipboardKeys") != 0) return false;
  if (channel >= 0 && clip->ChildCount() != 1) return false;
  KeyList list;
  auto fail = [&] {
    FreeKeyList(list);
    return false;
  };
  for (int32_t c = 0; c < clip->ChildCount(); ++c) {
    const XmlNode* chan = clip->Child(c);
    const char* name = AttrOf(chan, "name");
    if (std::strcmp(chan->tag.Text(), "ClipChan") != 0 || !name) return fail();
    ChannelNode* node = target;
    int32_t index = channel;
    if (channel < 0) {
      const char* slash = std::strchr(name, '/');
      // "A/X" splits into node "A" and channel "X"; a name without a slash leaves the node part
      // empty.
      const std::string nodeName = slash ? std::string(name, static_cast<size_t>(slash - name)) : std::string();
      const char* chanName = slash ? slash + 1 : name;
      // The target itself is tried first, even for a name with a node part, so keys copied from a
      // sub-node can land directly on a node that has the channel. Its children are searched by
      // name after that.
      index = FindChannelByName(target, chanName);
      if (index < 0) {
        node = nullptr;
        Str n;
        for (int32_t i = 0; i < target->NumChildren() && !node; ++i) {
          ChannelNode* kid = target->Child(i);
          if (!kid) continue;
          n.Clear();
          kid->GetName(n);
          if (nodeName == n.Text()) node = kid;
        }
        if (!node) return fail();
        index = FindChannelByName(node, chanName);
        if (index < 0) return fail();
      }
    } else if (channel >= target->NumChannels()) {
      return fail();
    }
    auto* en = new KeyListEntry;
    en->node = node;
    en->address = GetKeySelAddress(node, index);
    // The entry joins the list before its keys are checked, so that fail() frees it along with the
    // rest.
    list.Append(en);
    const int32_t targetClass = UnitClass(node->ChannelKind(index));
    // This starts as an empty range: if the node leaves it untouched, each frame is refused.
    int32_t lo = 0, hi = -1;
    node->GetFrameRange(lo, hi);
    for (int32_t k = 0; k < chan->ChildCount(); ++k) {
      const XmlNode* key = chan->Child(k);
      const char* fr = AttrOf(key, "frame");
      const char* va = AttrOf(key, "value");
      const char* kt = AttrOf(key, "keytype");
      const char* ri = AttrOf(key, "rangeIndex");
      if (std::strcmp(key->tag.Text(), "ClipKey") != 0 || !fr || !va || !kt || !ri) return fail();
      const int64_t frame = ClipInt(fr), type = ClipInt(kt), kind = ClipInt(ri);
      const double value = ClipDouble(va);
      // A kind that does not fit 32 bits counts as unknown instead of being cut down to some other
      // kind. An unknown class on either side passes the comparison.
      const int32_t cls = (kind < INT32_MIN || kind > INT32_MAX) ? -1 : UnitClass(static_cast<int32_t>(kind));
      if (cls != -1 && targetClass != -1 && cls != targetClass) return fail();
      // The tree may come from a script: frames in the channel's range, in
      // order, values finite, key types those a channel knows.
      if (frame < lo || frame > hi || !std::isfinite(value) || type < -1 || type > 1) return fail();
      // Frames must rise strictly: after 10, both 9 and another 10 fail. StoreKeyValues merges the
      // channels by frame and relies on this order.
      if (en->frames.Count() && frame <= en->frames[en->frames.Count() - 1]) return fail();
      en->frames.Append(static_cast<int32_t>(frame));
      en->values.Append(value);
      en->keyTypes.Append(static_cast<int32_t>(type));
    }
  }
  if (apply) {
    StoreKeyValues(list);
    // No flags and hit set act like a plain click: the old selection goes unless one of the pasted
    // keys is already in it.
    SelectKeys(list, 0, true);
  }
  FreeKeyList(list);
  return true;
}
