/*
 * Presents a shot, and a matched stereo pair, to scripts as objects that read and change the
 * scene's tables and the shot's cached images. An object stands for a row, so each call fetches
 * the document, the shot cache table and the script's frame anew. Attribute names are tried
 * against the computed ones first, then, for a shot, the user's own, then the columns of
 * kShotAttrs or kStereoAttrs. Shot methods go from Invoke to WriteCall, which makes the lens maps,
 * colour cubes and preset files, and what neither takes goes to ZvxThing. Changes to a shot's
 * files or aspect must follow a set order, since later steps read what the reload or update
 * produced.
 */
#include "scripting/zvxprep.h"
#include "scripting/zvxshot.h"

#include "scripting/zvxblip.h"
#include "scripting/zvxspline.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "features/blipassign.h"
#include "imageio/reader.h"
#include "kodrel/kdvcancel.h"
#include "lens/gridrect.h"
#include "scene/doc.h"
#include "geoh/geohops.h"
#include "scene/map3d.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scene/shotstereo.h"
#include "scene/timeshift.h"
#include "imaging/image.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "scene/prepset.h"
#include "scripting/zvxargs.h"
#include "scripting/zvximage.h"
#include "scripting/zvxscene.h"
#include "scripting/zvxwrap.h"
#include "shots/colorcube.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "shots/uvmap.h"
#include "shots/vozurdr.h"
#include "tracking/gyro.h"
#include "tracking/stereogeom.h"
#include "tracking/shotrect.h"
#include "shots/skipframes.h"

