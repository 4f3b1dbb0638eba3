/*
 * Reads images through helper processes, started here and spoken to over a loopback socket. A
 * caller takes a slot, Request marks it waiting and sends, and the link's receiver thread fills
 * the slot from the reply and wakes the caller, who builds the image and releases the slot. Pixels
 * arrive on the socket or in a shared memory window whose blocks are handed back after copying.
 * slotLock_ guards the slots' status and the free list, sendLock_ the outgoing stream. A link that
 * fails stays dead, and GetImageServer builds another in its place.
 */
#include "imageio/advrdr.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/osrand.h"
#include "foundation/procio.h"
#include "imageio/rdrpool.h"

namespace {

std::mutex gSettingsLock;
ImageServerSettings gSettings;

// The current link of each kind. A dead one stays here until a new link for that kind is made.
std::mutex gLinksLock;
std::map<int, ImageServerLink*> gLinks;
// Every link made, so that none is lost while readers point to it; never
// destroyed, as receivers may still run at exit.
std::vector<ImageServerLink*>* const gAllLinks = new std::vector<ImageServerLink*>;

// Gives two digits for each byte, so 16 bytes make 32 characters. It answers an empty string when
// no random bytes were had, so callers check the length.
std::string RandomHex(size_t bytes) {
  std::vector<uint8_t> raw(bytes);
  if (!SecureRandomBytes(raw.data(), raw.size())) return "";
  std::string s;
  char buf[3];
  for (uint8_t b : raw) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    s += buf;
  }
  return s;
}

// Goes through every byte even after a difference, so the time taken does not tell where the first
// one lies. The first argument must hold at least as many bytes as the second.
bool SameTag(const char* a, const std::string& b) {
  unsigned diff = 0;
  for (size_t i = 0; i < b.size(); ++i) diff |= static_cast<unsigned>(a[i] ^ b[i]);
  return diff == 0;
}

int64_t MsLeft(std::chrono::steady_clock::time_point end) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
}

}  // namespace

// Hands out a copy, so the caller can use it without the lock. A link keeps the copy taken when it
// was made; later changes do not reach it.
ImageServerSettings CurrentImageServerSettings() {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  return gSettings;
}

void SetImageServerSettings(const ImageServerSettings& s) {
  std::lock_guard<std::mutex> lock(gSettingsLock);
  gSettings = s;
}

// Notifies while still holding the lock: a waiter may own the semaphore on its stack, as the
// reader's destructor does, and must not get away while it is still being notified.
void ReplySemaphore::Release() {
  std::lock_guard<std::mutex> lock(m_);
  ++count_;
  cv_.notify_one();
}

// A negative time waits without limit. A timeout answers false and takes nothing from the count.
bool ReplySemaphore::Acquire(int ms) {
  std::unique_lock<std::mutex> lock(m_);
  if (ms < 0)
    cv_.wait(lock, [this] { return count_ > 0; });
  else if (!cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return count_ > 0; }))
    return false;
  --count_;
  return true;
}

// ---- the link

ImageServerLink::~ImageServerLink() {
  if (view_) munmap(view_, static_cast<size_t>(blockSize_ * blockCount_));
  if (fd_ >= 0) close(fd_);
}

