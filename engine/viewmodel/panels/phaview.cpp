/*
 * Turns pointer input and command ids into changes of the phase table, and turns that table into
 * pixel geometry. Rows are addressed by index, but the selection and the pin connections hold ids,
 * so code that adds or deletes rows goes back through the ids. A left press picks a mode from the
 * part it hits and opens an undo group. Move rewrites that group as the pointer travels, and
 * LeftUp accepts it or Cancel abandons it. Edits that add connections to existing phases end in
 * AcceptGraphEdit, which refuses loops. Commands use the hitRow and menuPoint left by RightUp, and
 * Command clears hitRow when it is done.
 */
#include "viewmodel/panels/phaview.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "phases/phasenode.h"
#include "phases/commit.h"
#include "phases/phaseops.h"
#include "phases/phaserows.h"
#include "phases/phasexml.h"
#include "phases/solveall.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

// Falls back to dflt when the cell does not hold a point. Callers pass (0, 0) for a position and
// (2, 1) for a size, so a phase with neither still gets a box that can be drawn and hit.
Point PointAt(const SceneDb& db, int32_t row, int32_t attr, Point dflt) {
  if (db.GetSafeType(A_PHASE, row, attr) != DT_POINT) return dflt;
  Point p;
  db.GetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr);
  return p;
}

void PutPoint(SceneDoc& doc, int32_t row, int32_t attr, Point p) {
  doc.SetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr);
}

// Rounds to nearest under the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 becomes 2 and 3.5 becomes 4.
int32_t Rint(double v) { return static_cast<int32_t>(std::lrint(v)); }

// Resolves the scene's list of chosen ids to rows, in list order rather than row order. Entries of
// another type and ids without a row are dropped. The result holds plain indices, so it must not
// be kept across a row deletion.
std::vector<int32_t> SelectedRows(const SceneDb& db) {
  std::vector<int32_t> rows;
  for (int32_t i = 0, n = db.GetSafeCount(A_SCENE, SCENE_CHOSENPHASES); i < n; ++i) {
    if (db.GetSafeType(A_SCENE, SCENE_CHOSENPHASES, i) != DT_LONGID) continue;
    const int32_t r = FindPhaseRow(db, db.GetLongId(A_SCENE, SCENE_CHOSENPHASES, i));
    if (r >= 0) rows.push_back(r);
  }
  return rows;
}

// A negative row leaves nothing selected. The caller owns the undo group.
void SelectOnly(SceneDoc& doc, int32_t row) {
  ClearPhaseSelection(doc);
  if (row >= 0) SetPhaseSelected(doc, row, true);
}

}  // namespace

void PhaViewUi::RedrawAll(SceneDoc& doc) { CurrentPhaseUiHooks().RedrawAll(doc); }

void PhaViewUi::RunSolve(SceneDoc& doc) { RunSolveHeadless(doc, 0); }

// Without a caller's interface the model points at its own headless one, so ui is never null after
// construction and is used unchecked. Only the address of ownUi_ is taken here, which is fine
// although that member is constructed later.
PhaViewModel::PhaViewModel(SceneDoc& d, PhaViewUi* u) : doc(d), ui(u ? u : &ownUi_) {}

int32_t PhaViewModel::Rows() const {
  return doc.GetSafeType(A_PHASE) == DT_NOD ? doc.GetCount(A_PHASE) : 0;
}

// Pixel = world * scale + pan, with the pan in pixels. At scale 72 and no pan, (1, 0.5) lands on
// (72, 36). ToWorld is the inverse, apart from the rounding done here.
PixPoint PhaViewModel::ToPixel(double x, double y) const {
  return {Rint(x * scale + panX), Rint(y * scale + panY)};
}

Point PhaViewModel::ToWorld(int32_t x, int32_t y) const { return Point((x - panX) / scale, (y - panY) / scale); }

// The grid step is 0.05 units, or 0.1 when hiDpi is 1. For example 0.12 / 0.05 = 2.4 rounds to 2,
// giving 0.10.
double PhaViewModel::Snap(double v) const {
  const double step = (hiDpi + 1) * 0.05;
  return std::rint(v / step) * step;
}

// The stored position is the centre of the box, not a corner. Position (1, 1) with size (2, 1) at
// scale 72 and no pan gives left 0, right 144, top 36, bottom 108.
PixRect PhaViewModel::PhaseRect(int32_t row) const {
  const Point c = PointAt(doc, row, PHASE_VIEWPOS, Point(0, 0)), s = PointAt(doc, row, PHASE_VIEWSIZE, Point(2, 1));
  PixRect r;
  r.left = Rint((c.x - s.x / 2) * scale + panX);
  r.right = Rint((c.x + s.x / 2) * scale + panX);
  r.top = Rint((c.y - s.y / 2) * scale + panY);
  r.bottom = Rint((c.y + s.y / 2) * scale + panY);
  return r;
}

