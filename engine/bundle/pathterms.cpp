/*
 * Accumulates squared-residual terms for one or two trackers into the solver's normal equations,
 * and separately gathers the trackers that may be merged. The first part changes only the Crank's
 * matrix, right-hand side and block pattern. The second rebuilds the list in a CoalesceRecord from
 * its scene source, which must be set beforehand; the record's work arrays are released by a call
 * of their own.
 */
#include "bundle/pathterms.h"

#include "bundle/crank.h"
#include "foundation/crash.h"
#include "numeric/matrix.h"
#include "scenedb/rowattr.h"

void AddTrackerTermToNormals(Crank& crank, int32_t c1, const Matrix& J1In, int32_t c2, const Matrix& J2In,
                             double rIn) {
  // termScale: a constraint source's residual in scene units, measured in
  // world-size units.
  const double k = crank.termScale;
  // Gradients and residual are scaled alike, so each contribution to matD and rhsD grows with k
  // squared.
  double J1[3], J2[3] = {0.0, 0.0, 0.0};
  for (int32_t i = 0; i < 3; ++i) J1[i] = J1In[i] * k;
  if (c2 >= 0)
    for (int32_t i = 0; i < 3; ++i) J2[i] = J2In[i] * k;
  const double r = rIn * k;
  Matrix& D = crank.matD;
  Matrix& b = crank.rhsD;
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) D(c1 + i, c1 + j) += J1[i] * J1[j];
    b[c1 + i] += J1[i] * r;
  }
  if (c2 < 0) return;
  // With equal columns the coupling would fall on the diagonal block, and only one of the two
  // cross products would be added.
  ZV_ASSERT_TEXT(c1 != c2, "col1 != col2");
  for (int32_t i = 0; i < 3; ++i) {
    for (int32_t j = 0; j < 3; ++j) D(c2 + i, c2 + j) += J2[i] * J2[j];
    b[c2 + i] += J2[i] * r;
  }
  const bool firstHigh = c1 >= c2;
  // The larger column becomes the row, which keeps the coupling in the lower triangle: c1 = 3 and
  // c2 = 9 fill rows 9 to 11, columns 3 to 5.
  const int32_t hi = firstHigh ? c1 : c2, lo = firstHigh ? c2 : c1;
  const double* Jh = firstHigh ? J1 : J2;
  const double* Jl = firstHigh ? J2 : J1;
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t j = 0; j < 3; ++j) D(hi + i, lo + j) += Jh[i] * Jl[j];
  const int32_t h = crank.redBlkSize;
  // Three columns can straddle two blocks: with h = 8 and hi = 15, columns 15 to 17 touch blocks 1
  // and 2, and both need the mark.
  if (h <= 0) return;
  // A tracker's last column is c + 2.
  const int32_t ir0 = hi / h, ir1 = (hi + 2) / h, ic0 = lo / h, ic1 = (lo + 2) / h;
  ZV_ASSERT_TEXT(ir1 < crank.choNBlk && ic1 < crank.choNBlk, "ir1 < choNBlk && ic1 < choNBlk");
  for (int32_t i = ir0; i <= ir1; ++i)
    for (int32_t j = ic0; j <= ic1; ++j) crank.choPattern[static_cast<size_t>(i) * crank.choNBlk + j] = 2;
}

int32_t CoalesceListTrackers(CoalesceRecord& rec, int32_t obj) {
  rec.list.clear();
  CoalesceSource& d = *rec.doc;
  const bool alt = d.AltColorShown();
  for (int32_t t : d.ObjTrackers(obj)) {
    const int32_t type = d.TrkType(t);
    if (type == TRK_TYPE_PLANAR || !d.TrkIsSolved(t) || d.TrkIsFar(t)) continue;
    CoalesceEntry e;
    e.tracker = t;
    // Taken before the push, so it equals the entry's position; skipped trackers leave no gaps.
    e.index = static_cast<int32_t>(rec.list.size());
    e.typeClass = type == TRK_TYPE_BLACK ? 1 : type == TRK_TYPE_WHITE ? 2 : 3;
    // Ignoring colour gives all entries the same value 0, so they compare equal.
    e.color = rec.ignoreColor ? 0 : alt ? d.TrkAltColor(t) : d.TrkColor(t);
    e.pos = d.TrkSolved(t);
    rec.list.push_back(e);
  }
  rec.count = static_cast<int32_t>(rec.list.size());
  return rec.count;
}

void CoalesceWorkFree(CoalesceRecord& rec) {
  // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
  // capacity. The list and count stay.
  for (auto& w : rec.work) std::vector<int32_t>().swap(w);
}
