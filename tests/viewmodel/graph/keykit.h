// A small channel tree for key-list tests: nodes whose channels keep a value
// at every frame of their range and a key flag and key type per frame, with
// keyed-together channel groups, and a root laid out as the editor's groups
// (objects under child 1, meshes under child 6) so addresses resolve.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channels/chtree.h"
#include "scenedb/schema.h"

namespace keykit {

using namespace zv;

// Fake node for the key-list code. Each channel's values, keyed and types vectors are sized to
// frames when the channel is added, and the frame methods index them directly, so frames must not
// grow afterwards.
class KeyNode : public ChannelNode {
 public:
  struct Chan {
    std::string name;
    int32_t kind = 7;
    // The master carries its own index here too, because grouping compares link values. With U at
    // index 1 and V at 2, both hold 1. If U kept -1, writing V would leave U unkeyed.
    int32_t link = -1;  // master of its keyed-together group
    std::vector<double> values;
    std::vector<char> keyed;
    std::vector<int32_t> types;
    bool hasValues = true;
    std::vector<int32_t> gaps;  // frames without a value
  };
  KeyNode(ChannelContext* ctx, std::string name, int32_t table, int32_t row, int32_t code, int32_t frames)
      : ChannelNode(ctx), name(std::move(name)), table(table), row(row), code(code), frames(frames) {}

  // Returns a reference into chans, which the next AddChannel may invalidate when the vector
  // reallocates.
  Chan& AddChannel(const std::string& n, int32_t kind, int32_t link = -1) {
    Chan c;
    c.name = n, c.kind = kind, c.link = link;
    c.values.assign(static_cast<size_t>(frames), 0.0);
    c.keyed.assign(static_cast<size_t>(frames), 0);
    c.types.assign(static_cast<size_t>(frames), 0);
    chans.push_back(std::move(c));
    return chans.back();
  }
  // The index is read before the append, so it equals the kid's position among its siblings.
  KeyNode* AddKid(KeyNode* kid) {
    kid->parent = this;
    kid->index = children.Count();
    children.Append(kid);
    return kid;
  }
  Chan& C(int32_t c) { return chans[static_cast<size_t>(c)]; }

