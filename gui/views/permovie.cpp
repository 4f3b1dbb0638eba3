// Preview movies: an off-screen copy of a perspective window renders each
// frame of the range into a framebuffer of the window's context, as the
// average of its jittered (and, in the blur modes, time-shifted) passes, and
// hands it to an image or movie writer. A pacing thread only sends
// WM_PLAYBACK to the dialog; rendering and writing stay on this thread.
#include "views/perspect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "controls/testdoors.h"
#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "viewmodel/persp/perburn.h"
#include "viewmodel/persp/prevmovie.h"
#include "viewmodel/base/vucache.h"
#include "viewports/glerror.h"
#include "viewports/glfont.h"
#include "viewports/gliconsheet.h"
#include "viewports/glprocs.h"

namespace {

// Turns a frame range into a movie in short steps. MakePreviewCopy clones the view;
// StartPreviewMovie plans the output, opens the writer, builds a render target and starts the
// pacing thread; PreviewMovieStep then renders and writes a few frames per call. The two threads
// share previewNextFrame, where a negative value means stop, and previewEvent, which a step sets
// to let the next message go out. BeginMovieTarget comes before the GL work, because the context
// is either the source window's or the movie's own bitmap context. EndPreviewMovie frees the
// target and closes the file.
constexpr UINT kPlayback = 1160;  // WM_PLAYBACK
// Seconds after which PreviewMovieStep gives control back to the message loop. It is tested after
// a finished frame, so frames of 30 ms each end the step after the third, at 90 ms.
constexpr double kSlice = 0.083333;

// Divides by the counter's ticks per second: 250000 ticks at 10 MHz give 0.025 s.
double Seconds(int64_t ticks) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return static_cast<double>(ticks) / static_cast<double>(f.QuadPart);
}
int64_t Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}


// SendMessageA returns once the dialog has handled the message, and the wait then holds the loop
// until a step has stored the next frame. The event resets itself, so a set that comes while the
// message is still being handled stays signalled and lets the wait pass at once.
void PacingThread(PerspectWindow* v) {
  while (v->previewNextFrame.load() >= 0) {
    SendMessageA(v->previewDlg, kPlayback, 0, 0);
    WaitForSingleObject(v->previewEvent, INFINITE);
  }
  // Cleared before WM_CLOSE goes out, so the dialog's close handling already finds the thread
  // marked as done.
  v->previewRunning.store(0);
  SendMessageA(v->previewDlg, WM_CLOSE, 0, 0);
}

// Test door: with ZENTROVUE_TEST_MOVIE_PASSES="FOLDER FRAME" each pass of
// that frame is also written, as read back, to FOLDER/pass_N_I.rgba (N
// passes, pass I) while the folder exists.
void DumpPass(const std::vector<uint8_t>& rgba, int32_t frame, int32_t n, int32_t i) {
  // Read once, on the first call, and kept for the life of the process: a later change of the
  // variable has no effect.
  static const char* setting = TestDoorsOpen() ? std::getenv("ZENTROVUE_TEST_MOVIE_PASSES") : nullptr;
  if (!setting) return;
  char folder[512] = "";
  int32_t f = -1;
  // The %s stops at white space, so the folder's name can hold none. Both fields must be read, and
  // a frame other than the chosen one writes nothing.
  if (std::sscanf(setting, "%511s %d", folder, &f) != 2 || f != frame) return;
  char path[600];
  std::snprintf(path, sizeof path, "%s/pass_%d_%d.rgba", folder, n, i);
  if (FILE* out = std::fopen(path, "wb")) {
    std::fwrite(rgba.data(), 1, rgba.size(), out);
    std::fclose(out);
  }
}

}  // namespace

