// Key reduction: a densely keyed stretch re-keyed with as few keys as a
// natural cubic spline through them needs to stay within an error limit.
#include <cmath>
#include <cstdio>
#include <vector>

#include "numeric/cuspline.h"
#include "scene/doc.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// 1000 over the channel's nominal span; 1 when the span is empty.
double ChannelWeight(ChannelNode* node, int32_t channel) {
  // The weight puts errors of channels with different units on one scale, so a single limit can
  // judge them together: a span of 0 to 50 gives 20, and an error of 0.5 then counts as 10. An
  // infinite or NaN span also falls back to 1.
  double lo = 0, ref = 0, hi = 0, frac = 0;
  ChannelKindRange(*node->document, node->ChannelKind(channel), lo, ref, hi, frac);
  const double span = hi - lo;
  return (std::isfinite(span) && span != 0) ? 1000.0 / span : 1.0;
}

void AppendReportItem(Str& report, ChannelNode* node, int32_t channel, const char* tail) {
  if (report.Len() > 0) report.Append(", ");
  Str name;
  node->GroupName(channel, name);
  report.AppendStr(name);
  report.Append(": ");
  report.Append(tail);
}

}  // namespace

// Greedy choice: start from the two ends, fit a spline per entry through the kept frames, add the
// frame with the largest weighted error, and repeat. One keep table serves the whole group, so
// linked channels end up keyed at the same frames. Each entry must list the same frames as
// group[0] and have its values captured.
double ChooseApproximationKeys(const KeyList& group, int32_t stopCount, double errorLimit, Tab<int32_t>& keep,
                               Str& report) {
  const int32_t n = group.Count() ? group[0]->frames.Count() : 0;
  keep.SetCount(n);
  for (int32_t i = 0; i < n; ++i) keep[i] = 0;
  if (n == 0) return 0;
  // Keeping both ends means the spline is never evaluated outside its knots. With n of 1 both
  // writes hit the same element, hence the count of 1 below.
  keep[0] = keep[n - 1] = 1;
  int32_t kept = n > 1 ? 2 : 1;
  std::vector<double> weight(static_cast<size_t>(group.Count()));
  for (int32_t e = 0; e < group.Count(); ++e)
    weight[static_cast<size_t>(e)] = ChannelWeight(group[e]->node, group[e]->Channel());
  const int32_t limit = std::min(stopCount, n);
  // With a limit of 2 or less no spline is fitted, and this starting value is what gets returned
  // and reported.
  double err = 1000;
  if (limit > 2) {
    std::vector<double> x, y, y2, scratch;
    for (;;) {
      x.clear();
      for (int32_t i = 0; i < n; ++i)
        if (keep[i]) x.push_back(group[0]->frames[i]);
      const int32_t k = static_cast<int32_t>(x.size());
      y.resize(x.size()), y2.resize(x.size()), scratch.resize(x.size());
      double bestErr = 0;
      int32_t best = -1;
      for (int32_t e = 0; e < group.Count(); ++e) {
        const KeyListEntry& en = *group[e];
        for (int32_t i = 0, j = 0; i < n; ++i)
          if (keep[i]) y[static_cast<size_t>(j++)] = en.values[i];
        CuSplineSetup(x.data(), y.data(), k, y2.data(), scratch.data());
        for (int32_t l = 0; l < n; ++l) {
          // Kept frames are knots the spline passes through. Skipping them also ensures that best
          // is a new frame, so kept stays equal to the number of marks.
          if (keep[l]) continue;
          const double s = CuSplineEval(x.data(), y.data(), y2.data(), k, en.frames[l]);
          const double d = std::fabs(s - en.values[l]) * weight[static_cast<size_t>(e)];
          // The strict comparison leaves best at -1 when the fit is exact, which ends the loop
          // even with an error limit of 0.
          if (d > bestErr) bestErr = d, best = l;
        }
      }
      err = bestErr;
      if (best < 0 || bestErr < errorLimit) break;
      keep[best] = 1;
      if (++kept >= limit) break;
    }
  }
  char tail[96];
  std::snprintf(tail, sizeof tail, "%d keys, %.10lg err", kept, err);
  AppendReportItem(report, group[0]->node, group[0]->Channel(), tail);
  return err;
}

void ApproximateChannel(KeyListEntry& selected, int32_t stopCount, double errorLimit, Str& report) {
  if (selected.frames.Count() < 2) return;
  const int32_t first = selected.frames[0], last = selected.frames[selected.frames.Count() - 1];
  // Each frame between the outer keys takes part, not just the selected ones: keys at 10 and 14
  // give n = 5.
  const int32_t n = last - first + 1;
  KeyList work;
  auto* range = new KeyListEntry;
  range->node = selected.node;
  range->address = selected.address;
  range->frames.SetCount(n);
  for (int32_t i = 0; i < n; ++i) range->frames[i] = first + i;
  work.Append(range);
  MergeLinkedChannels(work);
  CaptureKeyValues(work);
  // This check has to come before the deletion, so that an early return leaves the channel's keys
  // as they were.
  for (int32_t e = 0; e < work.Count(); ++e)
    for (int32_t i = 0; i < n; ++i)
      if (!std::isfinite(work[e]->values[i])) {
        AppendReportItem(report, selected.node, selected.Channel(), "unchanged (a value is not a number)");
        FreeKeyList(work);
        return;
      }
  // The values were captured above, so the whole stretch can be emptied here and the chosen keys
  // written back into it.
  DeleteListedKeys(work);
  Tab<int32_t> keep;
  ChooseApproximationKeys(work, stopCount, errorLimit, keep, report);
  for (int32_t e = 0; e < work.Count(); ++e) {
    KeyListEntry& en = *work[e];
    int32_t w = 0;
    // Compacts in place: w never passes i, so no value is overwritten before it is read.
    for (int32_t i = 0; i < n; ++i) {
      if (!keep[i]) continue;
      en.frames[w] = en.frames[i], en.values[w] = en.values[i], en.keyTypes[w] = en.keyTypes[i];
      ++w;
    }
    en.frames.SetCount(w), en.values.SetCount(w), en.keyTypes.SetCount(w);
  }
  StoreKeyValues(work);
  FreeKeyList(work);
}

void Gredit::ApproximateKeys(int32_t stopCount, double errorLimit, Str& report) {
  ChannelRoot* root = NewChannelRoot();
  ApproximateKeys(root, stopCount, errorLimit, report);
  delete root;
}

void Gredit::ApproximateKeys(ChannelNode* root, int32_t stopCount, double errorLimit, Str& report) {
  KeyList list;
  CollectSelectedKeys(root, list);
  MergeLinkedChannels(list);
  // After the merge each member of a linked group carries the group's frames. Dropping all but the
  // master makes the group get reduced once, and ApproximateChannel brings the members back
  // itself.
  DropLinkedMembers(list);
  for (int32_t i = 0; i < list.Count(); ++i) ApproximateChannel(*list[i], stopCount, errorLimit, report);
  FreeKeyList(list);
}