void ImageServerLink::Log(const std::string& text) {
  if (settings_.log)
    settings_.log(text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Shuts the socket down but does not close it: the receiver's blocked read ends, while the
// descriptor number stays taken until the receiver closes it. It takes sendLock_, so it must not
// be called with that lock held.
void ImageServerLink::Kill() {
  std::lock_guard<std::mutex> lock(sendLock_);
  if (fd_ >= 0) shutdown(fd_, SHUT_RDWR);
}

// Listens on a loopback port, starts the server with that port as an argument and the tag as its
// input, then waits for a connection that sends the tag back. Each failure undoes what was set up
// so far.
bool ImageServerLink::Launch() {
  const char* exe = ImageServerExecutable(kind_);
  if (!exe) return false;
  std::string path = settings_.programFolder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += exe;
  if (access(path.c_str(), X_OK) != 0) return false;
  const std::string tag = RandomHex(16);
  if (tag.size() != kImageServerTagLen) return false;
  const int ls = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (ls < 0) return false;
  // The port stays 0, so the system picks a free one; getsockname reads back which.
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, SOMAXCONN) != 0 ||
      getsockname(ls, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    close(ls);
    return false;
  }
  // The tag is kept out of the argument list, which other processes on the machine can usually
  // see.
  pid_ = SpawnWithInput({path, "-l", std::to_string(ntohs(a.sin_port))}, tag);
  if (!pid_) {
    close(ls);
    return false;
  }
  // The first connection that sends the tag within the time is the server's;
  // any other is closed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings_.connectMs);
  int fd = -1;
  while (fd < 0 && MsLeft(end) > 0) {
    pollfd p = {ls, POLLIN, 0};
    // A timeout and an interrupted poll both come here; the loop condition decides whether time is
    // left for another try.
    if (poll(&p, 1, static_cast<int>(MsLeft(end))) <= 0) continue;
    const int c = accept4(ls, nullptr, nullptr, SOCK_CLOEXEC);
    if (c < 0) continue;
    char got[kImageServerTagLen];
    size_t have = 0;
    // The tag may arrive in pieces. Reading it runs against the same deadline as the whole start,
    // so a silent connection cannot extend it.
    while (have < sizeof got && MsLeft(end) > 0) {
      pollfd q = {c, POLLIN, 0};
      if (poll(&q, 1, static_cast<int>(MsLeft(end))) <= 0) break;
      const ssize_t k = recv(c, got + have, sizeof got - have, 0);
      if (k <= 0) break;
      have += static_cast<size_t>(k);
    }
    if (have == sizeof got && SameTag(got, tag))
      fd = c;
    else
      close(c);
  }
  close(ls);
  if (fd < 0) {
    Log("Error: image-reading server didn't start! Unsupported OS for this file type?");
    EndProcess(pid_);
    pid_ = 0;
    return false;
  }
  const int one = 1;
  // Requests are small and each waits for its reply, so they should leave at once and not be held
  // back to be joined with later data.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  fd_ = fd;
  // The receiver runs detached; its end is told by receiverExit_.
  receiving_ = StartThread([this] { Receive(); }) != nullptr;
  // Without a receiver nobody else would close the socket or end the process, so both are done
  // here.
  if (!receiving_) {
    close(fd_);
    fd_ = -1;
    EndProcess(pid_);
    pid_ = 0;
    return false;
  }
  return true;
}

// Blocks until a slot is free; the semaphore's count follows the length of the free list. Requests
// that belong to no open clip pass NO_CLIP_ID.
int ImageServerLink::AcquireSlot(int32_t clipId) {
  if (clipId == INVALID_CLIP_ID) return -1;
  freeSlots_.Acquire();
  std::lock_guard<std::mutex> lock(slotLock_);
  if (dead_ || freelist_.empty()) {
    // Puts the count back, so on a dead link each caller woken here wakes the next, and all of
    // them leave with -1.
    freeSlots_.Release();
    return -1;
  }
  const int s = freelist_.back();
  freelist_.pop_back();
  slots_[s].slotStatus = SLOTSTATUS_HELD;
  slots_[s].clipId = clipId;
  return s;
}

// A slot out of range or already free is ignored, so a second release cannot put the same index
// into the free list twice.
void ImageServerLink::ReleaseSlot(int s) {
  if (s < 0 || s >= maxSlots_) return;
  ReplySemaphore* waiter;
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    if (slots_[s].slotStatus == SLOTSTATUS_FREE) return;
    freelist_.push_back(s);
    // Taken out under the lock, so that a watched slot signals its waiter once. The signal itself
    // is given after the lock is dropped.
    waiter = slots_[s].closeWaiter;
    slots_[s].closeWaiter = nullptr;
    slots_[s].owner = nullptr;
    slots_[s].clipId = INVALID_CLIP_ID;
    slots_[s].slotStatus = SLOTSTATUS_FREE;
  }
  freeSlots_.Release();
  if (waiter) waiter->Release();
}

int32_t ImageServerLink::SlotStatus(int i) {
  std::lock_guard<std::mutex> lock(slotLock_);
  return i >= 0 && i < maxSlots_ ? slots_[i].slotStatus : SLOTSTATUS_FREE;
}

// Attaches the semaphore to each slot the clip still uses. The answer is how many releases will
// follow, so the caller must acquire exactly that often before the semaphore goes away.
int ImageServerLink::WatchClip(int32_t clipId, ReplySemaphore* sem) {
  std::lock_guard<std::mutex> lock(slotLock_);
  int n = 0;
  for (int i = 0; i < maxSlots_; ++i)
    if (slots_[i].slotStatus != SLOTSTATUS_FREE && slots_[i].clipId == clipId && !slots_[i].closeWaiter) {
      slots_[i].closeWaiter = sem;
      ++n;
    }
  return n;
}

// Needs sendLock_ held. The buffer counts as empty afterwards even if sending failed, so no part
// of one request can lead the next.
bool ImageServerLink::Flush() {
  const bool ok = held_ == 0 || (fd_ >= 0 && SendAll(fd_, send_, held_));
  held_ = 0;
  return ok;
}

// Gathers small pieces into one send. A piece larger than the buffer goes out directly, after the
// flush above, so the order of the bytes is kept.
bool ImageServerLink::Put(const void* p, size_t n) {
  if (held_ + n > sizeof send_ && !Flush()) return false;
  if (n > sizeof send_) return fd_ >= 0 && SendAll(fd_, p, n);
  std::memcpy(send_ + held_, p, n);
  held_ += n;
  return true;
}

