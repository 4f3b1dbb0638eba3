// FBX skin import: the rig's root (one bone, or the common ancestor of two
// chains), non-bones taken out, the mesh under the root, per-vertex weights
// normalised over the bones, hostile cluster indexes, pose keys.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "exchange/filmbox.h"
#include "exchange/filmimp.h"
#include "exportkit.h"
#include "mesh/meshaxs.h"
#include "importkit.h"
#include "scene/geohobj.h"
#include "scenedb/node.h"

using namespace zv::fbx;
using exporttest::ReadBack;
using importtest::ImportScene;

namespace {

// Builds small skinned FBX scenes in memory, writes them to a temporary directory, imports them
// and checks the resulting rig rows, joint weights, pivots, pose keys and log text. RigFile holds
// the scene under construction, and the order of calls matters: bones come first, then Mesh(),
// then Cluster(), which needs both the skin and the mesh node, and Write() last. The helpers after
// it look up rows and weights in the imported document by name or control point. The last test
// also exports the imported rig and reads the clusters back, so weights are checked in both
// directions.
struct RigFile {
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "rig");
  FbxMesh* mesh = nullptr;
  FbxNode* meshNode = nullptr;
  FbxSkin* skin = nullptr;
  ~RigFile() { scene->Destroy(); }
  // A null parent hangs the node directly under the scene's root node. Only a local translation is
  // set, so a node's global position is the sum of the translations along its chain, which keeps
  // the expected pivots easy to work out by hand.
  FbxNode* Node(const char* name, FbxNode* parent, bool bone, FbxDouble3 at) {
    FbxNode* n = FbxNode::Create(scene, name);
    if (bone)
      n->SetNodeAttribute(FbxSkeleton::Create(scene, name));
    else
      n->SetNodeAttribute(FbxNull::Create(scene, name));
    n->LclTranslation.Set(at);
    (parent ? parent : scene->GetRootNode())->AddChild(n);
    return n;
  }
  // A quad of four control points, skinned.
  void Mesh() {
    mesh = FbxMesh::Create(scene, "Skin");
    mesh->InitControlPoints(4);
    // Bit 0 of k gives x and bit 1 gives y, so points 0 to 3 are (0,0), (1,0), (0,1) and (1,1).
    for (int k = 0; k < 4; ++k) mesh->GetControlPoints()[k] = FbxVector4(k & 1, k >> 1, 0);
    mesh->BeginPolygon(-1, -1, -1, false);
    // The order 0, 1, 3, 2 walks round the square; 0, 1, 2, 3 would make the quad cross itself.
    for (int v : {0, 1, 3, 2}) mesh->AddPolygon(v);
    mesh->EndPolygon();
    mesh->CreateLayer();
    meshNode = FbxNode::Create(scene, "Skin");
    meshNode->SetNodeAttribute(mesh);
    scene->GetRootNode()->AddChild(meshNode);
    skin = FbxSkin::Create(scene, "");
    skin->SetSkinningType(FbxSkin::eLinear);
    mesh->AddDeformer(skin);
  }
  // Each pair is a control point index and its raw weight. Indexes go through unchecked, so a test
  // can name points the mesh does not have.
  FbxCluster* Cluster(FbxNode* bone, const std::vector<std::pair<int, double>>& weights,
                      FbxCluster::ELinkMode mode = FbxCluster::eNormalize) {
    FbxCluster* c = FbxCluster::Create(scene, "");
    c->SetLink(bone);
    c->SetLinkMode(mode);
    for (auto [i, w] : weights) c->AddControlPointIndex(i, w);
    // The bind pose is the bone's global transform at time 0, taken at this moment. The bone must
    // therefore already hang under its final parents, or the pose would lack their offsets.
    c->SetTransformLinkMatrix(bone->EvaluateGlobalTransform(FbxTime(0)));
    c->SetTransformMatrix(meshNode->EvaluateGlobalTransform(FbxTime(0)));
    skin->AddCluster(c);
    return c;
  }
  // A take of frames first to last at 24 frames a second.
  void Span(int first, int last) {
    // The same span goes into the global settings and the take, and the active stack name must
    // match the stack created here. Both ends are given as frames, so Span(0, 10) covers 11 of
    // them.
    FbxTime a, b;
    a.SetFrame(first, FbxTime::eFrames24);
    b.SetFrame(last, FbxTime::eFrames24);
    scene->GetGlobalSettings().SetTimeMode(FbxTime::eFrames24);
    scene->GetGlobalSettings().SetTimelineDefaultTimeSpan(FbxTimeSpan(a, b));
    FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
    stack->AddMember(FbxAnimLayer::Create(scene, "Base Layer"));
    stack->SetLocalTimeSpan(FbxTimeSpan(a, b));
    scene->ActiveAnimStackName.Set("Take 001");
  }
  bool Write(const std::string& path) {
    FbxExporter* e = FbxExporter::Create(manager, "");
    // Export runs only if Initialize succeeded, and the exporter is destroyed on either outcome.
    const bool ok = e->Initialize(path.c_str(), -1, nullptr) && e->Export(scene);
    e->Destroy();
    return ok;
  }
};

