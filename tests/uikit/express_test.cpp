// Entry expressions: a table of cases with their error recovery, thousands of
// random expressions against their Python twins (express_gen.py), and random
// bytes, which must end with a flag and a value and read nothing past the text.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "uikit/express.h"
#include "support/testpaths.h"

namespace {

struct Case {
  const char* text;
  double previous;
  double value;
  int32_t error;
};

TEST(ExpressTest, CasesAndErrorRecovery) {
  const double kPi = 3.141592653589793;
  const Case cases[] = {
      {"1+2*3", 0, 7, 0},
      {"2*3+1", 0, 7, 0},
      {"2^3*4", 0, 32, 0},
      {"1+2^3^2", 0, 65, 0},
      {"2^3^2", 0, 64, 0},                 // left-associative
      {"1+2^2*3", 0, 13, 0},               // a power's "*" parts stay in its operand
      {"8-2^2/4+1", 0, 8, 0},
      {"-@", 5, -5, 0},
      {"(@)", 5, 5, 0},
      {"@*2", 1.25, 2.5, 0},
      {"@+0.5", 1, 1.5, 0},
      {"2^0.5", 0, std::sqrt(2.0), 0},
      {"-2^2", 0, 4, 0},                   // the sign belongs to the number
      {"2^-1", 0, 0.5, 0},
      {"1 - -@", 3, 4, 0},
      {"@/2", kPi / 2 * 180 / kPi, 45, 0},
      {" \t12 \t", 0, 12, 0},
      {"1e3", 0, 1000, 0},
      {"1E+3", 0, 1000, 0},
      {"2.5e-1", 0, 0.25, 0},
      {".5", 0, 0.5, 0},
      {"5.", 0, 5, 0},
      {"((1+2)*(3+4))", 0, 21, 0},
      {"2)", 9, 2, 0},                     // ")" ends the expression
      {"1e", 9, 9, 1},                     // exponent without a digit
      {"1e+", 9, 9, 1},
      {".", 9, 9, 1},                      // a lone point is no number
      {"5/0", 9, 9, 1},
      {"5/-0", 9, 9, 1},
      {"10^400", 9, 9, 1},                 // overflow
      {"(-8)^0.5", 9, 9, 1},               // not a number
      {"-8^0.5", 9, 9, 1},
      {"0^-1", 9, 9, 1},
      {"-(2)", 9, 9, 1},                   // no sign before a parenthesis
      {"--2", 9, 9, 1},
      {"", 9, 9, 1},
      {"   ", 9, 9, 1},
      {")", 9, 9, 1},
      {"()", 9, 9, 1},
      {"(1+2", 9, 9, 1},                   // missing ")"
      {"abc", 9, 9, 1},
      {"1+x", 9, 9, 1},
      {"2*3x", 9, 9, 1},
      {"2+5/0+1", 9, 9, 1},                // "+" operand fails: the sum restarts from @
      {"2*(5/0)", 9, 9, 1},
      {"1+(2*0^-1)", 9, 9, 1},
      {"3 4", 9, 9, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.text + "\"");
    int32_t error = -1;
    const double v = EvaluateExpression(c.text, c.previous, &error);
    EXPECT_EQ(error, c.error);
    EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value)));
  }
}

TEST(ExpressTest, StopsAtClosingParenthesisWithoutConsumingIt) {
  ExprEval e("1+2) * 5", 0);
  EXPECT_EQ(e.Evaluate(), 3);
  EXPECT_EQ(e.error, 0);
  EXPECT_STREQ(e.pos, ") * 5");
}

TEST(ExpressTest, LongNumbersReadWhole) {
  // 400 digits then a point and an exponent that brings it back to 1.5.
  std::string text = "1" + std::string(399, '0') + ".5e-399";
  EXPECT_EQ(EvaluateExpression(text.c_str(), 0, nullptr), 1.0);
  std::string frac = "0." + std::string(300, '0') + "15e301";
  EXPECT_EQ(EvaluateExpression(frac.c_str(), 0, nullptr), 1.5);
}

uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

double FromHexBits(const std::string& hex) {
  // Little-endian byte order as Python's struct '<d' writes it.
  uint64_t b = 0;
  for (int32_t i = 0; i < 8; ++i) b |= std::stoull(hex.substr(i * 2, 2), nullptr, 16) << (8 * i);
  double v;
  std::memcpy(&v, &b, sizeof v);
  return v;
}

TEST(ExpressTest, RandomExpressionsMatchPython) {
  const std::string cmd = std::string("python3 ") + SourceDir() + "/tests/uikit/express_gen.py 5000";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ASSERT_EQ(pclose(p), 0) << "the generator failed";
  std::istringstream lines(out);
  std::string line;
  int32_t count = 0, errors = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string prevHex, text, flag, valueHex;
    std::getline(f, prevHex, '\t');
    std::getline(f, text, '\t');
    std::getline(f, flag, '\t');
    std::getline(f, valueHex, '\t');
    std::string typed;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 't') {
        typed += '\t';
        ++i;
      } else {
        typed += text[i];
      }
    }
    const double prev = FromHexBits(prevHex);
    const double want = FromHexBits(valueHex);
    int32_t error = -1;
    const double got = EvaluateExpression(typed.c_str(), prev, &error);
    ++count;
    errors += error;
    ASSERT_EQ(error, std::stoi(flag)) << typed;
    if (std::isnan(want))
      EXPECT_TRUE(std::isnan(got)) << typed;
    else
      ASSERT_EQ(Bits(got), Bits(want)) << typed << " gave " << got << ", Python " << want;
  }
  EXPECT_EQ(count, 5000);
  EXPECT_GT(errors, 500);
  EXPECT_LT(errors, 4500);
}

TEST(ExpressTest, RandomBytesEndWithAFlag) {
  std::mt19937 rng(77);
  const char alphabet[] = "0123456789+-*/^().eE@ \t";
  for (int32_t i = 0; i < 20000; ++i) {
    const size_t len = rng() % 40;
    // Exactly sized, so a read past the terminating zero is caught by the sanitizer.
    std::unique_ptr<char[]> text(new char[len + 1]);
    for (size_t k = 0; k < len; ++k) {
      const uint32_t r = rng();
      text[k] = (r & 1) ? alphabet[(r >> 1) % (sizeof alphabet - 1)]
                        : static_cast<char>(1 + (r >> 1) % 255);
    }
    text[len] = 0;
    int32_t error = -1;
    const double v = EvaluateExpression(text.get(), 4.5, &error);
    ASSERT_TRUE(error == 0 || error == 1);
    if (error) {
      EXPECT_EQ(v, 4.5) << text.get();
    }
  }
}

}  // namespace