bool ImageServerLink::SendRaw(const void* p, size_t n) {
  std::lock_guard<std::mutex> lock(sendLock_);
  return !dead_ && fd_ >= 0 && SendAll(fd_, p, n);
}

// True means that the slot has been settled, not that the server succeeded: a link that died while
// waiting also answers true, with a text and zero size in the slot. Callers therefore look at
// Dead(), the text or the image as well.
bool ImageServerLink::Request(int s, const ImageServerRequest& q,
                              const std::vector<std::pair<const void*, size_t>>& body) {
  ServerSlot& slot = slots_[s];
  {
    // Waiting before the request leaves: the receiver takes replies only for such slots.
    std::lock_guard<std::mutex> lock(slotLock_);
    slot.slotStatus = SLOTSTATUS_WAITING;
    slot.expect = q.kind;
    slot.text.clear();
  }
  bool sent;
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    sent = !dead_ && Put(&q, sizeof q);
    for (const auto& [p, n] : body)
      if (sent) sent = Put(p, n);
    // Flush comes first in the expression so that it runs, and empties the buffer, even when an
    // earlier piece failed.
    sent = Flush() && sent;
  }
  if (!sent) {
    std::lock_guard<std::mutex> lock(slotLock_);
    slot.slotStatus = SLOTSTATUS_HELD;
    slot.text = "The request could not be sent";
    slot.width = 0;
    slot.blocks.clear();
    return false;
  }
  // After a timeout the slot cannot simply be given back, as the receiver may be writing into it.
  // Killing the link makes the receiver stop and settle each waiting slot, and that second signal
  // is awaited without limit.
  if (!slot.reply.Acquire(settings_.replyMs)) {
    Log("The image-reading server did not answer; it is stopped");
    Kill();
    slot.reply.Acquire(-1);  // the receiver's sweep
  }
  return true;
}

// ---- the receiver

namespace {

// The caller checks the upper limit of len. All len bytes are taken off the socket, but the text
// ends at the first zero byte: the five bytes "ab", zero, "cd" give "ab".
bool ReadBoundedText(int fd, int32_t len, std::string& out) {
  out.clear();
  if (len <= 0) return true;
  std::string raw(static_cast<size_t>(len), '\0');
  if (!RecvAll(fd, raw.data(), raw.size())) return false;
  out.assign(raw.c_str());
  return true;
}

}  // namespace