int32_t MeshRow(const SceneDoc& doc) {
  for (int32_t m = 0; m < doc.GetSafeCount(A_MESH); ++m) {
    Str n;
    doc.GetString(n, A_MESH, m, MESH_NAME);
    // The name is tested for null first because building a std::string from a null pointer is
    // undefined.
    if (n.Text() && std::string(n.Text()) == "Skin") return m;
  }
  return -1;
}

// The joint's weight at the control point's vertex (0 when not listed).
float WeightAt(const SceneDoc& doc, int32_t joint, int32_t mesh, int cp) {
  // MESH_ORIGVTX holds the control point number of each mesh vertex. The search runs from control
  // point to vertex, and the first vertex that matches decides the result.
  const auto* ol = static_cast<const ListHdr*>(doc.GetNode(A_MESH, mesh, MESH_ORIGVTX));
  const int32_t* orig = static_cast<const int32_t*>(ol->Data());
  for (int32_t v = 0; v < ol->Count(); ++v) {
    if (orig[v] != cp) continue;
    // The result is a position in the joint's own vertex list, not a mesh vertex number, and the
    // same position selects the weight in OBJ_GEOHWEIGHTS.
    const int32_t i = FindGeoHVertex(doc, joint, v);
    if (i < 0) return 0;
    const auto* wl = static_cast<const ListHdr*>(doc.GetNode(A_OBJECT, joint, OBJ_GEOHWEIGHTS));
    return static_cast<const float*>(wl->Data())[i];
  }
  // No vertex came from this control point. Returning -1 instead of 0 keeps a missing vertex from
  // passing a check that expects zero weight.
  return -1;
}

std::string Name(const SceneDoc& doc, int32_t o) {
  Str n;
  doc.GetString(n, A_OBJECT, o, OBJ_NAME);
  return n.Text() ? n.Text() : "";
}

}  // namespace

TEST(FbxImportSkin, OneBoneIsTheRootAndTakesEveryVertex) {
  ImportScene is;
  RigFile rf;
  FbxNode* bone = rf.Node("Bone", nullptr, true, FbxDouble3(1, 2, 3));
  rf.Mesh();
  // Points 2 and 3 are named by no cluster and point 0 only by half, yet the single bone must take
  // the whole mesh.
  rf.Cluster(bone, {{0, 0.5}, {1, 1}});
  const std::string file = is.dir.File("one.fbx");
  ASSERT_TRUE(rf.Write(file));
  ASSERT_EQ(is.Import(file, "$22;w"), 1) << is.Log();
  const int32_t m = MeshRow(is.doc), b = is.ObjectNamed("Bone");
  ASSERT_GE(m, 0);
  ASSERT_GE(b, 0);
  EXPECT_NE(is.Log().find("'Bone' is the root"), std::string::npos) << is.Log();
  EXPECT_EQ(is.Log().find("cluster("), std::string::npos);
  EXPECT_EQ(is.doc.GetInt(A_OBJECT, b, OBJ_SOLVEMD), 10);
  EXPECT_EQ(is.doc.GetInt(A_MESH, m, MESH_LOCK), 1);
  EXPECT_EQ(is.doc.GetInt(A_MESH, m, MESH_PARENT), b);
  EXPECT_NE(is.Log().find("\t1 clusters(bones) affecting this skin"), std::string::npos);
  // The root keeps no table of its own: its share is what the others leave.
  EXPECT_EQ(GeoHVertexCount(is.doc, b), 0);
}

