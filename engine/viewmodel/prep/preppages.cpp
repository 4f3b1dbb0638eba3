// The pages' keyed spinners: setup, refresh with key markers, and the
// right-click deletion of keys.
#include <algorithm>
#include <cmath>

#include "scene/doc.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "tracking/gyro.h"
#include "shots/colormaps.h"
#include "shots/sepalphacmd.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/prep/preplens.h"
#include "viewmodel/prep/prepspin.h"
#include "viewmodel/prep/prepui.h"

namespace {

// Levels (page 2) and the region of interest (page 9): several spinners over one key.
struct GroupSpin {
  int32_t control, page;
  // dflt is the value put back when a key is deleted at frame 0.
  double lo, dflt, hi;
};
// Controls 1382, 1384 and 1386 are the high, middle and low levels. 1388 is an exponent that
// RefreshPage works out from those three.
const GroupSpin kGroups[] = {
    {1382, 2, 0, 1, 10}, {1384, 2, 0, 0.5, 10}, {1386, 2, 0, 0, 10}, {1388, 2, 0.1, 1, 10},
    {1374, 9, -1, 0, 1}, {1376, 9, -1, 0, 1},   {1378, 9, 0, 1, 1},   {1380, 9, 0, 1, 1},
};

// The fifth column is the number a radio button stores or the mask a bit control flips; lists and
// check boxes don't use it. The last column names the undo step.
const PrepPageControl kPageControls[] = {
    {1805, 0, PPC_LIST, SHOT_PREINTERP, 0, "Change interpolation"},
    {1396, 0, PPC_LIST, SHOT_PRECHAN, 0, "Change channel"},
    {1395, 0, PPC_CHECK, SHOT_PREINVERT, 0, "channel invert"},
    {1918, 0, PPC_RADIO, SHOT_16BITSRC, 0, "Set 8bit shot"},
    {1919, 0, PPC_RADIO, SHOT_16BITSRC, 1, "Set 16bit shot"},
    {2334, 0, PPC_RADIO, SHOT_16BITSRC, 2, "Set half shot"},
    {1920, 0, PPC_RADIO, SHOT_16BITSRC, 3, "Set float shot"},
    {1921, 0, PPC_RADIO, SHOT_16BITOUT, 0, "Set 8bit-out shot"},
    {1922, 0, PPC_RADIO, SHOT_16BITOUT, 1, "Set 16bit-out shot"},
    {1923, 0, PPC_RADIO, SHOT_16BITOUT, 2, "Set half-out shot"},
    {1924, 0, PPC_RADIO, SHOT_16BITOUT, 3, "Set float-out shot"},
    {1576, 0, PPC_CHECK, SHOT_KEEPALPHA, 0, "Set keep-alpha status"},
    {1925, 0, PPC_BIT, SHOT_PREMIRROR, 1, "Mirror left/right"},
    {1926, 0, PPC_BIT, SHOT_PREMIRROR, 2, "Mirror top/bottom"},
    {2249, 0, PPC_LIST, SHOT_360VR, 0, "Change VR Mode"},
};

const GroupSpin* FindGroup(int32_t c) {
  for (const GroupSpin& g : kGroups)
    if (g.control == c) return &g;
  return nullptr;
}

}  // namespace

const PrepPageControl* PrepPageControls(int32_t& n) {
  n = static_cast<int32_t>(sizeof kPageControls / sizeof kPageControls[0]);
  return kPageControls;
}

// Gives the state to display: a row for lists, otherwise 1 or 0.
int32_t PrepPageControlState(SceneDoc& doc, int32_t shot, const PrepPageControl& c) {
  int32_t v = ShotRow(doc, shot).Int(c.attr, 0);
  // The store depth shown is the one frames are kept in (following the process depth).
  if (c.attr == SHOT_16BITOUT) v = ShotProcessingDepth(DocShotCacheTable(doc), shot);
  switch (c.kind) {
    case PPC_LIST: return v;
    case PPC_CHECK: return v != 0 ? 1 : 0;
    // Two controls share one attribute here: a mirror value of 3 lights both, a value of 2 only
    // the top/bottom one.
    case PPC_BIT: return (v & c.value) != 0 ? 1 : 0;
    default: return v == c.value ? 1 : 0;
  }
}