// Any false ends the link, since the position in the stream is then no longer known. Sizes and
// counts are checked before they are used to allocate or to index.
bool ImageServerLink::ReadReply(const ImageServerReply& h) {
  if (h.textLen < 0 || h.textLen > kImageServerMaxText || h.slot >= maxSlots_) return false;
  std::string text;
  if (h.slot < 0) {
    // Belongs to no slot: only bodies that are a text alone are taken and dropped.
    if (h.kind == IMGSRV_OPEN || h.kind == IMGSRV_FRAME || h.kind == IMGSRV_STILL) return false;
    const bool texty = h.kind == 1 || h.kind == 2 || h.kind == 4 || h.kind == 7 || (h.kind >= 20 && h.kind <= 23);
    return !texty || ReadBoundedText(fd_, h.textLen, text);
  }
  ServerSlot& s = slots_[h.slot];
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    // Once this check has passed, the waiting caller leaves the slot to this thread, so most
    // fields are written without the lock; the release of reply at the end hands them over.
    if (s.slotStatus != SLOTSTATUS_WAITING || s.expect != h.kind) return false;
  }
  // Kept apart from the text, because a non-empty body that starts with a zero byte yields an
  // empty string. Open, Configure and AttachWindow refuse such a reply.
  s.textLen = h.textLen;
  if (h.kind == IMGSRV_OPEN) {
    // The results go straight into the reader that Open named as owner. One that already has a
    // clip id is refused, so a reader cannot be opened twice.
    AdvNetReader* r = s.owner;
    if (!r || r->clipId_ != 0 || h.width < 0 || h.height < 0 || h.width > kImageServerMaxSide ||
        h.height > kImageServerMaxSide)
      return false;
    struct {
      int32_t frames;
      float aspect, rate;
    } tail;
    if (!RecvAll(fd_, &tail, 12)) return false;
    r->width_ = h.width;
    r->height_ = h.height;
    r->count_ = tail.frames < 0 ? 0 : tail.frames;
    r->aspect_ = std::isfinite(tail.aspect) ? tail.aspect : 0;
    r->rate_ = std::isfinite(tail.rate) ? tail.rate : 0;
    r->clipId_ = h.clip;
  } else if (h.kind == IMGSRV_FRAME || h.kind == IMGSRV_STILL) {
    // The low six bits are the pixel code and the upper half is a signed depth override: 0xFFFF
    // there becomes -1, which NewReplyImage takes as no override.
    const int code = h.format & 0x3F;
    const bool alpha = (h.format & IMGSRV_ALPHA) != 0;
    const int bpp = ImageServerPixelBytes(code);
    // Width and height are zero together or not at all; 0 by 0 passes as a reply without a
    // picture.
    if (!bpp || h.width < 0 || h.height < 0 || h.width > kImageServerMaxSide || h.height > kImageServerMaxSide ||
        (h.width == 0) != (h.height == 0) || h.pairs < 0 || h.pairs > kImageServerMaxPairs || h.blocks < 0)
      return false;
    // Computed in 64 bits, so the product cannot wrap before it is compared with the limit.
    const int64_t colour = int64_t{h.width} * h.height * bpp;
    const int64_t total = colour + (alpha ? int64_t{h.width} * h.height : 0);
    if (total > kImageServerMaxBytes) return false;
    s.width = h.width;
    s.height = h.height;
    s.format = static_cast<int16_t>(h.format & 0xFFFF);
    s.depthOverride = static_cast<int16_t>(static_cast<uint32_t>(h.format) >> 16);
    s.bytesPerPixel = bpp;
    s.blocks.clear();
    if (h.blocks) {
      if (!view_ || h.width == 0) return false;
      // Rows do not span blocks. With blocks of 1048576 bytes, width 1920 and 6 bytes per pixel, a
      // row is 11520 bytes and 91 rows fit; height 1080 then needs 12 blocks, and an alpha plane
      // at 546 rows per block 2 more.
      const int64_t rowsPer = blockSize_ / (int64_t{h.width} * bpp);
      const int64_t alphaPer = blockSize_ / h.width;
      if (rowsPer <= 0 || (alpha && alphaPer <= 0)) return false;
      const int64_t need = (h.height + rowsPer - 1) / rowsPer + (alpha ? (h.height + alphaPer - 1) / alphaPer : 0);
      // The count must match exactly, because FromBlocks walks the list by the same arithmetic
      // without checking its length.
      if (h.blocks != need || need > blockCount_) return false;
      s.blocks.resize(static_cast<size_t>(need));
      if (!RecvAll(fd_, s.blocks.data(), s.blocks.size() * 4)) return false;
      // Each index becomes an offset into the mapped window, so one outside it would lead to a
      // read beyond the mapping.
      for (int32_t b : s.blocks)
        if (b < 0 || b >= blockCount_) return false;
    } else if (total) {
      // The buffer grows when needed and is otherwise reused by later frames. The old one is
      // dropped first, so its bytes are not copied and the two do not exist side by side.
      if (s.pixels.size() < static_cast<size_t>(total)) {
        s.pixels = std::vector<uint8_t>();
        s.pixels.resize(static_cast<size_t>(total));
      }
      if (!RecvAll(fd_, s.pixels.data(), static_cast<size_t>(total))) return false;
    }
    s.meta.clear();
    for (int32_t i = 0; i < h.pairs; ++i) {
      std::string kv[2];
      for (std::string& t : kv) {
        int32_t n = 0;
        if (!RecvAll(fd_, &n, 4) || n < 0 || n > kImageServerMaxText || !ReadBoundedText(fd_, n, t)) return false;
      }
      // A repeated key keeps its first position in the list and takes the later value.
      bool replaced = false;
      for (auto& [k, v] : s.meta)
        if (k == kv[0]) v = kv[1], replaced = true;
      if (!replaced) s.meta.emplace_back(kv[0], kv[1]);
    }
  } else if (h.kind != IMGSRV_CONFIG && h.kind != IMGSRV_CLOSE && h.kind != IMGSRV_WINDOW) {
    return false;
  }
  if (!ReadBoundedText(fd_, h.textLen, text)) return false;
  {
    std::lock_guard<std::mutex> lock(slotLock_);
    s.text = std::move(text);
    s.slotStatus = SLOTSTATUS_HELD;
  }
  s.reply.Release();
  return true;
}

// The receiver thread: takes replies until a read fails or one is refused, then settles the
// waiting slots, ends the process and closes the socket.
void ImageServerLink::Receive() {
  for (;;) {
    ImageServerReply h;
    if (!RecvAll(fd_, &h, sizeof h)) break;
    if (!ReadReply(h)) break;
  }
  // Set before the sweep, so that no new slot is handed out and no request is sent while the slots
  // drain.
  dead_ = true;
  Kill();
  // Wakes every waiter until every slot is free again.
  for (;;) {
    bool allFree = true;
    {
      std::lock_guard<std::mutex> lock(slotLock_);
      for (int i = 0; i < maxSlots_; ++i) {
        ServerSlot& s = slots_[i];
        if (s.slotStatus != SLOTSTATUS_FREE) allFree = false;
        if (s.slotStatus == SLOTSTATUS_WAITING) {
          s.width = s.height = 0;
          s.blocks.clear();
          s.meta.clear();
          s.text = "Receiver thread exited";
          s.slotStatus = SLOTSTATUS_HELD;
          s.reply.Release();
        }
      }
    }
    if (allFree) break;
    // Callers may still be reading from slots they hold, so the sweep is repeated until they have
    // released them.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EndProcess(pid_);
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    // Closed under sendLock_, so no sender is using the descriptor at that moment; later ones find
    // -1.
    close(fd_);
    fd_ = -1;
  }
  // Has to stay the last use of the link: MakeImageServerLink may delete it as soon as this is
  // released.
  receiverExit_.Release();
}

