// The read-only view of the regular scene: the phase at the end of every
// input chain. Every query reads the scene's own tables through the scene,
// shot, lens and tracker accessors; every setter is a programming error (a
// fatal assertion), since nothing may write through a read-only view.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "phases/phasenode.h"

class SceneDoc;

class LeafPhase : public PhaseNode {
 public:
  explicit LeafPhase(SceneDoc& doc) : PhaseNode(&doc, -1) {}

  // ---- identity ----
  void KindName(std::string& out) override;
  int32_t Kind() override { return -1; }
  void GetName(std::string& out) override;
  void Describe(std::string& out) override;
  RUID Ruid() override { return 0; }
  int32_t Row() override { return -1; }
  bool IsRoot() override { return false; }
  int32_t NumInputs() override { return 0; }
  std::unique_ptr<PhaseNode> Input(int32_t i) override;
  bool Solve() override { return true; }
  bool IsSolved() override { return true; }

  // ---- scene queries ----
  int32_t GetConstrain() override;
  int32_t GetShotStart(int32_t shot) override;
  int32_t GetShotEnd(int32_t shot) override;
  int32_t IsFrameSkipped(int32_t shot, int32_t frame) override;
  int32_t GetRollShutter(int32_t shot) override;
  double GetRollShutterValue(int32_t shot) override;
  int32_t GetShotStereo(int32_t shot) override;
  int32_t GetStereoDominance(int32_t shot) override;
  int32_t StereoPartnerObject(int32_t& out, int32_t o) override;
  bool HasStereoPartner(int32_t o) override;
  int32_t StereoDominantObject(int32_t& out, int32_t o) override;
  int32_t LeftEyeObject(int32_t& out, int32_t o) override;
  int32_t RightEyeObject(int32_t& out, int32_t o) override;
  int32_t StereoGeometryAt(int32_t o, int32_t frame, StereoGeometry& out) override;
  int32_t GetStereoMode(int32_t ch, int32_t shot) override;
  double StereoWeightAt(int32_t ch, int32_t shot, int32_t frame) override;
  int32_t GetStereoAxisLock(int32_t shot, int32_t frame) override;
  int32_t GetObjLensMode(int32_t o) override;
  int32_t GetObjCalcLD(int32_t o) override;
  int32_t GetObjAdvLensType(int32_t o) override;
  int32_t GetObjAdvParmMode(int32_t i, int32_t o) override;
  int32_t NumObjAdvParmKeys(int32_t i, int32_t o) override;
  int32_t FindObjAdvParmKey(int32_t i, int32_t o, int32_t frame) override;
  int32_t GetObjAdvParmKeyFrame(int32_t i, int32_t o, int32_t k) override;
  int32_t GetObjAnaDistMode(int32_t o) override;
  int32_t NumObjAnaDistKeys(int32_t o) override;
  int32_t FindObjAnaDistKey(int32_t o, int32_t frame) override;
  int32_t GetObjAnaDistKeyFrame(int32_t o, int32_t k) override;
  double GetObjIdentiWeight(int32_t o) override;
  double GetObjDistCns(int32_t o, int32_t frame) override;
  int32_t GetObjFiltCtl(int32_t o) override;
  double GetObjFiltFrq(int32_t o, int32_t frame) override;
  double GetObjFiltStr(int32_t o, int32_t frame) override;
  int32_t GetObjSolveMode(int32_t o) override;
  int32_t GetObjAutoMode(int32_t o) override;
  int32_t GetObjEffort(int32_t o) override;
  int32_t GetObjAutoBegin(int32_t o) override;
  int32_t GetObjAutoEnd(int32_t o) override;
  double GetObjWorldSize(int32_t o) override;
  double GetObjWeight(int32_t o) override;
  int32_t GetObjNoFarConvert(int32_t o) override;
  int32_t GetObjTransit(int32_t o) override;
  int32_t ObjAxisLockSummary(int32_t o) override;
  int32_t GetObjAxisLock(int32_t o, int32_t frame) override;
  double GetObjSoftWeight(int32_t i, int32_t o, int32_t frame) override;
  int32_t GetKeyedSeries(double* out, const int32_t* frames, int32_t n, int32_t flags, int32_t table, int32_t row,
                         int32_t attr) override;
  int32_t GetObjFov(int32_t o, int32_t frame, double& out) override;
  int32_t GetObjFovSeed(int32_t o, int32_t frame, double& out) override;
  int32_t GetObjFovSeedKeyType(int32_t o, int32_t frame) override;
  int32_t IsTrkSeed(int32_t t) override;
  int32_t IsTrkSupervised(int32_t t) override;
  double GetTrkDist(int32_t t) override;
  int32_t IsTrkPegged(int32_t t) override;
  int32_t GetTrkFrame(int32_t t, int32_t frame, TrkFrameRec& out) override;
  int32_t GetTrkPolar(int32_t t) override;
  int32_t GetTrkSolvedWorld(int32_t t, int32_t frame, Vector& out) override;
  int32_t GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) override;
  double GetShotRate(int32_t shot) override;
  double GetShotBias(int32_t shot) override;
  int32_t GetObjStartFrame(int32_t o) override;
  int32_t GetObjEndFrame(int32_t o) override;
  double GetObjScnErr(int32_t o) override;
  bool HasObjPath(int32_t o, bool withSeed) override;
  bool HasObjFov(int32_t o) override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) override;
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) override;
  int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) override;
  void GetObjLensModel(int32_t o, int32_t frame, SolverLensParms& out) override;
  double GetObjDistort(int32_t o) override;
  double GetObjCubic(int32_t o) override;
  double GetObjQuartic(int32_t o) override;
  Point GetObjLensCenter(int32_t o) override;
  double GetObjSquash(int32_t o) override;
  double GetObjLensFov(int32_t o) override;
  double GetObjLensScale(int32_t o) override;
  double GetObjLensAux(int32_t o) override;
  double GetObjAdvParm(int32_t i, int32_t o, int32_t frame) override;
  double GetObjAnaDist(int32_t o, int32_t frame) override;
  int32_t NumSelTrackers() override;
  int32_t SelTracker(int32_t& out, int32_t i) override;
  bool IsTrackerSel(int32_t t) override;
  int32_t GetTrkAxLock(int32_t t) override;
  Vector GetTrkSeed(Vector& out, int32_t t) override;
  int32_t GetTrkLink(int32_t& out, int32_t t) override;
  Vector GetTrkSolved(Vector& out, int32_t t) override;
  int32_t GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) override;
  int32_t NumTrkIndPathKeys(int32_t t) override;
  double GetTrkErr(int32_t t) override;
  int32_t GetTrkIsSolved(int32_t t) override;
  int32_t GetTrkWantFar(int32_t t) override;
  int32_t GetTrkGotFar(int32_t t) override;
  int32_t GetTrkIsZWT(int32_t t) override;
  double GetTrkWeight(int32_t t, int32_t frame) override;
  bool IsTrkWeightKeyed(int32_t t) override;
  double StereoValueAt(int32_t ch, int32_t shot, int32_t frame) override;
  int32_t StereoKeyIndex(int32_t ch, int32_t shot, int32_t frame) override;

  // ---- setters: programming errors on a read-only view ----
  void SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) override;
  void SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) override;
  void ResetSolve(int32_t mode) override;
  void SetShotRate(int32_t shot, double v) override;
  void SetShotBias(int32_t shot, double v) override;
  void SetObjStartFrame(int32_t o, int32_t v) override;
  void SetObjEndFrame(int32_t o, int32_t v) override;
  void SetObjScnErr(int32_t o, double v) override;
  void SetObjPathKey(int32_t o, int32_t frame, const HexKey& k, int32_t wh) override;
  void SetObjFovHist(int32_t o, int32_t frame, double fov, int32_t valid) override;
  void SetObjFovHistKeyType(int32_t o, int32_t frame, int32_t type) override;
  void ClearObjPathHist(int32_t o) override;
  void ClearObjFovHist(int32_t o) override;
  void SetObjDistort(int32_t o, double v) override;
  void SetObjCubic(int32_t o, double v) override;
  void SetObjQuartic(int32_t o, double v) override;
  void SetObjLensCenter(int32_t o, const Point& v) override;
  void SetObjSquash(int32_t o, double v) override;
  void SetObjLensFov(int32_t o, double v) override;
  void SetObjLensScale(int32_t o, double v) override;
  void SetObjLensAux(int32_t o, double v) override;
  void InitObjAdvParm(int32_t i, int32_t o) override;
  void SetObjAdvParmKey(int32_t i, int32_t o, int32_t frame, double v) override;
  void InitObjAnaDist(int32_t o) override;
  void SetObjAnaDistKey(int32_t o, int32_t frame, double v) override;
  void SetTrackerSel(int32_t t, bool on) override;
  void ClearTrackerSel() override;
  void SetTrkAxLock(int32_t t, int32_t bits) override;
  void SetTrkSeed(int32_t t, const Vector& v) override;
  void SetTrkLink(int32_t t, int32_t other) override;
  void SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) override;
  void SetTrkIndPathKey(int32_t t, int32_t frame, const Vector& v, int32_t flag) override;
  void ClearTrkIndPath(int32_t t) override;
  void SetTrkErr(int32_t t, double v) override;
  void SetTrkWantFar(int32_t t, int32_t v) override;
  void SetTrkGotFar(int32_t t, int32_t v) override;
  void SetTrkIsZWT(int32_t t, int32_t v) override;
  void SetTrkWeightScale(int32_t t, double factor) override;
  void SetStereoValue(int32_t ch, int32_t shot, double v) override;
  void FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  void FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  void UpdateZWTrackers(int32_t o) override;
  void SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store,
                         int32_t channels) override;

  // ---- the regular scene's structure ----
  int32_t ObjCount() override;
  int32_t TrkCount() override;
  int32_t ShotFrameStep(int32_t shot) override;
  int32_t ShotFlags106(int32_t shot) override;
  int32_t ShotVRFlags(int32_t shot) override;
  double ShotAspect(int32_t shot) override;
  double ShotSqueeze(int32_t shot) override;
  int32_t ShotWidth(int32_t shot) override;
  int32_t ShotHeight(int32_t shot) override;
  int32_t ObjParent(int32_t o) override;
  int32_t ObjShot(int32_t o) override;
  std::string ObjName(int32_t o) override;
  int32_t ObjIndependent(int32_t o) override;
  int32_t ObjGlitchMode(int32_t o) override;
  double ObjSolverSetting(int32_t o, int32_t attr) override;
  int32_t ShotFirstNumber(int32_t s) override;
  std::vector<int32_t> ObjTrackers(int32_t o) override;
  std::string TrkName(int32_t t) override;
  int32_t TrkObj(int32_t t) override;

 protected:
  SceneDoc& Doc() const { return *doc; }
  // Rows of the tables (a node at that index).
  bool RowOk(int32_t table, int32_t r) const;
  bool ShotOk(int32_t s) const;
  bool ObjOk(int32_t o) const;
  bool TrkOk(int32_t t) const;
};

// The stereo geometry of a camera pair at a frame from the regular scene.
// Null until the stereo geometry is built: then a pair answers none (0).
using StereoGeometryFn = int32_t (*)(SceneDoc& doc, int32_t o, int32_t frame, StereoGeometry& out);
StereoGeometryFn SetStereoGeometryFn(StereoGeometryFn f);
