/*
 * Pixels travel between images through a typed row buffer: a stage picks a row kind, reads a row
 * with Get, rearranges it and writes it with Put, and mask bytes go beside it where there is a
 * mask plane. Regions are clamped first, the output is made at the region's own size with its
 * corner at (0, 0), and InView then shows it at the full size. Stages that take retained end in
 * Replace, which settles who owns the input, so the input must not be used after it. The field
 * functions and InvertImage leave ownership as it was.
 */
#include "prep/preplayout.h"

#include <algorithm>
#include <vector>

#include "imaging/image.h"
#include "imaging/imgbuf.h"

namespace {

// How a stage moves an image's rows: float, 16-bit or 8-bit, colour or single-channel.
enum RowKind { ROW_F, ROW_16, ROW_8, ROW_MONO_F, ROW_MONO_16, ROW_MONO_8 };

// Float is tested first, so half and full float images both move as float rows, whatever Is16Bit
// answers.
RowKind KindOf(ImgBuffer* b) {
  const bool mono = b->IsMono() != 0;
  if (b->FloatKind() != IMG_FLOAT_NONE) return mono ? ROW_MONO_F : ROW_F;
  if (b->Is16Bit()) return mono ? ROW_MONO_16 : ROW_16;
  return mono ? ROW_MONO_8 : ROW_8;
}

// One row of any kind, with the pixel's element count.
struct Row {
  RowKind kind;
  std::vector<float> f;
  std::vector<uint16_t> s;
  std::vector<uint8_t> b;
  // A 16-bit colour pixel takes four elements, against three for float and 8-bit colour: 100
  // pixels need 400 values as ROW_16 and 300 as ROW_8. Index arithmetic on a row has to use this
  // count.
  int Elems() const { return kind == ROW_F || kind == ROW_8 ? 3 : kind == ROW_16 ? 4 : 1; }
  // Sizes just the vector that the kind uses. Reverse, HalveImage and InvertImage find the live
  // vector by its not being empty, so the other two must stay empty.
  Row(RowKind k, int n) : kind(k) {
    const size_t e = static_cast<size_t>(n) * Elems();
    if (k == ROW_F || k == ROW_MONO_F) f.resize(e);
    else if (k == ROW_16 || k == ROW_MONO_16) s.resize(e);
    else b.resize(e);
  }
  // The row's kind picks the accessor, not the image's own depth; ConvertDepth depends on this to
  // change depth while copying. n must not exceed the pixel count the row was built for.
  void Get(ImgBuffer* img, int x, int y, int n) {
    switch (kind) {
      case ROW_F: img->GetRowFloat(x, y, n, f.data()); break;
      case ROW_16: img->GetRow16(x, y, n, s.data()); break;
      case ROW_8: img->GetRow8(x, y, n, b.data()); break;
      case ROW_MONO_F: img->GetMonoRowFloat(x, y, n, f.data()); break;
      case ROW_MONO_16: img->GetMonoRow16(x, y, n, s.data()); break;
      case ROW_MONO_8: img->GetMonoRow8(x, y, n, b.data()); break;
    }
  }
  void Put(ImgBuffer* img, int x, int y, int n) {
    switch (kind) {
      case ROW_F: img->PutRowFloat(x, y, n, f.data()); break;
      case ROW_16: img->PutRow16(x, y, n, s.data()); break;
      case ROW_8: img->PutRow8(x, y, n, b.data()); break;
      case ROW_MONO_F: img->PutMonoRowFloat(x, y, n, f.data()); break;
      case ROW_MONO_16: img->PutMonoRow16(x, y, n, s.data()); break;
      case ROW_MONO_8: img->PutMonoRow8(x, y, n, b.data()); break;
    }
  }
  // Reverses the first n pixels.
  void Reverse(int n) {
    const int e = Elems();
    // Swaps whole pixels from both ends inward, so the channel order within a pixel is kept. With
    // n = 3, pixels 0 and 2 change places and pixel 1 stays.
    auto rev = [&](auto& v) {
      for (int i = 0, j = n - 1; i < j; ++i, --j)
        for (int k = 0; k < e; ++k) std::swap(v[static_cast<size_t>(i) * e + k], v[static_cast<size_t>(j) * e + k]);
    };
    if (!f.empty()) rev(f);
    else if (!s.empty()) rev(s);
    else rev(b);
  }
};

bool HasMask(ImgBuffer* b) { return b->MaskState() == 1; }

// A new image like model of w x h with its mask plane (when it has one) and
// metadata; null when out of memory.
ImgBuffer* NewLike(int w, int h, ImgBuffer* model) {
  // An image whose mask plane could not be had is given back at once, so callers have a single
  // failure, null, to handle.
  ImgBuffer* out = NewImgBufferLike(w, h, model);
  if (out && HasMask(model) && !out->SetMaskState(1)) {
    out->Release();
    return nullptr;
  }
  return out;
}

// The region's image shown at the full size when it is not all of it.
ImgBuffer* InView(ImgBuffer* part, int W, int H, int x0, int y0) {
  // The result stands in for part: callers hand on the view and keep no separate reference to the
  // image inside it.
  if (part->Wid() == W && part->Hei() == H && x0 == 0 && y0 == 0) return part;
  return new ImgCapsule(part, W, H, x0, y0);
}

// Hands back the stage's result: the input released unless retained.
ImgBuffer* Replace(ImgBuffer* in, int32_t& retained, ImgBuffer* out) {
  // The release has to come before retained is cleared, since it depends on the old value. When
  // out is the input itself, both lines do nothing and ownership stays as it was.
  if (out != in && !retained) in->Release();
  if (out != in) retained = 0;
  return out;
}

// The result of a stage whose image could not be made: the empty image.
ImgBuffer* Empty(ImgBuffer* in, int32_t& retained, int w, int h) {
  return Replace(in, retained, new EmptyImgBuffer(std::max(w, 0), std::max(h, 0)));
}

// Copies rectangle r of img (rows of the given kind, and the mask bytes) to out at (0, 0).
void CopyRect(ImgBuffer* img, ImgBuffer* out, const int r[4], RowKind kind) {
  // r must be clamped and not empty: w sizes the buffers, and a negative width would turn into a
  // huge size.
  const int w = r[2] - r[0];
  Row row(kind, w);
  std::vector<uint8_t> m(w);
  const bool mask = HasMask(img) && HasMask(out);
  for (int y = r[1]; y < r[3]; ++y) {
    row.Get(img, r[0], y, w);
    row.Put(out, 0, y - r[1], w);
    if (mask) {
      img->GetMaskRow(r[0], y, w, m.data());
      out->PutMaskRow(0, y - r[1], w, m.data());
    }
  }
}

// Cuts the region to the image but does not repair an empty one: columns 50 to 60 on an image 40
// wide come out as 50 to 40, width -10. Callers test for this before they allocate.
void ClampRect(const int32_t in[4], int W, int H, int r[4]) {
  r[0] = std::max(in[0], 0), r[1] = std::max(in[1], 0);
  r[2] = std::min(in[2], W), r[3] = std::min(in[3], H);
}

}  // namespace

