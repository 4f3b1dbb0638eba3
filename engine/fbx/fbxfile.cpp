// The exporter and importer: the document model to and from the record tree.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <unordered_map>

#include "fbx/fbxscene.h"
#include "fbx/fbxtree.h"
#include "foundation/safefile.h"

namespace zv::fbx {

namespace {

// Names carry a shorter class than the record does for the animation kinds. A cluster is
// recognised by its type, since its class alone does not set it apart from a skin.
const char* NameClass(const FbxObject* o) {
  const std::string c = o->FileClass();
  if (c == "AnimationStack") return "AnimStack";
  if (c == "AnimationLayer") return "AnimLayer";
  if (c == "AnimationCurveNode") return "AnimCurveNode";
  if (c == "AnimationCurve") return "AnimCurve";
  if (dynamic_cast<const FbxCluster*>(o)) return "SubDeformer";
  return o->FileClass();
}

// The separator holds a zero byte, so its length is given explicitly; a plain literal would end up
// empty. A node named Cube becomes "Cube", 0, 1, "Model".
std::string FileName(const FbxObject* o) { return std::string(o->GetName()) + std::string("\0\1", 2) + NameClass(o); }

// "Name\0\1Class" (binary) or "Class::Name" (ASCII) to the name.
std::string PlainName(const std::string& s) {
  // The two forms have the name on opposite sides: the text before the zero-one pair, but the text
  // after "::", so "Model::Cube" gives "Cube". A string with neither is taken whole.
  const size_t sep = s.find(std::string("\0\1", 2));
  if (sep != std::string::npos) return s.substr(0, sep);
  const size_t cc = s.find("::");
  if (cc != std::string::npos) return s.substr(cc + 2);
  return s;
}

// Chooses the stored type of a property's numbers from its declared type: 32-bit, 64-bit, or
// double for whatever is not listed, such as colours and vectors.
char ValueTypeOf(const std::string& type) {
  if (type == "int" || type == "Integer" || type == "enum" || type == "bool") return 'I';
  if (type == "KTime" || type == "ULongLong") return 'L';
  return 'D';
}

// Goes through the Safe helpers because a plain cast of a double outside the integer's range is
// undefined in C++.
FileValue Num(char t, double v) {
  if (t == 'I') return FileValue::Int32(SafeInt32(v));
  if (t == 'L') return FileValue::Int(SafeInt(v));
  return FileValue::Dbl(v);
}

// Writes one P record per property: name, type, label and flags, then the values. ReadProps counts
// on values starting at index 4. Several callers append more records through kids.back(), so the
// block must still be the last child when they do.
void PutProps(FileRecord& r, const FbxObject* o) {
  FileRecord& p = r.Kid("Properties70");
  for (const auto& d : o->Properties()) {
    FileRecord& e = p.Kid("P");
    e.Add(FileValue::Text(d->name)).Add(FileValue::Text(d->type)).Add(FileValue::Text(d->label)).Add(FileValue::Text(d->flags));
    if (d->isText) {
      e.Add(FileValue::Text(d->text));
      continue;
    }
    const char t = ValueTypeOf(d->type);
    for (double v : d->num) e.Add(Num(t, v));
  }
}

FileValue ArrD(std::vector<double> v) { FileValue x; x.type = 'd'; x.ad = std::move(v); return x; }
FileValue ArrF(std::vector<float> v) { FileValue x; x.type = 'f'; x.af = std::move(v); return x; }
FileValue ArrI(std::vector<int32_t> v) { FileValue x; x.type = 'i'; x.ai = std::move(v); return x; }
FileValue ArrL(std::vector<int64_t> v) { FileValue x; x.type = 'l'; x.al = std::move(v); return x; }

const char* MappingName(FbxLayerElement::EMappingMode m) {
  switch (m) {
    // "ByVertice" is the spelling the format uses; MappingOf also accepts two other spellings for
    // the same mode.
    case FbxLayerElement::eByControlPoint: return "ByVertice";
    case FbxLayerElement::eByPolygonVertex: return "ByPolygonVertex";
    case FbxLayerElement::eByPolygon: return "ByPolygon";
    case FbxLayerElement::eByEdge: return "ByEdge";
    case FbxLayerElement::eAllSame: return "AllSame";
    default: return "NoMappingInformation";
  }
}
FbxLayerElement::EMappingMode MappingOf(const std::string& s) {
  if (s == "ByVertice" || s == "ByVertex" || s == "ByControlPoint") return FbxLayerElement::eByControlPoint;
  if (s == "ByPolygonVertex") return FbxLayerElement::eByPolygonVertex;
  if (s == "ByPolygon") return FbxLayerElement::eByPolygon;
  if (s == "ByEdge") return FbxLayerElement::eByEdge;
  if (s == "AllSame") return FbxLayerElement::eAllSame;
  return FbxLayerElement::eNone;
}
const char* ReferenceName(FbxLayerElement::EReferenceMode r) {
  return r == FbxLayerElement::eDirect ? "Direct" : r == FbxLayerElement::eIndex ? "Index" : "IndexToDirect";
}
FbxLayerElement::EReferenceMode ReferenceOf(const std::string& s) {
  if (s == "Direct") return FbxLayerElement::eDirect;
  if (s == "Index") return FbxLayerElement::eIndex;
  // Missing or unknown text is read as IndexToDirect.
  return FbxLayerElement::eIndexToDirect;
}

// Writes the head shared by the layer elements. The index counts elements of the same kind within
// the mesh, and the Layer records refer to it as TypedIndex.
FileRecord& Element(FileRecord& g, const char* name, int index, const FbxLayerElement& e) {
  FileRecord& r = g.Kid(name);
  r.Add(FileValue::Int32(index));
  r.Kid("Version").Add(FileValue::Int32(101));
  r.Kid("Name").Add(FileValue::Text(e.GetName()));
  r.Kid("MappingInformationType").Add(FileValue::Text(MappingName(e.GetMappingMode())));
  r.Kid("ReferenceInformationType").Add(FileValue::Text(ReferenceName(e.GetReferenceMode())));
  return r;
}

std::vector<int32_t> Ints(const std::vector<int>& v) { return std::vector<int32_t>(v.begin(), v.end()); }

void PutMesh(FileRecord& r, const FbxMesh* m) {
  // The const is cast away only to reach accessors for the index arrays; the mesh is not changed.
  auto* mesh = const_cast<FbxMesh*>(m);
  r.Kid("GeometryVersion").Add(FileValue::Int32(124));
  std::vector<double> v;
  v.reserve(size_t(m->GetControlPointsCount()) * 3);
  for (int k = 0; k < m->GetControlPointsCount(); ++k) {
    const FbxVector4 p = m->GetControlPointAt(k);
    v.insert(v.end(), {p[0], p[1], p[2]});
  }
  r.Kid("Vertices").Add(ArrD(std::move(v)));
  std::vector<int32_t> pvi = Ints(mesh->Indices());
  for (int p = 0; p < m->GetPolygonCount(); ++p) {
    const int last = mesh->Starts()[size_t(p)] + m->GetPolygonSize(p) - 1;
    // The last corner of a polygon is stored as -x - 1, which marks the end without a separate
    // size list. A triangle 0, 1, 2 becomes 0, 1, -3. The extra 1 is needed because corner 0 could
    // not be marked by a sign alone.
    pvi[size_t(last)] = -pvi[size_t(last)] - 1;
  }
  r.Kid("PolygonVertexIndex").Add(ArrI(std::move(pvi)));
  if (!mesh->Edges().empty()) r.Kid("Edges").Add(ArrI(Ints(mesh->Edges())));
  // Remembers which element belongs to which layer, since the Layer records are written after the
  // elements.
  struct Ref { const char* type; int index; };
  std::vector<std::vector<Ref>> layers(size_t(std::max(1, m->GetLayerCount())));
  // Elements are numbered separately per kind, so the first normals and the first UV set are both
  // number 0.
  int nNormals = 0, nUVs = 0, nMaterials = 0;
  for (int l = 0; l < m->GetLayerCount(); ++l) {
    const FbxLayer* layer = m->GetLayer(l);
    if (const FbxLayerElementNormal* n = layer->GetNormals()) {
      FileRecord& e = Element(r, "LayerElementNormal", nNormals, *n);
      std::vector<double> d, w;
      for (const FbxVector4& x : n->GetDirectArray().Data()) {
        d.insert(d.end(), {x[0], x[1], x[2]});
        // The fourth component has its own array beside the xyz triples; ReadMesh joins them
        // again.
        w.push_back(x[3]);
      }
      e.Kid("Normals").Add(ArrD(std::move(d)));
      e.Kid("NormalsW").Add(ArrD(std::move(w)));
      // Directly referenced data needs no index array, so one is written for the other modes only.
      if (n->GetReferenceMode() != FbxLayerElement::eDirect) e.Kid("NormalsIndex").Add(ArrI(Ints(n->GetIndexArray().Data())));
      layers[size_t(l)].push_back({"LayerElementNormal", nNormals++});
    }
    if (const FbxLayerElementMaterial* mat = layer->GetMaterials()) {
      FileRecord& e = Element(r, "LayerElementMaterial", nMaterials, *mat);
      e.Kid("Materials").Add(ArrI(Ints(mat->GetIndexArray().Data())));
      layers[size_t(l)].push_back({"LayerElementMaterial", nMaterials++});
    }
  }
  // Every UV set gets a layer of its own: the first shares layer 0.
  int uvLayer = 0;
  for (int l = 0; l < m->GetLayerCount(); ++l)
    for (const auto& u : m->GetLayer(l)->uvs) {
      if (!u.second) continue;
      FileRecord& e = Element(r, "LayerElementUV", nUVs, *u.second);
      std::vector<double> d;
      for (const FbxVector2& x : u.second->GetDirectArray().Data()) d.insert(d.end(), {x[0], x[1]});
      e.Kid("UV").Add(ArrD(std::move(d)));
      if (u.second->GetReferenceMode() != FbxLayerElement::eDirect) e.Kid("UVIndex").Add(ArrI(Ints(u.second->GetIndexArray().Data())));
      // A mesh with one layer and two UV sets grows to two layers here; the second then holds
      // nothing but its UV set.
      if (size_t(uvLayer) >= layers.size()) layers.resize(size_t(uvLayer) + 1);
      layers[size_t(uvLayer++)].push_back({"LayerElementUV", nUVs++});
    }
  for (size_t l = 0; l < layers.size(); ++l) {
    if (layers[l].empty()) continue;
    FileRecord& lr = r.Kid("Layer");
    lr.Add(FileValue::Int32(int32_t(l)));
    lr.Kid("Version").Add(FileValue::Int32(100));
    for (const Ref& x : layers[l]) {
      FileRecord& le = lr.Kid("LayerElement");
      le.Kid("Type").Add(FileValue::Text(x.type));
      le.Kid("TypedIndex").Add(FileValue::Int32(x.index));
    }
  }
}

// Row by row, the order in which ReadMatrix takes the 16 values back.
std::vector<double> MatrixValues(const FbxAMatrix& m) {
  std::vector<double> v;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) v.push_back(m.m[r][c]);
  return v;
}

const uint8_t kFileId[16] = {0x28, 0xb3, 0x2a, 0xeb, 0xb6, 0x24, 0xcc, 0xc2, 0xbf, 0xc8, 0xb0, 0x2a, 0xa9, 0x2b, 0xfc, 0xf1};

// The relative name written for a media file: the one set, else its path from
// the folder of the file being written.
std::string RelativeName(const char* set, const char* file, const std::string& folder) {
  if (set && *set) return set;
  return FbxPathUtils::RelativeMediaPath(folder.c_str(), file);
}

// Builds the file's sections in order. Each object yields a record under Objects and, at the same
// time, its links in a separate Connections record that is added once the objects are done. Folder
// is where the file will lie and serves to make media names relative.
void BuildTree(const FbxScene& scene, FileTree& tree, const std::string& folder) {
  const FbxDateTime now = FbxDateTime::currentDateTimeGMT();
  const std::string creator = "Zentrovue FBX writer";
  FileRecord& h = tree.top.emplace_back("FBXHeaderExtension");
  h.Kid("FBXHeaderVersion").Add(FileValue::Int32(1003));
  h.Kid("FBXVersion").Add(FileValue::Int32(int32_t(tree.version)));
  h.Kid("EncryptionType").Add(FileValue::Int32(0));
  FileRecord& ts = h.Kid("CreationTimeStamp");
  ts.Kid("Version").Add(FileValue::Int32(1000));
  const int parts[7] = {now.year, now.month, now.day, now.hour, now.minute, now.second, now.millisecond};
  const char* names[7] = {"Year", "Month", "Day", "Hour", "Minute", "Second", "Millisecond"};
  for (int k = 0; k < 7; ++k) ts.Kid(names[k]).Add(FileValue::Int32(parts[k]));
  h.Kid("Creator").Add(FileValue::Text(creator));
  if (const FbxDocumentInfo* info = scene.GetDocumentInfo()) {
    FileRecord& si = h.Kid("SceneInfo");
    si.Add(FileValue::Text(std::string("GlobalInfo") + std::string("\0\1", 2) + "SceneInfo")).Add(FileValue::Text("UserData"));
    si.Kid("Type").Add(FileValue::Text("UserData"));
    si.Kid("Version").Add(FileValue::Int32(100));
    PutProps(si, info);
  }
  // The 16 bytes are stored as raw data, and only in the binary form.
  if (!tree.ascii) tree.top.emplace_back("FileId").Add(FileValue::Raw(std::string(reinterpret_cast<const char*>(kFileId), 16)));
  tree.top.emplace_back("CreationTime").Add(FileValue::Text(now.toString()));
  tree.top.emplace_back("Creator").Add(FileValue::Text(creator));

  FileRecord& gs = tree.top.emplace_back("GlobalSettings");
  gs.Kid("Version").Add(FileValue::Int32(1000));
  PutProps(gs, &scene.GetGlobalSettings());
  // The time-code definition as the file's settings carry it.
  {
    // Adds to the property block that PutProps has just written, so nothing may be inserted
    // between the two.
    FileRecord& p = gs.kids.back().Kid("P");
    p.Add(FileValue::Text("TCDefinition")).Add(FileValue::Text("enum")).Add(FileValue::Text("")).Add(FileValue::Text(""));
    p.Add(FileValue::Int32(FbxTime::GetTimeCodeDefinition()));
  }

  FileRecord& docs = tree.top.emplace_back("Documents");
  docs.Kid("Count").Add(FileValue::Int32(1));
  FileRecord& doc = docs.Kid("Document");
  doc.Add(FileValue::Int(scene.GetUniqueID())).Add(FileValue::Text(scene.GetName())).Add(FileValue::Text("Scene"));
  PutProps(doc, &scene);
  doc.Kid("RootNode").Add(FileValue::Int(0));
  tree.top.emplace_back("References");

  const FbxNode* root = scene.GetRootNode();
  // The root node has no record of its own and is known as 0 in connections; Reader::Connect maps
  // 0 back to the scene's root.
  auto idOf = [&](const FbxObject* o) -> int64_t { return o == root ? 0 : o->GetUniqueID(); };
  // The global settings and the document info have sections of their own, and the root exists only
  // as id 0, so none of them appears among the objects.
  auto skip = [&](const FbxObject* o) {
    return o == root || o == &scene.GetGlobalSettings() || o == scene.GetDocumentInfo();
  };

  // Definitions: how many objects of each kind.
  std::vector<std::pair<std::string, int>> counts = {{"GlobalSettings", 1}};
  for (const auto& o : scene.Objects()) {
    if (skip(o.get())) continue;
    const std::string c = o->FileClass();
    // A linear search keeps the kinds in order of first appearance. With three nodes and one mesh
    // the total is 3 + 1 + 1 for the global settings = 5.
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& x) { return x.first == c; });
    if (it == counts.end()) counts.emplace_back(c, 1);
    else ++it->second;
  }
  FileRecord& defs = tree.top.emplace_back("Definitions");
  defs.Kid("Version").Add(FileValue::Int32(100));
  int total = 0;
  for (const auto& c : counts) total += c.second;
  defs.Kid("Count").Add(FileValue::Int32(total));
  for (const auto& c : counts) defs.Kid("ObjectType").Add(FileValue::Text(c.first)).Kid("Count").Add(FileValue::Int32(c.second));

  FileRecord& objs = tree.top.emplace_back("Objects");
  FileRecord conns("Connections");
  // The source is the child or part and the destination its owner; Connect depends on this
  // direction.
  auto oo = [&](const FbxObject* src, const FbxObject* dst) {
    conns.Kid("C").Add(FileValue::Text("OO")).Add(FileValue::Int(idOf(src))).Add(FileValue::Int(idOf(dst)));
  };
  // As above, but the link ends at a named property of the destination.
  auto op = [&](const FbxObject* src, const FbxObject* dst, const std::string& prop) {
    conns.Kid("C").Add(FileValue::Text("OP")).Add(FileValue::Int(idOf(src))).Add(FileValue::Int(idOf(dst))).Add(FileValue::Text(prop));
  };
  // Collected in a pass of its own, so that a link to an object later in the list is still
  // recognised. Links to objects that are not written are left out, as their ids would name
  // nothing in the file.
  std::set<const FbxObject*> written;
  for (const auto& up : scene.Objects()) {
    const FbxObject* o = up.get();
    if (skip(o)) continue;
    written.insert(o);
  }

  for (const auto& up : scene.Objects()) {
    const FbxObject* o = up.get();
    if (skip(o)) continue;
    // The class, id, name and subclass written here are what Read and Make use to create the
    // object again.
    FileRecord& r = objs.Kid(o->FileClass());
    r.Add(FileValue::Int(o->GetUniqueID())).Add(FileValue::Text(FileName(o))).Add(FileValue::Text(o->FileSubClass()));
    if (auto* n = dynamic_cast<const FbxNode*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(232));
      PutProps(r, n);
      r.Kid("Shading").Add(FileValue::Bool(n->GetShadingMode() != FbxNode::eHardShading));
      r.Kid("Culling").Add(FileValue::Text("CullingOff"));
      // The link is written from the child's side, so a node contributes one parent link, in the
      // order of the scene's object list.
      if (n->GetParent()) oo(n, n->GetParent());
      if (n->GetNodeAttribute()) oo(n->GetNodeAttribute(), n);
      // The order matters: the indices in a mesh's material element count the materials in the
      // order they are connected to the node.
      for (int k = 0; k < n->GetMaterialCount(); ++k) oo(n->GetMaterial(k), n);
    } else if (auto* mesh = dynamic_cast<const FbxMesh*>(o)) {
      PutProps(r, mesh);
      PutMesh(r, mesh);
      for (const FbxDeformer* d : mesh->mDeformers) oo(d, mesh);
    } else if (auto* line = dynamic_cast<const FbxLine*>(o)) {
      PutProps(r, line);
      std::vector<double> v;
      for (int k = 0; k < line->GetControlPointsCount(); ++k) {
        const FbxVector4 p = line->GetControlPointAt(k);
        v.insert(v.end(), {p[0], p[1], p[2]});
      }
      r.Kid("GeometryVersion").Add(FileValue::Int32(124));
      r.Kid("Type").Add(FileValue::Text("Line"));
      r.Kid("LineVersion").Add(FileValue::Int32(100));
      r.Kid("Points").Add(ArrD(std::move(v)));
      r.Kid("PointsIndex").Add(ArrI(Ints(line->mIndex)));
    } else if (auto* attr = dynamic_cast<const FbxNodeAttribute*>(o)) {
      // The static focal length and field of view agree: readers differ in which they take.
      if (auto* cam = dynamic_cast<const FbxCamera*>(o)) const_cast<FbxCamera*>(cam)->SyncLens();
      // Meshes and lines are node attributes too, which is why their branches stand before this
      // one; here they would lose their geometry.
      PutProps(r, attr);
      // A skeleton gets a common flag, whereas its subclass tells root, limb and limb node apart.
      const char* flags = dynamic_cast<const FbxSkeleton*>(o) ? "Skeleton" : attr->FileSubClass();
      r.Kid("TypeFlags").Add(FileValue::Text(flags));
      if (auto* cam = dynamic_cast<const FbxCamera*>(o)) {
        r.Kid("GeometryVersion").Add(FileValue::Int32(124));
        r.Kid("Position").Add(FileValue::Dbl(0)).Add(FileValue::Dbl(0)).Add(FileValue::Dbl(0));
        r.Kid("Up").Add(FileValue::Dbl(0)).Add(FileValue::Dbl(1)).Add(FileValue::Dbl(0));
        r.Kid("LookAt").Add(FileValue::Dbl(1)).Add(FileValue::Dbl(0)).Add(FileValue::Dbl(0));
        r.Kid("ShowInfoOnMoving").Add(FileValue::Int32(1));
        r.Kid("ShowAudio").Add(FileValue::Int32(0));
        r.Kid("AudioColor").Add(FileValue::Dbl(0)).Add(FileValue::Dbl(1)).Add(FileValue::Dbl(0));
        r.Kid("CameraOrthoZoom").Add(FileValue::Int32(1));
        (void)cam;
      } else if (auto* mk = dynamic_cast<const FbxMarker*>(o)) {
        const char* t[] = {"Standard", "Optical", "FKEffector", "IKEffector"};
        // The clamp keeps an unexpected type value from indexing past the names.
        r.Kid("MarkerType").Add(FileValue::Text(t[std::clamp(int(mk->GetType()), 0, 3)]));
      }
    } else if (auto* mat = dynamic_cast<const FbxSurfaceMaterial*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(102));
      // Written in lower case; Make lowers the name as well before it compares.
      std::string model = mat->ShadingModel.GetString();
      std::transform(model.begin(), model.end(), model.begin(), [](unsigned char c) { return char(std::tolower(c)); });
      r.Kid("ShadingModel").Add(FileValue::Text(model));
      r.Kid("MultiLayer").Add(FileValue::Int32(0));
      PutProps(r, mat);
    } else if (auto* tex = dynamic_cast<const FbxFileTexture*>(o)) {
      r.Kid("Type").Add(FileValue::Text("TextureVideoClip"));
      r.Kid("Version").Add(FileValue::Int32(202));
      r.Kid("TextureName").Add(FileValue::Text(FileName(tex)));
      PutProps(r, tex);
      if (tex->video) r.Kid("Media").Add(FileValue::Text(FileName(tex->video)));
      r.Kid("FileName").Add(FileValue::Text(tex->GetFileName()));
      r.Kid("RelativeFilename")
          .Add(FileValue::Text(RelativeName(tex->GetRelativeFileName(), tex->GetFileName(), folder)));
      const FbxDouble3 t = tex->Translation.GetDouble3(), s = tex->Scaling.GetDouble3();
      r.Kid("ModelUVTranslation").Add(FileValue::Dbl(t[0])).Add(FileValue::Dbl(t[1]));
      r.Kid("ModelUVScaling").Add(FileValue::Dbl(s[0])).Add(FileValue::Dbl(s[1]));
      const char* alpha[] = {"None", "RGBIntensity", "Black"};
      r.Kid("Texture_Alpha_Source").Add(FileValue::Text(alpha[std::clamp(int(tex->mAlphaSource), 0, 2)]));
      r.Kid("Cropping").Add(FileValue::Int32(0)).Add(FileValue::Int32(0)).Add(FileValue::Int32(0)).Add(FileValue::Int32(0));
      if (tex->video) oo(tex->video, tex);
    } else if (auto* vid = dynamic_cast<const FbxVideo*>(o)) {
      r.Kid("Type").Add(FileValue::Text("Clip"));
      PutProps(r, vid);
      // Extends the property block just written by PutProps, so the two must stay adjacent.
      r.kids.back().Kid("P").Add(FileValue::Text("Path")).Add(FileValue::Text("KString")).Add(FileValue::Text("XRefUrl"))
          .Add(FileValue::Text("")).Add(FileValue::Text(vid->GetFileName()));
      r.Kid("UseMipMap").Add(FileValue::Int32(0));
      r.Kid("Filename").Add(FileValue::Text(vid->GetFileName()));
      r.Kid("RelativeFilename")
          .Add(FileValue::Text(RelativeName(vid->GetRelativeFileName(), vid->GetFileName(), folder)));
    } else if (auto* stack = dynamic_cast<const FbxAnimStack*>(o)) {
      PutProps(r, stack);
      for (const FbxAnimLayer* l : stack->layers) oo(l, stack);
    } else if (auto* layer = dynamic_cast<const FbxAnimLayer*>(o)) {
      (void)layer;
      r.kids.emplace_back("Properties70");
    } else if (auto* cn = dynamic_cast<const FbxAnimCurveNode*>(o)) {
      FileRecord& p = r.Kid("Properties70");
      for (const auto& c : cn->channels) {
        // The channel's name and the curve's connection below use the same "d|" text; Connect
        // finds the channel by it when the curve is joined.
        p.Kid("P").Add(FileValue::Text("d|" + c.name)).Add(FileValue::Text("Number")).Add(FileValue::Text(""))
            .Add(FileValue::Text("A")).Add(FileValue::Dbl(c.value));
        if (c.curve) op(c.curve, cn, "d|" + c.name);
      }
      // The layer link says where the curve node lives, the target link which property it drives.
      // Either is left out if the object at its other end is not written.
      if (cn->layer && written.count(cn->layer)) oo(cn, cn->layer);
      if (cn->target && written.count(cn->target)) op(cn, cn->target, cn->targetProperty);
    } else if (auto* curve = dynamic_cast<const FbxAnimCurve*>(o)) {
      const auto& keys = curve->Keys();
      r.Kid("Default").Add(FileValue::Dbl(curve->defaultValue));
      r.Kid("KeyVer").Add(FileValue::Int32(4009));
      std::vector<int64_t> times;
      std::vector<float> values, data;
      std::vector<int32_t> flags, refs;
      for (const FbxAnimCurveKey& k : keys) {
        times.push_back(k.time.Get());
        values.push_back(k.value);
        // Runs of keys with equal attributes share one entry.
        const bool same = !flags.empty() && flags.back() == k.flags &&
                          std::equal(k.data, k.data + 4, data.end() - 4);
        // Three keys with attributes A, A, B give flags A, B and counts 2, 1. Each entry has
        // exactly four floats in data, so looking back four elements is valid once flags is not
        // empty.
        if (same) ++refs.back();
        else {
          flags.push_back(k.flags);
          data.insert(data.end(), k.data, k.data + 4);
          refs.push_back(1);
        }
      }
      r.Kid("KeyTime").Add(ArrL(std::move(times)));
      r.Kid("KeyValueFloat").Add(ArrF(std::move(values)));
      r.Kid("KeyAttrFlags").Add(ArrI(std::move(flags)));
      r.Kid("KeyAttrDataFloat").Add(ArrF(std::move(data)));
      r.Kid("KeyAttrRefCount").Add(ArrI(std::move(refs)));
    } else if (auto* skin = dynamic_cast<const FbxSkin*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(101));
      // The key is spelled this way in the format, so correcting it would write a different key.
      r.Kid("Link_DeformAcuracy").Add(FileValue::Dbl(50));
      const char* t[] = {"Rigid", "Linear", "DualQuaternion", "Blend"};
      r.Kid("SkinningType").Add(FileValue::Text(t[std::clamp(int(skin->GetSkinningType()), 0, 3)]));
      for (const FbxCluster* c : skin->mClusters) oo(c, skin);
    } else if (auto* cl = dynamic_cast<const FbxCluster*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(100));
      r.Kid("UserData").Add(FileValue::Text("")).Add(FileValue::Text(""));
      const char* modes[] = {"Normalize", "Additive", "TotalOne"};
      r.Kid("Mode").Add(FileValue::Text(modes[std::clamp(int(cl->GetLinkMode()), 0, 2)]));
      // Indices and weights are parallel arrays; Fill pairs them again by position.
      r.Kid("Indexes").Add(ArrI(Ints(cl->mIndex)));
      r.Kid("Weights").Add(ArrD(cl->mWeight));
      // The file holds the mesh's bind matrix relative to the bone's.
      FbxAMatrix t, tl;
      cl->GetTransformMatrix(t);
      cl->GetTransformLinkMatrix(tl);
      // Stored as inverse(tl) * t. Fill multiplies by tl from the left to get t back, so both
      // places must change together.
      r.Kid("Transform").Add(ArrD(MatrixValues(tl.Inverse() * t)));
      r.Kid("TransformLink").Add(ArrD(MatrixValues(tl)));
      if (cl->GetLink() && written.count(cl->GetLink())) oo(cl->GetLink(), cl);
    } else if (auto* vcd = dynamic_cast<const FbxVertexCacheDeformer*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(100));
      PutProps(r, vcd);
      if (vcd->GetCache() && written.count(vcd->GetCache())) oo(vcd->GetCache(), vcd);
    } else if (auto* cache = dynamic_cast<const FbxCache*>(o)) {
      r.Kid("Version").Add(FileValue::Int32(100));
      PutProps(r, cache);
      std::string rel, abs;
      cache->GetCacheFileName(rel, abs);
      // The property block written by PutProps; the cache's file names and type are appended to it
      // because Fill reads them back as properties.
      FileRecord& p = r.kids.back();
      p.Kid("P").Add(FileValue::Text("CacheFile")).Add(FileValue::Text("KString")).Add(FileValue::Text("")).Add(FileValue::Text("")).Add(FileValue::Text(rel));
      p.Kid("P").Add(FileValue::Text("CacheFileAbsolutePath")).Add(FileValue::Text("KString")).Add(FileValue::Text("")).Add(FileValue::Text("")).Add(FileValue::Text(abs));
      p.Kid("P").Add(FileValue::Text("CacheFileType")).Add(FileValue::Text("enum")).Add(FileValue::Text("")).Add(FileValue::Text("")).Add(FileValue::Int32(int32_t(cache->GetCacheFileFormat())));
    } else {
      PutProps(r, o);
    }
    // Objects connected to properties.
    for (const auto& d : o->Properties())
      for (const FbxObject* s : d->srcObjects)
        if (written.count(s)) op(s, o, d->name);
  }
  // Added last, as the links were gathered while the object records were written.
  tree.top.push_back(std::move(conns));

  FileRecord& takes = tree.top.emplace_back("Takes");
  const std::string current = scene.ActiveAnimStackName.GetString();
  takes.Kid("Current").Add(FileValue::Text(current));
  // Each animation stack also gets a take that repeats its time spans. Read matches the two by
  // name.
  for (const auto& up : scene.Objects())
    if (auto* s = dynamic_cast<const FbxAnimStack*>(up.get())) {
      FileRecord& t = takes.Kid("Take");
      t.Add(FileValue::Text(s->GetName()));
      std::string file = s->GetName();
      // A stack called "Take 001" gets the file name "Take_001.tak".
      std::replace(file.begin(), file.end(), ' ', '_');
      t.Kid("FileName").Add(FileValue::Text(file + ".tak"));
      const FbxTimeSpan l = s->GetLocalTimeSpan(), rs = s->GetReferenceTimeSpan();
      t.Kid("LocalTime").Add(FileValue::Int(l.start.Get())).Add(FileValue::Int(l.stop.Get()));
      t.Kid("ReferenceTime").Add(FileValue::Int(rs.start.Get())).Add(FileValue::Int(rs.stop.Get()));
    }
}