// Settings travel through a local entry, written by the source and read by the copy. The fields
// assigned after ReadSettings take the source's present values over whatever it loaded. The scene
// and the OpenGL context are shared, not duplicated, so the source has to outlive the rendering.
PerspectWindow* PerspectWindow::MakePreviewCopy(PerspectWindow& src) {
  auto* c = new PerspectWindow(nullptr, src.doc, src.instance + PERSPECT_PARAM_BASE);
  // The copy read the window's entry and took it over: the window gets it back.
  VucAttach(PERSPECT_VUC_ID, src.instance, src.floating, reinterpret_cast<VucWindow>(src.hwnd));
  VucEntry e;
  src.WriteSettings(e);
  c->ReadSettings(e);
  c->viewXform = src.viewXform;
  c->sourceView = &src;
  c->glContext = src.glContext;
  c->aaLineWidth = src.aaLineWidth;
  c->aaWireWidth = src.aaWireWidth;
  c->width = src.width;
  c->height = src.height;
  c->pixelAspect = src.pixelAspect;
  return c;
}

// Stops the thread before it takes anything away. The -1 is stored before the event is set, or the
// woken thread could read the old frame number and go round again. The join comes before the event
// handle is closed and the copy deleted, since the thread uses both. A null copy is ignored.
void PerspectWindow::DiscardPreviewCopy(PerspectWindow* copy) {
  if (!copy) return;
  if (copy->previewThread) {
    // A thread still pacing (its dialog went first): let it finish.
    copy->previewNextFrame.store(-1);
    if (copy->previewEvent) SetEvent(copy->previewEvent);
  }
  copy->JoinPreviewThread();
  if (copy->movieOut) copy->EndPreviewMovie();
  if (copy->previewEvent) CloseHandle(copy->previewEvent);
  if (copy->menu) DestroyMenu(copy->menu);
  delete copy;
}

namespace {
bool g_refuseMovieFbo = false;
}  // namespace

// Takes effect at the next StartPreviewMovie, which then goes straight to the off-screen bitmap.
void RefuseMovieFramebuffers(bool refuse) { g_refuseMovieFbo = refuse; }

// Makes the movie's context current and sets the viewport to the movie's size. With a bitmap
// context the source window is not touched; otherwise the window's surface is made current and
// fboid is bound. While fboid is still 0 the binding stays as it was, which is enough for asking
// the driver's limits.
bool PerspectWindow::BeginMovieTarget() {
  if (movieRc) {
    if (!wglMakeCurrent(movieDc, movieRc)) return false;
    glViewport(0, 0, width, height);
    return true;
  }
  auto* src = static_cast<PerspectWindow*>(sourceView);
  if (!src || !src->glContext || !src->surface.Begin()) return false;
  if (fboid != 0) pglBindFramebuffer(GL_FRAMEBUFFER, fboid);
  glViewport(0, 0, width, height);
  return true;
}

