// Phases that place or turn a solve from stored trackers: a slide that puts
// the trackers' mean on a wanted point, a turn about a vertical line that
// gives the line between two trackers a wanted heading, and a turn about the
// camera's position on one frame that levels the horizon through two
// trackers, the camera pointing between them.
#pragma once

#include <string>

#include "phases/phbase.h"

// p0..p2 the wanted point (internal axes), p3 the set's label.
class SlidePosnPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 40; }
  void KindName(std::string& out) override { out = "Slide Into Position"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Slide the scene so tracker(s) are at a specific location. If no stored trackers, slide by the given XYZ.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};

// p0 the heading (radians), p1 reverses the line, p2 the pair's label.
class SetTkHeadingPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 41; }
  void KindName(std::string& out) override { out = "Set Heading"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Set 'heading' of two trackers --- their relative orientation on the ground plane.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
  // Rebuilds the pair's label, so a reversal shows at once.
  void ParamsChanged() override;
};

// p0 the frame, p1 roll and p2 pitch adjustments (radians), p3 where
// between the trackers the camera points, p4 the pair's label.
class SetHorizonPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 42; }
  void KindName(std::string& out) override { out = "Set Horizon"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Set horizon from two trackers --- their relative orientation on the ground plane.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};
