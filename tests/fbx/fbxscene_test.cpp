// The document model written in every form and read back object by object;
// node transforms against the transform model written out point by point;
// curves, the camera lens, the exporter's refusals and safe writes, caches,
// and documents whose connections are cyclic or dangling.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "fbx/fbxsample.h"
#include "fbx/fbxscene.h"
#include "fbx/fbxtree.h"
#include "foundation/safefile.h"

using namespace zv::fbx;
using namespace fbxtest;

namespace {

// Owns a fresh folder for one test. Its destructor deletes the folder with everything in it,
// including on the early return of a failed ASSERT.
struct TempDir {
  std::string path;
  TempDir() {
    char t[] = "/tmp/zvfbxXXXXXX";
    // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
    // pointer to a literal.
    path = mkdtemp(t);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string File(const char* n) const { return path + "/" + n; }
};

// Reads in binary mode so bytes compare exactly. A file that cannot be opened yields an empty
// string.
std::string Slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Runs one export from start to finish. A null version keeps the exporter's default, and the
// settings object stays with the caller.
bool Export(FbxScene* scene, const std::string& path, int format, const char* version = nullptr,
            FbxIOSettings* ios = nullptr, std::string* error = nullptr) {
  FbxExporter* e = FbxExporter::Create(FbxManager::Create(), "");
  bool ok = e->Initialize(path.c_str(), format, ios);
  // The version is chosen only after Initialize has succeeded and before Export writes anything.
  if (ok && version) e->SetFileExportVersion(version);
  if (ok) ok = e->Export(scene);
  // The text is copied while the exporter still exists. It is assigned on success too, so callers
  // judge by the return value.
  if (error) *error = e->GetStatus().GetErrorString();
  e->Destroy();
  return ok;
}

// Returns a new scene that the caller must Destroy, or nullptr on failure, in which case the
// half-filled scene is destroyed here.
FbxScene* Import(const std::string& path, std::string* error = nullptr) {
  FbxImporter* i = FbxImporter::Create(FbxManager::Create(), "");
  FbxScene* s = FbxScene::Create(FbxManager::Create(), "back");
  // Format -1 leaves the choice of reader to the importer, so binary and text files take the same
  // path.
  bool ok = i->Initialize(path.c_str(), -1) && i->Import(s);
  if (error) *error = i->GetStatus().GetErrorString();
  i->Destroy();
  if (!ok) {
    s->Destroy();
    return nullptr;
  }
  return s;
}

// The tolerance is relative for large values and absolute below 1: with rel 1e-12, an expected 200
// allows 2e-10 and an expected 0 allows 1e-12. The expected value goes second; a NaN fails the
// comparison.
void Near(double a, double b, double rel, const std::string& what) {
  EXPECT_LE(std::fabs(a - b), rel * std::max(1.0, std::fabs(b))) << what << ": " << a << " vs " << b;
}

// Every object of a found again in b by class and name, with equal properties and data.
void ExpectSameDocument(const FbxScene& a, const FbxScene& b) {
  // Each key holds a list, since class and name together need not be unique. The ASSERTs below
  // return from this helper alone, so the calling test carries on after a failure.
  std::map<std::string, std::vector<const FbxObject*>> byKey;
  for (const auto& o : b.Objects()) byKey[std::string(o->FileClass()) + "/" + o->GetName()].push_back(o.get());
  std::map<std::string, size_t> used;
  // Pairs duplicates by order of appearance: the second object with a given key in a gets the
  // second in b. When b runs out, the result is nullptr.
  auto match = [&](const FbxObject* o) -> const FbxObject* {
    const std::string key = std::string(o->FileClass()) + "/" + o->GetName();
    auto& v = byKey[key];
    const size_t k = used[key]++;
    return k < v.size() ? v[k] : nullptr;
  };
  for (const auto& up : a.Objects()) {
    const FbxObject* o = up.get();
    if (o == a.GetDocumentInfo()) continue;
    // The root node and global settings are paired by role, because the two scenes have different
    // names.
    const FbxObject* p = o == a.GetRootNode() ? b.GetRootNode() : o == &a.GetGlobalSettings() ? &b.GetGlobalSettings() : match(o);
    const std::string what = std::string(o->FileClass()) + " " + o->GetName();
    ASSERT_NE(p, nullptr) << what << " missing";
    for (const auto& d : o->Properties()) {
      const FbxProperty q = p->FindProperty(d->name.c_str());
      ASSERT_TRUE(q.IsValid()) << what << " lost " << d->name;
      // Text must match exactly, while numbers get a tiny tolerance.
      if (d->isText) EXPECT_EQ(d->text, q.Data()->text) << what << " " << d->name;
      else {
        // Sizes are asserted first, so the loop cannot index past the shorter array.
        ASSERT_EQ(d->num.size(), q.Data()->num.size()) << what << " " << d->name;
        for (size_t k = 0; k < d->num.size(); ++k) Near(q.Data()->num[k], d->num[k], 1e-12, what + " " + d->name);
      }
      // Connections are compared by number here; the connected objects are checked in their own
      // turn of the outer loop.
      EXPECT_EQ(d->srcObjects.size(), q.Data()->srcObjects.size()) << what << " " << d->name;
      EXPECT_EQ(d->curveNodes.size(), q.Data()->curveNodes.size()) << what << " " << d->name;
    }
    if (auto* n = dynamic_cast<const FbxNode*>(o)) {
      auto* m = dynamic_cast<const FbxNode*>(p);
      ASSERT_NE(m, nullptr);
      // A root parent becomes the word "root" on both sides, so differing root names do not
      // matter, and a node without a parent gives an empty string.
      EXPECT_EQ(n->GetParent() ? n->GetParent()->GetUniqueID() == a.GetRootNode()->GetUniqueID() ? std::string("root") : n->GetParent()->GetName() : "",
                m->GetParent() ? m->GetParent() == b.GetRootNode() ? std::string("root") : m->GetParent()->GetName() : "")
          << what;
      EXPECT_EQ(n->GetChildCount(), m->GetChildCount()) << what;
      // Both nodes have an attribute or neither has. Asserting this makes the dereference of both
      // on the next line valid.
      ASSERT_EQ(!n->GetNodeAttribute(), !m->GetNodeAttribute()) << what;
      if (n->GetNodeAttribute()) EXPECT_EQ(n->GetNodeAttribute()->GetAttributeType(), m->GetNodeAttribute()->GetAttributeType()) << what;
      EXPECT_EQ(n->GetMaterialCount(), m->GetMaterialCount()) << what;
      // Only hard shading against the rest is compared, so two different modes other than
      // eHardShading count as equal.
      EXPECT_EQ(n->GetShadingMode() != FbxNode::eHardShading, m->GetShadingMode() != FbxNode::eHardShading) << what;
    }
    if (auto* x = dynamic_cast<const FbxMesh*>(o)) {
      auto* y = dynamic_cast<const FbxMesh*>(p);
      ASSERT_EQ(x->GetControlPointsCount(), y->GetControlPointsCount());
      for (int k = 0; k < x->GetControlPointsCount(); ++k)
        for (int c = 0; c < 3; ++c) Near(y->GetControlPointAt(k)[c], x->GetControlPointAt(k)[c], 1e-12, what + " point");
      ASSERT_EQ(x->GetPolygonCount(), y->GetPolygonCount());
      for (int f = 0; f < x->GetPolygonCount(); ++f)
        for (int k = 0; k < x->GetPolygonSize(f); ++k) EXPECT_EQ(x->GetPolygonVertex(f, k), y->GetPolygonVertex(f, k));
      EXPECT_EQ(const_cast<FbxMesh*>(x)->Edges(), const_cast<FbxMesh*>(y)->Edges());
      ASSERT_EQ(x->GetElementNormalCount(), y->GetElementNormalCount());
      for (int e = 0; e < x->GetElementNormalCount(); ++e) {
        const auto &u = x->GetElementNormal(e)->GetDirectArray().Data(), &v = y->GetElementNormal(e)->GetDirectArray().Data();
        ASSERT_EQ(u.size(), v.size());
        // Normals are compared without tolerance, as are the UVs below; points above get 1e-12.
        for (size_t k = 0; k < u.size(); ++k) EXPECT_TRUE(u[k] == v[k]);
        EXPECT_EQ(x->GetElementNormal(e)->GetMappingMode(), y->GetElementNormal(e)->GetMappingMode());
      }
      ASSERT_EQ(x->GetElementUVCount(), y->GetElementUVCount());
      for (int e = 0; e < x->GetElementUVCount(); ++e) {
        const FbxLayerElementUV *u = x->GetElementUV(e), *v = y->GetElementUV(e);
        EXPECT_STREQ(u->GetName(), v->GetName());
        EXPECT_EQ(u->GetReferenceMode(), v->GetReferenceMode());
        EXPECT_EQ(u->GetDirectArray().Data().size(), v->GetDirectArray().Data().size());
        for (int k = 0; k < u->GetDirectArray().GetCount(); ++k) EXPECT_TRUE(u->GetDirectArray()[k] == v->GetDirectArray()[k]);
        // The index array is compared apart from the values, so a writer that expanded the UVs to
        // direct form would show up here.
        EXPECT_EQ(u->GetIndexArray().Data(), v->GetIndexArray().Data());
      }
      EXPECT_EQ(x->GetDeformerCount(), y->GetDeformerCount());
    }
    if (auto* x = dynamic_cast<const FbxAnimCurve*>(o)) {
      auto* y = dynamic_cast<const FbxAnimCurve*>(p);
      ASSERT_EQ(x->KeyGetCount(), y->KeyGetCount());
      for (int k = 0; k < x->KeyGetCount(); ++k) {
        // Times are integer ticks and values single-precision numbers, so plain equality is meant.
        // The flags carry the key's interpolation and tangent choice.
        EXPECT_EQ(x->KeyGetTime(k).Get(), y->KeyGetTime(k).Get());
        EXPECT_EQ(x->KeyGetValue(k), y->KeyGetValue(k));
        EXPECT_EQ(x->Keys()[size_t(k)].flags, y->Keys()[size_t(k)].flags);
      }
    }
    if (auto* x = dynamic_cast<const FbxCluster*>(o)) {
      auto* y = const_cast<FbxCluster*>(dynamic_cast<const FbxCluster*>(p));
      EXPECT_EQ(x->mIndex, y->mIndex);
      EXPECT_EQ(x->mWeight, y->mWeight);
      // The link to the bone must have been resolved before its name is read on the next line.
      ASSERT_NE(y->GetLink(), nullptr);
      EXPECT_STREQ(x->GetLink()->GetName(), y->GetLink()->GetName());
      FbxAMatrix m1, m2;
      // m1 and m2 only receive the results, and the matrices must agree exactly.
      EXPECT_TRUE(x->GetTransformLinkMatrix(m1) == y->GetTransformLinkMatrix(m2));
      EXPECT_EQ(x->GetLinkMode(), y->GetLinkMode());
    }
    if (auto* x = dynamic_cast<const FbxSkin*>(o)) EXPECT_EQ(x->GetClusterCount(), dynamic_cast<const FbxSkin*>(p)->GetClusterCount());
    if (auto* x = dynamic_cast<const FbxAnimStack*>(o)) EXPECT_EQ(x->GetMemberCount(), dynamic_cast<const FbxAnimStack*>(p)->GetMemberCount());
    if (auto* x = dynamic_cast<const FbxFileTexture*>(o)) EXPECT_STREQ(x->GetFileName(), dynamic_cast<const FbxFileTexture*>(p)->GetFileName());
    if (auto* x = dynamic_cast<const FbxMarker*>(o)) EXPECT_EQ(x->GetType(), dynamic_cast<const FbxMarker*>(p)->GetType());
    if (auto* x = dynamic_cast<const FbxSkeleton*>(o)) EXPECT_EQ(x->GetSkeletonType(), dynamic_cast<const FbxSkeleton*>(p)->GetSkeletonType());
  }
}

// The transform model written out point by point: p' = T + Roff + Rp + Rpre R Rpost^-1 (Soff + Sp + S (p - Sp) - Rp).
struct V3 {
  // A plain triple with its own arithmetic, so expected positions do not depend on the matrix
  // classes under test.
  double x, y, z;
};
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 AxisTurn(V3 p, int axis, double deg) {  // right-handed turn about one axis
  // Angles come in degrees, as node properties hold them. For scale: +90 about y takes (0, 0, 1)
  // to (1, 0, 0), which is why the sign of s is swapped in the y case.
  const double c = std::cos(deg * M_PI / 180), s = std::sin(deg * M_PI / 180);
  if (axis == 0) return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
  if (axis == 1) return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
  return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}
// Applies three single-axis turns, in the order the letters are read.
V3 Turn(V3 p, V3 deg, const char* order) {  // "zxy": z first
  for (const char* c = order; *c; ++c) {
    // The letter gives the axis number, x as 0 to z as 2. The angle is chosen by axis and not by
    // position, so "zxy" turns by deg.z, then deg.x, then deg.y.
    const int a = *c - 'x';
    p = AxisTurn(p, a, a == 0 ? deg.x : a == 1 ? deg.y : deg.z);
  }
  return p;
}
// Undoing x, then y, then z takes the negated angles in reverse order, z first. With the order
// unchanged it would be the inverse only for special angles.
V3 Unturn(V3 p, V3 deg) {  // inverse of an xyz turn
  p = AxisTurn(p, 2, -deg.z);
  p = AxisTurn(p, 1, -deg.y);
  return AxisTurn(p, 0, -deg.x);
}

}  // namespace

TEST(FbxScene, EveryWrittenFormReadsBackObjectByObject) {
  TempDir dir;
  // With time held still, two exports of one scene can be compared byte for byte at the end of the
  // test.
  FbxDateTime::SetFixedClock(1700000000);
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "Zentrovue Scene");
  BuildSample(scene, dir.File("tex.png"));
  struct Form {
    const char* name;
    int format;
    const char* version;
    uint32_t expect;
  } forms[] = {{"b74.fbx", 0, "FBX201400", 7400}, {"b75.fbx", 0, "FBX202000", 7500}, {"a.fbx", 1, nullptr, 7400}};
  for (const Form& f : forms) {
    std::string err;
    ASSERT_TRUE(Export(scene, dir.File(f.name), f.format, f.version, nullptr, &err)) << err;
    const std::string bytes = Slurp(dir.File(f.name));
    if (f.format == 0) {
      uint32_t v;
      // A binary file starts with 23 bytes of signature, followed by the version as a
      // little-endian 32-bit number. memcpy avoids a misaligned read at that odd offset.
      std::memcpy(&v, bytes.data() + 23, 4);
      EXPECT_EQ(v, f.expect);
    } else {
      EXPECT_EQ(bytes.compare(0, 12, "; FBX 7.4.0 "), 0);
    }
    FbxScene* back = Import(dir.File(f.name), &err);
    ASSERT_NE(back, nullptr) << f.name << ": " << err;
    // The message operands are evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(back->warnings.empty()) << f.name << ": " << back->warnings.front();
    // Adds the file name to failures reported from inside the helper, which otherwise would not
    // say which form was being read.
    SCOPED_TRACE(f.name);
    ExpectSameDocument(*scene, *back);
    FbxAnimStack* take = back->FindSrcObject<FbxAnimStack>("Take 001");
    ASSERT_NE(take, nullptr);
    FbxTime first, last;
    first.SetFrame(kFirst, FbxTime::eFrames24);
    last.SetFrame(kLast, FbxTime::eFrames24);
    // Start and stop are compared in ticks, so an error smaller than a frame would also be
    // noticed.
    EXPECT_EQ(back->GetTakeInfo("Take 001")->mLocalTimeSpan.GetStart().Get(), first.Get());
    EXPECT_EQ(back->GetTakeInfo("Take 001")->mLocalTimeSpan.GetStop().Get(), last.Get());
    EXPECT_EQ(back->GetGlobalSettings().GetTimeMode(), FbxTime::eFrames24);
    back->Destroy();
  }
  // Deterministic under a fixed clock.
  ASSERT_TRUE(Export(scene, dir.File("again.fbx"), 0, "FBX201400"));
  // The scene has been exported three more times since b74.fbx was begun, counting that one, so
  // this also shows that exporting leaves the written content unchanged.
  EXPECT_EQ(Slurp(dir.File("again.fbx")), Slurp(dir.File("b74.fbx")));
  // The clock is a static setting, so a fixed time left in place would carry over into later tests
  // in the same process.
  FbxDateTime::SetFixedClock(-1);
  scene->Destroy();
}

