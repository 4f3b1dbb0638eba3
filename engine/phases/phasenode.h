// A node of the phase graph: the scene as it looks after the node (and what
// feeds it) has run, with the node's identity, input pins, parameters, life
// cycle and panel callbacks. The solve sees only the SolveScene half.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bundle/solvescene.h"
#include "scenedb/ruid.h"

class SceneDoc;
struct SettingDef;

// A node's parameters and tracker set, stored on its phase row; a node without
// a row has none (these answer 0, empty or the identity and change nothing).
class PhaseParams {
 public:
  virtual int32_t GetMainObj(int32_t& out) const;
  virtual void SetMainObj(int32_t o) { (void)o; }
  virtual int32_t NParam() { return 0; }
  virtual void ParamName(int32_t p, std::string& out);
  virtual bool FindParmDef(int32_t p, SettingDef& out);
  virtual double ParamSign(int32_t p) {
    (void)p;
    return 1.0;
  }
  virtual void DeleteParam(int32_t p) { (void)p; }
  virtual void InitParamCurve(int32_t p, double v) { (void)p, (void)v; }
  virtual bool IsParamAnimated(int32_t p) const {
    (void)p;
    return false;
  }
  virtual void ScaleParamCurve(int32_t p, double f) { (void)p, (void)f; }
  virtual int32_t GetParamInt(int32_t p) const {
    (void)p;
    return 0;
  }
  virtual double GetParamDouble(int32_t p) const {
    (void)p;
    return 0.0;
  }
  virtual double GetParamAt(int32_t p, int32_t frame) const {
    (void)p, (void)frame;
    return 0.0;
  }
  virtual bool ParamHasKeyAt(int32_t p, int32_t frame) {
    (void)p, (void)frame;
    return false;
  }
  virtual void GetParamString(int32_t p, std::string& out);
  virtual int32_t GetParamObj(int32_t& out, int32_t p) const;
  virtual int32_t GetParamTracker(int32_t& out, int32_t p);
  virtual int32_t GetParamMesh(int32_t& out, int32_t p);
  virtual void SetParamInt(int32_t p, int32_t v) { (void)p, (void)v; }
  virtual void SetParamDouble(int32_t p, double v) { (void)p, (void)v; }
  virtual void SetParamKey(int32_t p, int32_t frame, double v) { (void)p, (void)frame, (void)v; }
  virtual void DeleteParamKeys(int32_t p, int32_t frame, int32_t flags) { (void)p, (void)frame, (void)flags; }
  virtual void SetParamString(int32_t p, const char* text) { (void)p, (void)text; }
  virtual void SetParamObj(int32_t p, int32_t o) { (void)p, (void)o; }
  virtual void SetParamTracker(int32_t p, int32_t t) { (void)p, (void)t; }
  virtual void SetParamMesh(int32_t p, int32_t m) { (void)p, (void)m; }
  // The node's tracker set.
  virtual int32_t TkNSelected() const { return 0; }
  virtual int32_t TkNthSelected(int32_t& out, int32_t i) const;
  virtual bool TkIsSelected(int32_t t) {
    (void)t;
    return false;
  }
  virtual void TkSetSelected(int32_t t, bool on) { (void)t, (void)on; }
  virtual void TkClearSelection() {}

 protected:
  ~PhaseParams() = default;
};

class PhaseNode : public SolveScene, public PhaseParams {
 public:
  explicit PhaseNode(SceneDoc* document = nullptr, int32_t phaseRow = -1) : doc(document), row(phaseRow) {}
  ~PhaseNode() override;

  // ---- identity, graph and life cycle ----
  // Fills a freshly created row with the kind's defaults.
  virtual void InitNew() {}
  // Adds the parameters an older row lacks; 1 when it added any.
  virtual int32_t UpgradeParams() { return 0; }
  virtual void KindName(std::string& out) = 0;
  virtual void Category(std::string& out) { out.clear(); }
  // The kind's parameter table for the scene's axis mode; answers its count.
  virtual int32_t GetParmTable(const SettingDef** table, int32_t axisMode);
  // Kind number 1..52; -1 for the views of the regular scene.
  virtual int32_t Kind() = 0;
  virtual void GetName(std::string& out) = 0;
  virtual void Describe(std::string& out) = 0;
  virtual RUID Ruid() = 0;
  virtual int32_t Row() { return row; }
  virtual bool IsRoot() = 0;
  virtual int32_t NumInputs() const = 0;
  // The node of input pin i, or null; the caller owns it.
  virtual std::unique_ptr<PhaseNode> Input(int32_t i) const = 0;
  // "Source" for pin 0, else "In" and the pin number.
  virtual void InputLabel(int32_t i, std::string& out);
  // Brings the node up to date; false when it (or an input) failed.
  virtual bool Solve() = 0;
  virtual bool IsSolved() = 0;
  // The kind's own work; false when it failed.
  virtual bool Run() { return true; }
  // Clears the row's solved flag and stored outputs (nothing without a row).
  virtual void ClearOutputs() {}
  virtual void ParamsChanged() {}

  // ---- panel callbacks ----
  virtual void OnButton(int32_t button) { (void)button; }
  virtual void OnPanelCommand(int32_t code) { (void)code; }

  SceneDoc* doc = nullptr;  // the scene document the node reads; null for a node over no document
  int32_t row = -1;  // the node's A_PHASE row; -1 for the views of the regular scene
};