PixPoint PhaViewModel::InputPinPoint(int32_t row, int32_t i) const {
  const Point c = PointAt(doc, row, PHASE_VIEWPOS, Point(0, 0)), s = PointAt(doc, row, PHASE_VIEWSIZE, Point(2, 1));
  // At least one slot is assumed, so a phase without inputs does not divide by zero below. Pins
  // sit in the middle of equal slots: two pins fall at 0.25 and 0.75 of the side, one pin at 0.5.
  const int32_t n = std::max(1, PhasePinCount(doc, row));
  const double f = (i + 0.5) / n;
  if (vertical) return ToPixel((c.x - s.x / 2) + f * s.x, c.y - s.y / 2);
  return ToPixel(c.x - s.x / 2, (c.y - s.y / 2) + f * s.y);
}

PixPoint PhaViewModel::OutputPinPoint(int32_t row) const {
  const Point c = PointAt(doc, row, PHASE_VIEWPOS, Point(0, 0)), s = PointAt(doc, row, PHASE_VIEWSIZE, Point(2, 1));
  return vertical ? ToPixel(c.x, c.y + s.y / 2) : ToPixel(c.x + s.x / 2, c.y);
}

// Selection takes precedence over the solved state. With phzwidrim 1 and hiDpi 0 the rim is 4
// pixels when selected, 2 when the phase is unreachable or unsolved, and 3 otherwise.
int32_t PhaViewModel::RimWidth(int32_t row) const {
  int32_t k = 2;
  if (IsPhaseSelected(doc, row))
    k = 3;
  else if (!IsPhaseReachable(doc, row) || !IsPhaseSolved(doc, row))
    k = 1;
  return (phzwidrim + k) << hiDpi;
}

// The stripe follows the zoom: 10 pixels at scale 72 and 5 at scale 36. At hiDpi 1 the base and
// the reference scale both double, so the proportion to the box stays the same.
int32_t PhaViewModel::RootStripe() const { return Rint((10 << hiDpi) * scale / ((hiDpi + 1) * 72.0)); }

// In the horizontal layout the root's stripe takes the right edge of the box, so the tab moves
// left by the stripe's width. Drawing and hit testing both go through here and so agree on the
// edge.
int32_t PhaViewModel::RunTabRight(int32_t row) const {
  const PixRect r = PhaseRect(row);
  return IsRootPhase(doc, row) && !vertical ? r.right - RootStripe() : r.right;
}

void PhaViewModel::RunTab(int32_t row, PixPoint out[3]) const {
  const PixRect r = PhaseRect(row);
  // The legs are the tab's size plus the rim. With the default settings a solved, reachable,
  // unselected phase has 8 + 3 = 11 pixels along the top and down the right side.
  const int32_t g = 8 << hiDpi, e = RimWidth(row), R = RunTabRight(row);
  out[0] = {R - g - e, r.top};
  out[1] = {R, r.top};
  out[2] = {R, r.top + g + e};
}

std::vector<PixPoint> PhaViewModel::WirePoints(PixPoint o, PixPoint i) const {
  if (!manhattan) return {o, i};
  const int32_t d = 14 << hiDpi;
  if (!vertical) {
    // When the input is less than two stubs to the right of the output, a plain three-segment wire
    // has no room, so it leaves by a stub, crosses halfway up and enters by another stub. From
    // (100, 50) to (110, 90) with d = 14 the path runs through (114, 50), (114, 70), (96, 70) and
    // (96, 90). From (100, 50) to (200, 90) it simply turns at x = 150.
    if (i.x - o.x < 2 * d) {
      const int32_t my = (o.y + i.y) >> 1;
      return {o, {o.x + d, o.y}, {o.x + d, my}, {i.x - d, my}, {i.x - d, i.y}, i};
    }
    const int32_t mx = (o.x + i.x) >> 1;
    return {o, {mx, o.y}, {mx, i.y}, i};
  }
  // The same rule for the vertical layout, with the roles of x and y exchanged.
  if (i.y - o.y < 2 * d) {
    const int32_t mx = (o.x + i.x) >> 1;
    return {o, {o.x, o.y + d}, {mx, o.y + d}, {mx, i.y - d}, {i.x, i.y - d}, i};
  }
  const int32_t my = (o.y + i.y) >> 1;
  return {o, {o.x, my}, {i.x, my}, i};
}

// Painting in this order leaves selected boxes on top of the unselected ones they overlap. HitTest
// correspondingly tries the selected phases first.
std::vector<int32_t> PhaViewModel::DrawOrder() const {
  std::vector<int32_t> out;
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t r = 0, n = Rows(); r < n; ++r)
      if (IsPhaseSelected(doc, r) == (pass == 1)) out.push_back(r);
  return out;
}

