// Shadow textures: a catcher mesh's texture holding where the shadows of the
// scene's casting meshes fall from one light, rendered with the fragment
// renderer from the light, and texture coordinates mapping each catcher
// vertex to its place in that image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class ParallelTaskPool;
class FragBuffer;

// The light view of a fit: the frame (light space to world) and the
// half-extents of the image (tangents for a point light, distances for a
// directional one).
struct ShadowLightView {
  Transform frame;
  double hx = 0, hy = 0;
  double nearDist = 0;
  int32_t steps = 0;  // refinement steps run
  bool centred = false;
};

// Steps of the fits over world positions. A point light looks along -Z of
// its frame; a directional light's Z points away from it, into the scene.
Transform AimPointLightView(const std::vector<Vector>& world, const Vector& light);
// One refinement; ext gets min x, max x, min y, max y of the angles measured
// before the step. True when those were centred within 1e-6.
bool RefinePointLightView(const std::vector<Vector>& world, int32_t iteration, Transform& frame, double ext[4]);
Transform AimDirLightView(const std::vector<Vector>& world, const Vector& light);
bool RefineDirLightView(const std::vector<Vector>& world, Transform& frame, double ext[4]);
// The whole fit: up to 12 (point) or 10 (directional) refinements.
ShadowLightView FitShadowLightView(const std::vector<Vector>& world, const Vector& light, bool directional);

// Image size of a fitted view for a resolution (pixels of the shorter side):
// a 5 % margin, the longer side rounded up to a multiple of 4.
void ShadowTextureSize(double hx, double hy, int32_t resolution, int32_t& width, int32_t& height, double& hxm,
                       double& hym);

// The projection of the light image: light-space point to fragment pixel
// (x right, y up from the last memory row) and depth (nearer is smaller).
struct ShadowProjection {
  bool directional = false;
  double sx = 1, sy = 1;  // 1 / half-extent across and up
  int32_t width = 0, height = 0;
  double nearDist = 0;
  // False for a point the perspective cannot take (behind or nearer than the near distance).
  bool Project(const Vector& p, double& px, double& py, double& depth) const;
  // Texture coordinates of the point (v = 0 at memory row 0).
  bool TexCoord(const Vector& p, double& u, double& v) const;
};

// Draws one mesh at the frame seen by the light view into buf.
bool RenderShadowMesh(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& lightFrame,
                      const ShadowProjection& proj, int32_t color, FragBuffer& buf);
// Writes the catcher's texture coordinates for the light view.
void SetShadowTexCoords(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& lightFrame,
                        const ShadowProjection& proj);

struct ShadowTexResult {
  int32_t width = 0, height = 0;
  ShadowLightView view;
};

// A light as the texture sees it: a point light's position, or a
// directional light's direction towards the light.
struct ShadowLight {
  Vector pos;
  bool directional = false;
};

// Renders the shadow texture of the catcher from the light at the frame
// (resolution: the shorter image side, 1 to 16384; color 0x00BBGGRR) and
// stores it, with the texture coordinates, in one undo step. False with the
// reason, and the catcher unchanged, for a catcher without vertices, a
// directional light without direction, a point light on the catcher, a
// view without extent, a resolution out of range or no memory. pool: the
// workers of the fragment renderer (null: the process-wide ones). The
// light row's form is viewmodel/persp/pershado.h's.
bool RenderShadowTexture(SceneDoc& doc, const ShadowLight& light, int32_t catcher, int32_t frame, int32_t resolution,
                         int32_t color, std::string* why = nullptr, ParallelTaskPool* pool = nullptr,
                         ShadowTexResult* result = nullptr);

constexpr int32_t kShadowTexMaxSide = 16384;
