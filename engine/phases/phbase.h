// The base of every phase kind: an overlay on its main input. A query answers
// from the value the phase stored in its own row when there is one, else asks
// the main input (the queries it never stores pass straight on), down to the read-only view of the regular scene; a setter
// stores into the phase's row only. The row also holds the parameters, the
// tracker set and the solved flag; the object caches nothing, so two objects
// built for the same row answer alike.
//
// Stored outputs are elements of the row's per-shot, per-object and
// per-tracker attributes, element k belonging to scene row k; the RUID
// attributes record whose value it is and every setter binds its element.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "phases/phforward.h"
#include "scene/objpath.h"

class SceneDoc;

class BasePhase : public ForwardScene {
 public:
  // Builds the main input: pin 0's phase, or the regular scene without a pin;
  // none for a prototype (no row). A pin that closes a cycle reads as the
  // regular scene.
  BasePhase(SceneDoc* doc, int32_t row);
  ~BasePhase() override;

  // ---- identity, graph and life cycle ----
  void KindName(std::string& out) override { out.clear(); }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  int32_t Kind() override { return 0; }
  void GetName(std::string& out) override;
  void Describe(std::string& out) override { out.clear(); }
  RUID Ruid() override;
  bool IsRoot() override;
  int32_t NumInputs() const override;
  // The phase of pin i; the regular scene when the pin names no row, a kind
  // without a class, or a row already on the path being built.
  std::unique_ptr<PhaseNode> Input(int32_t i) const override;
  // Solves the inputs, logs "Working on " and the name, clears the outputs,
  // runs and marks the row solved. A phase whose inputs form a cycle fails.
  bool Solve() override;
  bool IsSolved() override;
  void ClearOutputs() override;

  // ---- parameters (on the row) ----
  int32_t GetMainObj(int32_t& out) const override;
  void SetMainObj(int32_t o) override;
  int32_t NParam() override;
  void ParamName(int32_t p, std::string& out) override;
  bool FindParmDef(int32_t p, SettingDef& out) override;
  double ParamSign(int32_t p) override;
  void DeleteParam(int32_t p) override;
  void InitParamCurve(int32_t p, double v) override;
  bool IsParamAnimated(int32_t p) const override;
  void ScaleParamCurve(int32_t p, double f) override;
  int32_t GetParamInt(int32_t p) const override;
  double GetParamDouble(int32_t p) const override;
  double GetParamAt(int32_t p, int32_t frame) const override;
  bool ParamHasKeyAt(int32_t p, int32_t frame) override;
  void GetParamString(int32_t p, std::string& out) override;
  int32_t GetParamObj(int32_t& out, int32_t p) const override;
  int32_t GetParamTracker(int32_t& out, int32_t p) override;
  int32_t GetParamMesh(int32_t& out, int32_t p) override;
  void SetParamInt(int32_t p, int32_t v) override;
  void SetParamDouble(int32_t p, double v) override;
  void SetParamKey(int32_t p, int32_t frame, double v) override;
  void DeleteParamKeys(int32_t p, int32_t frame, int32_t flags) override;
  void SetParamString(int32_t p, const char* text) override;
  void SetParamObj(int32_t p, int32_t o) override;
  void SetParamTracker(int32_t p, int32_t t) override;
  void SetParamMesh(int32_t p, int32_t m) override;
  int32_t TkNSelected() const override;
  int32_t TkNthSelected(int32_t& out, int32_t i) const override;
  bool TkIsSelected(int32_t t) override;
  void TkSetSelected(int32_t t, bool on) override;
  void TkClearSelection() override;

  // ---- scene queries: every other one is the main input's (ForwardScene) ----
  // The pair's geometry from this phase's own pair, dominance and solved poses.
  int32_t StereoGeometryAt(int32_t o, int32_t f, StereoGeometry& out) const override;
  int32_t GetObjFov(int32_t o, int32_t frame, double& out) const override;

