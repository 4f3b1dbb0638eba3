/*
 * Hands the whole placement request unchanged to the document's tracker access layer.
 */
#include "tracking/seedplace.h"

#include "tracking/trkaxs.h"

void PlaceSelTrkSeeds(SceneDoc& doc, int32_t frame, double factor, bool align) {
  Trk(doc).ScaleSelTrkSeeds(frame, factor, align);
}
