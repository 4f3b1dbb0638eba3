#include "listener/handoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "listener/execute.h"
#include "listener/snoop.h"
#include "listener/progverbs.h"
#include "listener/server.h"
#include "listener/verbs.h"
#include "scene/doc.h"
#include "testkit.h"

namespace {

using listener_test::Client;
using listener_test::WaitFor;

std::atomic<std::thread::id> g_uiThread;
std::atomic<int> g_frameRuns{0};
std::atomic<std::thread::id> g_sharedRanOn;

// A user-interface verb: answers whether it ran on the host's thread.
void FrameVerb(ListenerConn& c, SceneDoc*) {
  ++g_frameRuns;
  c.SendInt(std::this_thread::get_id() == g_uiThread.load() ? 1 : 0);
}
// A user-interface verb with a large reply (about 1 MB).
void BigVerb(ListenerConn& c, SceneDoc*) {
  const std::string w(1000, 'w');
  for (int i = 0; i < 1000; ++i) c.SendWord(w.c_str());
}
// A connection verb that reads shared state.
void SharedVerb(ListenerConn& c, SceneDoc* doc) {
  g_sharedRanOn = std::this_thread::get_id();
  c.SendInt(doc ? doc->holding : -1);
}

class ListenerHandoffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<ListenerQueueHost>(&doc_);
    host_->Run([] { g_uiThread = std::this_thread::get_id(); });
    SetListenerHost(host_.get());
    RegisterListenerVerb(LVERB_FRAME, FrameVerb, false);
    RegisterListenerVerb(LVERB_SETFRAME1, BigVerb, false);
    RegisterListenerVerb(LVERB_ISPLAYING, SharedVerb, true);
  }
  void TearDown() override {
    RegisterListenerVerb(LVERB_FRAME, nullptr, false);
    RegisterListenerVerb(LVERB_SETFRAME1, nullptr, false);
    RegisterListenerVerb(LVERB_ISPLAYING, nullptr, false);
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && !ListenerLockHolder(); }));
    RegisterListenerProgramVerbs();  // the real verbs of those codes back
    SetListenerHost(nullptr);
    host_.reset();
  }
  // No reply within ms.
  static bool Silent(Client& c, int ms = 300) { return c.ReadLines(1, ms).empty(); }
  // Whether the user-interface thread runs posted work within ms (the work
  // stays queued when it does not).
  bool UiAnswers(int ms) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    host_->Post([ran] { *ran = true; });
    return WaitFor([&] { return ran->load(); }, ms);
  }

  SceneDoc doc_{true};
  std::unique_ptr<ListenerQueueHost> host_;
};

TEST_F(ListenerHandoffTest, VerbsRunOnTheUserInterfaceThread) {
  Client a;
  ASSERT_TRUE(a.Login());
  EXPECT_EQ(a.Ask("FRAME"), "1 \r\n");
  // Shared connection verbs: on the user-interface thread without the lock,
  // on the connection's own with it.
  EXPECT_EQ(a.Ask("ISPLAYING"), "0 \r\n");
  EXPECT_EQ(g_sharedRanOn.load(), g_uiThread.load());
  EXPECT_EQ(a.Ask("LOCK ISPLAYING FRAME ISLOCKED"), "0 1 1 \r\n");
  EXPECT_NE(g_sharedRanOn.load(), g_uiThread.load());
  EXPECT_EQ(a.Ask("UNLOCK ISLOCKED"), "0 \r\n");
}

