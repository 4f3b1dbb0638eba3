// The built-ins against peers: sprintf against Python's % operator, Output's
// bytes against struct.pack and numpy's half floats, the UTF-8 functions
// against Python's surrogateescape decoding, cp1252 codec and NFD, the 1252
// table against NFKD, and number reading against the C library's strtod.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kodrel/builtin.h"
#include "kodrel/runkit.h"
#include "kodrel/testkit.h"
#include "kodrel/utf8.h"
#include "support/testpaths.h"

namespace {

// Peer runs this exact path and HavePeer tests it for execute permission, so a test is skipped
// under the same condition that would make its command fail.
const char* kPython = "/usr/bin/python3";

// Runs builtin_peer.py with its output sent to a file named after the process id, so test
// processes running side by side don't overwrite each other, then cuts each line into words at
// white space. An empty field would vanish in that cut and shift the ones after it, which is why
// Hex writes "-" for an empty string and Unhex reads it back.
std::vector<std::vector<std::string>> Peer(const std::string& args) {
  std::vector<std::vector<std::string>> rows;
  const std::string out = ::testing::TempDir() + "kdv_builtin_peer_" + std::to_string(getpid()) + ".txt";
  const std::string cmd =
      std::string(kPython) + " " + SourceDir() + "/tests/kodrel/builtin_peer.py " + args + " > " + out;
  // An EXPECT rather than an ASSERT, because a fatal assertion can't be used in a function that
  // returns a value. After a failure the rows come back as they are, and most callers stop at
  // their check of the row count.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream f(out);
  for (std::string line; std::getline(f, line);) {
    std::istringstream s(line);
    std::vector<std::string> v;
    for (std::string w; s >> w;) v.push_back(w);
    rows.push_back(v);
  }
  std::remove(out.c_str());
  return rows;
}

// Two digits make one byte: "4142" gives "AB". A digit left over at the end is dropped by the i +
// 1 bound.
std::string Unhex(const std::string& h) {
  std::string o;
  if (h == "-") return o;
  for (size_t i = 0; i + 1 < h.size(); i += 2) o += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
  return o;
}

std::string Hex(const std::string& s) {
  std::string o;
  char b[4];
  // The bytes are taken as unsigned so that one above 0x7f prints as two digits. A negative char
  // would widen to int and print as ffffffe9 instead of e9, cut off by the four-byte buffer.
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    o += b;
  }
  return o.empty() ? "-" : o;
}

bool HavePeer() { return access(kPython, X_OK) == 0; }

// A row is the format, the number of arguments n, the n arguments and the expected text, so n + 3
// words: with n = 2 the arguments are r[2] and r[3] and the result is r[4].
TEST(BuiltinPeer, SprintfMatchesPythonPercent) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  KdvInterp in;
  const auto rows = Peer("printf 600 130");
  ASSERT_EQ(rows.size(), 600u);
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 3u);
    const int n = std::stoi(r[1]);
    ASSERT_EQ(static_cast<int>(r.size()), n + 3);
    Args args({NewStringThing(&in, Unhex(r[0]).c_str(), 0)});
    for (int i = 0; i < n; ++i) {
      const std::string& a = r[2 + i];
      // The first letter gives the argument's type and the value starts at the third character:
      // after "s" comes a string in hex, otherwise a number for strtod. The cast gives both
      // branches of the conditional the common type KdvRef*.
      KdvRef* v = a[0] == 's' ? static_cast<KdvRef*>(NewStringThing(&in, Unhex(a.substr(2)).c_str(), 0))
                              : NewDoubleThing(&in, std::strtod(a.c_str() + 2, nullptr), 0);
      args.held.emplace_back(v);
      args.tab.Append(v);
    }
    std::string out;
    KdvFormat(out, args.tab);
    EXPECT_EQ(Hex(out), r.back()) << "format " << Unhex(r[0]);
  }
}

