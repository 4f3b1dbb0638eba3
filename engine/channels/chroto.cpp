/*
 * Maps the roto rows of the channel tree onto the spline tables of the document. The fork finds a
 * shot's splines once, each spline row makes a child per track, and the rows keep indices rather
 * than key data, so curves are sampled afresh from the document on each GetCurves call. Sampling
 * is clipped to the shot's own frames. An edit of a track runs as BeginEdit, then SetChannelValue
 * or DeleteKey, then EndEdit: the first caches the aspect that U values need, the last
 * interpolates the track.
 */
#include "channels/chroto.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "roto/curverows.h"
#include "roto/splinerows.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Gives -1 for a row outside A_SPLINE and for a SPLINE_SHOT cell that is not an integer. Callers
// pass that on unchecked, and ShotRange turns it into an empty range.
int32_t SplineShot(const SceneDb& db, int32_t spline) {
  if (spline < 0 || spline >= db.GetSafeCount(A_SPLINE) || db.GetSafeType(A_SPLINE, spline, SPLINE_SHOT) != DT_INT)
    return -1;
  return db.GetInt(A_SPLINE, spline, SPLINE_SHOT);
}

double ShotAspect(const SceneDb& db, int32_t shot) {
  return ShotRow(db, shot).Aspect(1.0);
}

// The sampled frames of a shot within first..last.
void ShotRange(const SceneDb& db, int32_t shot, int32_t first, int32_t last, int32_t& f0, int32_t& f1) {
  f0 = first;
  f1 = last;
  if (shot < 0 || shot >= TableRows(db, A_SHOT)) {
    // Both ends are inclusive, so one below f0 means no frames and the sampling loops run zero
    // times. A request that misses the shot also ends with f1 below f0: 200..300 on a shot of
    // 0..99 gives 200..99.
    f1 = f0 - 1;
    return;
  }
  f0 = std::max(first, ShotRow(db, shot).Start());
  f1 = std::min(last, ShotRow(db, shot).End());
}

}  // namespace

// ---------------------------------------------------------------- "Roto Masks"

RotoFork::RotoFork(ChannelContext* ctx, int32_t shot) : ChannelNode(ctx), shot(shot) {
  // The list is filled once, here. NumChildren and MakeChild read it and not the table, so the
  // child numbering of this node stays fixed while splines are edited.
  const int32_t n = document->GetSafeCount(A_SPLINE);
  for (int32_t s = 0; s < n; ++s)
    if (SplineShot(*document, s) == shot) splines.Append(s);
}

void RotoFork::GetName(Str& out) { out.Assign("Roto Masks"); }
void RotoFork::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t RotoFork::Flags() { return CHF_INCLUDEALL; }
// The code 6 tells this row apart from the other rows that address the same A_SHOT row, such as
// the lens row with code 1.
bool RotoFork::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = 6;
  *table = A_SHOT;
  *row = shot;
  return true;
}
int32_t RotoFork::NumChildren() { return splines.Count(); }
// The index counts within the shot's own list, not within A_SPLINE: if the shot owns rows 2 and 5,
// child 1 is spline row 5.
ChannelNode* RotoFork::MakeChild(int32_t i) {
  if (i < 0 || i >= splines.Count()) return nullptr;
  return new ChannelRoto(context, splines[i]);
}
int32_t RotoFork::GetShot() { return shot; }

// ---------------------------------------------------------------- spline row

ChannelRoto::ChannelRoto(ChannelContext* ctx, int32_t spline) : ChannelNode(ctx), spline(spline) {}

void ChannelRoto::GetName(Str& out) {
  // Cleared first, so a bad row or a spline without a string name yields empty text and not the
  // caller's old content.
  out.Clear();
  if (spline >= 0 && spline < document->GetSafeCount(A_SPLINE) &&
      document->GetSafeType(A_SPLINE, spline, SPLINE_NAME) == DT_STR)
    document->GetString(out, A_SPLINE, spline, SPLINE_NAME);
}

int32_t ChannelRoto::SetName(const char* text) {
  // The length includes the terminating zero: "Face" is stored as 5 bytes. A null text leaves the
  // name as it was.
  if (text) document->SetValue(DT_STR, text, static_cast<int32_t>(std::strlen(text) + 1), A_SPLINE, spline, SPLINE_NAME);
  return 1;
}

void ChannelRoto::GetFullName(Str& out) { AppendToParentName(this, out); }

