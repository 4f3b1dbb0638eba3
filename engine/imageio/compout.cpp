/*
 * Keeps a still writer's compress flag in step with its settings text, its dialog and a shared
 * default. Open and EditSettings both parse the text first, and only a Yes or No answer changes
 * the text and the default.
 */
#include "imageio/compout.h"

#include <cstdio>
#include <cstring>

#include "foundation/uihooks.h"

int32_t ParseCompressSettings(const char* text, const char* tag, int32_t fallback) {
  if (!text) return fallback;
  if (std::strcmp(text, "none") == 0) return 0;
  const size_t n = std::strlen(tag);
  int v;
  // Any nonzero number counts as 1, so with the tag "abc" the text "abc: 5" gives 1; a missing
  // number gives the fallback.
  if (std::strncmp(text, tag, n) == 0 && std::sscanf(text + n, ": %d", &v) == 1) return v ? 1 : 0;
  return fallback;
}

int CompressedStillOutput::Open(const OutputSettings& s) {
  if (!OpenBase(s)) return 0;
  pixelAspect_ = static_cast<float>(s.pixelAspect);
  alpha_ = s.alpha ? 1 : 0;
  compress_ = ParseCompressSettings(s.settings.Text(), tag_, *compressDefault_);
  return 1;
}

int CompressedStillOutput::EditSettings(void* window, Str& settings) {
  compress_ = ParseCompressSettings(settings.Text(), tag_, *compressDefault_);
  if (!window) return 0;
  Str text, title;
  text.Format("Write compressed %s files? %s", name_, compress_ ? "(yes)" : "(no)");
  title.Format("Zentrovue %s File Format Writer", name_);
  const int32_t a = UiMessageBox(title.Text(), text.Text(), UIB_YESNOCANCEL | UII_QUESTION);
  if (a == UIA_CANCEL) return 0;
  compress_ = a == UIA_YES ? 1 : 0;
  settings.Format("%s: %d", tag_, compress_);
  *compressDefault_ = compress_;
  return 1;
}
