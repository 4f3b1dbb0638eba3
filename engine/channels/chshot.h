// The channel nodes of shots: the shot row with its skip flags, and under it
// the preprocessor's filter, lens, colour, region-of-interest and stabiliser
// rows and the "Roto Masks" row. For interlaced shots frames are field
// numbers; the preprocessor's per-frame key lists are read and keyed at
// field / 2, while its field of view, the stabiliser and the skip flags use
// the field itself.
#pragma once

#include <cstdint>

#include "channels/chnode.h"

namespace zv {

// The shot row's maker for the "Shots" group.
ChannelNode* MakeChannelShot(ChannelContext* ctx, int32_t shot, int32_t cameraObject);

// Children of a shot row, by index.
enum ShotChild : int32_t {
  SHOTKID_FILTER = 0,
  SHOTKID_LENS = 1,
  SHOTKID_COLOR = 2,
  SHOTKID_ROI = 3,
  SHOTKID_STAB = 4,
  SHOTKID_RES = 5,
  SHOTKID_ROTO = 6,
  SHOTKID_COUNT = 7
};

class ChannelShot : public ChannelNode {
 public:
  ChannelShot(ChannelContext* ctx, int32_t shot, int32_t cameraObject);

  void GetName(Str& out) override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t NumChildren() override;
  ChannelNode* MakeChild(int32_t i) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  void DeleteKey(int32_t channel, int32_t frame) override;

  int32_t shot;
  int32_t cameraObject;
};

// What the shot sub-rows share: the shot, the interlace flag, the frame
// range, the name and the address.
class ChannelShotSub : public ChannelNode {
 public:
  ChannelShotSub(ChannelContext* ctx, int32_t shot, int32_t code, bool shifted);

  void GetFullName(Str& out) override;
  int32_t Flags() override;
  bool GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t* attribute) override;
  int32_t GetShot() override;

  int32_t shot;
  int32_t code;
  int32_t interlaced;  // 1 when key lists are read at frame / 2

 protected:
  int32_t Shift(int32_t frame) const { return interlaced ? frame >> 1 : frame; }
  // The sampled range of the shot within first..last.
  void Range(int32_t first, int32_t last, int32_t& f0, int32_t& f1);
};

class ChannelShotLens : public ChannelShotSub {
 public:
  ChannelShotLens(ChannelContext* ctx, int32_t shot, bool shifted);

  void GetName(Str& out) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  bool IsChannelPresent(int32_t channel) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
  bool ChannelHasKeys(int32_t channel) override;

  static constexpr int32_t kChannels = 136;

 private:
  int32_t Model();
  int32_t ParmCount();
  double AngleScale(int32_t i);
  // The key list and the frame it is addressed at; false for no list.
  bool ListOf(int32_t channel, int32_t frame, int32_t& attr, int32_t& at);
};

class ChannelShotFilter : public ChannelShotSub {
 public:
  ChannelShotFilter(ChannelContext* ctx, int32_t shot, bool shifted);

  void GetName(Str& out) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  void SetChannelValue(int32_t channel, int32_t frame, double value) override;
  int32_t GetKeyType(int32_t channel, int32_t frame) override;
  void SetKeyType(int32_t channel, int32_t frame, int32_t type) override;
  void DeleteKey(int32_t channel, int32_t frame) override;
};

class ChannelShotStab : public ChannelShotSub {
 public:
  ChannelShotStab(ChannelContext* ctx, int32_t shot);

  void GetName(Str& out) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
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

class ChannelShotColor : public ChannelShotSub {
 public:
  ChannelShotColor(ChannelContext* ctx, int32_t shot, bool shifted);

  void GetName(Str& out) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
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

class ChannelShotROI : public ChannelShotSub {
 public:
  ChannelShotROI(ChannelContext* ctx, int32_t shot, bool shifted);

  void GetName(Str& out) override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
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

// "Stabilizer Out": the stabiliser's rotation angles and the warped border
// per frame, from the preprocessor's plan of each frame; read-only.
class ChannelShotRes : public ChannelShotSub {
 public:
  ChannelShotRes(ChannelContext* ctx, int32_t shot);

  void GetName(Str& out) override;
  int32_t Flags() override;
  int32_t NumChannels() override;
  void ChannelName(int32_t channel, Str& out) override;
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override;
  int32_t ChannelKind(int32_t channel) override;
  int32_t ChannelId(int32_t channel) override;
  int32_t ChannelColorIndex(int32_t channel) override;
  bool ChannelHasKeys(int32_t channel) override;
};

// Key type of the key exactly at the frame of a shot key list, -1 for none;
// and its rewrite.
int32_t ShotKeyTypeAt(SceneDb& db, int32_t shot, int32_t attr, int32_t frame);
void RewriteShotKeyType(SceneDb& db, int32_t shot, int32_t attr, int32_t frame, int32_t type);

}  // namespace zv