ImgBuffer* ExtractField(ImgBuffer* frame, int32_t parity) {
  const int w = frame->Wid(), h = frame->Hei() / 2;
  // There is no single-channel case, so a mono frame is read as colour rows. Half and full float
  // frames alike give a field made by NewGenericFloat.
  const RowKind k = frame->FloatKind() != IMG_FLOAT_NONE ? ROW_F : frame->Is16Bit() ? ROW_16 : ROW_8;
  ImgBuffer* f = k == ROW_F ? NewGenericFloat(w, h, frame->Scaling()) : k == ROW_16 ? NewGeneric48(w, h) : NewGeneric24(w, h);
  if (!f) return nullptr;
  const bool mask = HasMask(frame);
  if (mask && !f->SetMaskState(1)) {
    f->Release();
    return nullptr;
  }
  f->CopyMetaFrom(frame);
  Row row(k, w);
  std::vector<uint8_t> m(w);
  for (int i = 0; i < h; ++i) {
    // As h is rounded down, the odd row is inside the frame too. With 1081 rows, i ends at 539,
    // which reads row 1078 or 1079, and row 1080 goes into neither field.
    const int src = 2 * i + (parity & 1);
    row.Get(frame, 0, src, w);
    row.Put(f, 0, i, w);
    if (mask) {
      frame->GetMaskRow(0, src, w, m.data());
      f->PutMaskRow(0, i, w, m.data());
    }
  }
  return f;
}

