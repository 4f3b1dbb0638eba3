// The table of built-in globals, and the string functions with printf.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/tmplvars.h"
#include "kodrel/builtin.h"
#include "kodrel/kdvnodes.h"

namespace {

// A text conversion's width above this is cut to it (memory, not format).
constexpr int32_t kMaxTextWidth = 1 << 24;

bool Has(Tab<KdvRef*>& a, int32_t i) { return i < a.Count() && a[i] != nullptr; }
bool AllHave(Tab<KdvRef*>& a) {
  for (int32_t i = 0; i < a.Count(); ++i)
    if (!a[i]) return false;
  return true;
}

KdvRef* Text(KdvInterp* in, const char* s, int32_t line) { return NewStringThing(in, s, line); }
KdvRef* Num(KdvInterp* in, double v, int32_t line) { return NewDoubleThing(in, v, line); }

// One printf conversion, taken apart and rebuilt from its pieces so that
// only "%", flags, width, precision and the conversion reach the C library.
struct Conversion {
  std::string flags;
  int64_t width = -1, precision = -1;
  char conv = 0;
};

Conversion ParseConversion(const char* s, size_t n, char conv) {
  Conversion sp;
  sp.conv = conv;
  bool dot = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      int64_t& v = dot ? sp.precision : sp.width;
      if (!dot && c == '0' && v < 0) {
        if (sp.flags.find('0') == std::string::npos) sp.flags += '0';
        continue;
      }
      if (v < 0) v = 0;
      if (v < (int64_t{1} << 40)) v = v * 10 + (c - '0');
    } else if (c == '.') {
      dot = true;
      if (sp.precision < 0) sp.precision = 0;
    } else if (c == '-' || c == '+' || c == ' ' || c == '#') {
      if (sp.flags.find(c) == std::string::npos) sp.flags += c;
    }
    // Anything else ("l", "h", letters, a spanned "%"): dropped.
  }
  return sp;
}

std::string Rebuild(const Conversion& sp) {
  std::string f = "%" + sp.flags;
  if (sp.width >= 0) f += std::to_string(sp.width);
  if (sp.precision >= 0) f += "." + std::to_string(sp.precision);
  f += sp.conv;
  return f;
}

// Flags the conversion defines: the others are dropped so that nothing the C
// library leaves undefined reaches it.
void KeepFlags(Conversion& sp, const char* allowed) {
  std::string kept;
  for (char c : sp.flags)
    if (std::strchr(allowed, c)) kept += c;
  sp.flags = kept;
}

void AppendNumber(std::string& out, Conversion sp, KdvRef* arg) {
  // Numeric widths below 200 and precisions below 192; larger ones are cut.
  if (sp.width > 199) sp.width = 199;
  if (sp.precision > 191) sp.precision = 191;
  if (sp.conv == 'c') {
    KeepFlags(sp, "-");
    sp.precision = -1;
  } else if (sp.conv == 'd') {
    KeepFlags(sp, "-+ 0");
  } else if (sp.conv == 'x' || sp.conv == 'X') {
    KeepFlags(sp, "-#0");
  }
  const std::string f = Rebuild(sp);
  char buf[1024];
  const double v = arg->ToDouble();
  int n;
  if (sp.conv == 'e' || sp.conv == 'f' || sp.conv == 'g') {
    n = std::snprintf(buf, sizeof buf, f.c_str(), v);
  } else {
    const int32_t i = KdvInt32(v);
    if (sp.conv == 'x' || sp.conv == 'X')
      n = std::snprintf(buf, sizeof buf, f.c_str(), static_cast<unsigned>(i));
    else
      n = std::snprintf(buf, sizeof buf, f.c_str(), i);
  }
  if (n <= 0) return;
  if (sp.conv == 'c') {
    // A character 0 ends the text as every script string does.
    out += buf;
    return;
  }
  out.append(buf, static_cast<size_t>(n < static_cast<int>(sizeof buf) ? n : static_cast<int>(sizeof buf) - 1));
}

