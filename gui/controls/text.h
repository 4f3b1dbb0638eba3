// UTF-8 faces of the drawing, menu and clipboard calls that take UTF-16, and
// the multi-line text block of labels and tool tips.
#pragma once

#include "controls/gui.h"

#include <cstdint>

// DrawTextW of UTF-8 text (a negative length: zero-terminated).
int DrawTextU8(HDC dc, const char* text, int32_t len, RECT* rect, UINT format);
// TextOutW of UTF-8 text.
BOOL TextOutU8(HDC dc, int32_t x, int32_t y, const char* text, int32_t len);
// Lays out and draws (or only measures, flag 1024) a block of lines: flags
// 1 centre, 2 right, 4 centre vertically, 8 bottom, 16 wrap words, 32 one
// line. Answers the total height.
int32_t DrawTextBlock(HDC dc, const char* text, RECT* rect, int32_t flags);
// Draws one line containing tabs from (x, y).
void DrawTabbedLine(HDC dc, int32_t x, int32_t y, const char* text);
// GetMenuItemInfo with the item text in UTF-8.
BOOL GetMenuItemInfoU8(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
// The clipboard's Unicode text as a new UTF-8 text (free with delete[]);
// null when the clipboard cannot be opened or has no text.
char* GetClipboardText();
// Replaces the clipboard's contents by the text.
void PutClipboardText(const char* text);