void InterleaveField(ImgBuffer* frame, ImgBuffer* field, int32_t parity) {
  int r[4];
  field->GetRoi(r);
  const bool mono = frame->IsMono() != 0;
  // 8-bit frames have no kind of their own here and are written from 16-bit rows, leaving the
  // conversion to the accessors.
  const RowKind k = frame->FloatKind() != IMG_FLOAT_NONE ? (mono ? ROW_MONO_F : ROW_F) : (mono ? ROW_MONO_16 : ROW_16);
  const int n = std::min(r[2], frame->Wid()) - r[0];
  if (n <= 0) return;
  Row row(k, n);
  std::vector<uint8_t> m(n);
  const bool mask = HasMask(frame);
  for (int i = 0; r[1] + i < r[3]; ++i) {
    // Field row j belongs at frame row 2 * j + parity. For a valid area starting at row 10 with
    // parity 1, i = 0 writes row 21 and i = 3 writes row 27.
    const int dst = (parity & 1) + 2 * r[1] + 2 * i;
    // Rows go downward, so the first one past the bottom ends the copy.
    if (dst >= frame->Hei()) break;
    row.Get(field, r[0], r[1] + i, n);
    row.Put(frame, r[0], dst, n);
    if (mask) {
      field->GetMaskRow(r[0], r[1] + i, n, m.data());
      frame->PutMaskRow(r[0], dst, n, m.data());
    }
  }
}

ImgBuffer* HalveImage(ImgBuffer* img, int32_t& retained, const int32_t region[4]) {
  const int W = img->Wid() / 2, H = img->Hei() / 2;
  int r[4];
  // Clamping to the halved size also keeps the source reads inside: the last row pair, 2 * (H - 1)
  // and the one after it, exists even when the full height is odd.
  ClampRect(region, W, H, r);
  if (r[2] <= r[0] || r[3] <= r[1]) return Replace(img, retained, new ImgCapsule(nullptr, W, H, 0, 0));
  const int w = r[2] - r[0], h = r[3] - r[1];
  ImgBuffer* out = NewLike(w, h, img);
  if (!out) return Empty(img, retained, W, H);
  const RowKind k = KindOf(img);
  // A row of no pixels allocates nothing and is made just to ask for the element count.
  const int e = Row(k, 0).Elems();
  Row a(k, 2 * w), b(k, 2 * w), o(k, w);
  std::vector<uint8_t> m(2 * w), mo(w);
  const bool mask = HasMask(img);
  for (int i = 0; i < h; ++i) {
    const int y = 2 * (r[1] + i);
    a.Get(img, 2 * r[0], y, 2 * w);
    b.Get(img, 2 * r[0], y + 1, 2 * w);
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < e; ++c) {
        // p and q are the same channel in two neighbouring pixels, d its place in the output. With
        // e = 4, x = 5 and c = 1 they are 41, 45 and 21.
        const size_t p = static_cast<size_t>(2 * x) * e + c, q = p + e, d = static_cast<size_t>(x) * e + c;
        if (!a.f.empty()) {
          o.f[d] = ((a.f[p] + a.f[q]) / 2 + (b.f[p] + b.f[q]) / 2) / 2;
        } else if (!a.s.empty()) {
          // Each row's pair is halved before the two are averaged, and each shift rounds down.
          // Samples 1, 2 over 2, 2 give 1 and 2, then 3 >> 1 = 1, where the exact mean is 1.75.
          o.s[d] = static_cast<uint16_t>((((a.s[p] + a.s[q]) >> 1) + ((b.s[p] + b.s[q]) >> 1)) >> 1);
        } else {
          o.b[d] = static_cast<uint8_t>((((a.b[p] + a.b[q]) >> 1) + ((b.b[p] + b.b[q]) >> 1)) >> 1);
        }
      }
    o.Put(out, 0, i, w);
    if (mask) {
      img->GetMaskRow(2 * r[0], y, 2 * w, m.data());
      // The mask is not averaged: each output pixel takes the byte of the top left pixel of its
      // block, so no in-between mask values arise.
      for (int x = 0; x < w; ++x) mo[x] = m[2 * x];
      out->PutMaskRow(0, i, w, mo.data());
    }
  }
  return Replace(img, retained, InView(out, W, H, r[0], r[1]));
}

