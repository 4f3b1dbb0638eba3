// Lights: the light rows of the scene and their accessors, and light
// positions worked out from rays through solved trackers, highlights on
// meshes and far trackers.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// One constraint of a light solve.
struct LightRayConstraint {
  Vector A, S, B;       // first, shared and second point (A: the direction for kind 4)
  double distance = 0;  // kind 2: from B towards A
  int32_t a = -1, shared = -1, b = -1;  // their trackers; shared -1 until a plane
  int32_t kind = 1;     // 1 line A-B, 2 distance along it, 3 plane A S B, 4 direction A
  int32_t frame = 0, ray = -1;  // where the record came from (planes join one frame's rays)
};

// The light's constraints at the frame (below 0: every frame of the active
// shot), in the order the solve reads them.
std::vector<LightRayConstraint> CollectLightConstraints(SceneDoc& doc, int32_t light, int32_t frame);
// The light's position (a far-away light: a direction as long as the active
// object's world size) from its rays; false, with out untouched, when they do
// not determine one. Reads the scene only.
bool SolveLightPos(SceneDoc& doc, int32_t light, int32_t frame, Vector& out);

class LiteAxs {
 public:
  explicit LiteAxs(SceneDoc& d) : doc(d) {}
  SceneDoc& doc;

  int32_t NLight() const;
  bool IsLight(int32_t l) const;
  // Appends a light named "Light%02d" with the first free number; its index.
  int32_t NewLight();
  void DeleteLight(int32_t l);
  void SetLightShown(int32_t l, int32_t on);
  void SetLightExportable(int32_t l, int32_t on);
  void SetLightShadows(int32_t l, int32_t on);
  void SetLightStaticColor(int32_t l, int32_t packed);
  // The illumination channels at the frame, clamped below at 0 only.
  Vector GetLightColor(int32_t l, int32_t frame);
  void SetLightColor(int32_t l, int32_t frame, const Vector& rgb);
  // 0x00BBGGRR; components above 1 give 255.
  int32_t GetLightColorRGB(int32_t l, int32_t frame);
  void SetLightColorRGB(int32_t l, int32_t frame, int32_t packed);
  bool IsLightColorAnimated(int32_t l) const;
  // The colour a swatch shows: the illumination at the frame when animated,
  // else the static colour.
  int32_t GetLightShownColor(int32_t l, int32_t frame);
  void SetLightShot(int32_t l, int32_t shot);
  // By the timing mode: solved at the frame, over all frames, or LITE_POS.
  Vector GetLightPos(int32_t l, int32_t frame);
  Transform GetLightXform(int32_t l, int32_t frame);

  // ---- rays (source, target, distance) ----
  int32_t RayCount(int32_t l) const;
  int32_t RaySource(int32_t l, int32_t r) const;
  int32_t RayTarget(int32_t l, int32_t r) const;
  double RayDistance(int32_t l, int32_t r) const;
  // Inserts a ray (-1, -1, 0) at index r of the three lists.
  void InsertRay(int32_t l, int32_t r);
  void DeleteRay(int32_t l, int32_t r);
  void SetRaySource(int32_t l, int32_t r, int32_t tracker);
  void SetRayTarget(int32_t l, int32_t r, int32_t tracker);
  void SetRayDistance(int32_t l, int32_t r, double d);
};