// Each row ties a script name to flags and a shot column. The fourth value picks one element of a
// list column, as bigBlipSize is element 0 of SHOT_BLIPAR; -1 stands for the column as a whole.
// The row with the null name ends the table, so new rows go above it. "nm" is read-only here, yet
// a string can be assigned to it, because WriteAttr deals with that before it turns to the table.
const AttrDesc kShotAttrs[] = {
    // identity
    {"nm", ATTR_READONLY, SHOT_NAME, -1, -1},
    {"stereoType", 0, SHOT_STEREO, -1, -1},
    {"uniqueID", ATTR_READONLY, SHOT_RUID, -1, -1},
    // frames and timing
    {"start", 0, SHOT_START, -1, -1},
    {"stop", 0, SHOT_END, -1, -1},
    {"rate", 0, SHOT_RATE, -1, -1},
    {"frameCount", 0, SHOT_FRAMECNT, -1, -1},
    {"biastime", 0, SHOT_BIASTIME, -1, -1},
    {"interlace", 0, SHOT_INTLC, -1, -1},
    {"handHeld", 0, SHOT_HANDHELD, -1, -1},
    {"syncCode", 0, SHOT_SYNC, -1, -1},
    {"matchFrameNumbers", 0, SHOT_MATCHFNO, -1, -1},
    {"shutterAngle", 0, SHOT_SHUTTERANGLE, -1, -1},
    {"shutterPhase", 0, SHOT_SHUTTERPHASE, -1, -1},
    {"enableRolling", 0, SHOT_ROLLENA, -1, -1},
    {"rollingShutter", 0, SHOT_ROLLFRAC, -1, -1},
    // image format
    {"rawBackPlateWidth", 0, SHOT_PLATEW, -1, -1},
    {"processFormat", 0, SHOT_16BITSRC, -1, -1},
    {"storeFormat", 0, SHOT_16BITOUT, -1, -1},
    {"squeeze", 0, SHOT_SQEZ, -1, -1},
    {"queueLength", 0, SHOT_QLEN, -1, -1},
    {"hiRezFactor", 0, SHOT_HIREZ, -1, -1},
    {"alphaLevels", 0, SHOT_ALFLEV, -1, -1},
    {"rangeAdjust", 0, SHOT_RANGEADJ, -1, -1},
    {"keepAlpha", 0, SHOT_KEEPALPHA, -1, -1},
    {"savedWidth", 0, SHOT_IMGWIDTH, -1, -1},
    {"savedHeight", 0, SHOT_IMGHEIGHT, -1, -1},
    {"decimate", 0, SHOT_FRAMESTEP, -1, -1},
    // tracking
    {"trackerFilterType", 0, SHOT_SUPVFILT, -1, -1},
    {"liTracking", 0, SHOT_LIMATCH, -1, -1},
    {"doCorners", 0, SHOT_CORNERS, -1, -1},
    {"isSurvey", 0, SHOT_SURVEY, -1, -1},
    // outputs
    {"renderFile", 0, SHOT_RENDER_FILE, -1, -1},
    {"renderSettings", 0, SHOT_RENDER_SET, -1, -1},
    {"renderCompression", 0, SHOT_RENDER_COMPR, -1, -1},
    {"renderReady", 0, SHOT_RENDER_READY, -1, -1},
    {"batchMode", 0, SHOT_RENDER_READY, -1, -1},
    {"previewFile", 0, SHOT_PREVIEW_FILE, -1, -1},
    {"previewSettings", 0, SHOT_PREVIEW_SET, -1, -1},
    {"previewCompression", 0, SHOT_PREVIEW_COMPR, -1, -1},
    {"uvMapFileName", 0, SHOT_UVMAP_FILE, -1, -1},
    {"undistortSequence", 0, SHOT_UVSEQ_UNDIST_FILE, -1, -1},
    {"redistortSequence", 0, SHOT_UVSEQ_REDIST_FILE, -1, -1},
    // hierarchy and lens flow
    {"geoChannel", 0, SHOT_GEOHCHAN, -1, -1},
    {"geoAlphaPolarity", 0, SHOT_SETTING116, -1, -1},
    {"lensflowState", 0, SHOT_TEXT121, -1, -1},
    // green-screen keying
    {"bgEnable", 0, SHOT_SCNENA, -1, -1},
    {"bgLuma", 0, SHOT_SCNLUMA, -1, -1},
    {"bgChroma", 0, SHOT_SCNCHROMA, -1, -1},
    {"bgHue", 0, SHOT_SCNHUE, -1, -1},
    {"bgHueTolerance", 0, SHOT_SCNHUETOL, -1, -1},
    {"bgRadius", 0, SHOT_SCNRAD, -1, -1},
    {"bgCoverage", 0, SHOT_SCNCOV, -1, -1},
    // blip detection, elements of the blip parameters
    {"bigBlipSize", 0, SHOT_BLIPAR, 0, -1},
    {"smallBlipSize", 0, SHOT_BLIPAR, 1, -1},
    {"bigBlipDensity", 0, SHOT_BLIPAR, 8, -1},
    {"smallBlipDensity", 0, SHOT_BLIPAR, 9, -1},
    {"edgeSize", 0, SHOT_BLIPAR, 10, -1},
    {"edgeThreshold", 0, SHOT_BLIPAR, 11, -1},
    {"edgeContrast", 0, SHOT_BLIPAR, 12, -1},
    {"edgeMinLength", 0, SHOT_BLIPAR, 13, -1},
    {"edgeIntersect", 0, SHOT_BLIPAR, 14, -1},
    {"edgeIntersectMargin", 0, SHOT_BLIPAR, 15, -1},
    {"edgeCutoff", 0, SHOT_BLIPAR, 16, -1},
    {"edgeUsable", 0, SHOT_BLIPAR, 17, -1},
    {"edgeCurvature", 0, SHOT_BLIPAR, 18, -1},
    {"edgeSharpness", 0, SHOT_BLIPAR, 19, -1},
    {"edgeSaturated", 0, SHOT_BLIPAR, 20, -1},
    // neural-network blip detection
    {"nnModel", 0, SHOT_NNMODEL, -1, -1},
    {"nnTileWidth", 0, SHOT_NNTILEW, -1, -1},
    {"nnTileHeight", 0, SHOT_NNTILEH, -1, -1},
    {"nnTilesPerBatch", 0, SHOT_NNTILEBATCH, -1, -1},
    {"nnMinAmplitude", 0, SHOT_NNMINAMP, -1, -1},
    {"nnMinContrast", 0, SHOT_NNSETTING, -1, -1},
    {"nnBlipDensity", 0, SHOT_NNDENSITY, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

// Modes, values and weights are three runs of six columns in the same order, so one offset ties
// them together: vergence is offset 3 in SHOT_STMODE0, SHOT_STGEOM0 and SHOT_STWEIGHT0. All the
// values but distance carry ATTR_ANGLE.
const AttrDesc kStereoAttrs[] = {
    {"dominance", 0, SHOT_STDOMIN, -1, -1},
    {"distanceMode", 0, SHOT_STMODE0 + 0, -1, -1},
    {"directionMode", 0, SHOT_STMODE0 + 1, -1, -1},
    {"elevationMode", 0, SHOT_STMODE0 + 2, -1, -1},
    {"vergenceMode", 0, SHOT_STMODE0 + 3, -1, -1},
    {"tiltMode", 0, SHOT_STMODE0 + 4, -1, -1},
    {"rollMode", 0, SHOT_STMODE0 + 5, -1, -1},
    {"distance", 0, SHOT_STGEOM0 + 0, -1, -1},
    {"direction", ATTR_ANGLE, SHOT_STGEOM0 + 1, -1, -1},
    {"elevation", ATTR_ANGLE, SHOT_STGEOM0 + 2, -1, -1},
    {"vergence", ATTR_ANGLE, SHOT_STGEOM0 + 3, -1, -1},
    {"tilt", ATTR_ANGLE, SHOT_STGEOM0 + 4, -1, -1},
    {"roll", ATTR_ANGLE, SHOT_STGEOM0 + 5, -1, -1},
    {"distanceWeight", 0, SHOT_STWEIGHT0 + 0, -1, -1},
    {"directionWeight", 0, SHOT_STWEIGHT0 + 1, -1, -1},
    {"elevationWeight", 0, SHOT_STWEIGHT0 + 2, -1, -1},
    {"vergenceWeight", 0, SHOT_STWEIGHT0 + 3, -1, -1},
    {"tiltWeight", 0, SHOT_STWEIGHT0 + 4, -1, -1},
    {"rollWeight", 0, SHOT_STWEIGHT0 + 5, -1, -1},
    {nullptr, 0, 0, -1, -1},
};

namespace zvx {
// A pair has no table of its own: its object stands on the left shot's row in A_SHOT.
const ZvxClass StereoShot{"ZvxStereoShot", "ZvxStereoShot %d", VK_OBJECT, ZVX_CMP_INDEXES, A_SHOT, ZVX_DEL_NONE};
}  // namespace zvx

namespace {

using zvxargs::Is;
using zvxargs::RoundInt;
using zvxargs::Num;


// 1 when the point (u, v) lies inside the spline's outline at the frame:
// outside its bounding box the outline's outside value (1 for an inverted
// one), inside it the winding number decides. A spline without an outline
// there gives its outside value.
int32_t InsideSplineOutline(SceneDoc& doc, int32_t shot, int32_t spline, int32_t f, double u, double v) {
  BlipOutline out;
  // The column's type is tested before it is read, so a row without an integer there counts as not
  // inverted.
  const bool inverted = doc.GetSafeType(A_SPLINE, spline, SPLINE_INVERT) == DT_INT &&
                        doc.GetInt(A_SPLINE, spline, SPLINE_INVERT) != 0;
  // Without an outline nothing in out can be relied on, so the answer comes from the spline's own
  // invert setting.
  if (!CurrentBlipHooks().SplineOutline(doc, spline, f, 0.001, out)) return inverted ? 1 : 0;
  const int32_t outside = out.inverse ? 1 : 0;
  // The point is brought to the outline's units before any comparison, and only u takes the shot's
  // aspect: u = 0.5 with aspect 1.5 and xscale 2 gives x = 1.5.
  const double x = u * ShotRow(doc, shot).Aspect(1) * out.xscale, y = v * out.yscale;
  // Spares the winding count for points that cannot be inside. A point exactly on the box edge
  // goes on to that count.
  if (x < out.xmin || x > out.xmax || y < out.ymin || y > out.ymax) return outside;
  // The outline is stored as x, y pairs, so 8 numbers make 4 points.
  const int32_t n = static_cast<int32_t>(out.xy.size() / 2);
  // A winding number other than 0 means inside, whatever its sign. For an inverted outline outside
  // is 1, so an inside point gives 1 - 1 = 0.
  return WindingNumber(x, y, out.xy.data(), n) != 0 ? 1 - outside : outside;
}

}  // namespace

KdvRef* ZvxMakeShot(KdvInterp* in, int32_t row, int32_t ln) { return new ZvxShotThing(in, row, ln); }

ZvxShotThing::ZvxShotThing(KdvInterp* in, int32_t row, int32_t ln) : ZvxThing(in, ln, zvx::Shot, 1, row) {}

// Names computed here are tried first, then user attributes, then the table. Related items come
// back as new objects built on this row, and null stands for one that does not exist.
KdvRef* ZvxShotThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t s = Row();
  const int32_t f = interp->ScriptFrame();
  // related items
  if (Is(name, "obj")) return new ZvxShotObjListThing(interp, ln, s);
  if (Is(name, "spline")) return new ZvxShotSplineListThing(interp, s, ln);
  if (Is(name, "blip")) return new ZvxBlipListThing(interp, s, ln);
  if (Is(name, "cam")) {
    const int32_t c = ShotCameraObject(doc, s);
    // A shot without a camera gives null rather than an item on row -1.
    return c >= 0 ? ZvxMakeItem(interp, A_OBJECT, c, ln) : nullptr;
  }
  // metastr and metanum share one class; the last argument, 0 or 1, tells them apart.
  if (Is(name, "metastr")) return new ZvxShotMetaThing(interp, ln, s, 0);
  if (Is(name, "metanum")) return new ZvxShotMetaThing(interp, ln, s, 1);
  if (Is(name, "live")) return new ZvxPrepSetThing(interp, A_SHOT, s, ln);
  if (Is(name, "preset")) return new ZvxShotPrepListThing(interp, ln, s);
  if (Is(name, "stereo") || Is(name, "left") || Is(name, "right")) {
    // A shot without a matched partner gives null for all three names. For a matched one the pair
    // object is built on the left row, whichever of the two shots was asked.
    if (!IsMatchedStereoPair(doc, s)) return nullptr;
    const int32_t l = StereoLeftShot(doc, s), r = StereoRightShot(doc, s);
    if (Is(name, "stereo")) return new ZvxStereoShotThing(interp, l, ln);
    return ZvxMakeItem(interp, A_SHOT, Is(name, "left") ? l : r, ln);
  }
  // file names
  if (Is(name, "imageName") || Is(name, "alphaImageName")) {
    Str out;
    // With a negative script frame there is no file to name, and the script gets an empty string.
    if (f >= 0) {
      if (Is(name, "imageName")) ShotFrameFileName(table, s, f, out);
      else ShotAlphaFrameFileName(table, s, f, out);
    }
    return NewStringThing(interp, out.Text(), ln);
  }
  if (Is(name, "alphaName")) {
    Str out = ShotRow(doc, s).AlphaName();
    return NewStringThing(interp, out.Text(), ln);
  }
  // numbers
  const int32_t interlace = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  if (Is(name, "aspect")) return Num(interp, ShotRow(doc, s).Aspect(1), ln);
  if (Is(name, "aspectSrc")) return Num(interp, ShotRow(doc, s).Dbl(SHOT_SRCASP, 1), ln);
  if (Is(name, "aspectRef")) return Num(interp, ShotRow(doc, s).Dbl(SHOT_REFASP, 1), ln);
  if (Is(name, "is16Bit")) {
    // The depth code of the frame as fetched; -1 when none comes back.
    ImgBuffer* img = f >= 0 ? FetchShotFrameAt(table, s, f) : nullptr;
    int32_t depth = -1;
    if (img) {
      ImgFormatDesc desc{};
      // A frame whose format cannot be described also leaves the answer at -1. The fetched image
      // is released either way.
      if (img->DescribeFormat(&desc, nullptr, nullptr)) depth = desc.depth;
      img->Release();
    }
    return Num(interp, depth, ln);
  }
  if (Is(name, "pixasp")) {
    const int32_t w = ShotImageWidth(table, s), h = ShotImageHeight(table, s);
    // The shot's aspect divided by the image's: aspect 1.5 on 1200 by 1000 pixels gives 1.5 * 1000
    // / 1200 = 1.25. A width of 0 answers 0 instead of dividing by it.
    return Num(interp, w > 0 ? ShotRow(doc, s).Aspect(1) * h / w : 0, ln);
  }
  if (Is(name, "width")) return Num(interp, ShotImageWidth(table, s), ln);
  if (Is(name, "height")) return Num(interp, ShotImageHeight(table, s), ln);
  if (Is(name, "length")) {
    const int32_t n = ShotRow(doc, s).FrameCount();
    // Interlace codes 1 and 2 count each frame twice, so 100 frames have a length of 200; with the
    // other codes the length is 100.
    return Num(interp, interlace == 1 || interlace == 2 ? 2 * n : n, ln);
  }
  if (Is(name, "frameFirstOffset")) return Num(interp, ShotReaderFirstNumber(table, s), ln);
  if (Is(name, "frameMatchOffset"))
    return Num(interp, ShotRow(doc, s).Int(SHOT_MATCHFNO, 0) ? ShotReaderFirstNumber(table, s) : 0, ln);
  if (Is(name, "frameUIOffset")) return Num(interp, ShotFirstFrameNumber(table, s), ln);
  if (Is(name, "rawWidth")) return Num(interp, ShotReaderWidth(table, s), ln);
  if (Is(name, "rawHeight")) return Num(interp, ShotReaderHeight(table, s), ln);
  if (Is(name, "rawLength")) {
    ShotCacheRef rec = table.At(s);
    // The record and its reader are both tested first, since a shot may have neither; the answer
    // is then a fixed 10.
    return Num(interp, rec && rec->reader ? ShotReaderRawFrameCount(table, s) : 10, ln);
  }
  if (Is(name, "actualLength")) return Num(interp, ShotReaderFrameCount(table, s), ln);
  if (Is(name, "parity")) return Num(interp, interlace == 2 || interlace == 4 ? 1 : 0, ln);
  // Both names give the same number. With paddings of 0.1 and 0.05, a plate of 36 and no squeeze
  // it is 1.15 * 36 = 41.4.
  if (Is(name, "backPlateWidth") || Is(name, "effBackPlateWidth"))
    // The padded plate width, with settings a shot has not been given read as
    // no padding and no squeeze.
    return Num(interp,
               (1 + ShotRow(doc, s).Dbl(SHOT_PREPADL, 0) + ShotRow(doc, s).Dbl(SHOT_PREPADR, 0)) *
                   ShotRow(doc, s).Dbl(SHOT_PLATEW, 0) * ShotRow(doc, s).Dbl(SHOT_SQEZ, 1),
               ln);
  if (Is(name, "skipFrame")) {
    return Num(interp, IsSkipFrame(doc, s, f) ? 1 : 0, ln);
  }
  if (Is(name, "readerType")) {
    ShotCacheRef rec = table.At(s);
    // The code packs up to four characters, lowest byte first: 0x6261 reads as "ab". Without a
    // reader the 48 yields the text "0".
    const uint32_t code = rec && rec->reader ? static_cast<uint32_t>(rec->reader->ReaderKind()) : 48u;
    // Five zeroed bytes leave a terminator behind even a full four-character code.
    char text[5] = {};
    for (int32_t k = 0; k < 4; ++k) {
      const char c = static_cast<char>((code >> (8 * k)) & 255);
      if (!c) break;
      text[k] = c;
    }
    return NewStringThing(interp, text, ln);
  }
  KdvHold user;
  // User attributes come before the table, so one that shares a column's name hides that column.
  // Detach hands the value to the caller; otherwise the holder would release it on return.
  if (KdvGetUserAttr(*interp, name, A_SHOT, s, SHOT_UATTR, user)) return user.Detach();
  return KdvGetTableAttr(*interp, name, kShotAttrs, ln, A_SHOT, s);
}

// Answers 1 when the assignment has been dealt with, which includes a refusal already reported
// here, and 0 when the value cannot be assigned.
int32_t ZvxShotThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  SceneDoc& doc = *Doc();
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t s = Row();
  if (!value) return 0;  // the assignment reports "Can't assign to this object"
  Str text;
  // A value that is no string fails the test and goes on to the user attributes and the table. The
  // same holds for the other names below when the value is of the wrong kind.
  if (Is(name, "nm") && KdvStringOf(value, text)) {
    ShotEdit(doc, s).SetName(text.Text());
    // The reload has to stand between the new name and the frame count, or the count would still
    // be that of the earlier images.
    table.ReloadAllShots();
    // A failed read must not store a negative count. With 0 frames the end becomes -1, one before
    // the first frame; with 100 it becomes 99.
    const int32_t n = std::max(ShotReaderFrameCount(table, s), 0);
    ShotEdit(doc, s).SetFrameCount(n);
    ShotEdit(doc, s).SetEnd(n - 1);
    // The objects' paths and fields of view over the new range.
    for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
      // Several objects can belong to one shot, so the whole object table is walked and the others
      // are passed over.
      if (GetObjShot(doc, o) != s) continue;
      FillObjPathFromKeys(doc, o, true, false);
      FillObjFovFromKeys(doc, o, true, false);
      // The path count is read after the first fills, so the second pair runs only for objects
      // that hold a path by then.
      if (ObjectRow(doc, o).PathCount() > 0) {
        FillObjPathFromKeys(doc, o, false, false);
        FillObjFovFromKeys(doc, o, false, false);
      }
    }
    return 1;
  }
  if (Is(name, "alphaName") && KdvStringOf(value, text)) {
    ShotEdit(doc, s).SetAlphaName(text.Text());
    // Only this shot is reloaded, whereas a new image name above reloads them all.
    table.ReloadShot(s);
    return 1;
  }
  if (Is(name, "aspect") && value->Kind() == VK_NUMBER) {
    const double aspect = value->ToDouble();
    // Tested before anything is written. The 1 returned after the error keeps the caller from
    // reporting the same assignment a second time.
    if (const char* why = ShotEdit::AspectRefusal(aspect)) {
      KdvRuntimeError(interp, interp->line, why);  // the shot keeps its aspect
      return 1;
    }
    // Must be read before the new aspect is stored: the splines are rescaled from this value to
    // the new one, and it could not be recovered afterwards. The rescaling comes last, once the
    // shot's derived aspects are up to date.
    const double oldAspect = ShotRow(doc, s).Aspect(1);
    ShotEdit(doc, s).SetRefAspect(aspect);
    UpdateShotAspects(table, s, 0);
    CurrentShotSetupHooks().RescaleSplinesForAspect(doc, s, oldAspect);
    return 1;
  }
  if (Is(name, "skipFrame") && value->Kind() == VK_NUMBER) {
    const int32_t f = interp->ScriptFrame();
    // A frame flag needs a frame, so with a negative script frame the assignment is refused.
    if (f < 0) return 0;
    SetSkipFrame(doc, s, f, RoundInt(value->ToDouble()) != 0);
    return 1;
  }
  // The value is offered to the user attributes only when this shot has one by that name or one is
  // defined for shots. Other names, and those the user attributes do not accept, go to the table.
  if (KdvFindUserAttr(*interp, A_SHOT, s, SHOT_UATTR, name) >= 0 || KdvFindUserAttrDef(*interp, A_SHOT, name) >= 0)
    if (KdvSetUserAttr(*interp, name, value, A_SHOT, s, SHOT_UATTR)) return 1;
  return KdvSetTableAttr(*interp, value, name, kShotAttrs, A_SHOT, s);
}