// The order of the tests is the priority. Pins and the resize corner sit on the border, and the
// run tab lies inside the box, so testing the body first would hide them. On a miss part is left
// as it was.
int32_t PhaViewModel::HitTestPhase(int32_t row, int32_t x, int32_t y, int32_t& part) const {
  const int32_t tol = PickTol();
  auto near = [&](PixPoint p) { return std::abs(x - p.x) <= tol && std::abs(y - p.y) <= tol; };
  // The comma expression stores the part and then returns the row.
  if (near(OutputPinPoint(row))) return part = PartOutputPin, row;
  for (int32_t i = 0, n = PhasePinCount(doc, row); i < n; ++i)
    if (near(InputPinPoint(row, i))) return part = i + 1, row;
  const PixRect r = PhaseRect(row);
  if (near({r.right, r.bottom})) return part = PartResize, row;
  const int32_t R = RunTabRight(row);
  // The pick area is a square at the tab's corner, while the tab itself is a triangle. Its side
  // counts the rim as for a solved phase: 8 + 3 = 11 pixels unselected and 8 + 4 = 12 selected,
  // with the default settings.
  const int32_t m = (8 << hiDpi) + ((phzwidrim + (IsPhaseSelected(doc, row) ? 3 : 2)) << hiDpi);
  if (x <= R && y >= r.top && std::max(R - x, y - r.top) <= m) return part = PartRunTab, row;
  if (r.left <= x && x <= r.right && r.top <= y && y <= r.bottom) return part = PartBody, row;
  return -1;
}

// Writes part only on a hit, so callers that read it preset it to PartBody and check the row
// first.
int32_t PhaViewModel::HitTest(int32_t x, int32_t y, int32_t* part) const {
  int32_t p = PartBody;
  for (int pass = 0; pass < 2; ++pass)
    for (int32_t r = 0, n = Rows(); r < n; ++r)
      if (IsPhaseSelected(doc, r) == (pass == 0) && HitTestPhase(r, x, y, p) >= 0) {
        if (part) *part = p;
        return r;
      }
  return -1;
}

bool PhaViewModel::TipText(int32_t x, int32_t y, std::string& out) const {
  int32_t part = 0;
  const int32_t row = HitTest(x, y, &part);
  if (row < 0) return false;
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  out.clear();
  // A phase was hit but no node could be made for it: the answer is still true, with an empty tip.
  if (!ph) return true;
  if (part >= 1) {
    ph->InputLabel(part - 1, out);
    return true;
  }
  ph->Describe(out);
  if (doc.GetSafeType(A_PHASE, row, PHASE_NOTE) == DT_STR) {
    Str note;
    doc.GetString(note, A_PHASE, row, PHASE_NOTE);
    if (note.Text()[0]) out += std::string("\r\n") + note.Text();
  }
  return true;
}

void PhaViewModel::ResetView() {
  panX = panY = 0;
  scale = (hiDpi + 1) * 72.0;
}

void PhaViewModel::FillView() {
  const int32_t n = Rows();
  if (n == 0) return ResetView();
  // The extremes start inverted, so the first box sets all four sides.
  double l = 1e300, t = 1e300, r = -1e300, b = -1e300;
  for (int32_t i = 0; i < n; ++i) {
    const Point c = PointAt(doc, i, PHASE_VIEWPOS, Point(0, 0)), s = PointAt(doc, i, PHASE_VIEWSIZE, Point(2, 1));
    l = std::min(l, c.x - s.x / 2), r = std::max(r, c.x + s.x / 2);
    t = std::min(t, c.y - s.y / 2), b = std::max(b, c.y + s.y / 2);
  }
  // A margin of 18 pixels per side, doubled at hiDpi 1. In an 800 x 600 client, bounds of 20 x 5
  // units give min(764 / 20, 564 / 5) = 38.2 pixels per unit.
  const int32_t m = (14 << hiDpi) + (4 << hiDpi);
  const double bw = r - l, bh = b - t;
  double sc = std::min(bw > 0 ? (clientW - 2 * m) / bw : 1e300, bh > 0 ? (clientH - 2 * m) / bh : 1e300);
  const double top = (hiDpi + 1) * 72.0;
  // Fitting never zooms in beyond the scale ResetView sets, so a lone small phase does not fill
  // the window. Written as a negation, the test also catches a result that is not a number.
  if (!(sc <= top)) sc = top;
  if (sc <= 0) sc = top;  // a client smaller than the margins keeps a usable zoom
  scale = sc;
  const double cx = (l + r) / 2, cy = (t + b) / 2;
  panX = clientW / 2 - Rint(cx * scale);
  panY = clientH / 2 - Rint(cy * scale);
}

// A delta of 120 multiplies the scale by about the square root of 2, so 240 doubles it and -240
// halves it. The pan is recomputed so that the layout point under (x, y) stays there. That needs
// the old scale, which is why scale is assigned last.
void PhaViewModel::ZoomAt(int32_t delta, int32_t x, int32_t y) {
  const double s2 = static_cast<double>(static_cast<float>(std::sqrt(2.0)));
  const double ns = scale * std::exp(std::log(s2) * delta / 120.0);
  panX = x - Rint((x - panX) / scale * ns);
  panY = y - Rint((y - panY) / scale * ns);
  scale = ns;
  ui->RedrawView();
}

void PhaViewModel::Resize(int32_t w, int32_t h) {
  // A client without area gives no ratio to scale by. The last usable size and the view are kept,
  // so the next real size is compared with that one.
  if (w <= 0 || h <= 0 || clientW <= 0 || clientH <= 0) {
    if (w > 0 && h > 0) clientW = w, clientH = h;
    return;
  }
  // The zoom follows the shorter side of the client: going from 800 x 600 to 1200 x 900 takes
  // scale 72 to 108. The layout point at the centre of the old client is put at the centre of the
  // new one.
  const double ns = scale / std::min(clientW, clientH) * std::min(w, h);
  panX = Rint(w * 0.5 - (clientW * 0.5 - panX) / scale * ns);
  panY = Rint(h * 0.5 - (clientH * 0.5 - panY) / scale * ns);
  scale = ns, clientW = w, clientH = h;
}