TEST_F(ListenerHandoffTest, SecondConnectionWaitsForTheFirst) {
  Client a, b;
  ASSERT_TRUE(a.Login());
  ASSERT_TRUE(b.Login());
  EXPECT_EQ(a.Ask("LOCK LOCK ISLOCKEDBYME"), "2 \r\n");
  EXPECT_EQ(b.Ask("SOFTLOCK ISLOCKED"), "0 1 \r\n");  // at once
  b.Send("LOCK ISLOCKEDBYME\n");
  EXPECT_TRUE(Silent(b));
  // Another connection's user-interface verb waits too: the thread is parked.
  Client c;
  ASSERT_TRUE(c.Login());
  c.Send("FRAME\n");
  EXPECT_TRUE(Silent(c));
  EXPECT_EQ(a.Ask("FRAME UNLOCK ISLOCKEDBYME"), "1 1 \r\n");
  EXPECT_TRUE(Silent(b, 200));
  a.Send("UNLOCK\n");
  EXPECT_EQ(b.ReadLines(1), "1 \r\n");
  // b asked before c: the thread is b's now, and c still waits.
  EXPECT_TRUE(Silent(c, 200));
  EXPECT_EQ(b.Ask("UNLOCK ISLOCKED"), "0 \r\n");
  EXPECT_EQ(c.ReadLines(1), "1 \r\n");
}

TEST_F(ListenerHandoffTest, HolderThatClosesReleases) {
  {
    Client a;
    ASSERT_TRUE(a.Login());
    EXPECT_EQ(a.Ask("LOCK LOCK LOCK ISLOCKEDBYME"), "3 \r\n");
  }
  Client b;
  ASSERT_TRUE(b.Login());
  EXPECT_EQ(b.Ask("LOCK ISLOCKEDBYME FRAME UNLOCK"), "1 1 \r\n");
  // A client that closes while it waits for the lock leaves nothing waiting.
  Client h;
  ASSERT_TRUE(h.Login());
  EXPECT_EQ(h.Ask("LOCK ISLOCKEDBYME"), "1 \r\n");
  {
    Client w;
    ASSERT_TRUE(w.Login());
    w.Send("LOCK\n");
    usleep(100000);
  }
  h.Send("UNLOCK\n");
  EXPECT_TRUE(WaitFor([] { return !ListenerLockHolder(); }));
}

// A holder that starts "SNOOP" and closes, whatever it leaves unread and
// however it closes: its thread ends, the hand-off with it, and the
// user-interface thread and the other connections' verbs answer again.
TEST_F(ListenerHandoffTest, SnoopingHolderThatClosesLeavesNothingParked) {
  const struct {
    const char* what;
    std::string unread;
    bool reset;      // closed with a reset rather than an orderly end
    bool halfClose;  // only its sending ended
  } cases[] = {
      {"one byte", "x", false, false},
      {"a line of verbs", "UNLOCK ISLOCKED\n", false, false},
      {"64 KB", std::string(65536, 'y'), false, false},
      {"one byte, reset", "x", true, false},
      {"nothing, sending ended", "", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0; }));
    Client a;
    ASSERT_TRUE(a.Login());
    EXPECT_EQ(a.Ask("LOCK ISLOCKEDBYME"), "1 \r\n");
    a.Send("SNOOP\n");
    usleep(200000);  // the connection waits in "SNOOP"
    if (!c.unread.empty()) a.Send(c.unread);
    usleep(100000);
    if (c.reset) {
      linger l{1, 0};
      setsockopt(a.Fd(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    if (c.halfClose)
      shutdown(a.Fd(), SHUT_WR);
    else
      a.Close();
    EXPECT_TRUE(WaitFor([] { return !ListenerLockHolder(); }, 3000));
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0; }, 3000));
    EXPECT_TRUE(UiAnswers(3000));
    Client b;
    ASSERT_TRUE(b.Login());
    EXPECT_EQ(b.Ask("ISLOCKED FRAME", 3000), "0 1 \r\n");
    a.Close();
  }
}

