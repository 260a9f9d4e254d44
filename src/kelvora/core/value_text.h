#pragma once
// Values embedded in log and progress lines, written the way the system's texts expect:
// flags as True/False, a missing value as None, doubles in the shortest form that reads back
// as the same double (always with a point or an exponent), tuples as "(a, b, c)".
// Locale-independent throughout.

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
std::string show(std::string_view s);  // quoted, as a list element shows a string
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

// "[a, b]" with every element in its show form.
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

// The number of a round(x, ndigits): the nearest double to x rounded to `ndigits` decimals,
// ties to even on the exact binary value.
double round_to(double x, int ndigits);

// A base-10 integer as environment values write it: optional surrounding white space, one
// optional leading sign, digits. None for any other text. Digits beyond the range of long
// long give LLONG_MAX or LLONG_MIN with `saturated` set.
struct IntText {
    long long value;
    bool saturated;
};
std::optional<IntText> parse_int(std::string_view text);

// Fixed-point text with `decimals` places, correctly rounded ("%.2f"); `plus` adds "+" to
// non-negative values ("%+.2f"). "nan"/"inf" keep their sign rules ("+nan", "-inf").
std::string fixed(double x, int decimals, bool plus = false);

// Round half to even to an integer (round(x) of a double).
long long round_half_even(double x);

// Floored modulo: the result has the sign of the divisor (never negative for m > 0).
double py_mod(double a, double m);

}  // namespace kelvora::text
