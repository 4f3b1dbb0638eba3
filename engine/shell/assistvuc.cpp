/*
 * Moves the assistant window's rectangle and state between the remembered position and one entry
 * of the view table. Loading lets the entry override the remembered position, stores the result,
 * then either notifies connected clients or tells the caller whether to start an assistant. Saving
 * writes the position back while a client is connected and otherwise only marks an existing entry.
 */
#include "shell/assistvuc.h"

#include <memory>

#include "listener/snoop.h"
#include "viewmodel/base/vucache.h"

namespace {

VucEntry* FirstEntry(VucTable& t) {
  for (auto& e : t.entries)
    if (e->id == ASSIST_VUC_ID) return e.get();
  return nullptr;
}

}  // namespace

bool LoadAssistantViewState(VucTable& table) {
  AssistantRect r = AssistantPosition();
  if (r.placement >= 0) r.placement = 1;
  if (VucEntry* e = FirstEntry(table)) {
    VucRect place;
    int32_t state = 0;
    // Both values must be present; otherwise r keeps the remembered rectangle, with a known state
    // already turned into 1.
    if (e->GetRect("placement", place) && e->GetInt("windowstate", state, 0))
      r = {place.left, place.top, place.right, place.bottom, state};
  }
  SetAssistantPosition(r);
  if (CountAssistantClients() > 0) {
    NotifyAssistantRect();
    return false;
  }
  return r.placement == 0;
}

void SaveAssistantViewState(VucTable& table) {
  const AssistantRect r = AssistantPosition();
  if (CountAssistantClients() > 0) {
    VucEntry* e = table.FindEntry(ASSIST_VUC_ID, 0);
    if (!e) {
      auto made = std::make_unique<VucEntry>();
      made->id = ASSIST_VUC_ID;
      e = table.Append(std::move(made));
    }
    e->floating = 1;
    e->Clear();
    const VucRect place{r.left, r.top, r.right, r.bottom};
    e->SetRect("placement", place);
    VucRect full, work;
    int32_t dpi = 0;
    if (CurrentVucScreenHooks().MonitorAt((r.left + r.right) / 2, (r.top + r.bottom) / 2, false, full, work, dpi)) {
      e->SetRect("monitor", full);
      e->SetRect("usable", work);
    }
    e->SetInt("windowstate", r.placement);
  } else if (VucEntry* e = FirstEntry(table)) {
    e->floating = 1;
    e->window = nullptr;
    // Only state 0 makes a later load ask for a start, so -1 keeps the assistant closed.
    e->SetInt("windowstate", -1);
  }
}
