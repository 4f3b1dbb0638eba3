/*
 * Reads and edits the per-frame blip lists and turns a chain of linked blips into a tracker. Reads
 * pass through one checked lookup, so an absent or malformed list looks like an empty frame. A
 * blip's links are indices into the list of the nearest unskipped frame on either side, which is
 * why both walks of TrackerFromBlip step over skipped frames. The two hook classes at the end
 * answer the blip-related call themselves and hand the rest to the form below.
 */
#include "features/blip.h"

#include <cmath>
#include <memory>

#include "foundation/crash.h"
#include "foundation/str.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/timeshift.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "features/blipparm.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"

const Blip& DefaultBlip() {
  static const Blip b{};
  return b;
}

bool BlipTypesCompatible(int32_t a, int32_t b) {
  if (a == b) return true;
  if (!(a & BLIP_CORNER) || !(b & BLIP_CORNER)) return false;
  // Both five-bit codes (bits 0..4 and 5..9) wrap at 32: adding 1 turns the allowed differences
  // -1, 0, 1 into 0, 1, 2. Codes 0 and 31 give (0 - 31 + 1) & 31 = 2 and match; 0 and 2 give 31
  // and do not.
  return (((a >> 5) - (b >> 5) + 1) & 31) <= 2 && ((a - b + 1) & 31) <= 2;
}

bool IsShotFrameSkipped(const SceneDoc& doc, int32_t shot, int32_t frame) {
  return ShotRow(doc, shot).Skipped(frame);
}

namespace {

const ListHdr* FrameList(const SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0 || shot < 0 || doc.GetSafeType(A_BLIP, shot) != DT_NOD) return nullptr;
  if (frame >= doc.GetCount(A_BLIP, shot)) return nullptr;
  const auto* l = dynamic_cast<const ListHdr*>(doc.GetNode(A_BLIP, shot, frame));
  // Elements of another size (a damaged file) are not blips.
  if (!l || l->Elem_Type() != DT_BLIP || l->Elem_Len() != static_cast<int32_t>(sizeof(Blip))) return nullptr;
  return l;
}

}  // namespace

bool HasBlipList(const SceneDoc& doc, int32_t shot, int32_t frame) { return FrameList(doc, shot, frame) != nullptr; }

void EnsureBlipList(SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0 || HasBlipList(doc, shot, frame)) return;
  if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
  doc.MakeList(DT_BLIP, &DefaultBlip(), sizeof(Blip), A_BLIP, shot, frame);
}

void ClearBlips(SceneDoc& doc, int32_t shot, int32_t frame) {
  if (frame < 0) {
    doc.MakeNode(A_BLIP, shot);
    return;
  }
  const ListHdr* l = FrameList(doc, shot, frame);
  if (l && l->Count() > 0) doc.DeleteItems(l->Count(), A_BLIP, shot, frame, 0);
}

ListHdr* NewBlipList(int32_t n) {
  auto* l = new ListHdr(DT_BLIP, &DefaultBlip(), sizeof(Blip));
  if (n > 0) l->Reserve(n);
  return l;
}

int32_t BlipCount(const SceneDoc& doc, int32_t shot, int32_t frame) {
  const ListHdr* l = FrameList(doc, shot, frame);
  return l ? l->Count() : 0;
}

// Answers a copy; a change reaches the store only when the caller writes the record back with
// SetValue, as UnlinkFirstBlips does.
Blip GetBlip(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t i) {
  const ListHdr* l = FrameList(doc, shot, frame);
  if (!l || i < 0 || i >= l->Count()) return DefaultBlip();
  return static_cast<const Blip*>(l->Data())[i];
}

const Blip* BlipData(const SceneDoc& doc, int32_t shot, int32_t frame) {
  const ListHdr* l = FrameList(doc, shot, frame);
  return l && l->Count() > 0 ? static_cast<const Blip*>(l->Data()) : nullptr;
}

namespace {

bool ValidBlip(const SceneDoc& doc, int32_t shot, int32_t frame, int32_t b) {
  return b >= 0 && b < BlipCount(doc, shot, frame);
}

}  // namespace

