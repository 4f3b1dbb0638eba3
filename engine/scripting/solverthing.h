// Script values of the lens solvers. Several values may share one solver (a
// copy shares it); the solver counts its wrappers and goes with the last one.
// A wrapper answers its own few names and hands every other attribute and
// method to the solver.
#pragma once

#include <cstdint>

#include "kodrel/interp.h"
#include "foundation/str.h"

class QyLensSolver;
class Groovy;
class SceneDoc;

class ZvxSolverThing : public KdvRef {
 public:
  // Keeps the solver (which must be non-null) and adds one to its count.
  ZvxSolverThing(KdvInterp* interp, int32_t object, QyLensSolver* solver, int32_t line);
  ~ZvxSolverThing() override;

  // A new wrapper of the same kind sharing the solver.
  KdvRef* Clone() override = 0;
  int32_t Kind() override { return VK_OBJECT; }
  // A value: evaluates to itself (as an argument or a stored variable).
  KdvRef* Eval() override { return ReturnSelf(); }
  // Orders wrappers by their solvers' addresses: -1, 0 or 1. Other values
  // are ordered by their own addresses.
  double Compare(KdvRef* other) override;
  double Compare(KdvRef& other) { return Compare(&other); }
  // The type name and the solver's address.
  void Describe(char* buffer) override;
  void Describe(Str& out);
  // A new value, or null for an unknown name.
  KdvRef* GetAttr(const char* name, int32_t line) override;
  // 1 when assigned, 0 for an unknown or read-only name or a wrong kind. The
  // solver changes in place: every copy shares it.
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  int32_t SetAttr(const char* name, KdvRef* value) { return SetAttr(name, value, nullptr); }
  // A new value or null; a name or argument count nobody takes is reported
  // as the script's run-time error.
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;
  KdvHold Call(const char* name, KdvRef* const* args, int32_t argc, int32_t line);

  QyLensSolver* Solver() const { return solver_; }
  int32_t objIdx;

 protected:
  // The wrapper's own names, tried before the solver's.
  virtual bool OwnGetAttr(const char* name, int32_t line, KdvHold& out) {
    (void)name, (void)line, (void)out;
    return false;
  }
  virtual bool OwnSetAttr(const char* name, KdvRef* value, int32_t& out) {
    (void)name, (void)value, (void)out;
    return false;
  }
  virtual bool OwnCall(const char* name, KdvRef* const* args, int32_t argc, int32_t line, KdvHold& out) {
    (void)name, (void)args, (void)argc, (void)line, (void)out;
    return false;
  }

 private:
  QyLensSolver* solver_;
};

// The grid solver's script value.
class ZvxGroovyThing : public ZvxSolverThing {
 public:
  ZvxGroovyThing(KdvInterp* interp, int32_t object, Groovy* solver, int32_t line);
  const char* TypeName() override { return "ZvxGroovy"; }
  KdvRef* Clone() override;
  Groovy* GroovySolver() const;
};

// The script value of a mesh row: the scripts' mesh wrapper.
KdvRef* MakeSolverMesh(KdvInterp* interp, int32_t row, int32_t line);

// The camera object's "Groovy": a new grid solver on the object (a row of the
// scene's objects) wrapped for the script.
KdvHold NewGroovyThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line);
