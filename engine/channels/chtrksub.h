// The sub-rows of a tracker: "Crosshairs" (the two crosshair lines of a
// tracker with crosshair keys), "Corners" (the four corner keys of a planar
// tracker) and "3D Pose" (the world pose and field of view of a 3-D planar
// tracker). Every edit re-tracks or rewrites its frame at once.
#pragma once

#include <cstdint>

#include "channels/chnode.h"

class TrkAxs;

namespace zv {

// What the three classes share: the tracker and the shot of its object.
class ChannelTrkSub : public ChannelNode {
 public:
  ChannelTrkSub(ChannelContext* ctx, int32_t tracker, int32_t shot) : ChannelNode(ctx), tracker(tracker), shot(shot) {}

  void GetFullName(Str& out) override;
  int32_t Flags() override;
  int32_t GetTracker() override;
  int32_t GetShot() override;

  int32_t tracker;
  int32_t shot;

 protected:
  TrkAxs& Axs();
  // The frames of the shot within first..last (last < first when none).
  void ClipToShot(int32_t first, int32_t last, int32_t& f0, int32_t& f1);
};

// The corner and pose rows: the corners of a frame are keyed together, so
// their key tools work on channel 0 ("All Keyed"), and deleting any channel's
// key removes the frame's planar key and re-tracks the frame.
class ChannelPlanarSub : public ChannelTrkSub {
 public:
  using ChannelTrkSub::ChannelTrkSub;

  void DeleteKey(int32_t channel, int32_t frame) override;
  void GroupName(int32_t channel, Str& out) override;
  bool ChannelHasKeys(int32_t channel) override;
};

class ChannelCorner : public ChannelPlanarSub {
 public:
  using ChannelPlanarSub::ChannelPlanarSub;

  void GetName(Str& out) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
};

class ChannelPose : public ChannelPlanarSub {
 public:
  using ChannelPlanarSub::ChannelPlanarSub;

  void GetName(Str& out) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
};

class ChannelCrosshair : public ChannelTrkSub {
 public:
  using ChannelTrkSub::ChannelTrkSub;

  void GetName(Str& out) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t ChannelGroup(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  void GroupName(int32_t channel, Str& out) override;
  bool ChannelHasKeys(int32_t channel) override;
};

// The tracker's makers of the three sub-rows.
ChannelNode* MakeChannelCrosshair(ChannelContext* ctx, int32_t tracker, int32_t shot);
ChannelNode* MakeChannelCorner(ChannelContext* ctx, int32_t tracker, int32_t shot);
ChannelNode* MakeChannelPose(ChannelContext* ctx, int32_t tracker, int32_t shot);

}  // namespace zv