// ---------------------------------------------------------------- reading

const FileRecord* Kid(const FileRecord& r, const char* n) { return r.Find(n); }
// A missing record and one without values both give an empty string, so callers need no test of
// their own.
std::string KidText(const FileRecord& r, const char* n) {
  const FileRecord* k = r.Find(n);
  return k && !k->values.empty() ? k->values[0].s : std::string();
}
// Null also when the record holds a single value instead of an array, so callers may index the
// result up to its count.
const FileValue* KidArray(const FileRecord& r, const char* n) {
  const FileRecord* k = r.Find(n);
  return k && !k->values.empty() && k->values[0].IsArray() ? &k->values[0] : nullptr;
}

// Properties70 (or the older Properties60) into the object: known ones take
// the file's values, others are added.
void ReadProps(const FileRecord& r, FbxObject* o) {
  const FileRecord* p = r.Find("Properties70");
  if (!p) p = r.Find("Properties60");
  if (!p) return;
  for (const FileRecord& e : p->kids) {
    if ((e.name != "P" && e.name != "Property") || e.values.empty() || e.values[0].type != 'S') continue;
    // A Property record has no label field, so its values start at index 3 and its flags stand at
    // 2; in a P record they are at 4 and 3.
    const bool v7 = e.name == "P";
    const size_t first = v7 ? 4 : 3;
    if (e.values.size() < first) continue;
    const std::string& name = e.values[0].s;
    // A property the object already has keeps its declared type; the file's type, label and flags
    // are used only when it has to be added.
    FbxProperty prop = o->FindProperty(name.c_str());
    if (!prop.IsValid()) {
      prop = o->AddProperty(name.c_str(), e.values[1].s.c_str(), v7 ? e.values[2].s.c_str() : "",
                            e.values[first - 1].s.c_str(), {});
    }
    FbxPropData* d = prop.Data();
    d->fromFile = true;
    if (e.values.size() > first && (e.values[first].type == 'S' || e.values[first].type == 'R') &&
        ValueTypeOf(d->type) == 'D' && d->num.empty()) {
      d->isText = true;
    }
    if (e.values.size() > first && (e.values[first].type == 'S' || e.values[first].type == 'R')) {
      d->isText = true;
      d->text = e.values[first].s;
      continue;
    }
    std::vector<double> num;
    // At most 16 numbers are taken, which bounds what one record can add.
    for (size_t k = first; k < e.values.size() && k < first + 16; ++k) num.push_back(e.values[k].AsDouble());
    // A record without values leaves an existing default in place instead of clearing it.
    if (!num.empty() || d->num.empty()) d->num = std::move(num);
    // KTime values stay exact as integers in doubles up to 2^53 ticks.
    if (ValueTypeOf(d->type) == 'L' && e.values.size() > first) d->num[0] = double(e.values[first].AsInt());
  }
}

