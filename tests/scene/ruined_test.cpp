/*
 * Tests how references between rows survive when one scene's rows are merged into another.
 * BuildScene makes scenes with random references, Describe writes those references as text by row
 * label, and MergeRows does the row merge that falls between the converter's steps. The order is
 * fixed: collect the destination, collect the source, merge the rows, run the final step, with one
 * RuidConverter carrying the state throughout. Labels travel with their rows, so comparing
 * Describe with Expected shows whether references still reach the same rows after renumbering. The
 * last test covers ConvertRefsInTree, which swaps identities by value without a converter.
 */
#include "scene/ruined.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "foundation/rrand48.h"
#include "scenedb/scene.h"
#include "scenedb/testkit.h"
#include "scenedb/schema.h"
#include "support/expect_assert.h"

namespace {

// Both test attributes lie above the highest attribute in the table of the RefSchema test (63), so
// they don't collide with a place that holds row references.
constexpr int32_t kLabel = 90;     // test-only text attribute naming each row
constexpr int32_t kChildIds = 91;  // test-only list of tracker identities on objects

// ---- building scenes ----

NodeTab* Table(SceneDb& db, int32_t t) {
  // The index is checked against the root's count before Get. The result is null for an absent
  // table and also for a slot that holds something other than a node table, so callers must test
  // it before use.
  NodeHdr* n = t < db.Root()->Count() ? db.Root()->Get(t) : nullptr;
  return n && n->Type() == DT_NOD ? static_cast<NodeTab*>(n) : nullptr;
}

int32_t Rows(SceneDb& db, int32_t t) { return db.GetSafeCount(t); }

// Path levels left at -1 are unused, so the same helper writes a scene setting (two levels), a row
// attribute (three) or a list element (four).
void SetInt(SceneDb& db, int32_t v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) {
  db.SetValue(DT_INT, &v, 4, a0, a1, a2, a3);
}

int32_t GetInt(SceneDb& db, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) {
  // A read that stores nothing leaves 0, which a caller would take for row 0 and not for "no
  // reference" (-1).
  int32_t v = 0;
  db.GetValue(DT_INT, &v, 4, a0, a1, a2, a3);
  return v;
}

RUID GetId(SceneDb& db, int32_t t, int32_t r) {
  RUID v = 0;
  db.GetValue(DT_LONGID, &v, 8, t, r, RuidAttribute(t));
  return v;
}

std::string Label(SceneDb& db, int32_t t, int32_t r) {
  // An index outside the table reads as "-1", so in the oracle a reference past the rows looks the
  // same as one that points nowhere.
  if (r < 0 || r >= Rows(db, t)) return "-1";
  // The zeroed buffer takes GetLen bytes, so a label with its terminator must fit in 64. "d2.1"
  // takes 5.
  char b[64] = {};
  db.GetValue(DT_STR, b, db.GetLen(t, r, kLabel), t, r, kLabel);
  return b;
}

// Makes a list of ints whose default element is -1 and then sets the elements one by one. With a
// == -1 the list itself sits at (t, r), as for SCENE_SELMESH, and the element index becomes the
// third path level instead of the fourth.
void IntList(SceneDb& db, const std::vector<int32_t>& v, int32_t t, int32_t r, int32_t a) {
  const int32_t d = -1;
  db.MakeList(DT_INT, &d, 4, t, r, a);
  for (size_t i = 0; i < v.size(); ++i) {
    const int32_t e = static_cast<int32_t>(i);
    if (a == -1) {
      SetInt(db, v[i], t, r, e);
    } else {
      SetInt(db, v[i], t, r, a, e);
    }
  }
}

// Passed to the scene as raw bytes, so field order and size are part of the stored format: three
// 4-byte ints make 12.
struct VtxLink {
  int32_t shot, vertex, tracker;
};
// Two row indexes followed by 24 bytes that hold no reference. BuildScene fills them with a
// pattern, and Describe shows the first one to tell the links apart.
struct TripleLink {
  int32_t tracker, shot;
  char rest[24];
};
// Mixes both kinds of reference: id holds a tracker's identity, while obj is a 16-bit row index
// into the objects. 8 + 22 + 2 bytes make 32 without padding.
struct Blip {
  RUID id;
  char mid[22];
  int16_t obj;
};
// The calls below pass 12 and 32 as literal sizes, so a change in a struct's layout has to stop
// the build here.
static_assert(sizeof(VtxLink) == 12 && sizeof(TripleLink) == 32 && sizeof(Blip) == 32);

// Table sizes of a test scene.
struct Sizes {
  // Some tests rely on these defaults: DamagedSources adds them up to 21 identities, and the case
  // that drops all source trackers names s2.0 to s2.5. Change them together.
  int32_t shots = 2, trackers = 6, objects = 3, meshes = 2, lights = 1, splines = 2, presets = 1, flexes = 2,
          curves = 2;
};

// A scene with every kind of reference, chosen at random (some -1), each row
// labelled "<tag><table>.<row>" and given identities from firstId up.
void BuildScene(SceneDb& db, const char* tag, RUID firstId, int32_t seed, Sizes z = {}) {
  // The seed fixes the whole scene. Picks are drawn in code order, and braced lists evaluate left
  // to right, so adding or moving one pick changes the references drawn after it.
  RRand48 rng(seed);
  // With none set there are n + 1 outcomes and the value n stands for -1: for n = 3 the draws 0,
  // 1, 2 are rows and 3 gives -1. An empty table then yields -1, but with none false n must be
  // above 0, or the modulo divides by zero.
  auto pick = [&](int32_t n, bool none = true) {
    int32_t v = static_cast<int32_t>(rng.Next() % (n + (none ? 1 : 0)));
    return v == n ? -1 : v;
  };
  RUID id = firstId;
  Unrecorded(db, [&] {
    for (int32_t t = 0; t < 16; ++t) db.MakeNode(t);
    const std::pair<int32_t, int32_t> counts[] = {{A_SHOT, z.shots},     {A_TRACKER, z.trackers},
                                                  {A_OBJECT, z.objects}, {A_MESH, z.meshes},
                                                  {A_LITE, z.lights},    {A_SPLINE, z.splines},
                                                  {A_PREPSET, z.presets}, {A_FLEX, z.flexes},
                                                  {A_CURVE, z.curves}};
    // Rows and identities come before the references, because the blips and child lists below read
    // tracker identities back through GetId.
    for (auto [t, n] : counts)
      for (int32_t r = 0; r < n; ++r) {
        db.MakeNode(t, r);
        std::string l = std::string(tag) + std::to_string(t) + "." + std::to_string(r);
        db.SetValue(DT_STR, l.c_str(), static_cast<int32_t>(l.size() + 1), t, r, kLabel);
        // The counter runs on across tables, so no identity repeats within a scene. With firstId
        // 5000 and two shots, the shots get 5000 and 5010 and tracker 0 gets 5020.
        RUID v = id;
        id += 10;
        db.SetValue(DT_LONGID, &v, 8, t, r, RuidAttribute(t));
      }
    SetInt(db, pick(z.objects), A_SCENE, SCENE_ACTOBJ);
    SetInt(db, pick(z.splines), A_SCENE, SCENE_SELSPLINE);
    SetInt(db, pick(z.meshes), A_SCENE, SCENE_MEDIT);
    // The second element is drawn without -1, so the list has at least one real reference even
    // when the first points nowhere.
    IntList(db, {pick(z.meshes), pick(z.meshes, false)}, A_SCENE, SCENE_SELMESH, -1);
    for (int32_t r = 0; r < z.shots; ++r) {
      IntList(db, {pick(z.splines), pick(z.splines, false)}, A_SHOT, r, 9);
      // The blip store runs parallel to the shots: its row r belongs to shot r and holds two lists
      // of three blips. MergeRows has to move both rows together.
      db.MakeNode(A_BLIP, r);
      for (int32_t f = 0; f < 2; ++f) {
        Blip b0{};
        db.MakeList(DT_BLIP, &b0, 32, A_BLIP, r, f);
        for (int32_t k = 0; k < 3; ++k) {
          Blip b{};
          b.id = GetId(db, A_TRACKER, pick(z.trackers, false));
          b.obj = static_cast<int16_t>(pick(z.objects));
          db.SetValue(DT_BLIP, &b, 32, A_BLIP, r, f, k);
        }
      }
    }
    for (int32_t r = 0; r < z.trackers; ++r) {
      SetInt(db, pick(z.objects, false), A_TRACKER, r, 13);
      SetInt(db, pick(z.trackers), A_TRACKER, r, 24);
    }
    for (int32_t r = 0; r < z.objects; ++r) {
      SetInt(db, pick(z.objects), A_OBJECT, r, 1);
      SetInt(db, pick(z.shots, false), A_OBJECT, r, 2);
      IntList(db, {pick(z.trackers, false), pick(z.trackers, false), pick(z.trackers)}, A_OBJECT, r, 8);
      SetInt(db, pick(z.objects), A_OBJECT, r, 51);
      RUID d0 = 0;
      db.MakeList(DT_LONGID, &d0, 8, A_OBJECT, r, kChildIds);
      for (int32_t k = 0; k < 2; ++k) {
        RUID c = GetId(db, A_TRACKER, pick(z.trackers, false));
        db.SetValue(DT_LONGID, &c, 8, A_OBJECT, r, kChildIds, k);
      }
    }
    for (int32_t r = 0; r < z.meshes; ++r) {
      SetInt(db, pick(z.objects), A_MESH, r, 1);
      SetInt(db, pick(z.objects), A_MESH, r, 21);
      SetInt(db, pick(z.shots), A_MESH, r, 40);
      VtxLink v0{};
      TripleLink t0{};
      db.MakeList(DT_VTXTRKLINK, &v0, 12, A_MESH, r, 44);
      db.MakeList(DT_TRIPLELINK, &t0, 32, A_MESH, r, 51);
      for (int32_t k = 0; k < 3; ++k) {
        // The vertex numbers 100 to 102 hold no reference. They name the link in Describe
        // ("vtx100"), so a link that survives with the wrong ends shows up as a difference.
        VtxLink v{pick(z.shots, false), 100 + k, pick(z.trackers, false)};
        db.SetValue(DT_VTXTRKLINK, &v, 12, A_MESH, r, 44, k);
        TripleLink t{pick(z.trackers, false), pick(z.shots, false), {}};
        // The fill differs for each element: 0x5a is 90, so the three links appear in Describe as
        // tri90, tri91 and tri92.
        std::memset(t.rest, 0x5a + k, sizeof t.rest);
        db.SetValue(DT_TRIPLELINK, &t, 32, A_MESH, r, 51, k);
      }
    }
    for (int32_t r = 0; r < z.lights; ++r) {
      IntList(db, {pick(z.trackers, false), pick(z.trackers, false)}, A_LITE, r, 3);
      IntList(db, {pick(z.trackers, false)}, A_LITE, r, 4);
    }
    for (int32_t r = 0; r < z.splines; ++r) {
      SetInt(db, pick(z.objects), A_SPLINE, r, 1);
      SetInt(db, pick(z.shots), A_SPLINE, r, 2);
    }
    for (int32_t r = 0; r < z.presets; ++r) SetInt(db, pick(z.shots), A_PREPSET, r, 0);
    for (int32_t r = 0; r < z.flexes; ++r) SetInt(db, pick(z.objects), A_FLEX, r, 2);
    for (int32_t r = 0; r < z.curves; ++r) {
      SetInt(db, pick(z.flexes), A_CURVE, r, 0);
      SetInt(db, pick(z.objects), A_CURVE, r, 1);
    }
  });
}

// ---- the oracle: every reference as "owner -> target" by row labels ----

using Refs = std::multiset<std::string>;

// Turns the references into text that doesn't depend on row numbers. A multiset is needed because
// a list may name the same row twice. Elements carry no position, so a list whose order changed
// compares equal.
Refs Describe(SceneDb& db) {
  Refs out;
  auto add = [&](const std::string& owner, const std::string& what, const std::string& target) {
    out.insert(owner + " " + what + " -> " + target);
  };
  auto ints = [&](const std::string& owner, const char* what, int32_t reft, int32_t t, int32_t r, int32_t a) {
    for (int32_t e = 0; e < db.GetSafeCount(t, r, a); ++e)
      add(owner, what, Label(db, reft, a == -1 ? GetInt(db, t, r, e) : GetInt(db, t, r, a, e)));
  };
  add("scene", "actobj", Label(db, A_OBJECT, GetInt(db, A_SCENE, SCENE_ACTOBJ)));
  add("scene", "selspline", Label(db, A_SPLINE, GetInt(db, A_SCENE, SCENE_SELSPLINE)));
  add("scene", "medit", Label(db, A_MESH, GetInt(db, A_SCENE, SCENE_MEDIT)));
  ints("scene", "selmesh", A_MESH, A_SCENE, SCENE_SELMESH, -1);
  for (int32_t r = 0; r < Rows(db, A_SHOT); ++r) {
    std::string o = Label(db, A_SHOT, r);
    ints(o, "splines", A_SPLINE, A_SHOT, r, 9);
    for (int32_t f = 0; f < db.GetSafeCount(A_BLIP, r); ++f)
      for (int32_t k = 0; k < db.GetSafeCount(A_BLIP, r, f); ++k) {
        Blip b;
        db.GetValue(DT_BLIP, &b, 32, A_BLIP, r, f, k);
        // The tracker is looked up by identity and the object by row index, so one line of output
        // checks both kinds of conversion.
        int32_t tr = FindRowByRuid(db, b.id, A_TRACKER, RuidAttribute(A_TRACKER));
        add(o, "blip" + std::to_string(f), Label(db, A_TRACKER, tr) + " " + Label(db, A_OBJECT, b.obj));
      }
  }
  for (int32_t r = 0; r < Rows(db, A_TRACKER); ++r) {
    std::string o = Label(db, A_TRACKER, r);
    add(o, "obj", Label(db, A_OBJECT, GetInt(db, A_TRACKER, r, 13)));
    add(o, "link", Label(db, A_TRACKER, GetInt(db, A_TRACKER, r, 24)));
  }
  for (int32_t r = 0; r < Rows(db, A_OBJECT); ++r) {
    std::string o = Label(db, A_OBJECT, r);
    add(o, "parent", Label(db, A_OBJECT, GetInt(db, A_OBJECT, r, 1)));
    add(o, "shot", Label(db, A_SHOT, GetInt(db, A_OBJECT, r, 2)));
    ints(o, "trackers", A_TRACKER, A_OBJECT, r, 8);
    add(o, "other", Label(db, A_OBJECT, GetInt(db, A_OBJECT, r, 51)));
    for (int32_t k = 0; k < db.GetSafeCount(A_OBJECT, r, kChildIds); ++k) {
      RUID c;
      db.GetValue(DT_LONGID, &c, 8, A_OBJECT, r, kChildIds, k);
      add(o, "child", Label(db, A_TRACKER, FindRowByRuid(db, c, A_TRACKER, RuidAttribute(A_TRACKER))));
    }
  }
  for (int32_t r = 0; r < Rows(db, A_MESH); ++r) {
    std::string o = Label(db, A_MESH, r);
    add(o, "parent", Label(db, A_OBJECT, GetInt(db, A_MESH, r, 1)));
    add(o, "txobj", Label(db, A_OBJECT, GetInt(db, A_MESH, r, 21)));
    add(o, "txshot", Label(db, A_SHOT, GetInt(db, A_MESH, r, 40)));
    for (int32_t k = 0; k < db.GetSafeCount(A_MESH, r, 44); ++k) {
      VtxLink v;
      db.GetValue(DT_VTXTRKLINK, &v, 12, A_MESH, r, 44, k);
      add(o, "vtx" + std::to_string(v.vertex), Label(db, A_SHOT, v.shot) + " " + Label(db, A_TRACKER, v.tracker));
    }
    for (int32_t k = 0; k < db.GetSafeCount(A_MESH, r, 51); ++k) {
      TripleLink t;
      db.GetValue(DT_TRIPLELINK, &t, 32, A_MESH, r, 51, k);
      add(o, "tri" + std::to_string(t.rest[0]), Label(db, A_TRACKER, t.tracker) + " " + Label(db, A_SHOT, t.shot));
    }
  }
  for (int32_t r = 0; r < Rows(db, A_LITE); ++r) {
    ints(Label(db, A_LITE, r), "raysrc", A_TRACKER, A_LITE, r, 3);
    ints(Label(db, A_LITE, r), "raydst", A_TRACKER, A_LITE, r, 4);
  }
  for (int32_t r = 0; r < Rows(db, A_SPLINE); ++r) {
    add(Label(db, A_SPLINE, r), "obj", Label(db, A_OBJECT, GetInt(db, A_SPLINE, r, 1)));
    add(Label(db, A_SPLINE, r), "shot", Label(db, A_SHOT, GetInt(db, A_SPLINE, r, 2)));
  }
  for (int32_t r = 0; r < Rows(db, A_PREPSET); ++r)
    add(Label(db, A_PREPSET, r), "shot", Label(db, A_SHOT, GetInt(db, A_PREPSET, r, 0)));
  for (int32_t r = 0; r < Rows(db, A_FLEX); ++r)
    add(Label(db, A_FLEX, r), "obj", Label(db, A_OBJECT, GetInt(db, A_FLEX, r, 2)));
  for (int32_t r = 0; r < Rows(db, A_CURVE); ++r) {
    add(Label(db, A_CURVE, r), "flex", Label(db, A_FLEX, GetInt(db, A_CURVE, r, 0)));
    add(Label(db, A_CURVE, r), "camera", Label(db, A_OBJECT, GetInt(db, A_CURVE, r, 1)));
  }
  return out;
}

// What the references must become when the rows labelled in dropped are gone:
// their own references go, list elements (and links) pointing at them go, and
// single references point nowhere.
Refs Expected(const Refs& in, const std::set<std::string>& dropped) {
  // Kinds whose elements are plain row indexes and are deleted when they point nowhere. The vtx
  // and tri links are recognised by prefix further down, since their names end in a number.
  static const std::set<std::string> kElementKinds = {"selmesh", "splines", "trackers", "raysrc", "raydst"};
  Refs out;
  for (const std::string& s : in) {
    // Splits the text at the first space and at " -> ", which works because labels and kinds
    // contain no spaces. In "d3.1 trackers -> d2.4" the arrow starts at 13, so the kind is 13 - 4
    // - 1 = 8 characters from index 5.
    std::string owner = s.substr(0, s.find(' '));
    std::string what = s.substr(owner.size() + 1, s.find(" -> ") - owner.size() - 1);
    std::string target = s.substr(s.find(" -> ") + 4);
    if (dropped.count(owner)) continue;
    std::vector<std::string> parts;
    // A blip or link has two targets separated by a space. The last piece sets q to the length, so
    // p ends one past it and the loop stops.
    for (size_t p = 0, q; p <= target.size(); p = q + 1) {
      q = target.find(' ', p);
      if (q == std::string::npos) q = target.size();
      parts.push_back(target.substr(p, q - p));
    }
    bool hit = false;
    // Each target is replaced separately: if d2.1 is dropped, a blip's "d2.1 d3.0" becomes "-1
    // d3.0" and keeps its object.
    for (std::string& p : parts)
      if (dropped.count(p)) {
        hit = true;
        p = "-1";
      }
    const bool link = what.rfind("vtx", 0) == 0 || what.rfind("tri", 0) == 0;
    // List elements pointing nowhere go (also those that did so before);
    // blips and identity lists are never deleted.
    if ((hit || target == "-1") && kElementKinds.count(what)) continue;
    // A link needs both ends, so losing either one removes the whole element.
    if (hit && link) continue;
    std::string t = parts[0];
    for (size_t i = 1; i < parts.size(); ++i) t += " " + parts[i];
    out.insert(owner + " " + what + " -> " + t);
  }
  return out;
}

// The references only in a ("-") or only in b ("+"); empty when equal.
std::string Diff(const Refs& a, const Refs& b) {
  // set_difference needs sorted input, which a multiset gives, and it counts duplicates: a line
  // found three times in a and once in b is reported twice.
  std::vector<std::string> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  std::string out;
  for (const std::string& s : onlyA) out += "- " + s + "\n";
  for (const std::string& s : onlyB) out += "+ " + s + "\n";
  return out;
}

// The merge as the converter expects it: the source's rows appended, the rows
// labelled in dropped left out, every table sorted by identity (the blip store
// follows the shots).
void MergeRows(SceneDb& dst, SceneDb& src, RuidConverter& cv, const std::set<std::string>& dropped) {
  Unrecorded(dst, [&] {
    // Starts at 1, so the source's table 0 with the scene settings isn't copied.
    for (int32_t t = 1; t < 16; ++t) {
      NodeTab* d = Table(dst, t);
      NodeTab* s = Table(src, t);
      if (!d || !s) continue;
      // The old count is taken before the table grows, as source row i goes to slot n + i. Rows
      // are cloned, so the source keeps its own, and whatever Exchange returns from the slot is
      // deleted.
      int32_t n = d->Count();
      d->Reserve(n + s->Count());
      for (int32_t i = 0; i < s->Count(); ++i) delete d->Exchange(n + i, s->Get(i) ? s->Get(i)->Clone() : nullptr);
    }
    for (int32_t t = 1; t < 16; ++t) {
      // Tables without a map have no identities to sort by and keep the appended order. The blip
      // store is one of them, but it is rearranged together with the shots.
      RuidMap* m = cv.maps[t].get();
      if (!m) continue;
      // The identities the merge keeps.
      m->sorted.SetCount(0);
      NodeTab* rows = Table(dst, t);
      struct Row {
        RUID id;
        NodeHdr* row;
        NodeHdr* blips;
      };
      std::vector<Row> keep;
      for (int32_t i = 0; i < rows->Count(); ++i) {
        // Label and identity must be read while the row is still in the table, since the Exchange
        // below takes it out.
        std::string l = Label(dst, t, i);
        RUID id = GetId(dst, t, i);
        // Blip row i is taken out with shot i, so it is then kept, moved or deleted along with
        // that shot.
        NodeHdr* b = t == A_SHOT ? Table(dst, A_BLIP)->Exchange(i, nullptr) : nullptr;
        NodeHdr* r = rows->Exchange(i, nullptr);
        if (dropped.count(l)) {
          delete r;
          delete b;
          continue;
        }
        keep.push_back({id, r, b});
        // Filled in appended row order, before the sort below. The identity of a dropped row is
        // left out, which is how the final step can tell that the row is gone.
        m->sorted.Append(id);
      }
      std::sort(keep.begin(), keep.end(), [](const Row& a, const Row& b) { return a.id < b.id; });
      // The slots are already null here, so emptying the table doesn't touch the rows held in
      // keep.
      rows->Truncate(0);
      rows->Reserve(static_cast<int32_t>(keep.size()));
      if (t == A_SHOT) {
        Table(dst, A_BLIP)->Truncate(0);
        Table(dst, A_BLIP)->Reserve(static_cast<int32_t>(keep.size()));
      }
      for (size_t i = 0; i < keep.size(); ++i) {
        rows->Exchange(static_cast<int32_t>(i), keep[i].row);
        if (t == A_SHOT) Table(dst, A_BLIP)->Exchange(static_cast<int32_t>(i), keep[i].blips);
      }
    }
  });
}

// Gathers identities over all tables that have them. Shared identities collapse in the set, so a
// size equal to the number of rows proves that they are distinct.
std::set<RUID> AllIds(SceneDb& db) {
  std::set<RUID> s;
  for (int32_t t = 1; t < 16; ++t)
    if (RuidAttribute(t) >= 0)
      for (int32_t r = 0; r < Rows(db, t); ++r) s.insert(GetId(db, t, r));
  return s;
}

// ---- tests ----

TEST(RefSchema, Places) {
  // Each line holds the table referred to and then the four path parts, where -2 stands for any
  // index and -1 for an unused level. {2, 3, -2, 8, -2} is the list at attribute 8 of each object
  // row, whose elements are tracker rows. If the schema grows, the extra lines here are
  // zero-filled and the comparison fails.
  const int32_t want[kRefSchemaCount][5] = {
      {3, 0, 6, -1, -1},   {8, 0, 10, -1, -1},  {4, 0, 12, -1, -1},  {4, 0, 63, -2, -1},  {8, 1, -2, 9, -2},
      {3, 2, -2, 13, -1},  {2, 2, -2, 24, -1},  {3, 3, -2, 1, -1},   {1, 3, -2, 2, -1},   {2, 3, -2, 8, -2},
      {3, 3, -2, 51, -1},  {3, 4, -2, 1, -1},   {3, 4, -2, 21, -1},  {1, 4, -2, 40, -1},  {0, 4, -2, 44, -2},
      {0, 4, -2, 51, -2},  {2, 6, -2, 3, -2},   {2, 6, -2, 4, -2},   {0, 7, -2, -2, -2},  {3, 8, -2, 1, -1},
      {1, 8, -2, 2, -1},   {1, 10, -2, 0, -1},  {3, 11, -2, 2, -1},  {11, 12, -2, 0, -1}, {3, 12, -2, 1, -1},
  };
  for (int32_t i = 0; i < kRefSchemaCount; ++i) {
    const RefPlace& e = RefSchema[i];
    EXPECT_EQ((std::vector<int32_t>{e.reftable, e.path[0], e.path[1], e.path[2], e.path[3]}),
              (std::vector<int32_t>(want[i], want[i] + 5)))
        << "entry " << i;
  }
}

TEST(RuidConverter, MapsForTablesWithIdentities) {
  RuidConverter cv;
  RuidAttrTable(cv);
  for (int32_t t = 0; t < kRuidMapCount; ++t) {
    // Tables 0, 7, 9 and 13 have no identities, so their map must stay null. Table 7 is the blip
    // store, which follows the shots.
    const bool has = t != 0 && t != 7 && t != 9 && t != 13;
    ASSERT_EQ(cv.maps[t] != nullptr, has) << t;
    if (!has) continue;
    EXPECT_EQ(cv.maps[t]->table, t);
    EXPECT_EQ(cv.maps[t]->attr, RuidAttribute(t));
    EXPECT_EQ(cv.maps[t]->ruids.Count(), 0);
  }
}

// Follows one reference with known numbers. The destination has 4 objects, so source object 1
// becomes position 4 + 1 = 5 in the source step. After the merge the source rows sort behind the
// destination's because their new identities are higher, so s3.1 is in row 5 as well.
TEST(RuidConverter, SourceTrackerObjectThroughBothSteps) {
  SceneDb dst, src;
  Sizes four;
  four.objects = 4;
  BuildScene(dst, "d", 1000, 1, four);
  BuildScene(src, "s", 1000, 2);
  Unrecorded(src, [&] { SetInt(src, 1, A_TRACKER, 0, 13); });
  RuidConverter cv;
  RuidAttrTable(cv);
  EXPECT_EQ(ConvertRefs(cv, dst, kRefsCollectDest), 0);
  src.BeginUndo();
  EXPECT_EQ(ConvertRefs(cv, src, kRefsCollectSrc), 0);
  src.AcceptUndo("Merge");
  // The source has 3 objects, so between the steps this value is a position in the combined rows
  // and not a row of the source.
  EXPECT_EQ(GetInt(src, A_TRACKER, 0, 13), 5);
  MergeRows(dst, src, cv, {});
  dst.BeginUndo();
  EXPECT_EQ(ConvertRefs(cv, dst, kRefsFinal), 0);
  dst.AcceptUndo("Merge");
  // Holds because nothing is dropped and the source rows come last: 12 - 6 = 6.
  const int32_t tr = Rows(dst, A_TRACKER) - Rows(src, A_TRACKER);  // the source's tracker 0
  EXPECT_EQ(Label(dst, A_TRACKER, tr), "s2.0");
  EXPECT_EQ(Label(dst, A_OBJECT, GetInt(dst, A_TRACKER, tr, 13)), "s3.1");
  EXPECT_EQ(GetInt(dst, A_TRACKER, tr, 13), 5);
}

TEST(RuidConverter, MergedReferencesReachTheSameRows) {
  struct Case {
    const char* what;
    std::set<std::string> dropped;
  };
  const Case cases[] = {
      {"rows appended", {}},
      {"rows dropped from both scenes",
       {"d2.1", "s2.4", "d3.0", "s1.1", "d8.0", "s11.0", "d4.1", "s3.2", "s2.0"}},
      {"every source tracker dropped", {"s2.0", "s2.1", "s2.2", "s2.3", "s2.4", "s2.5"}},
  };
  for (int seed = 1; seed <= 6; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " seed " + std::to_string(seed));
      SceneDb dst, src;
      BuildScene(dst, "d", 5000, seed);
      BuildScene(src, "s", 5000, 100 + seed);  // the same identities as the destination
      // Both descriptions are taken before the source step, which turns the source's row indexes
      // into combined positions that Label couldn't resolve there.
      Refs want = Describe(dst);
      for (const std::string& s : Describe(src))
        if (s.rfind("scene ", 0) != 0) want.insert(s);  // the destination's scene settings stay
      std::set<RUID> dstIds = AllIds(dst), srcIds = AllIds(src);

      RuidConverter cv;
      RuidAttrTable(cv);
      ConvertRefs(cv, dst, kRefsCollectDest);
      const std::string srcBefore = Dump(src);
      src.BeginUndo();
      EXPECT_EQ(ConvertRefs(cv, src, kRefsCollectSrc), 0);
      src.AcceptUndo("Merge");
      // Every source row has a new identity above every identity of both scenes.
      for (RUID id : AllIds(src)) {
        // rbegin is the destination's highest identity. Both scenes start with the same
        // identities, so the new ones must clear both sets.
        EXPECT_GT(id, *dstIds.rbegin());
        EXPECT_EQ(srcIds.count(id), 0u);
      }
      EXPECT_EQ(AllIds(src).size(), srcIds.size());
      const std::string srcAfter = Dump(src);
      src.UndoStep();
      EXPECT_EQ(Dump(src), srcBefore);
      // The redo is also needed for what follows: MergeRows clones the source rows and must find
      // them converted.
      src.RedoStep();
      EXPECT_EQ(Dump(src), srcAfter);

      MergeRows(dst, src, cv, c.dropped);
      const std::string merged = Dump(dst);
      dst.BeginUndo();
      // References to dropped rows don't count as bad, so 0 is expected in all cases. In
      // DamagedSources, a position past the collected rows gives 1.
      EXPECT_EQ(ConvertRefs(cv, dst, kRefsFinal), 0);
      dst.AcceptUndo("Merge");
      EXPECT_EQ(Diff(Expected(want, c.dropped), Describe(dst)), "");
      dst.UndoStep();
      EXPECT_EQ(Dump(dst), merged);
    }
  }
}