TEST(FbxScene, GlobalTransformFollowsTheTransformModel) {
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  FbxNode* parent = FbxNode::Create(scene, "parent");
  FbxNode* child = FbxNode::Create(scene, "child");
  scene->GetRootNode()->AddChild(parent);
  parent->AddChild(child);
  const V3 pT{1, -2, 3}, pR{20, -35, 50};
  parent->LclTranslation.Set(FbxDouble3(pT.x, pT.y, pT.z));
  parent->LclRotation.Set(FbxDouble3(pR.x, pR.y, pR.z));
  // Pairs each order constant with the sequence of axes Turn should apply.
  struct Case {
    int order;
    const char* turns;
  } cases[] = {{eEulerXYZ, "xyz"}, {eEulerXZY, "xzy"}, {eEulerYZX, "yzx"}, {eEulerYXZ, "yxz"}, {eEulerZXY, "zxy"}, {eEulerZYX, "zyx"}};
  // The terms are all non-zero and the scale differs per axis, so a dropped or misplaced term
  // shifts the result.
  const V3 T{4, 5, -6}, R{30, 60, -100}, S{2, 0.5, 3}, Roff{0.1, 0.2, 0.3}, Rp{-1, 2, 0.5}, Soff{0.7, -0.4, 0.2},
      Sp{1.5, -0.5, 2}, Pre{10, -20, 5}, Post{-7, 15, 25};
  child->LclTranslation.Set(FbxDouble3(T.x, T.y, T.z));
  child->LclRotation.Set(FbxDouble3(R.x, R.y, R.z));
  child->LclScaling.Set(FbxDouble3(S.x, S.y, S.z));
  child->RotationOffset.Set(FbxDouble3(Roff.x, Roff.y, Roff.z));
  child->RotationPivot.Set(FbxDouble3(Rp.x, Rp.y, Rp.z));
  child->ScalingOffset.Set(FbxDouble3(Soff.x, Soff.y, Soff.z));
  child->ScalingPivot.Set(FbxDouble3(Sp.x, Sp.y, Sp.z));
  child->PreRotation.Set(FbxDouble3(Pre.x, Pre.y, Pre.z));
  child->PostRotation.Set(FbxDouble3(Post.x, Post.y, Post.z));
  const V3 points[] = {{0, 0, 0}, {1, 2, 3}, {-4, 0.5, 7}};
  for (const Case& c : cases) {
    child->RotationOrder.Set(c.order);
    // Only the order changed since the last round, so the evaluation must pick up the new value
    // and not reuse an earlier result.
    const FbxAMatrix g = child->EvaluateGlobalTransform();
    for (const V3& p : points) {
      // Scales about its pivot. For p = (0, 0, 0), S (p - Sp) is (-3, 0.25, -6); adding Sp and
      // Soff gives (-0.8, -0.65, -3.8), and subtracting Rp on the next line gives (0.2, -2.65,
      // -4.3).
      V3 q = Add(Soff, Add(Sp, V3{S.x * (p.x - Sp.x), S.y * (p.y - Sp.y), S.z * (p.z - Sp.z)}));
      q = Sub(q, Rp);
      // The formula is applied from right to left: the inverse post-rotation first, then R, then
      // the pre-rotation. Only R follows the node's order; the other two are xyz.
      q = Unturn(q, Post);
      q = Turn(q, R, c.turns);
      q = Turn(q, Pre, "xyz");
      q = Add(Add(Add(q, Rp), Roff), T);
      // The parent has no scale, pivots or offsets, so its whole share is an xyz turn followed by
      // its translation.
      q = Add(Turn(q, pR, "xyz"), pT);
      const FbxVector4 r = g.MultT(FbxVector4(p.x, p.y, p.z, 1));
      Near(r[0], q.x, 1e-12, c.turns);
      Near(r[1], q.y, 1e-12, c.turns);
      Near(r[2], q.z, 1e-12, c.turns);
    }
  }
  // Decomposition: T, R (xyz) and S of a matrix made from them.
  const FbxAMatrix m(FbxVector4(1, 2, 3), FbxVector4(10, -20, 30), FbxVector4(2, 3, 4));
  // The middle angle, -20, lies inside ±90 and the scales are positive, so the same three angles
  // come back and not an equivalent triple.
  const FbxVector4 t = m.GetT(), r = m.GetR(), s = m.GetS();
  for (int k = 0; k < 3; ++k) {
    Near(t[k], double(k + 1), 1e-12, "T");
    Near(s[k], double(k + 2), 1e-12, "S");
  }
  Near(r[0], 10, 1e-12, "Rx");
  Near(r[1], -20, 1e-12, "Ry");
  Near(r[2], 30, 1e-12, "Rz");
  // The matrix contains scale as well as rotation, so a plain transpose would not pass as its
  // inverse.
  const FbxAMatrix id = m * m.Inverse();
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) Near(id.Get(i, j), i == j ? 1.0 : 0.0, 1e-12, "inverse");
  scene->Destroy();
}

