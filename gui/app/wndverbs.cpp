// The listener's window verbs: starting points (main window, status line,
// panels, floating windows, views, the popup that blocks the main window),
// walks and searches among descendants, and the program's controls worked as
// a user works them.
#include "app/autoverbs.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/mainwnd.h"
#include "controls/butt.h"
#include "controls/control.h"
#include "controls/execglue.h"
#include "controls/panels.h"
#include "controls/spinner.h"
#include "controls/textctl.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/handleverbs.h"
#include "listener/verbs.h"
#include "shell/layouts.h"
#include "viewmodel/base/layouts.h"

namespace {

// Buffer size with the terminator, so a window text is cut after 1023 bytes.
constexpr int32_t kTextBytes = 1024;
// Searches stop this deep; the program's windows nest far less.
constexpr int32_t kMaxDepth = 64;

std::string ClassOf(HWND w) {
  char buf[kTextBytes] = "";
  if (w) GetClassNameA(w, buf, kTextBytes);
  return buf;
}

std::string TextOf(HWND w) {
  char buf[kTextBytes] = "";
  if (w) GetWindowTextA(w, buf, kTextBytes);
  return buf;
}

// Handles come from outside and may be stale or belong to another process; both turn into null
// here, and the verbs then need only a null test.
HWND Own(HWND w) { return IsOwnWindow(w) ? w : nullptr; }

// The window at that depth when it is one of ours; a mistyped entry answers
// "BADARG" and counts as null.
HWND ArgWnd(ListenerConn& c, int32_t depth) { return Own(static_cast<HWND>(c.ArgWindow(depth))); }
// Results pass the same filter as arguments, so a walk that ends on another program's window
// answers null.
void PushWnd(ListenerConn& c, HWND w) { c.PushWindow(Own(w)); }

void WrongType(ListenerConn& c) { c.SendWord("WRONGTYPE"); }

// Both comparisons ignore case. Only the child's text goes through StripMenuText, so the name must
// be given in its stripped form.
bool ChildMatches(HWND child, const char* name, bool byText) {
  if (byText) {
    std::string t = TextOf(child);
    StripMenuText(t);
    return strcasecmp(t.c_str(), name) == 0;
  }
  return strcasecmp(ClassOf(child).c_str(), name) == 0;
}

template <class Match>
HWND SearchChildren(HWND window, const Match& match, int32_t depth) {
  if (!window || depth > kMaxDepth) return nullptr;
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsOwnWindow(c) && match(c)) return c;
  // Descends only after all direct children have failed, so a match among them beats one nested in
  // an earlier sibling. Below that the order is depth first: the first child's whole subtree is
  // searched before the second child's.
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsOwnWindow(c))
      if (HWND found = SearchChildren(c, match, depth + 1)) return found;
  return nullptr;
}

// ---- starting points ----

void MainWindow(ListenerConn& c, SceneDoc*) { PushWnd(c, AppMainWnd); }

// An enabled main window has no popup blocking it, so the answer is null without a search.
// Otherwise the search runs from the top of the z-order and finds the frontmost candidate.
void PopupWindow(ListenerConn& c, SceneDoc*) {
  HWND main = AppMainWnd;
  if (!main || IsWindowEnabled(main)) return c.PushWindow(nullptr);
  PushWnd(c, FindOwnedPopup(GetTopWindow(nullptr), main));
}

void ActiveWindow(ListenerConn& c, SceneDoc*) { PushWnd(c, GetActiveWindow()); }
void StatusWindow(ListenerConn& c, SceneDoc*) { PushWnd(c, AppUi().pane[PANE_STATUS]); }

void PanelWindow(ListenerConn& c, SceneDoc*) {
  // Arguments are counted back from the last one, which is at depth 1, and are read before Pop
  // removes them.
  const int32_t p = c.ArgInt(1);
  c.Pop(1);
  PushWnd(c, p >= 0 && p < 16 ? Panels().wnd[p] : nullptr);
}

void ParentWindow(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  PushWnd(c, w ? GetParent(w) : nullptr);
}

// "CHILDWINDOW1" and "NEXTWINDOW1".
template <UINT Step>
void WalkWindow(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  PushWnd(c, w ? GetWindow(w, Step) : nullptr);
}

// The index starts at 0: n = 0 is the first child and n = 2 is two siblings further. A negative
// index, or one past the last child, answers null.
void NthChildWindow(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const int32_t n = c.ArgInt(1);
  c.Pop(2);
  HWND x = w && n >= 0 ? GetWindow(w, GW_CHILD) : nullptr;
  for (int32_t i = 0; x && i < n; ++i) x = GetWindow(x, GW_HWNDNEXT);
  PushWnd(c, x);
}