TEST(RuidConverter, MinusOneElementsAreDeletedSingleReferencesKept) {
  SceneDb db;
  BuildScene(db, "d", 100, 3);
  Unrecorded(db, [&] {
    IntList(db, {2, -1, 0, -1}, A_OBJECT, 0, 8);
    SetInt(db, -1, A_OBJECT, 0, 1);
  });
  RuidConverter cv;
  RuidAttrTable(cv);
  ConvertRefs(cv, db, kRefsCollectDest);
  // No rows are merged here, so this does what MergeRows would: it lists the collected identities
  // as kept, and the rows aren't taken for dropped ones.
  for (auto& m : cv.maps)
    if (m)
      for (int32_t i = 0; i < m->ruids.Count(); ++i) m->sorted.Append(m->ruids[i]);
  db.BeginUndo();
  ConvertRefs(cv, db, kRefsFinal);
  db.AcceptUndo("Merge");
  // {2, -1, 0, -1} shrinks to {2, 0} with the order kept, while the single reference set to -1
  // stays as it is.
  EXPECT_EQ(db.GetCount(A_OBJECT, 0, 8), 2);
  EXPECT_EQ(GetInt(db, A_OBJECT, 0, 8, 0), 2);
  EXPECT_EQ(GetInt(db, A_OBJECT, 0, 8, 1), 0);
  EXPECT_EQ(GetInt(db, A_OBJECT, 0, 1), -1);
}

