// The summary panel's "Run Auto-tracker" on generated sequences of every kind
// of motion and degradation (exact truth), beside the OpenCV corner +
// Lucas-Kanade + forward-backward pipeline on the same frames. Each track is
// scored against the generator's motion of the texture point under its first
// sample. One table per run; figures on this machine are taken under load.
//   bench_shell_autotrack [--frames N] [--size W H] [--kind NAME]
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "imageio/rdrpool.h"
#include "scene/newscene.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shell/hooktable.h"
#include "shots/testkit.h"
#include "support/cvflow.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "viewmodel/panels/summary.h"

namespace {

// Common form for both pipelines' output, so that Score treats them alike.
struct Sample {
  int32_t frame;
  double x, y;  // pixel centres at whole numbers
};
using Track = std::vector<Sample>;

// rms starts as NAN so that a pipeline with no track long enough shows nan, not a perfect 0.
struct Row {
  int tracks = 0, samples = 0, over2 = 0, medianLen = 0;
  double rms = NAN, worst = 0;
};

// The first sample fixes the texture point, so what gets measured is drift from the start of the
// track; an offset present from that start is not seen as error.
Row Score(const SeqGen& gen, const std::vector<Track>& tracks) {
  Row r;
  std::vector<int> lens;
  double e2 = 0;
  for (const Track& t : tracks) {
    // Short tracks count in no figure. The test also guards t[0] below, since Ours can hand over
    // empty tracks.
    if (t.size() < 5) continue;
    ++r.tracks, lens.push_back(int(t.size()));
    double x0, y0;
    gen.Unmap(t[0].frame, t[0].x, t[0].y, x0, y0);
    for (const Sample& s : t) {
      double x, y;
      gen.Map(s.frame, x0, y0, x, y);
      const double e = std::hypot(s.x - x, s.y - y);
      e2 += e * e, ++r.samples, r.over2 += e > 2.0, r.worst = std::max(r.worst, e);
    }
  }
  // With no lengths, the median below would index an empty vector and the RMS would divide by
  // zero.
  if (lens.empty()) return r;
  std::sort(lens.begin(), lens.end());
  // For an even count this takes the upper middle: lengths 5, 9, 20, 30 give 20.
  r.medianLen = lens[lens.size() / 2];
  r.rms = std::sqrt(e2 / r.samples);
  return r;
}

// Writes the frames to disk, runs the panel's command on a new scene and reads the trackers back.
// If the frames can't be written the result is empty, which scores like a run without tracks.
std::vector<Track> Ours(const SeqGen& gen, const std::string& dir) {
  const SeqParams& p = gen.Setup();
  std::vector<Track> out;
  ShotDocScope s;
  const std::string first = gen.WriteTiffs(dir, "seq");
  if (first.empty()) return out;
  int32_t camera = 0;
  NewScene(s.doc, &camera);
  const int32_t shot = ObjAttrInt(s.doc, camera, OBJ_SHOT, 0);
  // The cast keeps the aspect ratio from integer division: 960 by 540 gives 1.778, not 1.
  s.SetSequence(shot, first, p.frames, double(p.width) / p.height);
  s.Table().ReloadAllShots();
  InstallBatchHookTable();
  SummaryCommand(s.doc, IDC_SUMM_RUN_AUTO, 0, false, nullptr);
  UninstallBatchHookTable();
  TrkAxs& axs = Trk(s.doc);
  for (int32_t t = 0; t < axs.TNTracker(); ++t) {
    Track tr;
    for (int32_t f = 0; f < p.frames; ++f) {
      // Invalid frames are skipped, so a track may have gaps and its length counts valid samples,
      // not the span of frames.
      if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) continue;
      const Point q = axs.GetTrkPos(t, f, true);
      // Maps -1..1 across the image to Sample's pixels. At width 960, x = -1 gives -0.5, the left
      // edge of pixel 0, and x = 0 gives 479.5, midway between the two centre pixels.
      tr.push_back({f, (q.x + 1) * p.width / 2 - 0.5, (q.y + 1) * p.height / 2 - 0.5});
    }
    out.push_back(std::move(tr));
  }
  // Must follow the last use of axs, which refers into the document; the positions are already
  // copied to out.
  s.doc.Teardown();
  s.doc.shot_caches.reset();
  FlushReaderPool();
  return out;
}

