// The scene object's data methods: XML trees, JSON and YAML, plain HTTP and
// form encoding, background calls and the neural-network helpers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/xml.h"
#include "kodrel/kdvxml.h"
#include "scripting/zvxargs.h"
#include "scripting/zvxscene.h"

using namespace zvxargs;

KdvRef* ZvxSceneThing::DataCall(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (Is(name, "EmptyXMLNode")) return ZvxXMLNodeThing::Adopt(interp, new XmlNode, ln);
  if (Is(name, "ReadXMLFile")) {
    // The path as given: reading it is what the script asked for.
    char* path = args[0] ? args[0]->TextInto(nullptr, 0) : nullptr;
    XmlNode* node = new XmlNode;
    const bool ok = path && node->Load(path);
    std::free(path);
    if (!ok) {
      node->Release();
      return nullptr;
    }
    return ZvxXMLNodeThing::Adopt(interp, node, ln);
  }
  // Until their bodies land the other data and web methods answer null and
  // say so on the status line.
  std::string t = std::string(name) + ": not available";
  CurrentZvxSceneHooks().SetStatusText(t.c_str());
  return nullptr;
}