void AppendText(std::string& out, const Conversion& sp, KdvRef* arg) {
  Str t;
  arg->GetText(t);
  int64_t len = t.Len();
  if (sp.precision >= 0 && sp.precision < len) len = sp.precision;
  int64_t width = sp.width > kMaxTextWidth ? kMaxTextWidth : sp.width;
  const int64_t pad = width > len ? width - len : 0;
  const bool left = sp.flags.find('-') != std::string::npos;
  if (!left) out.append(static_cast<size_t>(pad), ' ');
  out.append(t.Text(), static_cast<size_t>(len));
  if (left) out.append(static_cast<size_t>(pad), ' ');
}

// IncrementFileNumber: the digits at the end of the body, plus one, at least
// as wide as before.
void IncrementFileNumber(Str& name) {
  const std::string s = name.Text();
  const size_t dot = s.rfind('.');
  const std::string body = dot == std::string::npos ? s : s.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : s.substr(dot);
  size_t k = body.size();
  while (k > 0 && body[k - 1] >= '0' && body[k - 1] <= '9') --k;
  const std::string digits = body.substr(k);
  // Digits beyond what a number holds: the last 18 count, the rest stay.
  std::string keep = body.substr(0, k), num = digits;
  if (num.size() > 18) {
    keep += num.substr(0, num.size() - 18);
    num = num.substr(num.size() - 18);
  }
  const long long v = num.empty() ? 0 : std::atoll(num.c_str());
  const int width = num.empty() ? 1 : static_cast<int>(num.size());
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v + 1);
  name.Assign((keep + buf + ext).c_str());
}

}  // namespace

const char* const kSpecialTransformNames[6] = {"RotX", "RotY", "RotZ", "Offset", "Mangle", "Demangle"};

bool KdvArgText(KdvRef* arg, Str& out) {
  out.Clear();
  if (!arg) return false;
  const int32_t k = arg->Kind();
  arg->GetText(out);
  return k == VK_STRING || k == VK_NUMBER;
}

void KdvFormat(std::string& out, Tab<KdvRef*>& args) {
  out.clear();
  Str fmt;
  KdvArgText(args[0], fmt);
  const char* f = fmt.Text();
  const size_t n = static_cast<size_t>(fmt.Len());
  int32_t next = 1;
  bool exhausted = false;
  for (size_t i = 0; i < n;) {
    if (f[i] != '%') {
      out += f[i++];
      continue;
    }
    if (i + 1 < n && f[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    size_t j = i + 1;
    while (j < n && !std::strchr("cdefgsxX", f[j])) ++j;
    if (j >= n) break;  // the format ends inside a conversion: nothing more
    const Conversion sp = ParseConversion(f + i + 1, j - i - 1, f[j]);
    i = j + 1;
    if (exhausted || next >= args.Count() || !args[next]) {
      exhausted = true;
      continue;
    }
    KdvRef* a = args[next++];
    if (sp.conv == 's')
      AppendText(out, sp, a);
    else
      AppendNumber(out, sp, a);
  }
}

KdvRef* PrintfThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (!Has(args, 0)) return nullptr;
  std::string out;
  KdvFormat(out, args);
  return Text(interp, out.c_str(), line);
}

KdvRef* SubStrThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t;
  if (args.Count() < 2 || !Has(args, 0) || !Has(args, 1) || !KdvArgText(args[0], t)) return Text(interp, "", line);
  const int64_t n = t.Len();
  const int64_t start = KdvInt32(args[1]->ToDouble());
  int64_t from;
  if (start >= 1 && start <= n)
    from = start - 1;
  else if (start <= 0 && start >= -n)
    from = n + start;
  else if (start < -n)
    from = 0;
  else
    from = n;
  if (start == 0) from = n;
  int64_t count = n - from;
  if (Has(args, 2)) {
    const int64_t len = KdvInt32(args[2]->ToDouble());
    if (len >= 0 && len < count) count = len;
  }
  const std::string out(t.Text() + from, static_cast<size_t>(count));
  return Text(interp, out.c_str(), line);
}