// ---- mouse ----

void PhaViewModel::EndMode() {
  mode = ModeIdle;
  hitRow = -1;
}

// A press during another mode is ignored. Apart from the run tab, which starts no mode and leaves
// the press to DoubleClick, each branch opens an undo group that must be closed by LeftUp or
// Cancel.
void PhaViewModel::LeftDown(int32_t x, int32_t y) {
  if (mode != ModeIdle) return;
  int32_t part = PartBody;
  hitRow = HitTest(x, y, &part);
  moved = 0;
  downX = x, downY = y;
  if (hitRow < 0) {
    mode = ModeLasso;
    lasso.assign(1, Point(x, y));
    doc.BeginUndo();
    ClearPhaseSelection(doc);
    // The mark comes after the selection is cleared, so the rollback in Move returns to an empty
    // selection and not to the one before the press.
    doc.MarkSubUndo();
    ui->RedrawAll(doc);
  } else if (part >= 1) {
    pinIndex = part - 1, mode = ModeDragInput;
    doc.BeginUndo();
    cursorX = x, cursorY = y;
  } else if (part == PartOutputPin) {
    mode = ModeDragOutput, srcRow = hitRow;
    doc.BeginUndo();
    cursorX = x, cursorY = y;
  } else if (part == PartResize) {
    mode = ModeResize;
    doc.BeginUndo();
  } else if (part == PartBody) {
    mode = ModeDragBody;
    doc.BeginUndo();
    startPos_.clear();
    // Positions are recorded for all rows, not just the selected ones, because the selection may
    // still change at the first move. Move indexes this list by row.
    for (int32_t r = 0, n = Rows(); r < n; ++r) startPos_.push_back(PointAt(doc, r, PHASE_VIEWPOS, Point(0, 0)));
  }
}

void PhaViewModel::Move(int32_t x, int32_t y) {
  switch (mode) {
    case ModePan:
      // The pan is computed from its value at the press, so rounding or skipped events do not add
      // up.
      panX = savedPanX + (x - downX), panY = savedPanY + (y - downY);
      ui->RedrawView();
      break;
    case ModeDragBody: {
      // Up to 4 pixels of travel, counted as |dx| + |dy|, still counts as a click. Once moved is
      // set the threshold no longer applies, so the phase can be dragged back to its start.
      if (!moved && std::abs(x - downX) + std::abs(y - downY) <= (4 << hiDpi)) return;
      moved = 1;
      // Throwing away the previous step and starting afresh leaves just the latest position in the
      // group. This also restores the old selection, so the check below has to run on each move.
      doc.AbandonUndo();
      doc.BeginUndo();
      if (!IsPhaseSelected(doc, hitRow)) SelectOnly(doc, hitRow);
      for (int32_t r : SelectedRows(doc)) {
        const Point p0 = r < static_cast<int32_t>(startPos_.size()) ? startPos_[r] : Point(0, 0);
        // The resulting position is snapped, not the distance. A start at x = 1 dragged 40 pixels
        // at scale 72 gives 1.556, which snaps to 1.55, so a phase that was off the grid lands on
        // it.
        PutPoint(doc, r, PHASE_VIEWPOS,
                 Point(Snap((x - downX) / scale + p0.x), Snap((y - downY) / scale + p0.y)));
      }
      ui->RedrawView();
      break;
    }
    case ModeResize: {
      const Point c = PointAt(doc, hitRow, PHASE_VIEWPOS, Point(0, 0));
      // The centre stays put and the pointer sets half the size. With the centre at x = 1 and the
      // pointer at 2.52, the half width snaps to 1.5 and the box becomes 3 wide. The absolute
      // value allows dragging across the centre.
      const Point s(std::fabs(Snap((x - panX) / scale - c.x)) * 2, std::fabs(Snap((y - panY) / scale - c.y)) * 2);
      doc.AbandonUndo();
      doc.BeginUndo();
      PutPoint(doc, hitRow, PHASE_VIEWSIZE, s);
      moved = 1;
      ui->RedrawView();
      break;
    }
    case ModeLasso: {
      lasso.push_back(Point(x, y));
      // Always a rectangle from the first corner to the newest point.
      const Point a = lasso.front();
      lasso = {a, Point(x, a.y), Point(x, y), Point(a.x, y)};
      // Drops the selection made by the previous move, so phases the rectangle has left are
      // deselected again.
      doc.RollbackSubUndo();
      const double l = std::min(a.x, static_cast<double>(x)), r = std::max(a.x, static_cast<double>(x));
      const double t = std::min(a.y, static_cast<double>(y)), b = std::max(a.y, static_cast<double>(y));
      for (int32_t row = 0, n = Rows(); row < n; ++row) {
        const Point c = PointAt(doc, row, PHASE_VIEWPOS, Point(0, 0));
        const PixPoint p = ToPixel(c.x, c.y);
        // A phase is caught by its centre, strictly inside the rectangle; overlapping a part of
        // its box is not enough.
        if (p.x > l && p.x < r && p.y > t && p.y < b) SetPhaseSelected(doc, row, true);
      }
      ui->RedrawAll(doc);
      break;
    }
    case ModeDragInput:
    case ModeDragOutput: {
      cursorX = x, cursorY = y;
      int32_t part = PartBody;
      const int32_t r = HitTest(x, y, &part);
      // Only the loose end of the wire jumps to a matching pin here, as feedback. LeftUp tests the
      // release point afresh, and for a wire dragged from an input it accepts any part of a phase.
      if (r >= 0 && mode == ModeDragInput && part == PartOutputPin) {
        const PixPoint p = OutputPinPoint(r);
        cursorX = p.x, cursorY = p.y;
      } else if (r >= 0 && mode == ModeDragOutput && part >= 1) {
        const PixPoint p = InputPinPoint(r, part - 1);
        cursorX = p.x, cursorY = p.y;
      }
      ui->RedrawView();
      break;
    }
    case ModeRightDown:
      // Travel builds up from downY until it passes 4 pixels, then becomes one zoom step about the
      // point first pressed. Dragging up 12 pixels gives a delta of 12, a factor of about 1.035.
      // Setting moved keeps RightUp from opening the menu.
      if (std::abs(y - downY) > (4 << hiDpi)) {
        const int32_t old = downY;
        downY = y;
        ZoomAt(-(y - old), rightX, rightY);
        moved = 1;
      }
      break;
    default: break;
  }
}

