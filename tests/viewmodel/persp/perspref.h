// The numpy reference of the perspective view's camera and stereo tests:
// request lines in, one answer line each out (tests/viewmodel/persp/perspview_ref.py).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/tempdir.h"
#include "support/testpaths.h"

// Writes the requests to a file in a temporary directory, one per line, feeds it to the Python
// reference through a shell and returns the standard output split into lines. RefNum formats the
// numbers that go into a request, and RefNumbers picks them out of an answer line. A pipe that
// cannot be opened gives an empty list, so compare the answer count with the request count before
// indexing.
inline std::vector<std::string> RunPerspRef(const std::vector<std::string>& requests) {
  TempDir dir;
  const std::string in = dir.File("requests.txt");
  if (FILE* f = std::fopen(in.c_str(), "wb")) {
    for (const std::string& r : requests) std::fprintf(f, "%s\n", r.c_str());
    std::fclose(f);
  }
  const std::string cmd =
      std::string("/usr/bin/python3 '") + SourceDir() + "/tests/viewmodel/persp/perspview_ref.py' < '" + in + "'";
  std::vector<std::string> out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) text.append(buf, n);
  const int status = pclose(p);
  EXPECT_EQ(status, 0) << "numpy reference failed";
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) out.push_back(line);
  return out;
}

// The numbers of an answer after the tag word.
inline std::vector<double> RefNumbers(const std::string& line, const char* tag) {
  std::istringstream s(line);
  std::vector<double> v;
  std::string w;
  bool on = false;
  while (s >> w) {
    if (!on) {
      on = w == tag;
      continue;
    }
    // Another word ends the run, so "B" and "E" can share one line; nan and inf begin with a
    // letter but are numbers.
    if (!w.empty() && (std::isalpha(static_cast<unsigned char>(w[0])) && w != "nan" && w != "inf")) break;
    v.push_back(std::stod(w));
  }
  return v;
}

inline std::string RefNum(double v) {
  char b[40];
  // 17 significant digits bring a double back unchanged.
  std::snprintf(b, sizeof b, "%.17g", v);
  return b;
}