TEST(RuidConverter, SourceWithoutReferencesStillGetsNewIdentities) {
  SceneDb dst, src;
  BuildScene(dst, "d", 100, 4);
  Unrecorded(src, [&] {
    src.MakeNode(A_PHASE);
    for (int32_t r = 0; r < 3; ++r) {
      src.MakeNode(A_PHASE, r);
      RUID id = 50 + r;
      src.SetValue(DT_LONGID, &id, 8, A_PHASE, r, RuidAttribute(A_PHASE));
    }
  });
  RuidConverter cv;
  RuidAttrTable(cv);
  ConvertRefs(cv, dst, kRefsCollectDest);
  // Read before the source step, because the new identities have to lie above the last one given
  // out by then.
  const RUID before = LastRuid.load();
  src.BeginUndo();
  ConvertRefs(cv, src, kRefsCollectSrc);
  src.AcceptUndo("Merge");
  RuidMap& m = *cv.maps[A_PHASE];
  ASSERT_EQ(m.positions.Count(), 3);
  for (int32_t r = 0; r < 3; ++r) {
    // Source row r maps to base + r in the combined list, and ruids holds its new identity at that
    // same position.
    EXPECT_EQ(m.positions[r], m.base + r);
    EXPECT_GT(GetId(src, A_PHASE, r), before);
    EXPECT_EQ(GetId(src, A_PHASE, r), m.ruids[m.base + r]);
    if (r) {
      // Identities rise with the row number, so sorting by identity keeps the source rows in their
      // own order.
      EXPECT_GT(GetId(src, A_PHASE, r), GetId(src, A_PHASE, r - 1));
    }
  }
}