// An array's elements as doubles or ints without a copy when they are stored so.
const double* Doubles(const FileValue& v, std::vector<double>& tmp) {
  // The pointer leads either into v or into tmp, so it is valid only while both exist and are
  // unchanged.
  if (v.type == 'd') return v.ad.data();
  tmp.resize(v.Count());
  for (size_t k = 0; k < tmp.size(); ++k) tmp[k] = v.At(k);
  return tmp.data();
}
const int32_t* Ints(const FileValue& v, std::vector<int32_t>& tmp) {
  if (v.type == 'i') return v.ai.data();
  tmp.resize(v.Count());
  // Wider integers are clamped instead of cut to 32 bits, where a large index could turn into a
  // small valid one.
  for (size_t k = 0; k < tmp.size(); ++k) tmp[k] = int32_t(std::clamp<int64_t>(v.AtInt(k), INT32_MIN, INT32_MAX));
  return tmp.data();
}

// Rebuilds a scene from a record tree in two phases: objects are first created and filled, then
// connected by id. Links between nodes are only collected during the second phase and joined at
// its end. Problems that can be skipped become warnings.
struct Reader {
  FbxScene* scene;
  std::vector<std::string>& warn;
  std::unordered_map<int64_t, FbxObject*> byId;
  // Ids of objects whose kind is not kept. Connect drops links to them in silence, while an id
  // found nowhere earns a warning.
  std::set<int64_t> ignored;
  std::unordered_map<FbxNode*, FbxNode*> parentOf;  // node links, joined once all are known
  // Keeps the file's order, which the unordered parentOf map would lose.
  std::vector<FbxNode*> links;
  static constexpr int kMaxNodeDepth = 1000;

