/*
 * Checks the table of command ids and names from three sides: its own order and uniqueness, lookup
 * in both directions, and agreement with the key actions and menu handlers that use the ids. A
 * failed lookup looks different each way: an id of no command gives a null name, a name of no
 * command gives -1. The last test fills the shared menu handler registry, so it clears that
 * registry before and after itself.
 */
#include "commands/cmdnames.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/cmdids.h"
#include "commands/keyacts.h"
#include "commands/menucmd.h"
#include "commands/menustate.h"
#include "viewmodel/base/uimenus.h"

namespace {

TEST(CommandIdNames, RowsRunInIdOrderWithOneNameEach) {
  ASSERT_GT(kCommandIdNameCount, 0);
  std::set<std::string> names;
  for (int32_t k = 0; k < kCommandIdNameCount; ++k) {
    const CommandIdName& row = kCommandIdNames[k];
    // Strictly rising ids also rule out one id in two rows; the set does the same for names, as
    // insert reports false for a repeat.
    if (k > 0) EXPECT_LT(kCommandIdNames[k - 1].id, row.id) << row.name;
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
    // Executor commands below 30000, keyboard-only ones to 30999, menu commands in the fixed range.
    const bool executor = row.id > 0 && row.id < CMD_KEY_FIRST;
    // The ranges leave gaps between them, so an id above CMD_KEY_LAST but below IDM_FIRST fits
    // none of the three and fails.
    const bool keyboard = row.id >= CMD_KEY_FIRST && row.id <= CMD_KEY_LAST;
    const bool menu = row.id >= IDM_FIRST && row.id <= IDM_LAST;
    EXPECT_TRUE(executor || keyboard || menu) << row.name << " " << row.id;
    const std::string prefix = std::string(row.name).substr(0, 4);
    if (menu) EXPECT_EQ(prefix, "IDM_") << row.name;
    if (keyboard) EXPECT_EQ(prefix, "CMD_") << row.name;
    if (executor) EXPECT_TRUE(prefix == "CMD_" || prefix == "IDC_") << row.name;
  }
}

TEST(CommandIdNames, EveryRowIsFoundByIdAndByName) {
  for (int32_t k = 0; k < kCommandIdNameCount; ++k) {
    const CommandIdName& row = kCommandIdNames[k];
    EXPECT_STREQ(CommandIdNameOf(row.id), row.name);
    EXPECT_EQ(CommandIdOfName(row.name), row.id) << row.name;
  }
}

TEST(CommandIdNames, NamesOfTheResourceSymbols) {
  const struct {
    int32_t id;
    const char* name;
  } known[] = {
      {40001, "IDM_FILE_NEW"},       {40002, "IDM_FILE_OPEN"},     {40003, "IDM_FILE_SAVE"},
      {40004, "IDM_FILE_SAVE_AS"},   {40008, "IDM_EDIT_UNDO"},     {40063, "IDM_FILE_EXIT"},
      {40453, "IDM_TOPTAB_PANEL"},   {40611, "IDM_LAUNCH_AXISCTL"}, {40618, "IDM_TBAR_GOTOCLICK"},
      {40751, "IDM_LAUNCH_VTXCACHE"}, {1057, "CMD_PLAY"},          {1160, "CMD_GO"},
      {30000, "CMD_PRIOR_TRACKER"},  {30055, "CMD_MINIMIZE"},
  };
  for (const auto& k : known) {
    EXPECT_STREQ(CommandIdNameOf(k.id), k.name) << k.id;
    EXPECT_EQ(CommandIdOfName(k.name), k.id) << k.name;
  }
}

TEST(CommandIdNames, IdsAndNamesOfNoCommand) {
  // A gap of the fixed range, beyond it, a dynamic id, and no id at all.
  for (int32_t id : {40016, 40000, 40752, 41000, 51000, 12345, 0, -1}) EXPECT_EQ(CommandIdNameOf(id), nullptr) << id;
  // Names match exactly: lower case, a trailing space or the name of a range bound all miss.
  for (const char* name : {"idm_file_new", "IDM_FILE_NEW ", "", "IDM_FIRST", "ID_MENU_FIRST", "New"})
    EXPECT_EQ(CommandIdOfName(name), -1) << name;
  EXPECT_EQ(CommandIdOfName(nullptr), -1);
}

TEST(CommandIdNames, EveryKeyActionRunsANamedCommand) {
  for (int32_t k = 0; k < kKeyActionCount; ++k) {
    const KeyActionRow& a = kKeyActionTable[k];
    if (a.command == -1 || a.command == IDM_RECENT_SCRIPT_FIRST) continue;  // "NONE" and the latest script
    EXPECT_NE(CommandIdNameOf(a.command), nullptr) << a.name << " " << a.command;
  }
}

TEST(CommandIdNames, EveryFixedCommandWithAHandlerIsNamed) {
  ClearMenuCommands();
  RegisterDocumentMenuCommands();
  RegisterUiStateCommands();  // the view state's items, as the program registers them
  int32_t served = 0;
  // Walks the handlers, not the table, so a handler registered without a name row fails here.
  for (int32_t id = IDM_FIRST; id <= IDM_LAST; ++id) {
    if (!HasMenuHandler(id)) continue;
    ++served;
    EXPECT_NE(CommandIdNameOf(id), nullptr) << id;
  }
  // With nothing registered the loop above would pass without checking anything; this floor
  // prevents that.
  EXPECT_GT(served, 100);
  ClearMenuCommands();
  ClearMenuChecks();
}

}  // namespace
