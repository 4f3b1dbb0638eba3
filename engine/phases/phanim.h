// Phases that blend hand-animated values into what their main input answers
// for one camera or object, by an animated weight: the six path channels,
// the field of view, or the distance from the camera along the line of
// sight. They work inside the queries (nothing runs, nothing is stored), on
// the solved track or the seed track; their buttons key the curves from the
// scene or from the input.
#pragma once

#include "phases/phbase.h"

// p0 the weight, p1..p6 the channel curves (x, y, z, pan, tilt, roll; the
// angles in degrees), p7..p12 their switches, p13 linear keys, p14 the track
// (0 solved, 1 seed), p15 add the curves as offsets.
class AnimPathPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 47; }
  void KindName(std::string& out) override { out = "Animate Path"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;
};

// p0 the weight, p1 the field of view in degrees, p2 the track.
class AnimFOVPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 48; }
  void KindName(std::string& out) override { out = "Animate FOV"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  int32_t GetObjFovSeed(int32_t o, int32_t frame, double& out) const override;
  int32_t GetObjFovSeedKeyType(int32_t o, int32_t frame) const override;
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const override;
  int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) const override;
};

// p0 the weight, p1 the distance (or the factor when p4 is set), p2 linear
// keys, p3 the track.
class AnimDistPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 49; }
  void KindName(std::string& out) override { out = "Animate Distance"; }
  void Category(std::string& out) override { out = "Edit"; }
  void Describe(std::string& out) override;
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;
};