int32_t ChannelRoto::Delete() {
  DeleteSpline(*document, spline);
  return 1;
}

int32_t ChannelRoto::Flags() { return CHF_ENABLE | CHF_INCLUDEALL; }

bool ChannelRoto::IsEnabledAt(int32_t frame) {
  return IsFrameInRange(frame) && IsSplineEnabled(*document, spline, frame);
}

void ChannelRoto::SetEnabledAt(int32_t frame, bool on) {
  if (IsFrameInRange(frame)) SetSplineEnable(*document, spline, frame, on);
}

bool ChannelRoto::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t*) {
  *table = A_SPLINE;
  *row = spline;
  return true;
}

// Counted from the document on each call, so it follows edits of the spline. The child index is
// the track number itself.
int32_t ChannelRoto::NumChildren() { return SplineTrackCount(*document, spline); }
ChannelNode* ChannelRoto::MakeChild(int32_t i) {
  if (i < 0 || i >= NumChildren()) return nullptr;
  return new ChannelRotoPoint(context, spline, i);
}

int32_t ChannelRoto::NumChannels() { return 1; }
void ChannelRoto::ChannelName(int32_t channel, Str& out) { out.Assign(channel == 0 ? "Enable" : "???"); }
int32_t ChannelRoto::ChannelId(int32_t channel) { return ChannelIdBase(9, 1, channel); }
int32_t ChannelRoto::ChannelColorIndex(int32_t channel) { return channel == 0 ? 176 : 0; }
int32_t ChannelRoto::GetShot() { return SplineShot(*document, spline); }

// Returns one curve even when the shot is invalid; its range is then empty. The value tells the
// state at a frame, while the code tells whether an enable key is found for it.
int32_t ChannelRoto::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.Clear();
  ChannelCurve* c = NewCurve(0, "rotena");
  out.Append(c);
  int32_t f0, f1;
  ShotRange(*document, GetShot(), first, last, f0, f1);
  c->Resize(f0, f1);
  for (int32_t f = f0; f <= f1; ++f) {
    // Curve arrays start at the clipped f0, not at the requested first frame. With a request from
    // 0 and a shot starting at 10, frame 12 goes to index 2.
    c->values[f - f0] = IsSplineEnabled(*document, spline, f) ? 1.0f : 0.0f;
    c->codes[f - f0] = FindSplineEnableKey(*document, spline, f) >= 0 ? kCurveKey : kCurveValue;
  }
  return 1;
}

void ChannelRoto::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  // The mask keeps the shift inside 32 bits, since shifting by 32 or more is undefined. Negative
  // channels set no bit.
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  // The channel is numeric but the track is on/off, so the value is cut at 0.5: 0.49 disables, 0.5
  // enables.
  if (channel == 0) SetSplineEnable(*document, spline, frame, value >= 0.5);
}

void ChannelRoto::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (channel == 0) DeleteSplineEnableKeys(*document, spline, frame, 0);
}

int32_t ChannelRoto::SummaryChannel() { return 0; }
bool ChannelRoto::IsOnOffChannel(int32_t channel) { return channel == 0; }
bool ChannelRoto::IsOnAt(int32_t, int32_t frame) { return IsSplineEnabled(*document, spline, frame); }

// ---------------------------------------------------------------- spline track

ChannelRotoPoint::ChannelRotoPoint(ChannelContext* ctx, int32_t spline, int32_t track)
    : ChannelNode(ctx), spline(spline), track(track) {}

void ChannelRotoPoint::GetName(Str& out) {
  if (track == 0) return out.Assign("Origin");
  if (track == 1) return out.Assign("Scale/Rotate");
  char text[24];
  // Tracks 0 and 1 are named above, so control points start at track 2, which reads as "Point1".
  std::snprintf(text, sizeof text, "Point%d", static_cast<int>(track - 1));
  out.Assign(text);
}

void ChannelRotoPoint::GetFullName(Str& out) { AppendToParentName(this, out); }
int32_t ChannelRotoPoint::Flags() { return CHF_INCLUDEALL; }

// In A_SPLINK the spline is the row and the track is the attribute. GetCurves and SetChannelValue
// address their keys in the same way.
bool ChannelRotoPoint::GetAddress(int32_t*, int32_t* table, int32_t* row, int32_t* attribute) {
  *table = A_SPLINK;
  *row = spline;
  *attribute = track;
  return true;
}

