#include "foundation/tmplvars.h"

#include <cstring>

namespace {

bool IsVariable(const char* p, const char* delims) {
  return p[0] == '$' && p[1] >= 'A' && p[1] <= 'Z' && (p[2] == 0 || std::strchr(delims, p[2]));
}

}  // namespace

int32_t ApplyTemplateVars(const char* text, const char* pattern, std::string& tmpl,
                          const char* delimiters) {
  const char* delims = delimiters && *delimiters ? delimiters : ".,:;/\\()-_[]{}|<>";
  // A "$" only as the last character needs nothing.
  const size_t dollar = tmpl.find('$');
  if (tmpl.empty() || dollar == std::string::npos || dollar + 1 == tmpl.size()) return 1;
  if (!text || !pattern) return 0;
  std::string slots[26];
  bool used[26] = {};
  const char* t = text;
  const char* p = pattern;
  while (*p) {
    if (IsVariable(p, delims)) {
      const int32_t k = p[1] - 'A';
      if (used[k]) return 0;  // a letter used twice
      used[k] = true;
      const char* run = t;
      while (*t && !std::strchr(delims, *t)) ++t;
      slots[k].assign(run, static_cast<size_t>(t - run));
      p += 2;
      if (*t == 0) {
        // The run reached the end of the text: matching ends there.
        if (*p) ++p;  // the delimiter that ends the variable
        if (*p) return 0;
        break;
      }
      if (*p) ++p;  // the pattern's delimiter
      ++t;          // and the text's, neither compared
      continue;
    }
    if (*p != *t) return 0;
    ++p;
    ++t;
  }
  if (*t) return 0;  // text and pattern must end together
  std::string out;
  for (size_t i = 0; i < tmpl.size();) {
    const char* q = tmpl.c_str() + i;
    if (IsVariable(q, delims)) {
      const int32_t k = q[1] - 'A';
      if (slots[k].empty()) return 0;
      out += slots[k];
      i += 2;
      continue;
    }
    out += tmpl[i++];
  }
  tmpl = out;
  return 1;
}