void PhaViewModel::LeftUp(int32_t x, int32_t y, bool shift) {
  switch (mode) {
    case ModeDragBody:
      if (moved) {
        doc.AcceptUndo("Drag phase");
      } else if (shift) {
        SetPhaseSelected(doc, hitRow, !IsPhaseSelected(doc, hitRow));
        doc.AcceptUndo("Toggle phase selection");
      } else {
        SelectOnly(doc, hitRow);
        doc.AcceptUndo("Select phase");
      }
      break;
    case ModeResize:
      doc.AcceptUndo("Change phase size");
      break;
    case ModeLasso:
      // The list still holds just the pressed point when no move came; any move makes it four
      // corners.
      doc.AcceptUndo(lasso.size() < 2 ? "Clear phase selection" : "Lasso phases");
      lasso.clear();
      break;
    case ModeDragInput: {
      const int32_t o = HitTest(x, y);
      if (o < 0) {
        doc.AbandonUndo();
      } else {
        // hitRow is still the phase whose input was pressed, and o the one released over. A
        // release over empty space abandons the group and leaves the connection as it was.
        ConnectPhaseInput(doc, hitRow, pinIndex, PhaseRowRuid(doc, o));
        AcceptGraphEdit("Connect phases");
      }
      break;
    }
    case ModeDragOutput: {
      int32_t part = PartBody;
      const int32_t v = HitTest(x, y, &part);
      // Unlike the drag from an input, this one must end on an input pin of another phase, since
      // the pin says which input to connect.
      if (v >= 0 && v != srcRow && part >= 1) {
        ConnectPhaseInput(doc, v, part - 1, PhaseRowRuid(doc, srcRow));
        AcceptGraphEdit("Connect to input");
      } else {
        doc.AbandonUndo();
      }
      break;
    }
    // Releases that belong to no left-button mode leave the current mode running.
    default: return;
  }
  EndMode();
  ui->RedrawAll(doc);
}

void PhaViewModel::DoubleClick(int32_t x, int32_t y) {
  if (mode != ModeIdle) return;
  int32_t part = PartBody;
  hitRow = HitTest(x, y, &part);
  if (hitRow >= 0 && part == PartRunTab) {
    // The solve takes its mode and phase from the document, so both are set before RunSolve.
    doc.solveClearMode = 1, doc.solvePhase = hitRow;
    hitRow = -1;
    ui->RunSolve(doc);
  }
}

// Pan goes back to its value at the press, and the left-button modes lose their open undo group. A
// zoom made with the right button is kept.
void PhaViewModel::Cancel() {
  if (mode == ModeIdle) return;
  const int32_t was = mode;
  mode = ModeIdle;
  switch (was) {
    case ModePan: panX = savedPanX, panY = savedPanY; break;
    case ModeLasso:
      lasso.clear();
      doc.AbandonUndo();
      break;
    case ModeDragBody:
    case ModeResize:
    case ModeDragInput:
    case ModeDragOutput: doc.AbandonUndo(); break;
    default: break;
  }
  hitRow = -1;
  ui->RedrawAll(doc);
}

void PhaViewModel::RightDown(int32_t x, int32_t y) {
  // A right press during a running mode cancels that mode and does nothing else.
  if (mode != ModeIdle) return Cancel();
  mode = ModeRightDown;
  downX = rightX = x, downY = rightY = y;
  moved = 0;
}

