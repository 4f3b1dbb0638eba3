/*
 * Covers the round trip of the assistant window's place between the position held by
 * SetAssistantPosition, an entry in a VucTable and a connected assistant. Loading takes an entry
 * into the held position and returns whether the assistant is to be started. Saving writes the
 * held position only while an assistant is connected, and otherwise marks an existing entry as
 * closed. The position and the screen hooks outlive a single test, so the fixture resets both
 * before and after.
 */
#include "shell/assistvuc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <tuple>
#include <string>

#include "listener/conn.h"
#include "listener/snoop.h"
#include "viewmodel/base/vucache.h"

namespace {

// One monitor 0,0-1920,1080 with a task bar of 40 pixels.
class OneMonitor : public VucScreenHooks {
 public:
  // Ignores the point asked for, so the monitor and usable rectangles that a save writes are known
  // in advance: the usable bottom is 1080 - 40 = 1040.
  bool MonitorAt(int32_t, int32_t, bool, VucRect& full, VucRect& work, int32_t& dpi) override {
    full = {0, 0, 1920, 1080};
    work = {0, 0, 1920, 1040};
    dpi = 96;
    return true;
  }
};

// A null placement or state leaves that value out of the entry, as does a placement that does not
// parse to four numbers. The table takes ownership; the returned pointer is only for changing the
// entry while it stays there.
VucEntry* AddEntry(VucTable& t, int32_t instance, const char* placement, const char* state) {
  auto e = std::make_unique<VucEntry>();
  e->id = ASSIST_VUC_ID;
  e->instance = instance;
  VucRect r;
  if (placement && std::sscanf(placement, "%d,%d,%d,%d", &r.left, &r.top, &r.right, &r.bottom) == 4)
    e->SetRect("placement", r);
  if (state) e->SetInt("windowstate", std::atoi(state));
  return t.Append(std::move(e));
}

class AssistVucTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = SetVucScreenHooks(&screen_);
    SetAssistantPosition({});
  }
  void TearDown() override {
    // conn_ is a member of the fixture, so snooping is ended before it is destroyed. A test that
    // stops it earlier clears snooping_, which keeps it from being stopped twice.
    if (snooping_) StopSnooping(conn_);
    SetVucScreenHooks(prev_);
    SetAssistantPosition({});
  }
  // A snooping connection that passed the handshake.
  void ConnectAssistant() {
    conn_.Init(nullptr);
    conn_.assistant = 1;
    StartSnooping(conn_);
    snooping_ = true;
  }
  OneMonitor screen_;
  VucScreenHooks* prev_ = nullptr;
  ListenerConn conn_;
  bool snooping_ = false;
};

TEST_F(AssistVucTest, LoadTakesTheFirstCompleteEntryAndDecidesTheStart) {
  struct Case {
    const char* placement;
    const char* state;
    AssistantRect before;
    AssistantRect after;
    bool start;
  };
  const Case cases[] = {
      // nothing known, no entry: stays unknown, nothing starts
      {nullptr, nullptr, {}, {0, 0, 0, 0, -1}, false},
      // a known state becomes 1 without an entry
      {nullptr, nullptr, {5, 6, 7, 8, 0}, {5, 6, 7, 8, 1}, false},
      // an entry with both values wins; state 0 starts the assistant
      {"10,20,310,420", "0", {}, {10, 20, 310, 420, 0}, true},
      {"10,20,310,420", "3", {1, 2, 3, 4, 0}, {10, 20, 310, 420, 3}, false},
      // an entry without a window state is not used
      {"10,20,310,420", nullptr, {1, 2, 3, 4, 0}, {1, 2, 3, 4, 1}, false},
  };
  for (const Case& c : cases) {
    VucTable t;
    // Instance 2 is used here, and its values are still taken, so an entry need not have instance
    // 0 to be found.
    if (c.placement || c.state) AddEntry(t, 2, c.placement, c.state);
    // In the last case the first entry lacks a state, and even then this complete one is not used
    // instead: the position stays 1,2,3,4 and its state becomes 1.
    AddEntry(t, 0, "1,1,2,2", "5");  // a later entry of the kind is not read
    // With neither value the case wants no entry at all, so the one just added is taken out and
    // the table is empty.
    if (!c.placement && !c.state) t.entries.pop_back();
    SetAssistantPosition(c.before);
    EXPECT_EQ(LoadAssistantViewState(t), c.start) << (c.placement ? c.placement : "-");
    const AssistantRect r = AssistantPosition();
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom, r.placement),
              std::make_tuple(c.after.left, c.after.top, c.after.right, c.after.bottom, c.after.placement));
  }
}

TEST_F(AssistVucTest, LoadWithAnAssistantSendsItsRectangleAndStartsNothing) {
  ConnectAssistant();
  VucTable t;
  AddEntry(t, 0, "10,20,310,420", "0");
  // The same state 0 makes a load return true when no assistant is connected. Here one is already
  // there, so it is sent the rectangle, with the state as fifth number.
  EXPECT_FALSE(LoadAssistantViewState(t));
  UiEventNote n;
  ASSERT_TRUE(conn_.notes.Take(&n, 1000));
  EXPECT_EQ(n.kind, UIEV_WINDOW_RECT);
  EXPECT_EQ(n.id, 0);
  EXPECT_EQ(n.window, nullptr);
  EXPECT_EQ(n.text, "10,20,310,420,0");
}

TEST_F(AssistVucTest, SaveWithAnAssistantStoresItsEntry) {
  ConnectAssistant();
  SetAssistantPosition({100, 50, 500, 650, 0});
  VucTable t;
  VucEntry* old = AddEntry(t, 0, "1,1,2,2", "4");
  // A leftover that the save must drop: the entry ends with exactly the four values checked below,
  // and the table still has one entry.
  old->SetInt("stale", 1);
  SaveAssistantViewState(t);
  ASSERT_EQ(t.Count(), 1);
  const VucEntry& e = t.At(0);
  EXPECT_EQ(e.values.size(), 4u);
  EXPECT_EQ(*e.TextOf("placement", "r"), "100,50,500,650");
  EXPECT_EQ(*e.TextOf("monitor", "r"), "0,0,1920,1080");
  EXPECT_EQ(*e.TextOf("usable", "r"), "0,0,1920,1040");
  EXPECT_EQ(*e.TextOf("windowstate", "i"), "0");
  // Saved, then loaded again: the same position comes back.
  SetAssistantPosition({});
  // The connection has to end first, because a load starts nothing while an assistant is
  // connected. With the held position cleared, the 500 below can only come from the entry.
  StopSnooping(conn_);
  snooping_ = false;
  EXPECT_TRUE(LoadAssistantViewState(t));
  EXPECT_EQ(AssistantPosition().right, 500);
}

TEST_F(AssistVucTest, SaveWithoutAnAssistantClosesTheEntry) {
  SetAssistantPosition({100, 50, 500, 650, 0});
  VucTable none;
  SaveAssistantViewState(none);
  EXPECT_EQ(none.Count(), 0);  // no entry is made
  VucTable t;
  AddEntry(t, 0, "1,1,2,2", "0");
  SaveAssistantViewState(t);
  // Closing changes the window state alone; the entry keeps its old placement and does not receive
  // the held 100,50,500,650. As -1 is not the starting state 0, the next load returns false.
  EXPECT_EQ(*t.At(0).TextOf("windowstate", "i"), "-1");
  EXPECT_EQ(*t.At(0).TextOf("placement", "r"), "1,1,2,2");
  EXPECT_FALSE(LoadAssistantViewState(t));
}

}  // namespace
