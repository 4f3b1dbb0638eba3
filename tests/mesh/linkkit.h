// A mesh scene with trackers whose solved positions the test sets, and
// helpers for the link lists.
#pragma once

#include <map>
#include <vector>

#include "mesh/meshlink.h"
#include "mesh/testkit.h"
#include "scene/objtab.h"

namespace meshtest {

// Solved positions from TRACKER_SOLVE when TRACKER_ISSOLVED is set.
class SolvedHooks : public ObjHooks {
 public:
  explicit SolvedHooks(ObjHooks* p) : prev(p) {}
  // The solved flag in the document and an entry in pos are both needed; otherwise the answer is
  // false and out keeps its old value. The unnamed argument is ignored, so a tracker has one
  // position whatever is passed there.
  bool TrkSolvedWorld(const SceneDoc& doc, int32_t t, int32_t, Vector& out) override {
    if (t < 0 || t >= doc.GetSafeCount(A_TRACKER) || doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED) == 0) return false;
    auto it = pos.find(t);
    if (it == pos.end()) return false;
    out = it->second;
    return true;
  }
  bool MeshWorldTransform(const SceneDoc& doc, int32_t m, int32_t f, Transform& out) override {
    return prev->MeshWorldTransform(doc, m, f, out);
  }
  // Not owned; it must outlive this object, since mesh transforms are forwarded to it.
  ObjHooks* prev;
  std::map<int32_t, Vector> pos;
};

class LinkScene : public MeshScene {
 public:
  // The MeshScene base is built first, so the hooks saved here are the ones in force after its
  // constructor. The destructor puts them back, so nested scenes must end in reverse order.
  LinkScene() : solved(&CurrentObjHooks()) { SetObjHooks(&solved); }
  ~LinkScene() { SetObjHooks(solved.prev); }
  int32_t Tracker(int32_t obj, bool isSolved = false, const Vector& p = Vector()) {
    int32_t t = -1;
    Fill([&] {
      t = doc.GetSafeCount(A_TRACKER);
      doc.MakeNode(A_TRACKER, t);
      doc.SetInt(obj, A_TRACKER, t, TRACKER_OBJ);
      doc.SetInt(isSolved ? 1 : 0, A_TRACKER, t, TRACKER_ISSOLVED);
      doc.SetVector(p, A_TRACKER, t, TRACKER_SOLVE);
      doc.SetVector(Vector(0.5, -0.25, t), A_TRACKER, t, TRACKER_SEED);
      // The low three bits start clear, so a test can tell when the three axis locks have been
      // set.
      doc.SetInt(0x10, A_TRACKER, t, TRACKER_AXLOCK);
      if (isSolved) solved.pos[t] = p;
      doc.SetInt(t, A_OBJECT, obj, OBJ_TRACKERS, doc.GetSafeCount(A_OBJECT, obj, OBJ_TRACKERS));
    });
    return t;
  }
  void PutLinks(int32_t m, const std::vector<VertexTrackerLink>& ls) {
    Fill([&] {
      for (size_t i = 0; i < ls.size(); ++i)
        doc.SetValue(DT_VTXTRKLINK, &ls[i], 12, A_MESH, m, MESH_TRACKER_LINK, static_cast<int32_t>(i));
    });
  }
  std::vector<VertexTrackerLink> Links(int32_t m) {
    std::vector<VertexTrackerLink> out;
    for (int32_t i = 0; i < zv::NVLinks(doc, m); ++i) out.push_back(zv::GetVLink(doc, m, i));
    return out;
  }
  std::vector<TripleLink> Triples(int32_t m) {
    std::vector<TripleLink> out;
    for (int32_t i = 0; i < zv::NTripleLinks(doc, m); ++i) out.push_back(zv::GetTripleLink(doc, m, i));
    return out;
  }
  // One undoable step around f; answers f's result.
  template <typename F>
  auto Step(F f) {
    // The group is accepted whatever f returns, so anything a failing call wrote stays in the
    // document for a byte comparison to find.
    doc.BeginUndo();
    auto r = f();
    doc.AcceptUndo("step");
    return r;
  }
  SolvedHooks solved;
};

}  // namespace meshtest
