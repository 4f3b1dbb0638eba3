/*
 * Checks image reading through separate server processes. Each test sets up a temporary program
 * folder with links to the server executables, points the process-wide settings at it and reads
 * frames or stills; the pixels are compared with the server's own pattern function or with an
 * in-process decode. Links are looked up by a kind letter and started on demand, so a ServerScope
 * must be in place before the first read, and it ends live links when it begins and when it goes.
 * Words in the clip name or an environment variable make the test server stall, die or answer
 * wrongly.
 */
#include "imageio/advrdr.h"

#include <gtest/gtest.h>
#include <libraw/libraw.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../../servers/imgtestsrv/pattern.h"
#include "foundation/procio.h"
#include "imageio/dng.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imageio/testkit.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

std::mutex gLogLock;
// Nothing here empties the list, so it grows for the life of the process and a match may stem from
// an earlier scope.
std::vector<std::string> gLog;
// Installed as the log hook of the settings. It is handed only the text, which is why the messages
// land in a global; they are copied, so the pointer need not outlive the call.
void CaptureLog(const char* text) {
  std::lock_guard<std::mutex> lock(gLogLock);
  gLog.push_back(text);
}
// Compares whole messages, so an expected text must include everything that was logged, such as
// the clip's path.
bool Logged(const std::string& text) {
  std::lock_guard<std::mutex> lock(gLogLock);
  for (const std::string& s : gLog)
    if (s == text) return true;
  return false;
}

