// Where tests and benchmarks find the checkout, the reference data and this
// build tree's programs. The paths are in one source file the build writes
// into each tree (cmake/testpaths.cmake), not on the compile commands, so an
// object compiled in a clone at another path is the same and the compiler
// cache serves it.
#pragma once

#include <cstdlib>
#include <string>

// The checkout's root, no "/" at the end.
const std::string& SourceDir();
// The reference data the tree was configured with (TestDataDir() below).
const std::string& ConfiguredTestDataDir();
// This tree's folder of the engine library and the neural-network module.
const std::string& EngineBuildDir();
// This tree's start-page artwork folder.
const std::string& SplashArtDir();
// This tree's servers; empty when the tree does not build them.
const std::string& MovieServerPath();
const std::string& ImageTestServerPath();
const std::string& RawServerPath();

// The shared reference data: ZV_TESTDATA in the environment, else the
// tree's.
inline std::string TestDataDir() {
  const char* env = std::getenv("ZV_TESTDATA");
  if (env && *env) return env;
  return ConfiguredTestDataDir();
}
