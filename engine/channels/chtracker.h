// The channel node of one tracker: its 22 channels sampled frame by frame
// (enable, size, search, velocity, figure of merit, image position, error,
// weight, offset, solved 3-D position, illumination, hand animation), its
// item-level setters, which follow the active object's tracker selection, and
// its value and key editing.
#pragma once

#include <cstdint>

#include "channels/chnode.h"
#include "numeric/xform.h"

class TrkAxs;

namespace zv {

// Tracker channels.
enum TrkChannel : int32_t {
  TKCH_ENABLE = 0,
  TKCH_USIZE = 1,
  TKCH_VSIZE = 2,
  TKCH_USEARCH = 3,
  TKCH_VSEARCH = 4,
  TKCH_UVEL = 5,
  TKCH_VVEL = 6,
  TKCH_FOM = 7,
  TKCH_UPOS = 8,
  TKCH_VPOS = 9,
  TKCH_ERROR = 10,
  TKCH_WEIGHT = 11,
  TKCH_ISOFFSET = 12,
  TKCH_UOFFSET = 13,
  TKCH_VOFFSET = 14,
  TKCH_X = 15,
  TKCH_Y = 16,
  TKCH_Z = 17,
  TKCH_RED = 18,
  TKCH_GREEN = 19,
  TKCH_BLUE = 20,
  TKCH_HANDANIM = 21,
  TKCH_COUNT = 22
};

class ChannelTracker : public ChannelNode {
 public:
  // tracker: a row of the tracker table; object: the camera or object it is
  // shown under.
  ChannelTracker(ChannelContext* ctx, int32_t tracker, int32_t object);

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  void GetTags(Str& out) override;
  int32_t Delete() override;
  int32_t Flags() override;
  int32_t GetColor() override;
  void SetColor(int32_t color) override;
  bool IsSelected() override;
  void Select(bool on, bool add) override;
  bool IsEnabledAt(int32_t frame) override;
  void SetEnabledAt(int32_t frame, bool on) override;
  bool IsShown() override;
  void SetShown(bool on) override;
  bool IsLocked() override;
  void SetLocked(bool on) override;
  void Exactify(int32_t frame) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t GetTracker() override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t ChannelGroup(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  bool ResolveChannel(int32_t channel, ChannelNode*& node, int32_t& channelOut) override;
  bool Deglitch(int32_t channel, int32_t frame) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void BeginEdit() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  void EndEdit() override;
  int32_t SummaryChannel() override;
  int32_t FrameStatusColor(int32_t frame) override;
  int32_t TrackDirection() override;
  int32_t DefaultIncludedMask() override;
  void GroupName(int32_t channel, Str& out) override;
  bool ChannelHasKeys(int32_t channel) override;
  bool IsOnOffChannel(int32_t channel) override;
  bool IsOnAt(int32_t channel, int32_t frame) override;
  int32_t GetKeyFrames(int32_t first, int32_t last, Tab<FrameList*>& perChannel) override;
  int32_t LinkedChannel(int32_t channel) override;

  // The sub-nodes the tracker has (crosshair when either line is keyed;
  // corner, and pose for a 3-D planar tracker), whether or not their node
  // classes are installed.
  int32_t SubNodeCount();

  int32_t tracker;
  int32_t object;
  int32_t shot = -1;
  bool worldVaries = false;
  int32_t solved = 0;
  bool hasOffset = false;
  bool weightVaries = false;
  bool sizeKeyed = false;
  bool searchKeyed = false;
  bool illuminated = false;
  Transform userFromInternal, internalFromUser;

 private:
  TrkAxs& Axs();
  bool OnActiveObject();
  // Applies f to every selected tracker of the active object when this one
  // is among them, else selects this one alone and applies f to it.
  template <typename F>
  void FollowSelection(F f);
  void Retrack(int32_t frame);
  void ClearFrame(int32_t frame);
  // Index of the key at frame in a key list of the tracker, -1 none.
  int32_t FindGenKeyAt(int32_t attribute, int32_t frame);
  int32_t KeyListAttribute(int32_t channel);
};

// The tracker's error in pixels at each frame of first..last into values and
// codes (code 1 where the frame is valid and a solved point projects).
void ComputeTrkErrors(SceneDoc& doc, int32_t tracker, int32_t first, int32_t last, ChannelCurve& curve);

}  // namespace zv
