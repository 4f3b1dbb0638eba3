/*
 * Answers questions about a shot by combining its scene row with its cache record, and keeps the
 * cached frames in step with scene edits. Frame access goes through the record's reader and
 * fetcher, while the size and count accessors fall back to fixed values when there is no reader.
 * Scene frames count fields, so an interlaced shot has two per source image, and the code converts
 * between the two wherever it meets the reader or the cache. The undo records at the end reload or
 * flush the shot whenever an edit is undone or redone.
 */
#include "shots/shotaxs.h"

#include <cmath>
#include <cstdlib>

#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"

namespace {

// Needs a table that has a scene: the pointer is dereferenced unchecked, so functions that may run
// without one test t.Doc() first.
const SceneDb& Db(ShotCacheTable& t) { return *t.Doc(); }

int32_t FieldsOf(int32_t interlace) { return (interlace == 1 || interlace == 2) ? 2 : 1; }

int32_t Fields(ShotCacheTable& t, int32_t shot) { return FieldsOf(ShotRow(Db(t), shot).Int(SHOT_INTLC, 0)); }

// The shot's reader, or null; *known false when the shot has no record.
Reader* ReaderOf(ShotCacheTable& t, int32_t shot, ShotCacheRef& hold, bool* known) {
  // The reference is stored in the caller's variable so that the record is still held while the
  // caller uses the returned reader.
  hold = t.At(shot);
  *known = hold != nullptr;
  return hold ? hold->reader : nullptr;
}

}  // namespace

int32_t ShotCount(ShotCacheTable& t) { return t.Doc() ? TableRows(Db(t), A_SHOT) : 0; }

// The camera is the object of this shot that is its own parent; objects parented to another row
// are passed over. Gives -1 when the shot has none.
int32_t ShotCameraObject(ShotCacheTable& t, int32_t shot) {
  const SceneDb& db = Db(t);
  const int32_t n = TableRows(db, A_OBJECT);
  for (int32_t i = 0; i < n; ++i) {
    if (!RowExists(db, A_OBJECT, i)) continue;
    if (ObjectRow(db, i).Int(OBJ_SHOT, 0) == shot && ObjectRow(db, i).Int(OBJ_PARENT, 0) == i) return i;
  }
  return -1;
}

// ---- frame access ----

ImgBuffer* ReadShotFrameRaw(ShotCache& cache, int32_t readerFrame) {
  Reader* reader = cache.reader;
  if (!reader) return nullptr;
  // The record's file settings serve as defaults, and the scene row overrides them when the shot
  // index is valid, so a record without a scene can still be read.
  ReadOptions opt;
  opt.wantAlpha = 0;
  opt.depth = cache.files.srcDepth;
  opt.rangeAdjust = cache.files.rangeAdjust;
  const int32_t shot = cache.shot.load();
  if (cache.db && shot >= 0 && shot < TableRows(*cache.db, A_SHOT)) {
    opt.depth = ShotRow(*cache.db, shot).Int(SHOT_16BITSRC, 0);
    opt.rangeAdjust = ShotRow(*cache.db, shot).Dbl(SHOT_RANGEADJ, 0.0);
  }
  ImgBuffer* img = nullptr;
  // Begin and End must stay paired, which is why a reader's exception is caught here and turned
  // into a null image instead of skipping EndRawRead.
  if (cache.fetcher) cache.fetcher->BeginRawRead();
  try {
    img = reader->ReadFrame(readerFrame, &opt);
  } catch (...) {
    img = nullptr;
  }
  if (cache.fetcher) cache.fetcher->EndRawRead();
  if (img && cache.fetcher) {
    const SepAlphaSpec alpha = cache.fetcher->GetSepAlpha();
    ApplySepAlpha(alpha, reader, readerFrame, cache.files.name.Text(), opt.wantAlpha, img);
  }
  return img;
}

void CancelShotPrefetch(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef rec = t.At(shot);
  if (rec && rec->fetcher) rec->fetcher->CancelPrefetch();
}

int32_t FlushShotStaleFrames(ShotCacheTable& t, int32_t shot, bool flush) {
  ShotCacheRef rec = t.At(shot);
  if (!rec || !rec->fetcher || !t.Doc() || shot >= TableRows(Db(t), A_SHOT)) return 0;
  const SceneDb& db = Db(t);
  // Start and End count fields, the cache counts source images. With two fields, frames 0 to 199
  // become images 0 to 99, and the lambda turns image 50 back into frame 100.
  const int32_t f = Fields(t, shot);
  const int32_t start = ShotRow(db, shot).Start() / f;
  const int32_t end = ShotRow(db, shot).End() / f;
  // The cache is keyed by source frame: build the request of its first field.
  auto build = [&db, shot, f](int src, FetchRequest& r) { BuildFetchRequest(r, db, shot, src * f, EARLY_STAGE); };
  return rec->fetcher->FlushStaleFrames(start, end, build, flush);
}

