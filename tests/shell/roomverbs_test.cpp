/*
 * Drives a listener session against a fresh scene and checks that panels, rooms and view layouts
 * can be chosen by number or by name. The fixture swaps the global layout table and the installed
 * view hooks for its own before the session starts, and puts both back afterwards. Each dialogue
 * pair holds the text sent and the reply expected. The pairs share one document, so a later one
 * builds on the state an earlier one left.
 */
#include "shell/roomverbs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "listener/handoff.h"
#include "listener/server.h"
#include "listener/testkit.h"
#include "prefs/testkit.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "shell/layouts.h"
#include "shell/rooms.h"
#include "viewmodel/base/viewhooks.h"

namespace {


// Records the panels shown and the room bar rebuilt.
class RecordingViews : public ViewHooks {
 public:
  void ShowPanel(SceneDoc& doc, int32_t panel, int32_t) override {
    // The document's current panel is set here as well as logged, because no real view is there to
    // do it.
    doc.currentPanel = panel;
    shown.push_back(panel);
  }
  void RebuildRoomBar(SceneDoc&) override { ++roomBars; }
  std::vector<int32_t> shown;
  int roomBars = 0;
};

class RoomVerbsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedTable_ = LayoutTable;
    LayoutTable.clear();
    ReadLayoutText(FactoryLayoutText(), LayoutTable, nullptr);
    int32_t cam = 0;
    NewScene(doc_, &cam);
    RoomList(doc_).ResetToFactory();
    prevViews_ = SetViewHooks(&views_);
    RegisterRoomListenerVerbs();
    ASSERT_TRUE(session_.Start(&doc_));
  }
  void TearDown() override {
    // The session stops before its document is torn down, and the hooks are restored while views_,
    // which they point to, still exists.
    session_.Stop();
    SetViewHooks(prevViews_);
    doc_.Teardown();
    LayoutTable = savedTable_;
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) { session_.Dialogue(lines); }

  ScopedPrefs prefs_;
  std::vector<ViewLayout> savedTable_;
  SceneDoc doc_;
  RecordingViews views_;
  ViewHooks* prevViews_ = nullptr;
  listener_test::Session session_;
};

TEST_F(RoomVerbsTest, PanelsRoomsAndLayoutsByName) {
  RoomDef first;
  RoomList(doc_).Get(0, first);
  const std::string quad = LayoutTable[0].name;
  std::string lower;
  for (char ch : LayoutTable[1].name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  Dialogue({
      // Panels outside the table and unknown placements are refused.
      {"16 SETCURPANEL1 -1 SETCURPANEL1 -1 SETROOMBYPAN1 3 SETFLOATPANEL1 DEPTH", "BADARG BADARG BADARG BADARG 0 "},
      {"4 SETCURPANEL1 CURPANEL 1 SETFLOATPANEL1 FLOATPANEL CURPANEL", "4 1 4 "},
      // A room by name; a name no room bears changes nothing.
      {"\"" + first.name + "\" SETROOM1 ROOM \"No Such Room\" SETROOM1 ROOM",
       "\"" + first.name + "\" \"" + first.name + "\" "},
      // Layouts in any letter case, answered as the list holds the name.
      {"\"" + lower + "\" SETVIEW1 VIEW \"nothing like it\" SETVIEW1 VIEW",
       "\"" + LayoutTable[1].name + "\" \"" + LayoutTable[1].name + "\" "},
      {"\"" + quad + "\" SETROOMWITHVIEW1 VIEW", "\"" + quad + "\" "},
  });
  RoomDef now;
  RoomList(doc_).Get(0, now);
  // Room 0 is the room chosen by name in the dialogue, so the last line's layout must land there.
  // The whole dialogue may rebuild the room bar just once.
  EXPECT_EQ(now.layout, quad);
  EXPECT_EQ(views_.roomBars, 1);
}

}  // namespace