bool PhaViewModel::RightUp(int32_t x, int32_t y) {
  if (mode != ModeRightDown) return false;
  mode = ModeIdle;
  // A press that became a zoom opens no menu. Otherwise hitRow may be -1, which commands take as
  // no phase under the menu.
  if (moved) return false;
  hitRow = HitTest(x, y);
  menuPoint = {x, y};
  return true;
}

void PhaViewModel::MiddleDown(int32_t x, int32_t y, bool ctrl) {
  if (mode != ModeIdle) return;
  if (ctrl) {
    mode = ModeScrub;
    downX = x, downY = y;
    return;
  }
  mode = ModePan;
  downX = x, downY = y;
  // Move pans from these values and Cancel returns to them.
  savedPanX = panX, savedPanY = panY;
}

void PhaViewModel::MiddleUp() {
  if (mode == ModePan || mode == ModeScrub) mode = ModeIdle;
}

// ---- commands ----

bool PhaViewModel::AcceptGraphEdit(const char* name) {
  // The caller must have the edit in an open undo group. A cycle found from any row abandons the
  // whole group, beeps and answers false; otherwise the group is accepted under name.
  std::vector<uint8_t> marks(Rows(), 0);
  for (int32_t r = 0, n = Rows(); r < n; ++r)
    if (PhaseCycleFrom(doc, r, marks)) {
      doc.AbandonUndo();
      ui->Beep();
      return false;
    }
  doc.AcceptUndo(name);
  return true;
}

int32_t PhaViewModel::RerouteInputs(int64_t from, int64_t to) {
  int32_t count = 0;
  for (int32_t r = 0, n = Rows(); r < n; ++r) {
    // The phase that takes over the output is left out; rerouting its own input from the old
    // source would make it feed itself. The caller provides the undo group.
    if (PhaseRowRuid(doc, r) == to) continue;
    for (int32_t i = 0, np = PhasePinCount(doc, r); i < np; ++i)
      if (PhasePinRuid(doc, r, i) == from) ConnectPhaseInput(doc, r, i, to), ++count;
  }
  return count;
}

void PhaViewModel::JogSelected(double dx, double dy) {
  doc.BeginUndo();
  for (int32_t r : SelectedRows(doc)) {
    const Point p = PointAt(doc, r, PHASE_VIEWPOS, Point(0, 0));
    PutPoint(doc, r, PHASE_VIEWPOS, Point(p.x + dx, p.y + dy));
  }
  doc.AcceptUndo("Jog phases");
  ui->RedrawAll(doc);
}

int32_t PhaViewModel::CreatePhase(int32_t kind) {
  doc.BeginUndo();
  const RUID rootId = doc.GetSafeType(A_SCENE, SCENE_ROOTPHASE) == DT_LONGID ? doc.GetLongId(A_SCENE, SCENE_ROOTPHASE) : 0;
  // Decided before the new row exists, because afterwards the table is no longer empty. A stored
  // root id that matches no row also counts as having no root.
  const bool makeRoot = Rows() == 0 || FindPhaseRow(doc, rootId) < 0;
  const int32_t row = NewPhaseRow(doc, kind);
  if (row < 0) {
    doc.AbandonUndo();
    return -1;
  }
  PutPoint(doc, row, PHASE_VIEWPOS,
           Point(Snap((menuPoint.x - panX) / scale), Snap((menuPoint.y - panY) / scale)));
  const std::vector<int32_t> sel = SelectedRows(doc);
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  // With exactly one phase selected, a new phase that has an input is spliced in behind it. If A
  // feeds B and A is selected, the result is A to new to B, and if A was the root the new phase
  // becomes the root.
  if (ph && ph->NumInputs() >= 1 && sel.size() == 1) {
    const int32_t s = sel[0];
    const RUID sid = PhaseRowRuid(doc, s), nid = PhaseRowRuid(doc, row);
    RerouteInputs(sid, nid);
    ConnectPhaseInput(doc, row, 0, sid);
    if (IsRootPhase(doc, s)) SetRootPhase(doc, row);
  }
  SelectOnly(doc, row);
  if (makeRoot) SetRootPhase(doc, row);
  doc.AcceptUndo("Create new phase");
  ui->RedrawAll(doc);
  return row;
}

Point PhaViewModel::PasteOffset() const {
  const Point c = ToWorld(clientW / 2, clientH / 2);
  return Point(Snap(c.x), Snap(c.y));
}

// With horizontal set the phases get a common x, otherwise a common y. The phase under the menu
// supplies the value if there is one, else the mean does: x values of 1, 2 and 6 all become 3. The
// result is not snapped.
void PhaViewModel::Align(bool horizontal) {
  const std::vector<int32_t> sel = SelectedRows(doc);
  double target = 0;
  if (hitRow >= 0) {
    const Point c = PointAt(doc, hitRow, PHASE_VIEWPOS, Point(0, 0));
    target = horizontal ? c.x : c.y;
  } else {
    if (sel.empty()) return;
    for (int32_t r : sel) {
      const Point c = PointAt(doc, r, PHASE_VIEWPOS, Point(0, 0));
      target += horizontal ? c.x : c.y;
    }
    target /= static_cast<double>(sel.size());
  }
  doc.BeginUndo();
  for (int32_t r : sel) {
    Point c = PointAt(doc, r, PHASE_VIEWPOS, Point(0, 0));
    (horizontal ? c.x : c.y) = target;
    PutPoint(doc, r, PHASE_VIEWPOS, c);
  }
  doc.AcceptUndo(horizontal ? "Align horizontally" : "Align vertically");
  ui->RedrawAll(doc);
}

