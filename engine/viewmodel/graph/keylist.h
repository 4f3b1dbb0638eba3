// Working sets of keys for the graph editor's key operations: which keys of
// which channels, resolved against one freshly built channel tree, read from
// and written back to the channels in bulk. Lists and the tree they point into
// live for one command or one drag step. Writers run inside the caller's undo
// group and write through the nodes.
#pragma once

#include <cstdint>

#include "channels/chnode.h"
#include "foundation/str.h"
#include "foundation/tab.h"

// A channel's place in the key selection: the item's table kind, its row,
// a sub-index (-1 for none), the node code (255 the item's own node) and the
// channel index inside the resolved node.
struct KeySelAddress {
  int32_t kind = 0, row = 0, sub = -1, code = 255, channel = 0;
  const int32_t* Fields() const { return &kind; }
  int32_t* Fields() { return &kind; }
};
static_assert(sizeof(KeySelAddress) == 5 * sizeof(int32_t));

// The address of channel of node.
KeySelAddress GetKeySelAddress(zv::ChannelNode* node, int32_t channel);

// One channel's share of a key list.
struct KeyListEntry {
  zv::ChannelNode* node = nullptr;  // not owned
  KeySelAddress address;
  Tab<int32_t> frames;   // ascending, no duplicates
  Tab<double> values;    // one per frame
  Tab<int32_t> keyTypes; // one per frame; negative leaves the type alone

  int32_t Channel() const { return address.channel; }
  // frames := sorted union with the ascending list.
  void UnionFrames(const Tab<int32_t>& more);
  // frames := frames not in the ascending list.
  void RemoveFrames(const Tab<int32_t>& gone);
};

using KeyList = Tab<KeyListEntry*>;

// Deletes every entry and empties the list.
void FreeKeyList(KeyList& list);
// Fills values and key types from the channels (0 and 0 where a channel has
// no value at a frame). Frames within 3 of each other share one sampling.
void CaptureKeyValues(KeyList& list);
// Writes value and key type at every listed frame, per node between
// BeginEdit and EndEdit.
void StoreKeyValues(KeyList& list);
// Adds delta to every listed frame (the list only).
void ShiftKeyFrames(KeyList& list, int32_t delta);
// Deletes the key at every listed frame.
void DeleteListedKeys(KeyList& list);
// Gives every channel of a keyed-together group the united frames of the group.
void MergeLinkedChannels(KeyList& list);
// Removes the entries of channels whose master is another channel.
void DropLinkedMembers(KeyList& list);
// Appends to out the keys that unlisted members of a linked group share with
// listed ones.
void CollectLinkedKeys(const KeyList& list, KeyList& out);
// Deletes the listed keys; the keys of their linked channels at those frames
// that were not listed come back with their values.
void DeleteKeysKeepingLinked(KeyList& list);
// The end of the run of entries from i with the same node.
int32_t NodeGroupEnd(const KeyList& list, int32_t i);

// Mouse key flags of key selection clicks.
constexpr int32_t kKeyMkShift = 4;
constexpr int32_t kKeyMkControl = 8;

// One curve segment near a point.
struct CurveHit {
  double value0 = 0, value1 = 0;         // values at frame and frame + 1
  double windowBottom = 0, windowTop = 0; // the channel's value window
  double t = 0;                          // place of the point along the segment
  zv::ChannelNode* node = nullptr;
  int32_t nodeTag = 0;
  int32_t channel = 0;
  int32_t frame = 0;
};

// One hit per run of hits on one channel: the one nearest mid-segment (the
// later on a tie).
void KeepNearestCurveHits(Tab<CurveHit>& hits);
// KeepNearestCurveHits, then
// every hit with t >= 0.5 moved to the next frame.
void NormalizeCurveHits(Tab<CurveHit>& hits);
// The value at each hit frame becomes the mean of its two neighbours.
void DeglitchAtHits(Tab<CurveHit>& hits);

// Value range of one sampled channel.
struct SampleRange {
  double minimum, maximum;
  int32_t nodeTag, channel, zero;
};
// Over the samples that have a value; 1e30 / -1e30 with none.
SampleRange SampleValueRange(const zv::ChannelCurve& samples, int32_t nodeTag);

// Unit kinds that accept each other's keys share a class (the kinds that
// share a vertical scale); -1 unclassed.
inline int32_t UnitClass(int32_t kind) { return zv::ChannelKindFamily(kind); }

// Key reduction: chooses which of the group's n frames (every entry holds
// the same n frames and their values) to key so that a natural spline through
// them stays within errorLimit, measured in thousandths of each channel's
// nominal range; keep gets n flags. Appends the report item and answers the
// error reached.
double ChooseApproximationKeys(const KeyList& group, int32_t stopCount, double errorLimit, Tab<int32_t>& keep,
                               Str& report);
// Reduces the selected stretch of one master or independent channel's group.
void ApproximateChannel(KeyListEntry& selected, int32_t stopCount, double errorLimit, Str& report);
