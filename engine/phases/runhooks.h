// The hooks of a solve run bound to the document it solves: the log, quiet
// and batch mode, the dialog of the run in progress (the document's), the
// message boxes through the ask hooks given, the active object, and the
// post-solve steps that work on the document (locked lights, flexes,
// textures, individual trackers) through the step hooks given, and the
// shots' shutter.
#pragma once

#include "solver/solverun.h"

class SceneDoc;

class DocSolveRunHooks final : public SolveRunHooks {
 public:
  DocSolveRunHooks(SceneDoc& doc, SolveAskHooks& ask, SolveStepHooks& steps) : doc_(doc), ask_(ask), steps_(steps) {}

  bool HasDocument() override { return true; }
  void Log(const char* line) override;
  bool Quiet() override;
  SolveUiHook* Dialog() override;
  void Warn(const char* caption, const char* text) override;
  bool AskOkCancel(const char* caption, const char* text) override;
  int32_t ActiveObject() override;
  std::vector<int32_t> LockedLights() override;
  void SolveLight(int32_t l) override;
  int32_t FlexCount() override;
  void SolveFlexes() override;
  std::string FlexName(int32_t f) override;
  double FlexError(int32_t f) override;
  bool ComputeTextures(std::atomic<int32_t>* cancel) override;
  double SolveIndividualTrackers(Crank& c) override;
  bool ShutterWindow(int32_t shot, double& t0, double& t1) override;

 private:
  SceneDoc& doc_;
  SolveAskHooks& ask_;
  SolveStepHooks& steps_;
};
