// VamClient over the Winsock socket, received on 127.0.0.1 by a receiver in the same test.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kelvora/core/vam.h"
#include "windows/win_env.h"

using kelvora::core::VamClient;
using kelvora::testing::ScopedWideEnv;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Holds one UDP socket bound to the loopback address on a port the system picks. The constructor
// throws on any failed setup step, and the destructor closes the socket and ends Winsock.
class WinsockReceiver {
  public:
    WinsockReceiver() {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("WSAStartup");
        _socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (_socket == INVALID_SOCKET)
            throw std::runtime_error("socket");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(_socket, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("bind");
        // The address was bound with port 0, so getsockname reads back the port actually assigned,
        // in network byte order.
        int len = sizeof a;
        ::getsockname(_socket, reinterpret_cast<sockaddr*>(&a), &len);
        _port = ntohs(a.sin_port);
    }
    ~WinsockReceiver() {
        ::closesocket(_socket);
        ::WSACleanup();
    }
    WinsockReceiver(const WinsockReceiver&) = delete;
    WinsockReceiver& operator=(const WinsockReceiver&) = delete;

    int port() const { return _port; }

    // Waits up to timeout_s seconds for one datagram and returns its bytes, or none on timeout or
    // error. For example, 0.2 gives tv{0, 200000} and 5.0 gives tv{5, 0}.
    std::optional<Bytes> receive(double timeout_s) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(_socket, &readable);
        timeval tv{static_cast<long>(timeout_s), static_cast<long>(timeout_s * 1e6) % 1000000};
        // Winsock ignores select's first argument; a result of 0 means the wait timed out.
        if (::select(0, &readable, nullptr, nullptr, &tv) <= 0)
            return std::nullopt;
        // The buffer is large enough for the largest UDP datagram, and it is then trimmed to the
        // received length.
        Bytes buf(65536);
        const int n =
            ::recv(_socket, reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()), 0);
        if (n < 0)
            return std::nullopt;
        buf.resize(static_cast<std::size_t>(n));
        return buf;
    }

  private:
    SOCKET _socket = INVALID_SOCKET;
    int _port = 0;
};

}  // namespace

// Each send arrives as its own datagram, in order, and is compared byte for byte.
TEST(WinVamClient, TheExactSixteenBytesReachALoopbackReceiver) {
    WinsockReceiver rx;
    VamClient client("127.0.0.1", rx.port());
    client.send(0.25, -0.5, 3.0, 1.25);
    client.send(-1.5, 0.0, 15.0, 0.1);
    const Bytes first = {0x00, 0x00, 0x80, 0x3E, 0x00, 0x00, 0x00, 0xBF,
                         0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0xA0, 0x3F};
    const Bytes second = {0x00, 0x00, 0xC0, 0xBF, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x70, 0x41, 0xCD, 0xCC, 0xCC, 0x3D};
    EXPECT_EQ(rx.receive(5.0), first);
    EXPECT_EQ(rx.receive(5.0), second);
}

TEST(WinVamClient, PortFromTheEnvironmentAndNothingAfterClose) {
    WinsockReceiver rx;
    const ScopedWideEnv host(L"VAM_HOST", std::nullopt);
    const ScopedWideEnv port(L"VAM_PORT", std::to_wstring(rx.port()));
    VamClient client;
    EXPECT_EQ(client.addr, (std::pair<std::string, long long>("127.0.0.1", rx.port())));
    client.send(1.0, 0.0, 0.0, 1.0);
    ASSERT_TRUE(rx.receive(5.0));
    client.close();
    client.send(1.0, 0.0, 0.0, 1.0);  // dropped without a word
    // The short wait times out because close stops later sends.
    EXPECT_FALSE(rx.receive(0.2));
}

TEST(WinVamClient, UndeliverableDatagramsAreDroppedWithoutAWord) {
    // A port outside 0..65535 is accepted and its datagrams dropped; so are values too large
    // for a float.
    WinsockReceiver rx;
    // The port is beyond 16 bits, yet neither construction nor send throws.
    VamClient out_of_range("127.0.0.1", 70000);
    EXPECT_NO_THROW(out_of_range.send(0.0, 0.0, 0.0, 1.0));
    VamClient client("127.0.0.1", rx.port());
    // The value exceeds float range, so nothing arrives within the wait.
    client.send(1e300, 0.0, 0.0, 1.0);
    EXPECT_FALSE(rx.receive(0.2));
}
