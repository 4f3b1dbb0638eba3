// The room bar "TopTabber" along the top of the main window, its contents
// from the document's rooms, and the dialog tab strip "Tabber".
#pragma once

#include "controls/gui.h"

#include <cstdint>
#include <vector>

#include "app/tooltips.h"
#include "shell/strips.h"

class SceneDoc;

class TopTabber : public TTipBase {
 public:
  RoomBarModel model;
  HBITMAP icon_sheet = nullptr;  // not owned

  static TopTabber* FromWindow(HWND window);
  bool GetTipText(HWND window, POINT pt, std::string& out) override;
  int32_t TipDelay() override { return 1000; }
  void MeasureTabs(HDC dc);
};

LRESULT CALLBACK TopTabberProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK TabberProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

// The document's rooms: the scene's room texts, else the preference's, else
// the factory rooms.
std::vector<RoomDef> DocumentRooms(SceneDoc& doc);
// Fills the room bar from the rooms and marks the floating panels' titles.
void RebuildRoomBar(SceneDoc& doc);
// The room icons: 16 cells of 16 pixels (32 at high DPI), premultiplied.
HBITMAP RoomIconSheet(int32_t hidpi);