TEST(FbxImportSkin, ChainsUnderAGroupNonBonesOutWeightsNormalised) {
  ImportScene is;
  RigFile rf;
  // Group is not a bone, but it is the nearest common ancestor of A and C, so it must survive as
  // the root while Mid, also not a bone, is taken out.
  FbxNode* group = rf.Node("Group", nullptr, false, FbxDouble3(0, 0, 0));
  FbxNode* a = rf.Node("A", group, true, FbxDouble3(1, 0, 0));
  FbxNode* mid = rf.Node("Mid", a, false, FbxDouble3(0, 1, 0));
  FbxNode* b = rf.Node("B", mid, true, FbxDouble3(0, 0, 1));
  FbxNode* c = rf.Node("C", group, true, FbxDouble3(-1, 0, 0));
  (void)mid;
  rf.Mesh();
  // The mesh has points 0 to 3, so 7 and -3 must be dropped and counted, leaving the weights at
  // points 0 and 1 unaffected.
  rf.Cluster(a, {{0, 0.2}, {1, 1}, {7, 1}, {-3, 1}});  // two indexes outside the mesh
  rf.Cluster(b, {{0, 0.6}});
  rf.Cluster(c, {{2, 0.5}});
  const std::string file = is.dir.File("chains.fbx");
  ASSERT_TRUE(rf.Write(file));
  ASSERT_EQ(is.Import(file, "$22;w"), 1) << is.Log();
  const std::string log = is.Log();
  const int32_t m = MeshRow(is.doc), g = is.ObjectNamed("Group"), oa = is.ObjectNamed("A"),
                ob = is.ObjectNamed("B"), oc = is.ObjectNamed("C"), om = is.ObjectNamed("Delete_Mid");
  ASSERT_GE(m, 0);
  ASSERT_TRUE(g >= 0 && oa >= 0 && ob >= 0 && oc >= 0) << log;
  ASSERT_GE(om, 0) << "the non-bone between two bones is renamed\n" << log;
  EXPECT_NE(log.find("'Group' is the root"), std::string::npos) << log;
  EXPECT_NE(log.find("*** 2 cluster entries name control points outside the mesh, skipped"), std::string::npos)
      << log;
  // In the file B hangs under Mid. After the import B is attached straight to A, and Mid is left
  // without a parent.
  EXPECT_EQ(GetGeoHParent(is.doc, ob), oa);
  EXPECT_EQ(GetGeoHParent(is.doc, om), -1);
  EXPECT_EQ(GetGeoHParent(is.doc, oa), g);
  EXPECT_EQ(GetGeoHParent(is.doc, oc), g);
  EXPECT_EQ(GetGeoHParent(is.doc, g), -1);
  EXPECT_EQ(is.doc.GetInt(A_MESH, m, MESH_PARENT), g);
  // 0.2 and 0.6 give 0.25 and 0.75; a lone 0.5 gives 1; the unnamed point
  // is the root's alone.
  struct Want {
    int32_t joint;
    int cp;
    float w;
  };
  // The zero rows cover both a point no cluster names and a point that belongs to other joints.
  // They also prove the vertex exists, since WeightAt would give -1 otherwise.
  for (const Want& w : {Want{oa, 0, 0.25f}, Want{ob, 0, 0.75f}, Want{oa, 1, 1}, Want{oc, 2, 1}, Want{oa, 3, 0},
                        Want{ob, 3, 0}, Want{oc, 3, 0}, Want{oc, 0, 0}})
    EXPECT_NEAR(WeightAt(is.doc, w.joint, m, w.cp), w.w, 1e-6) << Name(is.doc, w.joint) << " at " << w.cp;
  // Pivots from the bind poses: B relative to A is A's bone-to-bone offset
  // (0, 1, 1) in the file, (0, -1, 1) inside.
  const Transform pb = GetGeoHPivot(is.doc, ob);
  // Row 3 of the matrix is the translation. The bind poses put B at (1, 1, 1) and A at (1, 0, 0),
  // so Mid's offset has to be carried into B's pivot; B's local translation (0, 0, 1) alone would
  // lose it.
  EXPECT_NEAR(pb.m[3][0], 0, 1e-9);
  EXPECT_NEAR(pb.m[3][1], -1, 1e-9);
  EXPECT_NEAR(pb.m[3][2], 1, 1e-9);
}