int32_t ChannelRotoPoint::NumChannels() { return 2; }
void ChannelRotoPoint::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel == 0 ? "U" : channel == 1 ? "V" : "???");
}
int32_t ChannelRotoPoint::ChannelGroup(int32_t channel) { return channel == 0 || channel == 1 ? 0 : -1; }
int32_t ChannelRotoPoint::ChannelKind(int32_t channel) { return channel == 0 || channel == 1 ? 26 : 0; }
int32_t ChannelRotoPoint::ChannelId(int32_t channel) { return ChannelIdBase(10, 2, channel); }
int32_t ChannelRotoPoint::ChannelColorIndex(int32_t channel) { return channel == 0 ? 177 : channel == 1 ? 178 : 0; }
int32_t ChannelRotoPoint::GetShot() { return SplineShot(*document, spline); }
void ChannelRotoPoint::GroupName(int32_t channel, Str& out) {
  if (channel == 0 || channel == 1)
    out.Assign("Pos");
  else
    ChannelName(channel, out);
}
// U and V live in one RotoKey, so U alone reports keys for the pair.
bool ChannelRotoPoint::ChannelHasKeys(int32_t channel) {
  return channel == 0 ? true : channel == 1 ? false : IsChannelPresent(channel);
}

int32_t ChannelRotoPoint::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(2);
  out[0] = NewCurve(0, "rotptu");
  out[1] = NewCurve(1, "rotptv");
  SceneDoc& doc = *document;
  const int32_t shot = GetShot();
  const double asp = ShotAspect(doc, shot);
  int32_t f0, f1;
  ShotRange(doc, shot, first, last, f0, f1);
  const int32_t n = SplineTrackLength(doc, spline, track);
  out[0]->Resize(f0, f1);
  out[1]->Resize(f0, f1);
  for (int32_t f = f0; f <= f1; ++f) {
    RotoKey k;
    // The index is held within 0..n-1, so frames past the end repeat the last entry: with n = 5,
    // frame 9 reads entry 4. An empty track is not read and leaves k as constructed.
    if (n > 0) doc.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, std::max(0, std::min(f, n - 1)));
    const uint8_t code = IsSplineTrackKey(doc, spline, track, f) ? kCurveKey : kCurveValue;
    // The stored x includes the shot aspect and U does not: x = 1.5 at aspect 1.5 shows as U = 1.
    // V is stored as shown.
    out[0]->values[f - f0] = static_cast<float>(k.x / asp);
    out[1]->values[f - f0] = k.y;
    out[0]->codes[f - f0] = out[1]->codes[f - f0] = code;
  }
  return 2;
}

// SetChannelValue multiplies U by this cached aspect. Without this call the member keeps its
// initial 1.0 and U would be written unscaled.
void ChannelRotoPoint::BeginEdit() { aspect = ShotAspect(*document, GetShot()); }

void ChannelRotoPoint::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  if (channel != 0 && channel != 1) return;
  SceneDoc& doc = *document;
  if (track < 0 || track >= SplineTrackCount(doc, spline) || frame < 0) return;
  const int32_t n = SplineTrackLength(doc, spline, track);
  RotoKey k;
  // The stored entry is loaded first so that changing U keeps V, and the reverse. Past the end the
  // last entry supplies the other coordinate.
  if (n > 0) doc.GetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, std::min(frame, n - 1));
  if (channel == 0)
    k.x = static_cast<float>(value * aspect);
  else
    k.y = static_cast<float>(value);
  // Tested before the write, so a locked spline keeps its stored track.
  if (IsSplineLocked(doc, spline)) {
    ComplainLocked();
    return;
  }
  k.flag = 1;
  doc.SetValue(DT_ROTOKEY, &k, 12, A_SPLINK, spline, track, frame);
}

void ChannelRotoPoint::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0) dirtyChannels |= 1u << (channel & 31);
  // U and V share one key, so deleting either clears both.
  if (channel == 0 || channel == 1) ClearSplineTrackKey(*document, spline, track, frame);
}

void ChannelRotoPoint::EndEdit() {
  // Interpolation waits until the whole edit is done, so changing many frames costs one pass.
  // Clearing the mask afterwards makes a second EndEdit without new changes do nothing.
  if (dirtyChannels) InterpolateSplineTrack(*document, spline, track);
  dirtyChannels = 0;
}

}  // namespace zv
