// Phases that change what a solve sees of a stereo camera pair: the channels'
// solving modes, axis and hold locks over a frame range, animated lock-to
// values, and one camera placed from the other by those values. Queries
// about shots of other cameras go to the input.
#pragma once

#include "phases/phbase.h"

// p0..p5 the modes of the six channels (-1 unchanged, 0..3, 4 the scene's).
class StereoModePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 31; }
  void KindName(std::string& out) override { out = "Stereo Modes"; }
  void Category(std::string& out) override { out = "Stereo"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetStereoMode(int32_t ch, int32_t s) const override;
};

// p0 mode (0 add, 1 remove, 2 restore), p1..p8 the lock switches, p9..p10
// the frames, p11 make the affected channels Varying.
class StereoLockPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 32; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Stereo"; }
  void Describe(std::string& out) override { out = "Add or remove locks to a stereo camera pair"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  int32_t GetStereoMode(int32_t ch, int32_t s) const override;
  int32_t GetStereoAxisLock(int32_t s, int32_t f) const override;
};

// p0 direction (1 left to right, -1 right to left, 0 about the middle),
// p1..p2 the frames.
class StereoDuplPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 33; }
  void KindName(std::string& out) override { out = "Stereo Duplicate"; }
  void Category(std::string& out) override { out = "Stereo"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  bool Run() override;
};

// Channel ch's value curve in p(2 ch) (degrees for the angles), its mode in
// p(2 ch + 1) (-1 unchanged, 0 this, 1 the scene's), the blend curve p12.
class StereoValuePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 34; }
  void KindName(std::string& out) override { out = "Stereo Values"; }
  void Category(std::string& out) override { out = "Stereo"; }
  void Describe(std::string& out) override { out = "Animate the inter-camera stereo lock values for a shot"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  double StereoValueAt(int32_t ch, int32_t s, int32_t frame) const override;
};