void FloatingWindow(ListenerConn& c, SceneDoc*) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  // The first window in list order wins when several share a title. The title is compared whole,
  // ignoring case, without stripping menu marks.
  for (HWND w : AppControlWindows.refreshList)
    if (IsOwnWindow(w) && strcasecmp(TextOf(w).c_str(), name.c_str()) == 0) return c.PushWindow(w);
  c.PushWindow(nullptr);
}

void NumFloatingWindow(ListenerConn& c, SceneDoc*) {
  // This is the plain list size. An entry whose window is gone still counts, and NthFloatingWindow
  // answers null for its index.
  c.SendInt(static_cast<int32_t>(AppControlWindows.refreshList.size()));
}

void NthFloatingWindow(ListenerConn& c, SceneDoc*) {
  const int32_t i = c.ArgInt(1);
  c.Pop(1);
  const auto& list = AppControlWindows.refreshList;
  PushWnd(c, i >= 0 && i < static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(i)] : nullptr);
}

// The name is matched against the kind's name, not the window's text, and the first live pane of
// that kind wins. The kind is range-checked before it reaches ViewKindName, and without a document
// the answer is null.
void ViewportWindow(ListenerConn& c, SceneDoc* doc) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  if (doc)
    for (const LivePane& p : ViewArea(*doc).live)
      if (p.window && p.kind >= 0 && p.kind < VKIND_COUNT && strcasecmp(ViewKindName(p.kind), name.c_str()) == 0)
        return PushWnd(c, static_cast<HWND>(p.window));
  c.PushWindow(nullptr);
}

// ---- searches ----

void FindBy(ListenerConn& c, bool byText) {
  HWND w = ArgWnd(c, 2);
  const std::string name = c.ArgString(1);
  c.Pop(2);
  // A null window needs no test here, since FindChildWindow refuses it.
  PushWnd(c, FindChildWindow(w, name.c_str(), byText));
}

void FindByClass(ListenerConn& c, SceneDoc*) { FindBy(c, false); }
void FindByName(ListenerConn& c, SceneDoc*) { FindBy(c, true); }

void FindById(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const int32_t id = c.ArgInt(1);
  c.Pop(2);
  PushWnd(c, FindChildById(w, id));
}

// ---- reading and setting ----

// "CLICKBUTTON1", "CLOSEWINDOW1" and their posted forms.
template <UINT Msg, bool Post>
void MessageVerb(ListenerConn& c, SceneDoc*) {
  // The sent form returns only when the window has handled the message, so a click that opens a
  // modal dialog holds the verb until that dialog closes. The posted form returns at once, which
  // lets the caller go on to work the dialog.
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  if (!w) return;
  if (Post)
    PostMessageA(w, Msg, 0, 0);
  else
    SendMessageA(w, Msg, 0, 0);
}

void WindowClass(ListenerConn& c, SceneDoc*) {
  // ClassOf turns a null window into an empty text, so an answer is sent in every case.
  const std::string t = ClassOf(ArgWnd(c, 1));
  c.Pop(1);
  c.SendQuoted(t.c_str());
}

void WindowId(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  // 0 stands both for no window and for a window whose id is 0.
  c.SendInt(w ? GetDlgCtrlID(w) : 0);
}

void WindowName(ListenerConn& c, SceneDoc*) {
  const std::string t = TextOf(ArgWnd(c, 1));
  c.Pop(1);
  c.SendQuoted(t.c_str());
}

void SetWindowName(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const std::string t = c.ArgString(1);
  c.Pop(2);
  if (w) SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
}

// A Butt without a check state: an undetermined one, or a push button that
// is neither a toggle nor ever shown a check.
int32_t ButtCheck(const Butt& b) {
  // Uses the numbers of BM_GETCHECK: 0 unchecked, 1 checked, 2 undetermined. A toggle with check 0
  // gives 0, while a plain push button with check 0 and no hasCheck gives 2.
  if (b.check < 0 || (!b.toggle && !b.hasCheck && b.check == 0)) return 2;
  return b.check > 0 ? 1 : 0;
}