// ---- images from replies

namespace {

// Writes one row of w pixels with three channels each. With raw set, 16-bit and half rows are
// stored as they came. The two vectors are scratch space that the caller keeps from row to row.
void PutColourRow(ImgBuffer* img, int code, int y, int w, const uint8_t* src, bool raw, std::vector<uint16_t>& t16,
                  std::vector<float>& tf) {
  switch (code) {
    case IMGSRV_U8:
      img->PutRow8(0, y, w, src);
      break;
    case IMGSRV_U16:
      t16.resize(size_t(w) * 4);
      if (raw) {
        std::memcpy(t16.data(), src, size_t(w) * 6);
        img->PutRowRaw16(0, y, w, t16.data());
      } else {
        const uint16_t* p = reinterpret_cast<const uint16_t*>(src);
        for (int x = 0; x < w; ++x) {
          // Reverses the channels and adds an empty fourth: 1, 2, 3 becomes 3, 2, 1, 0.
          t16[4 * x] = p[3 * x + 2], t16[4 * x + 1] = p[3 * x + 1], t16[4 * x + 2] = p[3 * x], t16[4 * x + 3] = 0;
        }
        img->PutRow16(0, y, w, t16.data());
      }
      break;
    case IMGSRV_HALF:
      t16.resize(size_t(w) * 3);
      std::memcpy(t16.data(), src, size_t(w) * 6);
      if (raw) {
        img->PutRowHalf(0, y, w, t16.data());
      } else {
        tf.resize(size_t(w) * 3);
        HalfToFloatArray(t16.data(), tf.data(), 3 * w);
        img->PutRowFloat(0, y, w, tf.data());
      }
      break;
    default:
      tf.resize(size_t(w) * 3);
      std::memcpy(tf.data(), src, size_t(w) * 12);
      img->PutRowFloat(0, y, w, tf.data());
      break;
  }
}

// The image a reply's code and depth override make; raw says the rows go in unchanged.
ImgBuffer* NewReplyImage(int w, int h, int code, int over, bool& raw) {
  raw = false;
  switch (code) {
    case IMGSRV_U16:
      // No override, or one that names the arriving depth, allows an image of the same kind, so
      // the rows need no conversion.
      if (over == -1 || over == 1) {
        raw = true;
        return NewGeneric48(w, h);
      }
      return NewImgBufferByDepth(w, h, over, 1);
    case IMGSRV_HALF:
      if (over == -1 || over == 2) {
        raw = true;
        return NewGenericHalf(w, h, 1.0f);
      }
      return NewImgBufferByDepth(w, h, over, 2);
    default:
      return NewImgBufferByDepth(w, h, over == -1 ? code : over, code);
  }
}

}  // namespace

// Width and height must be positive, as ImageOf checks. The buffer holds all colour rows first,
// then the alpha plane at one byte per pixel.
ImgBuffer* ImageServerLink::FromPixels(ServerSlot& s) {
  const int w = s.width, h = s.height, code = s.format & 0x3F;
  bool raw;
  ImgBuffer* img = NewReplyImage(w, h, code, s.depthOverride, raw);
  if (!img) return nullptr;
  std::vector<uint16_t> t16;
  std::vector<float> tf;
  const size_t rowBytes = size_t(w) * s.bytesPerPixel;
  for (int y = 0; y < h; ++y) PutColourRow(img, code, y, w, s.pixels.data() + y * rowBytes, raw, t16, tf);
  if (s.format & IMGSRV_ALPHA) {
    // If the mask cannot be made, the image is still returned, without its alpha.
    if (img->SetMaskState(1))
      for (int y = 0; y < h; ++y) img->PutMaskRow(0, y, w, s.pixels.data() + rowBytes * h + size_t(y) * w);
  }
  img->SetSourceDepth(s.depthOverride);
  return img;
}

