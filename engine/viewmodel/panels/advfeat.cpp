/*
 * Supplies the data and edits behind the advanced feature settings: tables describing the rows,
 * the choice of table for a shot, and the functions that read and change the values. Whether the
 * shot names a neural net model decides which table applies. PrepareAdvFeatureValues gives each
 * row of that table a stored value of the right type, and AdvFeatureRefresh copies the remaining
 * state into the view. Edits of the camera view type and the link spinners go through undo, and a
 * spinner drag collapses into one step.
 */
#include "viewmodel/panels/advfeat.h"

#include <cmath>

#include "features/blipframes.h"
#include "features/blipmax.h"
#include "features/linkage.h"
#include "features/nnmodel.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/panels/featpanel.h"

namespace {
constexpr int32_t M = -2;  // the row of the area's index map: the active shot
}  // namespace

// Each of these rows owns a whole attribute of the shot, hence the -1 as element. The default of 0
// stands for the built-in value, as the help texts say.
const SettingDef kAdvFeatureNNDefs[kAdvFeatureNNRows] = {
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_NNDENSITY, -1}, "nnBlipDensity", "Blip Density", "0 1000 0.1 1000", "0",
     "Desired number of blips per thousand pixels. Zero for default value.", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_NNMINAMP, -1}, "nnMinAmplitude", "Minimum amplitude", "0 1 0.002", "0",
     "Minimum amplitude for a viable blip, 0..1. Zero for default value.", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_NNTILEW, -1}, "nnTileWidth", "Tile Width", "0 2048 1", "0",
     "Tile width during processing. Zero for default value.Smaller values require less memory, but take more time.", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_NNTILEH, -1}, "nnTileHeight", "Tile Height", "0 2048 1", "0",
     "Tile height during processing. Zero for default value.Smaller values require less memory, but take more time.", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_NNTILEBATCH, -1}, "nnTilesPerBatch", "Tiles per Batch", "0 2048 1", "0",
     "Number of tiles per batch during processing. Zero for default value.Smaller values require less memory, but "
     "take more time.",
     ""},
};

// Apart from the corner check box, these rows are elements of the one SHOT_BLIPAR node, so the
// element numbers are storage positions and must stay distinct. Defaults are written in displayed
// units and are divided by the row's scale before they are stored.
const SettingDef kAdvFeatureClassicDefs[kAdvFeatureClassicRows] = {
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, SHOT_BLIPAR_SMLSIZE}, "smallBlipSize", "Small Blip Size", "3 100 1", "7",
     "Small blip size in pixels", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, SHOT_BLIPAR_SMLDENS}, "smallBlipThreshold", "Small Blip Density",
     "0 1000 0.1 1000", "2", "Desired small blip density, blips per thousand pixels", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, SHOT_BLIPAR_BIGSIZE}, "bigBlipSize", "Big Blip Size", "3 100 1", "15",
     "Big blip size in pixels", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, SHOT_BLIPAR_BIGDENS}, "bigBlipThreshold", "Big Blip Density",
     "0 1000 0.1 1000", "0", "Desired big blip density, blips per thousand pixels", ""},
    {0, DC_CHECK, A_SHOT, {M, SHOT_CORNERS, -1}, "doCorners", "Corner trackers", "", "0",
     "Compute corner trackers when auto-tracking. Edge settings are used (only) for corner trackers. Takes a bit "
     "longer, most useful for man-made sets.",
     ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 10}, "ejsize", "Edge Width", "3 100 1", "7", "Filter width for the edge, in pixels",
     ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, 11}, "ejthres", "Edge Threshold", "0 1 0.002", "0.0244", "Edge threshold, 0..1",
     ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, 12}, "ejcontr", "Edge Contrast", "0 1 0.002", "0.2",
     "Contrast from center to boundary of edge", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 13}, "ejminchain", "Minimum Length", "5 100 1", "12",
     "Minimum edge length, pixels", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 14}, "ejinter", "Intersect distance", "0 100 1", "18",
     "Maximum allowable edge/corner distance, pixels", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 15}, "ejintermarg", "Intersect margin", "0 100 1", "4",
     "Safety distance on edge/corner distance, pixels", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 16}, "ejcutoff", "Edge Cutoff", "0 100 1", "3",
     "Unusable end pixels of an edge, in pixels", ""},
    {0, DC_INT, A_SHOT, {M, SHOT_BLIPAR, 17}, "ejbackup", "Useful Edge", "5 100 1", "10",
     "Number of pixels at end of an edge to use, in pixels", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, 18}, "ejcurve", "Curvature", "0 360 5", "33.75",
     "Allowable curvature on a single edge, degrees", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, 19}, "ejsharp", "Sharpness Width", "0 360 5", "45",
     "Minimum sharpness between intersecting edges, degrees", ""},
    {0, DC_DOUBLE, A_SHOT, {M, SHOT_BLIPAR, 20}, "ejsatur", "Saturated At", "0 1 0.005", "0.244",
     "Edge Intensity at which Edge view display is saturated", ""},
};

