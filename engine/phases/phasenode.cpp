// The defaults every node shares: identity texts and the parameters of a node
// without a row.
#include "phases/phasenode.h"

#include <string>

// The destructor of PhaseParams is protected and not virtual, so a node is deleted through
// PhaseNode or SolveScene.
PhaseNode::~PhaseNode() = default;

int32_t PhaseNode::GetParmTable(const SettingDef** table, int32_t axisMode) {
  (void)axisMode;
  // Clears the caller's pointer as well as answering 0, so a loop may test either one.
  if (table) *table = nullptr;
  return 0;
}

void PhaseNode::InputLabel(int32_t i, std::string& out) { out = i == 0 ? "Source" : "In" + std::to_string(i); }

// The -1 goes to out and to the result alike, so a caller may test the call itself.
int32_t PhaseParams::GetMainObj(int32_t& out) const { return out = -1; }
void PhaseParams::ParamName(int32_t p, std::string& out) { out = "Param" + std::to_string(p); }
bool PhaseParams::FindParmDef(int32_t p, SettingDef& out) {
  (void)p, (void)out;
  // False leaves out as the caller passed it.
  return false;
}
void PhaseParams::GetParamString(int32_t p, std::string& out) {
  (void)p;
  out.clear();
}
int32_t PhaseParams::GetParamObj(int32_t& out, int32_t p) const {
  (void)p;
  return out = -1;
}
int32_t PhaseParams::GetParamTracker(int32_t& out, int32_t p) {
  (void)p;
  return out = -1;
}
int32_t PhaseParams::GetParamMesh(int32_t& out, int32_t p) {
  (void)p;
  return out = -1;
}
int32_t PhaseParams::TkNthSelected(int32_t& out, int32_t i) const {
  (void)i;
  return out = -1;
}
