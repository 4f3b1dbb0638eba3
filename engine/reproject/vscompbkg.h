// Laying a finished ViewShift frame over a background frame of the same size
// and making it opaque: one row task per pixel kind, rows on the worker pool.
#pragma once

#include "foundation/parallel.h"

class ImgBuffer;

// One task a pixel kind; item i of the job is row i of the output.
class VSCompBkgFlt final : public ParallelTask {
 public:
  VSCompBkgFlt(ImgBuffer* bg, ImgBuffer* out, int width) : bkg(bg), img(out), w(width) {}
  void Run(int first, int count, int worker) override;
  ImgBuffer *bkg, *img;
  int w;
};
class VSCompBkg16 final : public ParallelTask {
 public:
  VSCompBkg16(ImgBuffer* bg, ImgBuffer* out, int width) : bkg(bg), img(out), w(width) {}
  void Run(int first, int count, int worker) override;
  ImgBuffer *bkg, *img;
  int w;
};
class VSCompBkg8 final : public ParallelTask {
 public:
  VSCompBkg8(ImgBuffer* bg, ImgBuffer* out, int width) : bkg(bg), img(out), w(width) {}
  void Run(int first, int count, int worker) override;
  ImgBuffer *bkg, *img;
  int w;
};

// Composites the output over the background by the output's alpha and sets
// the alpha to 255. A missing background or one of another size leaves the
// output as it is: false. pool: the workers (null: the process-wide pool).
bool CompositeOverBackground(ImgBuffer& output, ImgBuffer* background, ParallelTaskPool* pool = nullptr);