ImgBuffer* CropToRect(ImgBuffer* img, int32_t& retained, const int32_t rect[4]) {
  const int W = img->Wid(), H = img->Hei();
  int r[4];
  ClampRect(rect, W, H, r);
  const int w = r[2] - r[0], h = r[3] - r[1];
  // A rectangle that covers the image costs no copy, and retained is left alone because no new
  // image was made.
  if (w == W && h == H) return img;
  if (w <= 0 || h <= 0) return Empty(img, retained, W, H);
  ImgBuffer* out = NewLike(w, h, img);
  if (!out) return Empty(img, retained, W, H);
  CopyRect(img, out, r, KindOf(img));
  return Replace(img, retained, InView(out, W, H, r[0], r[1]));
}

ImgBuffer* MirrorImage(int32_t mirror, ImgBuffer* img, int32_t& retained, const int32_t region[4]) {
  const int W = img->Wid(), H = img->Hei();
  int r[4];
  ClampRect(region, W, H, r);
  const int w = r[2] - r[0], h = r[3] - r[1];
  if (w <= 0 || h <= 0) return Empty(img, retained, W, H);
  ImgBuffer* out = NewLike(w, h, img);
  if (!out) return Empty(img, retained, W, H);
  const bool lr = mirror & 1, tb = mirror & 2;
  // The region is given in output coordinates, so the source columns lie on the opposite side.
  // With W = 100 and columns 10 to 30, w is 20 and sx is 70; after the reversal source column 89
  // lands in output column 10, as 99 - 10 requires.
  const int sx = lr ? W - r[0] - w : r[0];
  Row row(KindOf(img), w);
  std::vector<uint8_t> m(w);
  const bool mask = HasMask(img);
  for (int t = r[1]; t < r[3]; ++t) {
    const int sy = tb ? H - 1 - t : t;
    row.Get(img, sx, sy, w);
    if (lr) row.Reverse(w);
    row.Put(out, 0, t - r[1], w);
    if (mask) {
      img->GetMaskRow(sx, sy, w, m.data());
      if (lr) std::reverse(m.begin(), m.end());
      out->PutMaskRow(0, t - r[1], w, m.data());
    }
  }
  return Replace(img, retained, InView(out, W, H, r[0], r[1]));
}

ImgBuffer* SelectChannel(int32_t mode, ImgBuffer* img, int32_t& retained) {
  int r[4];
  img->GetRoi(r);
  const int W = img->Wid(), H = img->Hei(), w = r[2] - r[0], h = r[3] - r[1];
  if (w <= 0 || h <= 0) return Empty(img, retained, W, H);
  const bool isFloat = img->FloatKind() != IMG_FLOAT_NONE, is16 = img->Is16Bit() != 0;
  ImgBuffer* out = mode == 5 ? NewMono24(w, h)
                   : isFloat ? NewMonoFloat(w, h, img->Scaling())
                   : is16    ? NewMono48(w, h)
                             : NewMono24(w, h);
  if (!out) return Empty(img, retained, W, H);
  // In mode 5 the mask becomes the picture itself, so the output gets no mask plane of its own.
  const bool mask = HasMask(img) && mode != 5;
  if (mask && !out->SetMaskState(1)) {
    out->Release();
    return Empty(img, retained, W, H);
  }
  out->CopyMetaFrom(img);
  std::vector<uint8_t> m(w);
  if (mode == 5) {
    for (int i = 0; i < h; ++i) {
      img->GetMaskRow(r[0], r[1] + i, w, m.data());
      out->PutMonoRow8(0, i, w, m.data());
    }
    return Replace(img, retained, InView(out, W, H, r[0], r[1]));
  }
  const RowKind k = isFloat ? ROW_F : is16 ? ROW_16 : ROW_8;
  Row row(k, w), mono(isFloat ? ROW_MONO_F : is16 ? ROW_MONO_16 : ROW_MONO_8, w);
  const int e = row.Elems();
  // 8-bit rows are blue, green, red; the others red, green, blue.
  const int R = k == ROW_8 ? 2 : 0, B = k == ROW_8 ? 0 : 2;
  // Any mode other than 1, 2 and 3 that gets here takes blue. Red is element 2 of an 8-bit pixel
  // but element 0 of the others.
  const int pick = mode == 2 ? R : mode == 3 ? 1 : B;
  for (int i = 0; i < h; ++i) {
    row.Get(img, r[0], r[1] + i, w);
    for (int x = 0; x < w; ++x) {
      const size_t p = static_cast<size_t>(x) * e;
      if (isFloat) {
        // Luma weighs green twice: 100, 200 and 60 give (100 + 400 + 60) / 4 = 140. Red and blue
        // weigh the same, so the reversed order of 8-bit rows does not matter here.
        mono.f[x] = mode == 1 ? (row.f[p] + 2 * row.f[p + 1] + row.f[p + 2]) / 4 : row.f[p + pick];
      } else if (is16) {
        mono.s[x] = static_cast<uint16_t>(mode == 1 ? (row.s[p] + 2 * row.s[p + 1] + row.s[p + 2]) >> 2 : row.s[p + pick]);
      } else {
        mono.b[x] = static_cast<uint8_t>(mode == 1 ? (row.b[p] + 2 * row.b[p + 1] + row.b[p + 2]) >> 2 : row.b[p + pick]);
      }
    }
    mono.Put(out, 0, i, w);
    if (mask) {
      img->GetMaskRow(r[0], r[1] + i, w, m.data());
      out->PutMaskRow(0, i, w, m.data());
    }
  }
  return Replace(img, retained, InView(out, W, H, r[0], r[1]));
}