// The groups are tried in turn and the first to know the id ends the search. They receive hitRow
// by value, so SolveCommand can clear the member and still work with its copy. An id of 1003
// creates a phase of kind 3.
bool PhaViewModel::Command(int32_t id) {
  const double step = (hiDpi + 1) * 0.05;
  if (id >= kPhaCmdKindFirst && id <= kPhaCmdKindLast) {
    CreatePhase(id - kPhaCmdKindFirst);
    hitRow = -1;
    return true;
  }
  bool known = true;
  switch (id) {
    case kPhaCmdResetView: ResetView(), ui->RedrawView(); break;
    case kPhaCmdFillView: FillView(), ui->RedrawView(); break;
    case kPhaCmdAlignWidth: Align(true); break;
    case kPhaCmdAlignHeight: Align(false); break;
    case kPhaCmdJogLeft: JogSelected(-step, 0); break;
    case kPhaCmdJogRight: JogSelected(step, 0); break;
    case kPhaCmdJogUp: JogSelected(0, -step); break;
    case kPhaCmdJogDown: JogSelected(0, step); break;
    default: known = EditCommand(id, hitRow) || SolveCommand(id, hitRow) || ListCommand(id);
  }
  hitRow = -1;
  return known;
}

// The commands on the phase under the menu (h) and the selection.
bool PhaViewModel::EditCommand(int32_t id, int32_t h) {
  switch (id) {
    case kPhaCmdSetColor: {
      if (h < 0) break;
      int32_t c = doc.GetSafeType(A_PHASE, h, PHASE_COLOR) == DT_INT ? doc.GetInt(A_PHASE, h, PHASE_COLOR)
                                                                      : PHASE_COLOR_DEFAULT;
      // Asked before the undo group opens, so Cancel leaves no trace in the undo list.
      if (!ui->PickColor(c)) break;
      doc.BeginUndo();
      if (IsPhaseSelected(doc, h))
        for (int32_t r : SelectedRows(doc)) doc.SetInt(c, A_PHASE, r, PHASE_COLOR);
      else
        doc.SetInt(c, A_PHASE, h, PHASE_COLOR);
      doc.AcceptUndo("Set phase color");
      ui->RedrawView();
      break;
    }
    case kPhaCmdToggleRoot:
      doc.BeginUndo();
      SetRootPhase(doc, h);
      doc.AcceptUndo(h < 0 ? "Clear root phase" : "Set phase as root");
      ui->RedrawView();
      break;
    case kPhaCmdConnect:
      if (h >= 0) ConnectSelectedTo(h);
      break;
    case kPhaCmdDisconnect:
      if (h >= 0) DisconnectSelectedFrom(h);
      break;
    case kPhaCmdDelete: {
      doc.BeginUndo();
      if (h < 0 || IsPhaseSelected(doc, h)) {
        // Deleting a row can shift the others, so the ids are collected first and each one is
        // looked up again just before its deletion.
        std::vector<RUID> ids;
        for (int32_t r : SelectedRows(doc)) ids.push_back(PhaseRowRuid(doc, r));
        for (auto it = ids.rbegin(); it != ids.rend(); ++it) DeletePhaseRow(doc, FindPhaseRow(doc, *it));
      } else {
        DeletePhaseRow(doc, h);
      }
      doc.AcceptUndo("Delete phase(s)");
      ui->RedrawAll(doc);
      break;
    }
    default: return false;
  }
  return true;
}

// Each selected phase takes h as its input (its first free one when it has several).
void PhaViewModel::ConnectSelectedTo(int32_t h) {
  doc.BeginUndo();
  const RUID hid = PhaseRowRuid(doc, h);
  for (int32_t d : SelectedRows(doc)) {
    if (d == h) continue;
    const int32_t n = PhasePinCount(doc, d);
    // A lone input is replaced even if it is already connected. With several inputs an occupied
    // one is never taken, so a phase without a free input stays as it is.
    if (n == 1) {
      ConnectPhaseInput(doc, d, 0, hid);
    } else if (n > 1) {
      for (int32_t i = 0; i < n; ++i)
        if (PhasePinRow(doc, d, i) < 0) {
          ConnectPhaseInput(doc, d, i, hid);
          break;
        }
    }
  }
  AcceptGraphEdit("Connect");
  ui->RedrawView();
}

