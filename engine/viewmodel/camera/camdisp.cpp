// The camera view's display bitmap with gamma, exposure and channel.
#include "viewmodel/camera/camdisp.h"

#include <cstdlib>
#include <cstring>

#include "imaging/dispgamma.h"
#include "imaging/imgbuf.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

// Makes buf hold at least need bytes and never shrinks it. If realloc fails the old block is still
// valid and stays in buf. A need of 0 asks for one byte, because realloc with size 0 may free the
// block and return null.
bool Grow(DibBuffer& buf, size_t need) {
  if (buf.bits && buf.bytes >= need) return true;
  void* p = std::realloc(buf.bits, need ? need : 1);
  if (!p) return false;
  buf.bits = static_cast<uint8_t*>(p);
  buf.bytes = need;
  return true;
}

// The frame's image, or null when there is none to show.
ImgBuffer* FrameImage(SceneDoc& doc, int32_t shot, int32_t frame) {
  // A returned image carries a reference that the caller must release; a rejected one is released
  // here.
  ImgBuffer* img = FetchShotFrameAt(DocShotCacheTable(doc), shot, frame);
  if (img && (dynamic_cast<EmptyImgBuffer*>(img) || img->Wid() <= 0 || img->Hei() <= 0)) {
    img->Release();
    return nullptr;
  }
  return img;
}

// The mask plane as a grey bitmap in buf; false when the frame has none.
bool MaskDib(SceneDoc& doc, int32_t shot, int32_t frame, DibBuffer& buf, CamFrameDib& out) {
  ImgBuffer* img = FrameImage(doc, shot, frame);
  if (!img) return false;
  DibHeader h{};
  uint8_t* bits = nullptr;
  const bool ok = img->MaskState() == 1 && img->MaskToDib(&h, &bits) && bits;
  img->Release();
  if (!ok) return false;
  // The old block is freed only once the new bits exist, so a failed conversion leaves buf as it
  // was. From here buf owns the new bits.
  FreeDibBuffer(buf);
  buf.bits = bits;
  buf.bytes = static_cast<size_t>(DisplayRowBytes(h.width, 24)) * static_cast<size_t>(h.height);
  out.header = h;
  out.pixels = buf.bits;
  return true;
}

}  // namespace

CamNormalPath CamDisplayPath(SceneDoc& doc, int32_t shot, const CamDisplay& d) {
  // The range test keeps an invalid row away from the shot cache; such a shot counts as depth 0.
  const int32_t depth = shot >= 0 && shot < TableRows(doc, A_SHOT) ? ShotProcessingDepth(DocShotCacheTable(doc), shot) : 0;
  return ChooseCamNormalPath(depth, d.gamma, d.exposure, d.channel);
}

// On success out.pixels may point into buf, so buf must outlive its use and not be refilled
// meanwhile.
bool GetCamDisplayDib(SceneDoc& doc, int32_t shot, int32_t frame, const CamDisplay& d, DibBuffer& buf,
                      CamFrameDib& out) {
  out = CamFrameDib();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  if (d.channel == CAMVU_CHANNEL_ALPHA) {
    // The mask plane, else the plain frame: neither gamma nor a channel applies.
    if (MaskDib(doc, shot, frame, buf, out)) return true;
    return GetCamFrameDib(doc, shot, frame, buf, out);
  }
  const CamNormalPath path = CamDisplayPath(doc, shot, d);
  if (path == CAMNORM_DIRECT_16 || path == CAMNORM_DIRECT_FLOAT) {
    ImgBuffer* img = FrameImage(doc, shot, frame);
    if (!img) return false;
    DibHeader h{};
    const bool ok = path == CAMNORM_DIRECT_16 ? GammaToDib16(*img, h, &buf.bits, &buf.bytes, d.gamma, d.exposure)
                                              : GammaToDibFloat(*img, h, &buf.bits, &buf.bytes, d.gamma, d.exposure);
    // The converted pixels are in buf, so the image can go at once and out holds nothing.
    img->Release();
    if (!ok) return false;
    out.header = h;
    out.pixels = buf.bits;
    return true;
  }
  if (!GetCamFrameDib(doc, shot, frame, buf, out)) return false;
  if (path == CAMNORM_DIB24) return true;
  // The frame's own rows stay as they are: the result goes into buf.
  const uint8_t* src = out.pixels;
  // When the bitmap is already in buf the conversion runs in place and no room is needed.
  // Otherwise buf must first be large enough for the frame's rows.
  if (src != buf.bits) {
    const size_t need = static_cast<size_t>(DisplayRowBytes(out.header.width, out.header.bitCount)) *
                        static_cast<size_t>(out.header.height);
    if (!Grow(buf, need)) {
      // The frame was fetched successfully, so what out holds must be given back before leaving.
      ReleaseCamFrameDib(out);
      return false;
    }
  }
  const bool ok = path == CAMNORM_DIB24_ADJUST
                      ? ApplyGammaExposure8(out.header, src, buf.bits, d.gamma, d.exposure)
                      : ApplyChannel8(out.header, src, buf.bits, d.channel);
  // The held image may be released only after the conversion, as src can point into its rows.
  // Pixels are then redirected to buf.
  if (out.held) out.held->Release();
  out.held = nullptr;
  out.pixels = buf.bits;
  if (!ok) {
    // The held reference is already gone, so clearing out loses nothing and leaves no
    // half-converted pixels to show.
    out = CamFrameDib();
    return false;
  }
  return true;
}
