// Vertex-tracker links and triple links of a mesh, and the projection of mesh
// vertices into a camera's image. Links are sorted by (shot, vertex), one per
// (shot, vertex); triple links keep the order they were added in. Links whose
// vertex numbers lie outside the mesh are passed over by every reader.
#pragma once

#include <cstdint>
#include <memory>

#include "numeric/xform.h"
#include "scene/meshrow.h"

class SceneDoc;
class SolverLensEng;

namespace zv {

// ---- vertex-tracker links ----
int32_t NVLinks(const SceneDoc& doc, int32_t mesh);
VertexTrackerLink GetVLink(const SceneDoc& doc, int32_t mesh, int32_t n);
int32_t NTripleLinks(const SceneDoc& doc, int32_t mesh);
TripleLink GetTripleLink(const SceneDoc& doc, int32_t mesh, int32_t n);
void AddTripleLink(SceneDoc& doc, int32_t mesh, const TripleLink& k);
// The shot row links of a tracker use (its object's shot), -1 for none.
int32_t TrackerLinkShot(const SceneDoc& doc, int32_t tracker);
// exact: the index of link (shot, vertex) or -1; else that index when present,
// otherwise the index it would be inserted at.
int32_t FindMeshVLink(const SceneDoc& doc, int32_t mesh, int32_t shot, int32_t vertex, bool exact);
// The tracker linked to the vertex in the shot, or -1.
int32_t TrkVLink(const SceneDoc& doc, int32_t mesh, int32_t shot, int32_t vertex);
// Links the vertex to the tracker in the tracker's shot, replacing any link of
// the vertex in that shot.
void SetMeshVLink(SceneDoc& doc, int32_t mesh, int32_t vertex, int32_t tracker);
void RemoveMeshVLink(SceneDoc& doc, int32_t mesh, int32_t vertex, int32_t shot);
// Every link of the vertex and every triple link using it.
void RemoveVertexLinks(SceneDoc& doc, int32_t mesh, int32_t vertex);
// Every link and triple link of the shot, on one mesh or (mesh -1) on all.
void RemoveShotLinks(SceneDoc& doc, int32_t shot, int32_t mesh);
// Every link and triple link of the tracker on every mesh.
void RemoveTrackerLinks(SceneDoc& doc, int32_t tracker);
void DeleteVLinks(SceneDoc& doc, int32_t mesh);
// map: old tracker index to new, -1 deleted; trackers past the map are deleted.
void RemapLinkTrackers(SceneDoc& doc, const int32_t* map, int32_t mapLen);
// Moves each vertex linked in the shot onto its tracker's solved position.
void UpdateMeshFromLinks(SceneDoc& doc, int32_t mesh, int32_t shot, int32_t frame);

// ---- projection through a camera ----
// Mesh (or world, mesh -1) points into a camera's normalised image (u, v from
// -1 to 1, v down) or texture coordinates (s, t) = (u/2 + 1/2, 1/2 - v/2).
class CameraProjection {
 public:
  CameraProjection();
  ~CameraProjection();
  CameraProjection(const CameraProjection&) = delete;
  CameraProjection& operator=(const CameraProjection&) = delete;
  // rootPose: the camera's root object gives pose and shot (else the camera's
  // own pose); field of view, lens and anamorphic distance are the root's.
  // False when the camera or its shot is missing.
  bool Setup(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame, bool rootPose);
  // Camera-space point of a mesh vertex position (row-vector convention).
  Vector ToCamera(const Vector& p) const;
  // Normalised image point; false (out untouched) behind the camera for a
  // perspective shot.
  bool ProjectUV(const Vector& p, Point& uv, bool distort) const;
  // Texture coordinates; every point gives one (none skipped).
  Point ProjectST(const Vector& p, bool distort) const;
  bool spherical = false;
  bool poseValid = false;
  double fov = 0, aspect = 1, anaDist = 0;
  Transform meshToCam;

 private:
  Point PerspectiveUV(const Vector& c, bool distort) const;
  std::unique_ptr<SolverLensEng> lens_;
  Vector scale_{1, 1, 1};
};

// Front-projects the shot onto the mesh: every vertex's texture coordinate.
void ApplyCameraMap(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame);
// {s low, t low, s high, t high} of the undistorted texture positions.
void MeshImageBounds(SceneDoc& doc, int32_t mesh, int32_t camera, int32_t frame, double rect[4]);

}  // namespace zv