TEST(FbxImportSkin, RigKeyModesAndAdditiveClusters) {
  struct Case {
    const char* options;
    // A value of -1 stands for one key on every frame of the shot, as the frame count is known
    // only after the import.
    int keys;  // per channel of the bone
    bool additive;
  };
  for (const Case& c : {Case{"$54;w", 0, false}, Case{"$54;w$1;k", 1, false}, Case{"$54;w$4;k", -1, false},
                        Case{"$54;w$9;k", 0, false}, Case{"$54;w", 0, true}}) {
    SCOPED_TRACE(c.options);
    ImportScene is;
    RigFile rf;
    FbxNode* root = rf.Node("Root", nullptr, true, FbxDouble3(0, 0, 0));
    FbxNode* tip = rf.Node("Tip", root, true, FbxDouble3(0, 1, 0));
    rf.Span(0, 10);
    rf.Mesh();
    rf.Cluster(root, {{0, 1}});
    rf.Cluster(tip, {{1, 1}}, c.additive ? FbxCluster::eAdditive : FbxCluster::eNormalize);
    const std::string file = is.dir.File("keys.fbx");
    ASSERT_TRUE(rf.Write(file));
    ASSERT_EQ(is.Import(file, c.options), 1) << is.Log();
    const int32_t t = is.ObjectNamed("Tip"), m = MeshRow(is.doc);
    ASSERT_GE(t, 0);
    const int32_t shot = is.doc.GetInt(A_OBJECT, t, OBJ_SHOT);
    // Both ends of the shot are included, hence the added 1.
    const int32_t frames = is.doc.GetInt(A_SHOT, shot, SHOT_END) - is.doc.GetInt(A_SHOT, shot, SHOT_START) + 1;
    // With a single frame, one key per channel and one key per frame would look the same.
    ASSERT_GT(frames, 5);
    const int want = c.keys < 0 ? frames : c.keys;
    const int32_t first = is.doc.GetInt(A_SHOT, shot, SHOT_START);
    for (int32_t ch = 0; ch < 6; ++ch) {
      int n = 0;
      // A negative result means no key at that frame, so the comparison adds 0 or 1 and n ends as
      // the number of keyed frames.
      for (int32_t f = first; f < first + frames; ++f) n += FindGeoHChannelKey(is.doc, t, ch, f) >= 0;
      EXPECT_EQ(n, want) << "channel " << ch;
    }
    // The options are compared as strings because comparing the char pointers would compare
    // addresses.
    if (std::string(c.options) == "$54;w$9;k")
      EXPECT_NE(is.Log().find("*** Rig key mode 9 unknown, no pose keys set"), std::string::npos) << is.Log();
    if (c.additive) {
      // The tip's cluster is added second, so the message counts clusters from 1. The additive
      // cluster still yields an object for its bone but contributes no weight.
      EXPECT_NE(is.Log().find("*** Cluster 2: Link mode is eAdditive"), std::string::npos) << is.Log();
      EXPECT_EQ(is.doc.GetInt(A_OBJECT, t, OBJ_SOLVEMD), 10);
      EXPECT_EQ(WeightAt(is.doc, t, m, 1), 0);
    } else {
      EXPECT_NEAR(WeightAt(is.doc, t, m, 1), 1, 1e-6);
    }
  }
}

