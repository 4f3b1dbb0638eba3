#include "reproject/vshifter.h"

bool NameInList(const std::string& name, const std::string& list) {
  if (list.empty()) return false;
  return ("," + list + ",").find("," + name + ",") != std::string::npos;
}