// Polls every 2 ms without a limit of its own: a condition that never comes true shows up as a
// hanging test, not as a failed one.
void WaitFor(const std::function<bool()>& done) {
  while (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// Ends the kind's server, so the next link is made with the settings now in force.
void EndLink(int kind) {
  ImageServerLink* l = GetImageServerIfLive(kind);
  if (!l) return;
  // Taken before the kill, because the pid is needed afterwards to see whether the process is
  // gone.
  const pid_t pid = l->ServerPid();
  l->Kill();
  WaitFor([&] { return l->Dead(); });
  // Signal 0 sends nothing and only asks whether the pid exists. An ended child that has not been
  // waited for still exists, so this passes only once the server has been reaped.
  WaitFor([&] { return kill(pid, 0) != 0; });
}

// A program folder holding the servers under their executable names, and the
// settings that use it; the servers are ended with it.
class ServerScope {
 public:
  // With both sizes 0 the link has no shared window and pixels travel over the socket; inFlight
  // limits the slots of kind 'D' only.
  explicit ServerScope(int32_t blockKB = 0, int32_t windowMB = 0, int inFlight = 6) {
    namespace fs = std::filesystem;
    fs::create_symlink(ImageTestServerPath(), dir_.File("zvimgtestsrv"));
    fs::create_symlink(RawServerPath(), dir_.File("zvrawsrv"));
    saved_ = CurrentImageServerSettings();
    ImageServerSettings s;
    s.programFolder = dir_.Path();
    s.blockKB = blockKB;
    s.windowMB = windowMB;
    s.inFlight['D'] = inFlight;
    s.connectMs = 20000;  // generous: a loaded machine may start the server slowly
    s.replyMs = 20000;
    s.log = &CaptureLog;
    SetImageServerSettings(s);
    // A link still live here was made under the former settings. Ending it after the new ones are
    // set makes the first use in the test start a server from this folder.
    EndLink('D');
    EndLink('A');
  }
  // The body runs before the members are destroyed, so the servers end while their folder still
  // exists. The mode variable is removed so that no later server inherits it.
  ~ServerScope() {
    EndLink('D');
    EndLink('A');
    unsetenv("ZV_IMGTESTSRV_MODE");
    SetImageServerSettings(saved_);
  }
  // Edits a copy and sets it as a whole. Callers do this before their first link, since a running
  // server was started with the earlier values.
  void Change(const std::function<void(ImageServerSettings&)>& f) {
    ImageServerSettings s = CurrentImageServerSettings();
    f(s);
    SetImageServerSettings(s);
  }
  // The name is the order to the test server and no file is made for it: clip_37_21_3_0_5 means 37
  // x 21 pixels, sample code 3, no alpha, 5 frames. Further words such as delay_700 choose a
  // behaviour.
  std::string Clip(const std::string& clip) const { return dir_.File((clip + ".tst").c_str()); }

 private:
  TempDir dir_;
  ImageServerSettings saved_;
};

std::unique_ptr<Reader> OpenClip(const std::string& path) {
  return std::unique_ptr<Reader>(CreateAdvNetReader('D', Str::FromCStr(path.c_str())));
}

// The image equals the test server's pixels of (clip, frame), sample for sample.
void ExpectPattern(ImgBuffer* img, int clip, int frame, int code, bool alpha, int depthOverride = -1) {
  // A failed ASSERT leaves only this helper, so the caller goes on with its next frame.
  ASSERT_NE(img, nullptr);
  const int w = img->Wid(), h = img->Hei();
  const std::vector<uint8_t> want = TestServerPixels(clip, frame, code, alpha, w, h);
  const int bpp = ImageServerPixelBytes(code);
  // Counts differing rows, or differing samples in the half-to-float branch; only zero matters.
  int bad = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = want.data() + size_t(y) * w * bpp;
    if (code == IMGSRV_U8) {
      // Also used when the image was widened on request: 8-bit samples stored as 16 bits must come
      // back as the same bytes.
      std::vector<uint8_t> got(size_t(w) * 3);
      img->GetRow8(0, y, w, got.data());
      bad += std::memcmp(got.data(), row, got.size()) != 0;
    } else if (code == IMGSRV_U16 && depthOverride == -1) {
      std::vector<uint16_t> got(size_t(w) * 4);
      img->GetRowRaw16(0, y, w, got.data());
      bad += std::memcmp(got.data(), row, size_t(w) * 6) != 0;
    } else if (code == IMGSRV_HALF && depthOverride == -1) {
      std::vector<uint16_t> got(size_t(w) * 3);
      img->GetRowHalf(0, y, w, got.data());
      bad += std::memcmp(got.data(), row, size_t(w) * 6) != 0;
    } else if (code == IMGSRV_HALF && depthOverride == IMG_DEPTH_FLOAT) {
      std::vector<float> got(size_t(w) * 3);
      img->GetRowFloat(0, y, w, got.data());
      for (int i = 0; i < 3 * w; ++i) {
        uint16_t half;
        // The expected pixels are a byte array, so the half is copied out instead of being read
        // through a cast pointer.
        std::memcpy(&half, row + 2 * i, 2);
        bad += got[i] != HalfToFloat(half);
      }
    } else if (code == IMGSRV_FLOAT) {
      std::vector<float> got(size_t(w) * 3);
      img->GetRowFloat(0, y, w, got.data());
      bad += std::memcmp(got.data(), row, size_t(w) * 12) != 0;
    }
  }
  EXPECT_EQ(bad, 0);
  if (alpha) {
    ASSERT_EQ(img->MaskState(), 1);
    // The alpha plane follows all the colour rows, one byte a pixel: for 37 x 21 floats it starts
    // at 444 * 21 = 9324.
    const uint8_t* a = want.data() + size_t(w) * h * bpp;
    std::vector<uint8_t> got(w);
    int badMask = 0;
    for (int y = 0; y < h; ++y) {
      img->GetMaskRow(0, y, w, got.data());
      badMask += std::memcmp(got.data(), a + size_t(y) * w, w) != 0;
    }
    EXPECT_EQ(badMask, 0);
  }
  // The server names the frame it sent, which shows that the reply belongs to the request and not
  // to another read.
  EXPECT_STREQ(img->MetaValue("frame"), std::to_string(frame).c_str());
  EXPECT_STREQ(img->MetaValue("dup"), "2");
  EXPECT_TRUE(img->HasMeta("empty"));
}

TEST(ImageServer, FramesAreBitExactOverSocketAndWindow) {
  // Block 4 KB: a 37-pixel float row is 444 bytes, 9 rows to a block.
  for (int window : {0, 1}) {
    // A new scope for each transport means a new server. With the window, the 21 rows need three
    // blocks of 9, 9 and 3 rows, so joining blocks and a partly filled last one are both covered.
    ServerScope scope(window ? 4 : 0, window ? 1 : 0);
    for (int code : {0, 1, 2, 3})
      for (int alpha : {0, 1}) {
        SCOPED_TRACE("window " + std::to_string(window) + " code " + std::to_string(code) + " alpha " +
                     std::to_string(alpha));
        auto r = OpenClip(scope.Clip("clip_37_21_" + std::to_string(code) + "_" + std::to_string(alpha) + "_5"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->Width(), 37);
        EXPECT_EQ(r->Height(), 21);
        EXPECT_EQ(r->FrameCount(), 5);
        EXPECT_EQ(r->ReaderKind(), 'D');
        // The pattern depends on the id the server gave this clip, so it must be asked for and
        // cannot be assumed.
        const int clip = static_cast<AdvNetReader*>(r.get())->ClipId();
        // First, last, then back to the middle, so the reads do not run in sequence.
        for (int frame : {0, 4, 2}) {
          ReadOptions o;
          ImgRef img(r->ReadFrame(frame, &o));
          ExpectPattern(img.get(), clip, frame, code, alpha);
        }
        ImageServerLink* link = GetImageServer('D');
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->HasWindow(), window == 1);
        // Shows that the frames really used the window; correct pixels alone would not tell the
        // two ways apart.
        EXPECT_EQ(link->WindowFrames() > 0, window == 1);
      }
  }
}

TEST(ImageServer, DepthOverridesConvert) {
  ServerScope scope;
  // Here code is what the server sends, over the depth asked for, and the rest the storage
  // expected: {0, 1, 0, 1} is 8-bit samples arriving in a 16-bit image.
  struct Case {
    int code, over, floatKind, is16;
  } cases[] = {{1, 0, 0, 0}, {1, 3, IMG_FLOAT_FULL, 0}, {2, 3, IMG_FLOAT_FULL, 0}, {0, 1, 0, 1}, {1, -1, 0, 1}};
  for (const Case& c : cases) {
    // Gives each case its own number: 10, 13, 23, 1 and 9.
    SCOPED_TRACE(c.code * 10 + c.over);
    Str err;
    ReadOptions o;
    o.depth = c.over;  // the test server sends the asked depth as its override
    ImgRef img(ReadServerStill(GetImageServer('D'), scope.Clip("clip_9_5_" + std::to_string(c.code) + "_1_1").c_str(),
                               &o, &err));
    ASSERT_TRUE(img);
    EXPECT_EQ(err.Len(), 0);
    EXPECT_EQ(img->FloatKind(), c.floatKind);
    EXPECT_EQ(img->Is16Bit() != 0, c.is16 != 0);
    EXPECT_EQ(img->SourceDepth(), c.over);
    ExpectPattern(img.get(), 0, 0, c.code, true, c.over);
  }
}

// 4096 x 2160 floats through 1 MiB blocks: 21 rows a block, 103 blocks a frame,
// all returned after each frame (the window holds only 110).
TEST(ImageServer, LargeFramesReturnTheirBlocks) {
  // A row takes 4096 * 12 = 49152 bytes. One frame leaves 7 of the 110 blocks, so the next can
  // pass through the window only if its predecessor's blocks came back.
  ServerScope scope(1024, 110);
  auto r = OpenClip(scope.Clip("clip_4096_2160_3_0_3"));
  ASSERT_TRUE(r);
  ImageServerLink* link = GetImageServer('D');
  for (int frame : {0, 1, 2}) {
    ReadOptions o;
    ImgRef img(r->ReadFrame(frame, &o));
    ExpectPattern(img.get(), static_cast<AdvNetReader*>(r.get())->ClipId(), frame, 3, false);
  }
  EXPECT_EQ(link->WindowFrames(), 3);
}

TEST(ImageServer, TheThirtyThirdReadWaitsForASlot) {
  ServerScope scope(0, 0, 32);
  auto r = OpenClip(scope.Clip("clip_8_4_0_0_40_delay_700"));
  ASSERT_TRUE(r);
  ImageServerLink* link = GetImageServer('D');
  ASSERT_EQ(link->MaxSlots(), 32);
  std::atomic<int> done{0};
  std::vector<std::thread> t;
  auto read = [&](int f) {
    ReadOptions o;
    ImgRef img(r->ReadFrame(f, &o));
    EXPECT_TRUE(img);
    ++done;
  };
  for (int i = 0; i < 32; ++i) t.emplace_back(read, i);
  auto waiting = [&] {
    int n = 0;
    for (int i = 0; i < 32; ++i) n += link->SlotStatus(i) == SLOTSTATUS_WAITING;
    return n;
  };
  // The 33rd read starts only when all 32 slots are taken; started earlier, it could get a slot
  // itself.
  WaitFor([&] { return waiting() == 32; });
  t.emplace_back(read, 32);
  // Gives the last read time to go out if it wrongly could. The check below is conditional because
  // on a slow machine the first replies may already be in.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Every slot still awaits its reply, so the last read has not been sent.
  if (waiting() == 32) EXPECT_EQ(done.load(), 0);
  for (auto& th : t) th.join();
  EXPECT_EQ(done.load(), 33);
}

TEST(ImageServer, CloseWaitsForReadsInFlight) {
  ServerScope scope;
  auto r = OpenClip(scope.Clip("clip_8_4_0_0_4_delay_400"));
  ASSERT_TRUE(r);
  ImageServerLink* link = GetImageServer('D');
  std::atomic<int> order{0};
  // Plain ints are enough: each thread writes its own element, and they are read after the join.
  int readsDone[2] = {0, 0};
  std::vector<std::thread> t;
  for (int i = 0; i < 2; ++i)
    t.emplace_back([&, i] {
      ReadOptions o;
      ImgRef img(r->ReadFrame(i, &o));
      EXPECT_TRUE(img);
      readsDone[i] = ++order;
    });
  // The reader is destroyed next, so both requests must be under way; a thread not yet in
  // ReadFrame would find a null pointer.
  WaitFor([&] {
    int n = 0;
    for (int i = 0; i < link->MaxSlots(); ++i) n += link->SlotStatus(i) == SLOTSTATUS_WAITING;
    return n == 2;
  });
  r.reset();
  // Both reads were answered before the close returned; the reading threads
  // may not have run on yet.
  int stillWaiting = 0;
  for (int i = 0; i < link->MaxSlots(); ++i) stillWaiting += link->SlotStatus(i) == SLOTSTATUS_WAITING;
  EXPECT_EQ(stillWaiting, 0);
  for (auto& th : t) th.join();
  EXPECT_GT(readsDone[0], 0);
  EXPECT_GT(readsDone[1], 0);
  // Closing a clip ends neither the link nor the server.
  EXPECT_FALSE(link->Dead());
}

TEST(ImageServer, ServerDeathWakesEveryWaiter) {
  ServerScope scope;
  auto r = OpenClip(scope.Clip("clip_8_4_0_0_4_die_300"));
  ASSERT_TRUE(r);
  ImageServerLink* link = GetImageServer('D');
  const pid_t first = link->ServerPid();
  std::vector<std::thread> t;
  std::string errs[3];
  for (int i = 0; i < 3; ++i)
    t.emplace_back([&, i] {
      ReadOptions o;
      Str err;
      ImgRef img(r->ReadFrame(i, &o, &err));
      EXPECT_FALSE(img);
      errs[i] = err.Text();
    });
  for (auto& th : t) th.join();
  for (const std::string& e : errs) EXPECT_EQ(e, "Receiver thread exited");
  EXPECT_TRUE(link->Dead());
  EXPECT_FALSE(r->IsUnchanged());
  ReadOptions o;
  // The old reader stays bound to its dead link and does not revive it; only opening a clip anew
  // starts another server.
  EXPECT_EQ(r->ReadFrame(0, &o), nullptr);
  auto fresh = OpenClip(scope.Clip("clip_8_4_0_0_4"));
  ASSERT_TRUE(fresh);
  ImageServerLink* next = GetImageServer('D');
  EXPECT_NE(next, link);
  EXPECT_NE(next->ServerPid(), first);
  ImgRef img(fresh->ReadFrame(1, &o));
  EXPECT_TRUE(img);
  r.reset();  // a reader of a dead link closes without a request
}

// Replies that break the protocol end the link; the caller gets no image.
TEST(ImageServer, FaultyRepliesKillTheLink) {
  // The last case is the counterpart: a reply that is late but within the limit must not cost the
  // link. "badblock" needs the window, as there are no blocks without one.
  struct Case {
    const char* fault;
    int window;
    bool dies;
  } cases[] = {{"cut", 0, true},     {"badslot", 0, true},  {"badcode", 0, true}, {"huge", 0, true},
               {"badblock", 1, true}, {"silence", 0, true}, {"delay_50", 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    ServerScope scope(c.window ? 4 : 0, c.window ? 1 : 0);
    // Lets the "silence" case run out after half a second instead of the scope's 20.
    scope.Change([](ImageServerSettings& s) { s.replyMs = 500; });
    auto r = OpenClip(scope.Clip(std::string("clip_16_8_3_1_2_") + c.fault));
    ASSERT_TRUE(r);
    ImageServerLink* link = GetImageServer('D');
    const pid_t pid = link->ServerPid();
    ReadOptions o;
    ImgRef img(r->ReadFrame(1, &o));
    EXPECT_EQ(!img, c.dies);
    if (c.dies) {
      // The read may return slightly before the link is marked dead, hence the wait instead of a
      // plain check.
      WaitFor([&] { return link->Dead(); });
      WaitFor([&] { return kill(pid, 0) != 0; });  // ended and reaped
      EXPECT_FALSE(r->IsUnchanged());
    }
  }
}

TEST(ImageServer, RefusedClipsAndServers) {
  {
    ServerScope scope;
    EXPECT_FALSE(OpenClip(scope.Clip("clip_8_4_0_0_4_clip0")));
    EXPECT_FALSE(OpenClip(scope.Clip("nonsense")));
    EXPECT_TRUE(Logged("Not a test clip: " + scope.Clip("nonsense")));
    ImageServerLink* link = GetImageServer('D');
    ASSERT_NE(link, nullptr);
    // Refusing a clip is an ordinary answer, not a fault of the link, so the server stays up.
    EXPECT_FALSE(link->Dead());
  }
  struct Case {
    const char* mode;
    const char* logged;
  } cases[] = {{"silent", "Error: image-reading server didn't start! Unsupported OS for this file type?"},
               {"notag", "Error: image-reading server didn't start! Unsupported OS for this file type?"},
               {"refuseconfig", "The configuration was refused"},
               {"refusewindow", "Couldn't open shared memory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // The window is asked for in all modes, because "refusewindow" can only come up when there is
    // one to open.
    ServerScope scope(4, 1);
    scope.Change([](ImageServerSettings& s) { s.connectMs = 500; });
    // Set before the link is asked for, since the server gets its environment when it starts.
    setenv("ZV_IMGTESTSRV_MODE", c.mode, 1);
    EXPECT_EQ(GetImageServer('D'), nullptr);
    EXPECT_TRUE(Logged(c.logged));
    // The server that failed was ended and reaped: no child is left.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
  }
  ServerScope scope;
  scope.Change([](ImageServerSettings& s) { s.programFolder = "/nonexistent"; });
  EXPECT_EQ(GetImageServer('D'), nullptr);
  EXPECT_EQ(GetImageServer('P'), nullptr);
}

// The camera-raw server gives a DNG's pixels as the in-process decode does.
TEST(ImageServer, CameraRawServerDecodesStills) {
  ServerScope scope;
  TempDir tmp;
  const std::string dng = tmp.File("still.dng");
  ASSERT_TRUE(WriteDng(dng, 40, 30, true, 6));
  ReadOptions o;
  o.depth = 1;
  ImgRef local(ReadDNGImage(dng.c_str(), &o));
  ASSERT_TRUE(local);
  Str err;
  ImgRef served(ReadServerStill(GetImageServer('A'), dng.c_str(), &o, &err));
  ASSERT_TRUE(served) << err.Text();
  ASSERT_EQ(served->Wid(), local->Wid());
  ASSERT_EQ(served->Hei(), local->Hei());
  int bad = 0;
  std::vector<uint16_t> a(size_t(local->Wid()) * 4), b(a.size());
  for (int y = 0; y < local->Hei(); ++y) {
    local->GetRow16(0, y, local->Wid(), a.data());
    served->GetRow16(0, y, served->Wid(), b.data());
    bad += a != b;
  }
  EXPECT_EQ(bad, 0);
  // A made-up ARRIRAW still (header, 12-bit packed Bayer data at 4096) through
  // ReadImageFile equals libraw's own default decode of it.
  const std::string ari = tmp.File("still.ari");
  {
    // 12-bit samples pack two pixels into 3 bytes, so 64 x 48 takes 4608 bytes after the 4096 of
    // header. Header bytes not set below stay zero.
    std::vector<uint8_t> file(4096 + 64 * 48 * 3 / 2);
    std::memcpy(file.data(), "ARRI\x12\x34\x56\x78", 8);
    const uint32_t size[2] = {64, 48};
    std::memcpy(file.data() + 20, size, 8);
    std::memcpy(file.data() + 668, "ALEXA", 5);
    for (size_t i = 4096; i < file.size(); ++i) file[i] = uint8_t(i * 37);
    std::FILE* out = std::fopen(ari.c_str(), "wb");
    ASSERT_TRUE(out);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  ImgRef still(ReadImageFile(ari.c_str(), &o, &err));
  ASSERT_TRUE(still) << err.Text();
  libraw_data_t* lr = libraw_init(0);
  // Without this libraw would give 8-bit samples, and the cast of its data to uint16_t below would
  // be wrong.
  lr->params.output_bps = 16;
  int rc = libraw_open_file(lr, ari.c_str());
  if (rc == LIBRAW_SUCCESS) rc = libraw_unpack(lr);
  if (rc == LIBRAW_SUCCESS) rc = libraw_dcraw_process(lr);
  libraw_processed_image_t* ref = rc == LIBRAW_SUCCESS ? libraw_dcraw_make_mem_image(lr, &rc) : nullptr;
  ASSERT_NE(ref, nullptr);
  ASSERT_EQ(still->Wid(), ref->width);
  ASSERT_EQ(still->Hei(), ref->height);
  bad = 0;
  std::vector<uint16_t> row(size_t(ref->width) * 4);
  const uint16_t* px = reinterpret_cast<const uint16_t*>(ref->data);
  for (int y = 0; y < ref->height; ++y) {
    still->GetRow16(0, y, ref->width, row.data());
    // libraw's rows hold three values a pixel without padding, ours four, hence the two different
    // indexes.
    for (int x = 0; x < ref->width; ++x)
      for (int c = 0; c < 3; ++c) bad += row[4 * x + c] != px[(size_t(y) * ref->width + x) * 3 + c];
  }
  EXPECT_EQ(bad, 0);
  // The image made by libraw is a separate allocation that libraw_close does not free.
  libraw_dcraw_clear_mem(ref);
  libraw_close(lr);
  // Not raw: the server's text, no image.
  const std::string junk = tmp.File("junk.ari");
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("not a raw file", f);
  std::fclose(f);
  EXPECT_EQ(ReadImageFile(junk.c_str(), &o, &err), nullptr);
  EXPECT_GT(err.Len(), 0);
  // Clips are refused, so the factory goes on to its other readers.
  EXPECT_EQ(CreateAdvNetReader('A', Str::FromCStr(tmp.File("clip.mxf").c_str())), nullptr);
}

}  // namespace
