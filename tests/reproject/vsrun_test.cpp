/*
 * Runs ViewShift end to end on a small generated scene and checks the files, keys, messages and
 * movies it leaves behind. RunScene writes the input pictures, fills the document and hands out
 * settings; a test adjusts those settings, constructs a ViewShiftRun and drives it with
 * RunWithProgress. Rendered output is compared with frames that a separate ViewShifter makes from
 * the same settings. Hooks for job polling and movie playback are process-wide, so tests that
 * install them put the previous ones back. Movies are checked through the ffprobe and ffmpeg
 * command line tools, which must be on the path.
 */
#include "reproject/vsrun.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <atomic>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "foundation/progjob.h"
#include "imaging/image.h"
#include "mesh/meshaxs.h"
#include "movie/proreswr.h"
#include "foundation/uihooks.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "reproject/testkit.h"
#include "reproject/vshifter.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "support/meshforms.h"
#include "support/trkscene.h"

namespace {

namespace fs = std::filesystem;
using rptest::Img;

// 48 x 32 matches the shot aspect of 1.5 set below. The cancel tests use the long run so that a
// cancel sent after the first frame still lands well before the last one.
constexpr int kW = 48, kH = 32, kFrames = 4, kLongRun = 120;

// Two shots of PNG files (a smooth pattern moving per frame), two cameras
// before a plane of two triangles.
struct RunScene {
  // The order matters: the picture files exist before the shots name them, and the shots are
  // reloaded only after names, ranges and poses are in the document.
  explicit RunScene(int frames = kFrames) : ts(frames), frameCount(frames) {
    InstallMeshForms();
    fs::create_directories(ts.dir.File("src"));
    fs::create_directories(ts.dir.File("view"));
    fs::create_directories(ts.dir.File("out"));
    for (int f = 0; f < frames; ++f) {
      // The pattern differs per frame, so a frame written under the wrong number shows up in the
      // comparison. Values wrap at 256: blue at x = 47 is 235 in frame 0, 255 in frame 1 and 275 &
      // 255 = 19 in frame 2.
      cv::Mat m(kH, kW, CV_8UC3);
      for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
          m.at<cv::Vec3b>(y, x) = cv::Vec3b(uint8_t((x * 5 + f * 20) & 255), uint8_t((y * 7) & 255), uint8_t(40 * f));
      char name[64];
      std::snprintf(name, sizeof name, "src/s%04d.png", f);
      cv::imwrite(ts.dir.File(name), m);
      std::snprintf(name, sizeof name, "view/v%04d.png", f);
      cv::imwrite(ts.dir.File(name), 255 - m);
    }
    ts.Fill([&] {
      // Only the viewing camera is created here; src keeps its initial 0, so object 0 of the
      // TrkScene has to be a camera with a shot already.
      view = NewCamera(doc);
      const int32_t ss = doc.GetInt(A_OBJECT, src, OBJ_SHOT), vs = doc.GetInt(A_OBJECT, view, OBJ_SHOT);
      doc.SetString(ts.dir.File("src/s0000.png").c_str(), A_SHOT, ss, SHOT_NAME);
      doc.SetString(ts.dir.File("view/v0000.png").c_str(), A_SHOT, vs, SHOT_NAME);
      for (const int32_t s : {ss, vs}) {
        doc.SetInt(0, A_SHOT, s, SHOT_START);
        // The end frame is inclusive, so four frames are 0 to 3.
        doc.SetInt(frames - 1, A_SHOT, s, SHOT_END);
        doc.SetDouble(1.5, A_SHOT, s, SHOT_ASPECT);
        doc.SetDouble(24.0, A_SHOT, s, SHOT_RATE);
      }
      mesh = zv::NewMesh(doc);
      doc.SetString("Ground", A_MESH, mesh, MESH_NAME);
      // The plane lies at y = 10 and reaches 40 units each way. Even in the long run the viewing
      // camera gets no farther than x = 0.1 * 119 + 0.3 = 12.2, so it stays in front of the
      // surface.
      const double L = 40;
      const Vector c[4] = {{-L, 10, -L}, {L, 10, -L}, {L, 10, L}, {-L, 10, L}};
      for (int32_t i = 0; i < 4; ++i) zv::SetMeshVtx(doc, mesh, i, c[i]);
      zv::SetMeshFace(doc, mesh, 0, MeshFace{7, {0, 1, 2}});
      zv::SetMeshFace(doc, mesh, 1, MeshFace{7, {0, 2, 3}});
      // A run in mode -1 refuses to start without a shown mesh; the failure test sets this back to
      // 0 to get that refusal.
      doc.SetInt(1, A_MESH, mesh, MESH_SHOW);
      doc.SetInt(1, A_MESH, mesh, MESH_BACKF);
      zv::UpdateVtxs(doc, mesh);
    });
    // Cameras looking along +y at the plane, the viewing one a little aside.
    for (int f = 0; f < frames; ++f) {
      // The viewing path leads the source path by 0.3 in x, which is three steps of 0.1. Its
      // offsets in y and z are the same in every frame, so they don't affect which source camera
      // is nearest. The keyed-frame tests rely on this; changing the step or the lead changes
      // their expected values.
      ts.SetPose(src, f, Vector(0.1 * f, 0, 5), Vector(0, 0, 0));
      ts.SetPose(view, f, Vector(0.1 * f + 0.3, 0.2, 5.5), Vector(0.02, 0.01, 0));
      ts.SetFov(src, f, 0.9);
      ts.SetFov(view, f, 0.8);
    }
    DocShotCacheTable(doc).ReloadAllShots();
  }
  ~RunScene() { UninstallMeshForms(); }
  // A copy's doc would still refer to the first object's scene, and the mesh forms would be
  // uninstalled twice.
  RunScene(const RunScene&) = delete;
  RunScene& operator=(const RunScene&) = delete;