// A method is matched by its name together with its argument count and kinds. A known name with
// other arguments mostly matches nothing here and ends in ZvxThing::Invoke. Methods that only act
// return null.
KdvRef* ZvxShotThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t s = Row();
  const int32_t f = interp->ScriptFrame();
  const int32_t n = args.Count();
  if (n == 0) {
    if (Is(name, "Flush")) {
      table.ReloadShot(s);
      return nullptr;
    }
    if (Is(name, "RegenAspect")) {
      UpdateShotAspects(table, s, 0);
      return nullptr;
    }
    if (Is(name, "Validate")) {
      // The stale frames are this shot's alone, but the mesh flush that follows takes the document
      // and so reaches beyond the shot.
      FlushShotStaleFrames(table, s, true);
      ::FlushMeshCaches(doc);
      return nullptr;
    }
    if (Is(name, "NewGeoH")) {
      // A negative script frame counts as frame 0 here, so the object can be made even when the
      // script has no current frame.
      const int32_t o = CreateGeoHObj(doc, s, std::max(f, 0), -1, -1, false);
      if (o < 0) {
        KdvRuntimeError(interp, line, "NewGeoH: the shot has no camera");
        return nullptr;
      }
      return ZvxMakeItem(interp, A_OBJECT, o, ln);
    }
    if (Is(name, "FlushDiskCache")) {
      FlushShotDiskCache(table, s);
      return nullptr;
    }
    if (Is(name, "ResetPreset")) {
      ResetShotPreprocessing(doc, s);
      return nullptr;
    }
    if (Is(name, "ResetStabilizer")) {
      InitShotStabParams(doc, s, false);
      return nullptr;
    }
    if (Is(name, "MetaCount")) return Num(interp, f >= 0 ? ShotFrameMetaCount(table, s, f) : 0, ln);
    if (Is(name, "Render")) return Num(interp, CurrentZvxSceneHooks().RenderShot(doc, s), ln);
  }
  if (n == 1 && Is(name, "Image")) {
    // Read-only: the frame as the cache holds it.
    ImgBuffer* img = f >= 0 ? FetchShotFrameAt(table, s, f) : nullptr;
    // The object takes over the fetched reference, so there is no release here. When no frame can
    // be had, the script still gets an image object, one built on a null buffer.
    return new ZvxImageThing(interp, ln, img, true);
  }
  // The mask 14 is 8 + 4 + 2, and the lowest bit holds the direction: an argument of 1 makes it
  // 15, and other numbers leave 14.
  if (n == 1 && Is(name, "AdjustTrackers") && args[0] && args[0]->Kind() == VK_NUMBER) {
    // Every stage of the warp; 1 goes back from the processed image to the source.
    ApplyShotWarpToTrackers(doc, s, 14 | (RoundInt(args[0]->ToDouble()) == 1 ? 1 : 0));
    return nullptr;
  }
  if (n == 1) {
    KdvRef* a = args[0];
    Str key;
    if ((Is(name, "MetaValue") || Is(name, "MetaPresent")) && KdvStringOf(a, key)) {
      Str out;
      if (f >= 0) ShotFrameMetaValue(table, s, f, key.Text(), out);
      if (Is(name, "MetaValue")) return NewStringThing(interp, out.Text(), ln);
      // Presence is judged by the value's length, so a key stored with an empty value counts as
      // absent.
      return Num(interp, out.Len() > 0 ? 1 : 0, ln);
    }
    if ((Is(name, "MetaNameByIndex") || Is(name, "MetaValueByIndex")) && a && a->Kind() == VK_NUMBER) {
      const int32_t i = RoundInt(a->ToDouble());
      Str out;
      // Scripts count entries from 1 and the image from 0: index 1 reads entry 0. An index below 1
      // never fetches the frame, and one above the count gives an empty string.
      ImgBuffer* img = f >= 0 && i >= 1 ? FetchShotFrameAt(table, s, f) : nullptr;
      if (img) {
        // The text goes into out before the image is released, since the name and value come from
        // the image.
        if (i <= img->MetaCount()) out.Assign(Is(name, "MetaNameByIndex") ? img->MetaName(i - 1) : img->MetaValueAt(i - 1));
        img->Release();
      }
      return NewStringThing(interp, out.Text(), ln);
    }
    if (Is(name, "TimeShift") && a && a->Kind() == VK_NUMBER) {
      TimeShiftShot(doc, s, RoundInt(a->ToDouble()));
      for (int32_t o = 0; o < TableRows(doc, A_OBJECT); ++o) {
        if (GetObjShot(doc, o) != s) continue;
        // The shift changes the keys, so the paths made from them are filled again. Fields of view
        // are refilled for cameras only, unlike after a new image name, where each object of the
        // shot gets both.
        FillObjPathFromKeys(doc, o, true, false);
        if (IsCamera(doc, o)) FillObjFovFromKeys(doc, o, true, false);
      }
      return nullptr;
    }
    if (Is(name, "ImagePosition") && a && a->Kind() == VK_VECTOR) {
      double c[12];
      a->GetVector(c);
      Vector p = Vector::FromArray(c);
      // The script's vector is in the user's axes, and the projection works in the scene's own, so
      // it is converted in place first.
      interp->VectorFromUser(p, 0);
      Map3DUV map(doc);
      int32_t camera = ShotCameraObject(doc, s);
      if (camera < 0) return nullptr;
      map.Prepare(Transform(), f, camera);
      Point uv;
      bool front = false;
      // A point behind the camera can still project to a position in the image, so the front flag
      // is tested as well, and such a point gives null.
      if (!map.ProjectNdc(p, uv, &front) || !front) return nullptr;
      return new PointThing(interp, uv, ln);
    }
  }
  // Some of WriteCall's methods return null after running, so a separate flag tells that apart
  // from a name or arguments it does not take.
  bool taken = false;
  KdvRef* written = WriteCall(name, args, ln, taken);
  if (taken) return written;
  Str t0, t1, t2;
  if ((n == 3 || n == 4) && Is(name, "Rectify") && KdvStringOf(args[0], t0) && KdvStringOf(args[1], t1) &&
      KdvStringOf(args[2], t2)) {
    // Stays null with three arguments or a null fourth; the rectifier then runs without progress
    // or a way to cancel.
    ZvxCancellableThing* call = nullptr;
    if (n == 4 && args[3]) {
      // Cancelling goes through a background-call object; none other is taken.
      if (std::strcmp(args[3]->TypeName(), "ZvxCancellable") != 0) {
        KdvRuntimeError(interp, line, "Rectify: the fourth argument must be a ZvxCancellable or null");
        return nullptr;
      }
      // static_cast checks nothing at run time, so it relies on the type name compared just above;
      // on another kind of object the use of call would be undefined.
      call = static_cast<ZvxCancellableThing*>(args[3]);
    }
    // Progress and the Stop button of the background call.
    class CallProgress final : public RectifyProgress {
     public:
      explicit CallProgress(ZvxCancellableThing* c) : c_(c) {}
      bool CancelRequested() override { return c_->CancelRequested(); }
      void Report(int32_t percent, const std::string& text) override {
        c_->SetPercent(percent);
        c_->SetMessage(text.c_str());
      }
      void SetMessage(const std::string& text) override { c_->SetMessage(text.c_str()); }

     private:
      ZvxCancellableThing* c_;
    } progress(call);
    // The progress object is always built but passed on only when there is a call, so its pointer
    // is never followed while null.
    ShotRectifier rect(doc, s, call ? &progress : nullptr);
    const bool ok = rect.Run(std::max(f, 0), t0.Text(), t1.Text(), t2.Text());
    // The script always gets a list with "message" in it; "point" and "plateWidth" are added on
    // success only, so their absence marks a failed run.
    auto* list = new ListThing(interp, ln);
    if (ok) {
      KdvHold pt(new PointThing(interp, Point(rect.outWidth, rect.outHeight), ln));
      list->Append("point", pt.Get());
      KdvHold pw(Num(interp, rect.plateWidth, ln));
      list->Append("plateWidth", pw.Get());
    }
    KdvHold msg(NewStringThing(interp, rect.message.c_str(), ln));
    list->Append("message", msg.Get());
    return list;
  }
  if (n == 2 && Is(name, "insideSpline")) {
    Str want;
    double u = 0, v = 0;
    if (KdvStringOf(args[0], want) && KdvPointOf(args[1], u, v)) {
      int32_t spline = -1;
      Str nm;
      // The search stops at the first match, so of two splines with one name the lower row is
      // used. Names must match exactly, including case.
      for (int32_t k = 0; k < doc.GetSafeCount(A_SPLINE) && spline < 0; ++k) {
        // A row whose name is not stored as a string is passed over before GetString can read it.
        if (doc.GetSafeType(A_SPLINE, k, SPLINE_NAME) != DT_STR) continue;
        doc.GetString(nm, A_SPLINE, k, SPLINE_NAME);
        if (std::strcmp(nm.Text(), want.Text()) == 0) spline = k;
      }
      if (spline < 0) {
        KdvRuntimeError(interp, line, "spline name not found");
        return nullptr;
      }
      return Num(interp, InsideSplineOutline(doc, s, spline, f, u, v), ln);
    }
  }
  return ZvxThing::Invoke(name, args, ln);
}