int32_t TrackerFromBlip(SceneDoc& doc, int32_t o, int32_t f, int32_t b) {
  const int32_t s = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  int32_t len = ShotRow(doc, s).FrameCount();
  const int32_t intlc = ShotRow(doc, s).Int(SHOT_INTLC, 0);
  // The forward walk then runs over twice the frame count: 100 becomes 200.
  if (intlc == 1 || intlc == 2) len *= 2;

  TrkAxs& axs = Trk(doc);
  int32_t t = -1;
  axs.CreateTrk(t, o);
  const int64_t ruid = axs.GetTrkRuid(t);

  // Back to the chain's start; a link to a frame or blip that is not there
  // (a shortened shot, a damaged file) ends the walk at the last good blip.
  for (;;) {
    if (!ValidBlip(doc, s, f, b)) break;
    const int32_t prev = GetBlip(doc, s, f, b).previous;
    if (prev < 0) break;
    // With frames 4 and 5 skipped, a blip of frame 6 links into frame 3. f falls on every round,
    // so even a damaged chain comes to an end.
    int32_t pf = f - 1;
    while (pf >= 0 && IsShotFrameSkipped(doc, s, pf)) --pf;
    if (pf < 0 || !ValidBlip(doc, s, pf, prev)) break;
    f = pf, b = prev;
  }
  TrackerEdit(doc, t).SetBlip(b);
  TrackerEdit(doc, t).SetBlipFrame(f);

  Str model = ShotRow(doc, s).Text(SHOT_NNMODEL);
  TrackerEdit(doc, t).SetNnModel(model.Text());

  static const int32_t kChannel[6] = {0, 4, 1, 2, 3, 5};
  const int32_t pre = ShotRow(doc, s).Int(SHOT_PRECHAN, 0);
  ZV_ASSERT_TEXT(pre >= 0 && pre < 6, "unknown shot channel type");
  // An index outside the table takes channel 0 if the assertion lets execution go on.
  axs.SetTrkChannel(t, pre >= 0 && pre < 6 ? kChannel[pre] : 0);

  // The chain's first blip alone sets the tracker's kind, and the corner and neural bits are
  // looked at before the white one.
  const Blip first = GetBlip(doc, s, f, b);
  if (first.type & (BLIP_CORNER | BLIP_NEURAL))
    axs.SetTrkType(t, DefaultTrackerKind());
  else
    axs.SetTrkType(t, (first.type & BLIP_WHITE) ? TRK_TYPE_WHITE : TRK_TYPE_BLACK);

  int32_t w = 0, h = 0;
  if (!CurrentDocHooks().ShotImageSize(doc, s, 0, w, h) || w <= 0) w = 1920;
  // Pixels become u units, of which the image width spans 2: size 7 at width 1920 gives 14 / 1920,
  // about 0.0073. The second value is multiplied by the aspect because v spans 2 over the height
  // instead.
  const double d = 2.0 * BlipParmInt(doc, s, SHOT_BLIPAR_SMLSIZE, 7) / w;
  GenKey size = TrackerRow(doc, t).SizeDefault();
  size.val[0] = d;
  size.val[1] = d * axs.GetTrkShotAspect(t);
  TrackerEdit(doc, t).SetSizeDefault(size);
  axs.SetTrkSearchDefault(t, Point{0, 0});
  // Enabled from the chain's first frame here and disabled at i after the loop, so the tracker is
  // live on f .. i - 1.
  axs.SetTrkEnabled(t, f, true);

  int32_t i = f;
  while (b >= 0 && i < len) {
    // A skipped frame gets a frame entry but no key, and b waits unchanged for the next unskipped
    // frame.
    if (IsShotFrameSkipped(doc, s, i)) {
      axs.SetTrkFrame(t, i, 1, Point{0, 0}, 0, false);
      ++i;
      continue;
    }
    if (!ValidBlip(doc, s, i, b)) break;
    Blip bl = GetBlip(doc, s, i, b);
    bl.trk = ruid;
    // The whole record is written back, so links, type and object stay as read while trk gains the
    // tracker's id.
    doc.SetValue(DT_BLIP, &bl, sizeof(bl), A_BLIP, s, i, b);
    const Point p{bl.u, bl.v};
    axs.SetTrkKey(t, i, p, false);
    axs.SetTrkFrame(t, i, 15, p, bl.amplitude / 65535.0, false);
    b = bl.following;
    ++i;
  }
  axs.SetTrkEnabled(t, i, false);
  TrackerEdit(doc, t).SetLocked(true);
  return t;
}

