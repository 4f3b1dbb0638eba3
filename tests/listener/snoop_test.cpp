#include "listener/snoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "listener/assistkey.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "foundation/rrand48.h"
#include "testkit.h"

namespace {

using listener_test::Client;
using listener_test::WaitFor;

// A user-interface thread with a few windows of its own.
struct FakeWindow {
  std::string text, cls;
  int32_t panel = -1;
  std::map<int32_t, std::pair<std::string, std::string>> controls;  // id -> text, class
  bool alive = true;
};

class WindowHost : public ListenerQueueHost {
 public:
  FakeWindow main{"Zentrovue", "ZvMain", -1, {}}, panel{"", "ZvPanel", 0, {{1057, {"Play", "Butt"}}}},
      dialog{"Shot Setup", "#32770", -1, {{1, {"OK", "Button"}}}}, lens{"", "ZvPanel", 3, {{7, {"Align!", "Butt"}}}};
  std::atomic<int> assistStates{0};

  void* MainWindow() override { return &main; }
  bool WindowValid(void* w) override { return w && static_cast<FakeWindow*>(w)->alive; }
  std::string WindowText(void* w) override { return static_cast<FakeWindow*>(w)->text; }
  std::string WindowClass(void* w) override { return static_cast<FakeWindow*>(w)->cls; }
  bool ChildControl(void* w, int32_t id, std::string* text, std::string* cls) override {
    auto& c = static_cast<FakeWindow*>(w)->controls;
    auto it = c.find(id);
    if (it == c.end()) return false;
    *text = it->second.first, *cls = it->second.second;
    return true;
  }
  int32_t PanelIndex(void* w) override { return static_cast<FakeWindow*>(w)->panel; }
  void PostAssistState() override { ++assistStates; }
};

std::string Handle(const void* w) {
  char b[32];
  std::snprintf(b, sizeof b, "\"%016llx\"", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(w)));
  return b;
}

// A reply to "SNOOP".
std::string Note(int32_t id, const void* w, int32_t kind, const std::string& text) {
  return std::to_string(id) + " " + Handle(w) + " " + std::to_string(kind) + " \"" + text + "\" \r\n";
}

class ListenerSnoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<WindowHost>();
    SetListenerHost(host_.get());
    ASSERT_TRUE(snooper_.Login());
    EXPECT_EQ(snooper_.Ask("STARTSNOOPING STARTSNOOPING"), "\r\n");
    ASSERT_TRUE(WaitFor([] { return SnooperCount() == 1; }));
  }
  void TearDown() override {
    snooper_.Close();
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && SnooperCount() == 0; }));
    SetListenerHost(nullptr);
    host_.reset();
  }
  // Reports events on the user-interface thread.
  void Events(const std::vector<std::tuple<int64_t, void*, int32_t>>& events) {
    host_->Run([&] {
      for (const auto& [id, w, kind] : events) NotifyUiEvent(id, w, kind);
    });
  }
  std::unique_ptr<WindowHost> host_;
  Client snooper_;
};

TEST_F(ListenerSnoopTest, NotesTextsByteExact) {
  WindowHost& h = *host_;
  struct Case {
    int64_t id;
    void* window;
    int32_t kind;
    std::string text;
  };
  const int64_t menuCmd = 40003;
  const std::vector<Case> cases = {
      // a button of a panel without text: the panel's name
      {1057, &h.panel, UIEV_BEFORE_COMMAND, "Tracker panel|Play|Butt"},
      {1057, &h.panel, UIEV_AFTER_COMMAND, "Tracker panel|Play|Butt"},
      {7 | (1ll << 16), &h.lens, UIEV_BEFORE_COMMAND, "Lens panel|Align!|Butt"},  // notification code in the high half
      {7 | (1ll << 16), &h.lens, UIEV_AFTER_COMMAND, "Lens panel|Align!|Butt"},
      // a menu command of the main window, named by its action
      {menuCmd, &h.main, UIEV_BEFORE_COMMAND, "main window|Save|ZvMain"},
      {menuCmd, &h.main, UIEV_AFTER_COMMAND, "main window|Save|ZvMain"},
      // a menu command from a panel: no panel rule
      {menuCmd, &h.panel, UIEV_BEFORE_COMMAND, "|Save|ZvPanel"},
      {menuCmd, &h.panel, UIEV_AFTER_COMMAND, "|Save|ZvPanel"},
      // a menu id without an action name
      {40000, &h.main, UIEV_BEFORE_COMMAND, "main window||ZvMain"},
      {40000, &h.main, UIEV_AFTER_COMMAND, "main window||ZvMain"},
      // a control the window does not have; no window at all
      {99, &h.dialog, UIEV_BEFORE_COMMAND, ""},
      {99, &h.dialog, UIEV_AFTER_COMMAND, ""},
      {1, nullptr, UIEV_BEFORE_COMMAND, ""},
      {1, nullptr, UIEV_AFTER_COMMAND, ""},
      // other kinds: the window's name with the panel rule
      {301, &h.dialog, UIEV_DIALOG_OPEN, "Shot Setup"},
      {301, &h.panel, UIEV_DIALOG_OPEN, "Tracker panel"},
      {0, &h.main, UIEV_MAIN_MOVED, "main window"},
      {0, &h.main, UIEV_UNDO_CHANGED, "main window"},
      {0, nullptr, 13, ""},
  };
  for (const auto& c : cases) {
    Events({{c.id, c.window, c.kind}});
    EXPECT_EQ(snooper_.Ask("SNOOP"),
              Note(static_cast<int32_t>(c.id), c.window, c.kind, c.text))
        << c.id << " " << c.kind;
  }
}

