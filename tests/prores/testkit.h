// Reference frames made by tests/prores/data/make_fixtures.sh and ffmpeg's decodes of them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/testpaths.h"

// One encoded frame with its expected decode. The sample layout is known only through the format
// name, which the three methods below search.
struct ProResFixture {
  std::string name;
  std::string referenceFormat;  // ffmpeg pixel format of the .yuv file
  std::vector<uint8_t> frame;
  std::vector<uint16_t> reference;  // planar little-endian samples

  // A name such as yuv422p12le gives 12; a name without p12 counts as 10.
  int Depth() const { return referenceFormat.find("p12") != std::string::npos ? 12 : 10; }
  bool Chroma444() const { return referenceFormat.find("444") != std::string::npos; }
  // rfind with position 0 can match only at the start, so this is a prefix test.
  bool HasAlphaPlane() const { return referenceFormat.rfind("yuva", 0) == 0; }
};

inline std::string ProResDataDir() { return SourceDir() + "/tests/prores/data/"; }

// A file that cannot be opened yields an empty vector and no error.
inline std::vector<uint8_t> ReadWholeFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::vector<ProResFixture> LoadProResFixtures() {
  std::vector<ProResFixture> all;
  std::ifstream manifest(ProResDataDir() + "manifest.txt");
  std::string line;
  while (std::getline(manifest, line)) {
    std::istringstream words(line);
    ProResFixture f;
    // Skips blank lines and lines with fewer than two words.
    if (!(words >> f.name >> f.referenceFormat)) continue;
    f.frame = ReadWholeFile(ProResDataDir() + f.name + ".prores");
    std::vector<uint8_t> raw = ReadWholeFile(ProResDataDir() + f.name + ".yuv");
    // Halving the byte count drops an odd last byte, which keeps the index 2 * i + 1 below in
    // range.
    f.reference.resize(raw.size() / 2);
    for (size_t i = 0; i < f.reference.size(); ++i) f.reference[i] = (uint16_t)(raw[2 * i] | raw[2 * i + 1] << 8);
    all.push_back(std::move(f));
  }
  return all;
}

// Loads the fixtures once per test suite.
class ProResFixtureSuite : public ::testing::Test {
 protected:
  // The tests of a suite share this one vector through the static pointer, so a test that changes
  // it affects those that run later.
  static void SetUpTestSuite() { fixtures_ = new std::vector<ProResFixture>(LoadProResFixtures()); }
  static void TearDownTestSuite() {
    delete fixtures_;
    fixtures_ = nullptr;
  }
  static inline std::vector<ProResFixture> *fixtures_ = nullptr;
};

// Small reproducible generator for test data.

#include <cstdint>

class Lcg {
 public:
  explicit Lcg(uint64_t seed) : s_(seed) {}
  uint32_t Next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(s_ >> 33);
  }
  // Both ends are included: Range(4, 1019) takes the remainder by 1016 and adds 4. hi must not be
  // below lo.
  int32_t Range(int32_t lo, int32_t hi) { return lo + int32_t(Next() % uint32_t(hi - lo + 1)); }

 private:
  uint64_t s_;
};