// Copies the rows out of the shared window, then returns the blocks. The return is sent even when
// no image could be made, as the server could not use those blocks again otherwise.
ImgBuffer* ImageServerLink::FromBlocks(int slot) {
  ServerSlot& s = slots_[slot];
  const int w = s.width, h = s.height, code = s.format & 0x3F;
  bool raw;
  ImgBuffer* img = NewReplyImage(w, h, code, s.depthOverride, raw);
  ++windowFrames_;
  if (img) {
    std::vector<uint16_t> t16;
    std::vector<float> tf;
    const size_t rowBytes = size_t(w) * s.bytesPerPixel;
    const size_t rowsPer = static_cast<size_t>(blockSize_) / rowBytes;
    size_t b = 0;
    for (int y = 0; y < h; ++y) {
      // With 91 rows to a block, row 91 is the first of the second block.
      if (y && y % rowsPer == 0) ++b;
      PutColourRow(img, code, y, w, view_ + s.blocks[b] * blockSize_ + (y % rowsPer) * rowBytes, raw, t16, tf);
    }
    if ((s.format & IMGSRV_ALPHA) && img->SetMaskState(1)) {
      const size_t alphaPer = static_cast<size_t>(blockSize_) / w;
      // Alpha starts in a block of its own, even if the last colour block has room left.
      ++b;
      for (int y = 0; y < h; ++y) {
        if (y && y % alphaPer == 0) ++b;
        img->PutMaskRow(0, y, w, view_ + s.blocks[b] * blockSize_ + (y % alphaPer) * w);
      }
    }
    img->SetSourceDepth(code);
  }
  // Every block goes back at once, without an answer.
  ImageServerRequest q;
  q.kind = IMGSRV_RETURN;
  q.slot = -1;
  q.a = -2;
  q.b = static_cast<int32_t>(s.blocks.size());
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    if (!dead_ && fd_ >= 0 && Put(&q, sizeof q) && Put(s.blocks.data(), s.blocks.size() * 4)) Flush();
    // Drops whatever a failed send left in the buffer, before another request can use it.
    held_ = 0;
  }
  // An empty list keeps ImageOf from taking the same blocks a second time.
  s.blocks.clear();
  return img;
}

// Must run while the slot is still held. It answers null when the reply carried no picture, and
// uses up the metadata either way.
ImgBuffer* ImageServerLink::ImageOf(int slot) {
  ServerSlot& s = slots_[slot];
  ImgBuffer* img = nullptr;
  if (!s.blocks.empty())
    img = FromBlocks(slot);
  else if (s.width > 0 && s.height > 0)
    img = FromPixels(s);
  if (img)
    for (const auto& [k, v] : s.meta) img->SetMeta(k.c_str(), v.c_str());
  s.meta.clear();
  return img;
}

// ---- set-up

bool ImageServerLink::Configure(const std::string& text) {
  const int s = AcquireSlot(NO_CLIP_ID);
  if (s < 0) return false;
  ImageServerRequest q{IMGSRV_CONFIG, s, -2, -1};
  const int32_t n = static_cast<int32_t>(text.size() + 1);
  const bool ok = Request(s, q, {{&n, 4}, {text.c_str(), text.size() + 1}});
  // Copied before the release, after which another caller may take the slot and overwrite it.
  const std::string reply = slots_[s].text;
  const int32_t len = slots_[s].textLen;
  ReleaseSlot(s);
  if (ok && !reply.empty()) Log(reply);
  return ok && !Dead() && len == 0 && reply.empty();
}

bool ImageServerLink::AttachWindow(int64_t blockSize, int64_t blockCount) {
  const std::string name = "/zvxi" + RandomHex(16);
  // The prefix alone is 5 characters long, so a shorter name than 10 means that no random digits
  // were had.
  if (name.size() < 10) return false;
  // O_EXCL makes an existing object of that name an error, and the mode limits access to the same
  // user.
  const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  const int64_t total = blockSize * blockCount;
  void* v = ftruncate(fd, total) == 0 ? mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                                      : MAP_FAILED;
  // The mapping stays valid without the descriptor.
  close(fd);
  if (v == MAP_FAILED) {
    shm_unlink(name.c_str());
    return false;
  }
  const int s = AcquireSlot(NO_CLIP_ID);
  bool ok = s >= 0;
  if (ok) {
    // In place before the request leaves, so the receiver knows the window before any reply can
    // name its blocks.
    view_ = static_cast<uint8_t*>(v);
    blockSize_ = blockSize;
    blockCount_ = blockCount;
    ImageServerRequest q{IMGSRV_WINDOW, s, static_cast<int32_t>(blockSize), static_cast<int32_t>(blockCount)};
    const int32_t n = static_cast<int32_t>(name.size() + 1);
    ok = Request(s, q, {{&n, 4}, {name.c_str(), name.size() + 1}}) && !Dead() && slots_[s].textLen == 0 &&
         slots_[s].text.empty();
    ReleaseSlot(s);
  }
  // Attached or refused, the name is no longer needed.
  shm_unlink(name.c_str());
  if (!ok) {
    // Cleared so that the destructor does not unmap the same memory again.
    view_ = nullptr;
    blockSize_ = blockCount_ = 0;
    munmap(v, static_cast<size_t>(total));
  }
  return ok;
}