void SetShotHoldLastRead(ShotCacheTable& t, int32_t shot, bool on) {
  ShotCacheRef rec = t.At(shot);
  if (rec && rec->fetcher) rec->fetcher->SetHoldLastRead(on);
}

void ShotImageSizeAt(ShotCacheTable& t, int32_t shot, int32_t& width, int32_t& height) {
  // Set first so that a shot without a cache record still yields a usable size and not an
  // uninitialised one.
  width = 1920;
  height = 1080;
  ShotCacheRef rec = t.At(shot);
  if (rec) ShotImageSize(*rec, width, height);
}

int32_t ShotImageWidth(ShotCacheTable& t, int32_t shot) {
  int32_t w, h;
  ShotImageSizeAt(t, shot, w, h);
  return w;
}

int32_t ShotImageHeight(ShotCacheTable& t, int32_t shot) {
  int32_t w, h;
  ShotImageSizeAt(t, shot, w, h);
  return h;
}

void ShotValidRectNormalized(ShotCacheTable& t, int32_t shot, int32_t frame, double out[4]) {
  ShotCacheRef rec = t.At(shot);
  // Both branches give an image this function must release; a failed fetch gives null, for which
  // 1920 x 1080 is assumed.
  ImgBuffer* img = rec ? FetchShotFrame(*rec, frame) : new EmptyImgBuffer(1920, 1080);
  const double w = img ? img->Wid() : 1920, h = img ? img->Hei() : 1080;
  // Images carry no border of invalid pixels: the whole image is valid.
  const double x0 = 0, y0 = 0, x1 = w, y1 = h;
  // Maps the centres of the outermost pixels to the range -1 to 1, so the corners fall half a
  // pixel inside it: at width 1920 the left is 1/1920 - 1, about -0.9995, and the right about
  // 0.9995.
  out[0] = (x0 + 0.5) * 2 / w - 1;
  out[1] = (y0 + 0.5) * 2 / h - 1;
  out[2] = (x1 - 0.5) * 2 / w - 1;
  out[3] = (y1 - 0.5) * 2 / h - 1;
  if (img) img->Release();
}

void GetShotCachedFrames(ShotCache& cache, std::vector<uint8_t>& out) {
  // Without a fetcher, out keeps whatever the caller had in it.
  if (cache.fetcher) cache.fetcher->Cache().PresenceSnapshot(out);
}

void CopyShotFramePresence(ShotCacheTable& t, int32_t shot, std::vector<uint8_t>& out) {
  ShotCacheRef rec = t.At(shot);
  if (rec) GetShotCachedFrames(*rec, out);
}

// ---- reader-derived accessors ----

int32_t ShotFieldFactor(ShotCacheTable& t, int32_t shot) { return Fields(t, shot); }

int32_t ShotReaderWidth(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  // Three cases: no cache record gives 0, a record without a reader gives the default width, and
  // otherwise the reader decides. The height and raw count accessors follow the same pattern.
  return !known ? 0 : r ? r->Width() : 1920;
}

int32_t ShotReaderHeight(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  return !known ? 0 : r ? r->Height() : 1080;
}

int32_t ShotReaderRawFrameCount(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  return !known ? 0 : r ? r->FrameCount() : 10;
}

int32_t ShotReaderFrameCount(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  // Counts fields, unlike the raw count: 100 interlaced images give 200 frames. Here a missing
  // record and a missing reader both give 10.
  return r ? r->FrameCount() * Fields(t, shot) : 10;
}

int32_t ShotReaderFirstNumber(ShotCacheTable& t, int32_t shot) {
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  // Scaled like the frame count, so that an interlaced shot whose first file is numbered 101
  // starts at 202.
  return !known || !r ? 0 : r->FirstFileNumber() * Fields(t, shot);
}

bool ShotFrameFileName(ShotCacheTable& t, int32_t shot, int32_t frame, Str& out) {
  out.Clear();
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  if (!r) return false;
  // Both fields of an image lead to the same file: with two fields, frames 6 and 7 both give image
  // 3.
  const int32_t image = frame / Fields(t, shot);  // truncates toward zero
  if (image < 0 || image >= r->FrameCount()) return false;
  char* name = r->FrameFileName(image);
  if (!name) return false;
  // The reader's name is malloc'ed and owned by this function, so it is copied into out before it
  // is freed.
  out.Assign(name);
  std::free(name);
  return true;
}