  // Drops the links that close a cycle or nest nodes deeper than kMaxNodeDepth,
  // then joins the rest in file order. Linear in the number of nodes.
  void JoinNodes() {
    std::unordered_map<FbxNode*, int> state, depth;  // 1 on the current path, 2 done
    for (FbxNode* n : links) {
      std::vector<FbxNode*> path;
      FbxNode* x = n;
      // Climbs from the node towards the root until there is no parent or a node already visited
      // is reached. Finished nodes are not climbed again, which keeps the whole pass linear.
      while (x && state[x] == 0) {
        state[x] = 1;
        path.push_back(x);
        auto it = parentOf.find(x);
        x = it == parentOf.end() ? nullptr : it->second;
      }
      // Meeting a node of the current path means the chain has closed. The link of the last node
      // on the path is dropped: for A under B, B under C and C under A, starting at A, C loses its
      // parent and A stays below B below C.
      if (x && state[x] == 1) {
        Warn(std::string("cyclic node connection at ") + path.back()->GetName() + " dropped");
        parentOf.erase(path.back());
      }
      // Walks the path backwards so that a parent's depth is known before its child's. In the
      // example above C gets 0, B 1 and A 2.
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        auto p = parentOf.find(*it);
        int d = p == parentOf.end() ? 0 : depth[p->second] + 1;
        if (d > kMaxNodeDepth) {
          Warn(std::string("node ") + (*it)->GetName() + " nested deeper than " + std::to_string(kMaxNodeDepth) + "; its link dropped");
          parentOf.erase(*it);
          // A node that loses its link starts a new count, so its own children are measured from
          // it and can keep their links.
          d = 0;
        }
        depth[*it] = d;
        state[*it] = 2;
      }
    }
    // Joining happens only now that no cycle remains. Nodes whose link was erased are passed over.
    for (FbxNode* n : links) {
      auto it = parentOf.find(n);
      if (it != parentOf.end() && !it->second->AddChild(n)) Warn(std::string("node link at ") + n->GetName() + " dropped");
    }
  }

  void Warn(const std::string& w) {
    // The cap keeps a badly damaged file from filling memory with messages.
    if (warn.size() < 1000) warn.push_back(w);
  }

  // Missing texts are accepted: the mapping then becomes eNone and the reference mode
  // IndexToDirect.
  template <class E> void ReadElement(const FileRecord& e, E* el) {
    el->SetName(KidText(e, "Name").c_str());
    el->SetMappingMode(MappingOf(KidText(e, "MappingInformationType")));
    el->SetReferenceMode(ReferenceOf(KidText(e, "ReferenceInformationType")));
  }

  void ReadMesh(const FileRecord& r, FbxMesh* m) {
    if (const FileValue* v = KidArray(r, "Vertices")) {
      // A trailing one or two numbers do not make a point; they are left out and reported below.
      const size_t n = v->Count() / 3;
      m->InitControlPoints(int(std::min<size_t>(n, size_t(INT32_MAX))));
      std::vector<double> tmp;
      const double* d = Doubles(*v, tmp);
      FbxVector4* out = m->Points().data();
      for (size_t k = 0; k < size_t(m->GetControlPointsCount()); ++k) out[k] = FbxVector4(d[3 * k], d[3 * k + 1], d[3 * k + 2]);
      if (v->Count() % 3) Warn(std::string("mesh ") + m->GetName() + ": vertex list is not a multiple of 3");
    }
    if (const FileValue* p = KidArray(r, "PolygonVertexIndex")) {
      const size_t n = std::min<size_t>(p->Count(), size_t(INT32_MAX));
      m->Indices().reserve(n);
      std::vector<int32_t> tmp;
      const int32_t* src = Ints(*p, tmp);
      // Tells whether a polygon has been begun. It is begun only when a corner arrives, so the end
      // of the list does not open an empty one.
      bool open = false;
      for (size_t k = 0; k < n; ++k) {
        int64_t x = src[k];
        if (!open) { m->BeginPolygon(); open = true; }
        const bool last = x < 0;
        // Undoes the end mark: -3 gives corner 2 and -1 gives corner 0. The arithmetic is done in
        // 64 bits.
        if (last) x = -(x + 1);
        if (x >= m->GetControlPointsCount()) Warn(std::string("mesh ") + m->GetName() + ": polygon corner out of range");
        m->Indices().push_back(int(std::clamp<int64_t>(x, -1, INT32_MAX)));
        if (last) { m->EndPolygon(); open = false; }
      }
      // A list that stops without an end mark still gets its last polygon closed.
      if (open) m->EndPolygon();
    }
    if (const FileValue* e = KidArray(r, "Edges"))
      for (size_t k = 0; k < e->Count(); ++k) m->Edges().push_back(int(e->AtInt(k)));
    int nN = 0, nU = 0, nM = 0;
    // Creates layers up to the requested number. The n-th element of a kind goes to layer n by its
    // order in the file; the Layer records are not consulted.
    auto layer = [&](int k) {
      while (m->GetLayerCount() <= k) m->CreateLayer();
      return m->GetLayer(k);
    };
    for (const FileRecord& e : r.kids) {
      if (e.name == "LayerElementNormal") {
        // Limits how many layers a file can make the mesh create; further elements are skipped.
        if (nN >= 64) continue;
        auto* el = FbxLayerElementNormal::Create(m, "");
        ReadElement(e, el);
        if (const FileValue* a = KidArray(e, "Normals")) {
          const FileValue* w = KidArray(e, "NormalsW");
          auto& d = el->GetDirectArray().Data();
          std::vector<double> tmp, tmpw;
          const double* x = Doubles(*a, tmp);
          const double* xw = w ? Doubles(*w, tmpw) : nullptr;
          const size_t n = a->Count() / 3, nw = w ? w->Count() : 0;
          d.resize(n);
          // Where the file has no fourth component, or too few of them, 1.0 is used.
          for (size_t k = 0; k < n; ++k) d[k] = FbxVector4(x[3 * k], x[3 * k + 1], x[3 * k + 2], k < nw ? xw[k] : 1.0);
        }
        if (const FileValue* a = KidArray(e, "NormalsIndex")) {
          std::vector<int32_t> tmp;
          const int32_t* x = Ints(*a, tmp);
          el->GetIndexArray().Data().assign(x, x + a->Count());
        }
        layer(nN++)->SetNormals(el);
      } else if (e.name == "LayerElementUV") {
        if (nU >= 64) continue;
        auto* el = FbxLayerElementUV::Create(m, "");
        ReadElement(e, el);
        if (const FileValue* a = KidArray(e, "UV")) {
          auto& d = el->GetDirectArray().Data();
          std::vector<double> tmp;
          const double* x = Doubles(*a, tmp);
          d.resize(a->Count() / 2);
          for (size_t k = 0; k < d.size(); ++k) d[k] = FbxVector2(x[2 * k], x[2 * k + 1]);
        }
        if (const FileValue* a = KidArray(e, "UVIndex")) {
          std::vector<int32_t> tmp;
          const int32_t* x = Ints(*a, tmp);
          el->GetIndexArray().Data().assign(x, x + a->Count());
        }
        // Each UV set becomes the diffuse set of its own layer, whatever channel it served when it
        // was written.
        layer(nU++)->SetUVs(el, FbxLayerElement::eTextureDiffuse);
      } else if (e.name == "LayerElementMaterial") {
        if (nM >= 64) continue;
        auto* el = FbxLayerElementMaterial::Create(m, "");
        ReadElement(e, el);
        if (const FileValue* a = KidArray(e, "Materials"))
          for (size_t k = 0; k < a->Count(); ++k) el->GetIndexArray().Data().push_back(int(a->AtInt(k)));
        layer(nM++)->SetMaterials(el);
      }
    }
  }

  // The matrix keeps the value it came with unless the file has an array of exactly 16 numbers.
  static void ReadMatrix(const FileRecord& r, const char* n, FbxAMatrix& m) {
    if (const FileValue* a = KidArray(r, n))
      if (a->Count() == 16)
        for (int k = 0; k < 16; ++k) m.m[k / 4][k % 4] = a->At(size_t(k));
  }

  // Creates the object that fits the record's class and subclass, still empty. Null means the kind
  // is not kept, and Read then notes the id as ignored.
  FbxObject* Make(const FileRecord& r, const std::string& name, const std::string& sub) {
    const std::string& c = r.name;
    if (c == "Model") return FbxNode::Create(scene, name.c_str());
    if (c == "NodeAttribute") {
      if (sub == "Camera" || sub == "CameraStereo") return FbxCamera::Create(scene, name.c_str());
      if (sub == "Light") return FbxLight::Create(scene, name.c_str());
      if (sub == "Marker") return FbxMarker::Create(scene, name.c_str());
      if (sub == "LimbNode" || sub == "Root" || sub == "Limb") {
        auto* s = FbxSkeleton::Create(scene, name.c_str());
        // "Limb" and "Root" have their own types; what remains of the three accepted names is
        // "LimbNode".
        s->SetSkeletonType(sub == "Root" ? FbxSkeleton::eRoot : sub == "Limb" ? FbxSkeleton::eLimb : FbxSkeleton::eLimbNode);
        return s;
      }
      // Other attribute kinds survive as a typed placeholder. One whose subclass maps to eNull
      // becomes an ordinary null.
      const FbxNodeAttribute::EType type = FbxTypedAttribute::TypeOfSubClass(sub);
      if (type != FbxNodeAttribute::eNull) return FbxTypedAttribute::Create(scene, name.c_str(), type, sub.c_str());
      return FbxNull::Create(scene, name.c_str());
    }
    if (c == "Geometry") {
      if (sub == "Mesh") return FbxMesh::Create(scene, name.c_str());
      if (sub == "Line") return FbxLine::Create(scene, name.c_str());
      // Kept for its kind only, so that readers can name what they skip.
      const FbxNodeAttribute::EType type = FbxTypedAttribute::TypeOfSubClass(sub);
      if (type != FbxNodeAttribute::eNull) return FbxTypedAttribute::Create(scene, name.c_str(), type, sub.c_str());
      return nullptr;
    }
    if (c == "Material") {
      std::string model = KidText(r, "ShadingModel");
      std::transform(model.begin(), model.end(), model.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
      if (model == "lambert") return FbxSurfaceLambert::Create(scene, name.c_str());
      // Every shading model other than Lambert, an empty one included, is read as Phong.
      return FbxSurfacePhong::Create(scene, name.c_str());
    }
    if (c == "Texture") return FbxFileTexture::Create(scene, name.c_str());
    if (c == "Video") return FbxVideo::Create(scene, name.c_str());
    if (c == "AnimationStack") return FbxAnimStack::Create(scene, name.c_str());
    if (c == "AnimationLayer") return FbxAnimLayer::Create(scene, name.c_str());
    if (c == "AnimationCurveNode") return FbxAnimCurveNode::Create(scene, name.c_str());
    if (c == "AnimationCurve") return FbxAnimCurve::Create(scene, name.c_str());
    if (c == "Deformer") {
      if (sub == "Skin") return FbxSkin::Create(scene, name.c_str());
      if (sub == "Cluster") return FbxCluster::Create(scene, name.c_str());
      if (sub == "VertexCacheDeformer") return FbxVertexCacheDeformer::Create(scene, name.c_str());
      return nullptr;
    }
    if (c == "Cache") return FbxCache::Create(scene, name.c_str());
    return nullptr;
  }

  // Reads what the record itself holds. Whatever depends on another object, such as parents,
  // curves or bone links, waits for Connect, because that object may not exist yet.
  void Fill(const FileRecord& r, FbxObject* o, const std::string& sub) {
    o->fileClass = r.name;
    o->fileSubClass = sub;
    if (auto* m = dynamic_cast<FbxMesh*>(o)) {
      ReadProps(r, o);
      ReadMesh(r, m);
    } else if (auto* line = dynamic_cast<FbxLine*>(o)) {
      ReadProps(r, o);
      if (const FileValue* v = KidArray(r, "Points")) {
        line->InitControlPoints(int(std::min<size_t>(v->Count() / 3, INT32_MAX)));
        for (size_t k = 0; k < size_t(line->GetControlPointsCount()); ++k)
          line->Points()[k] = FbxVector4(v->At(3 * k), v->At(3 * k + 1), v->At(3 * k + 2));
      }
      if (const FileValue* v = KidArray(r, "PointsIndex"))
        for (size_t k = 0; k < v->Count(); ++k) line->mIndex.push_back(int(v->AtInt(k)));
    } else if (auto* n = dynamic_cast<FbxNode*>(o)) {
      ReadProps(r, o);
      if (const FileRecord* s = Kid(r, "Shading"))
        if (!s->values.empty()) n->SetShadingMode(s->values[0].AsInt() ? FbxNode::eFullShading : FbxNode::eHardShading);
    } else if (auto* cam = dynamic_cast<FbxCamera*>(o)) {
      ReadProps(r, cam);
    } else if (auto* mk = dynamic_cast<FbxMarker*>(o)) {
      ReadProps(r, mk);
      const std::string t = KidText(r, "MarkerType");
      mk->SetType(t == "Optical" ? FbxMarker::eOptical : t == "FKEffector" ? FbxMarker::eEffectorFK
                  : t == "IKEffector" ? FbxMarker::eEffectorIK : FbxMarker::eStandard);
    } else if (auto* tex = dynamic_cast<FbxFileTexture*>(o)) {
      ReadProps(r, tex);
      tex->SetRelativeFileName(KidText(r, "RelativeFilename").c_str());
      tex->SetFileName(KidText(r, "FileName").c_str());
    } else if (auto* vid = dynamic_cast<FbxVideo*>(o)) {
      ReadProps(r, vid);
      std::string f = KidText(r, "Filename");
      // Both spellings of the key are accepted; the capital N is tried only when the first gives
      // nothing.
      if (f.empty()) f = KidText(r, "FileName");
      vid->SetFileName(f.c_str());
      vid->SetRelativeFileName(KidText(r, "RelativeFilename").c_str());
    } else if (auto* cn = dynamic_cast<FbxAnimCurveNode*>(o)) {
      ReadProps(r, cn);
      // Channels are derived from the properties just read, so ReadProps has to come first. "d|X"
      // becomes channel X with the property's first number, or 0, as its value; its curve is
      // attached later by Connect.
      for (const auto& d : cn->Properties())
        if (d->name.size() > 2 && d->name.compare(0, 2, "d|") == 0) {
          FbxAnimCurveNode::Channel c;
          c.name = d->name.substr(2);
          c.value = d->num.empty() ? 0.0 : d->num[0];
          cn->channels.push_back(c);
        }
    } else if (auto* curve = dynamic_cast<FbxAnimCurve*>(o)) {
      if (const FileRecord* d = Kid(r, "Default"))
        if (!d->values.empty()) curve->defaultValue = d->values[0].AsDouble();
      const FileValue* t = KidArray(r, "KeyTime");
      const FileValue* v = KidArray(r, "KeyValueFloat");
      // Without both arrays the curve has no keys and is left with its default value.
      if (!t || !v) return;
      const FileValue* fl = KidArray(r, "KeyAttrFlags");
      const FileValue* da = KidArray(r, "KeyAttrDataFloat");
      const FileValue* rc = KidArray(r, "KeyAttrRefCount");
      // Only keys with both a time and a value are made; a difference in length is reported.
      const size_t n = std::min(t->Count(), v->Count());
      if (t->Count() != v->Count()) Warn(std::string("curve ") + curve->GetName() + ": key times and values differ in count");
      auto& keys = curve->Keys();
      keys.resize(n);
      // Left counts the keys still covered by attribute entry attr. Without a count array entry 0
      // serves all keys.
      size_t attr = 0, left = rc && rc->Count() ? size_t(std::max<int64_t>(0, rc->AtInt(0))) : n;
      for (size_t k = 0; k < n; ++k) {
        keys[k].time = FbxTime(t->AtInt(k));
        keys[k].value = SafeFloat(v->At(k));
        while (rc && left == 0 && attr + 1 < rc->Count()) left = size_t(std::max<int64_t>(0, rc->AtInt(++attr)));
        // With counts 2, 1 the keys 0 and 1 use entry 0, and key 2 moves on to entry 1. Keys
        // beyond the counted ones stay with the last entry, and a key without an entry keeps its
        // defaults.
        if (fl && attr < fl->Count()) keys[k].flags = int(fl->AtInt(attr));
        if (da && 4 * attr + 3 < da->Count())
          for (int j = 0; j < 4; ++j) keys[k].data[j] = SafeFloat(da->At(4 * attr + size_t(j)));
        if (left) --left;
      }
      // The keys were put straight into the array, so the edit is closed here as it would be after
      // KeyAdd.
      curve->KeyModifyEnd();
    } else if (auto* skin = dynamic_cast<FbxSkin*>(o)) {
      const std::string t = KidText(r, "SkinningType");
      // A missing or unknown type counts as linear.
      skin->SetSkinningType(t == "Rigid" ? FbxSkin::eRigid : t == "DualQuaternion" ? FbxSkin::eDualQuaternion
                            : t == "Blend" ? FbxSkin::eBlend : FbxSkin::eLinear);
      ReadProps(r, skin);
    } else if (auto* cl = dynamic_cast<FbxCluster*>(o)) {
      const std::string mode = KidText(r, "Mode");
      cl->SetLinkMode(mode == "Additive" ? FbxCluster::eAdditive : mode == "TotalOne" ? FbxCluster::eTotalOne : FbxCluster::eNormalize);
      const FileValue* ix = KidArray(r, "Indexes");
      const FileValue* w = KidArray(r, "Weights");
      if (ix && w) {
        if (ix->Count() != w->Count()) Warn(std::string("cluster ") + cl->GetName() + ": indices and weights differ in count");
        // Stops at the shorter list, so each index has a weight of its own.
        for (size_t k = 0; k < std::min(ix->Count(), w->Count()); ++k) cl->AddControlPointIndex(int(ix->AtInt(k)), w->At(k));
      }
      FbxAMatrix t, tl;
      ReadMatrix(r, "Transform", t);
      ReadMatrix(r, "TransformLink", tl);
      // Undoes the product written by BuildTree: tl * (inverse(tl) * t) = t.
      cl->SetTransformMatrix(tl * t);
      cl->SetTransformLinkMatrix(tl);
    } else if (auto* cache = dynamic_cast<FbxCache*>(o)) {
      ReadProps(r, cache);
      // The names are looked up as properties, so this must follow ReadProps.
      cache->SetCacheFileName(cache->FindProperty("CacheFile").GetString().c_str(),
                              cache->FindProperty("CacheFileAbsolutePath").GetString().c_str());
      cache->SetCacheFileFormat(cache->FindProperty("CacheFileType").GetInt() == 0 ? FbxCache::eMayaCache : FbxCache::eMaxPointCacheV2);
    } else {
      ReadProps(r, o);
    }
  }

  // Handles one link of kind, source id, destination id and optional property name. Property links
  // are treated first, then the known pairs of types; whatever is left becomes a general object
  // connection.
  void Connect(const FileRecord& c) {
    if (c.values.size() < 3) { Warn("connection with too few values dropped"); return; }
    const std::string kind = c.values[0].s;
    const int64_t sid = c.values[1].AsInt(), did = c.values[2].AsInt();
    const std::string prop = c.values.size() > 3 ? c.values[3].s : std::string();
    auto find = [&](int64_t id) -> FbxObject* {
      // Id 0 stands for the root node, which has no record and is therefore not in byId.
      if (id == 0) return scene->GetRootNode();
      auto it = byId.find(id);
      return it == byId.end() ? nullptr : it->second;
    };
    FbxObject* src = find(sid);
    FbxObject* dst = find(did);
    if (!src || !dst) {
      // Silent only if each missing end belongs to an ignored object; otherwise the link names an
      // id that the file never defined.
      if ((src || ignored.count(sid)) && (dst || ignored.count(did))) return;  // an object this model does not keep
      Warn("connection " + std::to_string(sid) + " -> " + std::to_string(did) + " names no object; dropped");
      return;
    }
    if (src == dst) { Warn("connection of an object to itself dropped"); return; }
    if (kind == "OP" && !prop.empty()) {
      if (auto* curve = dynamic_cast<FbxAnimCurve*>(src)) {
        if (auto* cn = dynamic_cast<FbxAnimCurveNode*>(dst)) {
          // The name is stripped of "d|" so that it compares with the channel names made in Fill;
          // a name without the prefix is used as it is.
          const std::string ch = prop.size() > 2 && prop.compare(0, 2, "d|") == 0 ? prop.substr(2) : prop;
          for (auto& x : cn->channels)
            if (x.name == ch) { x.curve = curve; return; }
          // The curve node did not declare this channel among its properties, so it is added and
          // the curve is not lost.
          FbxAnimCurveNode::Channel x;
          x.name = ch;
          x.curve = curve;
          cn->channels.push_back(x);
          return;
        }
      }
      if (auto* cn = dynamic_cast<FbxAnimCurveNode*>(src)) {
        // A curve node holds a single target, and the first one in the file wins.
        if (cn->target) { Warn("curve node with two targets; the second dropped"); return; }
        FbxProperty p = dst->FindProperty(prop.c_str());
        // An animated property the object does not know is created with three zeros for a node of
        // three or more channels, otherwise with one.
        if (!p.IsValid()) p = dst->AddProperty(prop.c_str(), "Number", "", "A", std::vector<double>(cn->channels.size() >= 3 ? 3 : 1, 0.0));
        cn->target = dst;
        cn->targetProperty = prop;
        // The link is kept on both sides: the node knows its target and the property lists its
        // curve nodes.
        p.Data()->curveNodes.push_back(cn);
        return;
      }
      // For other sources, such as a texture that feeds a material's colour, the object is
      // connected to the property, which is created when it is absent.
      FbxProperty p = dst->FindProperty(prop.c_str());
      if (!p.IsValid()) p = dst->AddProperty(prop.c_str(), "object", "", "", {});
      p.ConnectSrcObject(src);
      return;
    }
    auto* sn = dynamic_cast<FbxNode*>(src);
    auto* dn = dynamic_cast<FbxNode*>(dst);
    if (sn && dn) {
      if (parentOf.count(sn)) { Warn(std::string("node ") + sn->GetName() + " has two parents; the second dropped"); return; }
      // Only noted here. Whether a link closes a cycle or nests too deeply can be judged only when
      // all of them are known, so JoinNodes attaches the child.
      parentOf[sn] = dn;
      links.push_back(sn);
      return;
    }
    if (auto* cl = dynamic_cast<FbxCluster*>(dst)) {
      // A node connected to a cluster is the bone that drives it, matching the direction BuildTree
      // writes.
      if (sn) { cl->SetLink(sn); return; }
    }
    if (dn) {
      if (auto* a = dynamic_cast<FbxNodeAttribute*>(src)) {
        // The first attribute stays; further ones are dropped without a warning.
        if (!dn->GetNodeAttribute()) dn->SetNodeAttribute(a);
        return;
      }
      if (auto* m = dynamic_cast<FbxSurfaceMaterial*>(src)) { dn->AddMaterial(m); return; }
    }
    if (auto* l = dynamic_cast<FbxAnimLayer*>(src))
      if (auto* s = dynamic_cast<FbxAnimStack*>(dst)) { s->AddMember(l); return; }
    if (auto* cn = dynamic_cast<FbxAnimCurveNode*>(src))
      if (auto* l = dynamic_cast<FbxAnimLayer*>(dst)) {
        // The first layer wins here as well, so a curve node is listed in one layer only.
        if (!cn->layer) { cn->layer = l; l->curveNodes.push_back(cn); }
        return;
      }
    if (auto* d = dynamic_cast<FbxDeformer*>(src))
      if (auto* g = dynamic_cast<FbxGeometry*>(dst)) {
        // A repeated link must not add the same deformer to the geometry twice.
        if (std::find(g->mDeformers.begin(), g->mDeformers.end(), d) == g->mDeformers.end()) g->AddDeformer(d);
        return;
      }
    if (auto* cl = dynamic_cast<FbxCluster*>(src))
      if (auto* s = dynamic_cast<FbxSkin*>(dst)) { s->AddCluster(cl); return; }
    if (auto* cache = dynamic_cast<FbxCache*>(src))
      if (auto* v = dynamic_cast<FbxVertexCacheDeformer*>(dst)) { v->SetCache(cache); return; }
    // Unlike the pairs above this one does not return, so the video is also recorded as a general
    // connection of the texture.
    if (auto* vid = dynamic_cast<FbxVideo*>(src))
      if (auto* t = dynamic_cast<FbxFileTexture*>(dst)) t->video = vid;
    dst->ConnectSrcObject(src);
  }

  // The order is fixed: objects before connections, because links are resolved by id, and
  // JoinNodes after the last connection. It fails only when the file has no Objects section.
  bool Read(const FileTree& tree) {
    if (const FileRecord* gs = tree.Find("GlobalSettings")) ReadProps(*gs, &scene->GetGlobalSettings());
    else Warn("the file has no global settings");
    if (const FileRecord* h = tree.Find("FBXHeaderExtension"))
      if (const FileRecord* si = h->Find("SceneInfo")) {
        FbxDocumentInfo* info = FbxDocumentInfo::Create(scene, "GlobalInfo");
        ReadProps(*si, info);
        scene->SetDocumentInfo(info);
      }
    if (const FileRecord* docs = tree.Find("Documents"))
      if (const FileRecord* d = docs->Find("Document")) ReadProps(*d, scene);
    const FileRecord* objs = tree.Find("Objects");
    if (!objs) { Warn("the file has no objects"); return false; }
    for (const FileRecord& r : objs->kids) {
      // A record without a numeric id and a name cannot be connected to anything and is passed
      // over.
      if (r.values.size() < 2 || !r.values[0].IsNumber()) continue;
      const int64_t id = r.values[0].AsInt();
      // 0 is reserved for the root. Ignored ids count as used too, so a later object cannot take
      // over links meant for the earlier one.
      if (id == 0 || byId.count(id) || ignored.count(id)) {
        Warn("object id " + std::to_string(id) + " used twice; the second dropped");
        continue;
      }
      const std::string name = PlainName(r.values[1].s);
      const std::string sub = r.values.size() > 2 ? r.values[2].s : std::string();
      FbxObject* o = Make(r, name, sub);
      if (!o) { ignored.insert(id); continue; }
      byId[id] = o;
      Fill(r, o, sub);
    }
    if (const FileRecord* cs = tree.Find("Connections"))
      for (const FileRecord& c : cs->kids)
        if (c.name == "C") Connect(c);
    JoinNodes();
    if (const FileRecord* takes = tree.Find("Takes"))
      for (const FileRecord& t : takes->kids)
        if (t.name == "Take" && !t.values.empty()) {
          // Creates the entry if needed. A span with fewer than two numbers keeps its default.
          FbxTakeInfo& info = scene->takes[t.values[0].s];
          info.mName = t.values[0].s;
          if (const FileRecord* l = t.Find("LocalTime"); l && l->values.size() >= 2)
            info.mLocalTimeSpan.Set(FbxTime(l->values[0].AsInt()), FbxTime(l->values[1].AsInt()));
          if (const FileRecord* l = t.Find("ReferenceTime"); l && l->values.size() >= 2)
            info.mReferenceTimeSpan.Set(FbxTime(l->values[0].AsInt()), FbxTime(l->values[1].AsInt()));
        }
    // Stacks without takes answer their own spans.
    for (const auto& o : scene->Objects())
      if (auto* s = dynamic_cast<FbxAnimStack*>(o.get()))
        if (!scene->takes.count(s->GetName())) scene->GetTakeInfo(s->GetName());
    return true;
  }
};