// A row is the method, the output mode, the value and the expected result. One output object
// serves the whole table, so the mode is set anew for each row and the bytes of all rows pile up
// in one memory stream.
TEST(BuiltinPeer, OutputBytesMatchStructPack) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  const auto rows = Peer("pack 1500 130");
  ASSERT_EQ(rows.size(), 1500u);
  RecordingHost host;
  KdvInterp in;
  char* buf = nullptr;
  size_t len = 0;
  // open_memstream brings buf and len up to date only on a flush or close, and may move the buffer
  // as it grows. So the stream is flushed before each reading of len, and only the offset "before"
  // is kept across the call, not a pointer.
  in.output.file = open_memstream(&buf, &len);
  ZvxOutputThing out(&in);
  KdvHold keep(out.AddRef());
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 4u);
    const std::string& m = r[0];
    out.mode = std::stoi(r[1]);
    const double v = std::strtod(r[2].c_str(), nullptr);
    Args a({NewDoubleThing(&in, v, 0)});
    std::fflush(in.output.file);
    const size_t before = len;
    KdvHold res(out.Call(m.c_str(), a.tab, 1));
    std::fflush(in.output.file);
    // rfind with position 0 can match only at the start, so this asks whether the name begins with
    // "Out". Those methods write bytes to the stream and return nothing; the others return their
    // result as text.
    if (m.rfind("Out", 0) == 0) {
      EXPECT_EQ(Hex(std::string(buf + before, len - before)), r[3]) << m << " " << r[1] << " " << r[2];
      EXPECT_FALSE(res);
    } else {
      EXPECT_EQ(TextOf(res.Detach()), r[3]) << m << " " << r[1] << " " << r[2];
    }
  }
  EXPECT_TRUE(host.texts.empty());
  // The buffer belongs to the caller but may be freed only once the stream is closed. The
  // interpreter lives until the end of the test, so its pointer is cleared before it can meet the
  // closed stream.
  std::fclose(in.output.file);
  in.output.file = nullptr;
  std::free(buf);
}

// After the text and its code points, the fields are read from the end of an 11-word row: index 2
// is the text encoded again, 3 the character count, 4 what Utf8ToCodes returns, 5 and 6 the start
// and count for utf8substr, 7 its result, 8 the piece to search for, 9 and 10 its first and last
// position.
TEST(BuiltinPeer, Utf8MatchesPythonSurrogateescape) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  const auto rows = Peer("utf8 1500 130");
  ASSERT_EQ(rows.size(), 1500u);
  KdvInterp in(nullptr, false);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 11u);
    const std::string text = Unhex(r[0]);
    SCOPED_TRACE("text " + r[0]);
    Tab<int32_t> codes;
    const int32_t bad = Utf8ToCodes(text.c_str(), codes);
    std::string got;
    for (int32_t i = 0; i < codes.Count(); ++i) {
      char b[16];
      std::snprintf(b, sizeof b, "%s%x", i ? "," : "", codes[i]);
      got += b;
    }
    std::string want = r[1] == "-" ? "" : r[1];
    Str back;
    CodesToUtf8(codes, back);
    // Decoding and encoding again must give the peer's bytes for malformed input too, so a bad
    // byte has to keep a code that CodesToUtf8 can turn back.
    EXPECT_EQ(Hex(back.Text()), r[r.size() - 9]);
    EXPECT_EQ(Utf8CharCount(text.c_str()), std::stoi(r[r.size() - 8]));
    EXPECT_EQ(bad, std::stoi(r[r.size() - 7]));
    const int start = std::stoi(r[r.size() - 6]), count = std::stoi(r[r.size() - 5]);
    Args sub({NewStringThing(&in, text.c_str(), 0), NewDoubleThing(&in, start, 0), NewDoubleThing(&in, count, 0)});
    EXPECT_EQ(Hex(TextOf(in.LookupGlobal("utf8substr")->Call("utf8substr", sub.tab, 1))), r[r.size() - 4])
        << start << " " << count;
    const std::string piece = Unhex(r[r.size() - 3]);
    Args idx({NewStringThing(&in, text.c_str(), 0), NewStringThing(&in, piece.c_str(), 0)});
    // Both searches get the same argument list, so the two calls must leave it unchanged for the
    // comparison to hold.
    KdvHold first(in.LookupGlobal("utf8index")->Call("utf8index", idx.tab, 1));
    KdvHold last(in.LookupGlobal("utf8rindex")->Call("utf8rindex", idx.tab, 1));
    EXPECT_EQ(first->ToDouble(), std::stod(r[r.size() - 2]));
    EXPECT_EQ(last->ToDouble(), std::stod(r[r.size() - 1]));
  }
}