void IsChecked(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  const std::string cls = ClassOf(w);
  // The program's own class names are matched exactly. A Butt window without a control object
  // falls through to the wrong-type answer.
  if (cls == "Chekr") return c.SendInt(static_cast<int32_t>(SendMessageA(w, BM_GETCHECK, 0, 0)));
  if (cls == "Butt")
    if (Butt* b = ControlOf<Butt>(w)) return c.SendInt(ButtCheck(*b));
  WrongType(c);
}

void SetREdit(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const std::string t = c.ArgString(1);
  c.Pop(2);
  const std::string cls = ClassOf(w);
  if (cls == "REdit") {
    // Called, not sent: the text is this thread's, and the verb itself runs
    // inside a message another thread sent, which the control refuses pointers from.
    if (REdit* e = ControlOf<REdit>(w)) e->SetTextNotify(t.c_str());
  } else if (strcasecmp(cls.c_str(), "Edit") == 0) {
    // The system's edit control accepts a sent WM_SETTEXT, and its class name is compared without
    // case.
    SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
  } else {
    WrongType(c);
  }
}

// The shown text as a number; false when it is not one.
bool ShownNumber(const std::string& text, double& out) {
  // Trailing spaces are allowed but other trailing text is not: "12.5 " gives 12.5, while "12 mm",
  // an empty text and "inf" are refused. The result is written even on refusal, so callers must
  // test the return value first.
  const char* s = text.c_str();
  char* end = nullptr;
  out = std::strtod(s, &end);
  if (end == s) return false;
  while (*end == ' ') ++end;
  return *end == '\0' && std::isfinite(out);
}

void SetSpinner(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  double v = c.ArgDouble(1);
  c.Pop(2);
  if (ClassOf(w) != "Spinner") return WrongType(c);
  double shown = 0;
  const bool number = ShownNumber(TextOf(w), shown);
  // A value equal to the displayed number is not entered again, so setting 2.5 over a shown "2.50"
  // does nothing. A display that is not a number never blocks the entry.
  if (number && std::isfinite(v) && shown == v) return;
  if (Spinner* sp = ControlOf<Spinner>(w)) sp->EnterValue(v);  // as for the REdit
}

void OptionCount(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  const std::string cls = ClassOf(w);
  if (cls == "Boxer") return c.SendInt(static_cast<int32_t>(SendMessageA(w, CB_GETCOUNT, 0, 0)));
  // For a Butt the options are its states, so the count is the size of that list.
  if (cls == "Butt")
    if (Butt* b = ControlOf<Butt>(w)) return c.SendInt(static_cast<int32_t>(b->states.size()));
  WrongType(c);
}

void NthOption(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const int32_t n = c.ArgInt(1);
  c.Pop(2);
  if (ClassOf(w) != "Boxer") return WrongType(c);
  // Outside the list, or a length the box does not give: an empty text.
  const int32_t count = static_cast<int32_t>(SendMessageA(w, CB_GETCOUNT, 0, 0));
  // The index is checked before the box is asked; a bad one takes the error value and so joins the
  // empty-text path below.
  const LRESULT len = n >= 0 && n < count ? SendMessageA(w, CB_GETLBTEXTLEN, static_cast<WPARAM>(n), 0) : CB_ERR;
  // The cap of 1048576 bytes keeps an absurd reported length from driving the allocation.
  if (len < 0 || len > (1 << 20)) return c.SendQuoted("");
  std::string text(static_cast<size_t>(len) + 10, '\0');
  const LRESULT got = SendMessageA(w, CB_GETLBTEXT, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(text.data()));
  if (got < 0) return c.SendQuoted("");
  // Drops the spare bytes and the terminator, so the explicit length sent below covers the text
  // alone.
  text.resize(std::strlen(text.c_str()));
  c.SendQuoted(text.data(), text.size());
}

void Option(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  const std::string cls = ClassOf(w);
  // A box or strip with nothing selected answers -1, as the control itself does.
  if (cls == "Boxer") return c.SendInt(static_cast<int32_t>(SendMessageA(w, CB_GETCURSEL, 0, 0)));
  if (cls == "Tabber") return c.SendInt(static_cast<int32_t>(SendMessageA(w, TCM_GETCURSEL, 0, 0)));
  if (cls == "Butt")
    if (Butt* b = ControlOf<Butt>(w)) return c.SendInt(b->state);
  WrongType(c);
}

