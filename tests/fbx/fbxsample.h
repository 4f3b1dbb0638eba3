// A sample document for the FBX tests: an animated camera with a focal-length
// curve, a textured Phong mesh with normals and two UV sets, a null, a marker
// and a two-bone skeleton skinning a second mesh. Values are chosen so that
// single-precision keys hold them exactly where the tests need it.
#pragma once

#include <cmath>
#include <string>

#include "fbx/fbxscene.h"

namespace fbxtest {

using namespace zv::fbx;

// Both ends are inclusive. BuildSample keys every curve from frame 1 to frame 5 and sets the
// timeline and take spans from the same two constants, and the tests loop over them to compute
// expected values, so a changed range follows through everywhere.
constexpr int kFirst = 1, kLast = 5;  // keyed frames at 24 frames per second

// Camera translation and rotation at frame f (degrees) and focal length (mm).
inline FbxDouble3 CamT(int f) { return FbxDouble3(10.0 + 2.5 * f, 20.0 - 0.5 * f * f, 30.0 + 0.25 * f); }
// The Z angle runs from 174 at frame 1 to 190 at frame 5, so it crosses 180 and a reader that
// wraps angles would change the stored keys.
inline FbxDouble3 CamR(int f) { return FbxDouble3(5.0 * f, -15.0 + 3.0 * f, 170.0 + 4.0 * f); }
inline double CamFocal(int f) { return 30.0 + 2.0 * f; }

// Adds one linear key. KeyAdd returns the index of the new key and KeySet then fills that slot, so
// the two calls must stay in this order.
inline void Key(FbxAnimCurve* c, int f, double v) {
  FbxTime t;
  t.SetFrame(f, FbxTime::eFrames24);
  const int k = c->KeyAdd(t);
  // Keys hold single precision. The narrowing here is why tests compare evaluated keys with
  // double(float(x)) and not with x itself.
  c->KeySet(k, t, float(v), FbxAnimCurveDef::eInterpolationLinear, FbxAnimCurveDef::eTangentAuto, 0, 0,
            FbxAnimCurveDef::eWeightedNone, 1.0f / 3, 1.0f / 3, 0, 0);
}

// A unit cube of 8 control points and 6 quads with per-corner normals and two UV sets.
inline FbxMesh* Cube(FbxScene* scene, const char* name, double size) {
  FbxMesh* m = FbxMesh::Create(scene, name);
  // The point array has to be sized before the loop writes through GetControlPoints().
  m->InitControlPoints(8);
  // Bits 0, 1 and 2 of k pick the sign of x, y and z, and size is half the edge length. With size
  // 1.5, k = 5 (binary 101) gives (1.5, -1.5, 1.625); the extra 0.125 moves the cube off centre
  // along z.
  for (int k = 0; k < 8; ++k)
    m->GetControlPoints()[k] = FbxVector4((k & 1 ? 1 : -1) * size, (k & 2 ? 1 : -1) * size, (k & 4 ? 1 : -1) * size + 0.125);
  // Corners run counter-clockwise seen from outside, so each winding agrees with the normal in the
  // same row below. Face 0 goes 0, 2, 3: edge +y then edge +x, whose cross product is -z.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  const double normals[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
  if (!m->GetLayer(0)) m->CreateLayer();
  // Direct mode by polygon vertex means one normal per corner, matched purely by position: the
  // loop must add them in the order the corners are added, 24 in all.
  FbxLayerElementNormal* n = FbxLayerElementNormal::Create(m, "");
  n->SetMappingMode(FbxLayerElement::eByPolygonVertex);
  n->SetReferenceMode(FbxLayerElement::eDirect);
  // The set names come from the mesh name, so "Box" gives "Box_UVDiff", the text BuildSample must
  // repeat in the texture's UVSet.
  FbxLayerElementUV* uv0 = FbxLayerElementUV::Create(m, (std::string(name) + "_UVDiff").c_str());
  FbxLayerElementUV* uv1 = FbxLayerElementUV::Create(m, (std::string(name) + "_UVEmit").c_str());
  for (FbxLayerElementUV* u : {uv0, uv1}) {
    u->SetMappingMode(FbxLayerElement::eByPolygonVertex);
    u->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  }
  for (int f = 0; f < 6; ++f) {
    m->BeginPolygon(-1, -1, -1, false);
    for (int k = 0; k < 4; ++k) {
      m->AddPolygon(faces[f][k]);
      n->GetDirectArray().Add(FbxVector4(normals[f][0], normals[f][1], normals[f][2], 1));
      uv0->GetDirectArray().Add(FbxVector2(0.125 * k + 0.0625 * f, 0.25 * (k & 1)));
      // Each corner points at its own entry, for example face 2, corner 3 at 11, so the index
      // array is the identity and no UV is shared between corners.
      uv0->GetIndexArray().Add(4 * f + k);
      uv1->GetDirectArray().Add(FbxVector2(1.0 - 0.125 * k, 0.5 + 0.03125 * f));
      uv1->GetIndexArray().Add(4 * f + k);
    }
    m->EndPolygon();
  }
  m->GetLayer(0)->SetNormals(n);
  m->GetLayer(0)->SetUVs(uv0, FbxLayerElement::eTextureDiffuse);
  m->GetLayer(0)->SetUVs(uv1, FbxLayerElement::eTextureEmissive);
  // Edges are derived from the polygons, so this comes after the last EndPolygon.
  // ExpectSameDocument compares the resulting edge array.
  m->BuildMeshEdgeArray();
  return m;
}

// Fills an empty scene. It also sets the static global time mode, which outlives the scene. The
// texture path is only stored as a name here; nothing in this function opens the file.
inline void BuildSample(FbxScene* scene, const std::string& texturePath) {
  FbxTime::SetGlobalTimeMode(FbxTime::eFrames24);
  FbxGlobalSettings& gs = scene->GetGlobalSettings();
  gs.SetTimeMode(FbxTime::eFrames24);
  gs.SetCustomFrameRate(24.0);
  FbxTime a, b;
  a.SetFrame(kFirst, FbxTime::eFrames24);
  b.SetFrame(kLast, FbxTime::eFrames24);
  gs.SetTimelineDefaultTimeSpan(FbxTimeSpan(a, b));
  FbxAnimStack* stack = FbxAnimStack::Create(scene, "Take 001");
  FbxAnimLayer* layer = FbxAnimLayer::Create(scene, "Base Layer");
  stack->AddMember(layer);
  stack->SetLocalTimeSpan(FbxTimeSpan(a, b));
  stack->SetReferenceTimeSpan(FbxTimeSpan(a, b));
  // The active stack is named by text, so this must match the name given to FbxAnimStack::Create
  // above.
  scene->ActiveAnimStackName.Set("Take 001");
  gs.SetDefaultCamera("Camera01");
  FbxDocumentInfo* info = FbxDocumentInfo::Create(scene, "SceneInfo");
  info->Original_ApplicationName.Set("Zentrovue");
  scene->SetDocumentInfo(info);
  FbxNode* root = scene->GetRootNode();

  // Camera with translation, rotation (ZXY order) and focal-length curves.
  FbxCamera* cam = FbxCamera::Create(scene, "Camera01");
  cam->SetAspect(FbxCamera::eFixedResolution, 1920, 1080);
  cam->SetApertureMode(FbxCamera::eFocalLength);
  cam->SetApertureFormat(FbxCamera::eCustomAperture);
  // Apertures are in inches, hence the division by 25.4. The film is 36 by 20.25 mm, a ratio of
  // 16:9 like the 1920 by 1080 resolution.
  cam->SetApertureWidth(36.0 / 25.4);
  cam->SetApertureHeight(20.25 / 25.4);
  cam->FocalLength.Set(CamFocal(kFirst));
  // In focal-length mode this derives the field of view from the focal length and film size, so it
  // has to follow the aperture and FocalLength settings.
  cam->SyncLens();
  FbxNode* cn = FbxNode::Create(scene, "Camera01");
  cn->SetNodeAttribute(cam);
  root->AddChild(cn);
  cn->RotationOrder.Set(int(eEulerZXY));
  cn->RotationActive.Set(true);
  // The static values equal the first key, so the node has the same pose at frame 1 with or
  // without its curves.
  cn->LclTranslation.Set(CamT(kFirst));
  cn->LclRotation.Set(CamR(kFirst));
  FbxAnimCurve* tc[3];
  FbxAnimCurve* rc[3];
  const char* xyz[3] = {"X", "Y", "Z"};
  for (int k = 0; k < 3; ++k) {
    // The last argument asks for the curve to be created when the channel has none, so each axis
    // gets its own curve on this layer.
    tc[k] = cn->LclTranslation.GetCurve(layer, "Lcl Translation", xyz[k], true);
    rc[k] = cn->LclRotation.GetCurve(layer, "Lcl Rotation", xyz[k], true);
  }
  FbxAnimCurve* fc = cam->FocalLength.GetCurve(layer, "FocalLength", nullptr, true);
  for (int f = kFirst; f <= kLast; ++f) {
    for (int k = 0; k < 3; ++k) {
      Key(tc[k], f, CamT(f)[k]);
      Key(rc[k], f, CamR(f)[k]);
    }
    Key(fc, f, CamFocal(f));
  }

  // A null holding a textured mesh, and a marker.
  FbxNode* nul = FbxNode::Create(scene, "Holder");
  nul->SetNodeAttribute(FbxNull::Create(scene, "Holder"));
  nul->LclTranslation.Set(FbxDouble3(1, 2, 3));
  nul->LclRotation.Set(FbxDouble3(0, 90, 0));
  nul->LclScaling.Set(FbxDouble3(2, 2, 2));
  root->AddChild(nul);
  FbxNode* mn = FbxNode::Create(scene, "Box");
  FbxMesh* box = Cube(scene, "Box", 1.5);
  mn->SetNodeAttribute(box);
  mn->LclTranslation.Set(FbxDouble3(0.5, -0.25, 4));
  mn->LclRotation.Set(FbxDouble3(10, 20, 30));
  mn->SetShadingMode(FbxNode::eFullShading);
  nul->AddChild(mn);
  FbxSurfacePhong* mat = FbxSurfacePhong::Create(scene, "BoxMaterial");
  mat->Diffuse.Set(FbxDouble3(1, 1, 1));
  mat->Specular.Set(FbxDouble3(0, 0, 0));
  FbxLayerElementMaterial* me = FbxLayerElementMaterial::Create(box, "BoxMaterial");
  me->SetMappingMode(FbxLayerElement::eAllSame);
  me->SetReferenceMode(FbxLayerElement::eIndexToDirect);
  // The single index 0 selects the first material of the node for all polygons, which is the one
  // AddMaterial attaches below.
  me->GetIndexArray().Add(0);
  box->GetLayer(0)->SetMaterials(me);
  mn->AddMaterial(mat);
  FbxFileTexture* tex = FbxFileTexture::Create(scene, "BoxDiffTexture");
  tex->SetFileName(texturePath.c_str());
  tex->SetTextureUse(FbxTexture::eStandard);
  tex->SetMappingType(FbxTexture::eUV);
  tex->SetMaterialUse(FbxFileTexture::eModelMaterial);
  // The texture finds its coordinates by name: this is the diffuse set that Cube made for the mesh
  // called "Box".
  tex->UVSet.Set("Box_UVDiff");
  FbxVideo* vid = FbxVideo::Create(scene, "BoxDiffTexture");
  vid->SetFileName(texturePath.c_str());
  tex->video = vid;
  // The connection sits on the Diffuse property and not on the material as a whole; the round-trip
  // test counts such sources per property.
  mat->Diffuse.ConnectSrcObject(tex);

  FbxNode* mk = FbxNode::Create(scene, "Tracker01");
  FbxMarker* marker = FbxMarker::Create(scene, "Tracker01");
  marker->SetType(FbxMarker::eStandard);
  mk->SetNodeAttribute(marker);
  mk->LclTranslation.Set(FbxDouble3(-7, 8, -9));
  root->AddChild(mk);

  // Two bones, and a mesh whose 8 points they share by weight.
  FbxNode* rig = FbxNode::Create(scene, "Rig");
  rig->SetNodeAttribute(FbxNull::Create(scene, "Rig"));
  root->AddChild(rig);
  FbxNode* b0 = FbxNode::Create(scene, "Bone0");
  FbxSkeleton* s0 = FbxSkeleton::Create(scene, "Bone0");
  s0->SetSkeletonType(FbxSkeleton::eLimbNode);
  b0->SetNodeAttribute(s0);
  b0->LclTranslation.Set(FbxDouble3(0, 0, 0));
  rig->AddChild(b0);
  FbxNode* b1 = FbxNode::Create(scene, "Bone1");
  FbxSkeleton* s1 = FbxSkeleton::Create(scene, "Bone1");
  s1->SetSkeletonType(FbxSkeleton::eLimbNode);
  b1->SetNodeAttribute(s1);
  b1->LclTranslation.Set(FbxDouble3(0, 3, 0));
  b0->AddChild(b1);
  FbxNode* sn = FbxNode::Create(scene, "Skinned");
  FbxMesh* sm = Cube(scene, "Skinned", 1.0);
  sn->SetNodeAttribute(sm);
  root->AddChild(sn);
  FbxSkin* skin = FbxSkin::Create(scene, "SkinnedSkin");
  skin->SetSkinningType(FbxSkin::eLinear);
  for (FbxNode* bone : {b0, b1}) {
    FbxCluster* c = FbxCluster::Create(scene, bone->GetName());
    c->SetLink(bone);
    c->SetLinkMode(FbxCluster::eNormalize);
    for (int k = 0; k < 8; ++k) {
      // The two weights of a point sum to 1: point 0 has 0.25 and 0.75, point 7 has 0.6875 and
      // 0.3125. All are exact in binary, so they can be compared with plain equality.
      const double w = bone == b0 ? 0.25 + 0.0625 * k : 0.75 - 0.0625 * k;
      c->AddControlPointIndex(k, w);
    }
    // Bind matrices are captured from the finished hierarchy. Evaluated before AddChild, a bone
    // would lack its parents' part; here Bone1 binds at (0, 3, 0) and the mesh at the identity.
    c->SetTransformMatrix(sn->EvaluateGlobalTransform());
    c->SetTransformLinkMatrix(bone->EvaluateGlobalTransform());
    skin->AddCluster(c);
  }
  sm->AddDeformer(skin);
}

}  // namespace fbxtest
