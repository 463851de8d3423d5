/* A WebSocket client in plain C for the benchmarks' floor. TCP_NODELAY as any latency-minded
 * client sets it; one send per frame, reads until the whole echo is in. */
#include "ws_raw_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* Loops over recv until all n bytes are in, retrying on EINTR; returns -1 if the peer closes (recv
   gives 0) or errs before then. */
static int read_exact(int fd, unsigned char *into, size_t n) {
  while (n) {
    ssize_t k = recv(fd, into, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    into += k;
    n -= (size_t)k;
  }
  return 0;
}

/* MSG_NOSIGNAL makes a closed peer give an error here instead of SIGPIPE; partial sends resume
   where they stopped. */
static int send_all(int fd, const unsigned char *data, size_t n) {
  while (n) {
    ssize_t k = send(fd, data, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    data += k;
    n -= (size_t)k;
  }
  return 0;
}

int ws_raw_connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((uint16_t)port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  char request[256];
  int len = snprintf(request, sizeof request,
                     "GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                     "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n",
                     port);
  if (send_all(fd, (const unsigned char *)request, (size_t)len) != 0) {
    close(fd);
    return -1;
  }
  /* The reply ends with an empty line; the server sends nothing after it unasked. */
  char reply[1024];
  size_t got = 0;
  /* One byte per recv, so nothing past the reply's blank line is taken from the socket; a reply of
     1024 bytes without it fails. */
  while (got < 4 || memcmp(reply + got - 4, "\r\n\r\n", 4) != 0) {
    if (got == sizeof reply || recv(fd, reply + got, 1, 0) != 1) {
      close(fd);
      return -1;
    }
    got++;
  }
  /* Any reply whose status line starts with 101 counts as a completed handshake. */
  if (strncmp(reply, "HTTP/1.1 101", 12) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ws_raw_echo(int fd, const unsigned char *payload, size_t n) {
  /* Holds the outgoing frame (header at most 8 bytes here) and is reused to receive the echoed
     payload. */
  unsigned char frame[14 + 65536];
  if (n > 65535) return -1;
  size_t at = 0;
  /* FIN bit with opcode 1: one whole text frame. */
  frame[at++] = 0x81;
  /* 0x80 marks the payload masked; e.g. n=300 sends 126, then 0x01 0x2C as a big-endian length. */
  if (n < 126) {
    frame[at++] = (unsigned char)(0x80 | n);
  } else {
    frame[at++] = 0x80 | 126;
    frame[at++] = (unsigned char)(n >> 8);
    frame[at++] = (unsigned char)n;
  }
  static const unsigned char mask[4] = {0x12, 0x34, 0x56, 0x78};
  memcpy(frame + at, mask, 4);
  at += 4;
  /* Byte i is XORed with mask byte i mod 4. */
  for (size_t i = 0; i < n; i++) frame[at + i] = payload[i] ^ mask[i & 3];
  if (send_all(fd, frame, at + n) != 0) return -1;
  unsigned char head[4];
  if (read_exact(fd, head, 2) != 0) return -1;
  /* The echo comes unmasked, so its header is 2 or 4 bytes; a 64-bit length (127) cannot match n. */
  size_t len = head[1] & 0x7f;
  if (len == 126) {
    if (read_exact(fd, head + 2, 2) != 0) return -1;
    len = ((size_t)head[2] << 8) | head[3];
  } else if (len == 127) {
    return -1;
  }
  /* The echo must match in length and bytes; it lands in the frame buffer. */
  if (len != n || read_exact(fd, frame, len) != 0) return -1;
  return memcmp(frame, payload, n) == 0 ? 0 : -1;
}