KdvRef* ZvxShotThing::WriteCall(const char* name, Tab<KdvRef*>& args, int32_t ln, bool& taken) {
  SceneDoc& doc = *Doc();
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t s = Row();
  const int32_t f = interp->ScriptFrame();
  const int32_t n = args.Count();
  // Tests for null and for kind, and must pass before whole is used on the same argument, because
  // whole follows the pointer unchecked.
  auto num = [&](int32_t i) { return args[i] && args[i]->Kind() == VK_NUMBER; };
  auto whole = [&](int32_t i) { return RoundInt(args[i]->ToDouble()); };
  Str file, second;
  taken = false;
  // A lens map at the current frame written as one image; the number clips a
  // floating-point map to the frame (1 when absent).
  const bool undist = Is(name, "WriteUndistortImage");
  // These two names are claimed as soon as there is one argument, so bad ones are reported here.
  // The methods below leave taken false when their arguments do not fit, and the call goes on to
  // the caller's other cases.
  if ((undist || Is(name, "WriteRedistortImage")) && n >= 1) {
    taken = true;
    if (n > 2 || !KdvStringOf(args[0], file) || (n == 2 && !num(1))) {
      KdvRuntimeError(interp, line, undist ? "bad undistortion args" : "bad redistortion args");
      return nullptr;
    }
    const bool clip = n == 2 ? whole(1) != 0 : true;
    // A negative frame ends the test before anything is written, and the script gets 0.
    const bool ok = f >= 0 && WriteUVMapFile(table, s, f, file.Text(), undist ? UVMAP_UNDISTORT : UVMAP_REDISTORT, clip);
    return Num(interp, ok ? 1 : 0, ln);
  }
  // The maps of the shot's range: first file name, the writer's settings,
  // then float, alpha kind and clip.
  const bool undistSeq = Is(name, "WriteUndistortSequence");
  if ((undistSeq || Is(name, "WriteRedistortSequence")) && n == 5 && KdvStringOf(args[0], file) &&
      KdvStringOf(args[1], second) && num(2) && num(3) && num(4)) {
    taken = true;
    // The sequence covers the shot's range, so the script's current frame plays no part, and the
    // run's own result number goes back to the script.
    const int32_t r = RunUVMapSequence(table, CurrentZvxSceneHooks().DialogOwner(), s, file.Text(), second.Text(),
                                       undistSeq ? UVMAP_UNDISTORT : UVMAP_REDISTORT, whole(2) != 0, whole(3),
                                       whole(4) != 0);
    return Num(interp, r, ln);
  }
  // The map as a writable image: float (else 16-bit) and the alpha kind.
  const bool undistMap = Is(name, "UndistortImageMap");
  if ((undistMap || Is(name, "RedistortImageMap")) && n == 2 && num(0) && num(1)) {
    taken = true;
    const int32_t dir = undistMap ? UVMAP_UNDISTORT : UVMAP_REDISTORT;
    // The alpha kind is held to 0 through 2: 5 becomes 2 and -1 becomes 0.
    const int32_t alpha = std::clamp(whole(1), 0, 2);
    ImgBuffer* img = nullptr;
    if (f >= 0)
      img = whole(0) != 0 ? MakeUVMapFloat(table, s, f, dir, alpha, true, nullptr)
                          : MakeUVMap16(table, s, f, dir, alpha, nullptr);
    // A negative frame and a map that could not be made both end here, with taken already set, so
    // the null reaches the script as this method's answer.
    if (!img) return nullptr;
    return new ZvxImageThing(interp, ln, img, false);
  }
  if (Is(name, "WriteCubeMap") && n == 2 && KdvStringOf(args[0], file) && num(1)) {
    taken = true;
    // A negative frame falls back to frame 0, unlike the lens maps above, which fail without a
    // frame.
    const bool ok = WriteShotColorSettingsCube(doc, s, f >= 0 ? f : 0, whole(1), file.Text());
    return Num(interp, ok ? 1 : 0, ln);
  }
  if (Is(name, "LoadPrepSetsFromFile") && n == 2 && num(0) && KdvStringOf(args[1], file)) {
    taken = true;
    return Num(interp, ImportPrepSets(doc, s, whole(0), file.Text()), ln);
  }
  if (Is(name, "SavePrepSetsToFile") && n == 2 && num(0) && KdvStringOf(args[1], file)) {
    taken = true;
    return Num(interp, ExportPrepSets(doc, s, whole(0), file.Text()), ln);
  }
  return nullptr;
}