KdvRef* TranslateThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t, from, to;
  if (args.Count() != 3 || !AllHave(args) || !KdvArgText(args[0], t) || !KdvArgText(args[1], from) ||
      !KdvArgText(args[2], to))
    return Text(interp, "", line);
  unsigned char map[256];
  for (int i = 0; i < 256; ++i) map[i] = static_cast<unsigned char>(i);
  const int32_t k = from.Len() < to.Len() ? from.Len() : to.Len();
  for (int32_t i = 0; i < k; ++i)
    map[static_cast<unsigned char>(from.CharAt(i))] = static_cast<unsigned char>(to.CharAt(i));
  std::string out(t.Text(), static_cast<size_t>(t.Len()));
  for (char& c : out) c = static_cast<char>(map[static_cast<unsigned char>(c)]);
  // A byte mapped to 0 ends the text, as every script string does.
  return Text(interp, out.c_str(), line);
}

void IndexStrThing::Describe(char* b) { std::snprintf(b, kDescribeSize, "%s", mode ? "RIndexStr" : "IndexStr"); }

KdvRef* IndexStrThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t, sub;
  if (args.Count() != 2 || !AllHave(args) || !KdvArgText(args[0], t) || !KdvArgText(args[1], sub))
    return Num(interp, 0, line);
  if (sub.Len() == 0 || sub.Len() > t.Len()) return Num(interp, 0, line);
  const std::string s(t.Text()), u(sub.Text());
  const size_t at = mode ? s.rfind(u) : s.find(u);
  return Num(interp, at == std::string::npos ? 0.0 : static_cast<double>(at + 1), line);
}

KdvRef* ExplodeThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t, sep;
  if (args.Count() != 2 || !AllHave(args)) return Num(interp, 0, line);
  KdvArgText(args[0], t);
  KdvArgText(args[1], sep);
  if (sep.Len() == 0) return Num(interp, 0, line);
  const char c = sep.CharAt(0);
  ListThing* list = NewListThing(interp, line);
  KdvHold keep(list);
  const std::string s(t.Text());
  auto add = [&](const std::string& piece) { list->Append(nullptr, Text(interp, piece.c_str(), line)); };
  if (c == ' ') {
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && std::strchr(" \t\r\n", s[i])) ++i;
      const size_t b = i;
      while (i < s.size() && !std::strchr(" \t\r\n", s[i])) ++i;
      if (i > b) add(s.substr(b, i - b));
    }
  } else if (s.find(c) != std::string::npos) {
    size_t b = 0;
    for (;;) {
      const size_t e = s.find(c, b);
      std::string piece = s.substr(b, e == std::string::npos ? std::string::npos : e - b);
      while (!piece.empty() && (piece.back() == '\r' || piece.back() == '\n')) piece.pop_back();
      add(piece);
      if (e == std::string::npos) break;
      b = e + 1;
    }
  }
  return keep.Detach();
}

KdvRef* StrLenThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t;
  if (args.Count() != 1 || !KdvArgText(args[0], t)) return Num(interp, 0, line);
  return Num(interp, t.Len(), line);
}

KdvRef* StrReplaceThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 3 || !AllHave(args)) return Text(interp, "", line);
  Str find, rep, t;
  KdvArgText(args[0], find);
  KdvArgText(args[1], rep);
  KdvArgText(args[2], t);
  if (find.Len() == 0 || t.Len() == 0) return Text(interp, t.Text(), line);
  const std::string s(t.Text()), f(find.Text()), r(rep.Text());
  std::string out;
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, f.size(), f) == 0) {
      out += r;
      i += f.size();
    } else {
      out += s[i++];
    }
  }
  return Text(interp, out.c_str(), line);
}

KdvRef* AtoFThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t;
  if (args.Count() != 1 || !KdvArgText(args[0], t)) return Num(interp, 0, line);
  if (mode == 0) return Num(interp, std::atof(t.Text()), line);
  // atoi: a 32-bit decimal integer; out of range wraps as the 32-bit C library does.
  const long long v = std::strtoll(t.Text(), nullptr, 10);
  return Num(interp, static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(v))), line);
}

KdvRef* TypeOfThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 1) return nullptr;
  return Text(interp, args[0] ? args[0]->TypeName() : "null", line);
}

