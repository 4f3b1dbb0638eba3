// Helpers of the archive tests: archives written to a temporary folder, files
// read whole, and the independent reader's report parsed.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/testpaths.h"

namespace abctest {

// Moves archive bytes between disk and memory, and has an external Python script read an archive
// so that tests can compare its findings. The script writes a line-based text report, which is
// parsed into one structure whose maps and lists are filled in line order. The interpreter chosen
// for the numpy probe is the one that runs the script.
inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Debian's interpreter, which has numpy, before whatever else is first on the path.
inline std::string Python() {
  return std::system("test -x /usr/bin/python3") == 0 ? "/usr/bin/python3" : "python3";
}

inline bool HavePeer() {
  return std::system((Python() + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0;
}

// What tests/alembic/abc_read.py reports of an archive.
struct PeerReport {
  // Set only after the parse loop; when the script exits nonzero it stays false and the containers
  // stay empty.
  bool ok = false;
  std::map<std::string, std::string> info;
  struct Sampling {
    double timePerCycle = 0;
    uint32_t maxSamples = 0;
    std::vector<double> times;
  };
  std::vector<Sampling> samplings;
  std::vector<std::pair<std::string, std::string>> objects;  // path, schema, in walk order
  // (path, property) -> time sampling and the samples' values
  struct Samples {
    uint32_t ts = 0;
    std::vector<std::vector<double>> values;
  };
  std::map<std::pair<std::string, std::string>, Samples> samples;
};

inline PeerReport ReadWithPeer(const std::string& archive, const std::string& report) {
  PeerReport r;
  const std::string cmd = Python() + " '" + SourceDir() + "/tests/alembic/abc_read.py' '" + archive +
                          "' '" + report + "' 2>" + report + ".err";
  if (std::system(cmd.c_str()) != 0) return r;
  std::ifstream in(report);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "info") {
      std::string k, v;
      s >> k;
      std::getline(s, v);
      // The extraction of the key stops before the separator, so the rest of the line starts with
      // one space that is not part of the value.
      if (!v.empty() && v[0] == ' ') v.erase(0, 1);
      // Byte 1 stands for a space inside a value: "a\x01b" is stored as "a b".
      for (char& c : v)
        if (c == '\x01') c = ' ';
      r.info[k] = v;
    } else if (kind == "ts") {
      int i, n;
      PeerReport::Sampling t;
      // The index i is read but not kept; a sampling's position in the list is its line's position
      // among the "ts" lines.
      s >> i >> t.timePerCycle >> t.maxSamples >> n;
      t.times.resize(size_t(n));
      for (double& v : t.times) s >> v;
      r.samplings.push_back(t);
    } else if (kind == "object") {
      std::string p, schema;
      s >> p >> schema;
      r.objects.emplace_back(p, schema);
    } else if (kind == "sample") {
      std::string p, prop;
      uint32_t ts;
      int k;
      s >> p >> prop >> ts >> k;
      // The first line for a path and property creates the entry, later ones append to it. "sample
      // /a P 1 0 0.5 2" sets ts to 1 and adds the row {0.5, 2}; the 0 is dropped.
      auto& e = r.samples[{p, prop}];
      e.ts = ts;
      std::vector<double> v;
      double x;
      while (s >> x) v.push_back(x);
      e.values.push_back(v);
    }
  }
  r.ok = true;
  return r;
}

}  // namespace abctest
