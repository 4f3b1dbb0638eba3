/*
 * Gives scripts counted handles on lens solvers and plain row numbers for meshes. Each solver
 * wrapper adds one to the solver's count when built and takes it off when destroyed, so a clone
 * keeps the solver alive after the first wrapper goes. Attribute and method requests try the
 * wrapper's own names and then pass to the solver.
 */
#include "solver/solverthing.h"

#include <functional>

#include "lens/groovy.h"
#include "solver/groovyscene.h"

namespace {
int32_t Order(const void* a, const void* b) {
  // std::less gives a total order even for unrelated pointers, which a plain < does not promise.
  return std::less<const void*>()(a, b) ? -1 : std::less<const void*>()(b, a) ? 1 : 0;
}
}  // namespace

ZvxSolverThing::ZvxSolverThing(KdvInterp* interp, int32_t object, QyLensSolver* solver, int32_t line)
    : KdvThing(interp, line), objIdx(object), solver_(solver) {
  ++solver_->refCount;
}

ZvxSolverThing::~ZvxSolverThing() {
  if (--solver_->refCount <= 0) delete solver_;
}

int32_t ZvxSolverThing::Compare(const KdvThing& other) const {
  const auto* o = dynamic_cast<const ZvxSolverThing*>(&other);
  // Only another solver wrapper has a solver to compare by; two wrappers sharing one solver
  // compare equal below.
  if (!o) return Order(this, &other);
  return Order(solver_, o->solver_);
}

void ZvxSolverThing::Describe(Str& out) const { out.Format("%s %p", TypeName(), static_cast<void*>(solver_)); }

KdvRef ZvxSolverThing::GetAttr(const char* name, int32_t line) {
  KdvRef out;
  if (OwnGetAttr(name, line, out)) return out;
  return solver_->GetAttr(Interp(), name, line);
}

int32_t ZvxSolverThing::SetAttr(const char* name, const KdvThing* value) {
  int32_t out = 0;
  if (OwnSetAttr(name, value, out)) return out;
  return solver_->SetAttr(name, value);
}

KdvRef ZvxSolverThing::Call(const char* name, KdvThing* const* args, int32_t argc, int32_t line) {
  KdvRef out;
  if (OwnCall(name, args, argc, line, out)) return out;
  return solver_->CallMethod(Interp(), name, args, argc, line);
}

ZvxGroovyThing::ZvxGroovyThing(KdvInterp* interp, int32_t object, Groovy* solver, int32_t line)
    : ZvxSolverThing(interp, object, solver, line) {}

// The cast holds because the constructor accepts nothing but a Groovy and the base keeps that
// pointer.
Groovy* ZvxGroovyThing::GroovySolver() const { return static_cast<Groovy*>(Solver()); }

KdvRef ZvxGroovyThing::Clone() const {
  return KdvRef::Adopt(new ZvxGroovyThing(Interp(), objIdx, GroovySolver(), Line()));
}

KdvRef ZvxMeshThing::Clone() const { return KdvRef::Adopt(new ZvxMeshThing(Interp(), Line(), mesh)); }

int32_t ZvxMeshThing::Compare(const KdvThing& other) const {
  const auto* o = dynamic_cast<const ZvxMeshThing*>(&other);
  if (!o) return Order(this, &other);
  return mesh < o->mesh ? -1 : mesh > o->mesh ? 1 : 0;
}

void ZvxMeshThing::Describe(Str& out) const { out.Format("ZvxMesh %d", mesh); }

KdvRef NewGroovyThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line) {
  return KdvRef::Adopt(new ZvxGroovyThing(interp, object, new SceneGroovy(doc, object), line));
}