// Each control then tells its owner as it does when the user picks.
void SetOption(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 2);
  const int32_t v = c.ArgInt(1);
  c.Pop(2);
  const std::string cls = ClassOf(w);
  // WM_COMMAND carries the id in its low word, so the id is cut to 16 bits; an id of -1 would
  // otherwise spill into the notification code.
  const WPARAM id = w ? static_cast<WPARAM>(GetDlgCtrlID(w)) & 0xFFFF : 0;
  if (cls == "Boxer") {
    // CB_SETCURSEL does not notify the parent, so the selection notice has to be sent separately.
    // The window is tested again first because handling the message may have destroyed it.
    SendMessageA(w, CB_SETCURSEL, static_cast<WPARAM>(v), 0);
    if (IsOwnWindow(w))
      SendMessageA(GetParent(w), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(w));
  } else if (cls == "Tabber") {
    // The strip's own notice of a pick: WM_NOTIFY with TCN_SELCHANGE.
    SendMessageA(w, TCM_SETCURSEL, static_cast<WPARAM>(v), 1);
  } else if (cls == "Butt") {
    Butt* b = ControlOf<Butt>(w);
    if (!b) return WrongType(c);
    b->SetState(v);
    // The high word stays 0, which is BN_CLICKED, so the parent sees an ordinary click. It is sent
    // after SetState so that the handler reads the new state.
    if (IsOwnWindow(w)) SendMessageA(GetParent(w), WM_COMMAND, id, reinterpret_cast<LPARAM>(w));
  } else {
    WrongType(c);
  }
}

// ---- existence, closing, showing, placing ----

void IsValidWindow(ListenerConn& c, SceneDoc*) {
  // A closed window and a window of another process both answer 0, because ArgWnd has already
  // turned them into null.
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  c.SendInt(w ? 1 : 0);
}

void IsWindowEnabledVerb(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  c.SendInt(w && IsWindowEnabled(w) ? 1 : 0);
}

template <int Show>
void ShowVerb(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  if (w) ShowWindow(w, Show);
}

void ConvertToWindow(ListenerConn& c, SceneDoc*) {
  const std::string t = c.ArgString(1);
  c.Pop(1);
  uint64_t v = 0;
  // Text that does not parse gives null. A number that parses is still only a candidate, and
  // PushWnd lets it through only if it names a live window of this process.
  HWND w = ListenerParseHandle(t.c_str(), v) ? reinterpret_cast<HWND>(static_cast<uintptr_t>(v)) : nullptr;
  PushWnd(c, w);
}

void WindowPos(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 1);
  c.Pop(1);
  RECT r = {};
  // Four numbers are sent whatever happens, all zero without a usable window, so the length of the
  // reply never varies.
  if (!w || !GetWindowRect(w, &r)) r = RECT{};
  c.SendInt(r.left);
  c.SendInt(r.top);
  c.SendInt(r.right);
  c.SendInt(r.bottom);
}

void SetWindowPosVerb(ListenerConn& c, SceneDoc*) {
  HWND w = ArgWnd(c, 5);
  const int32_t left = c.ArgInt(4), top = c.ArgInt(3), right = c.ArgInt(2), bottom = c.ArgInt(1);
  c.Pop(5);
  // The verb takes edges and MoveWindow takes a size: 100, 50, 400, 250 makes a window 300 wide
  // and 200 high. For a child window the left and top count from the parent's client area, whereas
  // WindowPos reports screen coordinates.
  if (w) MoveWindow(w, left, top, right - left, bottom - top, TRUE);
}

void MouseWindow(ListenerConn& c, SceneDoc*) {
  POINT p = {};
  // The window under the cursor may belong to another program, in which case PushWnd answers null.
  PushWnd(c, GetCursorPos(&p) ? WindowFromPoint(p) : nullptr);
}

