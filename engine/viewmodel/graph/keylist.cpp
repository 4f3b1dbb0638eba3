// Key lists: building from the key selection, resolving addresses, bulk reads
// and writes, linked channel groups, selection clicks and marking a new tree.
#include "viewmodel/graph/keylist.h"

#include <algorithm>
#include <vector>

#include "channels/chtree.h"
#include "scene/doc.h"
#include "scene/keysel.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/graph/gredit.h"

using namespace zv;

// The reverse of ResolveKeyAddress. An address holds table, row and codes instead of a node
// pointer, so it can be looked up again in another tree.
KeySelAddress GetKeySelAddress(ChannelNode* node, int32_t channel) {
  ChannelRef r{};
  node->GetChannelRef(channel, r);
  KeySelAddress a;
  a.kind = r.table, a.row = r.row, a.sub = r.attribute, a.code = r.code, a.channel = channel;
  return a;
}

void KeyListEntry::UnionFrames(const Tab<int32_t>& more) { MergeFrameLists(frames, more); }

// Both lists must be in ascending order, since j only moves forward: 1, 3, 5 without 3, 4 leaves
// 1, 5.
void KeyListEntry::RemoveFrames(const Tab<int32_t>& gone) {
  int32_t w = 0, j = 0;
  for (int32_t i = 0; i < frames.Count(); ++i) {
    while (j < gone.Count() && gone[j] < frames[i]) ++j;
    if (j < gone.Count() && gone[j] == frames[i]) continue;
    frames[w++] = frames[i];
  }
  frames.SetCount(w);
}

// The entries belong to the list and are deleted with it; the nodes they point to are left alone.
void FreeKeyList(KeyList& list) {
  for (int32_t i = 0; i < list.Count(); ++i) delete list[i];
  list.Clear();
}

// i must be a valid index. Only neighbouring entries are grouped, so a node that appears again
// after another one starts a second group.
int32_t NodeGroupEnd(const KeyList& list, int32_t i) {
  int32_t e = i + 1;
  while (e < list.Count() && list[e]->node == list[i]->node) ++e;
  return e;
}

namespace {

// The group's keys in ascending frame order, one cursor per entry; runs of
// frames at most 3 apart are handed to visit as one range.
template <class Visit>
void WalkRuns(const KeyList& list, int32_t b, int32_t e, Visit visit) {
  // visit has to advance the cursors past the frames it is given. If it did not, the same earliest
  // key would be found again and the loop would not end.
  std::vector<int32_t> cur(static_cast<size_t>(e - b), 0);
  for (;;) {
    int32_t who = -1, d = 0;
    for (int32_t k = b; k < e; ++k) {
      const int32_t c = cur[static_cast<size_t>(k - b)];
      if (c < list[k]->frames.Count() && (who < 0 || list[k]->frames[c] < d)) who = k, d = list[k]->frames[c];
    }
    if (who < 0) return;
    const Tab<int32_t>& fr = list[who]->frames;
    // The range grows along the keys of the entry that holds the earliest one: 1, 4, 9 gives the
    // range 1 to 4, and 9 starts the next. Keys of other entries inside the range are read in the
    // same visit.
    int32_t j = cur[static_cast<size_t>(who - b)], f = d;
    while (j + 1 < fr.Count() && fr[j + 1] <= f + 3) f = fr[++j];
    visit(d, f, cur);
  }
}

// Samples the node over [first, last], indexed by channel.
struct Sampled {
  // The curves are owned here and freed by the destructor; byChannel just points into them.
  Tab<ChannelCurve*> curves;
  std::vector<ChannelCurve*> byChannel;
  Sampled(ChannelNode* node, int32_t first, int32_t last) {
    node->GetCurves(first, last, curves);
    for (int32_t i = 0; i < curves.Count(); ++i) {
      ChannelCurve* c = curves[i];
      if (!c || c->channel < 0) continue;
      // Gaps left by the growth are null pointers, which Value reports as having no value. If two
      // curves share a channel, the later one wins.
      if (static_cast<size_t>(c->channel) >= byChannel.size()) byChannel.resize(static_cast<size_t>(c->channel) + 1);
      byChannel[static_cast<size_t>(c->channel)] = c;
    }
  }
  ~Sampled() { FreeCurves(curves); }
  // The value of the channel at frame, false when it has none.
  bool Value(int32_t channel, int32_t frame, double& v) const {
    if (channel < 0 || static_cast<size_t>(channel) >= byChannel.size()) return false;
    const ChannelCurve* c = byChannel[static_cast<size_t>(channel)];
    if (!c) return false;
    const int32_t i = frame - c->firstFrame;
    if (i < 0 || i >= c->Count() || c->codes[i] == kCurveNone) return false;
    v = static_cast<double>(c->values[i]);
    return true;
  }
};

// BeginEdit (or EndEdit) on every node of the list once per run.
void EditNodes(const KeyList& list, bool begin) {
  for (int32_t i = 0; i < list.Count(); i = NodeGroupEnd(list, i)) {
    if (begin) list[i]->node->BeginEdit();
    else list[i]->node->EndEdit();
  }
}

// Copies the frames but not values or key types, so these must be captured after the copy is made.
KeyListEntry* CopyEntry(const KeyListEntry& e, int32_t channel) {
  auto* n = new KeyListEntry;
  n->node = e.node;
  n->address = e.address;
  n->address.channel = channel;
  n->frames.SetCount(e.frames.Count());
  for (int32_t i = 0; i < e.frames.Count(); ++i) n->frames[i] = e.frames[i];
  return n;
}

}  // namespace

