/*
 * Presents meshes and lights as rows of animation channels, reading from and writing to the scene
 * document. To draw, a row picks its shot, clips the requested frames to it, creates curves for
 * the channels present and samples the document into them. Edits go the other way: the frame is
 * checked, the channel's dirty bit is set where values or keys change, and the colour lists or
 * texture keys are rewritten. The red, green and blue attributes are addressed by offset from the
 * red one, so their order must match that of the channels. Mesh colour and visibility changes
 * spread over the mesh selection, while a light acts alone as the current item.
 */
#include "channels/chitems.h"

#include <algorithm>

#include "channels/chobject.h"
#include "channels/chobjkeys.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/lights.h"
#include "tracking/trkaxs.h"

namespace zv {

namespace {

// The shot whose identity the row's attribute holds, -1 when none.
int32_t ShotOfRuid(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  // No shot can appear in two ways, an attribute without a value or an identity of 0, and both
  // give -1.
  if (doc.GetSafeType(table, row, attr) == DT_NUL) return -1;
  const int64_t id = doc.GetLongId(table, row, attr);
  return id != 0 ? FindRowByRuid(doc, id, A_SHOT, SHOT_RUID) : -1;
}

// The tracker selection, the mesh selection and the current item cleared.
void ClearSelection(SceneDoc& doc) {
  Trk(doc).ClearTrkSelection();
  // The tracker layer reaches the mesh list only through its hooks.
  ClearMeshSelection(doc);
}

int32_t ActiveShot(const SceneDoc& doc) {
  const int32_t s = doc.activeShot;
  // The stored index is checked against the table's present size, so an index past its end counts
  // as no active shot.
  return s >= 0 && s < TableRows(doc, A_SHOT) ? s : -1;
}

// Entries are looked up by channel number, so their order has to follow the channel constants. A
// missing entry would be zero-filled and hand out a null name.
struct ColorChannel {
  const char* name;
  const char* key;
  int32_t color;
};
constexpr ColorChannel kMeshChannels[MSCH_COUNT] = {
    {"Texture Enable", "mshtexena", 176}, {"Red", "meshr", 333}, {"Green", "meshg", 334}, {"Blue", "meshb", 335}};
constexpr ColorChannel kLightChannels[LTCH_COUNT] = {{"Red", "liter", 333},  {"Green", "liteg", 334},
                                                     {"Blue", "liteb", 335}, {"X", "litepx", 336},
                                                     {"Y", "litepy", 337},   {"Z", "litepz", 339}};

// Samples the three colour lists at (table, row, first colour attribute) into
// out[c0 .. c0 + 2] over f0 .. f1.
void SampleColors(SceneDoc& doc, int32_t table, int32_t row, int32_t attr0, int32_t c0, int32_t f0, int32_t f1,
                  Tab<ChannelCurve*>& out) {
  for (int32_t k = 0; k < 3; ++k) {
    ChannelCurve* cv = out[c0 + k];
    // The caller leaves a null entry for a channel it does not show.
    if (!cv) continue;
    // Relies on three consecutive attributes: k = 0, 1, 2 reads red, green and blue from attr0 and
    // lands in curves c0 to c0 + 2.
    objkeys::KeyTrack track(doc, table, row, attr0 + k);
    for (int32_t f = f0; f <= f1; ++f) {
      // An empty list reads as its default element.
      cv->values[f - f0] = static_cast<float>(track.present ? track.Value(f) : 1.0);
      // The values cover all frames, so the code is what tells a frame holding a key from one that
      // is merely interpolated or held.
      cv->codes[f - f0] = track.KeyAt(f) ? kCurveKey : kCurveValue;
    }
  }
}

}  // namespace

// The node comes from new, so whoever receives it has to see to its release.
ChannelNode* MakeChannelMesh(ChannelContext* ctx, int32_t mesh) { return new ChannelMesh(ctx, mesh); }
ChannelNode* MakeChannelLight(ChannelContext* ctx, int32_t light) { return new ChannelLight(ctx, light); }

// ---------------------------------------------------------------- mesh row

void ChannelMesh::GetName(Str& out) { out = MeshRow(*document, mesh).Name(); }

int32_t ChannelMesh::SetName(const char* text) {
  // A null text leaves the name alone, yet the call still returns 1.
  if (text) MeshEdit(*document, mesh).SetName(text);
  return 1;
}

void ChannelMesh::GetFullName(Str& out) { AppendToParentName(this, out); }

int32_t ChannelMesh::Delete() {
  DeleteMesh(*document, mesh);
  return 1;
}

int32_t ChannelMesh::Flags() { return CHF_COLOR | CHF_SELECT | CHF_ENABLE | CHF_SHOWN; }
int32_t ChannelMesh::GetColor() { return MeshRow(*document, mesh).Color(); }

// Raw: the channel's attribute, whichever the channel edits.
void ChannelMesh::SetOnSelection(int32_t attribute, int32_t value) {
  // A mesh inside the selection passes the value to the whole selection; one outside it first
  // becomes the only selected mesh. With meshes 2 and 5 selected, colouring 5 changes both, while
  // colouring 7 clears them, selects 7 and changes 7 alone.
  SceneDoc& doc = *document;
  // The channel's two mesh values: its colour and whether it is shown.
  const auto put = [&](int32_t m) {
    // Anything other than MESH_COLOR is treated as the shown flag, so another attribute would need
    // its own branch here.
    if (attribute == MESH_COLOR) MeshEdit(doc, m).SetColor(value);
    else MeshEdit(doc, m).SetShown(value != 0);
  };
  if (IsMeshSelected(doc, mesh)) {
    const int32_t n = NMeshSelected(doc);
    for (int32_t i = 0; i < n; ++i) {
      const int32_t m = NthSelectedMesh(doc, i);
      // A selection entry that no longer names an existing mesh is passed over.
      if (m >= 0 && m < NMesh(doc)) put(m);
    }
    return;
  }
  ClearSelection(doc);
  SelectMesh(doc, mesh, true);
  put(mesh);
}

void ChannelMesh::SetColor(int32_t color) { SetOnSelection(MESH_COLOR, color); }
bool ChannelMesh::IsSelected() { return IsMeshSelected(*document, mesh); }

void ChannelMesh::Select(bool on, bool add) {
  SceneDoc& doc = *document;
  if (on) {
    // Without add the new mesh replaces the selection; with it the mesh joins the others.
    if (!add) ClearSelection(doc);
    SelectMesh(doc, mesh, true);
    return;
  }
  // Deselecting leaves another current item alone.
  ChannelItemHooks& items = context->forms.items;
  if (items.IsCurrentMesh(doc, mesh)) items.ClearCurrent(doc);
  const int32_t n = NMeshSelected(doc);
  for (int32_t i = 0; i < n; ++i)
    if (NthSelectedMesh(doc, i) == mesh) {
      // The entry is taken out of the list directly, so the selection serial is raised by hand.
      // The loop must end here, because later entries move down and n is out of date.
      ++SelectionSerial;
      doc.DeleteItems(1, A_SCENE, SCENE_SELMESH, i);
      return;
    }
}

bool ChannelMesh::IsEnabledAt(int32_t frame) {
  // The range test comes first, so a frame outside the row's range reads as disabled without
  // consulting the texture keys.
  return IsFrameInRange(frame) && IsTextureFrameEnabled(*document, mesh, frame);
}

void ChannelMesh::SetEnabledAt(int32_t frame, bool on) {
  if (IsFrameInRange(frame)) SetTextureFrameEnable(*document, mesh, frame, on);
}

// Falls back to 0, whereas a light's shown flag falls back to 1.
bool ChannelMesh::IsShown() { return MeshRow(*document, mesh).Int(MESH_SHOW, 0) != 0; }
void ChannelMesh::SetShown(bool on) { SetOnSelection(MESH_SHOW, on ? 1 : 0); }

// The fourth output is not written, so a caller must not rely on it.
bool ChannelMesh::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeNone;
  *table = A_MESH;
  *row = mesh;
  return true;
}

