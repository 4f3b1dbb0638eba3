// Script values of the lens solvers. Several values may share one solver (a
// copy shares it); the solver counts its wrappers and goes with the last one.
// A wrapper answers its own few names and hands every other attribute and
// method to the solver.
#pragma once

#include <cstdint>

#include "foundation/kdvalue.h"
#include "foundation/str.h"

class QyLensSolver;
class Groovy;
class SceneDoc;

class ZvxSolverThing : public KdvThing {
 public:
  // Keeps the solver (which must be non-null) and adds one to its count.
  ZvxSolverThing(KdvInterp* interp, int32_t object, QyLensSolver* solver, int32_t line);
  ~ZvxSolverThing() override;

  // A new wrapper of the same kind sharing the solver.
  virtual KdvRef Clone() const = 0;
  // Orders wrappers by their solvers' addresses: -1, 0 or 1. Other values
  // are ordered by their own addresses.
  int32_t Compare(const KdvThing& other) const;
  // The type name and the solver's address.
  void Describe(Str& out) const;
  // A new value, or null for an unknown name.
  KdvRef GetAttr(const char* name, int32_t line);
  // 1 when assigned, 0 for an unknown or read-only name or a wrong kind.
  int32_t SetAttr(const char* name, const KdvThing* value);
  // A new value or null; a name or argument count nobody takes is reported
  // as the script's run-time error.
  KdvRef Call(const char* name, KdvThing* const* args, int32_t argc, int32_t line);

  QyLensSolver* Solver() const { return solver_; }
  int32_t objIdx;

 protected:
  // The wrapper's own names, tried before the solver's.
  virtual bool OwnGetAttr(const char* name, int32_t line, KdvRef& out) {
    (void)name, (void)line, (void)out;
    return false;
  }
  virtual bool OwnSetAttr(const char* name, const KdvThing* value, int32_t& out) {
    (void)name, (void)value, (void)out;
    return false;
  }
  virtual bool OwnCall(const char* name, KdvThing* const* args, int32_t argc, int32_t line, KdvRef& out) {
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
  const char* TypeName() const override { return "ZvxGroovy"; }
  KdvRef Clone() const override;
  Groovy* GroovySolver() const;
};

// A mesh of the scene as a script value.
class ZvxMeshThing : public KdvThing {
 public:
  ZvxMeshThing(KdvInterp* interp, int32_t line, int32_t mesh) : KdvThing(interp, line), mesh(mesh) {}
  const char* TypeName() const override { return "ZvxMesh"; }
  KdvRef Clone() const;
  // Ordered by mesh row: -1, 0 or 1 (other values by address).
  int32_t Compare(const KdvThing& other) const;
  void Describe(Str& out) const;
  int32_t mesh;
};

// The camera object's "Groovy": a new grid solver on the object (a row of the
// scene's objects) wrapped for the script.
KdvRef NewGroovyThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line);