TEST(FbxScene, AnimatedValuesComeFromTheirCurves) {
  TempDir dir;
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  BuildSample(scene, dir.File("t.png"));
  FbxNode* cam = scene->GetRootNode()->FindChild("Camera01");
  ASSERT_NE(cam, nullptr);
  for (int f = kFirst; f <= kLast; ++f) {
    FbxTime t;
    t.SetFrame(f, FbxTime::eFrames24);
    const FbxVector4 tr = cam->EvaluateLocalTranslation(t);
    // At a keyed frame the curve must return its stored value exactly; the expected value takes
    // the same trip through float as in Key.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(tr[k], double(float(CamT(f)[k])));
    EXPECT_EQ(cam->GetCamera()->FocalLength.EvaluateValue(t), double(float(CamFocal(f))));
  }
  // Linear between keys, held outside them.
  FbxTime mid, before, after;
  mid.Set((FbxTime().Get() + 0));
  // Frame 1.5 lies halfway between the keys 32 and 34, so 33 is expected. The tolerance is wider
  // than elsewhere because seconds are converted to whole ticks.
  mid.SetSecondDouble(1.5 / 24.0);
  before.SetFrame(-10, FbxTime::eFrames24);
  after.SetFrame(100, FbxTime::eFrames24);
  const FbxProperty fl = cam->GetCamera()->FocalLength;
  Near(fl.EvaluateValue(mid), (CamFocal(1) + CamFocal(2)) / 2, 1e-6, "between");
  // Frame -10 returns the first key, 32, and frame 100 the last, 40, with no extrapolation along
  // the slope.
  EXPECT_EQ(fl.EvaluateValue(before), CamFocal(kFirst));
  EXPECT_EQ(fl.EvaluateValue(after), CamFocal(kLast));
  scene->Destroy();
}

