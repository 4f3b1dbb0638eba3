#include "scripting/exchhooks.h"

#include <gtest/gtest.h>

#include <string>

#include "exchange/extable.h"
#include "exchange/filmimp.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scripting/zvxscene.h"

namespace {

int32_t gReads = 0;
int32_t ReadOk(SceneDoc&, const char*, const char*) { return ++gReads, 1; }
int32_t ReadFails(SceneDoc&, const char*, const char*) { return ++gReads, 0; }

// The engine's import hook runs the row's entry; a file it cannot read is said
// on the status line and in the error log, with the importer's own log named.
TEST(ExchangeImport, ImportRunsTheRowAndSaysWhyItCannotRead) {
  struct Case {
    ExporterRow row;
    const char* path;
    int32_t answer;
    const char* said;  // empty: nothing said
  };
  const Case cases[] = {
      {{"ImportTest", "Test", {".tst"}, nullptr, &ReadOk, "testlog.txt"}, "/in/a.tst", 1, ""},
      {{"ImportTest", "Test", {".tst"}, nullptr, &ReadFails, "testlog.txt"}, "/in/b.tst", 0,
       "Test import: cannot read /in/b.tst (see testlog.txt)"},
      {*FindExporter("ImportFBX"), "/no/such/folder/c.fbx", 0,
       "FBX import: cannot read /no/such/folder/c.fbx (see fbximplog.txt)"},
  };
  for (const Case& c : cases) {
    ScriptedDocHooks doc;
    SceneDoc scene;
    CurrentZvxSceneHooks().SetStatusText("");
    gReads = 0;
    EXPECT_EQ(ImportThroughRow(c.row, scene, c.path, "", CurrentZvxSceneHooks(), CurrentDocHooks()), c.answer)
        << c.path;
    if (c.row.read != &ImportFBX) EXPECT_EQ(gReads, 1) << c.path;
    Str status;
    CurrentZvxSceneHooks().GetStatusText(status);
    EXPECT_EQ(std::string(status.Text()), c.said) << c.path;
    if (*c.said) {
      ASSERT_EQ(doc.logged.size(), 1u) << c.path;
      EXPECT_EQ(doc.logged[0], c.said);
    } else {
      EXPECT_TRUE(doc.logged.empty()) << c.path;
    }
  }
}

}  // namespace