// Reads every entry of the group [b, e) through runs of samplings; read
// stores the sampled value of a key (the entry, its position, the value,
// whether there was one).
template <class Read>
static void SampleGroup(KeyList& list, int32_t b, int32_t e, Read read) {
  // The entries of the group must all belong to this one node, as no other is sampled.
  ChannelNode* node = list[b]->node;
  WalkRuns(list, b, e, [&](int32_t d, int32_t f, std::vector<int32_t>& cur) {
    Sampled s(node, d, f);
    // Going frame by frame lets each entry's cursor move forward alone, which again needs
    // ascending frames.
    for (int32_t m = d; m <= f; ++m)
      for (int32_t k = b; k < e; ++k) {
        int32_t& c = cur[static_cast<size_t>(k - b)];
        if (c >= list[k]->frames.Count() || list[k]->frames[c] != m) continue;
        double v = 0;
        const bool has = s.Value(list[k]->Channel(), m, v);
        read(*list[k], c, v, has);
        // The cursor moves on even when there was no value; WalkRuns depends on that to make
        // progress.
        ++c;
      }
  });
}

void CaptureKeyValues(KeyList& list) {
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    for (int32_t k = b; k < e; ++k) {
      KeyListEntry& en = *list[k];
      en.values.SetCount(en.frames.Count());
      en.keyTypes.SetCount(en.frames.Count());
      // Keys without a sample keep these zeros, because the callback below returns without storing
      // anything for them.
      for (int32_t i = 0; i < en.frames.Count(); ++i) en.values[i] = 0, en.keyTypes[i] = 0;
    }
    SampleGroup(list, b, e, [](KeyListEntry& en, int32_t i, double v, bool has) {
      if (!has) return;
      en.values[i] = v;
      en.keyTypes[i] = en.node->GetKeyType(en.Channel(), en.frames[i]);
    });
    b = e;
  }
}