int32_t PrepStabilizeRow(SceneDoc& doc, int32_t shot, int32_t control) {
  const int32_t m = GetShotGyroMode(doc, shot);
  // The bits change places: 0x08 counts 1 and 0x04 counts 2, so a mode of 0x04 is row 2.
  // OnStabilizeOutputControl does the reverse and must be changed together with this.
  if (control == 1519) return ((m & 0x08) ? 1 : 0) | ((m & 0x04) ? 2 : 0);
  // Control 1516 is translation and 1517 rotation, each with an on bit and a peg bit. Mode 0x21
  // gives row 2 for translation, 0x01 gives row 1, and 0x20 alone gives row 0, as the peg bit
  // means nothing without the on bit.
  const int32_t on = control == 1516 ? 0x01 : 0x02, peg = control == 1516 ? 0x20 : 0x40;
  return !(m & on) ? 0 : (m & peg) ? 2 : 1;
}

int32_t PrepSubsampleRow(const SceneDoc& doc, int32_t shot) {
  const int32_t sub = ShotPrepSubsample(doc, shot);
  // A subsampling of 1 is row 0, 2 or 3 is row 1, and 4 or more is row 2.
  return sub >= 4 ? 2 : sub >= 2 ? 1 : 0;
}

bool PrepResampling(SceneDoc& doc, int32_t shot) { return (GetShotGyroMode(doc, shot) & 0x80) != 0; }

bool PrepCutFrequencyUsed(SceneDoc& doc, int32_t shot) {
  const int32_t m = GetShotGyroMode(doc, shot);
  // The frequency counts when at least one component is on without its peg. Mode 0x21 gives false,
  // while 0x23 gives true because rotation is on and not pegged.
  return ((m & 0x01) && !(m & 0x20)) || ((m & 0x02) && !(m & 0x40));
}

bool PrepUI::OnStabilizeOutputControl(int32_t control, int32_t code) {
  const bool list = control == 1516 || control == 1517 || control == 1519;
  const bool output = control == 1531 || control == 1015 || control == 1016 || control == 1037;
  if ((!list && !output) || !doc) return false;
  // Other notifications from the lists are taken as handled, without an edit.
  if (list && code != 1) return true;
  const int32_t was = GetShotGyroMode(*doc, shot);
  int32_t mode = was;
  if (list) {
    const int32_t row = ButtonState(control);
    // Also catches a negative row, which a list without a selection may report.
    if (row < 0 || row > (control == 1519 ? 3 : 2)) return true;
    if (control == 1519) {
      mode = (mode & ~0x0C) | ((row & 1) ? 0x08 : 0) | ((row & 2) ? 0x04 : 0);
    } else {
      const int32_t on = control == 1516 ? 0x01 : 0x02, peg = control == 1516 ? 0x20 : 0x40;
      // Row 0 clears the on bit alone and leaves the peg bit in the mode; row 1 clears the peg,
      // row 2 sets both.
      mode = row == 0 ? (mode & ~on) : row == 1 ? ((mode | on) & ~peg) : (mode | on | peg);
    }
    if (mode == was) return true;
    doc->BeginUndo();
    SetShotGyroMode(*doc, shot, mode);
    // Switching a component on without a track derives the track first.
    const int32_t on = control == 1516 ? 0x01 : 0x02;
    if (control != 1519) {
      // Refiltering also covers switching a component off. The solve is reserved for a component
      // that is on while the shot has no path yet.
      if (!(mode & on) || ShotRow(*doc, shot).GyroPathCount(0) > 0) RefilterShotGyro(*doc, shot);
      else GyroSolve(*doc, shot);
    }
    doc->AcceptUndo(control == 1516 ? "Translation stabilization mode"
                    : control == 1517 ? "Rotation stabilization mode"
                                      : "Autoscale animation mode");
  } else {
    const bool resample = control == 1531;
    const char* ask = resample ? "Enabling or disabling resampling, changing the output\rformat will flush the cache "
                                 "immediately, proceed?"
                               : "Changing the output format will flush the cache immediately, proceed?";
    // On a refusal the refresh returns the button to the stored state. The question comes before
    // BeginUndo, so no group is left open.
    if (PrefInt(PREF_noFlushMsg, 1) == 0 && !Confirm(ask)) {
      RefreshPrepsetList();
      return true;
    }
    doc->BeginUndo();
    doc->PutUndo(new UndoValidateShot(doc, shot, 0, 0));
    const char* name = "stabilize resample";
    if (resample) {
      // A toggle: the exclusive or flips the resampling bit and leaves the stabilisation bits as
      // they were.
      SetShotGyroMode(*doc, shot, was ^ 0x80);
    } else if (control == 1015) {
      SetShotGyroOutAsp(*doc, shot, 4.0 / 3), name = "Set 4:3 aspect";
    } else if (control == 1016) {
      SetShotGyroOutAsp(*doc, shot, 16.0 / 9), name = "Set 16:9 aspect";
    } else {
      const ShotRow row(*doc, shot);
      const int32_t w = row.Int(SHOT_GYRO_OUTHRES, 1920), h = row.Int(SHOT_GYRO_OUTVRES, 1080);
      // Square pixels mean an output aspect equal to width over height: 1920 by 1080 gives 1.778.
      // A height of 0 leaves the aspect alone rather than dividing by it.
      if (h > 0) SetShotGyroOutAsp(*doc, shot, double(w) / h);
      name = "Set 1:1 pixel aspect aspect";
    }
    // Follows whichever format change was made above, and precedes the validation, so that the
    // shot is checked with its new aspects.
    UpdateShotAspects(DocShotCacheTable(*doc), shot, 0);
    ValidateShot(1);
    doc->AcceptUndo(name);
  }
  RefreshPrepsetList();
  RefreshViews(0);
  return true;
}