// The position in this list is the number stored in SCENE_CAMVUTYPE, so reordering the names would
// change what existing scenes show.
const char* const kCamViewTypeNames[kCamViewTypes] = {"Normal", "Small", "Big", "Alpha", "B/G Screen", "Edges", "Corners"};

// The tips table below picks these entries by position, so a reordering here has to be matched
// there.
const AdvLinkSpinner kAdvLinkSpinners[3] = {
    {IDC_ADVF_MINTRKLEN, OBJ_LINKPAR_MINTRKLEN, "Minimum Track Length", 0, 12, 5000, 1, "Blip minimum track length",
     "An auto-tracker will be generated from a blip trail only if the trail is at least this many frames long."},
    {IDC_ADVF_MAXTRKCNT, OBJ_LINKPAR_MAXTRKCNT, "Maximum Tracker Count", 0, 120, 50000, 1, "Blip maximum tracker count",
     "The maximum total number of trackers generated. The Trackers/Frame value will OVERRIDE this value; it is more "
     "important than the maximum tracker count."},
    {IDC_ADVF_MINTRKPERFRM, OBJ_LINKPAR_MINTRKPERFRM, "Minimum Trackers/Frame", 0, 12, 5000, 1,
     "Blip minimum trackers/frame",
     "Ensure that there at least this many valid trackers coming in and out of each frame. This is a key parameter for "
     "minimizing drift in longer shots."},
};

// Ends with an entry of id 0 and a null text, which lets a reader walk it without a count.
const AdvFeatureTip kAdvFeatureTips[] = {
    {IDC_ADVF_CAMVUTYPE,
     "Select one of the special 'internal' views of the image processing done by auto-tracking, to help set the "
     "parameters. Visible only in the camera view."},
    {IDC_ADVF_REBLIP,
     "When turned on, changes in the Advanced Feature Control parameters cause immediate recalculation of the "
     "resulting blips (for this frame only) for assistance setting parameters. When off, blips are calculated only as "
     "part of the normal batch process."},
    {IDC_ADVF_NN_LIST,
     "Change this to select a neural net to find blips for auto-tracking. Neural Nets are much slower than normal "
     "processing, so we can recommend this only if needed, for example when looking for specific feature types."},
    {IDC_ADVF_MINTRKLEN, kAdvLinkSpinners[0].tooltip},
    {IDC_ADVF_MAXTRKCNT, kAdvLinkSpinners[1].tooltip},
    {IDC_ADVF_MINTRKPERFRM, kAdvLinkSpinners[2].tooltip},
    {0, nullptr},
};

namespace {

// Reads an int, char or double slot as a double. Anything else gives 0, and found is what tells a
// missing value from a stored 0.
double Number(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2, int32_t a3, bool* found = nullptr) {
  const int32_t t = db.GetSafeType(a0, a1, a2, a3);
  if (found) *found = t == DT_INT || t == DT_DBL || t == DT_CHAR;
  if (t == DT_INT || t == DT_CHAR) return db.GetInt(a0, a1, a2, a3);
  if (t == DT_DBL) return db.GetDouble(a0, a1, a2, a3);
  return 0;
}

// Selection 0 means no model, so the model at index 0 becomes selection 1.
void SetNNSel(const SceneDoc& doc, int32_t shot, int32_t& sel) {
  Str name = ShotRow(doc, shot).Text(SHOT_NNMODEL);
  sel = name.Len() == 0 ? 0 : FindNNModel(name.Text(), NNKIND_BLIPS) + 1;
}

}  // namespace