TEST_F(ListenerSnoopTest, AfterNoteOfAButtonThatClosedItsDialog) {
  WindowHost& h = *host_;
  host_->Run([&] {
    NotifyUiEvent(1, &h.dialog, UIEV_BEFORE_COMMAND);
    h.dialog.alive = false;  // the button closed the dialog
    NotifyUiEvent(1, &h.dialog, UIEV_AFTER_COMMAND);
    NotifyUiEvent(301, &h.dialog, UIEV_DIALOG_CLOSE);
    h.dialog.alive = true;
  });
  EXPECT_EQ(snooper_.Ask("SNOOP"), Note(1, &h.dialog, 1, "Shot Setup|OK|Button"));
  EXPECT_EQ(snooper_.Ask("SNOOP"), Note(1, &h.dialog, 2, "Shot Setup|OK|Button"));
  EXPECT_EQ(snooper_.Ask("SNOOP"), Note(301, &h.dialog, 5, ""));  // gone: no name
}

TEST_F(ListenerSnoopTest, NobodySnoopingQueuesNothingAndSnoopWaits) {
  WindowHost& h = *host_;
  EXPECT_EQ(snooper_.Ask("STOPSNOOPING"), "\r\n");
  ASSERT_TRUE(WaitFor([] { return SnooperCount() == 0; }));
  Events({{1057, &h.panel, UIEV_BEFORE_COMMAND}, {1057, &h.panel, UIEV_AFTER_COMMAND}});
  EXPECT_EQ(snooper_.Ask("STARTSNOOPING"), "\r\n");
  snooper_.Send("SNOOP\n");
  EXPECT_TRUE(snooper_.ReadLines(1, 300).empty());  // nothing queued: it waits
  Events({{0, &h.main, UIEV_MAIN_MINIMIZED}});
  EXPECT_EQ(snooper_.ReadLines(1), Note(0, &h.main, 8, "main window"));
  EXPECT_GE(h.assistStates.load(), 3);  // start, stop, start each told the main window
}

TEST_F(ListenerSnoopTest, ClosingNoteEndsTheConnectionWithoutReply) {
  NotifySnoopers(0, nullptr, UIEV_DISCONNECT, "");
  size_t got = 1;
  snooper_.Send("SNOOP\n");
  EXPECT_TRUE(snooper_.ClosedSilently(3000, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(ListenerSnoopTest, VanishedSnooperLeavesNoThreadWaiting) {
  snooper_.Send("SNOOP\n");
  usleep(50 * 1000);
  snooper_.Close();
  EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && SnooperCount() == 0; }, 3000));
}

// The answer as the assistant computes it, written apart from the listener.
std::string Answer(long long challenge) {
  using namespace assistkey;
  const unsigned long long c = static_cast<unsigned long long>(challenge);
  RRand48 r(static_cast<int32_t>(static_cast<uint32_t>(c >> 32) ^ static_cast<uint32_t>(c & 0xFFFFFFFFu)));
  for (int i = 0; i < kSteps1; ++i) r.Next();
  r.Perturb(static_cast<int32_t>(static_cast<uint32_t>(c >> kShift1)), static_cast<int32_t>(static_cast<uint32_t>(c >> kShift2)));
  for (int i = 0; i < kSteps2; ++i) r.Next();
  const uint32_t a = static_cast<uint32_t>(r.Next());
  r.Perturb(static_cast<int32_t>(kConst1), static_cast<int32_t>(kConst2));
  for (int i = 0; i < kSteps3; ++i) r.Next();
  const uint32_t b = static_cast<uint32_t>(r.Next());
  char t[24];
  std::snprintf(t, sizeof t, "%08X%08X", a, b);
  return t;
}