int32_t ChannelMesh::GetMesh() { return mesh; }
int32_t ChannelMesh::NumChannels() { return MSCH_COUNT; }

void ChannelMesh::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < MSCH_COUNT ? kMeshChannels[channel].name : "???");
}

bool ChannelMesh::IsChannelPresent(int32_t channel) {
  SceneDoc& doc = *document;
  if (channel == MSCH_TXTRENA) {
    // One key at frame 0 is the untouched default.
    if (MeshRow(doc, mesh).Type(MESH_TXTR_ENA) != DT_LIS) return true;
    // Any count but one, including an empty list, makes the channel present; only a single key
    // needs the closer look below.
    if (MeshRow(doc, mesh).ListCount(MESH_TXTR_ENA) != 1) return true;
    const int32_t k = MeshRow(doc, mesh).TextureEnableKey(0);
    // The top bit is masked off so that only the frame part is compared with 0: 0x80000000 counts
    // as frame 0 and hides the channel, 0x80000005 as frame 5 and shows it.
    return (k & 0x7FFFFFFF) != 0;
  }
  // The colours exist as channels only for an illuminated mesh, the same condition GetCurves uses
  // to create their curves.
  if (channel >= MSCH_RED && channel <= MSCH_BLUE) return IsMeshIlluminated(doc, mesh);
  return false;
}

