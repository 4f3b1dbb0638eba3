/*
 * Answers a solve run's questions from the document and passes message boxes and post-solve steps
 * on to the ask and step hooks, holding all three by reference, so they must outlive this object.
 */
#include "phases/runhooks.h"

#include "scene/doc.h"
#include "scene/solverlog.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "solver/trkextend.h"
#include "tracking/lights.h"

void DocSolveRunHooks::Log(const char* line) { SolverLogAppend(doc_, line); }
bool DocSolveRunHooks::Quiet() { return doc_.quietMode || doc_.batch_job; }
// Null when the run has no dialog; SolveAllPhases swaps its dialog in for the run and puts the
// previous one back.
SolveUiHook* DocSolveRunHooks::Dialog() { return doc_.solveUi.load(); }
void DocSolveRunHooks::Warn(const char* caption, const char* text) { ask_.Warn(caption, text); }
bool DocSolveRunHooks::AskOkCancel(const char* caption, const char* text) {
  return ask_.AskOkCancel(caption, text);
}
int32_t DocSolveRunHooks::ActiveObject() { return doc_.activeObject; }

// A row counts as locked when its LITE_TIMODE is an integer 2; the type is tested before the read,
// so a row without that cell is passed over. Modes 0, 2, 2 give {1, 2}.
std::vector<int32_t> DocSolveRunHooks::LockedLights() {
  std::vector<int32_t> locked;
  const int32_t n = doc_.GetSafeCount(A_LITE);
  for (int32_t l = 0; l < n; ++l)
    if (doc_.GetSafeType(A_LITE, l, LITE_TIMODE) == DT_INT && doc_.GetInt(A_LITE, l, LITE_TIMODE) == 2)
      locked.push_back(l);
  return locked;
}

// A light that cannot be solved keeps the position it had.
void DocSolveRunHooks::SolveLight(int32_t l) {
  Vector p;
  if (SolveLightPos(doc_, l, -1, p)) doc_.SetVector(p, A_LITE, l, LITE_POS);
}

int32_t DocSolveRunHooks::FlexCount() { return doc_.GetSafeCount(A_FLEX); }
void DocSolveRunHooks::SolveFlexes() { steps_.SolveFlexes(doc_); }

std::string DocSolveRunHooks::FlexName(int32_t f) {
  Str name;
  if (doc_.GetSafeType(A_FLEX, f, FLEX_NAME) == DT_STR) doc_.GetString(name, A_FLEX, f, FLEX_NAME);
  return name.Text();
}

// A flex with no stored error answers 0.0, the same as a perfect fit.
double DocSolveRunHooks::FlexError(int32_t f) {
  return doc_.GetSafeType(A_FLEX, f, FLEX_ERR) == DT_DBL ? doc_.GetDouble(A_FLEX, f, FLEX_ERR) : 0.0;
}

bool DocSolveRunHooks::ComputeTextures(std::atomic<int32_t>* cancel) {
  return steps_.ComputeTextures(doc_, cancel);
}

double DocSolveRunHooks::SolveIndividualTrackers(Crank& c) { return steps_.SolveIndividualTrackers(c); }

bool DocSolveRunHooks::ShutterWindow(int32_t shot, double& t0, double& t1) { return ShotShutterWindow(doc_, shot, t0, t1); }
