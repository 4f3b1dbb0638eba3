// The check every parameter-phase kind shares: a phase of the kind between
// the generated scene and a solver phase changes exactly the queries it owns
// (every other answer equals that of a solver phase straight over the scene),
// and committing the phase changes only those answers of the regular scene,
// to the phase's own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "phases/commit.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "phases/querydump.h"
#include "phases/testkit.h"

namespace kindkit {

template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}

struct Case {
  const char* what;
  int32_t kind;
  std::function<void(PhaseNode&)> set;          // the parameters, inside an undo group
  std::set<std::string> owned;              // queries that must change
  std::set<std::string> also = {};          // queries that may change with them (derived)
  bool solve = false;                       // the kind runs (selection kinds)
  // Owned queries the commit writes at the scene's keys only (tracker weights),
  // so the scene's curve between them is its own.
  std::set<std::string> keyed = {};
};

// The label of the newest undo step ("" when none).
inline std::string UndoName(SceneDoc& doc) {
  Str s;
  if (!doc.GetUndoText(s, 0)) return "";
  return s.Text();
}

inline int32_t AddRow(SceneDoc& doc, int32_t kind) {
  return Edit(doc, [&] { return NewPhaseRow(doc, kind); });
}

// Runs one case on a fresh generated scene.
inline void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  phtest::PhaseScene ps;
  SceneDoc& doc = ps.doc;
  const int32_t x = AddRow(doc, c.kind);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
    c.set(*ph);
    return 0;
  });
  const int32_t s = AddRow(doc, PHASE_KIND_SOLVER), s0 = AddRow(doc, PHASE_KIND_SOLVER);
  Edit(doc, [&] {
    ConnectPhaseInput(doc, s, 0, PhaseRowRuid(doc, x));
    return 0;
  });
  if (c.solve) {
    const bool ok = Edit(doc, [&] { return MakePhase(doc, x)->Solve(); });
    EXPECT_TRUE(ok);
  }
  std::unique_ptr<PhaseNode> through = MakePhase(doc, s), plain = MakePhase(doc, s0);
  const qdump::Dump a = qdump::Queries(*through, doc, phtest::kFrames);
  const qdump::Dump b = qdump::Queries(*plain, doc, phtest::kFrames);
  std::set<std::string> diffKeys;
  const std::set<std::string> diff = qdump::DifferingNames(a, b, &diffKeys);
  std::set<std::string> allowed = c.owned;
  allowed.insert(c.also.begin(), c.also.end());
  for (const std::string& n : diff) EXPECT_TRUE(allowed.count(n)) << "changed and not owned: " << n;
  for (const std::string& k : diffKeys)
    if (!allowed.count(qdump::Name(k))) ADD_FAILURE() << k << ": " << a.at(k) << " against " << b.at(k);
  for (const std::string& n : c.owned) EXPECT_TRUE(diff.count(n)) << "owned and unchanged: " << n;

  // Committing the phase writes only what it changes, as it answers it.
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, x);
  const qdump::Dump mine = qdump::Queries(*ph, doc, phtest::kFrames);
  LeafPhase leaf(doc);
  const qdump::Dump before = qdump::Queries(leaf, doc, phtest::kFrames);
  Edit(doc, [&] {
    CommitPhase(*ph);
    return 0;
  });
  const qdump::Dump after = qdump::Queries(leaf, doc, phtest::kFrames);
  std::set<std::string> keys;
  const std::set<std::string> written = qdump::DifferingNames(after, before, &keys);
  for (const std::string& n : written) EXPECT_TRUE(allowed.count(n)) << "committed and not owned: " << n;
  for (const std::string& k : keys)
    if (c.owned.count(qdump::Name(k)) && !c.keyed.count(qdump::Name(k))) EXPECT_EQ(after.at(k), mine.at(k)) << k;
}

}  // namespace kindkit
