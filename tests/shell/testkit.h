// Fixture pieces for the shell tests: view hooks that record what the panel,
// room and layout code asks of the user interface.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "viewmodel/base/viewhooks.h"

// Installs itself as both the view hooks and the pane hooks while it lives, so code under test
// calls it instead of a real user interface. Requests to show, redraw or post land in calls as
// texts, while pane creation, moves and destruction only change panes and moved. Queries are
// answered from the public fields, which a test sets beforehand. Nested instances must end in
// reverse order of construction, since each puts back the hooks it found.
class RecordingViewHooks : public ViewHooks, public PaneHooks {
 public:
  struct Pane {
    int32_t kind;
    PxRect rect;
    bool alive;
  };
  std::vector<std::string> calls;  // in order, as short texts
  std::vector<Pane> panes;         // every pane window made; the window is index + 1
  // Keyed by the zero-based index into panes, not by the window value; Pane::rect keeps the
  // creation rectangle.
  std::map<int32_t, PxRect> moved;  // last rectangle per window
  int32_t width = 1000, height = 800;
  bool has_area = true;
  bool time_bar = true;
  int32_t edit_answer = -1;  // what EditRoom answers

  RecordingViewHooks() {
    prev_ = SetViewHooks(this);
    prevPanes_ = SetPaneHooks(this);
  }
  ~RecordingViewHooks() override {
    SetViewHooks(prev_);
    SetPaneHooks(prevPanes_);
  }

  void ShowPanel(SceneDoc&, int32_t panel, int32_t secondary) override {
    calls.push_back("ShowPanel " + std::to_string(panel) + " " + std::to_string(secondary));
  }
  void HideAllPanels(SceneDoc&) override { calls.push_back("HideAllPanels"); }
  bool HasTimeBar(SceneDoc&) override { return time_bar; }
  void ShowTimeBar(SceneDoc&, bool show) override {
    // Stored so that a later HasTimeBar agrees with what was last shown or hidden.
    time_bar = show;
    calls.push_back(show ? "ShowTimeBar" : "HideTimeBar");
  }
  void RefreshPlayBar(SceneDoc&, bool refill) override { calls.push_back(refill ? "PlayBar refill" : "PlayBar"); }
  void RebuildRoomBar(SceneDoc&) override { calls.push_back("RoomBar"); }
  void RedrawAll(SceneDoc&, int32_t) override { calls.push_back("RedrawAll"); }
  void PostMainCommand(int32_t id) override { calls.push_back("Post " + std::to_string(id)); }
  int32_t EditRoom(SceneDoc&, int32_t index, bool adding) override {
    calls.push_back(std::string(adding ? "AddRoom " : "EditRoom ") + std::to_string(index));
    return edit_answer;
  }
  bool ViewAreaSize(SceneDoc&, int32_t& w, int32_t& h) override {
    w = has_area ? width : 0;
    h = has_area ? height : 0;
    return has_area;
  }
  void* CreatePaneWindow(SceneDoc&, int32_t kind, const PxRect& r) override {
    panes.push_back({kind, r, true});
    // The size after the push serves as the handle: the first pane gets 1, so no window is ever
    // null.
    return reinterpret_cast<void*>(static_cast<intptr_t>(panes.size()));
  }
  // The entry stays in place, marked dead, because erasing it would shift the indexes behind later
  // handles. A null window wraps to a huge index and at() throws.
  void DestroyPaneWindow(void* w) override { panes.at(Index(w)).alive = false; }
  void MovePaneWindow(void* w, const PxRect& r) override { moved[static_cast<int32_t>(Index(w))] = r; }
  void RedrawViewArea(SceneDoc&) override { calls.push_back("RedrawViewArea"); }

  static size_t Index(void* w) { return static_cast<size_t>(reinterpret_cast<intptr_t>(w)) - 1; }
  // The pane windows alive now, in creation order.
  std::vector<Pane> Alive() const {
    std::vector<Pane> out;
    for (const Pane& p : panes)
      if (p.alive) out.push_back(p);
    return out;
  }
  bool Called(const std::string& c) const {
    for (const std::string& s : calls)
      if (s == c) return true;
    return false;
  }

 private:
  ViewHooks* prev_;
  PaneHooks* prevPanes_;
};
