// The stereo rows of the channel tree: "Stereo Pairs" with one row per
// matched pair, and under each pair its axis locks, solver weights,
// commanded values, the geometry of the solved cameras and the difference
// between the last two. The pair's geometry lives on its left-eye shot.
#pragma once

#include <cstdint>

#include "channels/chnode.h"

namespace zv {

// Kinds of a pair's sub-rows (their child index).
enum StereoSubKind : int32_t {
  STSUB_LOCKS = 0,
  STSUB_WEIGHTS = 1,
  STSUB_VALUES = 2,
  STSUB_ACTUALS = 3,
  STSUB_DIFFERENCES = 4,
};

// Address codes of the stereo rows: the group, then 225 + sub-row kind.
constexpr int32_t kChanCodeStereo = 224;

class StereoFork : public ChannelNode {
 public:
  StereoFork(ChannelContext* ctx, const int32_t* leftShots, int32_t count);

  void GetName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;

  // The pair of camera o (side 0: the left eye) as its index in the list; -1
  // unless o is the camera of a listed left-eye shot. The "Actuals" row of the
  // pair is child side * 2 + 3, "Differences" side * 2 + 4.
  int32_t FindPairOfCamera(int32_t object, int32_t* side);

  Tab<int32_t> leftShots;
};

// One pair: its fields are taken when the node is made.
struct StereoPairRows {
  int32_t leftShot = -1, rightShot = -1, leftCamera = -1, rightCamera = -1;
};

class ChannelStereo : public ChannelNode {
 public:
  ChannelStereo(ChannelContext* ctx, const StereoPairRows& pair) : ChannelNode(ctx), pair(pair) {}

  void GetName(Str& out) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t GetShot() override;

  StereoPairRows pair;
};

class ChannelSubStereo : public ChannelNode {
 public:
  ChannelSubStereo(ChannelContext* ctx, const StereoPairRows& pair, int32_t kind)
      : ChannelNode(ctx), pair(pair), kind(kind) {}

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t DefaultDrawnMask() override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  StereoPairRows pair;
  int32_t kind;

 private:
  // The key list of a weight or value channel, -1 for other kinds.
  int32_t ListAttribute(int32_t channel) const;
};

// An angle (radians) brought into (-pi, pi], as angle differences are shown.
double WrapStereoAngle(double a);

// The group's maker for the tree root.
ChannelNode* MakeStereoFork(ChannelContext* ctx, const int32_t* leftShots, int32_t count);

}  // namespace zv