const AdvLinkSpinner* FindAdvLinkSpinner(int32_t id) {
  for (const AdvLinkSpinner& s : kAdvLinkSpinners)
    if (s.id == id) return &s;
  return nullptr;
}

// A non-empty model name on the shot is the whole test; whether that model can be found is not
// checked.
bool AdvFeatureUsesNN(const SceneDoc& doc, int32_t shot) {
  return ShotRow(doc, shot).NnModel().Len() > 0;
}

// The table and its count are chosen by the same flag, so the count always fits the returned
// pointer. Pass null when the count is not needed.
const SettingDef* AdvFeatureDefs(const SceneDoc& doc, int32_t shot, int32_t* count) {
  const bool nn = AdvFeatureUsesNN(doc, shot);
  if (count) *count = nn ? kAdvFeatureNNRows : kAdvFeatureClassicRows;
  return nn ? kAdvFeatureNNDefs : kAdvFeatureClassicDefs;
}

// Makes every row of the shot's current table readable with the type its control expects. Values
// that already have that type are left as they are, so repeated calls change nothing further. Only
// the table in use is prepared, so call it again after the shot switches between a neural net and
// classic processing.
void PrepareAdvFeatureValues(SceneDoc& doc, int32_t shot) {
  if (!RowExists(doc, A_SHOT, shot)) return;
  int32_t n = 0;
  const SettingDef* rows = AdvFeatureDefs(doc, shot, &n);
  // Raised here and lowered after the loop. A return added in between would leave the document
  // suppressed.
  ++doc.suppress;
  for (int32_t i = 0; i < n; ++i) {
    const SettingDef& r = rows[i];
    // A row with an element needs a node in the slot to hold it; a row with elem -1 is the slot
    // itself and needs none.
    const int32_t attr = r.index[1], elem = r.index[2];
    // Raw: the settings table names each row's slot and element.
    if (elem >= 0 && doc.GetSafeType(A_SHOT, shot, attr) != DT_NOD) doc.MakeNode(A_SHOT, shot, attr);
    bool found = false;
    double v = Number(doc, A_SHOT, shot, attr, elem, &found);
    // Check boxes are stored as ints too. A number of the other type is converted, not reset: 6.6
    // in an int row becomes 7, and 7 in a double row becomes 7.0.
    const int32_t want = r.code == DC_DOUBLE ? DT_DBL : DT_INT;
    // Raw: the row's slot and element, as the table names them.
    if (found && doc.GetSafeType(A_SHOT, shot, attr, elem) == want) continue;
    if (!found) {
      // Only a value that is not a number at all falls back to the default. With a scale of 1000,
      // a default of 2 is stored as 0.002; a scale of 0 means the default is used undivided.
      SettingRange range;
      double dflt = 0;
      SettingRowRange(r, range, dflt);
      v = range.scale != 0 ? dflt / range.scale : dflt;
    }
    // A slot of another type is replaced whole.
    if (want == DT_DBL) {
      // Raw (both puts): the table's slot and element.
      doc.PutNode(new Datum(DT_DBL, &v, 8), A_SHOT, shot, attr, elem);
    } else {
      // Rounds to nearest, where a bare cast would cut 6.6 down to 6.
      const int32_t iv = static_cast<int32_t>(std::lround(v));
      doc.PutNode(new Datum(DT_INT, &iv, 4), A_SHOT, shot, attr, elem);  // Raw: as above
    }
  }
  --doc.suppress;
}

// Only reads the document, so it can run at any time. A link parameter or view type that is not
// stored shows as 0 here, since no defaults are filled in.
void AdvFeatureRefresh(const SceneDoc& doc, AdvFeatureView& v) {
  const int32_t o = doc.activeObject, shot = doc.activeShot;
  v.camViewType = static_cast<int32_t>(Number(doc, A_SCENE, SCENE_CAMVUTYPE, -1, -1));
  for (int32_t e = 0; e < 3; ++e)
    v.linkPar[e] = static_cast<int32_t>(std::lround(Number(doc, A_OBJECT, o, OBJ_LINKPAR, e)));
  FillNNModelCombo(v.nnModels, NNKIND_BLIPS);
  SetNNSel(doc, shot, v.nnSel);
  v.nn = AdvFeatureUsesNN(doc, shot);
}