// The challenge in a "MWJQUERY" reply; false when there is none.
bool Challenge(const std::string& reply, long long* out) {
  return std::sscanf(reply.c_str(), "\"%lld\"", out) == 1;
}

TEST_F(ListenerSnoopTest, HandshakeStatesAndCount) {
  const auto posted = host_->assistStates.load();
  long long ch = 0;
  // right answer: counted while snooping
  ASSERT_TRUE(Challenge(snooper_.Ask("\"42\" MWJQUERY"), &ch));
  EXPECT_EQ(snooper_.Ask("\"42\" MWJQUERY"), "BADCMD \r\n");
  EXPECT_EQ(CountAssistantClients(), 0);
  EXPECT_EQ(snooper_.Ask("\"" + Answer(ch) + "\" MWJRESPONSE"), "\r\n");
  EXPECT_EQ(CountAssistantClients(), 1);
  EXPECT_GT(host_->assistStates.load(), posted);
  EXPECT_EQ(snooper_.Ask("STOPSNOOPING"), "\r\n");
  EXPECT_EQ(CountAssistantClients(), 0);
  EXPECT_EQ(snooper_.Ask("STARTSNOOPING"), "\r\n");
  EXPECT_EQ(CountAssistantClients(), 1);

  const struct {
    std::vector<std::string> lines;  // sent in order
    std::vector<std::string> want;   // "*" : any quoted challenge
  } table[] = {
      {{"\"x\" MWJRESPONSE"}, {"BADCMD \r\n"}},                                     // before a challenge
      {{"\"7\" MWJQUERY", "\"0000000000000000\" MWJRESPONSE", "\"RIGHT\" MWJRESPONSE"},  // wrong, then right refused
       {"*", "\r\n", "BADCMD \r\n"}},
  };
  for (const auto& t : table) {
    Client c;
    ASSERT_TRUE(c.Login());
    long long got = 0;
    for (size_t i = 0; i < t.lines.size(); ++i) {
      std::string line = t.lines[i];
      if (line == "\"RIGHT\" MWJRESPONSE") line = "\"" + Answer(got) + "\" MWJRESPONSE";
      const std::string r = c.Ask(line, 3000);
      if (t.want[i] == "*")
        EXPECT_TRUE(Challenge(r, &got)) << r;
      else
        EXPECT_EQ(r, t.want[i]) << line;
    }
    EXPECT_EQ(c.Ask("STARTSNOOPING"), "\r\n");
    EXPECT_EQ(CountAssistantClients(), 1);  // only the accepted one counts
  }
}

TEST_F(ListenerSnoopTest, PairedConnectionsClose) {
  // snooper_ accepted with tag 42; another accepted snooper with tag 9; one
  // unaccepted with tag 42.
  auto accept = [](Client& c, const char* tag) {
    long long ch = 0;
    ASSERT_TRUE(Challenge(c.Ask(std::string("\"") + tag + "\" MWJQUERY"), &ch));
    EXPECT_EQ(c.Ask("\"" + Answer(ch) + "\" MWJRESPONSE"), "\r\n");
  };
  accept(snooper_, "42");
  Client other, plain, command;
  ASSERT_TRUE(other.Login() && plain.Login() && command.Login());
  accept(other, "9");
  EXPECT_EQ(other.Ask("STARTSNOOPING"), "\r\n");
  long long ch;
  ASSERT_TRUE(Challenge(plain.Ask("\"42xyz\" MWJQUERY STARTSNOOPING"), &ch));
  EXPECT_TRUE(Challenge(command.Ask("\"42\" MWJQUERY"), &ch));
  command.Close();  // the assistant's command connection ends
  snooper_.Send("SNOOP\n");
  EXPECT_TRUE(snooper_.ClosedSilently(3000));
  // the others stay
  NotifySnoopers(5, nullptr, UIEV_SOLVE_DONE, "x");
  EXPECT_EQ(other.Ask("SNOOP"), Note(5, nullptr, 14, "x"));
  EXPECT_EQ(plain.Ask("SNOOP"), Note(5, nullptr, 14, "x"));
}