ImgBuffer* InvertImage(ImgBuffer* img) {
  int r[4];
  img->GetRoi(r);
  const int w = r[2] - r[0];
  if (w <= 0) return img;
  Row row(KindOf(img), w);
  for (int y = r[1]; y < r[3]; ++y) {
    row.Get(img, r[0], y, w);
    // One of the three vectors holds the row and the other two loops run over nothing. An 8-bit 40
    // becomes 215, and a second inversion brings integer samples back exactly.
    for (float& v : row.f) v = 1 - v;
    for (uint16_t& v : row.s) v = static_cast<uint16_t>(65535 - v);
    for (uint8_t& v : row.b) v = static_cast<uint8_t>(255 - v);
    row.Put(img, r[0], y, w);
  }
  return img;
}

ImgBuffer* ConvertDepth(int32_t depth, ImgBuffer* img, int32_t& retained) {
  int r[4];
  img->GetRoi(r);
  const int W = img->Wid(), H = img->Hei(), w = r[2] - r[0], h = r[3] - r[1];
  if (w <= 0 || h <= 0) return Empty(img, retained, W, H);
  const bool mono = img->IsMono() != 0;
  const float s = img->Scaling();
  // Codes 2 and 100 mean the same here, and a code that is none of 1, 2, 3 and 100 ends up as
  // 8-bit.
  const bool half = depth == 2 || depth == 100;
  ImgBuffer* out = depth == 1 ? (mono ? NewMono48(w, h) : NewGeneric48(w, h))
                   : half     ? (mono ? NewMonoHalf(w, h, s) : NewGenericHalf(w, h, s))
                   : depth == 3 ? (mono ? NewMonoFloat(w, h, s) : NewGenericFloat(w, h, s))
                                : (mono ? NewMono24(w, h) : NewGeneric24(w, h));
  if (!out) return Empty(img, retained, W, H);
  const bool mask = HasMask(img);
  if (mask && !out->SetMaskState(1)) {
    out->Release();
    return Empty(img, retained, W, H);
  }
  out->CopyMetaFrom(img);
  // The row kind follows the target depth, so the conversion happens as the source row is read. A
  // copy is made even when the depth already matches; callers that want to avoid that compare
  // first.
  const RowKind k = (half || depth == 3) ? (mono ? ROW_MONO_F : ROW_F)
                    : depth == 1         ? (mono ? ROW_MONO_16 : ROW_16)
                                         : (mono ? ROW_MONO_8 : ROW_8);
  CopyRect(img, out, r, k);
  return Replace(img, retained, InView(out, W, H, r[0], r[1]));
}