  // ---- computed and stored queries ----
  int32_t GetTrkSolvedWorld(int32_t t, int32_t frame, Vector& out) const override;
  int32_t GetObjTransform(int32_t o, int32_t frame, Transform& out, int32_t choice) const override;
  double GetShotRate(int32_t s) const override;
  double GetShotBias(int32_t s) const override;
  int32_t GetObjStartFrame(int32_t o) const override;
  int32_t GetObjEndFrame(int32_t o) const override;
  double GetObjScnErr(int32_t o) const override;
  bool HasObjPath(int32_t o, bool withSeed) const override;
  bool HasObjFov(int32_t o) const override;
  int32_t GetObjPathKey(int32_t o, int32_t frame, HexKey& out, int32_t choice) const override;
  int32_t GetObjFovHist(int32_t o, int32_t frame, double& out) const override;
  int32_t GetObjFovHistKeyType(int32_t o, int32_t frame) const override;
  void GetObjLensModel(int32_t o, int32_t frame, SolverLensParms& out) const override;
  double GetObjDistort(int32_t o) const override;
  double GetObjCubic(int32_t o) const override;
  double GetObjQuartic(int32_t o) const override;
  Point GetObjLensCenter(int32_t o) const override;
  double GetObjSquash(int32_t o) const override;
  double GetObjLensFov(int32_t o) const override;
  double GetObjLensScale(int32_t o) const override;
  double GetObjLensAux(int32_t o) const override;
  double GetObjAdvParm(int32_t i, int32_t o, int32_t frame) const override;
  double GetObjAnaDist(int32_t o, int32_t frame) const override;
  int32_t NumSelTrackers() const override;
  int32_t SelTracker(int32_t& out, int32_t i) const override;
  bool IsTrackerSel(int32_t t) const override;
  int32_t GetTrkAxLock(int32_t t) const override;
  Vector GetTrkSeed(Vector& out, int32_t t) const override;
  int32_t GetTrkLink(int32_t& out, int32_t t) const override;
  Vector GetTrkSolved(Vector& out, int32_t t) const override;
  int32_t GetTrkIndPathKey(int32_t t, int32_t frame, Vector& out) const override;
  int32_t NumTrkIndPathKeys(int32_t t) const override;
  double GetTrkErr(int32_t t) const override;
  int32_t GetTrkIsSolved(int32_t t) const override;
  int32_t GetTrkWantFar(int32_t t) const override;
  int32_t GetTrkGotFar(int32_t t) const override;
  int32_t GetTrkIsZWT(int32_t t) const override;
  double GetTrkWeight(int32_t t, int32_t frame) const override;
  double StereoValueAt(int32_t ch, int32_t s, int32_t frame) const override;
  int32_t StereoKeyIndex(int32_t ch, int32_t s, int32_t frame) const override;

  // ---- setters: into the row ----
  void SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) override;
  // wh must be the solved path.
  void SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) override;
  // Leaves the stored outputs alone.
  void ResetSolve(int32_t mode) override { (void)mode; }
  void SetShotRate(int32_t s, double v) override;
  void SetShotBias(int32_t s, double v) override;
  void SetObjStartFrame(int32_t o, int32_t v) override;
  void SetObjEndFrame(int32_t o, int32_t v) override;
  void SetObjScnErr(int32_t o, double v) override;
  // Into the document's object row, as every phase shares the objects' world size.
  void SetObjWorldSize(int32_t o, double v) override;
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
  void SetStereoValue(int32_t ch, int32_t s, double v) override;
  // Re-interpolates the stored solved path (doSeed must be 0) or FOV.
  void FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  void FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  // Re-solves the zero-weighted trackers of o on the worker pool, each write
  // under the document's tracker lock; then those of the objects on camera o.
  void UpdateZWTrackers(int32_t o) override;
  // Nothing until the stereo geometry tools run on a phase's own cameras.
  void SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store,
                         int32_t channels) override;

  // The main input; replacing it releases the previous one.
  PhaseNode* Main() const { return main.get(); }
  void SetMain(std::unique_ptr<PhaseNode> in) { main = std::move(in); }

 protected:
  PhaseNode& In() const;
  // Every forwarded query goes to the main input.
  SceneSource Source(int32_t by, int32_t key) const override;
  // The stored solved FOV sample of o at the frame (valid, value and key
  // type), or the input's; shared by the kinds that answer FOV otherwise.
  int32_t StoredFovHist(int32_t o, int32_t frame, double& out, int32_t* keyType) const;

 private:
  friend class BasePhasePathStore;
  // The type stored at (A_PHASE, row, attr, k).
  int32_t TypeAt(int32_t attr, int32_t k) const;
  bool ShotOk(int32_t s) const;
  bool ObjOk(int32_t o) const;
  bool TrkOk(int32_t t) const;
  // The attribute's table, made when an older row lacks it.
  void NodeAt(int32_t attr);
  // Binds element k of a RUID attribute to scene row k; false for no row.
  bool Bind(int32_t ruidAttr, int32_t table, int32_t k, int32_t sceneRuidAttr);
  bool BindShot(int32_t s);
  bool BindObj(int32_t o);
  bool BindTrk(int32_t t);
  void PutDouble(int32_t attr, int32_t k, double v);
  void PutInt(int32_t attr, int32_t k, int32_t v);
  double StoredDouble(int32_t attr, int32_t k, bool& present) const;
  int32_t StoredInt(int32_t attr, int32_t k, bool& present) const;
  void EmptySlot(int32_t attr, int32_t k);
  // A parameter's path and existence.
  bool ParamType(int32_t p, int32_t type) const;
  RUID SceneRuid(int32_t table, int32_t k, int32_t attr) const;

  std::unique_ptr<PhaseNode> main;
};

// Drops, with a log line, every stored output element whose RUID names another
// scene row than its own (an old or edited file); answers how many. Elements
// without a RUID stay.
int32_t AlignPhaseRowOutputs(SceneDoc& doc, int32_t row);

// The axis-lock summary (ObjAxisLockSummary) of o from its shot's range and per-frame locks.
int32_t PhaseObjAxisLockSummary(const ShotScene& shots, const ObjectScene& objects, int32_t o);