// Answers a link that is running, configured and has its window if one was asked for, or null. A
// slot count out of range becomes the maximum, not an error.
ImageServerLink* MakeImageServerLink(int kind, int slots, const std::string& config) {
  auto* link = new ImageServerLink;
  link->settings_ = CurrentImageServerSettings();
  link->kind_ = kind;
  link->maxSlots_ = slots >= 1 && slots <= kImageServerMaxSlots ? slots : kImageServerMaxSlots;
  for (int i = 0; i < link->maxSlots_; ++i) link->freelist_.push_back(i);
  link->freeSlots_.Release(link->maxSlots_);
  bool ok = link->Launch();
  if (ok) ok = link->Configure(config);
  if (ok) {
    const int64_t bs = int64_t{link->settings_.blockKB} * 1024;
    // A window of 256 MB in blocks of 1024 KB has 256 blocks. If either setting is 0 no window is
    // made, and frames come over the socket.
    const int64_t count = bs > 0 ? int64_t{link->settings_.windowMB} * 1048576 / bs : 0;
    // Both numbers travel as 32-bit values, so sizes beyond that go without a window and do not
    // fail the link.
    if (bs > 0 && count > 0 && bs <= INT32_MAX && count <= INT32_MAX && !link->AttachWindow(bs, count)) {
      link->Log("Couldn't open shared memory");
      ok = false;
    }
  }
  if (ok) {
    std::lock_guard<std::mutex> lock(gLinksLock);
    gAllLinks->push_back(link);
    return link;
  }
  // The receiver thread still uses the link, so it is stopped and awaited before the delete.
  if (link->receiving_) {
    link->Kill();
    link->receiverExit_.Acquire(-1);
  }
  delete link;
  return nullptr;
}

// Does not start a server: a missing or dead link gives null.
ImageServerLink* GetImageServerIfLive(int kind) {
  std::lock_guard<std::mutex> lock(gLinksLock);
  auto it = gLinks.find(kind);
  return it != gLinks.end() && it->second && !it->second->Dead() ? it->second : nullptr;
}

ImageServerLink* GetImageServer(int kind) {
  if (kind != 'A' && kind != 'B' && kind != 'R' && kind != 'D') return nullptr;
  {
    std::lock_guard<std::mutex> lock(gLinksLock);
    ImageServerLink* l = gLinks[kind];
    if (l && !l->Dead()) return l;
  }
  // One link built at a time; finding a live one never waits for a server.
  static std::mutex buildLock;
  std::lock_guard<std::mutex> build(buildLock);
  {
    // Looked up again, because another thread may have built the link while this one waited for
    // buildLock.
    std::lock_guard<std::mutex> lock(gLinksLock);
    ImageServerLink* l = gLinks[kind];
    if (l && !l->Dead()) return l;
  }
  const ImageServerSettings s = CurrentImageServerSettings();
  const auto in = s.inFlight.find(kind);
  const auto cf = s.config.find(kind);
  ImageServerLink* made =
      MakeImageServerLink(kind, in == s.inFlight.end() ? 6 : in->second, cf == s.config.end() ? "" : cf->second);
  std::lock_guard<std::mutex> lock(gLinksLock);
  // The dead link replaced here stays in gAllLinks, so readers that still point to it can ask it
  // whether it is dead. After a failed start the entry is left alone and the next call tries
  // again.
  if (made) gLinks[kind] = made;
  return made;
}

// ---- the reader

bool AdvNetReader::IsUnchanged() { return !(link_ && link_->Dead()) && Reader::IsUnchanged(); }

int AdvNetReader::Open(Str& name) {
  if (!link_ || name.Len() == 0) return 0;
  const int s = link_->AcquireSlot(NO_CLIP_ID);
  if (s < 0) return 0;
  // Must be set before the request, as the receiver writes size, rate and clip id through it;
  // releasing the slot clears it.
  link_->Slot(s).owner = this;
  ImageServerRequest q{IMGSRV_OPEN, s, -2, -1};
  const int32_t n = name.Len() + 1;
  const bool ok = link_->Request(s, q, {{&n, 4}, {name.Text(), size_t(n)}});
  const std::string text = link_->Slot(s).text;
  const int32_t len = link_->Slot(s).textLen;
  link_->ReleaseSlot(s);
  if (!text.empty()) {
    const ImageServerSettings st = CurrentImageServerSettings();
    if (st.log) st.log(text.c_str());
  }
  // The clip id is filled in by the receiver, so a value above 0 shows that the server really
  // opened the file.
  if (!ok || len != 0 || clipId_ <= 0) return 0;
  LoadFrameMetadata(name.Text());
  return 1;
}