// Returns false with the reason in why when the movie can't start. The plan is made before the
// writer is opened, so a refused plan creates no file. Failures after the writer is open go
// through EndPreviewMovie, which closes it and frees whatever part of the target exists.
bool PerspectWindow::StartPreviewMovie(const PreviewOptions& o, HWND dlg, std::string& why) {
  why.clear();
  movieError.clear();
  // The comma operator sets why first and then returns the false after it.
  if (!doc || !sourceView) return why = "no scene", false;
  if (!BeginMovieTarget()) return why = "the view has no OpenGL context", false;
  GLint vp[2] = {0, 0}, rb = 0;
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
  glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
  PreviewMoviePlan plan;
  // The driver's viewport and renderbuffer limits go into the plan, so the context has to be
  // current before the size is settled.
  if (!PlanPreviewMovie(*doc, lockObj, showStereo != 0, o, vp[0], vp[1], rb, plan, why)) return false;
  firstFrame = plan.first, lastFrame = plan.last, outFrameBase = plan.frameBase;
  width = plan.width, height = plan.height, pixelAspect = plan.pixelAspect, frameBytes = plan.frameBytes;
  sampleCount = plan.passes;
  sampleOffsets = plan.offsets;
  sampleTimes = plan.times;
  shutterAngle = plan.shutterAngle, shutterPhase = plan.shutterPhase;
  motionBlur = 0;
  previewShowAll = o.allItems, previewShowGrid = o.grid;
  movieRgb = o.rgb, movieDepth = o.depth;
  delete movieOut;
  movieOut = new PreviewMovieWriter();
  if (!movieOut->Open(*doc, o, plan, dlg)) {
    delete movieOut;
    movieOut = nullptr;
    return why = "Couldn't open the file for writing!", false;
  }
  movieSingleFile = movieOut->SingleFile() ? 1 : 0;

  // The movie's framebuffer in the window's context.
  BeginMovieTarget();
  LoadFramebufferProcs();
  if (FramebufferProcsPresent() && !g_refuseMovieFbo) {
    const GLenum status = MakeColorDepthFramebuffer(width, height, fboid, movieColorRb, movieDepthRb);
    CheckGLError("on glGenFramebuffers(1, &fboid)");
    // Deleting sets fboid back to 0, and that is what sends the next step to the bitmap.
    if (status != GL_FRAMEBUFFER_COMPLETE) DeleteMovieFbo();
  }
  const bool target = fboid != 0 || StartBitmapContext();
  if (!target || !StartMovieOGL(pixelAspect)) {
    why = !target ? "neither a framebuffer object nor an off-screen bitmap of the movie's size could be made"
                  : "no memory for the frame buffers";
    LogTimestamped((std::string("ERROR: preview movie: ") + why).c_str());
    EndPreviewMovie();
    return false;
  }
  CheckGLError("on StartMovieOGL(pixasp)");

  previewDlg = dlg;
  // Auto-reset and at first unsignalled; an event left from an earlier start is used again.
  if (!previewEvent) previewEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!previewEvent) {
    EndPreviewMovie();
    return why = "no event for the pacing thread", false;
  }
  outCancel.store(0);
  outFrame = firstFrame, outPercent = 0, framesWritten = 0;
  // The frame number has to be in place before the thread starts, because its loop ends at once on
  // a negative value.
  previewNextFrame.store(firstFrame);
  previewLastShown = Now();
  previewRunning.store(1);
  previewThread = StartThread([this] { PacingThread(this); });
  if (!previewThread) {
    previewRunning.store(0);
    previewNextFrame.store(-1);
    EndPreviewMovie();
    return why = "the pacing thread could not be started", false;
  }
  return true;
}

bool PerspectWindow::StartMovieOGL(double pixasp) {
  (void)pixasp;
  // Sets the GL state and buffers of the context that is current now. The functions are looked up
  // here because wglGetProcAddress answers for the current context.
  npotTextures = HasGLExtension("GL_ARB_texture_non_power_of_two");
  glBlendColorFn = reinterpret_cast<BlendColorFn>(reinterpret_cast<void*>(wglGetProcAddress("glBlendColor")));
  const int32_t c = PrefColor(PREFCOLOR_PERSP_BACK);
  // The colour is packed with red in the lowest byte: 0xFF8040 gives red 64/255, green 128/255 and
  // blue 1.0.
  glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 0.0f);
  glEnable(GL_DEPTH_TEST);
  glColorMaterial(PrefInt(PREF_enableTwoSided, 1) ? GL_FRONT_AND_BACK : GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
  glEnable(GL_COLOR_MATERIAL);
  try {
    frameRgba.assign(frameBytes, 0);
    if (sampleCount > 1) frameAccum.assign(frameBytes, 0);
    if (movieRgb) outRgba.assign(frameBytes, 0);
    // One float a pixel, where frameBytes counts four bytes a pixel.
    if (movieDepth) outDepth.assign(frameBytes / 4, 0.0f);
  } catch (const std::bad_alloc& e) {
    LogTimestamped((std::string("preview movie frame buffers: ") + e.what()).c_str());
    return false;
  }
  // The burn-in glyphs: the double strip from 3840 pixels wide (previews keep the normal strip at 1.5 aspect).
  highDpi = width >= 3840 ? 1 : 0;
  dpiScale = 1.0f;
  delete burnSheet;
  burnSheet = nullptr;
  if (!glFont) {
    glFont = new GLFont();
    glFont->Load(BuiltinFontBitmap(false));
  }
  return true;
}

// Can be called again, or after a half-made framebuffer: names that are 0 are skipped and the rest
// are set to 0 at the end. The movie's context must be current.
void PerspectWindow::DeleteMovieFbo() {
  if (fboid == 0 && movieColorRb == 0 && movieDepthRb == 0) return;
  if (fboid) pglBindFramebuffer(GL_FRAMEBUFFER, fboid);
  GLuint r = 0;
  if (movieColorRb) {
    pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    r = movieColorRb;
    pglDeleteRenderbuffers(1, &r);
  }
  if (movieDepthRb) {
    pglFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    r = movieDepthRb;
    pglDeleteRenderbuffers(1, &r);
  }
  pglBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (fboid) {
    r = fboid;
    pglDeleteFramebuffers(1, &r);
  }
  fboid = movieColorRb = movieDepthRb = 0;
}

