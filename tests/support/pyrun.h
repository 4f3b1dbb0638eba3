// Runs a Python 3 script (standard library only) written by a test and
// answers its standard output; the exit status goes to *status.
#pragma once

#include <cstdio>
#include <string>

#include "support/tempdir.h"

// The same with a chosen interpreter (the system's, for numpy).
inline std::string RunPythonWith(const char* python, const std::string& script, const std::string& args,
                                 int* status = nullptr) {
  TempDir dir;
  std::string path = dir.File("script.py");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  std::string cmd = std::string(python) + " '" + path + "' " + args;
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (status) *status = rc;
  return out;
}

inline std::string RunPython(const std::string& script, const std::string& args, int* status = nullptr) {
  return RunPythonWith("python3", script, args, status);
}
