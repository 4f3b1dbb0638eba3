#include "viewmodel/panels/flexpanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/statreg.h"
#include "foundation/str.h"
#include "foundation/threads.h"
#include "numeric/matrix.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "uitext/uitext.h"
#include "viewmodel/camera/flexovl.h"
#include "viewmodel/base/thing.h"

// ---------------------------------------------------------------- rough import

std::array<double, 9> FitImageHomography(const std::vector<Point>& p, const std::vector<Point>& q, int32_t n) {
  std::array<double, 9> h{};
  n = std::min<int32_t>(n, static_cast<int32_t>(std::min(p.size(), q.size())));
  if (n <= 0) return h;
  // Fixed rows complete the system for few pairs: (unknown index, value).
  std::vector<std::pair<int32_t, double>> fixed;
  if (n == 1) {
    fixed = {{1, 0}, {3, 0}, {6, 0}, {7, 0}, {0, 1}, {4, 1}};
  } else if (n == 2) {
    double dx = 0, dy = 0;
    for (int32_t k = 0; k < n; ++k) dx += q[k].x - p[k].x, dy += q[k].y - p[k].y;
    fixed = {{2, dx / n}, {5, dy / n}, {6, 0}, {7, 0}};
  } else if (n == 3) {
    fixed = {{6, 0}, {7, 0}};
  }
  const int64_t rows = 2 * int64_t(n) + int64_t(fixed.size());
  Matrix A(rows, 8), b(rows, 1), x(8, 1);
  A.Zero(), b.Zero();
  for (int32_t k = 0; k < n; ++k) {
    const double X = p[k].x, Y = p[k].y, u = q[k].x, v = q[k].y;
    const int64_t r = 2 * k;
    A(r, 0) = X, A(r, 1) = Y, A(r, 2) = 1, A(r, 6) = -X * u, A(r, 7) = -Y * u, b[r] = u;
    A(r + 1, 3) = X, A(r + 1, 4) = Y, A(r + 1, 5) = 1, A(r + 1, 6) = -X * v, A(r + 1, 7) = -Y * v, b[r + 1] = v;
  }
  for (size_t i = 0; i < fixed.size(); ++i) {
    const int64_t r = 2 * int64_t(n) + int64_t(i);
    A(r, fixed[i].first) = 1, b[r] = fixed[i].second;
  }
  A.SolveLeastSquares(x, b, -1e-6);
  for (int32_t i = 0; i < 8; ++i) h[size_t(i)] = x[i];
  h[8] = 1;
  return h;
}

void RoughCurveImport::Init(SceneDoc& d, int32_t c) {
  doc = &d;
  curve = c;
  cp = -1;
  FlexAxs fx(d);
  camera = fx.CurveObject(c);
  shot = camera >= 0 && d.GetSafeType(A_OBJECT, camera, OBJ_SHOT) == DT_INT ? d.GetInt(A_OBJECT, camera, OBJ_SHOT) : -1;
  const bool hasShot = shot >= 0 && shot < d.GetSafeCount(A_SHOT);
  start = hasShot ? d.GetInt(A_SHOT, shot, SHOT_START) : 0;
  end = hasShot ? d.GetInt(A_SHOT, shot, SHOT_END) : -1;
  count = fx.CurvePointCount(c);
  stop = -1;
  minTrackers = 1;
  step = d.pbrate.load() > 0 ? 1 : -1;
  Free();
}

int32_t RoughCurveImport::CollectTrackerPairs(int32_t a, int32_t c) {
  at.clear(), to.clear();
  TrkAxs& trk = Trk(*doc);
  const int32_t n = trk.NTrkInObj(camera);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = trk.NthObjTrk(camera, i);
    if (!trk.IsTrkSelected(t)) continue;
    Point pa, pc;
    double fom = 0;
    if (!(trk.GetTrkFrame(t, a, pa, fom, false) & TRK_VALID) || !(trk.GetTrkFrame(t, c, pc, fom, false) & TRK_VALID))
      continue;
    at.push_back(pa), to.push_back(pc);
  }
  return static_cast<int32_t>(at.size());
}