TEST(FbxScene, CameraFocalLengthFollowsFieldOfViewAndFilm) {
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  FbxCamera* c = FbxCamera::Create(scene, "c");
  // In this mode the horizontal field of view is the input and SyncLens computes the focal length.
  // The later switch to eFocalLength reverses the direction.
  c->SetApertureMode(FbxCamera::eHorizontal);
  c->SetApertureWidth(36.0 / 25.4);
  // Half the film width over the focal length is the tangent of half the angle, here about 39.6
  // degrees in full.
  c->FieldOfView.Set(2 * std::atan(18.0 / 50.0) * 180 / M_PI);
  c->SyncLens();
  Near(c->FocalLength.GetDouble(), 50.0, 1e-12, "focal from fov");  // 36 mm film, 50 mm lens
  c->SetApertureMode(FbxCamera::eFocalLength);
  c->FocalLength.Set(25.0);
  c->SyncLens();
  // Halving the lens to 25 mm on the same film widens the angle to about 71.5 degrees.
  Near(c->FieldOfView.GetDouble(), 2 * std::atan(18.0 / 25.0) * 180 / M_PI, 1e-12, "fov from focal");
  scene->Destroy();
}

TEST(FbxScene, TimeModesAndFrames) {
  // The second argument is the allowed difference in frames per second. A rate with no mode that
  // close, like 12.5 below, gives eDefaultMode.
  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(29.97, 0.001), FbxTime::eNTSCDropFrame);
  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(24, 0.001), FbxTime::eFrames24);
  EXPECT_EQ(FbxTime::ConvertFrameRateToTimeMode(12.5, 0.001), FbxTime::eDefaultMode);
  FbxTime t;
  t.SetFrame(24, FbxTime::eFrames24);
  EXPECT_EQ(t.Get(), FbxTime::kOneSecond);
  FbxTime::SetGlobalTimeMode(FbxTime::eCustom, 12.5);
  // Without a mode argument SetFrame uses the global one, so frame 25 at 12.5 frames per second is
  // exactly 2 seconds.
  t.SetFrame(25);
  EXPECT_EQ(t.Get(), 2 * FbxTime::kOneSecond);
  EXPECT_EQ(t.GetFrameCount(), 25);
  // The mode is static state, so it is set back to 24 for code that runs after this test.
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames24);
}