namespace {

std::string FilePart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// sel receives the chosen row, or 0 when the shot names no map or one the cache doesn't hold. Row
// i + 1 is cache entry i, which the reload in OnColorMapControl relies on.
std::vector<std::string> PrepColorMapRows(SceneDoc& doc, int32_t shot, int32_t& sel) {
  std::vector<std::string> rows = {"- map not set -"};
  const std::vector<std::string> names = ProgramColorMaps().Names();
  const std::string chosen = PrepShotText(doc, shot, SHOT_PRECOLORNAME);
  sel = 0;
  for (size_t i = 0; i < names.size(); ++i) {
    // Whole names are compared although only the file part is shown, so equal file names in
    // different folders stay distinct.
    if (!chosen.empty() && names[i] == chosen) sel = static_cast<int32_t>(i) + 1;
    rows.push_back(FilePart(names[i]));
  }
  return rows;
}

bool PrepUI::OnColorMapControl(int32_t control, int32_t code) {
  if ((control != 1916 && control != 2262 && control != 1917) || !doc) return false;
  ColorMapCache& cache = ProgramColorMaps();
  if (control == 1916) {
    if (code != 1) return true;
    const int32_t row = ButtonState(control);
    const std::vector<std::string> names = cache.Names();
    if (row < 0 || row > static_cast<int32_t>(names.size())) return true;
    const std::string v = row == 0 ? "" : names[size_t(row - 1)];
    // Choosing the current map again makes no undo step.
    if (v == PrepShotText(*doc, shot, SHOT_PRECOLORNAME)) return true;
    doc->BeginUndo();
    ShotEdit(*doc, shot).SetPreColorName(v.c_str());
    doc->AcceptUndo(row == 0 ? "Clear colormap preset" : "Set colormap preset");
  } else if (control == 2262) {
    Str path;
    path.Assign(PrepShotText(*doc, shot, SHOT_PRECOLORNAME).c_str());
    if (!docHooks.AskFileName(*doc, false, path,
                                       "All colormaps|*.3dl;*.cube;*.1dlut;*.csp;*.ilut;*.olut|3DL Map|*.3dl|"
                                       "Cinespace|*.csp|Iridas Cube|*.cube;*.1dlut|Resolve|*.ilut;*.olut",
                                       "Open ColorMap File or Image Map", PrefFolderText(PREF_FOLDER_IMAGE).c_str()) ||
        path.Len() == 0)
      return true;
    // The file enters the cache before the shot is given its name, so that the refreshed list can
    // find it. One that doesn't load leaves the shot's map unchanged.
    if (!cache.AddFile(path.Text())) {
      Message("Couldn't open this color map.");
      return true;
    }
    doc->BeginUndo();
    ShotEdit(*doc, shot).SetPreColorName(path.Text());
    doc->AcceptUndo("Set colormap to file");
  } else {
    int32_t sel = 0;
    PrepColorMapRows(*doc, shot, sel);
    if (sel <= 0) return true;
    if (PrefInt(PREF_noFlushMsg, 1) == 0 &&
        !Confirm("This will eventually flush all frames using this colormap setting, proceed?"))
      return true;
    // Only the cache changes, not the scene, hence no undo group.
    cache.ReloadAt(sel - 1);
  }
  RefreshPrepsetList();
  RefreshViews(0);
  return true;
}

// The handlers with their own control numbers are asked first, in turn, and the first to return
// true ends the search. What none of them claims is looked up in kPageControls, and false is
// returned if it isn't there either.
bool PrepUI::OnPageControl(int32_t control, int32_t code) {
  if (OnStabilizeOutputControl(control, code) || OnColorMapControl(control, code) || OnFormatControl(control, code))
    return true;
  if (doc && control >= 2511 && control <= 2513) {
    // A parameter group of the advanced lens pages: the page's spinners anew.
    ana6_page = PrepAdvLensGroup(PrepShotLensModel(*doc, shot), control - 2511);
    SetupPageSpinners();
    RefreshPanel();
    return true;
  }
  if (OnLensControl(control, code)) return true;
  if (control == 2306) {
    // "+Alpha": the shot's separate alpha sequence chosen or removed, its own step.
    if (doc && SetSeparateAlpha(*doc, shot)) {
      RefreshPrepsetList();
      RefreshViews(0);
    }
    return true;
  }
  const PrepPageControl* c = nullptr;
  for (const PrepPageControl& k : kPageControls)
    if (k.control == control) c = &k;
  if (!c || !doc) return false;
  // Lists act on a selection change only.
  if (c->kind == PPC_LIST && code != 1) return true;
  const int32_t was = ShotRow(*doc, shot).Int(c->attr, 0);
  int32_t v = was;
  switch (c->kind) {
    case PPC_LIST: v = ButtonState(control); break;
    case PPC_CHECK: v = was ? 0 : 1; break;
    // Flips its own bit only: with left/right already on, adding top/bottom turns 1 into 3.
    case PPC_BIT: v = was ^ c->value; break;
    default: v = c->value; break;
  }
  // A radio button goes through even when its value is already stored, because the store depth on
  // display comes from ShotProcessingDepth and can differ from the attribute. A negative list row
  // is dropped.
  if (v < 0 || (v == was && c->kind != PPC_RADIO)) return true;
  // Read before the edit, since a new process depth can change what this returns.
  const int32_t store = ShotProcessingDepth(DocShotCacheTable(*doc), shot);
  doc->BeginUndo();
  // Raw: each control names its slot in the page's table.
  doc->SetInt(v, A_SHOT, shot, c->attr);
  // A process depth below the stored one makes the store follow the process.
  if (c->attr == SHOT_16BITSRC && v < store) ShotEdit(*doc, shot).SetOutputDepth(-1);
  doc->AcceptUndo(c->undo);
  RefreshPrepsetList();
  RefreshViews(0);
  return true;
}

void PrepUI::OnSpinner(int32_t c, int32_t flags) {
  // The advanced slots get the first chance; they decline anything off page 6 or outside their
  // nine controls.
  if (doc && !OnAdvLensSpinner(c, flags)) OnKeyedSpinner(c, flags);
}

void PrepUI::SetupPageSpinners() {
  int32_t n = 0;
  const PrepSpinDef* d = PrepPageSpins(page, n);
  for (int32_t i = 0; i < n; ++i) spinRanges[d[i].control] = {d[i].lo, d[i].hi, 0};
  for (const GroupSpin& g : kGroups)
    if (g.page == page) spinRanges[g.control] = {g.lo, g.hi, 0};
  // The cut frequency stays below half the frame rate.
  if (page == 4 && doc) {
    const double rate = ShotRow(*doc, shot).Dbl(SHOT_RATE, 24);
    // Comes after the table loop so that the table's range can't overwrite it. A rate of 24 gives
    // 12, and a rate of 0 still leaves a limit of 0.01.
    spinRanges[1524].hi = std::max(0.01, rate / 2);
  }
  if (page == 5) spinRanges[1553] = {1, 1000, 0};  // the focal length, derived from the field of view
  // Returns at once off page 6 or on a model without slots, so it needs no test here.
  RefreshAdvLensSlots(true);
  RefreshPage();
}

void PrepUI::RefreshPage() {
  if (!doc) return;
  // This frame serves the levels, the region of interest and the table spinners marked halve; the
  // others ask for CurrentFrame(false).
  const int32_t f = CurrentFrame(true);
  int32_t n = 0;
  const PrepSpinDef* d = PrepPageSpins(page, n);
  // The advanced page of a model other than Classic shows its parameter slots.
  if (page == 6 && ShotRow(*doc, shot).Int(SHOT_PRELENSTYPE, 1) != 1) n = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t at = d[i].halve ? f : CurrentFrame(false);
    ShowSpinner(d[i].control, d[i].get(*doc, shot, at));
    // A spinner without a find function never shows a key marker.
    keyMarks[d[i].control] = d[i].find && d[i].find(*doc, shot, at) >= 0;
  }
  if (page == 2) {
    double lo, mid, hi;
    const bool key = GetShotLevelsAt(*doc, shot, f, &lo, &mid, &hi);
    ShowSpinner(1382, hi), ShowSpinner(1384, mid), ShowSpinner(1386, lo);
    // Finds the exponent that takes 0.5 to the middle's position between low and high: levels 0,
    // 0.25 and 1 give log(0.25) / log(0.5) = 2. Equal ends, or a middle not above the low end,
    // have no such logarithm, and the spinner then keeps its last value.
    if (hi != lo && (mid - lo) / (hi - lo) > 0) ShowSpinner(1388, std::log((mid - lo) / (hi - lo)) / std::log(0.5));
    for (int32_t c : {1382, 1384, 1386, 1388}) keyMarks[c] = key;
  } else if (page == 5) {
    ShowSpinner(1553, PrepFocalLength(*doc, shot, CurrentFrame(false)));
    const int32_t m = ShotRow(*doc, shot).Int(SHOT_PRELENSTYPE, 1);
    // The marker follows the source PrepFocalLength uses: parameter 4 on the fisheye models, the
    // field of view on the rest.
    keyMarks[1553] = m >= 9 && m <= 12 ? FindShotAdvParmKey(*doc, 4, shot, CurrentFrame(false)) >= 0
                                       : FindShotGyroFixFovKey(*doc, shot, CurrentFrame(false)) >= 0;
  } else if (page == 6) {
    RefreshAdvLensSlots(false);
  } else if (page == 9) {
    double v[4];
    const bool key = GetShotRoiAt(*doc, shot, f, &v[0], &v[1], &v[2], &v[3]);
    const int32_t ids[4] = {1374, 1376, 1378, 1380};
    for (int32_t i = 0; i < 4; ++i) ShowSpinner(ids[i], v[i]), keyMarks[ids[i]] = key;
  }
}