// Installing and uninstalling both walk this table, so a new verb needs only a row here. The digit
// ending a code's name is the number of arguments, and the handler must pop exactly that many.
const struct {
  int32_t code;
  ListenerHandler fn;
} kRows[] = {
    {LVERB_MAINWINDOW, MainWindow},
    {LVERB_POPUPWINDOW, PopupWindow},
    {LVERB_ACTIVEWINDOW, ActiveWindow},
    {LVERB_STATUSWINDOW, StatusWindow},
    {LVERB_PANELWINDOW1, PanelWindow},
    {LVERB_PARENTWINDOW1, ParentWindow},
    {LVERB_CHILDWINDOW1, WalkWindow<GW_CHILD>},
    {LVERB_NEXTWINDOW1, WalkWindow<GW_HWNDNEXT>},
    {LVERB_NTHCHILDWINDOW2, NthChildWindow},
    {LVERB_FLOATINGWINDOW1, FloatingWindow},
    {LVERB_NUMFLOATINGWINDOW, NumFloatingWindow},
    {LVERB_NTHFLOATINGWINDOW1, NthFloatingWindow},
    {LVERB_VIEWPORTWINDOW1, ViewportWindow},
    {LVERB_FINDBYCLASS2, FindByClass},
    {LVERB_FINDBYNAME2, FindByName},
    {LVERB_FINDBYID2, FindById},
    {LVERB_CLICKBUTTON1, MessageVerb<BM_CLICK, false>},
    {LVERB_PCLICKBUTTON1, MessageVerb<BM_CLICK, true>},
    {LVERB_WINDOWCLASS1, WindowClass},
    {LVERB_WINDOWID1, WindowId},
    {LVERB_WINDOWNAME1, WindowName},
    {LVERB_SETWINDOWNAME2, SetWindowName},
    {LVERB_ISCHECKED1, IsChecked},
    {LVERB_SETREDIT2, SetREdit},
    {LVERB_SETSPINNER2, SetSpinner},
    {LVERB_OPTIONCOUNT1, OptionCount},
    {LVERB_NTHOPTION2, NthOption},
    {LVERB_OPTION1, Option},
    {LVERB_SETOPTION2, SetOption},
    {LVERB_ISVALIDWINDOW1, IsValidWindow},
    {LVERB_ISWINDOWENABLED1, IsWindowEnabledVerb},
    {LVERB_CLOSEWINDOW1, MessageVerb<WM_CLOSE, false>},
    {LVERB_PCLOSEWINDOW1, MessageVerb<WM_CLOSE, true>},
    {LVERB_HIDEWINDOW1, ShowVerb<SW_HIDE>},
    {LVERB_RESTOREWINDOW1, ShowVerb<SW_RESTORE>},
    {LVERB_MAXIMIZEWINDOW1, ShowVerb<SW_SHOWMAXIMIZED>},
    {LVERB_CONVERT2WND1, ConvertToWindow},
    {LVERB_WINDOWPOS1, WindowPos},
    {LVERB_SETWINDOWPOS5, SetWindowPosVerb},
    {LVERB_MOUSEWINDOW, MouseWindow},
};

}  // namespace

bool IsOwnWindow(HWND window) {
  // IsWindow comes first because a dead handle has no process to compare. Windows of other threads
  // in this process count as own.
  if (!window || !IsWindow(window)) return false;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid == GetCurrentProcessId();
}

HWND FindChildWindow(HWND window, const char* name, bool byText) {
  if (!IsOwnWindow(window) || !name) return nullptr;
  // The search begins below the window, so the window itself is never the answer. Name and byText
  // are captured by reference, which holds because the search ends before this returns.
  return SearchChildren(window, [&](HWND c) { return ChildMatches(c, name, byText); }, 0);
}

HWND FindChildById(HWND window, int32_t id) {
  if (!IsOwnWindow(window)) return nullptr;
  return SearchChildren(window, [&](HWND c) { return GetDlgCtrlID(c) == id; }, 0);
}

// Walks down the z-order from start and returns the first visible, enabled popup whose parent
// chain reaches the owner. For a popup GetParent gives its owner, so a message box owned by a
// dialog owned by the main window is found too.
HWND FindOwnedPopup(HWND start, HWND owner) {
  if (!owner) return nullptr;
  for (HWND w = start; w; w = GetWindow(w, GW_HWNDNEXT)) {
    const LONG style = GetWindowLongA(w, GWL_STYLE);
    // A disabled popup is itself blocked by another window, so it is passed over in favour of the
    // one that takes input.
    if (!(style & WS_POPUP) || (style & WS_CHILD) || !(style & WS_VISIBLE) || (style & WS_DISABLED)) continue;
    // Tooltips and dropped lists float above the dialog without blocking anything.
    if (GetWindowLongA(w, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) continue;
    if (!IsOwnWindow(w)) continue;
    int32_t steps = 0;
    // The chain is limited to 64 steps, and the popup itself is the first link tested.
    for (HWND x = w; x && steps < kMaxDepth; x = GetParent(x), ++steps)
      if (x == owner) return w;
  }
  return nullptr;
}

void InstallWindowVerbs() {
  for (const auto& r : kRows) RegisterListenerVerb(r.code, r.fn, false);
}

void UninstallWindowVerbs() {
  // A null handler replaces each one that InstallWindowVerbs registered, under the same codes.
  for (const auto& r : kRows) RegisterListenerVerb(r.code, nullptr, false);
}