TEST(FbxScene, OneManagerAndTheWriterFormats) {
  EXPECT_EQ(FbxManager::Create(), FbxManager::Create());
  FbxIOPluginRegistry* r = FbxManager::Create()->GetIOPluginRegistry();
  ASSERT_EQ(r->GetWriterFormatCount(), 2);  // no DXF or other formats: their descriptions match nothing
  EXPECT_EQ(r->GetNativeWriterFormat(), 0);
  EXPECT_STREQ(r->GetWriterFormatDescription(0), "FBX binary (*.fbx)");
  EXPECT_STREQ(r->GetWriterFormatDescription(1), "FBX ascii (*.fbx)");
  // An index past the end answers with null, so a caller can probe descriptions without checking
  // the count.
  EXPECT_EQ(r->GetWriterFormatDescription(2), nullptr);
}

TEST(FbxScene, ExporterRefusesPasswordsAndNeverLeavesHalfAFile) {
  TempDir dir;
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  BuildSample(scene, dir.File("t.png"));
  FbxIOSettings* ios = FbxIOSettings::Create(FbxManager::Create(), "IOSRoot");
  ios->SetStringProp("Export|AdvOptGrp|Fbx|Password", "secret");
  // The switch decides, not the text: further down the export succeeds with the password still
  // stored but the switch off.
  ios->SetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", true);
  std::string err;
  EXPECT_FALSE(Export(scene, dir.File("p.fbx"), 0, nullptr, ios, &err));
  EXPECT_NE(err.find("password"), std::string::npos);
  // A refused export must not leave even an empty file behind.
  EXPECT_FALSE(FbxPathUtils::Exist(dir.File("p.fbx").c_str()));
  ios->SetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", false);
  EXPECT_TRUE(Export(scene, dir.File("p.fbx"), 0, nullptr, ios));
  // Export does not take over the settings, so they are freed here once the last export that uses
  // them has finished.
  delete ios;
  // A good file stays whole when a later export fails while writing.
  const std::string good = Slurp(dir.File("p.fbx"));
  // The hook makes the save fail at steps whose description mentions "rename", so the earlier
  // steps run but the finished file does not replace the old one.
  SetSafeSaveStepHook([](int, const char* what) { return std::strstr(what, "rename") == nullptr; });
  // The extra node makes the new content differ, so an overwritten file could not pass for the
  // good one.
  FbxNode::Create(scene, "Extra");
  EXPECT_FALSE(Export(scene, dir.File("p.fbx"), 0));
  // The hook is global and would fail the exports that follow for the wrong reason.
  SetSafeSaveStepHook(nullptr);
  EXPECT_EQ(Slurp(dir.File("p.fbx")), good);
  // Unwritable folder and unknown format.
  EXPECT_FALSE(Export(scene, "/proc/zv-no/x.fbx", 0, nullptr, nullptr, &err));
  EXPECT_FALSE(Export(scene, dir.File("q.fbx"), 5));
  scene->Destroy();
}

