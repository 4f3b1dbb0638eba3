/*
 * Lets scripts hold lens solvers as values. Each wrapper keeps a counted pointer, so clones read
 * and change one shared solver. Attribute reads, writes and method calls go to the wrapper's own
 * hooks first and, when a hook returns false, on to the solver.
 */
#include "scripting/solverthing.h"

#include <cstdio>
#include <functional>

#include "lens/groovy.h"
#include "scripting/groovyscene.h"
#include "scripting/zvxmesh.h"

namespace {
// std::less gives a total order even for pointers to unrelated objects, which the built-in < does
// not promise.
int32_t Order(const void* a, const void* b) {
  return std::less<const void*>()(a, b) ? -1 : std::less<const void*>()(b, a) ? 1 : 0;
}
}  // namespace

ZvxSolverThing::ZvxSolverThing(KdvInterp* interp, int32_t object, QyLensSolver* solver, int32_t line)
    : KdvRef(interp, line), objIdx(object), solver_(solver) {
  ++solver_->refCount;
}

ZvxSolverThing::~ZvxSolverThing() {
  // The last wrapper takes the solver with it, so a pointer got from Solver() must not outlive the
  // wrappers.
  if (--solver_->refCount <= 0) delete solver_;
}

double ZvxSolverThing::Compare(KdvRef* other) {
  const auto* o = dynamic_cast<const ZvxSolverThing*>(other);
  // A value and its clone compare 0 because they share a solver; this branch uses the wrappers'
  // own addresses instead.
  if (!o) return Order(this, other);
  return Order(solver_, o->solver_);
}

void ZvxSolverThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "%s %p", TypeName(), static_cast<void*>(solver_));
}

void ZvxSolverThing::Describe(Str& out) {
  char d[kDescribeSize];
  Describe(d);
  out.Assign(d);
}

KdvRef* ZvxSolverThing::GetAttr(const char* name, int32_t line) {
  KdvHold out;
  if (OwnGetAttr(name, line, out)) return out.Detach();
  return solver_->GetAttr(Interp(), name, line).Detach();
}

int32_t ZvxSolverThing::SetAttr(const char* name, KdvRef* value, KdvRef*) {
  int32_t out = 0;
  // True means the name was handled, even with out at 0, so a value refused here is not offered to
  // the solver.
  if (OwnSetAttr(name, value, out)) return out;
  return solver_->SetAttr(name, value);
}

KdvRef* ZvxSolverThing::Call(const char* name, Tab<KdvRef*>& args, int32_t line) {
  return Call(name, args.Data(), args.Count(), line).Detach();
}

KdvHold ZvxSolverThing::Call(const char* name, KdvRef* const* args, int32_t argc, int32_t line) {
  KdvHold out;
  if (OwnCall(name, args, argc, line, out)) return out;
  return solver_->CallMethod(Interp(), name, args, argc, line);
}

ZvxGroovyThing::ZvxGroovyThing(KdvInterp* interp, int32_t object, Groovy* solver, int32_t line)
    : ZvxSolverThing(interp, object, solver, line) {}

// The cast is unchecked; it holds because the constructor accepts only a Groovy.
Groovy* ZvxGroovyThing::GroovySolver() const { return static_cast<Groovy*>(Solver()); }

KdvRef* ZvxGroovyThing::Clone() { return new ZvxGroovyThing(Interp(), objIdx, GroovySolver(), Line()); }

KdvRef* MakeSolverMesh(KdvInterp* interp, int32_t row, int32_t line) { return ZvxMakeMesh(interp, row, line); }

KdvHold NewGroovyThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line) {
  return KdvHold::Adopt(new ZvxGroovyThing(interp, object, new SceneGroovy(doc, object), line));
}