  // Cameras are given by their stored ids, not by object index. Playback is off here, so a test
  // that wants it sets playWhenDone itself.
  VSSettings Settings(int32_t mode = -1) {
    VSSettings s;
    s.Reset();
    s.viewCamera = doc.GetLongId(A_OBJECT, view, OBJ_RUID);
    s.sourceCamera = doc.GetLongId(A_OBJECT, src, OBJ_RUID);
    s.sourceMode = mode;
    s.interp = VSF_BILINEAR;
    s.edgeAA = 0;
    s.playWhenDone = 0;
    return s;
  }
  std::string Out(const char* name) { return ts.dir.File(name); }
  // Directory iteration has no defined order, hence the sort. It is by character, not by number:
  // "a9.png" comes after "a12.png", and "b.png" before "b1.png" because the dot sorts below the
  // digits.
  std::vector<std::string> OutFiles() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ts.dir.File("out"))) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // ts must stay declared before doc: members are initialised in declaration order, and doc binds
  // to a member of ts.
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  int32_t frameCount;
  int32_t src = 0, view = -1, mesh = -1;
};

// Answers 1 for a finished run and 0 for a failed or cancelled one. The message is copied out
// because the run ends with this function.
int32_t RunOnce(RunScene& rs, const VSSettings& s, const std::string& out, std::string* message = nullptr) {
  ViewShiftRun run(rs.doc, s, out, "");
  const int32_t r = run.RunWithProgress(nullptr);
  if (message) *message = run.message;
  return r;
}

