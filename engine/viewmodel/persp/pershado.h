// The perspective view's shadows as numbers: which lights cast, which meshes
// catch and cast, the light matrices fitted to a catcher, the texture matrix
// of the projection back onto it, and the ground projections that flatten a
// caster onto z = 0. Matrices are column-major 4 x 4 floats.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "render/shadowtex.h"

class Perspect;
class SceneDoc;
class ParallelTaskPool;

// The built-in directional light, shining from (-0.5, 0.1, 1.0).
constexpr int32_t DEFAULT_LIGHT = -1;
Vector DefaultLightDirection();

// MESH_SHADOW bits: value 1 catches, value 2 casts.
enum : int32_t { MESH_SHADOW_CATCH = 1, MESH_SHADOW_CAST = 2 };
bool MeshCatchesShadows(const SceneDoc& doc, int32_t mesh);
bool MeshCastsShadows(const SceneDoc& doc, int32_t mesh);
double MeshShadowLevel(const SceneDoc& doc, int32_t mesh);

// The lights of a shadow pass: DEFAULT_LIGHT alone with no light or one
// hidden light, else the shown lights that cast shadows, in table order.
std::vector<int32_t> ChooseShadowLights(const SceneDoc& doc);

// out = a * b.
void MulMatrix4f(const float a[16], const float b[16], float out[16]);
// X, Y, Z and origin as the columns, (0, 0, 0, 1) as the last row.
void XformToMatrix4f(const Transform& t, float out[16]);

// Aims the point light L (origin kept) at the eight corners of the box lo..hi
// placed by R; corners gets their world positions.
void AimLightAtBox(const Vector& lo, const Vector& hi, const Transform& R, Transform& L, Vector corners[8]);
// One centring step of L over the kept corners; ext gets min A, max A, min B,
// max B measured before it. True when those were already centred.
bool CenterLightAim(int32_t iteration, const Vector corners[8], Transform& L, double ext[4]);

// The light transform a shadow map uses for a catcher of world placement R
// and box lo..hi: the built-in light, a directional light's own frame, or a
// point light aimed and centred (steps: centring steps run).
Transform ShadowLightXform(SceneDoc& doc, int32_t light, int32_t frame, double worldSize, const Transform& R,
                           const Vector& lo, const Vector& hi, bool& directional, int32_t* steps = nullptr);

// The light's matrices fitted to the catcher: with proj, the drawn mesh's
// model-view and the projection; without it, into mv the texture matrix of the
// projection times the drawn mesh's model-view. False when the meshes cannot
// be had.
bool ShadowMatrices(Perspect& view, int32_t light, int32_t mesh, int32_t catcher, int32_t frame, float mv[16],
                    float* proj);

// The matrix that flattens geometry onto z = 0 along the light; false when
// the light lies in the ground plane (nothing is drawn).
bool GroundShadowMatrix(SceneDoc& doc, int32_t light, int32_t frame, float S[16]);

// A light row as shadow textures see it (the built-in light for DEFAULT_LIGHT).
ShadowLight ShadowLightAt(SceneDoc& doc, int32_t light, int32_t frame);
// The shadow texture of a catcher from a light row (the mesh script method's call).
bool RenderShadowTexture(SceneDoc& doc, int32_t light, int32_t catcher, int32_t frame, int32_t resolution,
                         int32_t color, std::string* why = nullptr, ParallelTaskPool* pool = nullptr,
                         ShadowTexResult* result = nullptr);