// Writes the channels of a node together in frame order: keys at 1 and 5 in one entry and 3 in
// another go out as 1, 3, 5. At equal frames the earlier entry goes first.
void StoreKeyValues(KeyList& list) {
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    ChannelNode* node = list[b]->node;
    node->BeginEdit();
    std::vector<int32_t> cur(static_cast<size_t>(e - b), 0);
    for (;;) {
      int32_t who = -1;
      for (int32_t k = b; k < e; ++k) {
        const int32_t c = cur[static_cast<size_t>(k - b)];
        if (c < list[k]->frames.Count() &&
            (who < 0 || list[k]->frames[c] < list[who]->frames[cur[static_cast<size_t>(who - b)]]))
          who = k;
      }
      if (who < 0) break;
      KeyListEntry& en = *list[who];
      // Takes the key and steps its cursor at once, so each key is written one time and the loop
      // comes to an end.
      const int32_t i = cur[static_cast<size_t>(who - b)]++;
      // values may be shorter than frames; the keys past its end are written as 0.
      const double v = i < en.values.Count() ? en.values[i] : 0.0;
      node->SetChannelValue(en.Channel(), en.frames[i], v);
      // A negative or absent key type means no type is set, just the value.
      if (i < en.keyTypes.Count() && en.keyTypes[i] >= 0) node->SetKeyType(en.Channel(), en.frames[i], en.keyTypes[i]);
    }
    node->EndEdit();
    b = e;
  }
}

// One delta for all keys keeps each list in ascending order. Values and key types stay with their
// keys. No range is checked, so the caller must pick a delta that keeps the frames valid.
void ShiftKeyFrames(KeyList& list, int32_t delta) {
  for (int32_t k = 0; k < list.Count(); ++k)
    for (int32_t i = 0; i < list[k]->frames.Count(); ++i) list[k]->frames[i] += delta;
}

// The keys go from the channels, but the entries keep their frames and values, so a caller can
// still write them back, as ApproximateChannel does.
void DeleteListedKeys(KeyList& list) {
  EditNodes(list, true);
  for (int32_t k = 0; k < list.Count(); ++k)
    for (int32_t i = 0; i < list[k]->frames.Count(); ++i) list[k]->node->DeleteKey(list[k]->Channel(), list[k]->frames[i]);
  EditNodes(list, false);
}

// Gives each member of a linked group the same frames. With channels 0, 1 and 2 linked to 0, and
// keys listed for 1 at frame 5 and for 2 at 8, the result is three entries with frames 5 and 8
// each. Call it before CaptureKeyValues, since the merged frames and the copies carry no values.
void MergeLinkedChannels(KeyList& list) {
  KeyList out;
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    ChannelNode* node = list[b]->node;
    const int32_t n = node->NumChannels();
    std::vector<KeyListEntry*> slot(static_cast<size_t>(std::max(n, 0)), nullptr);
    std::vector<KeyListEntry*> strays;  // channels outside the node's count
    for (int32_t k = b; k < e; ++k) {
      KeyListEntry* en = list[k];
      int32_t c = en->Channel();
      const int32_t m = (c >= 0 && c < n) ? node->LinkedChannel(c) : -1;
      // A linked channel's keys are collected in its master's slot; an unlinked channel uses its
      // own.
      if (m >= 0 && m < n) c = m;
      if (c < 0 || c >= n) {
        strays.push_back(en);
        continue;
      }
      KeyListEntry*& s = slot[static_cast<size_t>(c)];
      if (!s) {
        s = en;
        s->address.channel = c;
      } else {
        s->UnionFrames(en->frames);
        // list still holds this dead pointer until it is cleared at the end. That works because
        // the loop goes on from e and does not look at earlier entries again.
        delete en;
      }
    }
    for (int32_t l = 0; l < n; ++l) {
      const int32_t m = node->LinkedChannel(l);
      // Other members get a copy of the master's entry, while the master's own entry moves to out
      // as it is. The output within a node is in channel order.
      if (m >= 0 && m < n && m != l && slot[static_cast<size_t>(m)]) out.Append(CopyEntry(*slot[static_cast<size_t>(m)], l));
      else if (slot[static_cast<size_t>(l)]) out.Append(slot[static_cast<size_t>(l)]);
    }
    for (KeyListEntry* s : strays) out.Append(s);
    b = e;
  }
  // Ownership has passed to out, so the old pointers are dropped without deleting them.
  list.Clear();
  for (int32_t i = 0; i < out.Count(); ++i) list.Append(out[i]);
}

