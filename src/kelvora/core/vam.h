#pragma once
// The control output: four numbers per processed frame as one 16-byte UDP datagram
// (little-endian 32-bit floats: position, move, speed envelope, rate) to the receiver.

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "kelvora/platform/udp_socket.h"

namespace kelvora::core {

// VAM_PORT read the way the program reads it: a decimal integer with an optional sign and
// surrounding white space. Throws std::invalid_argument otherwise. A value beyond the range
// of long long saturates (it is no valid port either way).
long long parse_port(std::string_view text);

// The datagram for four values; none when a finite value is too large for a 32-bit float.
std::optional<std::array<std::uint8_t, 16>> pack_datagram(double pos_global, double pos_move,
                                                          double speed, double rate);

class VamClient {
  public:
    // Turns a host (a name or a dotted address) into an IPv4 address in host byte order; none
    // when it does not resolve. Tests pass their own so that no name is looked up on the network.
    using HostLookup = std::function<std::optional<std::uint32_t>(const std::string&)>;

    // host: the argument when non-empty, else VAM_HOST when set, else "127.0.0.1".
    // port: the argument when non-zero, else VAM_PORT (default "7000"), parsed by parse_port.
    // Throws when VAM_PORT is no integer or the socket cannot be created.
    explicit VamClient(std::optional<std::string> host = std::nullopt,
                       std::optional<long long> port = std::nullopt, bool non_blocking = true,
                       const HostLookup& lookup = platform::resolve_ipv4);
    ~VamClient();
    VamClient(const VamClient&) = delete;
    VamClient& operator=(const VamClient&) = delete;

    // Never fails towards the caller: any error drops the datagram without a word.
    void send(double pos_global, double pos_move, double speed, double rate) noexcept;
    // Idempotent; a send after it is dropped.
    void close() noexcept;

    const std::pair<std::string, long long> addr;

  private:
    // Where datagrams go; none when the host does not resolve or the port is out of range.
    std::optional<std::pair<std::uint32_t, std::uint16_t>> _dest;
    // send (worker thread) and close (GUI thread) are serialised on this.
    std::mutex _mutex;
    platform::UdpSocket sock;
};

}  // namespace kelvora::core