int32_t ChannelMesh::ChannelKind(int32_t channel) { return channel >= MSCH_RED && channel <= MSCH_BLUE ? 17 : 0; }
int32_t ChannelMesh::ChannelId(int32_t channel) { return ChannelIdBase(13, 4, channel); }
int32_t ChannelMesh::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < MSCH_COUNT ? kMeshChannels[channel].color : 0;
}

// The illumination shot wins over the texture shot, and the active shot is the last resort. The
// result can still be -1, which GetCurves checks for.
int32_t ChannelMesh::GetShot() {
  const SceneDoc& doc = *document;
  const int32_t lit = ShotOfRuid(doc, A_MESH, mesh, MESH_ILLUMSHOT);
  if (lit >= 0) return lit;
  const int32_t tex = MeshRow(doc, mesh).TextureShot();
  if (tex >= 0) return tex;
  return ActiveShot(doc);
}

void ChannelMesh::GetFrameRange(int32_t& first, int32_t& last) {
  // The range is worked out once and kept; -1 in both fields marks it as not yet known, so a later
  // change of shots shows only after both are set back to -1.
  if (rangeFirst == -1 && rangeLast == -1) {
    const SceneDoc& doc = *document;
    const int32_t nshots = TableRows(doc, A_SHOT);
    // The reversed limits let the first shot set both ends. An illumination shot of 10 to 50 and a
    // texture shot of 30 to 90 give 10 to 90.
    int32_t a = 1000000000, b = -1000000000;
    const auto widen = [&](int32_t s) {
      if (s < 0 || s >= nshots) return;
      a = std::min(a, ShotRow(doc, s).Start());
      b = std::max(b, ShotRow(doc, s).End());
    };
    widen(ShotOfRuid(doc, A_MESH, mesh, MESH_ILLUMSHOT));
    widen(MeshRow(doc, mesh).TextureShot());
    // Still reversed means that neither shot was found. The range then runs from 0 to the latest
    // end of all shots: ends of 40 and 120 give 0 to 120, and no shots at all give 0 to 0.
    if (b < a) {
      a = 0, b = 0;
      for (int32_t s = 0; s < nshots; ++s) b = std::max(b, ShotRow(doc, s).End());
    }
    rangeFirst = a, rangeLast = b;
  }
  first = rangeFirst, last = rangeLast;
}