// Keeps unlinked channels and masters. Run it after MergeLinkedChannels, which makes sure the
// master has an entry; otherwise keys listed just for a member would be lost with it.
void DropLinkedMembers(KeyList& list) {
  int32_t w = 0;
  for (int32_t k = 0; k < list.Count(); ++k) {
    KeyListEntry* en = list[k];
    const int32_t m = en->node->LinkedChannel(en->Channel());
    if (m >= 0 && m != en->Channel()) delete en;
    else list[w++] = en;
  }
  list.SetCount(w);
}

// Finds the keys that share a frame with a listed key through a link but are not listed
// themselves. With channels 0 and 1 linked to 0 and only channel 1 listed at frame 5, out gets
// channel 0 at frame 5. The caller owns the new entries.
void CollectLinkedKeys(const KeyList& list, KeyList& out) {
  for (int32_t b = 0; b < list.Count();) {
    const int32_t e = NodeGroupEnd(list, b);
    ChannelNode* node = list[b]->node;
    const int32_t n = node->NumChannels();
    std::vector<Tab<int32_t>> unions(static_cast<size_t>(std::max(n, 0)));
    std::vector<char> has(static_cast<size_t>(std::max(n, 0)), 0);
    for (int32_t k = b; k < e; ++k) {
      const int32_t c = list[k]->Channel();
      const int32_t m = (c >= 0 && c < n) ? node->LinkedChannel(c) : -1;
      if (m < 0 || m >= n) continue;
      MergeFrameLists(unions[static_cast<size_t>(m)], list[k]->frames);
      has[static_cast<size_t>(m)] = 1;
    }
    for (int32_t c = 0; c < n; ++c) {
      const int32_t m = node->LinkedChannel(c);
      if (m < 0 || m >= n || !has[static_cast<size_t>(m)]) continue;
      auto* en = new KeyListEntry;
      en->node = node;
      // The address is taken from the first entry of the run and only its channel is changed, so
      // entries of one node are expected to agree in the other fields.
      en->address = list[b]->address;
      en->address.channel = c;
      en->frames.SetCount(unions[static_cast<size_t>(m)].Count());
      for (int32_t i = 0; i < en->frames.Count(); ++i) en->frames[i] = unions[static_cast<size_t>(m)][i];
      // Frames the list itself names for this channel are taken out, as those keys are meant to
      // go.
      for (int32_t k = b; k < e; ++k)
        if (list[k]->Channel() == c) en->RemoveFrames(list[k]->frames);
      if (en->frames.Count() > 0) out.Append(en);
      else delete en;
    }
    b = e;
  }
}

// The order matters: the linked keys are found and their values read while the keys still exist,
// and they are written back after the deletion in case it took them too.
void DeleteKeysKeepingLinked(KeyList& list) {
  KeyList linked;
  CollectLinkedKeys(list, linked);
  CaptureKeyValues(linked);
  DeleteListedKeys(list);
  StoreKeyValues(linked);
  FreeKeyList(linked);
}

// ---------------------------------------------------------------- the editor's operations

namespace {

// Accepts a null node and a bad index, so lookups can be nested without a test at each level; a
// miss anywhere comes out as null.
ChannelNode* KidOf(ChannelNode* node, int32_t i) {
  if (!node || i < 0 || i >= node->NumChildren()) return nullptr;
  return node->Child(i);
}

// The child whose address row is row (roto splines, stereo pairs).
ChannelNode* KidWithRow(ChannelNode* node, int32_t row) {
  // The table in the child's address is not compared, so the caller must pick a parent whose
  // children are told apart by row alone.
  if (!node) return nullptr;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i) {
    ChannelNode* c = node->Child(i);
    int32_t code = kChanCodeNone, table = -1, r = -1, attr = -1;
    if (c && c->GetAddress(&code, &table, &r, &attr) && r == row) return c;
  }
  return nullptr;
}