void SetBlipDefaults(SceneDoc& doc, int32_t shot, int32_t flags) {
  ShotEdit edit(doc, shot);
  // Two helpers fix the type that is passed on: D(14, 18) hands over a double although the literal
  // is an int.
  const auto I = [&](int32_t e, int32_t v) { edit.SetBlipParm(e, v); };
  const auto D = [&](int32_t e, double v) { edit.SetBlipParm(e, v); };
  // The two bits are independent: flags 3 writes both groups, and a group whose bit is clear keeps
  // its values.
  if (flags & 1) {
    I(SHOT_BLIPAR_BIGSIZE, 7);
    D(SHOT_BLIPAR_BIGDENS, 0.001);
    D(SHOT_BLIPAR_BIGMATCH, 1.0 / 36);
    D(SHOT_BLIPAR_BIGMARG, 1.0 / 360);
    I(SHOT_BLIPAR_SMLSIZE, 7);
    D(SHOT_BLIPAR_SMLDENS, 0.002);
    D(SHOT_BLIPAR_SMLMATCH, 1.0 / 36);
    D(SHOT_BLIPAR_SMLMARG, 1.0 / 360);
  }
  if (flags & 2) {
    I(10, 7);
    D(11, 800.0 / 32767);
    D(12, 0.2);
    I(13, 12);
    D(14, 18);
    D(15, 4);
    I(16, 3);
    I(17, 10);
    D(18, 33.75);
    D(19, 45.0);
    D(20, 8000.0 / 32767);
  }
}

void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) {
  const int32_t n = BlipCount(doc, shot, 0);
  for (int32_t i = 0; i < n; ++i) {
    Blip b = GetBlip(doc, shot, 0, i);
    // Blips already unlinked are left alone, which spares a write for each.
    if (b.previous == -1) continue;
    b.previous = -1;
    doc.SetValue(DT_BLIP, &b, sizeof(b), A_BLIP, shot, 0, i);
  }
}

namespace {

// Answers InitBlipParams with the blip defaults and forwards the rest. below is held by reference
// and has to outlive this object.
class BlipShotHooks final : public ShotHooks {
 public:
  explicit BlipShotHooks(ShotHooks& below) : below_(below) {}
  void ReloadAllShots(SceneDoc& doc) override { below_.ReloadAllShots(doc); }
  void InitBlipParams(SceneDoc& doc, int32_t shot, int32_t flags) override { SetBlipDefaults(doc, shot, flags); }
  void ResetColorCurves(SceneDoc& doc, int32_t kind, int32_t row) override { below_.ResetColorCurves(doc, kind, row); }
  void ResetShotPreprocessing(SceneDoc& doc, int32_t shot) override { below_.ResetShotPreprocessing(doc, shot); }
  void ResetShotGreenScreen(SceneDoc& doc, int32_t shot) override { below_.ResetShotGreenScreen(doc, shot); }
  void ResetShotStereo(SceneDoc& doc, int32_t shot) override { below_.ResetShotStereo(doc, shot); }
  void UpdateShotAspects(SceneDoc& doc, int32_t shot, int32_t flag) override {
    below_.UpdateShotAspects(doc, shot, flag);
  }

 private:
  ShotHooks& below_;
};

class BlipTimeShiftHooks final : public TimeShiftHooks {
 public:
  explicit BlipTimeShiftHooks(TimeShiftHooks& below) : below_(below) {}
  // The :: is needed: without it the name finds this member, which would call itself without end.
  void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) override { ::UnlinkFirstBlips(doc, shot); }
  void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) override {
    below_.RefillSplineTrack(doc, spline, track);
  }
  void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) override { below_.RefillCurvePoint(doc, curve, j); }
  void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) override {
    below_.ShiftPhaseParms(db, phase, shot, d);
  }

 private:
  TimeShiftHooks& below_;
};

}  // namespace

std::unique_ptr<ShotHooks> MakeBlipShotForm(ShotHooks& below) { return std::make_unique<BlipShotHooks>(below); }
std::unique_ptr<TimeShiftHooks> MakeBlipTimeShiftForm(TimeShiftHooks& below) {
  return std::make_unique<BlipTimeShiftHooks>(below);
}
