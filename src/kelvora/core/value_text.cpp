/*
 * Formats values for log and progress lines and reads integers from text. Booleans, integers,
 * doubles and strings each have a show overload, and tuple_text joins parts that are already
 * formatted. The other helpers do decimal rounding, fixed-point text, half-to-even rounding to an
 * integer and floored modulo. Doubles go through std::to_chars and std::from_chars, so no result
 * depends on the locale.
 */
#include "kelvora/core/value_text.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace kelvora::text {

std::string show(bool v) {
    return v ? "True" : "False";
}

std::string show(int v) {
    return std::to_string(v);
}
std::string show(long v) {
    return std::to_string(v);
}
std::string show(long long v) {
    return std::to_string(v);
}
std::string show(unsigned v) {
    return std::to_string(v);
}
std::string show(unsigned long v) {
    return std::to_string(v);
}
std::string show(unsigned long long v) {
    return std::to_string(v);
}

std::string show(double v) {
    if (std::isnan(v))
        return "nan";
    if (std::isinf(v))
        return v > 0 ? "inf" : "-inf";

    // Shortest round-trip digits, laid out positionally for 1e-4 <= |v| < 1e16 ("120.0",
    // "0.0001") and in exponent form with at least two exponent digits otherwise ("1e-05").
    char buf[64];
    // Scientific form without a precision gives the shortest digits that read back as the same
    // double: 120.0 gives "1.2e+02", so the digits are "12", exp is 2 and decpt is 3.
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    bool neg = false;
    if (!sci.empty() && sci.front() == '-') {
        neg = true;
        sci.remove_prefix(1);
    }
    const auto epos = sci.find('e');
    std::string_view mant = sci.substr(0, epos);
    // The exponent text keeps its sign, as in "+02" or "-05", and atoi reads both.
    const int exp = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    std::string digits;
    for (char c : mant)
        if (c != '.')
            digits += c;
    const int ndig = static_cast<int>(digits.size());
    const int decpt = exp + 1;  // position of the decimal point relative to the digits

    std::string out = neg ? "-" : "";
    if (decpt > -4 && decpt <= 16) {
        // 0.0001 gives digits "1", exp -4 and decpt -3, so three zeros follow "0." and the result
        // is "0.0001".
        if (decpt <= 0) {
            out += "0.";
            out.append(static_cast<std::size_t>(-decpt), '0');
            out += digits;
        } else if (decpt >= ndig) {
            out += digits;
            out.append(static_cast<std::size_t>(decpt - ndig), '0');
            out += ".0";
        } else {
            out += digits.substr(0, static_cast<std::size_t>(decpt));
            out += '.';
            out += digits.substr(static_cast<std::size_t>(decpt));
        }
        return out;
    }
    // 1e-05 gives "1e-05", and 1.5e20 gives "1.5e+20". Exponents below 10 are padded to two
    // digits.
    out += digits.substr(0, 1);
    if (ndig > 1) {
        out += '.';
        out += digits.substr(1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    const int aexp = std::abs(exp);
    if (aexp < 10)
        out += '0';
    out += std::to_string(aexp);
    return out;
}

std::string show(std::string_view s) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    // "it's" is put in double quotes. A text holding both kinds of quote gets single quotes, and
    // its single quotes are escaped.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out(1, quote);
    for (unsigned char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c == static_cast<unsigned char>(quote)) {
                    out += '\\';
                    out += static_cast<char>(c);
                } else if (c < 0x20 || c == 0x7f) {
                    static const char* hex = "0123456789abcdef";
                    out += "\\x";
                    out += hex[c >> 4];
                    out += hex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += quote;
    return out;
}

std::string show(const char* s) {
    return show(std::string_view(s));
}

std::string tuple_text(const std::vector<std::string>& parts) {
    std::string out = "(";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += ", ";
        out += parts[i];
    }
    // One part gives "(a,)" and no parts give "()".
    if (parts.size() == 1)
        out += ',';
    return out + ")";
}

std::optional<IntText> parse_int(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // A text that is blank or only a sign gives nothing.
    if (s.empty())
        return std::nullopt;
    unsigned long long magnitude = 0;
    bool saturated = false;
    // Once saturated, the loop still checks every character, so "99999999999999999999x" gives
    // nothing rather than a saturated value.
    for (char c : s) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<unsigned long long>(c - '0');
        // Tested before the multiplication, which could otherwise wrap.
        if (saturated || magnitude > (static_cast<unsigned long long>(LLONG_MAX) - digit) / 10)
            saturated = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (saturated)
        return IntText{negative ? LLONG_MIN : LLONG_MAX, true};
    const auto value = static_cast<long long>(magnitude);
    return IntText{negative ? -value : value, false};
}

double round_to(double x, int ndigits) {
    if (!std::isfinite(x))
        return x;
    char buf[400];
    // Fixed form with a precision rounds the exact binary value, and from_chars reads back the
    // nearest double. For example 0.125 to 2 digits gives "0.12", which reads back as 0.12.
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, ndigits);
    double out = 0.0;
    std::from_chars(buf, res.ptr, out);
    // A negative value that rounds to zero stays negative: -0.04 gives -0.0.
    return out == 0.0 ? std::copysign(0.0, x) : out;
}

std::string fixed(double x, int decimals, bool plus) {
    std::string out;
    if (std::isnan(x)) {
        out = "nan";
    } else if (std::isinf(x)) {
        out = x > 0 ? "inf" : "-inf";
    } else {
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed, decimals);
        out.assign(buf, res.ptr);
    }
    // The sign test is on the text, so "nan" becomes "+nan", while -0.001 at 2 decimals prints
    // "-0.00" and gets no plus.
    if (plus && out.front() != '-')
        out.insert(out.begin(), '+');
    return out;
}

long long round_half_even(double x) {
    // nearbyint follows the current rounding mode, which is round-to-nearest-even by default.
    return static_cast<long long>(std::nearbyint(x));
}

double floor_mod(double a, double m) {
    double r = std::fmod(a, m);
    // fmod takes the sign of a. When that differs from the sign of m, adding m moves the result
    // into range: floor_mod(-1, 3) turns -1 into 2, and floor_mod(1, -3) gives -2.
    if (r != 0.0 && ((r < 0) != (m < 0)))
        r += m;
    // A zero remainder takes the divisor's sign: floor_mod(-3, 3) gives +0.0, not the -0.0 that
    // fmod returns.
    if (r == 0.0)
        r = std::copysign(0.0, m);
    return r;
}

}  // namespace kelvora::text
