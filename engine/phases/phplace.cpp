/*
 * Moves a whole solve rigidly so that stored trackers end up where the user wants them: their
 * centre on a point, the line between two of them at a heading, or two of them level with the
 * camera. Each Run reads the stored set, checks it, builds one transform G and hands it to
 * MoveObjectSolve; a check that fails returns through PhaseRunFails before anything is moved. The
 * store buttons fill the set and write a text label into a string parameter, which the panel's
 * first row shows. Transforms hold their axes and origin as rows and act on row vectors, so in a
 * product the left factor applies first.
 */
#include "phases/phplace.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phkit.h"
#include "phases/phscale.h"
#include "prefs/settingdef.h"
#include "scene/doc.h"

using phkit::Answer;

namespace {

#define CAT "Slide Into Position Phase"
// The panel order stays X, Y, Z, while yp and zp choose which stored parameter the Y and Z rows
// edit. CAT is expanded where SLIDE is used, so the tables must come before the #undef of CAT.
#define SLIDE(ykey, yp, zkey, zp, zrange)                                                                        \
  {{0, DC_SHOW, ZV_PH_PARAM(3), "", "", "", "", "", ""},                                                         \
   {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",                                                \
    "Store the currently-selected trackers to be slid into position", CAT},                                      \
   {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "1", "",                                                \
    "Flash the stored trackers in the scene so you can identify them", CAT},                                     \
   {0, DC_BUTTON, ZV_PH_NONE, "select", "Select trackers", "2", "",                                              \
    "Select the stored trackers in the scene so you can identify them", CAT},                                    \
   {0, DC_DISTANCE, ZV_PH_PARAM(0), "xpos", "Wanted X", "-1.0e10 1.0e10 0.1", "0",                               \
    "X coordinate where the trackers are placed", CAT},                                                          \
   {0, DC_DISTANCE, ZV_PH_PARAM(yp), ykey, "Wanted Y", "-1.0e10 1.0e10 0.1", "0",                                \
    "Y coordinate where the trackers are placed", CAT},                                                          \
   {0, DC_DISTANCE, ZV_PH_PARAM(zp), zkey, "Wanted Z", zrange, "0", "Z coordinate where the trackers are placed", \
    CAT}}
// Indexed by axis mode. In mode 1 "Wanted Y" edits parameter 2 and "Wanted Z" edits parameter 1
// with a scale of -1. Parameters 0 to 2 thus keep one meaning in every mode, and Run can use them
// as x, y, z without asking for the mode. The row count 7 is repeated in gTables and GetParmTable
// and must change with it.
const SettingDef kSlideTables[3][7] = {
    SLIDE("ypos", 1, "zpos", 2, "-1.0e10 1.0e10 0.1 1.0"),
    SLIDE("zpos", 2, "ypos", 1, "-1.0e10 1.0e10 0.1 -1.0"),
    SLIDE("zpos", 2, "ypos", 1, "-1.0e10 1.0e10 0.1 1.0"),
};
#undef SLIDE
#undef CAT

#define CAT "Set Heading of Trackers Phase"
// Parameter 2 is the pair label written by PairLabel. Run uses parameter 0 in radians, while the
// range and help text here speak of degrees.
const SettingDef kHeadingTable[] = {
    {0, DC_SHOW, ZV_PH_PARAM(2), "", "", "", "", "", ""},
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",
     "Store the currently-selected trackers whose heading is to be set", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "1", "",
     "Flash the stored trackers in the scene so you can identify them", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Select trackers", "2", "",
     "Select the stored trackers in the scene so you can identify them", CAT},
    {0, DC_CHECK, ZV_PH_PARAM(1), "flip", "Reverse", "", "0",
     "Normally, go from first tracker to second. If checked, go from the second to the first.", CAT},
    {0, DC_ANGLE, ZV_PH_PARAM(0), "heading", "Heading", "-720 720 1.00", "0",
     "Desired heading of the line between the trackers on the ground plane, in degrees where 0 is parallel to the X "
     "axis",
     CAT},
};
#undef CAT

#define CAT "Set Horizon Phase"
// The rows stand in panel order, not parameter order: 0 frame, 1 roll, 2 pitch, 3 aim between the
// trackers, 4 label. InitNew and Run use these numbers, so a change here must be matched there.
const SettingDef kHorizonTable[] = {
    {0, DC_SHOW, ZV_PH_PARAM(4), "", "", "", "", "", ""},
    {0, DC_FRAME, ZV_PH_PARAM(0), "frame", "Frame", "0 2000000000", "0", "Frame number on which to set the horizon",
     CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "setf", "Set frame", "3", "", "Set the frame to the current frame#", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "store", "Store trackers", "0", "",
     "Store the (two) currently-selected trackers to use to set the horizon", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "flash", "Flash trackers", "1", "",
     "Flash the stored trackers in the scene so you can identify them", CAT},
    {0, DC_BUTTON, ZV_PH_NONE, "select", "Select trackers", "2", "",
     "Select the stored trackers in the scene so you can identify them", CAT},
    {0, DC_DOUBLE, ZV_PH_PARAM(3), "pointAt", "Dir. Adjust", "-10 10 0.01", "0.5",
     "Point at left tracker(0) or right tracker(1), or in between (0.5 etc)", CAT},
    {0, DC_ANGLE, ZV_PH_PARAM(1), "rollAdj", "Roll Adjust", "-85 85 0.01", "0",
     "Adjustment angle applied to the camera roll", CAT},
    {0, DC_ANGLE, ZV_PH_PARAM(2), "pitchAdj", "Pitch Adjust", "-85 85 0.01", "0",
     "Adjustment angle applied to the camera pitch", CAT},
};
#undef CAT

// An unknown axis mode falls back to 0, which keeps the index inside kSlideTables.
int32_t Mode(int32_t axisMode) { return axisMode >= 0 && axisMode <= 2 ? axisMode : 0; }

// The slide phase is listed with its mode 0 table alone; the other two modes are reached through
// GetParmTable.
SettingDefTable gTables[] = {
    {"Slide Into Position Phase", kSlideTables[0], 7, nullptr},
    {"Set Heading of Trackers Phase", kHeadingTable, static_cast<int32_t>(std::size(kHeadingTable)), nullptr},
    {"Set Horizon Phase", kHorizonTable, static_cast<int32_t>(std::size(kHorizonTable)), nullptr},
};
const phkit::TableRegistrar gRegisterTables(gTables);

// A deleted tracker stays in the result as -1, so the size is the number stored. A pair with one
// deleted member still has size 2 and can be labelled; callers must test each entry.
std::vector<int32_t> StoredSet(const PhaseNode& ph) {
  std::vector<int32_t> out;
  for (int32_t i = 0, n = ph.TkNSelected(); i < n; ++i) {
    int32_t t = -1;
    ph.TkNthSelected(t, i);
    out.push_back(t);
  }
  return out;
}

// "from>to" of the stored pair ("[deleted]" for a missing member), else "(no trackers)".
void PairLabel(PhaseNode& ph, int32_t p, bool reverse) {
  const std::vector<int32_t> set = StoredSet(ph);
  // Any count but two has no from and to, so the label falls back to the text that InitNew sets.
  if (set.size() != 2) {
    ph.SetParamString(p, "(no trackers)");
    return;
  }
  auto name = [&](int32_t t) { return t < 0 ? std::string("[deleted]") : ph.TrkName(t); };
  const int32_t from = reverse ? set[1] : set[0], to = reverse ? set[0] : set[1];
  ph.SetParamString(p, (name(from) + ">" + name(to)).c_str());
}
void CountLabel(PhaseNode& ph, const std::vector<int32_t>& picked) {
  ph.SetParamString(3, (std::to_string(picked.size()) + " trackers").c_str());
}
// The two pair labels ignore the picked list and read the stored set, so the set must be stored
// before the label is made. CountLabel uses the picked list itself.
void HeadingLabel(PhaseNode& ph, const std::vector<int32_t>&) { PairLabel(ph, 2, ph.GetParamInt(1) != 0); }
void HorizonLabel(PhaseNode& ph, const std::vector<int32_t>&) { PairLabel(ph, 4, false); }

bool Finite(const Vector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// A point p maps to x * p.x + y * p.y + z * p.z + o.
Transform Rows(const Vector& x, const Vector& y, const Vector& z, const Vector& o) {
  Transform t;
  t.SetRow(0, x);
  t.SetRow(1, y);
  t.SetRow(2, z);
  t.SetRow(3, o);
  return t;
}

}  // namespace

// ---------------------------------------------------------------- SlidePosnPhase

int32_t SlidePosnPhase::GetParmTable(const SettingDef** table, int32_t axisMode) {
  // A null table pointer is allowed when a caller wants just the row count.
  if (table) *table = kSlideTables[Mode(axisMode)];
  return 7;
}

void SlidePosnPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  for (int32_t p = 0; p < 3; ++p) SetParamDouble(p, 0.0);
  SetParamString(3, "(no trackers)");
}

// Slides by the difference between the wanted point and the mean of the solved trackers. Trackers
// at (1,0,0) and (3,2,0) have their mean at (2,1,0); with (0,0,5) wanted, the whole solve moves by
// (-2,-1,5), and the trackers keep their places relative to each other.
bool SlidePosnPhase::Run() {
  Vector sum;
  int32_t count = 0, o = -1;
  bool mixed = false;
  for (int32_t t : StoredSet(*this)) {
    // Deleted and unsolved trackers are passed over, so the phase still runs as long as one solved
    // tracker is left.
    if (t < 0 || GetTrkIsSolved(t) != 1) continue;
    Vector p;
    GetTrkSolved(p, t);
    sum += p;
    const int32_t ot = TrkObj(t);
    // The first solved tracker fixes the object to be moved; others must agree, since one call
    // moves one object's solve.
    if (count == 0)
      o = ot;
    else if (ot != o)
      mixed = true;
    ++count;
  }
  // Must come before the division by count below.
  if (count == 0) return PhaseRunFails(*this, "No solved trackers to work from");
  if (mixed) return PhaseRunFails(*this, "Trackers must be on the same object");
  const Vector want(GetParamDouble(0), GetParamDouble(1), GetParamDouble(2));
  const Vector offset = want - sum / count;
  // Catches a bad parameter as well as a bad solved position, since either one spoils the
  // difference.
  if (!Finite(offset)) return PhaseRunFails(*this, "The wanted or stored positions are not finite numbers");
  Transform G;
  // Just the origin row is set; the move is a pure slide because a default Transform has no
  // rotation.
  G.SetRow(3, offset);
  MoveObjectSolve(*this, o, -1, 1.0, G, 6);
  return true;
}

void SlidePosnPhase::OnButton(int32_t button) {
  PhaseStoreRules r;
  r.storeName = "Store the selected trackers";
  r.selectName = "Select the stored trackers";
  // No count is demanded here, unlike in the two pair phases, because a mean can be taken of any
  // number of trackers.
  r.label = CountLabel;
  PhaseStoredSetButton(*this, button, r);
}

// ---------------------------------------------------------------- SetTkHeadingPhase

int32_t SetTkHeadingPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kHeadingTable, table); }

void SetTkHeadingPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  SetParamDouble(0, 0.0);
  SetParamInt(1, 0);
  SetParamString(2, "(no trackers)");
}

// Turns the solve about a vertical axis through the pair's midpoint until the line between the
// trackers, seen on the ground plane, has the wanted heading.
bool SetTkHeadingPhase::Run() {
  const std::vector<int32_t> set = StoredSet(*this);
  if (set.size() != 2) return PhaseRunFails(*this, "Need exactly two trackers to work from");
  const bool reverse = GetParamInt(1) != 0;
  const int32_t from = reverse ? set[1] : set[0], to = reverse ? set[0] : set[1];
  // The -1 tests come first so that a deleted tracker never reaches the solve queries.
  if (from < 0 || to < 0 || from == to || GetTrkIsSolved(from) != 1 || GetTrkIsSolved(to) != 1)
    return PhaseRunFails(*this, "Need exactly two solved trackers to work from");
  int32_t o = TrkObj(from);
  if (TrkObj(to) != o) return PhaseRunFails(*this, "Trackers must be on the same camera/object");
  if (GetTrkGotFar(from) || GetTrkGotFar(to))
    return PhaseRunFails(*this, "Both must be solved as regular, not Far, trackers.");
  Vector F, T;
  GetTrkSolved(F, from);
  GetTrkSolved(T, to);
  if (!Finite(F) || !Finite(T)) return PhaseRunFails(*this, "The trackers' positions are not finite numbers");
  // Height is left out on purpose of the test: trackers one above the other have no heading on the
  // ground plane, and atan2(0, 0) would return 0 as if they had one.
  if (F.x == T.x && F.y == T.y) return PhaseRunFails(*this, "Trackers are at the same location");
  // a is the present heading and th the turn still needed. From (0,0) to (0,2), a is 90 degrees; a
  // wanted 0 gives th = -90 degrees, and the pair ends at (-1,1) and (1,1), parallel to X with its
  // midpoint still at (0,1).
  const double a = std::atan2(T.y - F.y, T.x - F.x), th = GetParamDouble(0) - a;
  if (!std::isfinite(th)) return PhaseRunFails(*this, "The heading is not a finite number");
  const double c = std::cos(th), s = std::sin(th);
  const Vector M = (F + T) * 0.5;
  // The origin row is M minus the rotated M, which keeps the midpoint fixed. The z row is left as
  // it is, so heights do not change.
  const Transform G = Rows(Vector(c, s, 0), Vector(-s, c, 0), Vector(0, 0, 1),
                           Vector(M.x - (M.x * c - M.y * s), M.y - (M.x * s + M.y * c), 0));
  MoveObjectSolve(*this, o, -1, 1.0, G, 6);
  return true;
}

