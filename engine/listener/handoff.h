// The user-interface thread and remote connections: verbs run there one at a
// time between the user's own actions, or, while a connection holds the
// hand-off ("LOCK"), the user-interface thread parks in a loop that runs only
// that connection's verbs while its other verbs run on its own thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/threads.h"
#include "listener/conn.h"

class SceneDoc;

// What the listener needs of the user-interface thread.
class ListenerHost {
 public:
  virtual ~ListenerHost() = default;
  // Runs the verb for conn on the user-interface thread; returns once it ran.
  virtual void RunUiVerb(ListenerConn& conn, int32_t code) = 0;
  // Asks the user-interface thread to call ListenerHandoff for conn.
  virtual void PostHandoff(ListenerConn& conn) = 0;
  // The document the verbs work on.
  virtual SceneDoc* Document() = 0;

  // Names of windows for snooping notes, on the user-interface thread. A host
  // without windows names none.
  virtual bool IsMainWindow(void* window) { return window && window == MainWindow(); }
  virtual void* MainWindow() { return nullptr; }
  virtual bool WindowValid(void*) { return false; }
  virtual std::string WindowText(void*) { return {}; }
  virtual std::string WindowClass(void*) { return {}; }
  // The text and class of the window's child control with that id; false
  // when it has none.
  virtual bool ChildControl(void*, int32_t, std::string*, std::string*) { return false; }
  // Which of the document's panels the window is (0-15), or -1.
  virtual int32_t PanelIndex(void*) { return -1; }
  // Tells the main window that the snoopers changed (posted, never sent).
  virtual void PostAssistState() {}
};

// The headless form: a user-interface thread of its own that runs posted work
// in order, as a message queue would.
class ListenerQueueHost : public ListenerHost {
 public:
  explicit ListenerQueueHost(SceneDoc* doc = nullptr);
  ~ListenerQueueHost() override;

  void RunUiVerb(ListenerConn& conn, int32_t code) override;
  void PostHandoff(ListenerConn& conn) override;
  SceneDoc* Document() override { return doc_; }
  // Work for the thread, as a user's action would be.
  void Post(std::function<void()> fn);
  // Runs fn on the thread and waits for it.
  void Run(const std::function<void()>& fn);
  // A drag in progress: hand-off requests are refused while it is set.
  void SetMouseCaptured(bool on) { captured_ = on; }

 private:
  void Loop();

  SceneDoc* doc_;
  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> work_;
  bool stop_ = false;
  std::atomic<bool> captured_{false};
  std::unique_ptr<ThreadHandle> thread_;
};

// Installs the host (null: the headless one); answers the previous one.
ListenerHost* SetListenerHost(ListenerHost* host);
ListenerHost& CurrentListenerHost();

// The connection holding the hand-off; null when none.
ListenerConn* ListenerLockHolder();
// Whether conn is a connection that has not been destroyed.
bool ListenerConnAlive(const ListenerConn* conn);

// On the user-interface thread, for a hand-off request: grants it when no
// connection holds the hand-off, no undo group is open and the mouse is not
// captured, then runs conn's verbs until it releases it, vanishes, its peer
// closes or a close request takes it back.
void ListenerHandoff(ListenerConn* conn, SceneDoc* doc, bool mouseCaptured);

// Runs a verb that needs the user-interface thread: through the hand-off when
// conn holds it, else through the host.
void RunOnUiThread(ListenerConn& conn, int32_t code);

// The lock verbs, on the connection's thread.
void ListenerLock(ListenerConn& conn);
void ListenerSoftLock(ListenerConn& conn);
void ListenerUnlock(ListenerConn& conn);
// Gives the hand-off back whatever the depth (a connection's end).
void ListenerReleaseHandoff(ListenerConn& conn);

// Around a wait of the connection's thread on its client (a receive,
// "SNOOP"): while it lasts the hand-off can be taken back from the
// connection. End answers false when it was; the connection then holds no
// grant.
void ListenerClientWaitBegin(ListenerConn& conn);
bool ListenerClientWaitEnd(ListenerConn& conn);
// A close request: the hand-off is taken back from its holder at the
// holder's next wait on its client, unless it has an undo group open.
void ListenerTakeHandoffBack();

// Registry of live connections, for ListenerConnAlive.
void ListenerConnRegister(const ListenerConn* conn);
void ListenerConnUnregister(const ListenerConn* conn);