TEST(BuiltinPeer, From1252MatchesTheCodec) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  const auto rows = Peer("cp1252");
  // 255 rows and not 256, because the text is passed as a C string, which a null byte would end.
  ASSERT_EQ(rows.size(), 255u);
  std::string all, want;
  for (const auto& r : rows) {
    const std::string b = Unhex(r[0]);
    char* u = CodePageToUtf8(b.c_str(), 1252);
    EXPECT_EQ(Hex(u), r[1]) << "byte " << r[0];
    std::free(u);
    all += b;
    want += Unhex(r[1]);
  }
  // The bytes are converted once more as a single string, which shows that a byte's result doesn't
  // depend on its neighbours and that the buffer is large enough when one byte becomes several.
  char* u = CodePageToUtf8(all.c_str(), 1252);
  EXPECT_EQ(std::string(u), want);
  std::free(u);
}

TEST(BuiltinPeer, DecomposeMatchesNfdWithLigaturesExpanded) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  const auto rows = Peer("nfd 2000 130");
  ASSERT_EQ(rows.size(), 2000u);
  for (const auto& r : rows) {
    // The result is a malloc buffer that the caller frees. Hex builds its own string from it
    // first, so the comparison is done before the memory goes.
    char* d = Utf8Decompose(Unhex(r[0]).c_str());
    EXPECT_EQ(Hex(d), r[1]) << "text " << r[0];
    std::free(d);
  }
}

// Every approximation row is the 1252 form of NFKD without combining marks,
// except the named deviations: the stroked L, U+3396, the digraph AE spelled
// out, and squared units that keep their superscript.
TEST(BuiltinPeer, Utf8To1252RowsFollowNfkd) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  const std::string file = ::testing::TempDir() + "kdv_rows_" + std::to_string(getpid()) + ".txt";
  {
    // The inner block closes the stream, so the table is completely written before the peer opens
    // it.
    std::ofstream f(file);
    for (int32_t i = 0; i < kUtf8To1252Rows; ++i)
      f << std::hex << Utf8To1252Table[i].code << " " << Hex(Utf8To1252Table[i].text) << "\n";
  }
  const auto rows = Peer("rows " + file);
  std::remove(file.c_str());
  int deviations = 0;
  // Each row that comes back counts as a deviation and must fit one of the three kinds below. No
  // row count is asserted here, so a peer that fails is noticed by the check in Peer.
  for (const auto& r : rows) {
    ASSERT_GE(r.size(), 2u);
    const int c = std::stoi(r[0], nullptr, 16);
    const std::string ours = Unhex(r[1]), nfkd = r.size() > 2 ? Unhex(r[2]) : "";
    std::string spelled = nfkd, plain = ours;
    // Spells the single AE byte out for the comparison: for U+01E2 the peer's \xc6 becomes "AE",
    // which is the table's text. The loop ends because the replacement doesn't contain the byte
    // searched for.
    for (size_t p; (p = spelled.find('\xc6')) != std::string::npos;) spelled.replace(p, 1, "AE");
    for (size_t p; (p = spelled.find('\xe6')) != std::string::npos;) spelled.replace(p, 1, "ae");
    // Goes the other way for squared units: the table's "m\xb2" for U+33A1 becomes "m2", the form
    // NFKD gives.
    for (char& ch : plain) ch = ch == '\xb2' ? '2' : ch == '\xb3' ? '3' : ch;
    const bool named = c == 0x141 || c == 0x142 || c == 0x3396;
    const bool digraph = ours == spelled;
    const bool squared = c >= 0x3380 && c <= 0x33DF && plain == nfkd;
    EXPECT_TRUE(named || digraph || squared) << std::hex << c << " ours " << r[1];
    ++deviations;
  }
  EXPECT_LT(deviations, 20);
}