// Starting at 99 makes the numbers cross into three digits while the padding stays four wide.
TEST(ViewShiftRun, SequenceFilesAreTheRenderedFramesUnderTheirNumbers) {
  RunScene rs;
  const VSSettings s = rs.Settings(-1);
  ASSERT_EQ(RunOnce(rs, s, rs.Out("out/vs0099.png")), 1);
  EXPECT_EQ(rs.OutFiles(), (std::vector<std::string>{"vs0099.png", "vs0100.png", "vs0101.png", "vs0102.png"}));
  // Each file read back by OpenCV equals the frame rendered on its own.
  int opaque = 0;
  for (int f = 0; f < kFrames; ++f) {
    SCOPED_TRACE(f);
    // A fresh shifter is set up for the range f to f alone, so the test also demands that a frame
    // in a run doesn't depend on the frames rendered before it.
    ViewShifter vs;
    ASSERT_TRUE(vs.Setup(rs.doc, s, f, f, nullptr, 0));
    EXPECT_EQ(vs.message, "");
    Img img(vs.Render());
    ASSERT_TRUE(img);
    ASSERT_EQ(img->Wid(), kW);
    ASSERT_EQ(img->Hei(), kH);
    char name[32];
    std::snprintf(name, sizeof name, "out/vs%04d.png", 99 + f);
    // IMREAD_UNCHANGED keeps the alpha channel; the default mode would drop it and give three
    // channels.
    const cv::Mat back = cv::imread(rs.Out(name), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC4);
    std::vector<uint8_t> row(3 * kW);  // blue, green, red
    std::vector<uint8_t> a(kW);
    for (int y = 0; y < kH; ++y) {
      img->GetRow8(0, y, kW, row.data());
      img->GetMaskRow(0, y, kW, a.data());
      for (int x = 0; x < kW; ++x) {
        const cv::Vec4b p = back.at<cv::Vec4b>(y, x);
        ASSERT_EQ(p[3], a[x]) << x << "," << y;
        if (a[x] == 0) continue;  // no colour where nothing was made
        for (int c = 0; c < 3; ++c) ASSERT_EQ(p[c], row[3 * x + c]) << x << "," << y << " c" << c;
        opaque += a[x] == 255;
      }
    }
  }
  // Fully transparent frames would pass the loop above without one colour being compared. Of the 4
  // * 1536 pixels, more than one frame's worth must therefore be opaque.
  EXPECT_GT(opaque, kW * kH);
}

