// The end-to-end solves of the generated shots, held to a committed record:
// the solved scene's database bytes (identities, clock stamps and the solve
// log left out: they differ from run to run) and the unweighted error of the
// stored solution must come out bit-identical. The record was written before the solve's interfaces were
// reshaped; a change that moves any solution changes it. Run with
// ZV_WRITE_SOLVE_GOLDEN=1 to write the record again after an intended change.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "bundle/crank.h"
#include "bundle/genscene.h"
#include "support/phaseforms.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/schema.h"
#include "scenedb/testkit.h"
#include "solver/fuzz.h"
#include "solver/grow_kit.h"
#include "solver/solverun.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

using namespace phtest;

const std::string kRecord = SourceDir() + "/tests/phases/solvegolden.txt";

uint64_t Fnv64(const std::string& s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The database tree as the scene test kit dumps it, exact to the byte, but
// with what differs from run to run left out: identities and clock stamps
// (every int64 identity datum) and the texts of the scene table (the solve
// log, the creation and save stamps).
void Canonical(const NodeHdr* n, bool sceneTable, std::string& out) {
  if (n && n->Type() == DT_NOD) {
    const NodeTab* t = static_cast<const NodeTab*>(n);
    out += "T" + std::to_string(t->Count()) + "[";
    for (int32_t i = 0; i < t->Count(); ++i) {
      if (i) out += ',';
      Canonical(t->Get(i), false, out);
    }
    out += ']';
  } else if (n && n->Type() == DT_LONGID) {
    out += "id";
  } else if (n && sceneTable && n->Type() == DT_STR) {
    out += "text";
  } else {
    DumpNode(n, out);
  }
}

std::string CanonicalTree(const SceneDb& db) {
  const NodeTab* root = static_cast<const NodeTab*>(db.Root());
  std::string out;
  for (int32_t table = 0; root && table < root->Count(); ++table) {
    const NodeHdr* n = root->Get(table);
    if (table == A_SCENE && n && n->Type() == DT_NOD) {
      const NodeTab* t = static_cast<const NodeTab*>(n);
      for (int32_t i = 0; i < t->Count(); ++i) Canonical(t->Get(i), true, out), out += ',';
    } else {
      Canonical(n, false, out);
    }
    out += ';';
  }
  return out;
}

// The record line of a solved scene: the canonical tree's length and hash,
// and the unweighted error of the stored solution.
std::string Outcome(TrkScene& ts, const char* name) {
  PassThruPhase ph(ts.doc);
  std::atomic<int32_t> stop{0};
  SolveRun c(ph, ph, &stop);
  for (auto& op : c.crank.obj)
    if (op) c.crank.LoadSolvedPath(op->objIdx);
  const double rms = c.crank.RmsError(0);
  const std::string bytes = CanonicalTree(ts.doc);
  if (const char* dir = std::getenv("ZV_DUMP_SOLVE_GOLDEN")) std::ofstream(std::string(dir) + "/" + name) << bytes;
  char line[160];
  std::snprintf(line, sizeof line, "%zu %016llx %.17g", bytes.size(), static_cast<unsigned long long>(Fnv64(bytes)),
                rms);
  return line;
}

// A file round trip, as a user's scene comes to the solve.
void Reopen(TrkScene& from, TrkScene& to) {
  TempDir dir;
  const std::string file = dir.File("shot.zvj");
  ASSERT_EQ(WriteScene(from.doc, file.c_str()), 1);
  to.doc.Teardown();
  ASSERT_EQ(ReadScene(to.doc, file.c_str()), 1);
}

// A 30-frame generated shot; refine starts from the truth moved off by a few
// per cent, automatic from nothing.
void GenShot(uint32_t seed, bool moving, double noise, bool fromScratch, TrkScene& out) {
  GenOptions opt;
  opt.frames = 30, opt.trackers = 50, opt.noise = noise, opt.gapRate = 0.0;
  opt.movingObject = moving, opt.objTrackers = 24, opt.lensMode = FOV_FIXED;
  GenScene g = MakeScene(seed, opt);
  BakeTruth(g);
  MemPhase& p = g.phase;
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0.0, 1.0);
  for (auto& [f, smp] : p.objs[0].solved) smp.pos = smp.pos + Vector(n(rng), n(rng), n(rng)) * 0.01;
  for (MemTrk& t : p.trks) t.solvedPos = t.solvedPos + Vector(n(rng), n(rng), n(rng)) * 0.02;
  for (auto& [f, v] : p.objs[0].fov) v *= 1.02;
  if (fromScratch) {
    p.objs[0].mode = SOLVE_AUTO;
    p.objs[0].solved.clear();
    for (auto& [f, v] : p.objs[0].fov) v = 50.0 * M_PI / 180.0;
    for (MemTrk& t : p.trks) t.isSolved = false, t.solvedPos = Vector();
  }
  TrkScene made(30);
  WriteMemScene(p, made);
  Reopen(made, out);
}

