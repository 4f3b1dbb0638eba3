// The scene object's data methods: JSON and YAML files and texts, XML trees,
// plain HTTP and form encoding, calls under the "Cancellable" global, AprilTag
// detectors and the neural-network training files.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "features/annsave.h"
#include "features/annupload.h"
#include "features/apriltag.h"
#include "foundation/fileutil.h"
#include "foundation/http.h"
#include "foundation/safefile.h"
#include "foundation/xml.h"
#include "kodrel/kdvcancel.h"
#include "kodrel/json.h"
#include "kodrel/kdvxml.h"
#include "kodrel/yaml.h"
#include "scene/doc.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxscene.h"
#include "shots/shotcache.h"

using namespace zvxargs;

namespace {

std::string TextOf(KdvRef* v) {
  Str s;
  if (v) v->GetText(s);
  return s.Text();
}

// Writes the text through a temporary file beside the path: a failure leaves
// an earlier file whole. The path is the script's, taken as given.
bool WriteWhole(const std::string& path, const Str& text) {
  std::string temp;
  const int fd = CreateTempBeside(path, temp);
  if (fd < 0) return false;
  const char* p = text.Text();
  size_t left = static_cast<size_t>(text.Len());
  bool ok = true;
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) ok = false;
    else p += n, left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) ok = false;
  std::string error;
  if (ok) ok = ReplaceWithTemp(temp, path, nullptr, error);
  if (!ok) std::remove(temp.c_str());
  return ok;
}

KdvRef* Json(KdvInterp* in, const char* text, int32_t ln) {
  const char* cursor = text;
  return JSONread(in, &cursor, ln).Detach();
}

}  // namespace

KdvRef* ZvxSceneThing::DataCall(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  KdvRef* a0 = args.Count() > 0 ? args[0] : nullptr;
  KdvRef* a1 = args.Count() > 1 ? args[1] : nullptr;
  const std::string s0 = a0 && a0->Kind() == VK_STRING ? TextOf(a0) : std::string();
  // JSON and YAML
  const bool readJson = Is(name, "ReadJSON") || Is(name, "JSONread");
  const bool readYaml = Is(name, "ReadYAML") || Is(name, "YAMLread");
  if (readJson || readYaml) {
    char* text = ReadTextFile(s0.c_str());
    if (!text) return nullptr;
    KdvRef* v = readJson ? Json(interp, text, ln) : YamlToValue(interp, text, ln);
    std::free(text);
    return v;
  }
  if (Is(name, "JSONdecode")) return Json(interp, s0.c_str(), ln);
  if (Is(name, "YAMLdecode")) return YamlToValue(interp, s0.c_str(), ln);
  const bool writeJson = Is(name, "WriteJSON") || Is(name, "JSONwrite");
  const bool writeYaml = Is(name, "WriteYAML") || Is(name, "YAMLwrite");
  if (writeJson || writeYaml) {
    Str text;
    int32_t r = 1;
    if (writeJson)
      r = JSONwrite(a1, text, 0, ln);
    else
      YamlFromValue(a1, ln, text);
    return Num(interp, WriteWhole(s0, text) ? r : 0, ln);
  }
  if (Is(name, "JSONencode") || Is(name, "YAMLencode")) {
    Str text;
    if (Is(name, "JSONencode"))
      JSONwrite(a0, text, 0, ln);
    else
      YamlFromValue(a0, ln, text);
    return NewStringThing(interp, text.Text(), ln);
  }
  // XML
  if (Is(name, "EmptyXMLNode")) return ZvxXMLNodeThing::Adopt(interp, new XmlNode, ln);
  if (Is(name, "ReadXMLFile")) {
    // The path as given: reading it is what the script asked for.
    char* path = a0 ? a0->TextInto(nullptr, 0) : nullptr;
    XmlNode* node = new XmlNode;
    const bool ok = path && node->Load(path);
    std::free(path);
    if (!ok) {
      node->Release();
      return nullptr;
    }
    return ZvxXMLNodeThing::Adopt(interp, node, ln);
  }
  // the web
  if (Is(name, "HTTP_Encode")) {
    Str out;
    UrlEncode(s0.c_str(), out);
    return NewStringThing(interp, out.Text(), ln);
  }
  if (Is(name, "HTTP_Get") || Is(name, "HTTP_Post")) {
    HttpClient client;
    client.port = CurrentZvxSceneHooks().httpPort;
    const std::string path = TextOf(a1);
    char* body = Is(name, "HTTP_Get") ? HttpGet(client, path.c_str(), s0.c_str(), nullptr)
                                      : HttpPost(client, path.c_str(), TextOf(args[2]).c_str(), s0.c_str(),
                                                 "application/x-www-form-urlencoded");
    ReleaseHttpClient(client);
    if (!body) return nullptr;
    KdvRef* v = NewStringThing(interp, body, ln);
    std::free(body);
    return v;
  }
  // A call with "Cancellable" set for its duration, shown by the background
  // runner (without one the function runs here, without a dialog).
  if (Is(name, "CancellableCall")) return RunCancellableCall(interp, args, ln);
  // AprilTag detectors and training files
  if (Is(name, "AprilTagDetector")) return NewAprilTagDetector(interp, RoundInt(a0->ToDouble()), ln).Detach();
  if (Is(name, "SaveANN")) {
    SceneDoc& doc = *Doc();
    const Str path = SaveANN(doc, DocShotCacheTable(doc), s0.c_str());
    return NewStringThing(interp, path.Text(), ln);
  }
  if (Is(name, "ExplodeANN")) return Num(interp, ExplodeANN(s0.c_str()), ln);
  if (Is(name, "StartANNUpload")) {
    // No data-collection server is configured: nothing leaves the machine.
    AnnUploadSettings settings;
    return Num(interp, StartAnnUpload(s0.c_str(), settings), ln);
  }
  std::string t = std::string(name) + ": not available";
  CurrentZvxSceneHooks().SetStatusText(t.c_str());
  return nullptr;
}