// Number reading: sscanf's scanner and scanf through the C library give what
// strtod (and strtol, strtoul) read from the same text.
TEST(BuiltinPeer, NumberReadingMatchesStrtod) {
  // A fixed seed, so a failing case comes back on the next run.
  std::mt19937 rng(130);
  std::uniform_real_distribution<double> u(0, 1);
  char dir[] = "/tmp/kdvscanXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string file = std::string(dir) + "/n.txt";
  RecordingHost host;
  for (int i = 0; i < 400; ++i) {
    // Magnitudes run from below 1e-20 up to 1e20, with either sign, so both fixed and exponent
    // forms turn up and the longest text still fits the buffer.
    const double v = (u(rng) < 0.5 ? -1 : 1) * u(rng) * std::pow(10.0, u(rng) * 40 - 20);
    static const char* const forms[] = {"%.17g", "%e", "%.3f", "%g", "%.0f", "%+.5E"};
    char text[128];
    std::snprintf(text, sizeof text, forms[i % 6], v);
    // Every fifth case has a width from 1 to 8. As 5 and 6 share no factor, each number form meets
    // a width in turn; the choice of "f" or "g" follows i % 2 and so stays tied to the form.
    const int width = i % 5 == 4 ? 1 + static_cast<int>(u(rng) * 8) : 0;
    std::string fmt = "%";
    if (width) fmt += std::to_string(width);
    fmt += i % 2 ? "g" : "f";
    // strtod has no width, so the text is cut to the same length first: "%3f" on "-1.25" should
    // read "-1.", which is -1.
    std::string cut = width ? std::string(text).substr(0, static_cast<size_t>(width)) : text;
    // sscanf takes digits, signs, "." and exponents: a "+" leads nowhere.
    const bool leadsWithPlus = text[0] == '+';
    const double want = std::strtod(cut.c_str(), nullptr);
    const std::string script = "//KODRELT t\nx = -99 n = sscanf(\"" + std::string(text) + "\", \"" + fmt +
                               "\", x) Output.DoubleToHex(x)\n";
    const KdvRunResult r = KdvRunText(script, "x.kdv", -1, false, false);
    if (!leadsWithPlus) {
      double got;
      ASSERT_EQ(r.output.size(), 16u) << script;
      // DoubleToHex writes the lowest byte first, so the pairs are joined from the back: 1.0 comes
      // out as 000000000000f03f and is read as 3ff0000000000000. The bits are then copied into a
      // double, as a plain conversion would change the value.
      unsigned long long bits = std::stoull(r.output.substr(14, 2) + r.output.substr(12, 2) + r.output.substr(10, 2) +
                                                r.output.substr(8, 2) + r.output.substr(6, 2) + r.output.substr(4, 2) +
                                                r.output.substr(2, 2) + r.output.substr(0, 2),
                                            nullptr, 16);
      std::memcpy(&got, &bits, 8);
      EXPECT_EQ(got, want) << text << " " << fmt;
    }
    // scanf: the same text in the current input, read by the C library.
    {
      std::ofstream f(file);
      f << "  " << text << "\n";
    }
    const std::string s2 = "//KODRELT t\nopeninp(\"" + file + "\") x = -99 scanf(\"" + fmt + "\", x) Output.DoubleToHex(x)\n";
    const KdvRunResult r2 = KdvRunText(s2, "x.kdv", -1, false, false);
    // Two characters more than above, because the results of openinp and scanf are not assigned
    // and are printed ahead of the 16 digits.
    ASSERT_EQ(r2.output.size(), 18u) << s2;
    unsigned char b[8];
    // Here the bytes go into memory in the order printed, which gives the right double on a
    // little-endian machine.
    for (int k = 0; k < 8; ++k) b[k] = static_cast<unsigned char>(std::stoi(r2.output.substr(2 + 2 * k, 2), nullptr, 16));
    double got2;
    std::memcpy(&got2, b, 8);
    // Where strtod converts nothing (a lone sign), the C library stores nothing.
    char* end = nullptr;
    const double want2 = std::strtod(cut.c_str(), &end);
    // strtod returns 0 both for "0" and for no number at all; only the end pointer tells them
    // apart. With nothing converted x keeps its -99 and the printed count is 0, hence "10".
    const bool converted = end != cut.c_str();
    EXPECT_EQ(got2, converted ? want2 : -99.0) << text << " " << fmt;
    EXPECT_EQ(r2.output.substr(0, 2), converted ? "11" : "10");
  }
  // Integers: %d against strtol, %x against strtoul, 32 bits.
  for (int i = 0; i < 200; ++i) {
    // The range is plus or minus 2e9, inside 32 bits, so strtol's result isn't cut by the cast.
    // For hex the mask turns a negative value into its 32-bit pattern, -1 into ffffffff, which the
    // casts below turn back into -1.
    const long long v = static_cast<long long>((u(rng) - 0.5) * 4e9);
    char text[64];
    const bool hex = i % 2;
    std::snprintf(text, sizeof text, hex ? "%llx" : "%lld", hex ? static_cast<long long>(v & 0xFFFFFFFF) : v);
    const int32_t want = hex ? static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text, nullptr, 16)))
                             : static_cast<int32_t>(std::strtol(text, nullptr, 10));
    const std::string script = std::string("//KODRELT t\nsscanf(\"") + text + "\", \"" + (hex ? "%x" : "%d") +
                               "\", n) Output.IntToHex(n)\n";
    const KdvRunResult r = KdvRunText(script, "x.kdv", -1, false, false);
    char w[16];
    const uint32_t uw = static_cast<uint32_t>(want);
    // Lowest byte first, as IntToHex prints it: 258 gives 02010000. The "1" compared in front is
    // the count that sscanf returns and the script prints.
    std::snprintf(w, sizeof w, "%02x%02x%02x%02x", uw & 0xFF, (uw >> 8) & 0xFF, (uw >> 16) & 0xFF, uw >> 24);
    EXPECT_EQ(r.output, std::string("1") + w) << text;
  }
  // The file has to go first, since rmdir removes only an empty folder.
  std::remove(file.c_str());
  rmdir(dir);
  EXPECT_TRUE(host.texts.empty());
}