// Without a code the tracker node itself is meant. Codes outside the corner to crosshair range
// give null.
ChannelNode* TrackerSub(ChannelNode* trk, int32_t code) {
  if (!trk || code == kChanCodeNone) return trk;
  if (code >= kChanCodeCorner && code <= kChanCodeCrosshair) return FindChildByCode(trk, code);
  return nullptr;
}

}  // namespace

// Turns a stored address into a node of this tree, or null when its target is not there. Rows are
// checked against their table before the database is read with them.
ChannelNode* Gredit::ResolveKeyAddress(const KeySelAddress& a, ChannelNode* root) {
  const SceneDb& db = *doc;
  switch (a.kind) {
    case A_SHOT: {
      ChannelNode* shot = KidOf(KidOf(root, CHFORK_SHOTS), a.row);
      if (!shot) return nullptr;
      if (a.code == kChanCodeNone) return shot;
      if (a.code >= 224 && a.code <= 227) {
        ChannelNode* pair = KidWithRow(KidOf(root, CHROOT_STEREO), a.row);
        // 224 is the pair node itself, and 225 to 227 are its children 0 to 2.
        return a.code == 224 ? pair : KidOf(pair, a.code - 225);
      }
      return KidOf(shot, a.code);
    }
    case A_TRACKER: {
      if (a.row < 0 || a.row >= TableRows(db, A_TRACKER)) return nullptr;
      // A tracker hangs below its object, so the object is read from the tracker's row first.
      // FindTrackerChild then turns the row into a child index.
      const int32_t o = TrackerRow(db, a.row).Int(TRACKER_OBJ, 0);
      ChannelNode* fork = KidOf(KidOf(KidOf(root, CHFORK_OBJECTS), o), 5);
      if (!fork) return nullptr;
      return TrackerSub(KidOf(fork, fork->FindTrackerChild(a.row)), a.code);
    }
    case A_OBJECT: {
      ChannelNode* obj = KidOf(KidOf(root, CHFORK_OBJECTS), a.row);
      if (!obj) return nullptr;
      if (a.code == kChanCodeNone) return obj;
      if (a.code == 228 || a.code == 229) {
        // These two codes are valid just for an object that is its own parent. They lead to
        // children 3 and 4 of the pair node for that object's shot.
        if (a.row >= TableRows(db, A_OBJECT) || ObjectRow(db, a.row).Int(OBJ_PARENT, 0) != a.row) return nullptr;
        ChannelNode* pair = KidWithRow(KidOf(root, CHROOT_STEREO), ObjectRow(db, a.row).Int(OBJ_SHOT, 0));
        return KidOf(pair, a.code == 228 ? 3 : 4);
      }
      return KidOf(obj, a.code);
    }
    case A_MESH:
    case A_LITE:
    case A_PHASE:
      if (a.code != kChanCodeNone) return nullptr;
      return KidOf(KidOf(root, a.kind == A_MESH ? CHFORK_MESHES : a.kind == A_LITE ? CHFORK_LIGHTS : CHFORK_PHASES),
                   a.row);
    case A_SPLINE:
    case A_SPLINK: {
      if (a.row < 0 || a.row >= TableRows(db, A_SPLINE)) return nullptr;
      const int32_t s = db.GetInt(A_SPLINE, a.row, SPLINE_SHOT);
      if (s < 0 || s >= TableRows(db, A_SHOT)) return nullptr;
      ChannelNode* spline = KidWithRow(KidOf(KidOf(KidOf(root, CHFORK_SHOTS), s), 6), a.row);
      // Both kinds find the spline by its row, under the shot it belongs to. For A_SPLINK, sub
      // then picks the child within the spline.
      return a.kind == A_SPLINE ? spline : KidOf(spline, a.sub);
    }
    default:
      return nullptr;
  }
}

