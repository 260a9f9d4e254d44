/*
 * Exercises the VAM sender. pack_datagram turns four doubles into 16 bytes of little-endian
 * floats, or refuses values beyond float range. parse_port reads a decimal port without range
 * limits. VamClient takes its address from its arguments, then from VAM_HOST and VAM_PORT, then
 * from defaults. The sending tests point a client at a UdpReceiver on the loopback and check what
 * arrives, with LogCapture confirming that dropped or refused datagrams are never logged.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "kelvora/core/vam.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/udp_receiver.h"

using kelvora::core::pack_datagram;
using kelvora::core::parse_port;
using kelvora::core::VamClient;
using kelvora::testing::LogCapture;
using kelvora::testing::UdpReceiver;

using kelvora::testing::ScopedEnv;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr std::uint32_t kLoopback = 0x7f000001;

// A lookup that knows the names of `table` and nothing else; it never asks the network.
VamClient::HostLookup names(std::map<std::string, std::uint32_t> table) {
    // The table is moved into the closure, so the lookup owns its copy after the caller's map is
    // gone; a name missing from it gives nullopt.
    return [table = std::move(table)](const std::string& host) -> std::optional<std::uint32_t> {
        const auto it = table.find(host);
        if (it == table.end())
            return std::nullopt;
        return it->second;
    };
}

// Whether the system refuses datagrams to `port` on the loopback: a connected probe hears the
// port-unreachable answer as ECONNREFUSED.
bool refuses(int port) {
    // Only a connected UDP socket gets the port-unreachable answer to its one-byte send reported
    // as ECONNREFUSED on a later recv; poll waits up to a second for that error to make the socket
    // readable. Every failure on the way, including no answer in time, counts as not refused.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool refused = false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        ::send(fd, "x", 1, 0) == 1) {
        pollfd p{fd, POLLIN, 0};
        char c = 0;
        refused = ::poll(&p, 1, 1000) == 1 && ::recv(fd, &c, 1, 0) < 0 && errno == ECONNREFUSED;
    }
    ::close(fd);
    return refused;
}

}  // namespace

// Each case packs its four arguments in order, four bytes apiece, and compares all 16 bytes, so
// both the field order and the byte order are pinned.
TEST(VamDatagram, FourLittleEndianFloats) {
    const struct {
        double a, b, c, d;
        Bytes bytes;
    } cases[] = {
        {0.5,
         -0.25,
         2.0,
         1.0,
         {0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbe, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x80,
          0x3f}},
        // nearest float, not a truncation
        {0.1,
         0.0,
         0.0,
         0.25,
         {0xcd, 0xcc, 0xcc, 0x3d, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0x80, 0x3e}},
        // not-a-number and infinities are written as such
        {kNan,
         kInf,
         -kInf,
         -0.0,
         {0x00, 0x00, 0xc0, 0x7f, 0x00, 0x00, 0x80, 0x7f, 0x00, 0x00, 0x80, 0xff, 0x00, 0x00, 0x00,
          0x80}},
        // the largest finite float still packs
        {static_cast<double>(std::numeric_limits<float>::max()),
         0.0,
         0.0,
         0.0,
         {0xff, 0xff, 0x7f, 0x7f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto got = pack_datagram(c.a, c.b, c.c, c.d);
        ASSERT_TRUE(got) << c.a;
        EXPECT_EQ(Bytes(got->begin(), got->end()), c.bytes) << c.a;
    }
}

TEST(VamDatagram, FiniteValueBeyondFloatRangeIsNotPacked) {
    // 3.5e38 lies just above the largest float, so the limit is float range itself; each value is
    // tried in both the second and the fourth slot.
    for (double big : {1e39, -1e39, 3.5e38, 1e308}) {
        EXPECT_FALSE(pack_datagram(0.0, big, 0.0, 0.0)) << big;
        EXPECT_FALSE(pack_datagram(0.0, 0.0, 0.0, big)) << big;
    }
}

TEST(VamPort, ParsedAsADecimalInteger) {
    const struct {
        const char* text;
        long long port;
    } ok[] = {{"7000", 7000},
              {"7001", 7001},
              {" +7001\n", 7001},
              {"-5", -5},
              {"070", 70},
              {"70000", 70000},
              {"99999999999999999999", LLONG_MAX},
              {"20000000000000000000", LLONG_MAX},
              {"-99999999999999999999", LLONG_MIN}};
    // Surrounding whitespace and a leading plus are accepted, and a leading zero stays decimal.
    // Nothing limits the result to 0..65535, and a value beyond long long saturates at LLONG_MAX
    // or LLONG_MIN instead of failing.
    for (const auto& c : ok)
        EXPECT_EQ(parse_port(c.text), c.port) << c.text;
    // Anything beyond optional whitespace, one optional sign and decimal digits throws: empty or
    // blank text, a lone sign, fractions, separators, hex, inner spaces and exponents.
    for (const char* bad : {"abc", "", "  ", "+", "7.0", "7_000", "0x10", "70 00", "1e3"})
        EXPECT_THROW(parse_port(bad), std::invalid_argument) << '"' << bad << '"';
}

TEST(VamClient, AddressFromArgumentsThenEnvironmentThenDefaults) {
    const auto lookup = names({{"localhost", kLoopback}});
    {
        ScopedEnv h("VAM_HOST", nullptr), p("VAM_PORT", nullptr);
        VamClient c;
        EXPECT_EQ(c.addr, std::make_pair(std::string("127.0.0.1"), 7000LL));
    }
    {
        // The environment fills in only what the arguments leave out, and its port may carry
        // spaces; the explicitly addressed client needs no lookup.
        ScopedEnv h("VAM_HOST", "localhost"), p("VAM_PORT", " 7001 ");
        VamClient c(std::nullopt, std::nullopt, true, lookup);
        EXPECT_EQ(c.addr, std::make_pair(std::string("localhost"), 7001LL));
        VamClient given("10.0.0.2", 9000);
        EXPECT_EQ(given.addr, std::make_pair(std::string("10.0.0.2"), 9000LL));
        // an empty host and a zero port fall back to the environment
        VamClient fallback(std::string(""), 0, true, lookup);
        EXPECT_EQ(fallback.addr, std::make_pair(std::string("localhost"), 7001LL));
    }
    {
        ScopedEnv p("VAM_PORT", "abc");
        // A malformed VAM_PORT reaches the caller as parse_port's exception, thrown from the
        // constructor.
        EXPECT_THROW(VamClient(), std::invalid_argument);
        // a given port never reads the environment
        EXPECT_NO_THROW(VamClient(std::nullopt, 7002));
    }
}

TEST(VamClient, SendsOneExactDatagramPerCall) {
    UdpReceiver rx;
    ScopedEnv h("VAM_HOST", nullptr);
    // The receiver's port reaches the client only through VAM_PORT, with VAM_HOST unset so the
    // default host is used.
    ScopedEnv p("VAM_PORT", std::to_string(rx.port()).c_str());
    VamClient vam;
    vam.send(0.5, -0.25, 2.0, 1.0);
    vam.send(0.1, 0.0, 0.0, 0.25);
    const auto first = rx.receive();
    const auto second = rx.receive();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, Bytes({0x00, 0x00, 0x00, 0x3f, 0x00, 0x00, 0x80, 0xbe, 0x00, 0x00, 0x00, 0x40,
                             0x00, 0x00, 0x80, 0x3f}));
    EXPECT_EQ(second->size(), 16u);
    // 0.1 has no exact float, so the second datagram is compared with the nearest float rather
    // than with bytes.
    EXPECT_EQ(kelvora::testing::decode_floats(*second)[0], 0.1f);
}

TEST(VamClient, TheHostIsLookedUpOnceAtConstruction) {
    UdpReceiver rx;
    LogCapture logs;
    const struct {
        const char* host;  // null: VAM_HOST set but empty
        const char* asked;
        bool delivered;
    } cases[] = {
        {"receiver.test", "receiver.test", true},
        {"no-such-host.invalid", "no-such-host.invalid", false},
        {nullptr, "127.0.0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        std::vector<std::string> asked;
        const auto table = names({{"receiver.test", kLoopback}, {"127.0.0.1", kLoopback}});
        // Wrapping the table records every name the client asks for. Three sends must leave
        // exactly one entry, so resolution happens at construction and not on each send.
        const auto lookup = [&](const std::string& host) {
            asked.push_back(host);
            return table(host);
        };
        // In the null-host case VAM_HOST is set but empty, and the client must treat it like an
        // unset variable and ask for 127.0.0.1.
        ScopedEnv h("VAM_HOST", "");
        VamClient vam(c.host ? std::optional<std::string>(c.host) : std::nullopt, rx.port(), true,
                      lookup);
        for (int i = 0; i < 3; ++i)
            vam.send(i, 0.0, 0.0, 1.0);
        EXPECT_EQ(asked, std::vector<std::string>{c.asked});
        std::size_t arrived = 0;
        // Receiving until a wait comes back empty counts every datagram that arrived: three for a
        // known name, none for an unknown one, and nothing is logged either way.
        while (rx.receive(0.2))
            ++arrived;
        EXPECT_EQ(arrived, c.delivered ? 3u : 0u);
    }
    EXPECT_TRUE(logs.lines().empty());
}

TEST(VamClient, UndeliverableDatagramsAreDroppedWithoutAWord) {
    UdpReceiver rx;
    LogCapture logs;
    // A port beyond 65535 must not wrap around onto a real one (70000 would be 4464).
    VamClient wrapped("127.0.0.1", rx.port() + 65536);
    wrapped.send(1.0, 1.0, 1.0, 1.0);
    {
        // parse_port saturates this value at LLONG_MAX, and that client must not reach the
        // receiver either; a negated port is tried next.
        ScopedEnv p("VAM_PORT", "99999999999999999999");
        VamClient huge;
        huge.send(1.0, 1.0, 1.0, 1.0);
    }
    VamClient negative("127.0.0.1", -rx.port());
    negative.send(1.0, 1.0, 1.0, 1.0);
    // too large for a float: nothing goes out
    VamClient right("127.0.0.1", rx.port());
    right.send(1e39, 0.0, 0.0, 0.0);

    // One check covers all four clients: none of their datagrams may arrive, and no failure may be
    // logged.
    EXPECT_FALSE(rx.receive(0.2));
    EXPECT_TRUE(logs.lines().empty());
}

TEST(VamClient, SendingGoesOnAfterARefusalAndReachesAReceiverThatAppearsLater) {
    LogCapture logs;
    // The port is free only between the receivers: any socket may take it as its own meanwhile
    // (the client's and the probe's included). Then nothing is shown, and the test starts over
    // with another port.
    constexpr int kPorts = 20;
    // Each attempt frees a port by closing a receiver, confirms that the system refuses traffic
    // there, and sends three datagrams into the refusal. It then binds a new receiver on the same
    // port and expects exactly the next datagram. A port taken before the probe or before the
    // rebind moves on to the next attempt; any other bind error is rethrown.
    for (int tried = 0; tried < kPorts; ++tried) {
        int port = 0;
        {
            UdpReceiver gone;
            port = gone.port();
        }
        if (!refuses(port))
            continue;
        VamClient vam("127.0.0.1", port);
        for (int i = 0; i < 3; ++i)
            vam.send(0.0, 0.0, 0.0, 1.0);  // refused by the system, dropped

        std::optional<UdpReceiver> later;
        try {
            later.emplace(port);
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::address_in_use)
                continue;
            throw;
        }
        vam.send(0.5, -0.25, 2.0, 1.0);
        const auto got = later->receive();
        ASSERT_TRUE(got);
        EXPECT_EQ(kelvora::testing::decode_floats(*got),
                  (std::vector<float>{0.5f, -0.25f, 2.0f, 1.0f}));
        EXPECT_FALSE(later->receive(0.1)) << "a refused datagram was held back and sent later";
        EXPECT_TRUE(logs.lines().empty());
        return;
    }
    // Reached only when every attempt was skipped, so a busy system cannot be told apart from a
    // broken client.
    FAIL() << "each of " << kPorts << " ports was taken by another socket before it could be used";
}

TEST(VamClient, SendAfterCloseNeverReachesAReusedDescriptor) {
    UdpReceiver rx;
    VamClient vam("127.0.0.1", rx.port());
    vam.close();
    vam.close();  // harmless
    // The descriptor number the client had is now free; take it with a socket of our own.
    const int reused = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(reused, 0);
    vam.send(0.5, 0.5, 0.5, 0.5);
    EXPECT_FALSE(rx.receive(0.2));
    ::close(reused);
}

TEST(VamClient, SendAndCloseFromTwoThreads) {
    UdpReceiver rx;
    VamClient vam("127.0.0.1", rx.port());
    std::thread sender([&] {
        for (int i = 0; i < 2000; ++i)
            vam.send(i, 0.0, 0.0, 1.0);
    });
    // close races with the sender thread's calls. Any number of datagrams may arrive, but each
    // must be a complete 16-byte one.
    vam.close();
    sender.join();
    // Whatever arrived arrived whole.
    for (const auto& d : rx.drain())
        EXPECT_EQ(d.size(), 16u);
}
