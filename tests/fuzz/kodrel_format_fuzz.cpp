// Fuzz target for the script's formatting and text functions: the input is a
// format and a text (split at the first zero byte) given to sprintf with the
// text and number arguments made from it, to sscanf with five targets, and to
// the UTF-8 helpers. No file, program or message function is reached. Nothing
// may be left alive after the interpreter goes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"
#include "kodrel/utf8.h"

namespace {

void Utf8Functions(KdvInterp& in, const std::string& text, const std::string& other) {
  Tab<int32_t> codes;
  Utf8ToCodes(text.c_str(), codes);
  Str back;
  CodesToUtf8(codes, back);
  // Decoding and encoding give the text back byte for byte.
  if (std::strcmp(back.Text(), text.c_str()) != 0) std::abort();
  if (Utf8CharCount(text.c_str()) != codes.Count()) std::abort();
  Str mid;
  Utf8Mid(mid, text.c_str(), static_cast<int32_t>(other.size()) - 3, static_cast<int32_t>(text.size() % 7) - 1);
  Utf8FindFirst(text.c_str(), other.c_str());
  Utf8FindLast(text.c_str(), other.c_str());
  std::free(CodePageToUtf8(text.c_str(), 1252));
  std::free(Utf8Decompose(text.c_str()));
  std::free(Utf8ToSingleByte(text.c_str(), Utf8To1252Table, kUtf8To1252Rows));
  static const char* const names[] = {"utf8ord", "utf8char", "utf8substr", "utf8index", "utf8rindex", "utf8length",
                                      "utf8errors", "utf8translate", "utf8to1252", "utf8from1252", "utf8decompose"};
  for (const char* name : names) {
    KdvHold a(NewStringThing(&in, text.c_str(), 0)), b(NewDoubleThing(&in, static_cast<double>(other.size()) - 2, 0)),
        c(NewStringThing(&in, other.c_str(), 0));
    Tab<KdvRef*> args;
    args.Append(a.Get());
    args.Append(std::strcmp(name, "utf8substr") == 0 ? b.Get() : c.Get());
    args.Append(c.Get());
    for (int32_t n = 1; n <= 3; ++n) {
      args.SetCount(n);
      KdvHold r(in.LookupGlobal(name)->Call(name, args, 0));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string all(reinterpret_cast<const char*>(data), size);
  const size_t cut = all.find('\0');
  const std::string fmt = all.substr(0, cut);
  std::string text = cut == std::string::npos ? std::string() : all.substr(cut + 1);
  text = text.substr(0, text.find('\0'));
  const int64_t live = KdvRef::LiveCount();
  {
    KdvInterp in(nullptr, false);
    in.SetQuiet(true);
    // sprintf: the format, then texts and numbers taken from the text.
    {
      Tab<KdvRef*> args;
      std::string out;
      KdvHold f(NewStringThing(&in, fmt.c_str(), 0)), s(NewStringThing(&in, text.c_str(), 0)),
          n(NewDoubleThing(&in, std::atof(text.c_str()), 0)), big(NewDoubleThing(&in, 1e300, 0)),
          nan(NewDoubleThing(&in, std::nan(""), 0));
      args.Append(f.Get());
      KdvRef* pool[] = {s.Get(), n.Get(), big.Get(), nan.Get()};
      for (size_t i = 0; i < 8; ++i) args.Append(pool[(i + text.size()) % 4]);
      KdvFormat(out, args);
    }
    // sscanf into five variables.
    {
      Tab<KdvRef*> args;
      KdvHold src(NewStringThing(&in, text.c_str(), 0)), f(NewStringThing(&in, fmt.c_str(), 0));
      args.Append(src.Get());
      args.Append(f.Get());
      KdvHold targets[5];
      for (int i = 0; i < 5; ++i) {
        targets[i] = KdvHold(new EvalThing(&in, 0, in.LookupGlobal(("v" + std::to_string(i)).c_str())));
        args.Append(targets[i].Get());
      }
      KdvHold r(in.LookupGlobal("sscanf")->Call("sscanf", args, 0));
    }
    Utf8Functions(in, text, fmt);
    Utf8Functions(in, fmt, text);
  }
  if (KdvRef::LiveCount() != live) std::abort();
  return 0;
}