TEST(FbxScene, PointCachesReadBack) {
  TempDir dir;
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "s");
  const int n = 5, first = 10, last = 20;
  // Values are multiples of 0.25, such as 6.5 for frame 10, point 1, component 2, so they pass
  // through single precision unchanged.
  auto point = [](int fr, int i, int c) { return fr * 0.5 + i * 2.0 - c * 0.25; };
  for (FbxCache::EFileFormat fmt : {FbxCache::eMaxPointCacheV2, FbxCache::eMayaCache}) {
    FbxCache* cache = FbxCache::Create(scene, "Screen1");
    const std::string abs = dir.File(fmt == FbxCache::eMayaCache ? "Screen1.xml" : "Screen1.pc2");
    cache->SetCacheFileName("Screen1", abs.c_str());
    cache->SetCacheFileFormat(fmt);
    if (fmt == FbxCache::eMaxPointCacheV2) {
      // The sample count includes both ends: 20 - 10 + 1 = 11. This format stores a start frame
      // and a rate, and its samples are addressed by index.
      ASSERT_TRUE(cache->OpenFileForWrite(double(first), 24.0, last - first + 1, n));
      for (int fr = first; fr <= last; ++fr) {
        std::vector<double> p;
        for (int i = 0; i < n; ++i)
          for (int c = 0; c < 3; ++c) p.push_back(point(fr, i, c));
        ASSERT_TRUE(cache->Write(unsigned(fr - first), p.data()));
      }
    } else {
      ASSERT_TRUE(cache->OpenFileForWrite(FbxCache::eMCOneFile, 24.0, "Screen1", FbxCache::eMCX, FbxCache::eFloatVectorArray, "positions"));
      // Maya data is written to a channel, found by the name it was opened with.
      const int ch = cache->GetChannelIndex("Screen1");
      for (int fr = first; fr <= last; ++fr) {
        FbxTime t;
        t.SetFrame(fr, FbxTime::eFrames24);
        std::vector<float> p;
        for (int i = 0; i < n; ++i)
          for (int c = 0; c < 3; ++c) p.push_back(float(point(fr, i, c)));
        // Each sample is bracketed by BeginWriteAt and EndWriteAt and carries its own time, where
        // the PC2 branch passes only an index.
        ASSERT_TRUE(cache->BeginWriteAt(t));
        ASSERT_TRUE(cache->Write(ch, t, p.data(), n));
        ASSERT_TRUE(cache->EndWriteAt());
      }
    }
    // The file must be closed before it is read back below, and the result is checked because
    // closing can fail as well.
    ASSERT_TRUE(cache->CloseFile()) << cache->GetStatus().GetErrorString();
    // Reading goes through a second object, so the values must come from the file and not from the
    // writer's memory.
    FbxCache* back = FbxCache::Create(scene, "back");
    back->SetCacheFileName("", abs.c_str());
    back->SetCacheFileFormat(fmt);
    ASSERT_TRUE(back->OpenFileForRead()) << back->GetStatus().GetErrorString();
    ASSERT_EQ(back->GetSampleCount(), unsigned(last - first + 1));
    ASSERT_EQ(back->GetPointCount(), unsigned(n));
    // Only the PC2 case checks a start frame; for Maya files the time of every sample is checked
    // instead.
    if (fmt == FbxCache::eMaxPointCacheV2) EXPECT_EQ(back->GetFrameStart(), first);
    for (int fr = first; fr <= last; ++fr) {
      std::vector<double> p;
      ASSERT_TRUE(back->Read(unsigned(fr - first), p));
      for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p[size_t(3 * i + c)], double(float(point(fr, i, c))));
      if (fmt == FbxCache::eMayaCache) Near(back->times[size_t(fr - first)].GetSecondDouble(), fr / 24.0, 1e-9, "time");
    }
  }
  // Damaged caches are refused: a PC2 whose header claims more samples.
  std::string pc2 = Slurp(dir.File("Screen1.pc2"));
  // Byte 28 is the low byte of the sample count in the 32-byte PC2 header. The count goes from 11
  // to 100, while the data remains 11 * 5 * 12 = 660 bytes.
  pc2[28] = 100;
  std::ofstream(dir.File("bad.pc2"), std::ios::binary) << pc2;
  FbxCache* bad = FbxCache::Create(scene, "bad");
  bad->SetCacheFileName("", dir.File("bad.pc2").c_str());
  EXPECT_FALSE(bad->OpenFileForRead());
  scene->Destroy();
}