int32_t RoughCurveImport::Run(int32_t a) {
  FlexAxs fx(*doc);
  ref.clear();
  const int32_t first = cp >= 0 ? cp : 0, last = cp >= 0 ? cp + 1 : count;
  for (int32_t j = first; j < last; ++j) ref.push_back(fx.GetCurvePoint(curve, j, a));
  auto keyed = [&](int32_t f) { return cp >= 0 ? fx.IsCurveKey(curve, cp, f) : fx.IsCurveKeyAny(curve, f); };
  int32_t i = a;
  for (;;) {
    int32_t c = i + step;
    if (step > 0 && i < end && c > end) c = end;
    if (step < 0 && i > start && c < start) c = start;
    if (c > end) {
      stop = end;
      break;
    }
    if (c < start) {
      stop = start;
      break;
    }
    bool hit = false;
    for (int32_t f = i + (step > 0 ? 1 : -1); !hit && (step > 0 ? f <= c : f >= c); f += step > 0 ? 1 : -1)
      hit = keyed(f);
    if (hit || CollectTrackerPairs(a, c) < minTrackers) {
      stop = c;
      break;
    }
    const std::array<double, 9> h = FitImageHomography(at, to, static_cast<int32_t>(at.size()));
    for (size_t k = 0; k < ref.size(); ++k) {
      const double x = ref[k].x, y = ref[k].y, w = h[6] * x + h[7] * y + 1;
      fx.KeyCurveCP(curve, first + int32_t(k), c,
                    Point((h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w));
    }
    i = c;
  }
  for (int32_t j = first; j < last; ++j) fx.InterpolateCurveCP(curve, j);
  return 1;
}

void RoughCurveImport::Free() {
  std::vector<Point>().swap(ref);
  std::vector<Point>().swap(at);
  std::vector<Point>().swap(to);
}

// ---------------------------------------------------------------- curve tracking

void CurveTrackRun::Reset(int32_t c) {
  Wait();
  curve = c;
  running.store(0);
  job.cancel.store(0);
  job.progress.store(0.0);
}

bool CurveTrackRun::Start(SceneDoc& doc, std::function<void()> done) {
  Wait();
  job.request.curve = doAll ? -1 : curve;
  job.request.frame = -1;
  job.request.object = doc.activeObject;
  job.request.continuousUpdate = continuousUpdate != 0;
  job.request.keyMode = keyMode;
  job.request.animationRangeOnly = animRangeOnly != 0;
  job.progress.store(0.0);
  job.cancel.store(0);
  running.store(1);
  thread_ = StartTrackCurves(doc, job, [this, done = std::move(done)] {
    running.store(0);
    if (done) done();
  });
  if (!thread_) running.store(0);
  return thread_ != nullptr;
}

void CurveTrackRun::Wait() {
  if (thread_) thread_->Join();
  thread_.reset();
}

CurveTrackRun& TheCurveTrackRun() {
  static CurveTrackRun run;
  return run;
}

// ---------------------------------------------------------------- the panel

namespace {

double Clamp(double v, double lo, double hi) { return std::isfinite(v) ? std::clamp(v, lo, hi) : lo; }

// The objects a flex may hang on: every one that is not a camera, in order.
std::vector<int32_t> ParentObjects(const SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t n = doc.GetSafeCount(A_OBJECT);
  for (int32_t o = 0; o < n; ++o)
    if (doc.GetSafeType(A_OBJECT, o) == DT_NOD && !IsCamera(doc, o)) out.push_back(o);
  return out;
}

// The curves the curve list shows: the flex's, or all without one.
std::vector<int32_t> ListedCurves(SceneDoc& doc, int32_t flex) {
  FlexAxs fx(doc);
  std::vector<int32_t> out;
  for (int32_t c = 0; c < fx.CurveCount(); ++c)
    if (flex < 0 || TableRow(doc, A_CURVE, c).Int(CURVE_FLEX, -1) == flex) out.push_back(c);
  return out;
}

void Select(SceneDoc& doc, Thing* t) {
  std::unique_ptr<Thing> hold(t);
  SetCurrentThing(doc, t);
}

}  // namespace

CurveTrackSettings CurveTrackSettingsOf(const SceneDoc& doc, int32_t curve) {
  CurveTrackSettings s;
  if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return s;
  const TableRow row(doc, A_CURVE, curve);
  s.has = true;
  const auto number = [&](int32_t a, double dflt) {
    return row.Type(a) == DT_INT ? static_cast<double>(row.Int(a, 0)) : row.Dbl(a, dflt);
  };
  s.name = SlotText(doc, A_CURVE, curve, CURVE_NAME);
  s.filterSize = number(CURVE_FILTSIZE, s.filterSize);
  s.searchWidth = number(CURVE_SRCHWID, s.searchWidth);
  s.sharpness = number(CURVE_SHARP, s.sharpness);
  s.reject = number(CURVE_REJECT, s.reject);
  return s;
}

bool StoreCurveTrackSettings(SceneDoc& doc, int32_t curve, const CurveTrackSettings& s) {
  if (curve < 0 || curve >= doc.GetSafeCount(A_CURVE)) return false;
  doc.SetDouble(s.filterSize, A_CURVE, curve, CURVE_FILTSIZE);
  doc.SetInt(static_cast<int32_t>(s.searchWidth), A_CURVE, curve, CURVE_SRCHWID);
  doc.SetDouble(s.sharpness, A_CURVE, curve, CURVE_SHARP);
  doc.SetDouble(s.reject, A_CURVE, curve, CURVE_REJECT);
  return true;
}

int32_t FlexPanel::Current(int32_t& curve) { return CurrentFlex(doc_, &curve); }

FlexPanelView FlexPanel::Refresh() {
  FlexPanelView v;
  FlexAxs fx(doc_);
  int32_t curve = -1;
  const int32_t flex = Current(curve);
  v.newFlexLit = host_.CreationToolOn();
  for (int32_t f = 0; f < fx.FlexCount(); ++f) v.flexNames.push_back(SlotText(doc_, A_FLEX, f, FLEX_NAME));
  v.flexSel = flex;
  v.flexControls = flex >= 0;
  if (flex >= 0) {
    const TableRow row(doc_, A_FLEX, flex);
    v.parents.push_back("(world)");
    const std::vector<int32_t> objs = ParentObjects(doc_);
    const int32_t obj = row.Int(FLEX_OBJ, -1);
    v.parentSel = 0;
    for (size_t k = 0; k < objs.size(); ++k) {
      v.parents.push_back(SlotText(doc_, A_OBJECT, objs[k], OBJ_NAME));
      if (objs[k] == obj) v.parentSel = int32_t(k) + 1;
    }
    const double err = row.Dbl(FLEX_ERR, 0);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2lf hpix", err);
    v.error = err == 0 ? "(not solved)" : buf;
    v.count = Clamp(row.Int(FLEX_COUNT, 16), 0, 4096);
    v.stiff = Clamp(row.Dbl(FLEX_STIFF, 1), 0, 100);
    v.stretch = Clamp(row.Dbl(FLEX_STRETCH, 1), 0, 100);
    v.endiness = Clamp(row.Dbl(FLEX_ENDINESS, 1), 0, 100);
    v.showFlex = row.Int(FLEX_SHOW, 1) != 0;
    v.startExactEnabled = row.Int(FLEX_HASSTART, 0) != 0;
    v.startExact = row.Int(FLEX_STARTMD, 1) == 0;
    v.endExactEnabled = row.Int(FLEX_HASEND, 0) != 0;
    v.endExact = row.Int(FLEX_ENDMD, 1) == 0;
    v.startLit = doc_.FlexEndPick == kFlexPickStart;
    v.endLit = doc_.FlexEndPick == kFlexPickEnd;
  }
  const std::vector<int32_t> curves = ListedCurves(doc_, flex);
  for (size_t k = 0; k < curves.size(); ++k) {
    v.curveNames.push_back(SlotText(doc_, A_CURVE, curves[k], CURVE_NAME));
    if (curves[k] == curve) v.curveSel = int32_t(k);
  }
  v.curveControls = curve >= 0;
  if (curve >= 0) {
    v.curveFlexes.push_back("(none)");
    for (int32_t f = 0; f < fx.FlexCount(); ++f) {
      const TableRow row(doc_, A_FLEX, f);
      std::string s = SlotText(doc_, A_FLEX, f, FLEX_NAME);
      s += row.Int(FLEX_SHOW, 1) ? " + " : " - ";
      const int32_t o = row.Int(FLEX_OBJ, -1);
      if (o >= 0 && o < doc_.GetSafeCount(A_OBJECT)) s += SlotText(doc_, A_OBJECT, o, OBJ_NAME);
      v.curveFlexes.push_back(s);
    }
    const TableRow row(doc_, A_CURVE, curve);
    const int32_t cf = row.Int(CURVE_FLEX, -1);
    v.curveFlexSel = cf >= 0 && cf < fx.FlexCount() ? cf + 1 : -1;
    v.showCurve = row.Int(CURVE_SHOW, 1) != 0;
    v.enableCurve = fx.IsCurveEnabled(curve, doc_.currentFrame);
  }
  v.truncateEnabled = curve >= 0;
  TrkAxs& trk = Trk(doc_);
  trk.RebuildSelCache();
  v.roughEnabled = trk.NSelected() > 0;
  v.roughLit = doc_.CurveImportMode;
  v.keyAll = doc_.CurveKeyAll;
  return v;
}

void FlexPanel::Command(int32_t id, int32_t code, int32_t index, const std::string& text) {
  FlexAxs fx(doc_);
  int32_t curve = -1;
  const int32_t flex = Current(curve);
  const int32_t frame = doc_.currentFrame;
  // One undo step of the given name around the change.
  auto step = [&](const char* name, const std::function<void()>& change) {
    doc_.BeginUndo();
    change();
    doc_.AcceptUndo(name);
  };
  auto invert = [&](int32_t table, int32_t row, int32_t attr, int32_t dflt, const char* name) {
    step(name, [&] { doc_.SetInt(TableRow(doc_, table, row).Int(attr, dflt) ? 0 : 1, table, row, attr); });
  };
  switch (id) {
    case IDC_FLEX_NEWF:
      host_.SetCreationTool(!host_.CreationToolOn());
      break;
    case IDC_FLEX_DELETEF:
      if (flex >= 0) step("Kill flex", [&] {
          ClearCurrentThing(doc_);
          fx.DeleteFlex(flex);
        });
      break;
    case IDC_FLEX_FNAME:
    case IDC_FLEX_CNAME: {
      const bool isFlex = id == IDC_FLEX_FNAME;
      const int32_t row = isFlex ? flex : curve;
      const int32_t table = isFlex ? A_FLEX : A_CURVE, attr = isFlex ? FLEX_NAME : CURVE_NAME;
      if (code == kFlexListEdit) {
        if (row < 0 || text == SlotText(doc_, table, row, attr)) break;
        doc_.BeginUndoMerge("Change Name");
        doc_.SetString(text.c_str(), table, row, attr);
        doc_.AcceptUndo("Change Name");
      } else if (code == kFlexListSelect) {
        if (isFlex) {
          if (index >= 0 && index < fx.FlexCount())
            step("Select a flex", [&] { Select(doc_, FlexThing::Make(doc_, index, -1)); });
        } else {
          const std::vector<int32_t> curves = ListedCurves(doc_, flex);
          step("Select a flex", [&] {
            if (index >= 0 && index < int32_t(curves.size()))
              Select(doc_, CurveThing::Make(doc_, curves[size_t(index)], -1));
            else
              ClearCurrentThing(doc_);
          });
        }
      }
      break;
    }
    case IDC_FLEX_SHOWF:
      if (flex >= 0) invert(A_FLEX, flex, FLEX_SHOW, 1, "Change flex visibility");
      break;
    case IDC_FLEX_KEYALL:
      doc_.CurveKeyAll = !doc_.CurveKeyAll;
      break;
    case IDC_FLEX_NEWC:
      step("Add curve", [&] {
        const int32_t c = fx.NewCurve(flex);
        if (c < 0) return;
        doc_.SetInt(FlexCameraOf(doc_, doc_.activeObject), A_CURVE, c, CURVE_CAMERA);
        Select(doc_, CurveThing::Make(doc_, c, -1));
      });
      break;
    case IDC_FLEX_DELETEC:
      if (curve >= 0) step("Kill curve", [&] {
          ClearCurrentThing(doc_);
          doc_.DeleteItems(1, A_CURVE, curve);
          if (curve < doc_.GetSafeCount(A_CURVEAUX)) doc_.DeleteItems(1, A_CURVEAUX, curve);
        });
      break;
    case IDC_FLEX_CRVENA:
      if (curve >= 0)
        step("Animated curve enable", [&] { fx.SetCurveEnable(curve, frame, !fx.IsCurveEnabled(curve, frame)); });
      break;
    case IDC_FLEX_SHOWC:
      if (curve >= 0) invert(A_CURVE, curve, CURVE_SHOW, 1, "Change curve visibility");
      break;
    case IDC_FLEX_SOLVE:
      if (flex >= 0) step("Solve flex", [&] {
          FitFlex(doc_, flex);
          Select(doc_, FlexThing::Make(doc_, flex, -1));
        });
      break;
    case IDC_FLEX_SOLVE_ALL:
      step("Solve all flexes", [&] {
        FitFlex(doc_, -1);
        ClearCurrentThing(doc_);
        TrkAxs& trk = Trk(doc_);
        trk.RebuildSelCache();
        if (trk.NSelected() > 0) trk.ClearTrkSelection();
      });
      break;
    case IDC_FLEX_CLRSOLN:
      if (flex >= 0) step("Clear flex solution", [&] { fx.SetFlexWayPoints(flex, {}); });
      break;
    case IDC_FLEX_STARTPT:
    case IDC_FLEX_ENDPT: {
      const bool isStart = id == IDC_FLEX_STARTPT;
      const int32_t pick = isStart ? kFlexPickStart : kFlexPickEnd;
      const int32_t has = isStart ? FLEX_HASSTART : FLEX_HASEND;
      if (code == 1) {  // right click
        if (flex >= 0)
          step(isStart ? "Reset flex start point" : "Reset flex end point", [&] { doc_.SetInt(0, A_FLEX, flex, has); });
        doc_.FlexEndPick = 0;
        break;
      }
      doc_.FlexEndPick = doc_.FlexEndPick == pick ? 0 : pick;
      if (doc_.FlexEndPick == pick && flex >= 0)
        step(isStart ? "Select flex start point" : "Select flex end point", [&] {
          doc_.SetInt(1, A_FLEX, flex, has);
          Select(doc_, FlexThing::Make(doc_, flex, pick));
        });
      if (doc_.FlexEndPick != 0 && host_.CreationToolOn()) host_.SetCreationTool(false);
      break;
    }
    case IDC_FLEX_STARTEXACT:
      if (flex >= 0) invert(A_FLEX, flex, FLEX_STARTMD, 1, "Change flex start mode");
      break;
    case IDC_FLEX_ENDEXACT:
      if (flex >= 0) invert(A_FLEX, flex, FLEX_ENDMD, 1, "Change flex end mode");
      break;
    case IDC_FLEX_FPARENT:
      if (flex >= 0 && code == kFlexListSelect) {
        const std::vector<int32_t> objs = ParentObjects(doc_);
        const int32_t o = index >= 1 && index <= int32_t(objs.size()) ? objs[size_t(index - 1)] : -1;
        step("Change flex's parent object", [&] { doc_.SetInt(o, A_FLEX, flex, FLEX_OBJ); });
      }
      break;
    case IDC_FLEX_CPARENT:
      if (curve >= 0 && code == kFlexListSelect) {
        const int32_t f = index >= 1 && index <= fx.FlexCount() ? index - 1 : -1;
        step("Change curve's parent flex", [&] { doc_.SetInt(f, A_CURVE, curve, CURVE_FLEX); });
      }
      break;
    case IDC_FLEX_ROUGH:
      doc_.CurveImportMode = !doc_.CurveImportMode;
      break;
    case IDC_FLEX_TRUNC:
      if (curve >= 0) step("Truncate curve keys", [&] {
          const int32_t t = frame > 0 ? frame : 1;
          const int32_t n = fx.CurvePointCount(curve);
          for (int32_t j = 0; j < n; ++j) {
            const int32_t len = fx.CurveTrackLength(curve, j);
            if (len > t) doc_.DeleteItems(len - t, A_CURVEAUX, curve, j, t);
            fx.InterpolateCurveCP(curve, j);
          }
        });
      break;
    case IDC_FLEX_TUNETHIS:
      if (curve >= 0 && fx.IsCurveKeyAny(curve, frame)) step("Tune curve on frame", [&] {
          CurveTrackRequest r;
          r.curve = curve;
          r.frame = frame;
          r.object = doc_.activeObject;
          r.continuousUpdate = true;
          TrackCurves(doc_, r);
        });
      break;
    case IDC_FLEX_TUNEALL: {
      CurveTrackRun& run = TheCurveTrackRun();
      run.Reset(curve);
      doc_.BeginUndo();
      host_.RunCurveTrackDialog(run);
      run.Wait();
      doc_.AcceptUndo("Curve tracking control");
      break;
    }
    default:
      return;
  }
  host_.RedrawAll();
}

void FlexPanel::Spinner(int32_t id, int32_t flags, double value) {
  int32_t curve = -1;
  const int32_t flex = Current(curve);
  const char* name = nullptr;
  int32_t attr = -1;
  switch (id) {
    case IDC_FLEX_SPNSTIFF: name = "Flex stiffness", attr = FLEX_STIFF; break;
    case IDC_FLEX_SPNSTRET: name = "Flex stretchiness", attr = FLEX_STRETCH; break;
    case IDC_FLEX_SPNENDY: name = "Flex endishness", attr = FLEX_ENDINESS; break;
    case IDC_FLEX_SPNCOUNT: name = "Flex point count", attr = FLEX_COUNT; break;
    default: return;
  }
  if (flags & kFlexSpinBegin) {
    dragState = id;
    doc_.BeginUndo();
    doc_.MarkSubUndo();
  }
  if (flags & kFlexSpinValue) {
    doc_.RollbackSubUndo();
    if (flex >= 0) {
      if (attr == FLEX_COUNT)
        doc_.SetInt(static_cast<int32_t>(std::lround(Clamp(value, 0, 4096))), A_FLEX, flex, attr);
      else
        doc_.SetDouble(value, A_FLEX, flex, attr);
    }
  }
  if (flags & kFlexSpinEnd) {
    doc_.AcceptUndo(name);
    dragState = 0;
  }
  if (flags & kFlexSpinCancel) {
    doc_.AbandonUndo();
    dragState = 0;
  }
  host_.RedrawAll();
}

void FlexPanel::Closed() {
  doc_.FlexEndPick = 0;
  doc_.CurveImportMode = false;
}

namespace {

const NamedString kFlexTextPairs[] = {
    {"flexstart_tip",
     "Click to set flex start point. Button is blue in simple place-on-tracker mode for setup. Right-click to remove "
     "the start point."},
    {"flexend_tip", "Click to set flex end point. Button is blue in simple place-on-tracker mode for setup."},
    {nullptr, nullptr},
};
NamedStringTable kFlexTexts = {"flexpanel", kFlexTextPairs, nullptr};
StaticRegistration<NamedStringTable> kFlexTextsReg(NamedStringTableList, kFlexTexts);

}  // namespace

std::string FlexPointTip(SceneDoc& doc, bool start, bool original) {
  const int32_t flex = CurrentFlex(doc);
  if (flex < 0) {
    const NamedString& t = kFlexTextPairs[start ? 0 : 1];
    std::string text;
    if (original || LookupUiText(&kFlexTexts, UiTextHash(t.key), text) <= 0) text = t.text;
    return text;
  }
  const int32_t has = start ? FLEX_HASSTART : FLEX_HASEND, at = start ? FLEX_START : FLEX_END;
  const bool perpendicular = TableRow(doc, A_FLEX, flex).Int(start ? FLEX_STARTMD : FLEX_ENDMD, 1) != 0;
  char buf[256];
  if (TableRow(doc, A_FLEX, flex).Int(has, 0) != 0) {
    const Vector p = TableRow(doc, A_FLEX, flex).Vec(at);
    std::snprintf(buf, sizeof buf, "%s point: %lg, %lg, %lg (%s). ", start ? "Start" : "End", p.x, p.y, p.z,
                  perpendicular ? "perpendicular" : "exact");
  } else {
    std::snprintf(buf, sizeof buf, "%s will be %s the %s control point. ", start ? "Start" : "End",
                  perpendicular ? "perpendicular to" : "same as", start ? "first" : "last");
  }
  return std::string(buf) + (start ? "Button is blue in simple place-on-tracker mode for setup. Right-click to remove "
                                     "the start point."
                                   : "Button is blue in simple place-on-tracker mode for setup.");
}
