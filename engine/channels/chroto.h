// The roto rows of the channel tree: "Roto Masks" under a shot, one row per
// spline of the shot with its enable track, and one row per track of the
// spline (origin, scale/rotate handle, control points) with its U and V
// positions. Roto frames are never shifted for interlace.
#pragma once

#include <cstdint>

#include "channels/chnode.h"

namespace zv {

class RotoFork : public ChannelNode {
 public:
  RotoFork(ChannelContext* ctx, int32_t shot);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t GetShot() override;

  int32_t shot;
  Tab<int32_t> splines;  // rows of A_SPLINE of the shot, in table order
};

class ChannelRoto : public ChannelNode {
 public:
  ChannelRoto(ChannelContext* ctx, int32_t spline);

  void GetName(Str& out) override;
  int32_t SetName(const char* text) override;
  void GetFullName(Str& out) override;
  int32_t Delete() override;
  int32_t Flags() override;
  bool IsEnabledAt(int32_t frame) override;
  void SetEnabledAt(int32_t frame, bool on) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  int32_t SummaryChannel() override;
  bool IsOnOffChannel(int32_t channel) override;
  bool IsOnAt(int32_t channel, int32_t frame) override;

  int32_t spline;
};

class ChannelRotoPoint : public ChannelNode {
 public:
  ChannelRotoPoint(ChannelContext* ctx, int32_t spline, int32_t track);

  void GetName(Str& out) override;
  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t ChannelGroup(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  int32_t GetShot() override;
  void BeginEdit() override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  void EndEdit() override;
  void GroupName(int32_t channel, Str& out) override;
  bool ChannelHasKeys(int32_t channel) override;

  int32_t spline;
  int32_t track;
  double aspect = 1.0;
};

}  // namespace zv
