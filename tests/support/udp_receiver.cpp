/*
 * Wraps an IPv4 UDP socket bound to loopback. receive polls for one datagram within a timeout,
 * drain repeats zero-timeout receives until the queue is empty, and decode_floats reads 32-bit
 * little-endian floats.
 */
#include "support/udp_receiver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace kelvora::testing {

UdpReceiver::UdpReceiver(int port) {
    _fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (_fd < 0)
        throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::bind(_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int error = errno;
        ::close(_fd);
        throw std::system_error(error, std::generic_category(), "bind");
    }
    socklen_t len = sizeof a;
    ::getsockname(_fd, reinterpret_cast<sockaddr*>(&a), &len);
    // Reads back the bound port, which differs from `port` when 0 asked the system to choose one.
    _port = ntohs(a.sin_port);
}

UdpReceiver::~UdpReceiver() {
    ::close(_fd);
}

std::optional<std::vector<std::uint8_t>> UdpReceiver::receive(double timeout_s) {
    pollfd p{_fd, POLLIN, 0};
    // The timeout is truncated to whole milliseconds, and 0 makes poll return at once; a poll
    // error also counts as nothing received.
    if (::poll(&p, 1, static_cast<int>(timeout_s * 1000)) <= 0)
        return std::nullopt;
    // 65536 bytes covers the largest UDP payload, so no datagram is cut short.
    std::vector<std::uint8_t> buf(65536);
    const auto n = ::recv(_fd, buf.data(), buf.size(), 0);
    if (n < 0)
        return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    return buf;
}

std::vector<std::vector<std::uint8_t>> UdpReceiver::drain() {
    std::vector<std::vector<std::uint8_t>> out;
    while (auto d = receive(0.0))
        out.push_back(std::move(*d));
    return out;
}

std::vector<float> decode_floats(const std::vector<std::uint8_t>& bytes) {
    std::vector<float> out;
    // Trailing bytes past a multiple of four are ignored, so both 16 and 18 bytes give four
    // floats.
    for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        const std::uint32_t bits = bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) |
                                   (static_cast<std::uint32_t>(bytes[i + 3]) << 24);
        out.push_back(std::bit_cast<float>(bits));
    }
    return out;
}

}  // namespace kelvora::testing
