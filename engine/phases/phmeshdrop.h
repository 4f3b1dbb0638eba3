// Phases that place the selected trackers on a mesh: the ray from the camera
// through each tracker's tracked position meets the mesh at its nearest point.
// The drop phase does it on every frame (per-frame paths), the seed phase on
// one frame (locked seeds, and the object solves from them).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"
#include "phases/phbase.h"
#include "scene/meshrow.h"

// The mesh at one frame, as both kinds cast into it.
class MeshDropPhase : public BasePhase {
 public:
  using BasePhase::BasePhase;

  // Reads mesh m at frame f: its vertices times its scale in mesh
  // coordinates, its faces, and the inverse of its world placement.
  void LoadDropMesh(int32_t m, int32_t f);
  // The world point where tracker t's camera ray at frame f meets the loaded
  // mesh; false when the tracker has no tracked position there or misses.
  bool DropTrackerOnMesh(int32_t t, int32_t f, Vector& out);
  // The ray parameter of the nearest hit of the world ray (o, unit d), or -1.
  // Faces with vertex numbers outside the mesh, degenerate faces and faces
  // with a non-finite vertex are never hit; a point on an edge is outside.
  double RayMeshHit(const Vector& o, const Vector& d) const;

  int32_t faceCount = 0, vertexCount = 0;
  std::vector<Vector> vertices;
  Vector scale{1, 1, 1};
  std::vector<MeshFace> faces;
  Transform worldToMesh;

 protected:
  // The selected trackers of the input when all are on one object, with
  // that object's shot range; false (logged) otherwise.
  bool Prepare(std::vector<int32_t>& trackers, int32_t& mesh, int32_t& first, int32_t& last);
};

// p0 the mesh, p1 fill gaps.
class DropOnMeshPhase : public MeshDropPhase {
 public:
  using MeshDropPhase::MeshDropPhase;
  int32_t Kind() override { return 29; }
  void KindName(std::string& out) override { out = "Drop onto Mesh"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override {
    out = "Drop selected trackers onto a mesh in 3D, producing mo-cap-style animated paths for the trackers.";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  int32_t UpgradeParams() override;
  bool Run() override;
};

// p0 the mesh, p1 the frame, p2 pegged, p3 solved.
class SeedFromMeshPhase : public MeshDropPhase {
 public:
  using MeshDropPhase::MeshDropPhase;
  int32_t Kind() override { return 36; }
  void KindName(std::string& out) override { out = "Seed From Mesh"; }
  void Category(std::string& out) override { out = "Tracker"; }
  void Describe(std::string& out) override {
    out = "Create seed coordinates for selected trackers by dropping them onto a mesh in 3D on a single frame ";
  }
  int32_t GetParmTable(const SettingDef** table, int32_t axisMode) override;
  void InitNew() override;
  void OnButton(int32_t button) override;
  bool Run() override;
  int32_t IsTrkSeed(int32_t t) const override;
  int32_t IsTrkPegged(int32_t t) const override;
  int32_t GetObjSolveMode(int32_t o) const override;
};
