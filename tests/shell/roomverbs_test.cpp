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
#include "viewmodel/viewhooks.h"

namespace {

using listener_test::Client;
using listener_test::CountingCrashHook;
using listener_test::WaitFor;

// Records the panels shown and the room bar rebuilt.
class RecordingViews : public ViewHooks {
 public:
  void ShowPanel(SceneDoc& doc, int32_t panel, int32_t) override {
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
    previous_ = SetCrashHook(&crashes_);
    host_ = std::make_unique<ListenerQueueHost>(&doc_);
    SetListenerHost(host_.get());
    ASSERT_TRUE(client_.Login());
  }
  void TearDown() override {
    client_.Close();
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && !ListenerLockHolder(); }));
    SetListenerHost(nullptr);
    host_.reset();
    SetCrashHook(previous_);
    SetViewHooks(prevViews_);
    doc_.Teardown();
    LayoutTable = savedTable_;
    EXPECT_EQ(crashes_.count, 0) << crashes_.last;
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) {
    for (const auto& [send, want] : lines) EXPECT_EQ(client_.Ask(send), want + "\r\n") << send;
  }

  ScopedPrefs prefs_;
  std::vector<ViewLayout> savedTable_;
  SceneDoc doc_;
  RecordingViews views_;
  ViewHooks* prevViews_ = nullptr;
  CountingCrashHook crashes_;
  CrashHook* previous_ = nullptr;
  std::unique_ptr<ListenerQueueHost> host_;
  Client client_;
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
  EXPECT_EQ(now.layout, quad);
  EXPECT_EQ(views_.roomBars, 1);
}

}  // namespace