TEST(RuidConverter, DamagedSources) {
  // Identities out of order and shared, and references past the rows.
  SceneDb dst, src;
  BuildScene(dst, "d", 100, 5);
  BuildScene(src, "s", 100, 6);
  const RUID ahead = SystemFileTime() + RUID{1000000000000};  // a clock far ahead
  Unrecorded(src, [&] {
    // Tracker 0 gets a higher identity than trackers 1 and 2, which share b, so the list is both
    // out of order and ambiguous.
    RUID a = ahead, b = ahead - 5;
    src.SetValue(DT_LONGID, &a, 8, A_TRACKER, 0, RuidAttribute(A_TRACKER));
    src.SetValue(DT_LONGID, &b, 8, A_TRACKER, 1, RuidAttribute(A_TRACKER));
    src.SetValue(DT_LONGID, &b, 8, A_TRACKER, 2, RuidAttribute(A_TRACKER));
    src.SetValue(DT_LONGID, &b, 8, A_OBJECT, 0, kChildIds, 0);
    SetInt(src, 99, A_TRACKER, 3, 13);         // no such object
    IntList(src, {1, 77}, A_OBJECT, 1, 8);     // no such tracker
  });
  RuidConverter cv;
  RuidAttrTable(cv);
  ConvertRefs(cv, dst, kRefsCollectDest);
  src.BeginUndo();
  // The two bad references are object 99 and tracker 77. The -1 values already in the scene aren't
  // counted.
  EXPECT_EQ(ConvertRefs(cv, src, kRefsCollectSrc), 2);
  src.AcceptUndo("Merge");
  std::set<RUID> ids = AllIds(src);
  EXPECT_EQ(ids.size(), 6u + 2 + 3 + 2 + 1 + 2 + 1 + 2 + 2);  // every row its own identity
  EXPECT_GT(*ids.begin(), ahead);
  EXPECT_EQ(GetInt(src, A_TRACKER, 3, 13), -1);
  // The source step only sets the bad element to -1 and leaves it in the list; deleting elements
  // belongs to the final step.
  EXPECT_EQ(GetInt(src, A_OBJECT, 1, 8, 1), -1);
  RUID child;
  src.GetValue(DT_LONGID, &child, 8, A_OBJECT, 0, kChildIds, 0);
  const int32_t tr = FindRowByRuid(src, child, A_TRACKER, RuidAttribute(A_TRACKER));
  // The child named the identity that trackers 1 and 2 shared, so either row is acceptable, but it
  // must be one of them.
  EXPECT_TRUE(tr == 1 || tr == 2) << tr;

  // Positions past the collected rows in the final step.
  MergeRows(dst, src, cv, {});
  // Written after the merge, so the source step has no chance to catch it and the final step has
  // to handle it.
  Unrecorded(dst, [&] { SetInt(dst, 1000, A_SPLINE, 0, 1); });
  dst.BeginUndo();
  EXPECT_EQ(ConvertRefs(cv, dst, kRefsFinal), 1);
  dst.AcceptUndo("Merge");
  EXPECT_EQ(GetInt(dst, A_SPLINE, 0, 1), -1);
}