// ---- a matched stereo pair

ZvxStereoShotThing::ZvxStereoShotThing(KdvInterp* in, int32_t left, int32_t ln)
    : ZvxThing(in, ln, zvx::StereoShot, 1, left) {}

KdvRef* ZvxStereoShotThing::ReadAttr(const char* name, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t s = Row();
  if (Is(name, "left") || Is(name, "right")) {
    // Asked on each read because the pairing can be undone after the script obtained this object.
    if (!IsMatchedStereoPair(doc, s)) return nullptr;
    return ZvxMakeItem(interp, A_SHOT, Is(name, "left") ? StereoLeftShot(doc, s) : StereoRightShot(doc, s), ln);
  }
  if (Is(name, "locked") || Is(name, "keyed") || Is(name, "anyLock")) {
    const int32_t f = interp->ScriptFrame();
    const ShotRow row(doc, s);
    const int32_t n = row.ListCount(SHOT_STAXIS_LOCK);
    // The list of lock words can be shorter than the shot; a frame past its end reads as 0,
    // neither locked nor keyed.
    auto word = [&](int32_t k) { return k < n ? row.AxisLockWord(k) : 0; };
    // One word per frame holds both sets of bits, locks in bits 0 to 7 and keys in bits 16 to 23:
    // 0x00050003 gives locked 3 and keyed 5.
    if (Is(name, "locked")) return Num(interp, word(f) & 255, ln);
    if (Is(name, "keyed")) return Num(interp, (word(f) >> 16) & 255, ln);
    // Asked of the shot without a frame, so the answer does not change with the script's current
    // frame.
    return Num(interp, StereoAxisLockSummary(doc, s), ln);
  }
  return KdvGetTableAttr(*interp, name, kStereoAttrs, ln, A_SHOT, s);
}

