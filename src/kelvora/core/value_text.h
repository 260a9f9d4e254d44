#pragma once
// The one text form of values in log and progress lines: flags as True/False, a missing value
// as None, doubles in the shortest form that reads back as the same double (always with a
// point or an exponent), tuples as "(a, b, c)". Locale-independent throughout.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvora::text {

std::string show(bool v);
std::string show(double v);
std::string show(float v) = delete;  // widen explicitly: the float's own shortest form differs
std::string show(int v);
std::string show(long v);
std::string show(long long v);
std::string show(unsigned v);
std::string show(unsigned long v);
std::string show(unsigned long long v);
// In single quotes, or in double quotes when the text holds single ones but no double ones;
// backslashes, the other quote, line ends, tabs and control characters escaped.
std::string show(std::string_view s);
std::string show(const char* s);

template <typename T>
std::string show(const std::optional<T>& v) {
    return v ? show(*v) : std::string("None");
}

inline std::string show(std::nullopt_t) {
    return "None";
}

// "(a, b, c)" from already formatted parts; a one-element tuple gets its trailing comma.
std::string tuple_text(const std::vector<std::string>& parts);

template <typename T, std::size_t N>
std::string show(const std::array<T, N>& a) {
    std::vector<std::string> parts;
    parts.reserve(N);
    for (const auto& v : a)
        parts.push_back(show(v));
    return tuple_text(parts);
}

// "[a, b]", each element in its own text form (texts quoted).
template <typename T>
std::string show(const std::vector<T>& v) {
    std::string out = "[";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i)
            out += ", ";
        out += show(v[i]);
    }
    return out + "]";
}

// x rounded to `ndigits` decimals, half to even on the exact binary value of x (the double
// nearest 2.675 lies just below it and gives 2.67), as the double nearest to that decimal.
double round_to(double x, int ndigits);

// A base-10 integer as environment values write it: optional surrounding white space, one
// optional leading sign, digits. Nothing for any other text. Digits beyond the range of long
// long give LLONG_MAX or LLONG_MIN with `saturated` set.
struct IntText {
    long long value;
    bool saturated;
};
std::optional<IntText> parse_int(std::string_view text);

// Fixed-point text with `decimals` places, correctly rounded ("%.2f"); `plus` adds "+" to
// non-negative values ("%+.2f"). "nan"/"inf" keep their sign rules ("+nan", "-inf").
std::string fixed(double x, int decimals, bool plus = false);

// x rounded to the nearest integer, half to even (2.5 gives 2, -1.5 gives -2).
long long round_half_even(double x);

// Floored modulo: the result has the sign of the divisor (never negative for m > 0).
double floor_mod(double a, double m);

}  // namespace kelvora::text