TEST_F(ListenerSnoopTest, AssistantPosition) {
  SetAssistantPosition({});
  const struct {
    std::string send, want;
  } table[] = {
      {"GETMORWENAPOS", "0 0 0 0 -1 \r\n"},
      {"PLEASEMOVEME", "\r\n"},  // nothing known: no note
      {"10 20 300 400 1 SETMORWENAPOS GETMORWENAPOS", "0 0 0 0 1 \r\n"},
      {"10 20 300 400 0 SETMORWENAPOS GETMORWENAPOS DEPTH", "10 20 300 400 0 0 \r\n"},
      {"1 2 3 4 5 6 SETMORWENAPOS DEPTH GETMORWENAPOS", "1 10 20 300 400 6 \r\n"},
      {"CLEARSTACK 3 SETMORWENAPOS DEPTH", "BADARG 1 \r\n"},
  };
  Client c;
  ASSERT_TRUE(c.Login());
  for (const auto& t : table) EXPECT_EQ(c.Ask(t.send), t.want) << t.send;
}

TEST_F(ListenerSnoopTest, WindowRectNoteAfterSave) {
  SetAssistantPosition({10, 20, 300, 400, 0});
  SaveAssistantPosition();
  SetAssistantPosition({1, 1, 2, 2, 3});
  EXPECT_EQ(snooper_.Ask("PLEASEMOVEME SNOOP"), Note(0, nullptr, 15, "10,20,300,400,0"));
  EXPECT_EQ(NotifyAssistantRect(), 0);
  SetAssistantPosition({});
  EXPECT_EQ(NotifyAssistantRect(), -1);
  EXPECT_EQ(snooper_.Ask("SNOOP"), Note(0, nullptr, 15, "10,20,300,400,0"));
}

// Four snoopers and a user-interface thread reporting 10^5 events; every
// snooper gets every note in order.
TEST_F(ListenerSnoopTest, FourSnoopersManyEvents) {
  snooper_.Close();
  ASSERT_TRUE(WaitFor([] { return SnooperCount() == 0; }));
  constexpr int kEvents = 100000;
  std::vector<std::unique_ptr<Client>> cs;
  for (int i = 0; i < 4; ++i) {
    cs.push_back(std::make_unique<Client>());
    ASSERT_TRUE(cs.back()->Login());
    EXPECT_EQ(cs.back()->Ask("STARTSNOOPING"), "\r\n");
  }
  ASSERT_TRUE(WaitFor([] { return SnooperCount() == 4; }));
  std::thread ui([&] {
    host_->Run([&] {
      for (int i = 0; i < kEvents; ++i) NotifyUiEvent(i, nullptr, UIEV_SOLVE_DONE);
    });
  });
  std::vector<std::thread> readers;
  std::atomic<int> good{0};
  for (auto& c : cs) {
    readers.emplace_back([&c, &good] {
      int next = 0;
      constexpr int kBatch = 1000;
      std::string line;
      for (int b = 0; b < kEvents / kBatch; ++b) {
        line.clear();
        for (int i = 0; i < kBatch; ++i) line += "SNOOP ";
        const std::string r = c->Ask(line, 20000);
        // each reply: "<id> \"0000000000000000\" 14 \"\" "
        size_t pos = 0;
        for (int i = 0; i < kBatch; ++i) {
          const std::string want = std::to_string(next) + " \"0000000000000000\" 14 \"\" ";
          if (r.compare(pos, want.size(), want) != 0) return;
          pos += want.size();
          ++next;
        }
      }
      ++good;
    });
  }
  ui.join();
  for (auto& t : readers) t.join();
  EXPECT_EQ(good.load(), 4);
}

// Without a socket nothing could read a note: "SNOOP" of an empty queue
// returns with no reply instead of waiting for ever.
TEST(ListenerSnoopNoSocketTest, EmptyQueueDoesNotWait) {
  ListenerConn c;
  c.Init(nullptr);
  c.RunWord("SNOOP");
  EXPECT_EQ(c.Output(), "");
}

TEST(ListenerNoteQueueTest, BoundedKeepsClosingNotes) {
  UiNoteQueue q;
  q.Queue({0, nullptr, UIEV_DISCONNECT, {}});
  for (size_t i = 0; i < UiNoteQueue::kMaxNotes + 10; ++i) q.Queue({static_cast<int64_t>(i), nullptr, 1, {}});
  EXPECT_EQ(q.Count(), UiNoteQueue::kMaxNotes);
  UiEventNote n;
  ASSERT_TRUE(q.Take(&n, 0));
  EXPECT_EQ(n.kind, UIEV_DISCONNECT);
  ASSERT_TRUE(q.Take(&n, 0));
  EXPECT_EQ(n.id, 11);  // 0..10 dropped, oldest first
}

}  // namespace
