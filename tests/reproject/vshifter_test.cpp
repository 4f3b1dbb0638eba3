// Mesh names against the comma-separated lists of a ViewShift job.
#include "reproject/vshifter.h"

#include <gtest/gtest.h>

namespace {

TEST(NameInList, CommaSeparatedNamesTakenLiterally) {
  struct Case {
    const char* name;
    const char* list;
    bool in;
  };
  const Case cases[] = {
      {"Rock", "Rock,Tree", true},       {"Tree", "Rock,Tree", true},
      {"Tree", "Rock, Tree", false},     // the space belongs to the listed name
      {" Tree", "Rock, Tree", true},     {"rock", "Rock,Tree", false},  // case-sensitive
      {"Roc", "Rock,Tree", false},       {"Rock,Tree", "Rock,Tree", true},
      {"Rock", "Rock,Rock,Tree", true},  // duplicates
      {"Rock", "", false},               {"", "", false},
      {"", "Rock,,Tree", true},          {"", "Rock,Tree", false},
      {"Tree", "Tree", true},            {"Tree ", "Tree", false},
  };
  for (const Case& c : cases) EXPECT_EQ(NameInList(c.name, c.list), c.in) << "[" << c.name << "] in [" << c.list << "]";
}

}  // namespace