// A close request takes the hand-off back from a holder that waits on its
// client, idle or in "SNOOP"; the connection then holds nothing and can ask
// again. A holder with its undo group open keeps it until the group ends.
TEST_F(ListenerHandoffTest, CloseRequestTakesTheHandoffBack) {
  for (const bool snooping : {false, true}) {
    SCOPED_TRACE(snooping);
    Client a;
    ASSERT_TRUE(a.Login());
    EXPECT_EQ(a.Ask("LOCK LOCK STARTSNOOPING ISLOCKEDBYME"), "2 \r\n");
    if (snooping) a.Send("SNOOP\n");
    EXPECT_FALSE(UiAnswers(300));
    ListenerTakeHandoffBack();
    EXPECT_TRUE(UiAnswers(3000));
    EXPECT_EQ(ListenerLockHolder(), nullptr);
    if (snooping) {  // the event that ends the wait
      NotifySnoopers(5, nullptr, UIEV_DIALOG_OPEN, "d");
      EXPECT_EQ(a.ReadLines(1), "5 \"0000000000000000\" 4 \"d\" \r\n");
    }
    EXPECT_EQ(a.Ask("STOPSNOOPING ISLOCKEDBYME UNLOCK ISLOCKED FRAME"), "0 0 1 \r\n");
    EXPECT_EQ(a.Ask("LOCK ISLOCKEDBYME FRAME UNLOCK ISLOCKED"), "1 1 0 \r\n");
  }
  Client g;
  ASSERT_TRUE(g.Login());
  EXPECT_EQ(g.Ask("BEGIN ISLOCKEDBYME"), "1 \r\n");
  ListenerTakeHandoffBack();
  EXPECT_FALSE(UiAnswers(600));
  EXPECT_EQ(g.Ask("\"g\" ACCEPT1 ISLOCKED"), "0 \r\n");
  EXPECT_TRUE(UiAnswers(3000));
}

TEST_F(ListenerHandoffTest, RefusedWhileDraggingOrInsideAnUndoGroup) {
  Client a;
  ASSERT_TRUE(a.Login());
  host_->SetMouseCaptured(true);
  EXPECT_EQ(a.Ask("SOFTLOCK"), "0 \r\n");
  a.Send("LOCK ISLOCKEDBYME\n");
  EXPECT_TRUE(Silent(a));
  host_->SetMouseCaptured(false);  // the mouse released
  EXPECT_EQ(a.ReadLines(1), "1 \r\n");
  EXPECT_EQ(a.Ask("UNLOCK ISLOCKED"), "0 \r\n");

  host_->Run([this] { doc_.BeginUndo(); });  // the user's command is under way
  EXPECT_EQ(a.Ask("SOFTLOCK"), "0 \r\n");
  a.Send("LOCK ISLOCKEDBYME\n");
  EXPECT_TRUE(Silent(a));
  host_->Run([this] { doc_.AbandonUndo(); });
  EXPECT_EQ(a.ReadLines(1), "1 \r\n");
  EXPECT_EQ(a.Ask("UNLOCK"), "\r\n");
}

// The hand-off an undo group took stays through "UNLOCK" until the group
// ends, so the connection's own "LOCK" inside it is granted at once.
TEST_F(ListenerHandoffTest, GroupKeepsItsHandoffThroughUnlock) {
  Client a;
  ASSERT_TRUE(a.Login());
  EXPECT_EQ(a.Ask("BEGIN UNLOCK ISLOCKEDBYME ISLOCKED LOCK ISLOCKEDBYME UNLOCK \"g\" ACCEPT1 ISLOCKED ISLOCKEDBYME"),
            "1 1 2 0 0 \r\n");
}

TEST_F(ListenerHandoffTest, ClientThatNeverReadsHoldsNobody) {
  Client a;
  ASSERT_TRUE(a.Login());
  std::string many;
  for (int i = 0; i < 100; ++i) many += "SETFRAME1 ";
  a.Send(many + "\n");  // about 100 MB of replies, never read
  usleep(200000);
  Client b;
  ASSERT_TRUE(b.Login());
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(b.Ask("FRAME", 1000), "1 \r\n");
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(1));
  a.Close();
}

}  // namespace
