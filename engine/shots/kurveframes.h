// The curve editor's frames from the shot caches.
#pragma once

#include "imaging/kurvehist.h"

class SceneDoc;

// The frame of the active shot of a document (the application's document
// when none is given): mode 2 as the fetcher delivers it, other modes through
// the preprocessor without the curves. A new reference, or null.
class ShotKurveFrames final : public KurveFrameHooks {
 public:
  explicit ShotKurveFrames(SceneDoc* doc = nullptr) : doc_(doc) {}
  ImgBuffer* Frame(int mode, int frame) override;

 private:
  SceneDoc* doc_;
};