// Cuts the connections both ways between h and each selected phase.
void PhaViewModel::DisconnectSelectedFrom(int32_t h) {
  // Cutting connections cannot create a loop, so the group is accepted without AcceptGraphEdit. An
  // id of 0 stands for no connection.
  doc.BeginUndo();
  const RUID hid = PhaseRowRuid(doc, h);
  for (int32_t d : SelectedRows(doc)) {
    const RUID did = PhaseRowRuid(doc, d);
    for (int32_t i = 0, n = PhasePinCount(doc, h); i < n; ++i)
      if (PhasePinRuid(doc, h, i) == did) ConnectPhaseInput(doc, h, i, 0);
    for (int32_t i = 0, n = PhasePinCount(doc, d); i < n; ++i)
      if (PhasePinRuid(doc, d, i) == hid) ConnectPhaseInput(doc, d, i, 0);
  }
  doc.AcceptUndo("Disconnect");
  ui->RedrawView();
}

// Running, retrieving and clearing solves.
bool PhaViewModel::SolveCommand(int32_t id, int32_t h) {
  switch (id) {
    case kPhaCmdRunThis:
      if (h < 0) break;
      doc.solveClearMode = 0, doc.solvePhase = h;
      hitRow = -1;
      ui->RunSolve(doc);
      break;
    case kPhaCmdRunAll:
      doc.solveClearMode = 2, doc.solvePhase = -1;
      hitRow = -1;
      ui->RunSolve(doc);
      break;
    case kPhaCmdRetrieve:
      if (h >= 0) RetrieveSolve(h);
      break;
    case kPhaCmdUnsolveThis:
      if (h < 0) break;
      doc.BeginUndo();
      if (doc.GetSafeType(A_PHASE, h, PHASE_SOLVED) == DT_INT && doc.GetInt(A_PHASE, h, PHASE_SOLVED))
        doc.SetInt(0, A_PHASE, h, PHASE_SOLVED);
      doc.AcceptUndo("Un-solve phase");
      ui->RedrawAll(doc);
      break;
    case kPhaCmdUnsolve: {
      std::vector<int32_t> rows = SelectedRows(doc);
      // Without a selection the command applies to the whole table.
      if (rows.empty())
        for (int32_t r = 0, n = Rows(); r < n; ++r) rows.push_back(r);
      doc.BeginUndo();
      for (int32_t r : rows)
        if (doc.GetSafeType(A_PHASE, r, PHASE_SOLVED) == DT_INT && doc.GetInt(A_PHASE, r, PHASE_SOLVED))
          doc.SetInt(0, A_PHASE, r, PHASE_SOLVED);
      doc.AcceptUndo("Un-solve phases");
      ui->RedrawAll(doc);
      break;
    }
    default: return false;
  }
  return true;
}

// Commits phase h's solve to the scene, solving it first when asked.
void PhaViewModel::RetrieveSolve(int32_t h) {
  // The id is remembered because the solve may change the table; the row is looked up again
  // afterwards, and a phase that has gone ends the command. The headless interface declines the
  // question, so an unsolved phase is not retrieved there.
  const RUID id = PhaseRowRuid(doc, h);
  if (!IsPhaseSolved(doc, h)) {
    if (!ui->AskSolveFirst()) return;
    doc.solveClearMode = 0, doc.solvePhase = h;
    ui->RunSolve(doc);
  }
  const int32_t row = FindPhaseRow(doc, id);
  if (row < 0) return;
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
  if (!ph) return;
  doc.BeginUndo();
  CommitPhase(*ph);
  doc.AcceptUndo("Retrieve phase's solve");
  ui->RedrawAll(doc);
}

// Selection, the clipboard and phase files.
bool PhaViewModel::ListCommand(int32_t id) {
  switch (id) {
    case kPhaCmdSelectAll:
      doc.BeginUndo();
      for (int32_t r = 0, n = Rows(); r < n; ++r) SetPhaseSelected(doc, r, true);
      doc.AcceptUndo("Select all phases");
      ui->RedrawAll(doc);
      break;
    case kPhaCmdInvert: {
      doc.BeginUndo();
      // The old states are recorded in full before the first change, so each row is inverted from
      // its state before the command.
      std::vector<uint8_t> was;
      for (int32_t r = 0, n = Rows(); r < n; ++r) was.push_back(IsPhaseSelected(doc, r) ? 1 : 0);
      for (int32_t r = 0, n = Rows(); r < n; ++r) SetPhaseSelected(doc, r, !was[r]);
      doc.AcceptUndo("Invert phase selection");
      ui->RedrawAll(doc);
      break;
    }
    case kPhaCmdCopy: CopyPhases(doc); break;
    case kPhaCmdPaste:
    case kPhaCmdReadFile: {
      std::string path;
      if (id == kPhaCmdReadFile && !ui->ChoosePhaseFile(false, path)) break;
      doc.BeginUndo();
      // The offset is taken while the view is still the one the user sees; FillView changes pan
      // and scale afterwards.
      const bool ok = id == kPhaCmdPaste ? PastePhases(doc, PasteOffset())
                                         : ReadPhasesXml(doc, path.c_str(), PasteOffset());
      if (ok)
        doc.AcceptUndo("Paste Phases");
      else
        doc.AbandonUndo();
      FillView();
      ui->RedrawAll(doc);
      break;
    }
    case kPhaCmdSaveFile: {
      std::string path;
      if (ui->ChoosePhaseFile(true, path)) WritePhasesXml(doc, path.c_str(), true);
      break;
    }
    default: return false;
  }
  return true;
}