// The imported rig exported again: one cluster per joint, each control point
// weighted as imported: normalised per vertex (a lone 0.5 gives 1), the
// root taking the point no bone names.
TEST(FbxExportSkin, ClustersCarryTheJointWeights) {
  ImportScene is;
  RigFile rf;
  FbxNode* group = rf.Node("Group", nullptr, false, FbxDouble3(0, 0, 0));
  FbxNode* a = rf.Node("A", group, true, FbxDouble3(1, 0, 0));
  FbxNode* b = rf.Node("B", a, true, FbxDouble3(0, 0, 1));
  FbxNode* c = rf.Node("C", group, true, FbxDouble3(-1, 0, 0));
  rf.Mesh();
  rf.Cluster(a, {{0, 0.2}, {1, 1}});
  rf.Cluster(b, {{0, 0.6}});
  rf.Cluster(c, {{2, 0.5}});
  const std::string file = is.dir.File("rig.fbx"), out = is.dir.File("again.fbx");
  ASSERT_TRUE(rf.Write(file));
  ASSERT_EQ(is.Import(file, "$22;w"), 1) << is.Log();
  // Checked before the export so that a failed import of the skin is not mistaken for an export
  // error.
  ASSERT_TRUE(zv::IsMeshGeoHSkinned(is.doc, MeshRow(is.doc)));
  ASSERT_EQ(ExportFBX(is.doc, out.c_str(), "$3;po"), 1);
  ReadBack rb(out);
  ASSERT_TRUE(rb.ok);
  FbxNode* n = rb.Node("Skin");
  ASSERT_TRUE(n && n->GetMesh());
  ASSERT_EQ(n->GetMesh()->GetDeformerCount(FbxDeformer::eSkin), 1);
  auto* skin = static_cast<FbxSkin*>(n->GetMesh()->GetDeformer(0, FbxDeformer::eSkin));
  std::map<std::string, std::map<int, double>> got;
  for (int k = 0; k < skin->GetClusterCount(); ++k) {
    FbxCluster* cl = skin->GetCluster(k);
    ASSERT_TRUE(cl->GetLink());
    // The clusters were written as eNormalize and come back as eTotalOne, which fits weights that
    // already add up to 1 at each point, such as 0.25 and 0.75 at point 0.
    EXPECT_EQ(cl->GetLinkMode(), FbxCluster::eTotalOne);
    // Indexing creates the entry even for a cluster without points, so the later size check counts
    // every linked joint. Adding up the weights below makes a point listed twice show as too large
    // a value.
    auto& w = got[cl->GetLink()->GetName()];
    for (int i = 0; i < cl->GetControlPointIndicesCount(); ++i)
      w[cl->GetControlPointIndices()[i]] += cl->GetControlPointWeights()[i];
  }
  const std::map<std::string, std::map<int, double>> want = {
      {"Group", {{3, 1}}}, {"A", {{0, 0.25}, {1, 1}}}, {"B", {{0, 0.75}}}, {"C", {{2, 1}}}};
  ASSERT_EQ(got.size(), want.size());
  for (const auto& [joint, w] : want) {
    ASSERT_EQ(got.count(joint), 1u) << joint;
    // Equal sizes rule out extra points, such as entries written with zero weight, which the loop
    // over the wanted points would not notice.
    ASSERT_EQ(got.at(joint).size(), w.size()) << joint;
    for (const auto& [cp, x] : w) EXPECT_NEAR(got.at(joint).at(cp), x, 1e-6) << joint << " at " << cp;
  }
}
