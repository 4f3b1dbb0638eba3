// The small arithmetic language of numeric entry fields: numbers, "@" for the
// previous value, + - * / ^ (left-associative), parentheses and signs bound
// to a number or "@". Computes while it parses. After an error the caller
// still gets a value: the previous value, or the result of recovering from
// the faulty part (see Evaluate).
#pragma once

#include <cstdint>

class ExprEval {
 public:
  ExprEval(const char* text, double previous) : pos(text), previous(previous) {}

  // Parses an expression at the current position and stops, without
  // consuming it, at the end of the text or at ")". An error in the first
  // term or at the top level answers the previous value; an error in an
  // operand of "+" or "-" replaces the sum so far by the previous value and
  // goes on; an error inside "*", "/" or "^" parts makes that part the
  // previous value.
  double Evaluate();
  // "(" expression ")" or an optionally signed number or "@".
  double Term();
  // Applies the "*" and "/" parts that follow to the left operand x.
  double MulDiv(double x);
  // Applies the "^" parts that follow to the base x.
  double Pow(double x);

  const char* pos;   // the text position, zero-terminated text
  double previous;   // what "@" stands for
  int32_t error = 0; // set once, stays set

 private:
  void SkipBlanks();
  // The operand of "+" or "-": a term with its "^", "*" and "/" parts.
  double Product();
};

// Evaluates a whole text; error receives 1 when the text had an error.
double EvaluateExpression(const char* text, double previous, int32_t* error);

// Reads a decimal number (digits, optional point and digits, optional
// exponent) of any length in the C locale, whatever the program's locale.
double ParseDecimal(const char* begin, const char* end);
