/*
 * Copies, compares, creates and frees requests by leaving the plan part to the plan's own
 * functions and adding only the frame; copying a request onto itself returns early and changes
 * nothing.
 */
#include "prep/fetchreq.h"

void SetRequestColorMap(FetchRequest& r, ColorMap* map) { SetPlanColorMap(r, map); }

void FreeFetchRequest(FetchRequest& r) { FreePrepPlanArrays(r); }

void CopyFetchRequest(FetchRequest& d, const FetchRequest& s) {
  if (&d == &s) return;
  d.Plan() = s.Plan();
  d.frame = s.frame;
}

FetchRequest* NewFetchRequestCopy(const FetchRequest& src) {
  auto* r = new FetchRequest;
  CopyFetchRequest(*r, src);
  return r;
}

void DeleteFetchRequest(FetchRequest* r) { delete r; }

bool FetchRequestEqual(const FetchRequest& a, const FetchRequest& b) {
  return a.frame == b.frame && PrepPlanEqual(a.Plan(), b.Plan());
}
