/*
 * Evaluates arithmetic text by recursive descent, with all methods advancing one shared position.
 * Evaluate handles a whole expression, Product gathers the operand of a sum, and Term, Pow and
 * MulDiv take the tighter parts; Term calls Evaluate again for parentheses. The error flag is
 * never cleared, so it is tested after nested calls, and each text needs a fresh evaluator.
 */
#include "uikit/express.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Created on first use and kept for the life of the program. Under a locale with a decimal comma,
// plain strtod would stop at the point and read 1.5 as 1.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

}  // namespace

double ParseDecimal(const char* begin, const char* end) {
  const std::string text(begin, end);  // no fixed buffer: any length
  const locale_t loc = CLocale();
  if (loc) return strtod_l(text.c_str(), nullptr, loc);
  return std::strtod(text.c_str(), nullptr);
}

void ExprEval::SkipBlanks() {
  while (*pos == ' ' || *pos == '\t') ++pos;
}

double ExprEval::Term() {
  SkipBlanks();
  if (*pos == '(') {
    ++pos;
    // The nested call stops in front of ")", which is consumed here; when it is missing, the value
    // is still returned but the error is set.
    const double v = Evaluate();
    SkipBlanks();
    if (*pos == ')')
      ++pos;
    else
      error = 1;
    return v;
  }
  // The sign belongs to the number, ahead of any power: -2^2 is (-2)^2 = 4, and 2^-1 is accepted
  // as 0.5.
  bool negative = false;
  if (*pos == '+') {
    ++pos;
  } else if (*pos == '-') {
    ++pos;
    negative = true;
  }
  SkipBlanks();
  if (*pos == '@') {
    ++pos;
    return negative ? -previous : previous;
  }
  const char* start = pos;
  const char* p = pos;
  int32_t digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  if (digits == 0) {
    error = 1;
    return 0;
  }
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    if (!IsDigit(*q)) {
      pos = q;
      error = 1;
      return 0;
    }
    while (IsDigit(*q)) ++q;
    p = q;
  }
  pos = p;
  const double v = ParseDecimal(start, p);
  return negative ? -v : v;
}

double ExprEval::Pow(double x) {
  if (*pos != '^') return x;
  // Each turn raises the result so far, so 2^3^2 is 8^2 = 64, not 2^9 = 512.
  for (;;) {
    ++pos;
    const double p = Term();
    if (error) return previous;
    x = std::pow(x, p);
    // Catches overflow as well as undefined powers such as (-8)^0.5.
    if (std::isinf(x) || std::isnan(x)) {
      error = 1;
      return previous;
    }
    SkipBlanks();
    if (*pos != '^') break;
  }
  return x;
}

double ExprEval::MulDiv(double x) {
  while (*pos == '*' || *pos == '/') {
    const char op = *pos++;
    double a = Term();
    if (error) return previous;
    SkipBlanks();
    // A power is applied to the right operand first, so 2*3^2 is 2 * 9 = 18.
    if (*pos == '^') {
      a = Pow(a);
      if (error) return previous;
    }
    if (op == '*') {
      x *= a;
    } else {
      if (a == 0) {
        error = 1;
        return previous;
      }
      x /= a;
    }
    SkipBlanks();
  }
  return x;
}

double ExprEval::Product() {
  double a = Term();
  if (error) return a;
  SkipBlanks();
  if (*pos == '^') {
    a = Pow(a);
    if (error) return a;
  }
  // A power may be followed by "*" or "/" parts of the same operand.
  if (*pos == '*' || *pos == '/') a = MulDiv(a);
  return a;
}

double ExprEval::Evaluate() {
  SkipBlanks();
  if (*pos == 0 || *pos == ')') {
    error = 1;
    return previous;
  }
  double result = Term();
  if (error) return previous;
  for (;;) {
    SkipBlanks();
    const char c = *pos;
    if (c == 0 || c == ')') return result;
    if (c == '+' || c == '-') {
      while (*pos == '+' || *pos == '-') {
        const char op = *pos++;
        const double a = Product();
        // The break leaves only the inner loop; parsing resumes where the operand stopped. With
        // previous value 3, the text 5+ ends here with 3 and the error set.
        if (error) {
          result = previous;
          break;
        }
        result = op == '+' ? result + a : result - a;
        SkipBlanks();
      }
    } else if (c == '*' || c == '/') {
      result = MulDiv(result);
    } else if (c == '^') {
      result = Pow(result);
    } else {
      error = 1;
      return previous;
    }
  }
}

double EvaluateExpression(const char* text, double previous, int32_t* error) {
  // A null text is treated as empty, which yields the previous value and an error.
  ExprEval e(text ? text : "", previous);
  const double v = e.Evaluate();
  if (error) *error = e.error;
  return v;
}
