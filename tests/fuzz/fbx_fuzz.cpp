// Fuzz target for the FBX reader: each input is read from memory under a
// memory cap. A refusal must say why; a document that reads is walked: every
// node's global matrix at its take's ends, every polygon corner, layer
// element and skin cluster, every curve evaluated.
//
// Built with FBX_FUZZ_SEEDS it is instead a small program that writes the
// sample document in binary 7.4, 7.5 and ASCII into the folder named by its
// argument (the run script adds files written by the peers).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fbx/fbxsample.h"
#include "fbx/fbxscene.h"

using namespace zv::fbx;

#ifndef FBX_FUZZ_SEEDS

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FbxManager* manager = FbxManager::Create();
  FbxScene* scene = FbxScene::Create(manager, "fuzz");
  FbxImporter* imp = FbxImporter::Create(manager, "");
  imp->SetMemoryCap(uint64_t(128) << 20);
  const bool ok = imp->ImportFromMemory(scene, data, size);
  if (!ok && std::string(imp->GetStatus().GetErrorString()).empty()) std::abort();  // every refusal says why
  imp->Destroy();
  if (ok) {
    FbxTime a, b;
    if (FbxAnimStack* s = scene->GetCurrentAnimationStack()) {
      a = s->GetLocalTimeSpan().GetStart();
      b = s->GetLocalTimeSpan().GetStop();
    }
    double sink = 0;
    for (const auto& o : scene->Objects()) {
      if (auto* n = dynamic_cast<FbxNode*>(o.get())) {
        sink += n->EvaluateGlobalTransform(a).Get(3, 0) + n->EvaluateGlobalTransform(b).Get(3, 1);
        if (FbxMesh* m = n->GetMesh()) {
          for (int p = 0; p < m->GetPolygonCount(); ++p)
            for (int k = 0; k < m->GetPolygonSize(p); ++k) {
              const int v = m->GetPolygonVertex(p, k);
              if (v < -1 || v >= m->GetControlPointsCount()) std::abort();
              if (v >= 0) sink += m->GetControlPointAt(v)[0];
            }
          for (int e = 0; e < m->GetElementUVCount(); ++e) {
            FbxLayerElementUV* uv = m->GetElementUV(e);
            for (int k = 0; k < uv->GetIndexArray().GetCount(); ++k) sink += uv->GetDirectArray()[uv->GetIndexArray()[k]][0];
          }
          for (int e = 0; e < m->GetElementNormalCount(); ++e)
            for (int k = 0; k < m->GetPolygonVertexCount(); ++k) sink += m->GetElementNormal(e)->GetDirectArray()[k][2];
          for (int d = 0; d < m->GetDeformerCount(FbxDeformer::eSkin); ++d) {
            auto* skin = static_cast<FbxSkin*>(m->GetDeformer(d, FbxDeformer::eSkin));
            for (int c = 0; c < skin->GetClusterCount(); ++c) {
              FbxCluster* cl = skin->GetCluster(c);
              for (int k = 0; k < cl->GetControlPointIndicesCount(); ++k) sink += cl->GetControlPointWeights()[k];
              if (cl->GetLink()) sink += cl->GetLink()->EvaluateGlobalTransform().Get(0, 0);
            }
          }
        }
        if (FbxCamera* c = n->GetCamera()) sink += c->FocalLength.EvaluateValue(b) + c->FieldOfView.EvaluateValue(a);
      } else if (auto* c = dynamic_cast<FbxAnimCurve*>(o.get())) {
        sink += c->Evaluate(a) + c->Evaluate(b);
      }
    }
    if (sink == 12345.678) std::printf("%g\n", sink);  // keeps the walk
  }
  scene->Destroy();
  return 0;
}

#else

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  FbxScene* scene = FbxScene::Create(FbxManager::Create(), "Zentrovue Scene");
  fbxtest::BuildSample(scene, dir + "/tex.png");
  struct {
    const char* name;
    int format;
    const char* version;
  } forms[] = {{"ours74.fbx", 0, "FBX201400"}, {"ours75.fbx", 0, "FBX202000"}, {"oursascii.fbx", 1, nullptr}};
  for (const auto& f : forms) {
    FbxExporter* e = FbxExporter::Create(FbxManager::Create(), "");
    const bool ok = e->Initialize((dir + "/" + f.name).c_str(), f.format) && (!f.version || e->SetFileExportVersion(f.version)) &&
                    e->Export(scene);
    if (!ok) std::fprintf(stderr, "%s: %s\n", f.name, e->GetStatus().GetErrorString());
    e->Destroy();
    if (!ok) return 1;
  }
  scene->Destroy();
  return 0;
}

#endif
