/*
 * Reads and edits a shot's skip flags, creating the list only when a first flag has to be set.
 */
#include "shots/skipframes.h"

#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// A list with any other element size counts as missing, so SetSkipFrame makes a new one.
bool HasByteList(const SceneDoc& doc, int32_t shot) {
  const NodeHdr* n = ShotRow(doc, shot).Attr(SHOT_SKIPFRAME);
  return n && n->Type() == DT_LIS && static_cast<const ListHdr*>(n)->Elem_Len() == 1;
}

}  // namespace

bool IsSkipFrame(const SceneDoc& doc, int32_t shot, int32_t frame) {
  return ShotRow(doc, shot).Skipped(frame);
}

void SetSkipFrame(SceneDoc& doc, int32_t shot, int32_t frame, bool skipped) {
  if (frame < 0) return;
  if (!HasByteList(doc, shot)) {
    if (!skipped) return;  // no list: nothing is skipped already
    ShotEdit(doc, shot).NewSkipList();
  }
  // A frame past the end already counts as not skipped, so clearing it must not grow the list.
  if (!skipped && frame >= ShotRow(doc, shot).ListCount(SHOT_SKIPFRAME)) return;
  ShotEdit(doc, shot).SetSkipped(frame, skipped);
}

void TruncateSkipFrames(SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0 || ShotRow(doc, shot).Type(SHOT_SKIPFRAME) != DT_LIS) return;
  if (ShotRow(doc, shot).ListCount(SHOT_SKIPFRAME) > frame) ShotEdit(doc, shot).TruncateSkips(frame);
}