// "FBX201400" gives 2014 and so 7400, while "FBX201600" gives 7500. Text without digits in that
// place leaves the year at 0 and falls back to 7400.
uint32_t VersionOfYear(const std::string& v) {
  // "FBX201400": the year is in characters 4 to 7.
  int year = 0;
  for (size_t k = 3; k < v.size() && k < 7; ++k) {
    if (v[k] < '0' || v[k] > '9') break;
    year = year * 10 + (v[k] - '0');
  }
  return year >= 2016 ? 7500 : 7400;
}

}  // namespace

// ---------------------------------------------------------------- exporter

FbxExporter* FbxExporter::Create(FbxManager*, const char*) { return new FbxExporter; }
// The object comes from new in Create, so it must not live on the stack and must not be touched
// after this call.
void FbxExporter::Destroy() { delete this; }

// Checks the request before any scene data is handled: path, format, options and folder. Export
// refuses to run until this has succeeded.
bool FbxExporter::Initialize(const char* path, int format, FbxIOSettings* settings) {
  mStatus.Clear();
  // Cleared first, so a failed second call does not leave the exporter ready with the earlier
  // path.
  mReady = false;
  if (!path || !*path) {
    mStatus.SetCode(FbxStatus::eInvalidParameter, "no file name");
    return false;
  }
  // A negative format asks for the default, which is 0 for binary; 1 is ASCII.
  if (format < 0) format = 0;
  if (format > 1) {
    mStatus.SetCode(FbxStatus::eInvalidParameter, "unknown writer format " + std::to_string(format));
    return false;
  }
  // The export is refused only when the option is on and a password is actually given; an enabled
  // option with an empty password passes.
  if (settings && settings->GetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", false) &&
      !settings->GetStringProp("Export|AdvOptGrp|Fbx|Password", "").empty()) {
    mStatus.SetCode(FbxStatus::ePasswordError, "password-protected files are not written");
    return false;
  }
  mEmbed = settings && settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", false);
  std::string folder = FbxPathUtils::GetFolderName(path);
  // A bare file name has no folder part and means the current directory.
  if (folder.empty()) folder = ".";
  // The folder is tested, not the file, which need not exist yet.
  if (access(folder.c_str(), W_OK) != 0) {
    mStatus.SetCode(FbxStatus::eFailure, "cannot write in " + folder + ": " + std::strerror(errno));
    return false;
  }
  struct stat st;
  // A failing stat is accepted, since a new file is the ordinary case; only an existing folder of
  // that name is an error.
  if (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) {
    mStatus.SetCode(FbxStatus::eFailure, std::string(path) + " is a folder");
    return false;
  }
  mPath = path;
  mFormat = format;
  mReady = true;
  return true;
}