TEST(FbxScene, CyclicAndDanglingConnectionsAreDroppedAndLogged) {
  // Two nodes each naming the other as parent, one naming itself, a
  // connection to an object that does not exist, and an unknown property type.
  FileTree t;
  t.version = 7400;
  // References into t.top last only until the next emplace_back may move the records, so each one
  // here is finished with before the next is added.
  FileRecord& gs = t.top.emplace_back("GlobalSettings");
  gs.Kid("Properties70");
  FileRecord& objs = t.top.emplace_back("Objects");
  for (int64_t id : {11, 12}) {
    FileRecord& m = objs.Kid("Model");
    // A binary name holds the object's name, a zero byte, a byte 1 and the class. The length 7 is
    // given explicitly because a plain C string would end at the zero.
    m.Add(FileValue::Int(id)).Add(FileValue::Text("N" + std::to_string(id) + std::string("\0\1Model", 7))).Add(FileValue::Text("Null"));
    FileRecord& p = m.Kid("Properties70").Kid("P");
    p.Add(FileValue::Text("Weird")).Add(FileValue::Text("NoSuchType")).Add(FileValue::Text("")).Add(FileValue::Text("")).Add(FileValue::Dbl(3));
  }
  FileRecord& c = t.top.emplace_back("Connections");
  // The first id is the child and the second its parent, with 0 standing for the scene's root.
  auto oo = [&](int64_t a, int64_t b) { c.Kid("C").Add(FileValue::Text("OO")).Add(FileValue::Int(a)).Add(FileValue::Int(b)); };
  oo(11, 12);
  oo(12, 11);
  oo(11, 11);
  oo(12, 999);
  oo(998, 0);
  std::string bytes, err;
  ASSERT_TRUE(WriteBinary(t, bytes, err));
  FbxScene* s = FbxScene::Create(FbxManager::Create(), "s");
  FbxImporter* imp = FbxImporter::Create(FbxManager::Create(), "");
  // Bad connections are not an error for the import as a whole: it succeeds and reports them as
  // warnings.
  EXPECT_TRUE(imp->ImportFromMemory(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  imp->Destroy();
  // A lower bound, so the importer may log more; the kinds that matter are then looked for by a
  // fragment of their text.
  EXPECT_GE(s->warnings.size(), 3u);
  bool cyclic = false, dangling = false;
  for (const std::string& w : s->warnings) {
    cyclic = cyclic || w.find("cyclic") != std::string::npos;
    dangling = dangling || w.find("names no object") != std::string::npos;
  }
  EXPECT_TRUE(cyclic);
  EXPECT_TRUE(dangling);
  // The nodes' evaluation ends; the unknown property type is kept as a number.
  for (const auto& o : s->Objects())
    if (auto* n = dynamic_cast<FbxNode*>(o.get())) {
      // With a parent loop left in place, this walk up the parents would not end.
      n->EvaluateGlobalTransform();
      // The root does not come from a Model record, so it has no such property.
      if (n != s->GetRootNode()) EXPECT_EQ(n->FindProperty("Weird").GetDouble(), 3.0);
    }
  s->Destroy();
}

TEST(FbxScene, NodeChainsDeeperThanTheLimitAreCut) {
  // 1200 nodes each the parent of the next, listed child first.
  FileTree t;
  t.version = 7400;
  // objs and c are both used in the loop below, after all three records exist. Reserving the space
  // keeps the later emplace_back from moving the records and invalidating objs.
  t.top.reserve(3);
  t.top.emplace_back("GlobalSettings").Kid("Properties70");
  FileRecord& objs = t.top.emplace_back("Objects");
  FileRecord& c = t.top.emplace_back("Connections");
  const int n = 1200;
  // Node k has id 100 + k and parent 99 + k, so 101 hangs under 100; node 0 hangs under the root.
  for (int k = 0; k < n; ++k) {
    objs.Kid("Model").Add(FileValue::Int(100 + k)).Add(FileValue::Text("n" + std::to_string(k))).Add(FileValue::Text("Null"));
    c.Kid("C").Add(FileValue::Text("OO")).Add(FileValue::Int(100 + k)).Add(FileValue::Int(k == 0 ? 0 : 99 + k));
  }
  // The links now arrive deepest first, when the parent has no ancestors yet. A check that looked
  // only at the parent's depth at that moment would see no long chain.
  std::reverse(c.kids.begin(), c.kids.end());
  std::string bytes, err;
  ASSERT_TRUE(WriteBinary(t, bytes, err));
  FbxScene* s = FbxScene::Create(FbxManager::Create(), "s");
  FbxImporter* imp = FbxImporter::Create(FbxManager::Create(), "");
  EXPECT_TRUE(imp->ImportFromMemory(s, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  imp->Destroy();
  bool cut = false;
  for (const std::string& w : s->warnings) cut = cut || w.find("deeper than 1000") != std::string::npos;
  EXPECT_TRUE(cut) << s->warnings.size() << " " << (s->warnings.empty() ? "" : s->warnings[0]);
  int deepest = 0;
  for (const auto& o : s->Objects())
    if (auto* node = dynamic_cast<FbxNode*>(o.get())) {
      // Counts ancestors including the root, so a node directly under the root has depth 1.
      int d = 0;
      for (const FbxNode* p = node->GetParent(); p; p = p->GetParent()) ++d;
      deepest = std::max(deepest, d);
    }
  // The two bounds together show that the chain is cut at the limit and not well before it.
  EXPECT_LE(deepest, 1001);
  EXPECT_GE(deepest, 1000);
  s->Destroy();
}

TEST(FbxScene, PathUtilities) {
  // The cache files of an export to scene.fbx: scene_fpc/Screen1.pc2 beside it.
  const std::string r = FbxPathUtils::Resolve("scene.fbx");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(r, FbxPathUtils::Clean((std::string(cwd) + "/scene.fbx").c_str()));
  // With false the extension is dropped, so the name can be reused for the cache folder.
  const std::string f = FbxPathUtils::GetFolderName(r.c_str()), n = FbxPathUtils::GetFileName(r.c_str(), false);
  EXPECT_EQ(n, "scene");
  const std::string k = FbxPathUtils::Clean((f + "/" + n + "_fpc").c_str());
  // The result has no leading "./" or slash, and the folder is passed with a trailing slash.
  EXPECT_EQ(FbxPathUtils::GetRelativeFilePath((f + "/").c_str(), (k + "/Screen1.pc2").c_str()), "scene_fpc/Screen1.pc2");
  // A relative path keeps the ".." it cannot resolve, while above the root ".." has no effect, so
  // "/../x" is "/x". A path that reduces to nothing becomes ".".
  struct Case {
    const char *in, *clean;
  } cases[] = {{"/a//b/./c/../d", "/a/b/d"}, {"a/../../b", "../b"}, {"/../x", "/x"}, {"./", "."}, {"/", "/"}};
  for (const Case& c : cases) EXPECT_EQ(FbxPathUtils::Clean(c.in), c.clean) << c.in;
  EXPECT_EQ(FbxPathUtils::GetRelativeFilePath("/a/b/", "/a/c/d.txt"), "../c/d.txt");
  // Only the last extension goes, and the check below shows that its case is kept and its dot left
  // out.
  EXPECT_EQ(FbxPathUtils::GetFileName("/x/y.tar.gz", false), "y.tar");
  EXPECT_EQ(FbxPathUtils::GetExtensionName("/x/y.PC2"), "PC2");
  TempDir dir;
  const std::string deep = dir.File("p/q/r");
  // None of p, q and r exists yet, so the missing parents must be created too.
  EXPECT_TRUE(FbxPathUtils::Create(deep.c_str()));
  EXPECT_TRUE(FbxPathUtils::Exist(deep.c_str()));
}

// Media names: forward slashes, absolute; a texture or clip without a relative
// name set gets its path from the written file's folder, one set is kept.
TEST(FbxScene, MediaFileNamesFromTheWrittenFilesFolder) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A drive letter counts as absolute on this platform as well, so no working directory is put in
  // front. An empty name stays empty and does not become the current folder.
  const struct {
    const char *in, *out;
  } names[] = {{"/a/b/../t.png", "/a/t.png"}, {"C:\\shots\\a\\t.png", "C:/shots/a/t.png"}, {"", ""},
               {"d:/x/./y.png", "d:/x/y.png"}};
  for (const auto& c : names) EXPECT_EQ(FbxPathUtils::MediaPath(c.in), c.out) << c.in;
  EXPECT_EQ(FbxPathUtils::MediaPath("sub\\t.png"), FbxPathUtils::Clean((std::string(cwd) + "/sub/t.png").c_str()));
  // The first column is the written file's folder. Between two drives, or a drive and a rooted
  // path, no relative path exists and the bare file name is used.
  const struct {
    const char *folder, *file, *relative;
  } paths[] = {{"/a/b/out", "/a/b/t.png", "../t.png"},        {"/a/b", "/a/b/img/t.png", "img/t.png"},
               {"/a/b/c/d", "/a/t.png", "../../../t.png"},    {"/a/b", "/c/t.png", "../../c/t.png"},
               {"/a", "C:\\x\\t.png", "t.png"},                {"C:/a/out", "C:\\a\\t.png", "../t.png"},
               {"C:/a", "D:/a/t.png", "t.png"},                {"/a/b", "/a/b/t.png", "t.png"}};
  for (const auto& c : paths) EXPECT_EQ(FbxPathUtils::RelativeMediaPath(c.folder, c.file), c.relative) << c.file;

  TempDir dir;
  ASSERT_TRUE(FbxPathUtils::Create(dir.File("out").c_str()));
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "media");
  FbxFileTexture* derived = FbxFileTexture::Create(scene, "Derived");
  derived->SetFileName(dir.File("img\\tex.png").c_str());
  FbxFileTexture* kept = FbxFileTexture::Create(scene, "Kept");
  // This name differs from the "../tex.png" that would be derived, and it is set before
  // SetFileName, so it must survive both that call and the export.
  kept->SetRelativeFileName("own/tex.png");
  kept->SetFileName(dir.File("tex.png").c_str());
  derived->video = FbxVideo::Create(scene, "Clip");
  derived->video->SetFileName(dir.File("f0000.png").c_str());
  // The backslash given above is already a forward slash in memory, before any export.
  EXPECT_EQ(std::string(derived->GetFileName()), dir.File("img/tex.png"));
  // Both rounds write the same path, so the text export replaces the binary one.
  for (int format : {0, 1}) {
    const std::string out = dir.File("out/x.fbx");
    ASSERT_TRUE(Export(scene, out, format)) << format;
    FbxScene* back = Import(out);
    ASSERT_NE(back, nullptr) << format;
    // Maps each object's name to its absolute and relative file names; textures and clips share
    // the map, which works because the three names differ.
    std::map<std::string, std::pair<std::string, std::string>> got;
    for (const auto& o : back->Objects()) {
      if (auto* t = dynamic_cast<const FbxFileTexture*>(o.get()))
        got[t->GetName()] = {t->GetFileName(), t->GetRelativeFileName()};
      if (auto* v = dynamic_cast<const FbxVideo*>(o.get()))
        got[v->GetName()] = {v->GetFileName(), v->GetRelativeFileName()};
    }
    // The file lies in "out", so the path first climbs one level and then goes down into "img".
    EXPECT_EQ(got["Derived"], std::make_pair(dir.File("img/tex.png"), std::string("../img/tex.png"))) << format;
    EXPECT_EQ(got["Kept"], std::make_pair(dir.File("tex.png"), std::string("own/tex.png"))) << format;
    EXPECT_EQ(got["Clip"], std::make_pair(dir.File("f0000.png"), std::string("../f0000.png"))) << format;
    back->Destroy();
  }
  scene->Destroy();
}