int32_t ChannelMesh::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(MSCH_COUNT);
  // Cleared first because channels without a curve must be null, both for SampleColors and for the
  // early return below.
  for (int32_t c = 0; c < MSCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  const int32_t shot = GetShot();
  if (shot < 0 || mesh < 0 || mesh >= NMesh(doc)) return CompactCurves(out);
  // The request is clipped to the shot, and curves are indexed from f0: asking for 0 to 100 of a
  // shot covering 20 to 60 puts frame 25 at index 5.
  const int32_t f0 = std::max(first, ShotRow(doc, shot).Start());
  const int32_t f1 = std::min(last, ShotRow(doc, shot).End());
  const bool lit = IsMeshIlluminated(doc, mesh);
  for (int32_t c = 0; c < MSCH_COUNT; ++c)
    if (c == MSCH_TXTRENA || lit) {
      out[c] = NewCurve(c, kMeshChannels[c].key);
      out[c]->Resize(f0, f1);
    }
  for (int32_t f = f0; f <= f1; ++f) {
    // Entry 0 is the texture enable channel, whose curve is created whether or not the mesh is
    // lit, so it needs no null test.
    out[0]->values[f - f0] = IsTextureFrameEnabled(doc, mesh, f) ? 1.0f : 0.0f;
    out[0]->codes[f - f0] = FindTextureFrameKey(doc, mesh, f) != -1 ? kCurveKey : kCurveValue;
  }
  if (lit) SampleColors(doc, A_MESH, mesh, MESH_ILLUMR, MSCH_RED, f0, f1, out);
  return CompactCurves(out);
}

void ChannelMesh::SetChannelValue(int32_t channel, int32_t frame, double value) {
  // Comes before the dirty bit is set, so an edit outside the range leaves no trace.
  if (!IsFrameInRange(frame)) return;
  // The bounds keep the shift defined, since shifting a 32-bit value by 32 or more, or by a
  // negative amount, is not.
  if (channel >= 0 && channel < 32) dirtyChannels |= 1u << channel;
  if (channel == MSCH_TXTRENA) {
    // A dragged value becomes a switch at one half: 0.4 turns the texture off and 0.5 turns it on.
    SetTextureFrameEnable(*document, mesh, frame, value >= 0.5);
  } else if (channel >= MSCH_RED && channel <= MSCH_BLUE) {
    // Subtracting MSCH_RED turns the channel into an offset from the red attribute, so red gives 0
    // and blue gives 2.
    GenKeyCurve(document, 1, A_MESH, mesh, MESH_ILLUMR + channel - MSCH_RED).SetKey1(frame, value);
  }
}

int32_t ChannelMesh::GetKeyType(int32_t channel, int32_t frame) {
  // Only colour keys have a type; the texture enable channel answers -1 just as a frame outside
  // the range does.
  if (!IsFrameInRange(frame) || channel < MSCH_RED || channel > MSCH_BLUE) return -1;
  return objkeys::KeyTypeIn(*document, A_MESH, mesh, MESH_ILLUMR + channel - MSCH_RED, frame);
}

void ChannelMesh::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame) || channel < MSCH_RED || channel > MSCH_BLUE) return;
  objkeys::RewriteKeyTypeIn(*document, A_MESH, mesh, MESH_ILLUMR + channel - MSCH_RED, frame, type);
}

void ChannelMesh::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  if (channel >= 0 && channel < 32) dirtyChannels |= 1u << channel;
  // Texture keys are kept apart from the colour lists and need their own removal routine.
  if (channel == MSCH_TXTRENA)
    RemoveTextureFrameKey(*document, mesh, frame, 0);
  else if (channel >= MSCH_RED && channel <= MSCH_BLUE)
    objkeys::DeleteFirstKeyIn(*document, A_MESH, mesh, MESH_ILLUMR + channel - MSCH_RED, frame);
}