// Builds a memory DC, a bitmap, a pixel format and a context in that order. A failure past the DC
// goes through EndBitmapContext, which frees what was made so far.
bool PerspectWindow::StartBitmapContext() {
  HDC screen = GetDC(nullptr);
  movieDc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (!movieDc) return false;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = height;  // bottom-up
  bi.bmiHeader.biPlanes = 1;
  // 32 bits a pixel: Wine's bitmap OpenGL renders 24-bit bitmaps as stripes.
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dibBitmap = CreateDIBSection(movieDc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!dibBitmap) {
    EndBitmapContext();
    return false;
  }
  // The bitmap must be in the DC before a pixel format is chosen, since a memory DC takes its
  // format from the selected bitmap.
  oldBitmap = SelectObject(movieDc, dibBitmap);
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI | PFD_SUPPORT_OPENGL;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cDepthBits = 32;
  int format = ChoosePixelFormat(movieDc, &pfd);
  if (format == 0) {
    pfd.cDepthBits = 16;
    format = ChoosePixelFormat(movieDc, &pfd);
  }
  // movieRc is assigned inside the condition, so a context that was created but could not be made
  // current is still deleted by EndBitmapContext.
  if (format == 0 || !SetPixelFormat(movieDc, format, &pfd) || !(movieRc = wglCreateContext(movieDc)) ||
      !wglMakeCurrent(movieDc, movieRc)) {
    LogTimestamped("ERROR: preview movie: no OpenGL context on an off-screen bitmap");
    EndBitmapContext();
    return false;
  }
  LogTimestamped("preview movie: no framebuffer object, rendering into an off-screen bitmap");
  glViewport(0, 0, width, height);
  return true;
}

// Undoes StartBitmapContext backwards: the context goes first, then the old bitmap is put back,
// because GDI does not delete a bitmap still selected into a DC. Null members are skipped.
void PerspectWindow::EndBitmapContext() {
  if (movieRc) {
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(movieRc);
    movieRc = nullptr;
  }
  if (movieDc && oldBitmap) SelectObject(movieDc, oldBitmap);
  oldBitmap = nullptr;
  if (dibBitmap) DeleteObject(dibBitmap);
  dibBitmap = nullptr;
  if (movieDc) DeleteDC(movieDc);
  movieDc = nullptr;
}

void PerspectWindow::EndMovieOGL() {
  DropAllMeshGL();
  delete burnSheet;
  burnSheet = nullptr;
  delete glFont;
  glFont = nullptr;
  // Needs the context, so it comes before EndBitmapContext.
  DeleteMovieFbo();
  EndBitmapContext();
  frameRgba = {};
  frameAccum = {};
  frameBytes = 0;
}

