#include "kelvora/core/vam.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "kelvora/core/value_text.h"

namespace kelvora::core {
namespace {

std::string env_or(const char* name, std::optional<std::string> fallback) {
    // A set but empty variable still wins over the fallback.
    const char* v = std::getenv(name);
    if (v)
        return v;
    return fallback.value_or("");
}

std::string resolve_host(const std::optional<std::string>& host) {
    // The argument is used only when given and non-empty.
    if (host && !host->empty())
        return *host;
    return env_or("VAM_HOST", std::string("127.0.0.1"));
}

long long resolve_port(std::optional<long long> port) {
    // A port of 0 counts as unset. A non-integer VAM_PORT throws std::invalid_argument from
    // parse_port.
    if (port && *port != 0)
        return *port;
    return parse_port(env_or("VAM_PORT", std::string("7000")));
}

// A double rounds to +-inf as a float from here on (half an ulp above FLT_MAX).
constexpr double kFloatOverflow = static_cast<double>(FLT_MAX) + 0x1p103;

}  // namespace

long long parse_port(std::string_view text) {
    // A valid integer out of range still builds the client (its datagrams are dropped).
    const auto parsed = text::parse_int(text);
    if (!parsed)
        throw std::invalid_argument("VAM_PORT is not an integer: '" + std::string(text) + "'");
    // A saturated or out-of-range value is returned as it is: "70000" gives 70000, and the
    // constructor then keeps no destination.
    return parsed->value;
}

std::optional<std::array<std::uint8_t, 16>> pack_datagram(double pos_global, double pos_move,
                                                          double speed, double rate) {
    const double values[4] = {pos_global, pos_move, speed, rate};
    std::array<std::uint8_t, 16> out{};
    for (int i = 0; i < 4; ++i) {
        const double d = values[i];
        // Only finite values from FLT_MAX plus half an ulp upward are refused (1e39 gives
        // nothing). NaN and infinities pass through as float NaN and infinities.
        if (std::isfinite(d) && std::abs(d) >= kFloatOverflow)
            return std::nullopt;
        const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(d));
        // The low byte goes first, so each float is written little-endian whatever the host's byte
        // order.
        for (int k = 0; k < 4; ++k)
            out[4 * i + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    }
    return out;
}

VamClient::VamClient(std::optional<std::string> host, std::optional<long long> port,
                     bool non_blocking, const HostLookup& lookup)
    : addr(resolve_host(host), resolve_port(port)) {
    // An empty VAM_HOST addresses this machine; names are resolved once, here.
    const std::string& h = addr.first.empty() ? std::string("127.0.0.1") : addr.first;
    const auto ip = lookup(h);
    // Without an address, or with a port outside 0 to 65535, _dest stays empty and every send
    // returns without sending.
    if (ip && addr.second >= 0 && addr.second <= 65535)
        _dest.emplace(*ip, static_cast<std::uint16_t>(addr.second));
    if (non_blocking)
        sock.set_non_blocking();
}

VamClient::~VamClient() {
    close();
}

void VamClient::send(double pos_global, double pos_move, double speed, double rate) noexcept {
    const auto bytes = pack_datagram(pos_global, pos_move, speed, rate);
    // Packing and the destination check happen before the lock, so a skipped datagram never waits
    // on the mutex.
    if (!bytes || !_dest)
        return;
    std::lock_guard lock(_mutex);
    sock.send_to(_dest->first, _dest->second, bytes->data(), bytes->size());
}

void VamClient::close() noexcept {
    // Holding the same mutex as send means the socket is not closed while a datagram is being
    // sent. The destructor also ends here.
    std::lock_guard lock(_mutex);
    sock.close();
}

}  // namespace kelvora::core