int32_t ChannelMesh::SummaryChannel() { return MSCH_TXTRENA; }
bool ChannelMesh::IsOnOffChannel(int32_t channel) { return channel == MSCH_TXTRENA; }
// The channel is ignored because texture enable is the one on/off channel of a mesh.
bool ChannelMesh::IsOnAt(int32_t, int32_t frame) { return IsTextureFrameEnabled(*document, mesh, frame); }

// ---------------------------------------------------------------- light row

void ChannelLight::GetName(Str& out) { document->GetString(out, A_LITE, light, LITE_NAME); }

int32_t ChannelLight::SetName(const char* text) {
  // As with a mesh, null text changes nothing and 1 is still returned.
  if (text) document->SetString(text, A_LITE, light, LITE_NAME);
  return 1;
}

void ChannelLight::GetFullName(Str& out) { AppendToParentName(this, out); }

int32_t ChannelLight::Delete() {
  LiteAxs(*document).DeleteLight(light);
  return 1;
}

// Carries no CHF_ENABLE, unlike a mesh: the light has no per-frame enable channel.
int32_t ChannelLight::Flags() { return CHF_COLOR | CHF_SELECT | CHF_SHOWN; }
int32_t ChannelLight::GetColor() { return LiteRow(*document, light).Int(LITE_COLOR, 0xFFFFFF); }
void ChannelLight::SetColor(int32_t color) { document->SetInt(color, A_LITE, light, LITE_COLOR); }
// Selected means being the current item, since lights are not kept in a selection list here. That
// is also why Select ignores its add argument.
bool ChannelLight::IsSelected() { return context->forms.items.IsCurrentLight(*document, light); }

void ChannelLight::Select(bool on, bool) {
  ChannelItemHooks& items = context->forms.items;
  if (on)
    items.SetCurrentLight(*document, light);
  else if (items.IsCurrentLight(*document, light))
    items.ClearCurrent(*document);
}

bool ChannelLight::IsShown() { return LiteRow(*document, light).Int(LITE_SHOWN, 1) != 0; }
void ChannelLight::SetShown(bool on) { document->SetInt(on ? 1 : 0, A_LITE, light, LITE_SHOWN); }

bool ChannelLight::GetAddress(int32_t* code, int32_t* table, int32_t* row, int32_t*) {
  *code = kChanCodeNone;
  *table = A_LITE;
  *row = light;
  return true;
}

int32_t ChannelLight::NumChannels() { return LTCH_COUNT; }

void ChannelLight::ChannelName(int32_t channel, Str& out) {
  out.Assign(channel >= 0 && channel < LTCH_COUNT ? kLightChannels[channel].name : "???");
}

// A position is offered only in mode 0 and with at least one ray, so X, Y and Z appear or vanish
// together.
bool ChannelLight::HasPosition() {
  return LiteRow(*document, light).Int(LITE_TIMODE, 0) == 0 && LiteAxs(*document).RayCount(light) > 0;
}

bool ChannelLight::IsChannelPresent(int32_t channel) {
  if (channel >= LTCH_RED && channel <= LTCH_BLUE) return LiteAxs(*document).IsLightColorAnimated(light);
  if (channel >= LTCH_X && channel <= LTCH_Z) return HasPosition();
  return false;
}

int32_t ChannelLight::ChannelKind(int32_t channel) {
  if (channel >= LTCH_RED && channel <= LTCH_BLUE) return 17;
  return channel >= LTCH_X && channel <= LTCH_Z ? 5 : 0;
}
int32_t ChannelLight::ChannelId(int32_t channel) { return ChannelIdBase(19, 6, channel); }
int32_t ChannelLight::ChannelColorIndex(int32_t channel) {
  return channel >= 0 && channel < LTCH_COUNT ? kLightChannels[channel].color : 0;
}

