// The GeoHTrack panel (dialog 227) over the panel logic of
// viewmodel/geohpanel, and its Vertex Weight Map dialog (228).
#pragma once

#include "controls/gui.h"

#include <cstdint>

class SceneDoc;
struct TipTable;

using GeoHDialogTipsFn = void (*)(SceneDoc* doc, const TipTable* table, HWND dialog, bool withKeys);

// Registers the panel's dialog with the panel table; tips attaches tooltips.
void RegisterGeoHPanel(GeoHDialogTipsFn tips);

INT_PTR CALLBACK GeoHPanelDlgProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