TEST(ViewShiftRun, NamesFollowTheFrameNumberOfTheStem) {
  struct Case {
    const char* first;
    std::vector<std::string> files;
  };
  // The number grows past its width when it has to (a9 to a10), keeps its leading zeros (c0099 to
  // c0100), and a stem without a number is used as it is first and then counts from 1.
  const Case cases[] = {
      {"out/a9.png", {"a10.png", "a11.png", "a12.png", "a9.png"}},
      {"out/b.png", {"b.png", "b1.png", "b2.png", "b3.png"}},
      {"out/c0099.png", {"c0099.png", "c0100.png", "c0101.png", "c0102.png"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // A new scene per case starts with an empty output folder, which the exact file list needs.
    RunScene rs;
    ASSERT_EQ(RunOnce(rs, rs.Settings(0), rs.Out(c.first)), 1);
    EXPECT_EQ(rs.OutFiles(), c.files);
  }
}

TEST(ViewShiftRun, FailuresMakeNoFramesOrAnswerZeroWithTheirMessage) {
  struct Case {
    const char* name;
    std::string out;
    int32_t mode;
    bool missingSource, missingView;
    const char* message;
    size_t files;
    int32_t meshShown = 1;
    const char* ignore = "";
  };
  // The message column is matched as a part of the run's message. "plain.0001" shows that digits
  // after the dot are taken as the extension, not as a frame number.
  const Case cases[] = {
      // Without a surface to project onto every pixel would be black.
      {"no shown mesh", "out/m.png", -1, false, false, "ViewShift needs a mesh to project the shot onto", 0, 0},
      {"the only mesh ignored", "out/m.png", -1, false, false, "ViewShift needs a mesh to project the shot onto", 0, 1,
       "Ground"},
      {"no extension", "out/plain", -1, false, false, "no image or movie writer", 0},
      {"digits after the dot", "out/plain.0001", -1, false, false, "no image or movie writer", 0},
      {"unknown extension", "out/x.notaformat", -1, false, false, "no image or movie writer", 0},
      {"source missing", "out/m.png", -1, true, false, "Source shot/camera doesn't exist.", 0},
      {"view missing", "out/m.png", 0, false, true, "Viewing shot/camera doesn't exist.", 0},
      {"mode outside -1..7", "out/m.png", 9, false, false, "source mode 9 is outside -1..7", 0},
      {"folder missing", "nofolder/m.png", -1, false, false, "could not write", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunScene rs;
    VSSettings s = rs.Settings(c.mode);
    // An id that belongs to no camera in the scene, so the lookup fails.
    if (c.missingSource) s.sourceCamera = 123456789;
    if (c.missingView) s.viewCamera = 123456789;
    s.ignoreMeshes = c.ignore;
    if (!c.meshShown) rs.ts.Fill([&] { rs.doc.SetInt(0, A_MESH, rs.mesh, MESH_SHOW); });
    std::string message;
    EXPECT_EQ(RunOnce(rs, s, rs.Out(c.out.c_str()), &message), 0);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(rs.OutFiles().size(), c.files);
  }
}

// Cancels from the waiting thread once the first frame is reported.
struct CancelAfterFirst : ProgressJobHooks {
  // The short poll interval lets the cancel arrive while frames are still being made. The poll
  // callback can come before any progress, so it waits for p > 0.
  CancelAfterFirst() {
    pollMilliseconds = 1;
    onPoll = [](ProgressJob& job, double p) {
      if (p > 0) job.cancel->store(1);
    };
  }
};

TEST(ViewShiftRun, CancelFinishesTheFrameInProgressAndAnswersZero) {
  RunScene rs(kLongRun);
  CancelAfterFirst hooks;
  ProgressJobHooks* prev = SetProgressJobHooks(&hooks);
  VSSettings s = rs.Settings(-1);
  const int32_t r = RunOnce(rs, s, rs.Out("out/k0000.png"));
  // Put back before the checks, since hooks is a local that must not stay installed after the test
  // returns.
  SetProgressJobHooks(prev);
  EXPECT_EQ(r, 0);
  const auto files = rs.OutFiles();
  // At least one file shows that the cancel came after a finished frame, and fewer than 120 that
  // it stopped the run.
  EXPECT_GE(files.size(), 1u);
  EXPECT_LT(files.size(), size_t(kLongRun));
}

// Text of the undo step at index 0, which is the latest one.
std::string UndoName(SceneDoc& doc) {
  Str s;
  doc.GetUndoText(s, 0);
  return s.Text();
}

TEST(ViewShiftRun, ASearchingPhaseRunKeysFrameControlInOneUndoGroupAndAScriptRunWritesNone) {
  RunScene rs;
  int32_t row = -1;
  // The phase is made in its own undo group, so the single UndoStep further down takes back the
  // run's keys and leaves the phase in place.
  rs.doc.BeginUndo();
  row = NewPhaseRow(rs.doc, PHASE_KIND_VIEWSHIFT);
  rs.doc.AcceptUndo("make");
  ASSERT_GE(row, 0);
  std::string name;
  MakePhase(rs.doc, row)->GetName(name);
  VSSettings s = rs.Settings(4);
  s.phaseRow = row;
  ASSERT_EQ(RunOnce(rs, s, rs.Out("out/p0000.png")), 1);
  EXPECT_EQ(UndoName(rs.doc), "Ran ViewShift " + name);
  auto ph = MakePhase(rs.doc, row);
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_TRUE(ph->ParamHasKeyAt(VSP_FRAME, f)) << f;
  // The nearest source camera of viewing frame f: x = 0.1 f + 0.3 against 0.1 i, so i = f + 3 within 0..3.
  for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(ph->GetParamAt(VSP_FRAME, f), std::min(f + 3, kFrames - 1)) << f;
  // One step must remove the keys of the whole run; frame 2 stands for the others.
  rs.doc.UndoStep();
  ph = MakePhase(rs.doc, row);
  EXPECT_FALSE(ph->ParamHasKeyAt(VSP_FRAME, 2));
  // From a script: no phase, no keys; its group holds no change, so the
  // undo list keeps no step for it.
  s.phaseRow = -1;
  const std::string before = UndoName(rs.doc);
  ASSERT_EQ(RunOnce(rs, s, rs.Out("out/q0000.png")), 1);
  EXPECT_EQ(UndoName(rs.doc), before);
  ph = MakePhase(rs.doc, row);
  EXPECT_FALSE(ph->ParamHasKeyAt(VSP_FRAME, 2));
}

TEST(ViewShiftRun, DisjointRunsWriteTheirFramesAndKeyTheNearestCameraWhenNothingIsRemoved) {
  for (const int32_t mode : {6, 7}) {
    SCOPED_TRACE(mode);
    RunScene rs;
    rs.doc.BeginUndo();
    const int32_t row = NewPhaseRow(rs.doc, PHASE_KIND_VIEWSHIFT);
    rs.doc.AcceptUndo("make");
    ASSERT_GE(row, 0);
    VSSettings s = rs.Settings(mode);
    s.phaseRow = row;
    ASSERT_EQ(RunOnce(rs, s, rs.Out("out/d0000.png")), 1);
    EXPECT_EQ(rs.OutFiles(), (std::vector<std::string>{"d0000.png", "d0001.png", "d0002.png", "d0003.png"}));
    // Other shots, no removal meshes: every frame passes, so the answer is the
    // nearest source camera, i = f + 3 within 0..3 as for the distance warp.
    auto ph = MakePhase(rs.doc, row);
    for (int32_t f = 0; f < kFrames; ++f) EXPECT_EQ(ph->GetParamAt(VSP_FRAME, f), std::min(f + 3, kFrames - 1)) << f;
  }
}

// The background is opened by the constructor, so neither run below has to be started.
TEST(ViewShiftRun, AnUpstreamOutputIsTheBackground) {
  RunScene rs;
  // The upstream phase's output, then a phase over it compositing over background.
  VSSettings s = rs.Settings(-1);
  // The upstream files must really be on disk before the downstream run is constructed, or there
  // would be nothing to read.
  ASSERT_EQ(RunOnce(rs, s, rs.Out("out/up0000.png")), 1);
  rs.doc.BeginUndo();
  const int32_t up = NewPhaseRow(rs.doc, PHASE_KIND_VIEWSHIFT);
  const int32_t down = NewPhaseRow(rs.doc, PHASE_KIND_VIEWSHIFT);
  MakePhase(rs.doc, up)->SetParamString(VSP_FILE, rs.Out("out/up0000.png").c_str());
  ConnectPhaseInput(rs.doc, down, 0, PhaseRowRuid(rs.doc, up));
  rs.doc.AcceptUndo("make");
  s.phaseRow = down;
  ViewShiftRun run(rs.doc, s, rs.Out("out/dn0000.png"), "");
  ASSERT_TRUE(run.backgroundReader);
  EXPECT_EQ(run.backgroundFirst, 0);
  // Without an output name upstream there is none.
  rs.doc.BeginUndo();
  MakePhase(rs.doc, up)->SetParamString(VSP_FILE, "");
  rs.doc.AcceptUndo("clear");
  ViewShiftRun none(rs.doc, s, rs.Out("out/dn0000.png"), "");
  EXPECT_FALSE(none.backgroundReader);
}

// What a shell command printed.
std::string Output(const std::string& cmd) {
  // Appends by length because the output may be raw video containing zero bytes. If the command
  // can't be started, the result is empty and the caller's size or text check fails.
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// "frames,width,height,rate" of a movie as ffprobe reads it.
std::string Probe(const std::string& path) {
  // The fields arrive as width, height, rate and counted frames, for example "48,32,24/1,4".
  // -count_frames makes ffprobe decode the stream, so the count is of frames that can be read, not
  // a header value.
  std::string s = Output("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                         "stream=nb_read_frames,width,height,r_frame_rate -of csv=p=0 '" + path + "'");
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

struct PlayRecorder : ViewShiftHooks {
  void PlayOutput(const char* path) override { played.push_back(path); }
  std::vector<std::string> played;
};

TEST(ViewShiftRun, AProResMovieDecodesToTheRenderedFramesAndPlaysWhenDone) {
  // Makes the .mov writer known; it has to come before the run is constructed with a movie name.
  RegisterQtMovies();
  RunScene rs;
  PlayRecorder rec;
  // Installed before the run is constructed, because a run keeps the hooks it finds at that
  // moment.
  ViewShiftHooks* prev = SetViewShiftHooks(&rec);
  VSSettings s = rs.Settings(-1);
  s.playWhenDone = 1;
  const std::string movie = rs.Out("out/m.mov");
  ViewShiftRun run(rs.doc, s, movie, "prores: <prores4444>,0");
  ASSERT_EQ(run.RunWithProgress(nullptr), 1) << run.message;
  // Playback is posted as UI work rather than called from the run, so nothing is recorded until
  // the queue is emptied here.
  RunPostedUiWork();
  SetViewShiftHooks(prev);
  EXPECT_EQ(rec.played, std::vector<std::string>{movie});
  EXPECT_EQ(Probe(movie), "48,32,24/1," + std::to_string(kFrames));
  // Each decoded frame is the rendered one within the codec's loss.
  const std::string raw = Output("ffmpeg -v error -i '" + movie + "' -f rawvideo -pix_fmt bgr24 -");
  // Four frames of 48 * 32 * 3 bytes are 18432. The check also keeps the indexing below within the
  // buffer.
  ASSERT_EQ(raw.size(), size_t(kFrames) * kW * kH * 3);
  for (int f = 0; f < kFrames; ++f) {
    ViewShifter vs;
    ASSERT_TRUE(vs.Setup(rs.doc, s, f, f, nullptr, 0));
    Img img(vs.Render());
    std::vector<uint8_t> row(3 * kW), a(kW);
    double se = 0;
    int n = 0;
    for (int y = 0; y < kH; ++y) {
      img->GetRow8(0, y, kW, row.data());
      img->GetMaskRow(0, y, kW, a.data());
      for (int x = 0; x < kW; ++x) {
        // The decoded bgr24 data has no alpha, so only fully opaque pixels have a colour that can
        // be compared.
        if (a[x] != 255) continue;
        for (int c = 0; c < 3; ++c) {
          // Frames follow each other without gaps: frame 1 starts at byte 32 * 48 * 3 = 4608. The
          // cast to uint8_t is needed because char may be signed, and a value of 200 would
          // otherwise read as -56.
          const double d = double(uint8_t(raw[((size_t(f) * kH + y) * kW + x) * 3 + c])) - row[3 * x + c];
          se += d * d;
          ++n;
        }
      }
    }
    // n counts colour samples, three per pixel, so this asks for more than a third of the frame to
    // be opaque.
    ASSERT_GT(n, kW * kH);
    // An exact match would divide by zero, so it is given 99 dB. The 45 dB limit allows a mean
    // squared error of about 65025 / 31623 = 2.06, or roughly 1.4 levels per sample.
    const double psnr = se == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / (se / n));
    EXPECT_GT(psnr, 45.0) << "frame " << f;
    std::printf("frame %d: PSNR %.2f dB over %d samples\n", f, psnr, n);
  }
}

// The movie plays through the form installed when the run was made.
TEST(ViewShiftRun, TheMoviePlaysThroughTheFormTheRunWasMadeWith) {
  RegisterQtMovies();
  RunScene rs;
  PlayRecorder made, later;
  ViewShiftHooks* prev = SetViewShiftHooks(&made);
  VSSettings s = rs.Settings(-1);
  s.playWhenDone = 1;
  const std::string movie = rs.Out("out/p.mov");
  ViewShiftRun run(rs.doc, s, movie, "prores: <prores4444>,0");
  // Swapped after construction and before the run, so a lookup of the hooks at playback time would
  // reach later instead of made.
  SetViewShiftHooks(&later);
  const int32_t r = run.RunWithProgress(nullptr);
  RunPostedUiWork();
  SetViewShiftHooks(prev);
  ASSERT_EQ(r, 1) << run.message;
  EXPECT_EQ(made.played, std::vector<std::string>{movie});
  EXPECT_TRUE(later.played.empty());
}

TEST(ViewShiftRun, ACancelledMovieIsClosedShorterAndNotPlayed) {
  RegisterQtMovies();
  RunScene rs(kLongRun);
  PlayRecorder rec;
  ViewShiftHooks* prev = SetViewShiftHooks(&rec);
  CancelAfterFirst hooks;
  ProgressJobHooks* prevJob = SetProgressJobHooks(&hooks);
  VSSettings s = rs.Settings(-1);
  s.playWhenDone = 1;
  const std::string movie = rs.Out("out/c.mov");
  ViewShiftRun run(rs.doc, s, movie, "prores: <prores4444>,0");
  EXPECT_EQ(run.RunWithProgress(nullptr), 0);
  SetProgressJobHooks(prevJob);
  RunPostedUiWork();
  SetViewShiftHooks(prev);
  EXPECT_TRUE(rec.played.empty());
  // ffprobe can read the file only if the cancelled run still closed the movie properly.
  const std::string probe = Probe(movie);
  // rfind with position 0 tests for a prefix. That prefix is 11 characters long, so the frame
  // count starts at offset 11.
  ASSERT_EQ(probe.rfind("48,32,24/1,", 0), 0u) << probe;
  const int frames = std::atoi(probe.c_str() + 11);
  // The movie must hold exactly the frames the run says it made, including the one in progress
  // when the cancel came.
  EXPECT_EQ(frames, run.framesMade);
  EXPECT_GE(frames, 1);
  EXPECT_LT(frames, kLongRun);
}

}  // namespace
