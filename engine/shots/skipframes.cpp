#include "shots/skipframes.h"

#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

bool HasByteList(const SceneDoc& doc, int32_t shot) {
  if (doc.GetSafeType(A_SHOT, shot, SHOT_SKIPFRAME) != DT_LIS) return false;
  const auto* l = dynamic_cast<const ListHdr*>(doc.GetNode(A_SHOT, shot, SHOT_SKIPFRAME));
  return l && l->Elem_Len() == 1;
}

}  // namespace

bool IsSkipFrame(const SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0 || !HasByteList(doc, shot)) return false;
  const auto* l = dynamic_cast<const ListHdr*>(doc.GetNode(A_SHOT, shot, SHOT_SKIPFRAME));
  return frame < l->Count() && *static_cast<const uint8_t*>(l->Elem(frame)) != 0;
}

void SetSkipFrame(SceneDoc& doc, int32_t shot, int32_t frame, bool skipped) {
  if (frame < 0) return;
  if (!HasByteList(doc, shot)) {
    if (!skipped) return;  // no list: nothing is skipped already
    ShotEdit(doc, shot).NewSkipList();
  }
  if (!skipped && frame >= ShotRow(doc, shot).ListCount(SHOT_SKIPFRAME)) return;
  ShotEdit(doc, shot).SetSkipped(frame, skipped);
}

void TruncateSkipFrames(SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0 || doc.GetSafeType(A_SHOT, shot, SHOT_SKIPFRAME) != DT_LIS) return;
  if (ShotRow(doc, shot).ListCount(SHOT_SKIPFRAME) > frame) ShotEdit(doc, shot).TruncateSkips(frame);
}
