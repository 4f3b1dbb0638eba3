// Sampling the tracker channels: GetCurves of every tracker of the active
// object (2 000 trackers over 1 000 frames, walked through the tree as the
// graph editor does) beside plain loops reading the same tracked-frame
// records, the floor: one through the database's typed reader per element,
// one over the list's elements in memory. Rounds alternate; the ratios are
// ours over each floor, min and median.
//   bench_channels_curves [rounds] [trackers] [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "scenedb/binkeys.h"
#include "support/trkscene.h"

namespace {

using Clock = std::chrono::steady_clock;

// A line that does not parse shows -1 as the first figure, and a missing /proc/loadavg leaves
// zeros. main prints the load before and after the rounds, so a machine that becomes busy during
// the run shows up as well.
void PrintLoad(const char* when) {
  double l[3] = {0, 0, 0};
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf %lf %lf", &l[0], &l[1], &l[2]) != 3) l[0] = -1;
    std::fclose(f);
  }
  std::printf("load average %s: %.2f %.2f %.2f%s\n", when, l[0], l[1], l[2], l[0] > 1.0 ? "  (LOADED: not evidence)" : "");
}

// Takes its own copy, so the caller's order by round survives the sort. An even count averages the
// two middle values: 1, 2, 3, 10 gives 2.5.
double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

}  // namespace

int main(int argc, char** argv) {
  // At least one round, because the min_element results printed at the end are dereferenced and
  // need non-empty vectors.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int32_t ntrk = argc > 2 ? std::max(1, std::atoi(argv[2])) : 2000;
  // At least 10 frames: nf / 4 is a divisor in the stretch computation below, and fewer than 4
  // frames would make it zero.
  const int32_t nf = argc > 3 ? std::max(10, std::atoi(argv[3])) : 1000;
  PrintLoad("before");
  TrkScene scene(nf);
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  scene.Fill([&] {
    for (int32_t i = 0; i < ntrk; ++i) {
      int32_t t = -1;
      axs.CreateTrk(t, scene.camera);
      // Tracked over a stretch of the shot with a key every 50 frames and a
      // disabled gap.
      const int32_t a = (i * 37) % (nf / 4), b = nf - 1 - (i * 11) % (nf / 4);
      // With 1000 frames, a falls in 0 to 249 and b in 750 to 999; tracker 10 gets 120 to 889,
      // with keys at 120, 170, 220 and so on. Frames outside the stretch are written too, as
      // zeroed records.
      for (int32_t f = 0; f < nf; ++f) {
        TrackerHist h{0, 0, 0, 0};
        if (f >= a && f <= b) {
          h.flags = (f - a) % 50 == 0 ? TRK_FLAGS_KEY : TRK_FLAGS_TRACKED;
          h.u = static_cast<float>(-0.8 + 1.6 * f / nf), h.v = static_cast<float>(0.3 - 0.0001 * i), h.fom = 0.9f;
        }
        doc.SetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, f);
      }
      BinKeys ena(doc, A_TRACKER, t, TRACKER_ENA);
      // Existing keys go first, so that the three set below define the state. For tracker 10 they
      // sit at 120 (true), 504 (false) and 509 (true); 504 is 120 + 769 / 2 in integers.
      ena.RemoveKey(0, kEnaRemoveAll, false);
      ena.SetKey(a, true, false);
      ena.SetKey(a + (b - a) / 2, false, false);
      ena.SetKey(a + (b - a) / 2 + 5, true, false);
    }
    // Rebuilt once after the loop instead of per tracker, and before the channel tree walks the
    // active object's trackers.
    axs.RebuildObjTrkLists();
  });
  std::printf("%d trackers, %d frames, %d rounds\n", ntrk, nf, rounds);

  std::vector<double> ours, floorDb, floorMem;
  // Collects a value from every read in the three timed loops and is printed at the end, so the
  // compiler cannot drop the reads as unused.
  double sink = 0;
  int64_t curves = 0;
  for (int k = 0; k < rounds; ++k) {
    {
      const auto t0 = Clock::now();
      // The context and root are built inside the timed block, so a round pays for setting up the
      // tree and starts with a fresh one.
      zv::ChannelContext ctx(&doc);
      zv::ChannelRoot root(&ctx);
      zv::ChannelNode* g = root.Child(zv::CHROOT_ACTTRACKERS);
      Tab<zv::ChannelCurve*> out;
      for (int32_t i = 0; i < g->NumChildren(); ++i) {
        curves += g->Child(i)->GetCurves(0, nf - 1, out);
        // Reads one mid-shot sample of the first curve; this relies on GetCurves having put at
        // least one curve into out for each tracker. The curves are then freed within the timed
        // loop, so their release counts as well.
        sink += out[0]->values[nf / 2];
        zv::FreeCurves(out);
      }
      ours.push_back(Seconds(t0));
    }
    {
      const auto t0 = Clock::now();
      for (int32_t t = 0; t < ntrk; ++t)
        for (int32_t f = 0; f < nf; ++f) {
          TrackerHist h;
          doc.GetValue(DT_TRKHIST, &h, 16, A_TRACKER, t, TRACKER_HIST, f);
          // Adds up the record's four fields, so that the floor loads the whole record.
          sink += h.u + h.v + h.fom + static_cast<double>(h.flags);
        }
      floorDb.push_back(Seconds(t0));
    }
    {
      const auto t0 = Clock::now();
      for (int32_t t = 0; t < ntrk; ++t) {
        const int32_t n = doc.GetCount(A_TRACKER, t, TRACKER_HIST);
        // The address of element 0 is fetched once per tracker and then indexed, which leaves
        // plain memory reads in the inner loop. The loop is bounded by the list's own count as
        // well as nf, so an empty list is not dereferenced.
        const auto* h = static_cast<const TrackerHist*>(doc.GetElemAddr(DT_TRKHIST, 16, A_TRACKER, t, TRACKER_HIST, 0));
        for (int32_t f = 0; f < n && f < nf; ++f) sink += h[f].u + h[f].v + h[f].fom + static_cast<double>(h[f].flags);
      }
      floorMem.push_back(Seconds(t0));
    }
  }
  std::vector<double> rDb, rMem;
  // Ratios are formed within a round, then reduced to min and median: 30 ms against 20 ms gives
  // 1.5. The min ratio can therefore differ from the ratio of the two min times.
  for (size_t i = 0; i < ours.size(); ++i) rDb.push_back(ours[i] / floorDb[i]), rMem.push_back(ours[i] / floorMem[i]);
  std::printf("%-28s %10s %10s\n", "", "min ms", "median ms");
  std::printf("%-28s %10.2f %10.2f\n", "GetCurves (ours)", 1e3 * *std::min_element(ours.begin(), ours.end()), 1e3 * Median(ours));
  std::printf("%-28s %10.2f %10.2f\n", "floor: typed reader", 1e3 * *std::min_element(floorDb.begin(), floorDb.end()),
              1e3 * Median(floorDb));
  std::printf("%-28s %10.2f %10.2f\n", "floor: elements in memory", 1e3 * *std::min_element(floorMem.begin(), floorMem.end()),
              1e3 * Median(floorMem));
  std::printf("ratio ours / typed reader:  min %.2f median %.2f (goal <= 2)\n", *std::min_element(rDb.begin(), rDb.end()),
              Median(rDb));
  std::printf("ratio ours / in memory:     min %.2f median %.2f\n", *std::min_element(rMem.begin(), rMem.end()), Median(rMem));
  std::printf("(%lld curves; checksum %.3f)\n", static_cast<long long>(curves), sink);
  PrintLoad("after");
  return 0;
}