void PerspectWindow::RenderMovieFrame(int32_t frame) {
  const int32_t n = sampleCount;
  // With a single pass nothing is summed, and frameRgba keeps the pixels as read.
  if (n > 1) std::fill(frameAccum.begin(), frameAccum.end(), uint16_t{0});
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (int32_t i = 0; i < n; ++i) {
    if (!BeginMovieTarget()) break;
    const int32_t c = PrefColor(PREFCOLOR_PERSP_BACK);
    glClearColor((c & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, ((c >> 16) & 0xFF) / 255.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Without sample times motionBlur stays at the 0 set by StartPreviewMovie.
    if (!sampleTimes.empty()) motionBlur = MovieSampleTime(sampleTimes[static_cast<size_t>(i)], n, shutterAngle, shutterPhase);
    // Offsets lie in x, y pairs, so pass 1 reads elements 2 and 3. An offset of 0.5 means no
    // shift, and 0.75 shifts by 0.25.
    jitterX = sampleOffsets[2 * static_cast<size_t>(i)] - 0.5;
    jitterY = sampleOffsets[2 * static_cast<size_t>(i) + 1] - 0.5;
    GrittyDraw(1, frame);
    CheckGLError("on GrittyDraw(1, frm)");
    // Selects the target again, so the read does not depend on what the draw left bound.
    BeginMovieTarget();
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, frameRgba.data());
    DumpPass(frameRgba, frame, n, i);
    if (n > 1) AccumulateMoviePass(frameRgba.data(), frameAccum.data(), frameBytes);
  }
  if (n > 1) AverageMoviePasses(frameAccum.data(), n, frameRgba.data(), frameBytes);
  // Back to zero, so a later draw is neither shifted nor blurred.
  jitterX = jitterY = motionBlur = 0;
}

// Returns true when the dialog should refresh: at the end, or when more than a second has passed
// since the last refresh. An f of -1 stands for finished, cancelled or failed alike; movieError
// tells a failure apart.
bool PerspectWindow::PreviewMovieStep() {
  const int64_t start = Now();
  int32_t f = previewNextFrame.load();
  if (f < 0) return false;
  if (!BeginMovieTarget()) {
    movieError = "the view's OpenGL context was lost";
    f = -1;
  }
  while (f >= 0) {
    if (f > lastFrame || outCancel.load()) {
      f = -1;
      break;
    }
    // Counts the frames before this one: for frames 0 to 9, frame 5 gives 50 and frame 9 gives 90.
    outPercent = (f - firstFrame) * 100.0 / (lastFrame - firstFrame + 1);
    outFrame = f;
    RenderMovieFrame(f);
    if (movieDepth) {
      BeginMovieTarget();
      // The depth is that of the last pass and is not averaged, as each pass clears the depth
      // buffer.
      glReadPixels(0, 0, width, height, GL_DEPTH_COMPONENT, GL_FLOAT, outDepth.data());
      // The writer takes rows top to bottom.
      const size_t row = static_cast<size_t>(width);
      // Swaps rows from both ends inwards: with 4 rows, 0 with 3 and 1 with 2. An odd middle row
      // stays in place.
      for (size_t y = 0, z = static_cast<size_t>(height) - 1; y < z; ++y, --z)
        std::swap_ranges(outDepth.begin() + y * row, outDepth.begin() + (y + 1) * row, outDepth.begin() + z * row);
      movieOut->WriteDepth(outDepth.data());
    }
    if (movieRgb) {
      std::memcpy(outRgba.data(), frameRgba.data(), frameBytes);
      if (!movieOut->WriteRgba(outRgba.data())) {
        movieError = "Couldn't write a frame successfully, aborting!";
        f = -1;
        break;
      }
    }
    ++framesWritten;
    ++f;
    if (Seconds(Now() - start) >= kSlice) break;
  }
  const bool show = f == -1 || Seconds(Now() - previewLastShown) > 1.0;
  if (show) previewLastShown = Now();
  // Stored before the event is set, so the woken thread reads the new number.
  previewNextFrame.store(f);
  if (previewEvent) SetEvent(previewEvent);
  return show;
}

// Frees the GL objects while their context can still be made current, then closes the writer. If
// the context is gone, the names are only forgotten. finishedMovie gets a path only for
// single-file output.
void PerspectWindow::EndPreviewMovie() {
  const bool single = movieOut && movieSingleFile;
  if (BeginMovieTarget()) {
    // Goes before EndMovieOGL, which may delete the context the shadow framebuffer lives in.
    EndShadowOGL();
    EndMovieOGL();
    CheckGLError("on EndMovieOGL()");
  } else {
    EndBitmapContext();
    fboid = movieColorRb = movieDepthRb = 0;  // went with the context
    shadoFBO = shadowColorRb = shadowDepthRb = 0;
    frameRgba = {}, frameAccum = {}, frameBytes = 0;
  }
  std::string path;
  if (movieOut) {
    if (!movieOut->Close(path)) movieError = "File didn't close successfully, data loss likely.";
    delete movieOut;
    movieOut = nullptr;
  }
  outRgba = {};
  outDepth = {};
  finishedMovie = single ? path : std::string();
}

// Does nothing without a thread, and the reset makes a second call harmless.
void PerspectWindow::JoinPreviewThread() {
  if (previewThread) previewThread->Join();
  previewThread.reset();
}