std::vector<Track> Peer(const SeqGen& gen) {
  const SeqParams& p = gen.Setup();
  std::vector<std::vector<uint16_t>> grey;
  std::vector<const uint16_t*> ptrs;
  for (int32_t f = 0; f < p.frames; ++f) {
    const std::vector<uint16_t> rgb = gen.Render16(f);
    grey.emplace_back(size_t(p.width) * p.height);
    // Takes the middle of three interleaved channels, green, as grey: pixel 10 reads element 31.
    for (size_t i = 0; i < grey.back().size(); ++i) grey.back()[i] = rgb[3 * i + 1];
  }
  // These pointers borrow grey's buffers, so grey has to outlive the TrackLK call.
  for (const auto& g : grey) ptrs.push_back(g.data());
  std::vector<Track> out;
  for (const auto& t : cvflow::TrackLK(ptrs, p.width, p.height, 400, p.width / 64.0, 0.5)) {
    Track tr;
    for (const cvflow::TrackPt& q : t) tr.push_back({q.frame, q.x, q.y});
    out.push_back(std::move(tr));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 30, W = 960, H = 540;
  const char* only = nullptr;  // one sequence kind by name
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--kind") && i + 1 < argc) only = argv[++i];
    if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::atoi(argv[++i]);
    // Needs two values after the flag, hence i + 2.
    if (!std::strcmp(argv[i], "--size") && i + 2 < argc) W = std::atoi(argv[++i]), H = std::atoi(argv[++i]);
  }
  struct Kind {
    const char* name;
    void (*set)(SeqParams&);
  };
  const Kind kinds[] = {
      {"translation", [](SeqParams& p) { p.dtx = 1.25, p.dty = -0.75; }},
      {"rotation", [](SeqParams& p) { p.rotDeg = 0.4; }},
      {"scale", [](SeqParams& p) { p.scaleRate = 0.008; }},
      {"perspective", [](SeqParams& p) { p.perspX = 1.5e-5, p.dtx = 0.5; }},
      {"blur", [](SeqParams& p) { p.blur = 1.5, p.dtx = 1.0, p.dty = 0.5; }},
      {"light noise", [](SeqParams& p) { p.noise = 0.01, p.dtx = 1.0; }},
      {"strong noise", [](SeqParams& p) { p.noise = 0.04, p.dtx = 1.0; }},
      {"gain ramp", [](SeqParams& p) { p.gain0 = 1.0, p.gain1 = 0.55, p.offset1 = 0.05, p.dtx = 1.0; }},
      {"occlusion", [](SeqParams& p) {
         // At 960x540 the occluder has radius 67.5 and crosses at mid-height from x = 0 to x = 960
         // over the whole sequence.
         p.dtx = 0.8, p.occluder = true, p.occRadius = p.height / 8.0;
         p.occX0 = 0, p.occY0 = p.height / 2.0, p.occX1 = p.width, p.occY1 = p.height / 2.0;
         p.occStart = 0, p.occEnd = p.frames - 1;
       }},
  };
  std::printf("Automatic tracks on generated %dx%d sequences, %d frames, under load (shared machine)\n", W, H, frames);
  std::printf("| sequence | tracks of | tracks (5+ frames) | median length | RMS px | worst px | samples > 2 px |\n"
              "|---|---|---|---|---|---|---|\n");
  for (const Kind& k : kinds) {
    // The name must match in full, so "light noise" has to arrive as one argument.
    if (only && std::strcmp(only, k.name)) continue;
    SeqParams p;
    p.width = W, p.height = H, p.frames = frames, p.spacing = 9.0, p.blobSigma = 2.2;
    // Comes after the size and frame count are set, because the occlusion entry computes from
    // them.
    k.set(p);
    const SeqGen gen(p);
    TempDir dir;
    const Row ours = Score(gen, Ours(gen, dir.Path())), lk = Score(gen, Peer(gen));
    for (const auto& [who, r] : {std::pair<const char*, Row>{"ours (Run Auto-tracker)", ours}, {"OpenCV gftt + LK", lk}})
      std::printf("| %s | %s | %d | %d | %.3f | %.2f | %d of %d |\n", k.name, who, r.tracks, r.medianLen, r.rms, r.worst,
                  r.over2, r.samples);
    // Shows each kind's rows as soon as they are ready, even when output goes to a pipe or file.
    std::fflush(stdout);
  }
  return 0;
}