TEST(RuidConverter, UnknownModeIsAnInternalError) {
  SceneDb db;
  RuidConverter cv;
  RuidAttrTable(cv);
  EXPECT_ZV_ASSERT(ConvertRefs(cv, db, 1), "0");
  EXPECT_ZV_ASSERT(ConvertRefs(cv, db, 4), "0");
}

TEST(ConvertRefsInTree, ReplacesIdentitiesBelowThePath) {
  SceneDb db;
  // The two arrays run in parallel: ids[i] is replaced by fresh[i], so 20 becomes 120. Values not
  // listed must stay.
  const RUID ids[] = {10, 20, 30, 40};
  const RUID fresh[] = {110, 120, 130, 140};
  auto longid = [&](RUID v, int32_t a0, int32_t a1 = -1, int32_t a2 = -1, int32_t a3 = -1) {
    db.SetValue(DT_LONGID, &v, 8, a0, a1, a2, a3);
  };
  Unrecorded(db, [&] {
    db.MakeNode(0);
    longid(10, 0, 0);
    longid(25, 0, 1);                       // not in the list
    SetInt(db, 10, 0, 2);                   // an int, not an identity
    db.MakeNode(1);
    db.MakeNode(1, 0);
    db.MakeNode(1, 0, 0);
    db.MakeNode(1, 0, 0, 0);
    RUID z = 0;
    db.MakeList(DT_LONGID, &z, 8, 1, 0, 0, 1);
    const RUID elems[] = {30, 5, 40};
    for (int32_t k = 0; k < 3; ++k) db.SetValue5(DT_LONGID, &elems[k], 8, 1, 0, 0, 1, k);
    Blip b0{};
    db.MakeList(DT_BLIP, &b0, 32, 1, 0, 1);
    Blip b{};
    b.id = 20;
    b.obj = 7;
    // The same blip is stored twice, once as a list element below (1, 0, 1) and once as a single
    // datum at (1, 0, 2), so a limited path can be seen to change one and leave the other.
    db.SetValue(DT_BLIP, &b, 32, 1, 0, 1, 0);
    db.SetValue(DT_BLIP, &b, 32, 1, 0, 2);
  });
  // Deeper than five levels: reached through the nodes themselves.
  Unrecorded(db, [&] {
    // Puts an identity seven levels down, at index 0 of deepest, which is in deeper, which is in
    // the node at (1, 0, 0, 0).
    NodeTab* t = static_cast<NodeTab*>(db.GetNode(1, 0, 0, 0));
    NodeTab* deeper = new NodeTab;
    NodeTab* deepest = new NodeTab;
    const RUID v = 40;
    deepest->Reserve(1);
    deeper->Reserve(1);
    deepest->Exchange(0, new Datum(DT_LONGID, &v, 8));
    deeper->Exchange(0, deepest);
    t->Reserve(1);
    t->Exchange(0, deeper);
  });
  // Walks down from GetNode on each call and so keeps no node pointer across a conversion or an
  // undo. The casts aren't checked and rely on the shape built above.
  auto deep = [&] {
    NodeTab* t = static_cast<NodeTab*>(db.GetNode(1, 0, 0, 0));
    const NodeTab* d = static_cast<const NodeTab*>(static_cast<const NodeTab*>(t->Get(0))->Get(0));
    return *static_cast<const RUID*>(static_cast<const Datum*>(d->Get(0))->Bytes());
  };
  auto get = [&](int32_t a0, int32_t a1, int32_t a2 = -1, int32_t a3 = -1) {
    RUID v = 0;
    db.GetValue(DT_LONGID, &v, 8, a0, a1, a2, a3);
    return v;
  };
  auto blipId = [&](int32_t a0, int32_t a1, int32_t a2, int32_t a3 = -1) {
    Blip b;
    db.GetValue(DT_BLIP, &b, 32, a0, a1, a2, a3);
    EXPECT_EQ(b.obj, 7);  // the rest of the record is kept
    return b.id;
  };

  const std::string before = Dump(db);
  // Only below (1, 0, 1): the blip list.
  const int32_t sub[] = {1, 0, 1, -1, -1};
  db.BeginUndo();
  ConvertRefsInTree(db, ids, fresh, 4, sub);
  db.AcceptUndo("Ids");
  EXPECT_EQ(blipId(1, 0, 1, 0), 120);
  EXPECT_EQ(blipId(1, 0, 2), 20);
  EXPECT_EQ(get(0, 0), 10);
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);

  const int32_t whole[] = {-1, -1, -1, -1, -1};
  db.BeginUndo();
  ConvertRefsInTree(db, ids, fresh, 4, whole);
  db.AcceptUndo("Ids");
  EXPECT_EQ(get(0, 0), 110);
  EXPECT_EQ(get(0, 1), 25);
  // An int with the value 10 matches ids[0] but isn't stored as an identity, so it must stay 10.
  EXPECT_EQ(GetInt(db, 0, 2), 10);
  RUID e[3];
  for (int32_t k = 0; k < 3; ++k) db.GetValue5(DT_LONGID, &e[k], 8, 1, 0, 0, 1, k);
  EXPECT_EQ(e[0], 130);
  EXPECT_EQ(e[1], 5);
  EXPECT_EQ(e[2], 140);
  EXPECT_EQ(blipId(1, 0, 1, 0), 120);
  EXPECT_EQ(blipId(1, 0, 2), 120);
  EXPECT_EQ(deep(), 140);
  db.UndoStep();
  EXPECT_EQ(Dump(db), before);
  EXPECT_EQ(deep(), 40);

  // A path that ends at one datum, and paths to nothing.
  const int32_t one[] = {0, 0, -1, -1, -1};
  // The scene has tables 0 and 1 only, so this path leads nowhere and the call must change
  // nothing.
  const int32_t none[] = {7, 3, 1, -1, -1};
  db.BeginUndo();
  ConvertRefsInTree(db, ids, fresh, 4, one);
  ConvertRefsInTree(db, ids, fresh, 4, none);
  db.AcceptUndo("Ids");
  EXPECT_EQ(get(0, 0), 110);
  EXPECT_EQ(blipId(1, 0, 2), 20);
}

}  // namespace
