#pragma once

#include <string>

namespace velmo {

// Rounds `value` to `digits` decimals (0..6) and gives it as text with exactly that many
// decimals and "." as the separator, whatever the locale.
//
// The decision rests on the first dropped decimal digit as the value's decimal text shows it,
// not on the exact binary value: value · 10^(digits+1) is printed with 15 significant digits in
// plain notation, the digit before the point is the decision digit, and
//   mode 0 (切捨) keeps the kept digits,
//   mode 1 (四捨) raises the last kept digit when the decision digit is 5 or more,
//   mode 2 (切上) raises it when the decision digit is not 0;
// any other mode behaves as mode 0. So 2.675 with 2 digits in mode 1 gives "2.68", and
// 1.2301 with 2 digits in mode 2 gives "1.23" (only the first dropped digit counts).
//
// Negative values: the magnitude is rounded and the sign kept ("-1.24" for −1.235, mode 1);
// a result that rounds to zero carries no sign.
// Values whose scaled form has more than 15 digits before the point: the decision digit is
// taken from the value printed with as many significant digits as its integer part needs, so
// it is never a padding zero of the 15-digit print.
// Throws std::invalid_argument for digits outside 0..6 and std::domain_error for a value that
// is not finite, so that neither reaches a drawing.
std::string RoundToText(int digits, int mode, double value);

// `value` in fixed notation with exactly `decimals` decimals ("%.*f"), "." whatever the locale.
std::string FormatFixed(double value, int decimals);

}  // namespace velmo