int32_t ChannelLight::GetShot() {
  const int32_t s = ShotOfRuid(*document, A_LITE, light, LITE_ILLUMSHOT);
  // A light has no texture shot to try, so the active shot follows directly.
  return s >= 0 ? s : ActiveShot(*document);
}

int32_t ChannelLight::GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) {
  out.SetCount(LTCH_COUNT);
  for (int32_t c = 0; c < LTCH_COUNT; ++c) out[c] = nullptr;
  SceneDoc& doc = *document;
  LiteAxs lights(doc);
  const int32_t shot = GetShot();
  if (shot < 0 || !lights.IsLight(light)) return CompactCurves(out);
  const int32_t f0 = std::max(first, ShotRow(doc, shot).Start());
  const int32_t f1 = std::min(last, ShotRow(doc, shot).End());
  // Worked out once and used both to create and to fill the curves. If the two steps disagreed,
  // the position loop would write through a null entry.
  const bool colored = lights.IsLightColorAnimated(light), placed = HasPosition();
  for (int32_t c = 0; c < LTCH_COUNT; ++c)
    if (c <= LTCH_BLUE ? colored : placed) {
      out[c] = NewCurve(c, kLightChannels[c].key);
      out[c]->Resize(f0, f1);
    }
  if (colored) SampleColors(doc, A_LITE, light, LITE_ILLUMR, LTCH_RED, f0, f1, out);
  if (placed)
    for (int32_t f = f0; f <= f1; ++f) {
      // The light's position is computed anew for each frame and copied to three curves. No frame
      // is marked as a key, because no key list is read for it.
      const Vector p = lights.GetLightPos(light, f);
      const double v[3] = {p.x, p.y, p.z};
      for (int32_t k = 0; k < 3; ++k) {
        out[LTCH_X + k]->values[f - f0] = static_cast<float>(v[k]);
        out[LTCH_X + k]->codes[f - f0] = kCurveValue;
      }
    }
  return CompactCurves(out);
}

void ChannelLight::SetChannelValue(int32_t channel, int32_t frame, double value) {
  if (!IsFrameInRange(frame)) return;
  // The position follows the rays: an edit only marks the channel.
  if (channel >= 0 && channel < 32) dirtyChannels |= 1u << channel;
  // Colour channels start at 0 for a light, so the channel number is itself the offset from the
  // red attribute; a mesh has to subtract MSCH_RED first.
  if (channel >= LTCH_RED && channel <= LTCH_BLUE)
    GenKeyCurve(document, 1, A_LITE, light, LITE_ILLUMR + channel).SetKey1(frame, value);
}

int32_t ChannelLight::GetKeyType(int32_t channel, int32_t frame) {
  // X, Y and Z have no keys of their own and so answer -1.
  if (!IsFrameInRange(frame) || channel < LTCH_RED || channel > LTCH_BLUE) return -1;
  return objkeys::KeyTypeIn(*document, A_LITE, light, LITE_ILLUMR + channel, frame);
}

void ChannelLight::SetKeyType(int32_t channel, int32_t frame, int32_t type) {
  if (!IsFrameInRange(frame) || channel < LTCH_RED || channel > LTCH_BLUE) return;
  objkeys::RewriteKeyTypeIn(*document, A_LITE, light, LITE_ILLUMR + channel, frame, type);
}

void ChannelLight::DeleteKey(int32_t channel, int32_t frame) {
  if (!IsFrameInRange(frame)) return;
  // The bit is set for X, Y and Z too, although only a colour channel has a key to delete.
  if (channel >= 0 && channel < 32) dirtyChannels |= 1u << channel;
  if (channel >= LTCH_RED && channel <= LTCH_BLUE)
    objkeys::DeleteFirstKeyIn(*document, A_LITE, light, LITE_ILLUMR + channel, frame);
}

}  // namespace zv
