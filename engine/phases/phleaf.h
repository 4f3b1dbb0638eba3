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

  // ---- scene queries: each one of the forwarding list, and these ----
#define ZV_FWD(by, ret, name, params, key, args) ret name params override;
#include "phases/phforward.inc"
#undef ZV_FWD
  int32_t GetKeyedSeries(double* out, const int32_t* frames, int32_t n, int32_t flags, int32_t table, int32_t row,
                         int32_t attr) override;
  int32_t GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) override;
  int32_t NumSelTrackers() override;
  int32_t SelTracker(int32_t& out, int32_t i) override;
  bool IsTrackerSel(int32_t t) override;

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
