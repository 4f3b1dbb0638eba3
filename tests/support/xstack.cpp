// The user-interface tests' look at the X stacking order, before a real press:
//   zvxstack ontop SECONDS   waits until the window X shows on top at the
//                            pointer lies over every window it owns there
//                            (a window owns those whose transient-for hints
//                            lead to it); status 1, with the windows at the
//                            pointer on stderr, when SECONDS pass first
//                            With ZV_XSTACK_LOG naming a file, a wait that
//                            was needed adds "waited MS ms: WHY" to it
//   zvxstack at              prints the viewable windows at the pointer, top
//                            first, level by level
// Wine's X11 driver raises a window over all others on the display as it
// takes the focus (a main window once its message box closed), and the
// program puts the windows it owns back over it a moment later: a press in
// that moment reaches the owner, as X delivers it to the window on top.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Win {
  Window id;
  int x, y, w, h;  // outer box in the parent's coordinates
};

// The viewable children of PARENT that hold the point (X, Y in the parent's
// coordinates), top first.
std::vector<Win> ChildrenAt(Display* d, Window parent, int x, int y) {
  std::vector<Win> out;
  Window root, up, *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, parent, &root, &up, &kids, &n)) return out;
  for (unsigned i = n; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, kids[i], &a) || a.map_state != IsViewable) continue;
    const Win w{kids[i], a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width};
    if (x >= w.x && y >= w.y && x < w.x + w.w && y < w.y + w.h) out.push_back(w);
  }
  if (kids) XFree(kids);
  return out;
}

// True when OWNER owns W: W's transient-for hints lead to it.
bool Owns(Display* d, Window owner, Window w) {
  for (int step = 0; step < 16; ++step) {
    Window next = 0;
    if (!XGetTransientForHint(d, w, &next) || !next || next == w) return false;
    if (next == owner) return true;
    w = next;
  }
  return false;
}

std::string Name(Display* d, Window w) {
  char* name = nullptr;
  std::string s = XFetchName(d, w, &name) && name ? name : "";
  if (name) XFree(name);
  return s;
}

// The windows at the pointer, level by level from the root (three levels:
// the root, Wine's desktop, its top-level windows); false with WHY when a
// window on top lies over one it owns there.
bool OnTop(Display* d, std::string* why, bool print) {
  Window root = DefaultRootWindow(d), r, c;
  int px, py, wx, wy;
  unsigned mask;
  if (!XQueryPointer(d, root, &r, &c, &px, &py, &wx, &wy, &mask)) return true;
  Window level = root;
  int ox = 0, oy = 0;
  for (int depth = 0; depth < 3; ++depth) {
    const std::vector<Win> at = ChildrenAt(d, level, px - ox, py - oy);
    if (at.empty()) break;
    if (print)
      for (const Win& w : at)
        std::printf("%*s0x%lx %dx%d+%d+%d \"%s\"\n", 2 * depth, "", w.id, w.w, w.h, w.x, w.y, Name(d, w.id).c_str());
    for (size_t i = 1; i < at.size(); ++i)
      if (Owns(d, at[0].id, at[i].id)) {
        char line[512];
        std::snprintf(line, sizeof line, "at %d,%d \"%s\" (0x%lx) lies over \"%s\" (0x%lx), a window it owns", px, py,
                      Name(d, at[0].id).c_str(), at[0].id, Name(d, at[i].id).c_str(), at[i].id);
        *why = line;
        return false;
      }
    ox += at[0].x;
    oy += at[0].y;
    level = at[0].id;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool at = argc == 2 && std::strcmp(argv[1], "at") == 0;
  if (!at && !(argc == 3 && std::strcmp(argv[1], "ontop") == 0)) {
    std::fprintf(stderr, "usage: zvxstack ontop SECONDS | at\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "zvxstack: cannot open the display %s\n", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
    return 2;
  }
  std::string why;
  if (at) {
    OnTop(d, &why, true);
    XCloseDisplay(d);
    return 0;
  }
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  const auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(std::atof(argv[2])));
  int status = 0;
  std::string first;
  while (!OnTop(d, &why, false)) {
    if (first.empty()) first = why;
    if (clock::now() >= end) {
      std::fprintf(stderr, "zvxstack: after %s s still %s\n", argv[2], why.c_str());
      status = 1;
      break;
    }
    // The program restacks on its own thread: the next look, a moment later.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  XCloseDisplay(d);
  const char* log = std::getenv("ZV_XSTACK_LOG");
  if (!first.empty() && log && *log)
    if (FILE* f = std::fopen(log, "a")) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
      std::fprintf(f, "waited %lld ms: %s\n", static_cast<long long>(ms), first.c_str());
      std::fclose(f);
    }
  return status;
}