// A 300-frame growth shot's keys alone, solved from nothing.
void LongShot(ShotOpts opt, int32_t mode, TrkScene& out) {
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  MemPhase& p = s.phase;
  for (auto& op : c.crank.obj)
    for (auto& tp : op->trks) {
      MemTrk& m = p.trks[tp->trkRow];
      m.keys.clear(), m.weight.clear();
      m.isSolved = false;
      for (int32_t i = 0; i < tp->nkeys; ++i)
        if (tp->keys[i].w != 0.0f) m.keys[op->frames[i]] = {tp->keys[i].u, tp->keys[i].v};
    }
  p.objs[0].mode = mode;
  if (p.objs.size() > 1) p.objs[1].mode = SOLVE_AUTO;
  p.objs[0].plain[6] = 0.0;
  TrkScene made(c.crank.obj[0]->nframe);
  WriteMemScene(p, made);
  Reopen(made, out);
}

struct Case {
  const char* name;
  std::function<void(TrkScene&)> make;
  int32_t frames;
};

std::map<std::string, std::string> ReadRecord() {
  std::map<std::string, std::string> m;
  std::ifstream in(kRecord);
  std::string line;
  while (std::getline(in, line)) {
    const size_t sp = line.find(' ');
    if (line.empty() || line[0] == '#' || sp == std::string::npos) continue;
    m[line.substr(0, sp)] = line.substr(sp + 1);
  }
  return m;
}

TEST(SolveGolden, GeneratedShotsSolveToTheRecordedBytesAndErrors) {
  InstallPhaseForms();
  ShotOpts dolly;
  dolly.lensMode = FOV_FIXED;
  ShotOpts zoom = dolly, pan = dolly, moving = dolly, noisy = dolly;
  zoom.lensMode = FOV_ZOOM;
  pan.tripod = true;
  moving.object = true;
  noisy.sigmaPx = 0.5;
  const std::vector<Case> cases = {
      {"refine-camera", [](TrkScene& t) { GenShot(31, false, 0.0, false, t); }, 30},
      {"auto-camera-51", [](TrkScene& t) { GenShot(51, false, 0.0, true, t); }, 30},
      {"auto-camera-52", [](TrkScene& t) { GenShot(52, false, 0.0, true, t); }, 30},
      {"noisy-camera", [](TrkScene& t) { GenShot(33, false, 0.5 / 960.0, false, t); }, 30},
      {"noisy-moving-object", [](TrkScene& t) { GenShot(33, true, 0.5 / 960.0, false, t); }, 30},
      {"long-dolly", [&](TrkScene& t) { LongShot(dolly, SOLVE_AUTO, t); }, 300},
      {"long-zoom", [&](TrkScene& t) { LongShot(zoom, SOLVE_AUTO, t); }, 300},
      {"long-tripod-pan", [&](TrkScene& t) { LongShot(pan, SOLVE_TRIPOD, t); }, 300},
      {"long-moving-object", [&](TrkScene& t) { LongShot(moving, SOLVE_AUTO, t); }, 300},
      {"long-noisy-dolly", [&](TrkScene& t) { LongShot(noisy, SOLVE_AUTO, t); }, 300},
  };
  const bool write = std::getenv("ZV_WRITE_SOLVE_GOLDEN") != nullptr;
  const std::map<std::string, std::string> record = ReadRecord();
  std::string out = "# case, solved scene tree bytes (length, FNV-1a 64), unweighted RMS error of the stored solution\n";
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fuzz draws as a fresh process starts them (earlier solves move them on).
    SeedFuzzRandom(0x0F0220F5);
    TrkScene ts(k.frames);
    k.make(ts);
    ts.doc.solveClearMode = 2, ts.doc.solvePhase = -1;
    SolveRunView view;
    ASSERT_EQ(RunSolveHeadless(ts.doc, 0, &view), 1);
    const std::string got = Outcome(ts, k.name);
    out += std::string(k.name) + " " + got + "\n";
    if (write) continue;
    const auto it = record.find(k.name);
    ASSERT_NE(it, record.end()) << "no record line";
    EXPECT_EQ(got, it->second);
  }
  if (write) std::ofstream(kRecord) << out;
  UninstallPhaseForms();
}

}  // namespace
