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
  int32_t NumInputs() const override { return 0; }
  std::unique_ptr<PhaseNode> Input(int32_t i) const override;
  bool Solve() override { return true; }
  bool IsSolved() override { return true; }

  // ---- scene queries (each one of the list), and the setters: programming
  // errors on a read-only view ----
#define ZV_LEAF_Q(ret, name, params) ret name params override;
#define ZV_LEAF_S(ret, name, params) ret name params override;
#define ZV_LEAF_B(ret, name, params) ret name params override;
#define ZV_LEAF_H(ret, name, params)
#define ZV_SCENE(how, by, ret, name, params, key, args, neutral) ZV_LEAF_##how(ret, name, params)
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE
#undef ZV_LEAF_Q
#undef ZV_LEAF_S
#undef ZV_LEAF_B
#undef ZV_LEAF_H

 protected:
  SceneDoc& Doc() const { return *doc; }
  // Rows of the tables (a node at that index).
  bool RowOk(int32_t table, int32_t r) const;
  bool ShotOk(int32_t s) const;
  bool ObjOk(int32_t o) const;
  bool TrkOk(int32_t t) const;
};

