// The sequence writer's meshes: the shown meshes of a frame drawn at twice the
// picture's size into the writer's sample buffer, wireframe or solid, on any
// worker of the writer with private mesh caches.
#pragma once

#include <cstdint>

#include "shots/saveseq.h"

class SceneDoc;

// Writer hooks that answer everything from the hooks below them; a layer
// overrides the answers it gives itself.
class SaveSeqHooksOver : public SaveSeqHooks {
 public:
  explicit SaveSeqHooksOver(SaveSeqHooks& below) : below_(below) {}
  void DrawMeshes(ShotCacheTable& t, int32_t shot, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                  int32_t w, int32_t h) override {
    below_.DrawMeshes(t, shot, frame, solid, samples, rowLength, w, h);
  }
  ImgBuffer* BurnFrameInfo(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img) override {
    return below_.BurnFrameInfo(t, shot, frame, img);
  }
  void RenderRotoAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* img, int32_t mode) override {
    below_.RenderRotoAlpha(t, shot, frame, img, mode);
  }
  void SetGreenScreenAlpha(ShotCacheTable& t, int32_t shot, int32_t frame, ImgBuffer* src, ImgBuffer* dst,
                           int32_t combine) override {
    below_.SetGreenScreenAlpha(t, shot, frame, src, dst, combine);
  }
  bool IsFullFrameSpline(ShotCacheTable& t, int32_t shot) override { return below_.IsFullFrameSpline(t, shot); }

 protected:
  SaveSeqHooks& below_;
};

// Draws the camera's shown meshes at frame f into samples (2w x 2h of
// 0xAARRGGBB, rowLength a row, bottom row first). False when nothing could
// be drawn (no camera, or memory ran out).
bool DrawMeshSamples(SceneDoc& doc, int32_t camera, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                     int32_t w, int32_t h);

// The mesh drawing over the writer's hooks below (their other answers stay),
// made once over the first below given.
SaveSeqHooks& MeshSaveSeqForm(SaveSeqHooks& below);
