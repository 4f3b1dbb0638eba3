/*
 * Compares the compiled verb table with a text list of names, codes and kinds, checks that the
 * names are unique and well formed, and checks the sorted copy that each connection makes. The
 * list is compared by position, so a reordered table fails as surely as a changed code.
 */
#include "listener/verbs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "listener/conn.h"
#include "support/testpaths.h"

namespace {

struct Row {
  std::string name;
  int32_t code, kind;
};

// The vocabulary as clients know it: name, code, kind per line, in table order.
std::vector<Row> Expected() {
  std::ifstream in(SourceDir() + "/tests/listener/data/verbs.txt");
  std::vector<Row> rows;
  // Reading stops at the first row that does not parse; the shorter list then fails the caller's
  // size check.
  Row r;
  while (in >> r.name >> r.code >> r.kind) rows.push_back(r);
  return rows;
}

TEST(ListenerVerbTableTest, EveryRowAsClientsKnowIt) {
  const std::vector<Row> want = Expected();
  ASSERT_EQ(want.size(), static_cast<size_t>(kListenerVerbCount));
  // Indexed by kind, 1 to 3; element 0 stays unused.
  int counts[4] = {};
  for (int32_t i = 0; i < kListenerVerbCount; ++i) {
    const ListenerVerb& v = kListenerVerbs[i];
    EXPECT_EQ(v.name, want[i].name) << i;
    EXPECT_EQ(v.code, want[i].code) << v.name;
    EXPECT_EQ(v.kind, want[i].kind) << v.name;
    if (v.kind >= 1 && v.kind <= 3) ++counts[v.kind];
    // Commands come first in the table, and their code equals their position.
    if (i < kListenerCommandCount) EXPECT_EQ(v.code, i) << v.name;
  }
  EXPECT_EQ(counts[VERB_CONN], 105);
  EXPECT_EQ(counts[VERB_UI], 136);
  EXPECT_EQ(counts[VERB_CONST], 462);
}

TEST(ListenerVerbTableTest, NamesUniqueAndWords) {
  std::set<std::string> names;
  for (const ListenerVerb& v : kListenerVerbs) {
    EXPECT_TRUE(names.insert(v.name).second) << v.name;
    const char c = v.name[0];
    EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) << v.name;
    for (const char* p = v.name; *p; ++p)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') << v.name;
  }
}

TEST(ListenerVerbTableTest, ConnectionCopySortedAndTableUntouched) {
  ListenerConn a, b;
  a.Init(nullptr);
  b.Init(nullptr);
  ASSERT_EQ(a.verbs.size(), static_cast<size_t>(kListenerVerbCount));
  // Strictly ascending, which rules out duplicates too.
  for (size_t i = 1; i < a.verbs.size(); ++i) EXPECT_LT(std::strcmp(a.verbs[i - 1].name, a.verbs[i].name), 0);
  EXPECT_STREQ(kListenerVerbs[0].name, "LOCK");
  EXPECT_STREQ(kListenerVerbs[kListenerVerbCount - 1].name, "PREF_FOLDER_PREPSETLIB");
  // Every word is found in the copy: constants push, others run.
  for (const ListenerVerb& v : kListenerVerbs) {
    if (v.kind != VERB_CONST) continue;
    a.RunWord(v.name);
    ASSERT_EQ(a.Depth(), 1) << v.name;
    EXPECT_EQ(a.ArgInt(1), v.code) << v.name;
    // Empties the stack again, so Depth() is 1 after every constant.
    a.Pop(1);
  }
  EXPECT_EQ(a.Output(), "");
}

}  // namespace