// Appends one entry per selection row that resolves and drops the others. Values are not read
// here. The entries point into root's tree, so free the list before the tree.
void Gredit::CollectSelectedKeys(ChannelNode* root, KeyList& list) {
  const int32_t n = doc->GetSafeCount(A_SCENE, SCENE_KEYSEL);
  for (int32_t i = 0; i < n; ++i) {
    auto* en = new KeyListEntry;
    DecodeKeySelection(*doc, i, en->address.Fields(), en->frames);
    en->node = ResolveKeyAddress(en->address, root);
    if (en->node) list.Append(en);
    else delete en;
  }
}

void Gredit::SelectKeys(const KeyList& list, int32_t flags, bool hit) {
  const bool shift = (flags & kKeyMkShift) != 0, ctrl = (flags & kKeyMkControl) != 0;
  // A miss clears the selection on a plain click; with Shift or Ctrl held it changes nothing.
  if (!hit) {
    if (!shift && !ctrl) ClearKeySelection(*doc);
    return;
  }
  // A plain click that touches an already selected key leaves the whole selection in place, so
  // several selected keys stay together. Otherwise the old selection is cleared first.
  if (!shift && !ctrl) {
    bool any = false;
    Tab<int32_t> sel;
    int32_t row = 0;
    for (int32_t k = 0; k < list.Count() && !any; ++k) {
      if (!FindKeySelection(*doc, list[k]->address.Fields(), sel, row)) continue;
      for (int32_t i = 0; i < list[k]->frames.Count() && !any; ++i)
        any = std::binary_search(sel.Data(), sel.Data() + sel.Count(), list[k]->frames[i]);
    }
    if (!any) ClearKeySelection(*doc);
  }
  // Ctrl takes precedence: with Shift held as well, the last argument is still false.
  for (int32_t k = 0; k < list.Count(); ++k) ChangeKeySelection(*doc, list[k]->address.Fields(), list[k]->frames, !ctrl);
}

void Gredit::ApplyKeySelection(ChannelNode* root) {
  const int32_t n = doc->GetSafeCount(A_SCENE, SCENE_KEYSEL);
  KeySelAddress a;
  Tab<int32_t> frames;
  // mark reads a and frames by reference, so it uses what DecodeKeySelection last put there and
  // must be called within the same pass.
  auto mark = [&](ChannelNode* node) {
    if (node) node->SetSelectedKeys(a.channel, frames.Data(), frames.Count());
  };
  for (int32_t i = 0; i < n; ++i) {
    DecodeKeySelection(*doc, i, a.Fields(), frames);
    switch (a.kind) {
      case A_TRACKER:
        // This break leaves the switch, not the loop, so the next selection row is still handled.
        if (a.code == kChanCodeActTrackers) break;
        // A tracker can have a node in this fork as well as one below its object, so both are
        // marked. Either may be absent, which mark ignores.
        if (ChannelNode* fork = KidOf(root, CHROOT_ACTTRACKERS))
          mark(TrackerSub(KidOf(fork, fork->FindTrackerChild(a.row)), a.code));
        mark(ResolveKeyAddress(a, root));
        break;
      case A_OBJECT:
        if (a.code == kChanCodeNone && a.sub != -1) break;
        // Lets through the object itself, codes 0 to 9, and 228 and 229; rows with other codes are
        // passed over.
        if (a.code != kChanCodeNone && !(a.code >= 0 && a.code <= 9) && a.code != 228 && a.code != 229) break;
        mark(ResolveKeyAddress(a, root));
        break;
      case A_MESH:
      case A_LITE:
      case A_PHASE:
        if (a.sub == -1) mark(ResolveKeyAddress(a, root));
        break;
      // A kind that ResolveKeyAddress does not know comes back as null, and mark then does
      // nothing.
      default:
        mark(ResolveKeyAddress(a, root));
    }
  }
}