void PrepUI::OnPageKeyDelete(int32_t c, int32_t keys) {
  if (!doc || doc->holding) return;
  // Flag 16 asks the advanced slots to delete. They make their own undo step and refresh the
  // views, leaving only the page's values and markers to update.
  if (OnAdvLensSpinner(c, 16, keys)) {
    RefreshPage();
    return;
  }
  // Control gives 8 and wins over Shift, which gives 4; a plain click gives 0. The unkey functions
  // receive this unchanged.
  const int32_t flags = (keys & SCRUB_MK_CONTROL) ? 8 : (keys & SCRUB_MK_SHIFT) ? 4 : 0;
  if (c == 1553) {
    // The focal length's keys are the fisheye scale's or the field of view's.
    const int32_t m = ShotRow(*doc, shot).Int(SHOT_PRELENSTYPE, 1);
    const bool fish = m >= 9 && m <= 12;
    doc->BeginUndo();
    if (fish) UnkeyShotAdvParm(*doc, 4, shot, CurrentFrame(false), flags);
    else UnkeyShotGyroFixFov(*doc, shot, CurrentFrame(false), flags);
    doc->AcceptUndo(fish ? "Delete FL/Scale key(s)" : "Delete FOV keys");
    RefreshPage();
    RefreshPrepsetList();
    RefreshViews(0);
    return;
  }
  const PrepSpinDef* d = FindPrepSpin(c);
  const GroupSpin* g = FindGroup(c);
  // A definition with a negative page is no page spinner, so it is ignored here.
  if (d && d->page < 0) d = nullptr;
  if (!d && !g) return;
  const int32_t pg = d ? d->page : g->page;
  const int32_t f = CurrentFrame(d ? d->halve : true);
  // Frame 0 of the Color and ROI pages keeps a key: the default is set instead.
  if ((pg == 2 || pg == 9) && f == 0) {
    ShowSpinner(c, d ? d->dflt : g->dflt);
    // 7 is start, value and end together, so putting back the default is a complete edit of its
    // own. The default is shown first because the call carries no value and the edit has to take
    // it from the spinner.
    OnSpinner(c, 7);
    return;
  }
  doc->BeginUndo();
  const char* name;
  if (d) {
    d->unkey(*doc, shot, f, flags);
    name = d->undoDelete;
  } else if (g->page == 2) {
    // The levels share one key, so deleting from any of the four spinners removes it for all of
    // them; the region of interest below works the same way.
    DeleteShotLevelsKeys(*doc, shot, f, flags);
    name = "Delete level keys";
  } else {
    DeleteShotRoiKeys(*doc, shot, f, flags);
    name = "Delete ROI keys";
  }
  doc->AcceptUndo(name);
  RefreshPage();
  RefreshPrepsetList();
  RefreshViews(0);
}