// Accepts any text, null included, and settles on one of the two versions that VersionOfYear
// knows.
bool FbxExporter::SetFileExportVersion(const char* version, int) {
  mVersion = VersionOfYear(version ? version : "");
  return true;
}

// The whole file is produced in memory first and the target opened only afterwards, so a failure
// while building leaves an existing file as it was.
bool FbxExporter::Export(FbxScene* scene, bool) {
  if (!mReady || !scene) {
    mStatus.SetCode(FbxStatus::eFailure, "the exporter is not initialised");
    return false;
  }
  FileTree tree;
  tree.version = mVersion;
  tree.ascii = mFormat == 1;
  std::string bytes, error;
  try {
    // The path is resolved before its folder is taken, as the relative names of media files are
    // worked out from that folder.
    BuildTree(*scene, tree, FbxPathUtils::GetFolderName(FbxPathUtils::Resolve(mPath.c_str()).c_str()));
    if (!(tree.ascii ? WriteAscii(tree, bytes, error) : WriteBinary(tree, bytes, error))) {
      mStatus.SetCode(FbxStatus::eFailure, error);
      return false;
    }
  } catch (const std::exception&) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "out of memory writing the file");
    return false;
  }
  SafeFileWriter w;
  FILE* f = w.Open(mPath.c_str());
  if (!f) {
    mStatus.SetCode(FbxStatus::eFailure, w.Error());
    return false;
  }
  // On a short write the message is made before Abandon, whose own file operations could change
  // errno.
  if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
    mStatus.SetCode(FbxStatus::eFailure, "write failed: " + std::string(std::strerror(errno)));
    w.Abandon();
    return false;
  }
  // The new file takes its final name only here, so an error at this point also means that the
  // export failed.
  if (!w.Commit()) {
    mStatus.SetCode(FbxStatus::eFailure, w.Error());
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- importer

FbxImporter* FbxImporter::Create(FbxManager*, const char*) { return new FbxImporter; }
void FbxImporter::Destroy() { delete this; }

// Checks that the file can be opened and looks at its head; the contents are read by Import. An
// ASCII file is accepted as well and gets its version when it is parsed.
bool FbxImporter::Initialize(const char* path, int, FbxIOSettings*) {
  mStatus.Clear();
  mPath = path ? path : "";
  FILE* f = std::fopen(mPath.c_str(), "rb");
  if (!f) {
    mStatus.SetCode(FbxStatus::eFailure, "cannot open " + mPath + ": " + std::strerror(errno));
    return false;
  }
  unsigned char head[27] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The binary head is 23 bytes of signature followed by a 4-byte version, hence 27 bytes and
  // offset 23. A shorter file is left for the parser to judge.
  if (n == sizeof head && std::memcmp(head, "Kaydara FBX Binary", 18) == 0) std::memcpy(&mVersion, head + 23, 4);
  return true;
}

// 7400 splits into 7, 4 and 0; 7750 would give 7, 7 and 50.
void FbxImporter::GetFileVersion(int& major, int& minor, int& revision) const {
  major = int(mVersion / 1000);
  minor = int(mVersion / 100 % 10);
  revision = int(mVersion % 100);
}

// Parses the bytes into a record tree, checks the version and lets Reader fill the scene. The
// scene may already hold some of the objects when this fails. Exceptions end here and become a
// status.
bool FbxImporter::ImportFromMemory(FbxScene* scene, const uint8_t* data, size_t size) {
  mStatus.Clear();
  if (!scene) {
    mStatus.SetCode(FbxStatus::eInvalidParameter, "no scene");
    return false;
  }
  try {
    FileTree tree;
    std::string error;
    ReadLimits lim;
    lim.maxBytes = mCap;
    if (!ReadTree(data, size, tree, error, lim)) {
      mStatus.SetCode(FbxStatus::eInvalidFile, error);
      return false;
    }
    mVersion = tree.version;
    // Both ends are included, so 7100 and 7700 are read.
    if (tree.version < 7100 || tree.version > 7700) {
      mStatus.SetCode(FbxStatus::eInvalidFileVersion, "unsupported FBX version " + std::to_string(tree.version));
      return false;
    }
    // Warnings go straight into the scene's list, so they remain available to the caller after the
    // reader is gone.
    Reader r{scene, scene->warnings, {}, {}};
    if (!r.Read(tree)) {
      // Read adds its reason as a warning just before it fails, so the last warning serves as the
      // error text.
      mStatus.SetCode(FbxStatus::eInvalidFile, scene->warnings.empty() ? "nothing to read" : scene->warnings.back());
      return false;
    }
  } catch (const std::bad_alloc&) {
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "out of memory reading the file");
    return false;
  } catch (const std::exception& e) {
    mStatus.SetCode(FbxStatus::eFailure, e.what());
    return false;
  }
  return true;
}

