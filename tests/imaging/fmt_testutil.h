// Helpers of the image format tests: reference decodes by the installed tools,
// read as PNM/PAM, and our images as plain sample arrays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"

// Samples of a picture: channels per pixel, rows top first.
struct RefPixels {
  int w = 0, h = 0, channels = 0, maxval = 0;
  std::vector<uint16_t> v;
  bool Ok() const { return w > 0 && h > 0 && !v.empty(); }
};

// Runs a shell command and reads its standard output as a PNM (P5, P6) or PAM (P7) picture.
inline RefPixels RunPnm(const std::string& cmd) {
  RefPixels r;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) d.insert(d.end(), buf, buf + n);
  pclose(p);
  if (d.size() < 3 || d[0] != 'P') return r;
  const char kind = static_cast<char>(d[1]);
  size_t pos = 2;
  auto token = [&]() {
    std::string t;
    while (pos < d.size()) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else if (isspace(d[pos])) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += static_cast<char>(d[pos++]);
      }
    }
    return t;
  };
  if (kind == '7') {
    for (;;) {
      std::string t = token();
      if (t.empty()) return r;
      if (t == "ENDHDR") break;
      if (t == "WIDTH") r.w = std::stoi(token());
      else if (t == "HEIGHT") r.h = std::stoi(token());
      else if (t == "DEPTH") r.channels = std::stoi(token());
      else if (t == "MAXVAL") r.maxval = std::stoi(token());
      else if (t == "TUPLTYPE") token();
    }
  } else if (kind == '5' || kind == '6') {
    r.w = std::stoi(token());
    r.h = std::stoi(token());
    r.maxval = std::stoi(token());
    r.channels = kind == '5' ? 1 : 3;
  } else {
    return r;
  }
  ++pos;  // the one white-space byte after the header
  const size_t count = static_cast<size_t>(r.w) * r.h * r.channels;
  const int bytes = r.maxval > 255 ? 2 : 1;
  if (d.size() < pos + count * bytes) {
    r.w = 0;
    return r;
  }
  r.v.resize(count);
  for (size_t i = 0; i < count; ++i)
    r.v[i] = bytes == 2 ? static_cast<uint16_t>(d[pos + 2 * i] << 8 | d[pos + 2 * i + 1]) : d[pos + i];
  return r;
}

// Our image's R, G, B bytes, rows top first.
inline std::vector<uint16_t> Rgb8Of(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint8_t> row(static_cast<size_t>(img->Wid()) * 3);
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow8(0, y, img->Wid(), row.data());
    for (int x = 0; x < img->Wid(); ++x) {
      v.push_back(row[3 * x + 2]);
      v.push_back(row[3 * x + 1]);
      v.push_back(row[3 * x]);
    }
  }
  return v;
}

// Our image's R, G, B 16-bit samples.
inline std::vector<uint16_t> Rgb16Of(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint16_t> row(static_cast<size_t>(img->Wid()) * 4);
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow16(0, y, img->Wid(), row.data());
    for (int x = 0; x < img->Wid(); ++x)
      for (int c = 0; c < 3; ++c) v.push_back(row[4 * x + c]);
  }
  return v;
}

// Our image's mask bytes.
inline std::vector<uint16_t> MaskOf(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint8_t> row(static_cast<size_t>(img->Wid()));
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetMaskRow(0, y, img->Wid(), row.data());
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// The colour samples of a reference picture as R, G, B (grey repeated), and its alpha.
inline std::vector<uint16_t> RefRgb(const RefPixels& r) {
  std::vector<uint16_t> v;
  const int c = r.channels;
  for (size_t i = 0; i < static_cast<size_t>(r.w) * r.h; ++i)
    for (int k = 0; k < 3; ++k) v.push_back(r.v[i * c + (c >= 3 ? k : 0)]);
  return v;
}
inline std::vector<uint16_t> RefAlpha(const RefPixels& r) {
  std::vector<uint16_t> v;
  const int c = r.channels;
  for (size_t i = 0; i < static_cast<size_t>(r.w) * r.h; ++i) v.push_back(c == 4 || c == 2 ? r.v[i * c + c - 1] : 255);
  return v;
}

// Number of samples that differ by more than tol.
inline size_t CountDiff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int tol = 0) {
  if (a.size() != b.size()) return a.size() + b.size() + 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) > tol;
  return n;
}

struct ImgRef {
  ImgBuffer* p;
  explicit ImgRef(ImgBuffer* b = nullptr) : p(b) {}
  ~ImgRef() {
    if (p) p->Release();
  }
  ImgRef(const ImgRef&) = delete;
  ImgRef& operator=(const ImgRef&) = delete;
  ImgBuffer* operator->() const { return p; }
  ImgBuffer* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

const std::string kConvert = "/usr/bin/convert-im6.q16";
