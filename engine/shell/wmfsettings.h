// The movie compression settings text of the Media Foundation writer and the
// codecs offered for an output file extension.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WmfCodec {
  const char* code;  // four-character code
  const char* name;
  const char* extensions;  // "|asf|wmv|"
};

// The fixed codec table, in its order.
const std::vector<WmfCodec>& WmfCodecs();

// "|" + the extension without dots, A-Z lower-cased, + "|".
std::string WmfExtensionKey(const std::string& ext);
// The codecs offered for an output extension, in table order.
std::vector<const WmfCodec*> WmfOfferedCodecs(const std::string& ext);

// "WMFC:'%s' K:%d Q:%d B:%d"; fields that cannot be read are empty or 0.
struct WmfSettings {
  std::string code;
  int32_t k = 0, q = 0, b = 0;
};
WmfSettings ParseWmfSettings(const std::string& text);
std::string FormatWmfSettings(const WmfSettings& s);

// The list entry to select for the settings' code (0 when none matches).
int32_t WmfInitialChoice(const WmfSettings& s, const std::string& ext);
// The text after OK: choice among the offered codecs (-1: none, the code
// stays), the spinner's value in kilobits per second.
std::string WmfApplyDialog(const std::string& text, const std::string& ext, int32_t choice, double kbits);