ImgBuffer* AdvNetReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  if (closing_ || !link_) return nullptr;
  // Taking the slot under the clip's id is what lets the destructor find this read and wait for
  // it.
  const int s = link_->AcquireSlot(clipId_);
  if (s < 0) {
    if (err) err->Assign("Receiver thread exited");
    return nullptr;
  }
  const ReadOptions none;
  const ReadOptions& o = options ? *options : none;
  ImageServerOptions16 wire{o.wantAlpha, o.depth, o.rangeAdjust};
  ImageServerRequest q{IMGSRV_FRAME, s, clipId_, frame};
  ImgBuffer* img = nullptr;
  if (link_->Request(s, q, {{&wire, sizeof wire}})) img = link_->ImageOf(s);
  if (!img && err) err->Assign(link_->Slot(s).text.c_str());
  if (img) {
    // Turns the range adjustment into a scale of 2 to the power of minus half its value: 2 gives
    // 0.5 and 4 gives 0.25.
    if (img->FloatKind() && (o.rangeAdjust != 0 || std::isnan(o.rangeAdjust)))
      img->SetScaling(static_cast<float>(1.0 / std::exp2(o.rangeAdjust / 2)));
    ApplyFrameMetadata(img, frame);
  }
  // Last: freeing the slot lets a closing reader go on.
  link_->ReleaseSlot(s);
  return img;
}

AdvNetReader::~AdvNetReader() {
  // Set first, so that further reads return at once; then the reads already holding a slot are
  // awaited, and after them the clip is closed.
  closing_ = true;
  if (!link_ || link_->Dead()) return;
  const int32_t id = clipId_;
  if (id > 0) {
    ReplySemaphore done;
    const int n = link_->WatchClip(id, &done);
    for (int i = 0; i < n; ++i) done.Acquire(-1);
  }
  const int s = link_->AcquireSlot(NO_CLIP_ID);
  if (s < 0) return;
  ImageServerRequest q{IMGSRV_CLOSE, s, id, -1};
  link_->Request(s, q, {});
  link_->ReleaseSlot(s);
}

// The caller owns the reader. The index setting is applied before Open, and a failed open deletes
// the reader again.
Reader* CreateAdvNetReader(int kind, const Str& name) {
  ImageServerLink* link = GetImageServer(kind);
  if (!link) return nullptr;
  auto* r = new AdvNetReader(link, kind);
  r->SetWriteIndex(CurrentImageServerSettings().writeIndex);
  Str n(name);
  if (r->Open(n)) {
    r->SetFileName(name);
    return r;
  }
  delete r;
  return nullptr;
}

// Reads one picture without opening a clip. Unlike ReadFrame, it passes on the server's text even
// when there is an image, so a non-empty err does not mean failure.
ImgBuffer* ReadServerStill(ImageServerLink* link, const char* path, const ReadOptions* options, Str* err) {
  if (err) err->Clear();
  if (!link || !path) return nullptr;
  const int s = link->AcquireSlot(NO_CLIP_ID);
  if (s < 0) {
    if (err) err->Assign("Receiver thread exited");
    return nullptr;
  }
  const ReadOptions none;
  const ReadOptions& o = options ? *options : none;
  ImageServerOptions16 wire{o.wantAlpha, o.depth, o.rangeAdjust};
  ImageServerRequest q{IMGSRV_STILL, s, -2, -1};
  const int32_t n = static_cast<int32_t>(std::strlen(path) + 1);
  ImgBuffer* img = nullptr;
  if (link->Request(s, q, {{&wire, sizeof wire}, {&n, 4}, {path, size_t(n)}})) img = link->ImageOf(s);
  if (err) err->Assign(link->Slot(s).text.c_str());
  link->ReleaseSlot(s);
  if (img && img->FloatKind() && (o.rangeAdjust != 0 || std::isnan(o.rangeAdjust)))
    img->SetScaling(static_cast<float>(1.0 / std::exp2(o.rangeAdjust / 2)));
  return img;
}

namespace {

ImgBuffer* ReadArriStill(const char* path, const ReadOptions* options, Str* err) {
  ImageServerLink* link = GetImageServer('A');
  if (!link) {
    if (err) err->Assign("The camera-raw server could not be started");
    return nullptr;
  }
  Str text;
  ImgBuffer* img = ReadServerStill(link, path, options, &text);
  // Text that came along with a good image is logged and passed on too; the returned pointer tells
  // whether the read worked.
  if (text.Len()) {
    const ImageServerSettings st = CurrentImageServerSettings();
    if (st.log) st.log(text.Text());
    if (err) *err = text;
  }
  return img;
}

}  // namespace

const ImageFormat kArriFormat = {
    .name = "ARRIRAW", .extensions = {".ari"}, .test = nullptr, .read = &ReadArriStill, .write = nullptr};

// Installs the maker for server-read files, swapping the arguments to suit CreateAdvNetReader. No
// server starts until a reader is asked for.
void RegisterImageServers() {
  CurrentReaderMakers().server = [](const Str& name, int kind) { return CreateAdvNetReader(kind, name); };
}
