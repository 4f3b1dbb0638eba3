// Phases over the tracker selection inside the phase graph: a stored set, all
// or the inverse of an object's trackers, and a selection by type (each keeps
// its output selection in the row); and two that change what downstream
// phases see of trackers without running: suppressed or restored position
// locks and distances kept at the incoming solve's.
#pragma once

#include "phases/phbase.h"

// Selects the trackers of its stored set (PHASE_TRKSET) that still exist.
class TrackerSelectPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 5; }
  // "Select %d Trackers" with the stored count.
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Select stored trackers within the solve pipeline"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};

// p0 0 selects all of the main object's trackers, 1 inverts their incoming selection.
class TrackerAdjSelectPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 6; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Select all or invert select trackers in the solve pipeline"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
};

// p0 0 suppresses, 1 restores the scene's axis locks (and with p2 the
// distances) of the main object's trackers: p1 0 the selected ones, 1 all.
class ChgPosLockPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 8; }
  void KindName(std::string& out) override;
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Suppresses or reintroduces position locks on trackers"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t GetTrkAxLock(int32_t t) const override;
  double GetTrkDist(int32_t t) const override;

 private:
  bool Affects(int32_t t) const;
};

// Selects the main object's trackers of type p2: p0 0 only those, 1 also
// those, 2 those of the incoming selection that have it; p1 inverts the type.
class SelTkByTypePhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 22; }
  void KindName(std::string& out) override { out = "Select by Type"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override { out = "Select trackers by their type: solved, far, etc"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
};

// Each tracker/tracker distance of the main object becomes the incoming
// solve's distance times p1 (p0 1 all trackers, 0 the selected).
class TrackerKeepDistPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 24; }
  void KindName(std::string& out) override { out = "Preserve Distance"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override { out = "Adjust each tracker/tracker distance value to its current distance"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  double GetTrkDist(int32_t t) const override;
};
