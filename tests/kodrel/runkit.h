// Runs script text in a fresh interpreter: lexes and parses it (as the file
// named, for INCLUDE), evaluates the tree, and gathers the output bytes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodrel/interp.h"

struct KdvRunResult {
  std::string output;
  int32_t parseErrors = 0;
  int32_t errors = 0;
};

// stepBudget < 0: no limit. noIncludes: INCLUDE reaches no file. minimal:
// without the built-in functions.
inline KdvRunResult KdvRunText(const std::string& text, const char* scriptName = "script.kdv",
                               int64_t stepBudget = -1, bool noIncludes = false, bool minimal = true) {
  KdvRunResult r;
  char* buf = nullptr;
  size_t len = 0;
  {
    KdvInterp in(nullptr, minimal);
    in.scriptFile = text.empty() ? std::fopen("/dev/null", "r")
                                 : fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    in.scriptName = strdup(scriptName ? scriptName : "");
    in.output.file = open_memstream(&buf, &len);
    in.stepBudget = stepBudget;
    in.noIncludes = noIncludes;
    r.parseErrors = in.Parse();
    if (in.root && in.errors == 0) {
      KdvRef* root = in.root->AddRef();
      KdvRef* v = root->Eval();
      if (v) v->AddRef()->Release();
      root->Release();
    }
    r.errors = in.errors;
  }  // closes the output
  if (buf) r.output.assign(buf, len);
  std::free(buf);
  return r;
}
