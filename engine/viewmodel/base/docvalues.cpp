/*
 * Answers each query by wrapping a table row in a typed reader and asking it for one attribute
 * with a fallback. Nothing is written or kept between calls, so an answer reflects the document at
 * that moment. The plain getters return the fallback for a missing value, which makes it look the
 * same as a stored one. The optional-valued getters go through ShotValue, which checks the stored
 * type first and can tell the two apart.
 */
#include "viewmodel/base/docvalues.h"

#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

// A text attribute of a row; empty where it holds no text.
template <class T>
std::optional<T> ShotValue(const SceneDoc& doc, int32_t shot, int32_t attr, int32_t type) {
  const ShotRow row(doc, shot);
  // Testing the type before reading is what separates a stored 0 from no value: a width stored as
  // DT_INT 0 comes back as 0, while an absent one, or one stored as DT_DBL, comes back empty.
  if (row.Type(attr) != type) return std::nullopt;
  return row.Value<T>(attr, type, T());
}

}  // namespace

int32_t ShotRowCount(const SceneDoc& doc) { return TableRows(doc, A_SHOT); }
// A range check only, so a row emptied by a deletion still passes; ShotRowExists tells whether the
// row holds a shot.
bool IsShotRow(const SceneDoc& doc, int32_t shot) { return shot >= 0 && shot < ShotRowCount(doc); }
bool ShotRowExists(const SceneDoc& doc, int32_t shot) { return RowExists(doc, A_SHOT, shot); }
int32_t ShotStartFrame(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Start(); }
int32_t ShotEndFrame(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).End(); }
double ShotImageAspect(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Aspect(0.0); }
double ShotShutterAngle(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Dbl(SHOT_SHUTTERANGLE, 0.0); }
double ShotShutterPhase(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Dbl(SHOT_SHUTTERPHASE, 0.0); }
int32_t ShotStereoEye(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Int(SHOT_STEREO, 0); }
bool ShotHasAlphaSequence(const SceneDoc& doc, int32_t shot) {
  return !SlotText(doc, A_SHOT, shot, SHOT_ALPHANAME).empty();
}
int32_t ShotPrepSubsample(const SceneDoc& doc, int32_t shot) { return ShotRow(doc, shot).Int(SHOT_PRESUB, 0); }

std::optional<double> ShotStabilizeMaxScale(const SceneDoc& doc, int32_t shot) {
  return ShotValue<double>(doc, shot, SHOT_GYRO_MAXSCL, DT_DBL);
}
std::optional<int32_t> ShotOutputWidth(const SceneDoc& doc, int32_t shot) {
  return ShotValue<int32_t>(doc, shot, SHOT_GYRO_OUTHRES, DT_INT);
}
std::optional<int32_t> ShotOutputHeight(const SceneDoc& doc, int32_t shot) {
  return ShotValue<int32_t>(doc, shot, SHOT_GYRO_OUTVRES, DT_INT);
}
std::optional<double> ShotOutputAspect(const SceneDoc& doc, int32_t shot) {
  return ShotValue<double>(doc, shot, SHOT_GYRO_OUTASP, DT_DBL);
}

std::vector<std::string> ShotPrepSetNames(const SceneDoc& doc, int32_t shot) {
  std::vector<std::string> out;
  const int32_t rows = TableRows(doc, A_PREPSET);
  // A preset that names no shot reads as -1 and so matches no valid shot row. Calling this with
  // shot -1 would collect exactly those presets.
  for (int32_t r = 0; r < rows; ++r)
    if (TableRow(doc, A_PREPSET, r).Int(PREPSET_SHOT, -1) == shot)
      out.push_back(SlotText(doc, A_PREPSET, r, PREPSET_NAME));
  return out;
}

ShotSetupShown ShotSetupShownOf(const SceneDoc& doc, int32_t shot) {
  const ShotRow row(doc, shot);
  ShotSetupShown s;
  s.interlace = row.Int(SHOT_INTLC, 0);
  s.vr360 = row.Int(SHOT_360VR, 0);
  s.hiRez = row.Int(SHOT_HIREZ, 0);
  s.superFilter = row.Int(SHOT_SUPVFILT, 0);
  s.sourceDepth = row.Int(SHOT_16BITSRC, 0);
  // The on/off settings are stored as integers, and here a value other than 0 counts as on.
  s.keepAlpha = row.Int(SHOT_KEEPALPHA, 0) != 0;
  s.matchFrameNumbers = row.Int(SHOT_MATCHFNO, 0) != 0;
  s.rollingShutter = row.Int(SHOT_ROLLENA, 0) != 0;
  s.alphaSequence = ShotHasAlphaSequence(doc, shot);
  s.rate = row.Dbl(SHOT_RATE, 0.0);
  return s;
}

int32_t SceneStoredPanel(const SceneDoc& doc) { return SceneRow(doc).Int(SCENE_CURPANEL, -1); }
std::string SceneCreatedText(const SceneDoc& doc) { return SceneSlotText(doc, SCENE_CTIME); }
std::string SceneModifiedText(const SceneDoc& doc) { return SceneSlotText(doc, SCENE_WTIME); }
std::string SceneExportType(const SceneDoc& doc) { return SceneSlotText(doc, SCENE_EXPTYPE); }

int32_t TrackerRowCount(const SceneDoc& doc) { return TableRows(doc, A_TRACKER); }

int32_t TrackerLinkRow(const SceneDoc& doc, int32_t t) {
  // The stored link is checked against the current row count, so callers may index with the result
  // once they have ruled out -1. With 5 trackers a link of 4 is kept and a link of 5 answers -1.
  const int32_t b = TrackerRow(doc, t).Link();
  return b >= 0 && b < TrackerRowCount(doc) ? b : -1;
}

double ObjectWorldSize(const SceneDoc& doc, int32_t o, double dflt) { return ObjAttrDouble(doc, o, OBJ_WLDSZ, dflt); }

MeshVertexLists MeshVertexListsOf(const SceneDoc& doc, int32_t mesh) {
  const MeshRow row(doc, mesh);
  MeshVertexLists l;
  l.normals = row.NormalCount() > 0;
  l.texCoords = row.TexCoordCount() > 0;
  l.colors = row.VertexColorCount() > 0;
  return l;
}

int32_t MeshRowCount(const SceneDoc& doc) { return TableRows(doc, A_MESH); }
