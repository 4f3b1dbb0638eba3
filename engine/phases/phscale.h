// Phases that scale a solve from one measurement the user knows: the travel
// of a camera or object between two frames, the camera's height on a frame,
// a camera-to-tracker distance on a frame, or a tracker-to-tracker distance.
// Each scales the camera or object about the world origin by wanted over
// measured; and the stored-tracker buttons that the tracker-based kinds share.
#pragma once

#include <string>
#include <vector>

#include "phases/phbase.h"

// The active object's selected trackers: in the order the user picked them
// where the camera view names that order, else in the selection cache's.
std::vector<int32_t> PhasePickedTrackers(SceneDoc& doc);

// How a kind's store button treats the selection.
struct PhaseStoreRules {
  int32_t need = -1;              // the selected trackers the store needs; -1 any number
  const char* message = nullptr;  // the warning when the count is wrong
  const char* storeName = "";     // undo names of store and select
  const char* selectName = "";
  // Writes the set's label after storing, given the picked trackers.
  void (*label)(PhaseNode& ph, const std::vector<int32_t>& picked) = nullptr;
};
// Buttons 0 store, 1 flash, 2 select of a stored tracker set; false for any
// other button. A store with the wrong count warns and changes nothing.
bool PhaseStoredSetButton(PhaseNode& ph, int32_t button, const PhaseStoreRules& rules);

// The solver-log line of a failed run; answers false.
bool PhaseRunFails(PhaseNode& ph, const std::string& text);

// p0..p1 the frames, p2 the travel, p3 scales the object's camera instead.
class CamTravelPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 37; }
  void KindName(std::string& out) override { out = "Travel of Cam/Obj"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Scale the scene based on the straight-line travel distance of the cam/obj between two frames";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};

// p0 the frame, p1 the wanted height of the main object.
class CamHeightPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 38; }
  void KindName(std::string& out) override { out = "Camera Height"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override { out = "Scale the scene to achieve a certain camera height"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};

// p0 the frame, p1 the wanted distance, p2 the stored tracker's label, p3 the camera.
class CamTkDisPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 39; }
  void KindName(std::string& out) override { out = "Distance to Tracker"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override { out = "Scale the scene to achieve a certain camera to tracker distance"; }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  bool Run() override;
  void OnButton(int32_t button) override;
};

// p0 the wanted distance, p1 the label, p2 the camera, p3 a distance
// constraint between the two stored trackers for the phases downstream.
class Tk2TkDisPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;
  int32_t Kind() override { return 44; }
  void KindName(std::string& out) override { out = "Tracker/Tracker Distance"; }
  void Category(std::string& out) override { out = "Coordinates"; }
  void Describe(std::string& out) override {
    out = "Scale the scene to achieve a certain tracker to tracker distance";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  bool Run() override;
  void OnButton(int32_t button) override;
  double GetTrkDist(int32_t t) const override;
  int32_t GetTrkLink(int32_t& out, int32_t t) const override;

 private:
  // The link the constraint gives t (-2 when it gives none) and whether t carries the distance.
  int32_t ConstraintLink(int32_t t, bool& carries) const;
};