void SetTkHeadingPhase::OnButton(int32_t button) {
  PhaseStoreRules r;
  r.need = 2;
  r.message = "There must be exactly two trackers selected on the active object, nothing stored ";
  r.storeName = "Store the selected trackers";
  r.selectName = "Select the stored trackers";
  r.label = HeadingLabel;
  PhaseStoredSetButton(*this, button, r);
}

void SetTkHeadingPhase::ParamsChanged() {
  // Reverse swaps the two names, so the label is rebuilt whenever a parameter changes.
  if (doc && row >= 0) PairLabel(*this, 2, GetParamInt(1) != 0);
}

// ---------------------------------------------------------------- SetHorizonPhase

int32_t SetHorizonPhase::GetParmTable(const SettingDef** table, int32_t) { return Answer(kHorizonTable, table); }

void SetHorizonPhase::InitNew() {
  if (!doc || row < 0) return;
  ConnectPhaseInput(*doc, row, 0, 0);
  // A new phase starts on the frame being viewed; the "Set frame" button does the same later.
  SetParamInt(0, doc->currentFrame);
  SetParamDouble(1, 0.0);
  SetParamDouble(2, 0.0);
  SetParamDouble(3, 0.5);
  SetParamString(4, "(no trackers)");
}

// Finds the pose of an imagined camera at C whose level plane holds both trackers, then moves the
// solve so that this pose becomes an upright one. The real camera's own orientation is not used,
// just its position on the chosen frame.
bool SetHorizonPhase::Run() {
  const std::vector<int32_t> set = StoredSet(*this);
  if (set.size() != 2) return PhaseRunFails(*this, "Need exactly two trackers work from");
  const int32_t A = set[0], B = set[1];
  if (A < 0 || B < 0 || A == B || GetTrkIsSolved(A) != 1 || GetTrkIsSolved(B) != 1)
    return PhaseRunFails(*this, "Need exactly two solved trackers work from");
  int32_t c = TrkObj(A);
  // A root camera is its own parent, so this refuses trackers on a moving object. The test for c <
  // 0 must precede the ObjParent call.
  if (TrkObj(B) != c || c < 0 || ObjParent(c) != c)
    return PhaseRunFails(*this, "Trackers must be on the same *camera*");
  const int32_t f = GetParamInt(0);
  Vector PA, PB;
  GetTrkSolvedWorld(A, f, PA);
  GetTrkSolvedWorld(B, f, PB);
  if (!Finite(PA) || !Finite(PB)) return PhaseRunFails(*this, "The trackers' positions are not finite numbers");
  if (PA.x == PB.x && PA.y == PB.y && PA.z == PB.z) return PhaseRunFails(*this, "Trackers are at the same location");
  Transform pose;
  ObjPoseAt(pose, c, f);
  const Vector C = pose.Origin();
  Vector u = (PA - C).Normalized(), v = (PB - C).Normalized();
  // Both trackers in line with the camera (to rounding) leave no plane to level.
  const Vector cross = Cross(v, u);
  // Written as a negated comparison so that a NaN length is refused too.
  if (!(cross.Length() > 1e-12)) return PhaseRunFails(*this, "The trackers are in line with the camera");
  Vector n = cross.Normalized();
  // Makes n point upward. Swapping u and v together with the sign keeps n equal to Cross(v, u), so
  // u is the left tracker's direction and v the right one's, whatever order they were stored in.
  if (n.z < 0) {
    std::swap(u, v);
    n = -n;
  }
  const Vector& a = u;
  const Vector& b = v;
  // m lies in the trackers' plane, at right angles to a and on b's side, so phi is the angle from
  // the left tracker to the right one. With trackers 40 degrees apart and parameter 3 at 0.5, psi
  // is 20 degrees and d points midway; 0 aims at the left tracker and 1 at the right.
  const Vector m = Cross(a, n);
  const double phi = std::atan2(Dot(m, b), Dot(a, b)), psi = GetParamDouble(3) * phi;
  const double cp = std::cos(psi), sp = std::sin(psi);
  const Vector d = a * cp + m * sp;
  // The camera looks along its negative z axis, hence -d in the third row; the first row is its
  // right and n its up.
  const Transform H = Rows(m * cp - a * sp, n, -d, C);
  const double p1 = GetParamDouble(1), p2 = GetParamDouble(2);
  // Testing psi covers parameter 3 and phi together. This has to happen before the move, as a NaN
  // would spread through the whole solve.
  if (!std::isfinite(psi) || !std::isfinite(p1) || !std::isfinite(p2))
    return PhaseRunFails(*this, "The adjustments are not finite numbers");
  const Transform P = Rows(Vector(1, 0, 0), Vector(0, std::cos(p2), std::sin(p2)),
                           Vector(0, -std::sin(p2), std::cos(p2)), Vector());
  const Transform R = Rows(Vector(std::cos(p1), std::sin(p1), 0), Vector(-std::sin(p1), std::cos(p1), 0),
                           Vector(0, 0, 1), Vector());
  // Roll about the view axis applies first, then pitch about the camera's x axis, then the
  // levelled pose. With both adjustments 0, W equals H.
  const Transform W = R * P * H;
  // The upright target: at C, looking along +Y with +Z up.
  const Transform T0 = Rows(Vector(1, 0, 0), Vector(0, 0, 1), Vector(0, -1, 0), C);
  // Solves W * G = T0. Both poses have their origin at C, so the camera stays in place on this
  // frame. With the camera at the origin, trackers at (-1,1,0) and (1,1,0), aim 0.5 and no
  // adjustments, W already equals T0 and G is the identity.
  const Transform G = Transform::Inverse(W) * T0;
  MoveObjectSolve(*this, c, -1, 1.0, G, 6);
  return true;
}

void SetHorizonPhase::OnButton(int32_t button) {
  // Button 3 exists in this phase's table alone and is handled here; the others go to the shared
  // handler below.
  if (button == 3) {
    SetPhaseFrameFromCurrent(*this, 0);
    return;
  }
  PhaseStoreRules r;
  r.need = 2;
  r.message = "There must be exactly two trackers selected on the active camera, nothing stored.";
  r.storeName = "Store the selected trackers";
  r.selectName = "Select the stored trackers";
  r.label = HorizonLabel;
  PhaseStoredSetButton(*this, button, r);
}