bool ShotAlphaFrameFileName(ShotCacheTable& t, int32_t shot, int32_t frame, Str& out) {
  out.Clear();
  ShotCacheRef hold;
  bool known;
  Reader* r = ReaderOf(t, shot, hold, &known);
  if (!r || !hold->fetcher) return false;
  const int32_t image = frame / Fields(t, shot);
  if (image < 0 || image >= r->FrameCount()) return false;
  char* name = r->FrameFileName(image);
  Str imageName;
  // A reader without names for single frames falls back to the shot's own file name, as
  // ApplySepAlpha does, so both look for the same matte.
  if (name && *name)
    imageName.Assign(name);
  else
    imageName.Assign(hold->files.name.Text());
  std::free(name);
  const SepAlphaSpec alpha = hold->fetcher->GetSepAlpha();
  // Takes the source image index, not the scene frame. out can hold a name even when the result is
  // false.
  return SepAlphaFileForFrame(alpha, image, imageName.Text(), out);
}

int32_t ShotFrameMetaCount(ShotCacheTable& t, int32_t shot, int32_t frame) {
  // The fetched image comes with a reference that has to be released once the count is taken.
  ImgBuffer* img = FetchShotFrameAt(t, shot, frame);
  if (!img) return 0;
  const int32_t n = img->MetaCount();
  img->Release();
  return n;
}

void ShotFrameMetaValue(ShotCacheTable& t, int32_t shot, int32_t frame, const char* name, Str& out) {
  out.Clear();
  ImgBuffer* img = FetchShotFrameAt(t, shot, frame);
  if (!img) return;
  // Copied while the image is still held, because the text belongs to it. An unknown name leaves
  // out empty.
  if (const char* v = img->MetaValue(name)) out.Assign(v);
  img->Release();
}

// ---- derived values ----

int32_t ShotFrameCount(ShotCacheTable& t, int32_t shot) {
  // The row counts source images, so the result is doubled for interlaced shots.
  return ShotRow(Db(t), shot).FrameCount() * Fields(t, shot);
}

int32_t ShotFirstFrameNumber(ShotCacheTable& t, int32_t shot) {
  // With matching switched on, numbering follows the image files; otherwise the preference sets it
  // for every shot.
  if (ShotRow(Db(t), shot).Int(SHOT_MATCHFNO, 0) != 0) return ShotReaderFirstNumber(t, shot);
  return PrefInt(PREF_first1, 0);
}

int32_t ShotProcessingDepth(ShotCacheTable& t, int32_t shot) {
  const int32_t out = ShotRow(Db(t), shot).Int(SHOT_16BITOUT, 0);
  // A negative output depth stands for "same as the source".
  return out >= 0 ? out : ShotRow(Db(t), shot).Int(SHOT_16BITSRC, 0);
}

bool ShotUsesAlpha(ShotCacheTable& t, int32_t shot) {
  const SceneDb& db = Db(t);
  // Any one of the three settings is enough. A level count of 0 or 1 does not ask for alpha by
  // itself.
  return ShotRow(db, shot).Int(SHOT_ALFLEV, 0) > 1 || ShotRow(db, shot).Int(SHOT_KEEPALPHA, 0) != 0 ||
         ShotRow(db, shot).Int(SHOT_PRECHAN, 0) == 5;
}

double ShotPaddedPlateWidth(ShotCacheTable& t, int32_t shot) {
  const SceneDb& db = Db(t);
  // Pads of older scenes may be integers, or missing (0).
  double pad[4];
  GetShotPadding(db, shot, pad);
  // Pads are fractions of the unpadded image, and indices 0 and 2 are the horizontal ones. Pads of
  // 0.1 and 0.1 on a plate width of 36 with a squeeze of 1 give 43.2.
  return (1 + pad[0] + pad[2]) * ShotRow(db, shot).Dbl(SHOT_PLATEW, 0.0) * ShotRow(db, shot).Dbl(SHOT_SQEZ, 0.0);
}

double ShotPixelAspect(ShotCacheTable& t, int32_t shot) {
  // Square pixels where there is no scene, no such shot or no size to go by.
  if (!t.Doc() || shot < 0 || shot >= TableRows(Db(t), A_SHOT)) return 1.0;
  int32_t w, h;
  ShotImageSizeAt(t, shot, w, h);
  // An aspect of 16:9 on 1440 x 1080 gives 1.333. The division is done in floating point, so a
  // zero width cannot trap, and the next line discards its result.
  const double aspect = ShotRow(Db(t), shot).Aspect(0.0) * h / w;
  return w > 0 && h > 0 && std::isfinite(aspect) && aspect > 0 ? aspect : 1.0;
}

// ---- aspects ----

