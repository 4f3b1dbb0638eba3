// The document's current-item hook served by the item handles, over the
// tracker layer's document hooks; the program's document hooks derive from it.
#pragma once

#include "tracking/trkaxs.h"

class ThingDocHooks : public TrackingDocHooks {
 public:
  int32_t CurrentThingObject(SceneDoc& doc) override;
};