int32_t ZvxStereoShotThing::WriteAttr(const char* name, KdvRef* value, KdvRef* target) {
  (void)target;
  if (!value) return 0;
  // The pair's settings are stored on the left shot's row alone, the row this object stands for.
  return KdvSetTableAttr(*interp, value, name, kStereoAttrs, A_SHOT, Row());
}

KdvRef* ZvxStereoShotThing::Invoke(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  SceneDoc& doc = *Doc();
  const int32_t f = interp->ScriptFrame();
  auto num = [&](int32_t i) { return args[i] && args[i]->Kind() == VK_NUMBER; };
  if (Is(name, "SetWithKey") && args.Count() == 2 && num(0) && num(1)) {
    // With a negative script frame the call does nothing and still returns null, so the script
    // sees no difference. SetViaStereo and Truncate behave the same way.
    if (f >= 0) SetStereoAxisLock(doc, Row(), f, RoundInt(args[0]->ToDouble()), RoundInt(args[1]->ToDouble()));
    return nullptr;
  }
  if (Is(name, "SetViaStereo") && args.Count() == 2 && num(0) && num(1)) {
    const double d = args[0]->ToDouble();
    // The range starts and ends at the current frame, so one frame is set. Only the sign of the
    // first argument counts: 2.5 becomes 1, -0.2 becomes -1 and 0 stays 0.
    if (f >= 0) SetStereoCamsViaStereo(doc, Row(), f, f, d > 0 ? 1 : d < 0 ? -1 : 0, RoundInt(args[1]->ToDouble()));
    return nullptr;
  }
  if (Is(name, "Truncate") && args.Count() == 1 && num(0)) {
    if (f >= 0) UnkeyStereoAxisLock(doc, Row(), f, RoundInt(args[0]->ToDouble()));
    return nullptr;
  }
  // Reached by other names and also by the three above when the count or kind of their arguments
  // does not fit.
  return ZvxThing::Invoke(name, args, ln);
}