void SetCamViewType(SceneDoc& doc, int32_t selection) {
  // Rejected before BeginUndo, so a selection of -1 leaves no empty undo step.
  if (selection < 0 || selection >= kCamViewTypes) return;
  doc.BeginUndo();
  doc.SetInt(selection, A_SCENE, SCENE_CAMVUTYPE);
  doc.AcceptUndo("Camera View Type");
}

// Answers true only if it has just switched PREF_enforceBlipTrail off, which takes a checked box
// and all three preferences non-zero. Clearing the box changes no preference.
bool AdvFeatureReblipClicked(bool checked) {
  if (!checked || !AppPrefs) return false;
  if (!PrefInt(PREF_showbliptrails) || !PrefInt(PREF_minbliptrail) || !PrefInt(PREF_enforceBlipTrail)) return false;
  SetPrefInt(PREF_enforceBlipTrail, 0);
  return true;
}

// Finds and links blips for the current frame alone, by passing f as both first and last frame.
// Finding has to come first, because linking works on the blips found. It opens no undo step of
// its own, so the caller's applies.
void ReblipCurrentFrame(SceneDoc& doc) {
  const int32_t shot = doc.activeShot, f = doc.currentFrame;
  if (f < 0) return;
  AutoTrackStatus status;
  std::shared_ptr<BlipFrameSource> frames = CurrentFeatureHooks().Frames(doc);
  FindBlips(doc, *frames, shot, f, f, status);
  LinkBlips(doc, shot, f, f, nullptr, nullptr, true);
}

// Handles one spinner event. Flag 1 is the press, 2 a new value, 4 the accept and 8 the abandon;
// they are tested in that order, so a single call with 7 opens, sets and accepts. drag.id records
// which spinner owns the open undo step and is 0 between drags. The answer is false only for an
// unknown id.
bool AdvFeatureSpinner(SceneDoc& doc, AdvSpinDrag& drag, int32_t id, int32_t flags, double value, bool reblip) {
  const AdvLinkSpinner* sp = FindAdvLinkSpinner(id);
  if (!sp) return false;
  // The mark set here is the point that every later value of the drag rolls back to.
  const auto begin = [&] {
    drag.id = id;
    doc.BeginUndo();
    doc.MarkSubUndo();
  };
  // Does nothing while another change holds the document, which keeps undo steps from nesting.
  if ((flags & 1) && !doc.holding) begin();
  if (flags & 2) {
    // A value can arrive without a press, so the step is opened here if the document is free.
    if (drag.id != id) {
      if (doc.holding) return true;  // another change is open
      begin();
    }
    // Drops the previous value of this drag before the new one is written. Going from 12 through
    // 13 to 14 thus leaves one change, from 12 to 14.
    doc.RollbackSubUndo();
    const int32_t o = doc.activeObject;
    if (doc.GetSafeType(A_OBJECT, o, OBJ_LINKPAR) != DT_NOD) doc.MakeNode(A_OBJECT, o, OBJ_LINKPAR);
    const int32_t v = static_cast<int32_t>(std::lround(value));
    // An empty slot can take SetInt just as an int slot can; only a slot of some other type has to
    // be replaced.
    const int32_t t = doc.GetSafeType(A_OBJECT, o, OBJ_LINKPAR, sp->element);
    if (t == DT_INT || t == DT_NUL)
      doc.SetInt(v, A_OBJECT, o, OBJ_LINKPAR, sp->element);
    else  // a number stored as another type (an older file)
      doc.PutNode(new Datum(DT_INT, &v, 4), A_OBJECT, o, OBJ_LINKPAR, sp->element);
    // Runs once the new value is stored and while the undo step is still open.
    if (reblip) ReblipCurrentFrame(doc);
  }
  if (flags & 4) {
    // The id check keeps a spinner from closing a step that another one opened.
    if (doc.holding && drag.id == id) doc.AcceptUndo(sp->undoLabel);
    drag.id = 0;
  }
  if (flags & 8) {
    // Abandoning the whole step, not just the part after the mark, returns the parameter to its
    // value before the press.
    if (doc.holding && drag.id == id) doc.AbandonUndo();
    drag.id = 0;
  }
  return true;
}