KdvRef* IsNullThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() != 1) return nullptr;
  return Num(interp, args[0] ? 0 : 1, line);
}

KdvRef* IncrementFileNameThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  Str t;
  if (args.Count() != 1 || !KdvArgText(args[0], t)) return Text(interp, "", line);
  IncrementFileNumber(t);
  return Text(interp, t.Text(), line);
}

KdvRef* MatchTemplateWithVarsThing::Call(const char*, Tab<KdvRef*>& args, int32_t line) {
  if ((args.Count() != 3 && args.Count() != 4) || !AllHave(args)) return nullptr;
  Str text, pattern, output, seps;
  KdvArgText(args[0], text);
  KdvArgText(args[1], pattern);
  KdvArgText(args[2], output);
  if (args.Count() == 4) KdvArgText(args[3], seps);
  std::string tmpl(output.Text());
  if (!ApplyTemplateVars(text.Text(), pattern.Text(), tmpl, seps.Text())) return nullptr;
  return Text(interp, tmpl.c_str(), line);
}

void RegisterBuiltins(KdvInterp& in) {
  KdvInterp* p = &in;
  auto def = [&](const char* name, KdvRef* v) { in.DefineGlobal(name, v); };
  def("exit", new ExitThing(p));
  def("printf", new PrintfThing(p));
  def("sprintf", new PrintfThing(p));
  def("substr", new SubStrThing(p));
  def("translate", new TranslateThing(p));
  def("index", new IndexStrThing(p, 0));
  def("rindex", new IndexStrThing(p, 1));
  def("explode", new ExplodeThing(p));
  def("length", new StrLenThing(p));
  def("strreplace", new StrReplaceThing(p));
  def("atof", new AtoFThing(p, 0));
  def("atoi", new AtoFThing(p, 1));
  def("openout", new OpenOutThing(p));
  def("closeout", new CloseOutThing(p));
  def("DeleteFile", new DeleteFileThing(p));
  static const struct {
    const char* name;
    int32_t code;
  } maths[] = {{"abs", 0},   {"fabs", 0},   {"sqrt", 1},  {"sin", 2},    {"cos", 3},   {"tan", 4},
               {"atan", 5},  {"atan2", 5},  {"log", 6},   {"exp", 7},    {"pow", 8},   {"floor", 9},
               {"ceil", 10}, {"round", 11}, {"fmin", 12}, {"fmax", 13},  {"random", 14}};
  for (const auto& m : maths) def(m.name, new MathLibThing(p, m.code));
  def("DateTime", new DateTimeThing(p));
  def("Message", new MessageThing(p, 0));
  def("YesNoCancel", new MessageThing(p, 1));
  def("typeof", new TypeOfThing(p));
  def("isNull", new IsNullThing(p));
  def("MatchTemplateWithVars", new MatchTemplateWithVarsThing(p));
  def("Output", new ZvxOutputThing(p, 0));
  def("system", new SystemThing(p));
  def("openinp", new OpenInpThing(p));
  def("binaryinp", new BinaryInpThing(p));
  def("closeinp", new CloseInpThing(p));
  def("getline", new GetLineThing(p));
  def("scanf", new ScanfThing(p));
  def("sscanf", new SScanfThing(p));
  def("Point", new MakePointThing(p));
  def("Vector", new MakeVectorThing(p));
  def("Transform", new MakeTransformThing(p));
  def("IdentityMap", new IdentityMapThing(p));
  def("IncrementFileName", new IncrementFileNameThing(p));
  def("SplineInterpolator", new NewSplineInterpolatorThing(p));
  def("CopyFile", new CopyFileThing(p));
  for (int32_t i = 0; i < 6; ++i) def(kSpecialTransformNames[i], new SpecialTransformThing(p, i));
  auto constant = [&](const char* name, KdvRef* v) {
    ContainerObThing* c = new ContainerObThing(p, 0);
    def(name, c);
    c->Assign(v);
  };
  constant("Pi", NewDoubleThing(p, 3.141592653589793, 0));
  constant("true", NewBooleanThing(p, true, 0));
  constant("false", NewBooleanThing(p, false, 0));
}