// Loads the file into memory and hands it to ImportFromMemory. Each early return after the open
// closes the file itself.
bool FbxImporter::Import(FbxScene* scene, bool) {
  FILE* f = std::fopen(mPath.c_str(), "rb");
  if (!f) {
    mStatus.SetCode(FbxStatus::eFailure, "cannot open " + mPath + ": " + std::strerror(errno));
    return false;
  }
  std::string bytes;
  try {
    struct stat st;
    if (fstat(fileno(f), &st) == 0 && st.st_size > 0) {
      // The limit is the parser's cap plus 1 GiB, tested before the buffer is allocated.
      if (uint64_t(st.st_size) > mCap + (uint64_t(1) << 30)) {
        std::fclose(f);
        mStatus.SetCode(FbxStatus::eInsufficientMemory, "the file is larger than allowed");
        return false;
      }
      bytes.resize(size_t(st.st_size));
      // Shrinks the buffer to what was really read, in case the file became shorter after its size
      // was taken.
      bytes.resize(std::fread(&bytes[0], 1, bytes.size(), f));
    }
    char buf[1 << 16];
    size_t n;
    // Picks up whatever follows the reported size: the rest of a file that has grown, or all of a
    // source that reports no size. The limit applies again here because the earlier test saw only
    // the reported size.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      if (bytes.size() + n > mCap + (uint64_t(1) << 30)) {
        std::fclose(f);
        mStatus.SetCode(FbxStatus::eInsufficientMemory, "the file is larger than allowed");
        return false;
      }
      bytes.append(buf, n);
    }
  } catch (const std::exception&) {
    std::fclose(f);
    mStatus.SetCode(FbxStatus::eInsufficientMemory, "out of memory reading the file");
    return false;
  }
  // Asked before fclose, after which the stream may no longer be used. It tells a read error from
  // the normal end of the file, as fread returns 0 for both.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) {
    mStatus.SetCode(FbxStatus::eFailure, "read error on " + mPath);
    return false;
  }
  return ImportFromMemory(scene, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace zv::fbx