  void GetName(Str& out) override { out.Append(name.c_str()); }
  bool GetAddress(int32_t* c, int32_t* t, int32_t* r, int32_t* a) override {
    *c = code, *t = table, *r = row, *a = -1;
    return true;
  }
  int32_t NumChildren() override { return children.Count(); }
  bool IsExpanded(int32_t) override { return true; }
  int32_t NumChannels() override { return static_cast<int32_t>(chans.size()); }
  void ChannelName(int32_t c, Str& out) override { out.Append(C(c).name.c_str()); }
  bool IsChannelPresent(int32_t c) override { return c >= 0 && c < NumChannels(); }
  int32_t ChannelKind(int32_t c) override { return C(c).kind; }
  int32_t LinkedChannel(int32_t c) override { return C(c).link; }
  int32_t DrawnState(int32_t) override { return 1; }
  bool IsDrawn(int32_t, int32_t c) override { return c >= 0 && c < NumChannels() && !hiddenChannel[c]; }
  void GetFrameRange(int32_t& a, int32_t& b) override { a = 0, b = frames - 1; }
  // Logs the range as requested, before clamping, so a test can see how callers batch their
  // sampling. The curves are allocated here and handed over through out; the node keeps no pointer
  // to them.
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override {
    samplings.emplace_back(first, last);
    out.SetCount(0);
    for (int32_t c = 0; c < NumChannels(); ++c) {
      auto* cv = new ChannelCurve;
      cv->channel = c;
      // A request wholly past the end, such as 80 to 80 on 60 frames, gives a = 80 and b = 59, so
      // the loop below writes nothing.
      const int32_t a = std::max(first, 0), b = std::min(last, frames - 1);
      cv->Resize(a, b);
      for (int32_t f = a; f <= b; ++f) {
        cv->values[f - a] = static_cast<float>(C(c).values[static_cast<size_t>(f)]);
        const bool gap = std::find(C(c).gaps.begin(), C(c).gaps.end(), f) != C(c).gaps.end();
        // A gap or a channel without values wins over the key flag: a keyed frame inside a gap is
        // reported as having no value.
        cv->codes[f - a] = C(c).hasValues && !gap ? (C(c).keyed[static_cast<size_t>(f)] ? kCurveKey : kCurveValue)
                                                  : kCurveNone;
      }
      out.Append(cv);
    }
    return out.Count();
  }
  void BeginEdit() override { ++edits; }
  void EndEdit() override { --edits; }
  // The value goes to channel c alone, while the key flag is set on its whole group. The other
  // members become keyed at whatever value they already hold.
  void SetChannelValue(int32_t c, int32_t f, double v) override {
    if (f < 0 || f >= frames) return;
    C(c).values[static_cast<size_t>(f)] = v;
    for (int32_t m = 0; m < NumChannels(); ++m)
      if (m == c || (C(c).link >= 0 && C(m).link == C(c).link)) C(m).keyed[static_cast<size_t>(f)] = 1;
  }
  int32_t GetKeyType(int32_t c, int32_t f) override {
    if (f < 0 || f >= frames || !C(c).keyed[static_cast<size_t>(f)]) return -1;
    return C(c).types[static_cast<size_t>(f)];
  }
  // Ignored where no key exists, so a caller must write the value first and the type second.
  void SetKeyType(int32_t c, int32_t f, int32_t t) override {
    if (f >= 0 && f < frames && C(c).keyed[static_cast<size_t>(f)]) C(c).types[static_cast<size_t>(f)] = t;
  }
  // Clears flags and types across the group but leaves the values. A caller that wants another
  // member's key type back has to read it before deleting.
  void DeleteKey(int32_t c, int32_t f) override {
    if (f < 0 || f >= frames) return;
    for (int32_t m = 0; m < NumChannels(); ++m)
      if (m == c || (C(c).link >= 0 && C(m).link == C(c).link)) {
        C(m).keyed[static_cast<size_t>(f)] = 0;
        C(m).types[static_cast<size_t>(f)] = 0;
      }
  }
  void GroupName(int32_t c, Str& out) override {
    out.Append(C(c).link >= 0 ? ("Group of " + C(C(c).link).name).c_str() : C(c).name.c_str());
  }
  // Keyed frames of a channel.
  std::vector<int32_t> Keys(int32_t c) {
    std::vector<int32_t> k;
    for (int32_t f = 0; f < frames; ++f)
      if (C(c).keyed[static_cast<size_t>(f)]) k.push_back(f);
    return k;
  }

  std::string name;
  int32_t table, row, code, frames;
  std::vector<Chan> chans;
  // Ranges asked of GetCurves, in call order.
  std::vector<std::pair<int32_t, int32_t>> samplings;
  // Open edits: back at 0 once each BeginEdit has had its EndEdit.
  int32_t edits = 0;
  // Indexed by channel without its own bound, so a node asked about drawing may have at most eight
  // channels.
  bool hiddenChannel[8] = {};
};

// Root with the editor's group positions; only objects (1) and meshes (6) hold nodes.
class KeyRoot : public KeyNode {
 public:
  // Seven groups, 0 to 6, so that both Group(1) and Group(6) exist.
  explicit KeyRoot(ChannelContext* ctx) : KeyNode(ctx, "root", -1, -1, 255, 1) {
    for (int32_t i = 0; i < 7; ++i) AddKid(new KeyNode(ctx, "group" + std::to_string(i), -1, -1, 255, 1));
  }
  KeyNode* Group(int32_t g) { return static_cast<KeyNode*>(children[g]); }
  // A mesh item node at the next row.
  KeyNode* AddMesh(const std::string& n, int32_t frames) {
    KeyNode* g = Group(6);
    // The row is the sibling count before the append, so the first mesh gets row 0 and addresses
    // stay distinct.
    return g->AddKid(new KeyNode(context, n, A_MESH, g->children.Count(), 255, frames));
  }
  KeyNode* AddObject(const std::string& n, int32_t frames) {
    KeyNode* g = Group(1);
    return g->AddKid(new KeyNode(context, n, A_OBJECT, g->children.Count(), 255, frames));
  }
};

}  // namespace keykit