// The natural cubic spline through random knots against scipy's
// CubicSpline(bc_type='natural') at random points and at the inner knots.
TEST(BuiltinPeer, SplineInterpolatorMatchesScipyNaturalSpline) {
  if (!HavePeer()) GTEST_SKIP() << "no python3";
  KdvInterp in(nullptr, true);
  const auto rows = Peer("spline 40 7");
  ASSERT_EQ(rows.size(), 40u);
  for (const auto& r : rows) {
    // k walks through a row that carries its own lengths: n, then n x values, n y values, m, m
    // query points and m expected results. With n = 3 and m = 2 that is 12 words, so the order of
    // these loops is the format.
    size_t k = 0;
    const int n = std::stoi(r[k++]);
    SplineInterpolatorThing s(&in, 1);
    std::vector<double> xs(n), ys(n);
    for (int i = 0; i < n; ++i) xs[i] = std::stod(r[k++]);
    for (int i = 0; i < n; ++i) ys[i] = std::stod(r[k++]);
    for (int i = 0; i < n; ++i) s.Add(xs[i], ys[i]);
    const int m = std::stoi(r[k++]);
    std::vector<double> qs(m);
    for (int i = 0; i < m; ++i) qs[i] = std::stod(r[k++]);
    for (int i = 0; i < m; ++i) EXPECT_NEAR(s.Interpolate(qs[i]), std::stod(r[k++]), 1e-12) << qs[i];
  }
}

// Inverting monotonic curves, rising and falling, gives back x.
TEST(BuiltinPeer, SplineInterpolatorInvertRecoversX) {
  // The slope of x + 0.3 sin x is at least 0.7, so the curve rises all the way, and falls with
  // sign -1. Without that several x could share one y and Invert would have no single answer.
  KdvInterp in(nullptr, true);
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> step(0.1, 0.6), u(0, 1);
  for (double sign : {1.0, -1.0}) {
    SplineInterpolatorThing s(&in, 1);
    double x = -2;
    std::vector<double> xs;
    for (int i = 0; i < 20; ++i, x += step(rng)) {
      xs.push_back(x);
      s.Add(x, sign * (x + 0.3 * std::sin(x)));
    }
    for (int i = 0; i < 200; ++i) {
      // Points are drawn between the first and last knot, so nothing is extrapolated. The y comes
      // from the spline itself, so the tolerance measures only the inversion and not how well the
      // spline follows the sine.
      const double want = xs.front() + u(rng) * (xs.back() - xs.front());
      EXPECT_NEAR(s.Invert(s.Interpolate(want)), want, 1e-9) << sign;
    }
  }
}

}  // namespace
