/* A WebSocket client in plain C for the benchmarks' floor: blocking socket, no library. */
#ifndef CC_BENCH_WS_RAW_CLIENT_H
#define CC_BENCH_WS_RAW_CLIENT_H
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Connects to ws://127.0.0.1:port/ and completes the opening handshake: the socket, or -1. */
int ws_raw_connect(int port);
/* Sends one masked text frame of `n` bytes and reads the echoed frame back whole: 0, or -1. */
int ws_raw_echo(int fd, const unsigned char *payload, size_t n);

#ifdef __cplusplus
}
#endif
#endif
