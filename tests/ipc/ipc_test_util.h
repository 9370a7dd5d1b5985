// Helpers of the IPC tests that play a raw peer of a library port.
#ifndef ZEL_IPC_TEST_UTIL_H
#define ZEL_IPC_TEST_UTIL_H

#include <gtest/gtest.h>
#include <stdint.h>

#include <string>

#include "platform/zel_oe_ipc.h"

// A reliable message as it travels: the 16-byte prefix (version twice, the
// word 4, the body's length, all big-endian) and the body.
inline std::string Framed(const std::string &body, uint32_t version = 0x20041) {
    auto be = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    return be(version) + be(version) + be(4) + be(static_cast<uint32_t>(body.size())) + body;
}

// A stream socket of the test connected, through the platform's calls, to a
// library port on loopback.
inline int LoopbackConnect(int port) {
    const int fd = zel_oe_sock_stream();
    Zel_Oe_Sockaddr a = {};
    a.family = ZEL_OE_SOCK_INET;
    a.port = static_cast<uint16_t>(((port & 0xFF) << 8) | ((port >> 8) & 0xFF));
    zel_oe_sock_resolve("127.0.0.1", &a.addr);
    EXPECT_EQ(zel_oe_sock_connect(fd, &a), 0);
    return fd;
}

#endif