// A shot row from a file or a script need not hold every setting: a missing
// one reads as its default (not applied, no stabiliser) and a missing aspect
// as the other one, else the image's own.
void UpdateShotAspects(ShotCacheTable& t, int32_t shot, int32_t flag) {
  SceneDoc& db = *t.Doc();
  const auto number = [&](int32_t attr) { return ReadNumber(db, A_SHOT, shot, attr); };
  // Tries the wanted aspect, then the other one, then the image size, and accepts only finite
  // positive values, so the divisions below never start from zero.
  const auto aspect = [&](int32_t attr, int32_t other) {
    const double a = number(attr), b = number(other);
    if (std::isfinite(a) && a > 0) return a;
    if (std::isfinite(b) && b > 0) return b;
    int32_t w = 0, h = 0;
    ShotImageSizeAt(t, shot, w, h);
    return w > 0 && h > 0 ? static_cast<double>(w) / h : 16.0 / 9.0;
  };
  const int32_t apply = number(SHOT_PREAPPLY) != 0;
  double pad[4];
  GetShotPadding(db, shot, pad);
  // The factor by which padding changes the aspect: horizontal pads of 0.1 and 0.1 with no
  // vertical ones give 1.2.
  const double r = (1 + pad[0] + pad[2]) / (1 + pad[1] + pad[3]);
  // A nonzero flag takes the image aspect as given and derives the other two; zero starts from the
  // reference aspect. With r 1.2 and an image aspect of 1.5, applied gives source 1.8 and
  // reference 1.5, and not applied gives 1.25 for both.
  if (flag) {
    const double a = aspect(SHOT_ASPECT, SHOT_REFASP);
    if (apply) {
      ShotEdit(db, shot).SetSrcAspect(a * r);
      ShotEdit(db, shot).SetRefAspect(a);
    } else {
      ShotEdit(db, shot).SetSrcAspect(a / r);
      ShotEdit(db, shot).SetRefAspect(a / r);
    }
  } else {
    const double f = aspect(SHOT_REFASP, SHOT_ASPECT);
    // The reverse direction: with r 1.2, a reference aspect of 1.8 gives an image aspect of 1.5
    // when applied and 2.16 when not.
    double image = apply ? f / r : f * r;
    // When bit 0x80 of the gyro mode is set and an output aspect is stored, that aspect replaces
    // the one derived from padding.
    if ((static_cast<int32_t>(number(SHOT_GYRO_MODE)) & 0x80) && number(SHOT_GYRO_OUTASP) > 0)
      image = number(SHOT_GYRO_OUTASP);
    ShotEdit(db, shot).SetSrcAspect(f);
    ShotEdit(db, shot).SetAspect(image);
  }
  ShotCacheRef hold;
  bool known;
  Reader* rd = ReaderOf(t, shot, hold, &known);
  const int32_t w = rd ? rd->Width() : 1920, h = rd ? rd->Height() : 1080;
  const ShotRow row(db, shot);
  // The types are compared too, so a size stored as another type is rewritten as integers. A size
  // already held causes no edit.
  const bool held = row.Type(SHOT_IMGWIDTH) == DT_INT && row.Int(SHOT_IMGWIDTH, 0) == w &&
                    row.Type(SHOT_IMGHEIGHT) == DT_INT && row.Int(SHOT_IMGHEIGHT, 0) == h;
  if (!held) ShotEdit(db, shot).SetImageSize(w, h);
}

// ---- undo ----

void UndoValidateShot::Act() {
  // With flush set the shot is reloaded outright; otherwise just the frames that no longer match
  // their settings are dropped, after an index check, since the shot may be gone by now. The mesh
  // caches are flushed either way.
  ShotCacheTable& t = DocShotCacheTable(*doc);
  if (flush)
    t.ReloadShot(shot);
  else if (shot >= 0 && shot < t.Count())
    FlushShotStaleFrames(t, shot, true);
  ::FlushMeshCaches(*doc);
}

void UndoValidateShot::Undo() {
  // An edit is bracketed by two records. The one with onRedo 0 is put first and so is undone last,
  // when all old values are back.
  if (onRedo == 0 && armed) Act();
}

void UndoValidateShot::Redo() {
  // The record with onRedo 1 is put last, so on redo it acts after the new values are in place.
  if (onRedo != 0) Act();
}

void ShotCacheHooks::ReloadAllShots(SceneDoc& doc) { DocShotCacheTable(doc).ReloadAllShots(); }

// The leading :: in the body picks the free function; the plain name would find this member, which
// takes a scene and not a table.
void ShotCacheHooks::UpdateShotAspects(SceneDoc& doc, int32_t shot, int32_t flag) {
  ::UpdateShotAspects(DocShotCacheTable(doc), shot, flag);
}
