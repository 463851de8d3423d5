/* A WebSocket echo server in plain C for the benchmarks: one thread, poll(), every connection
 * on 127.0.0.1. It answers the opening handshake on any path, sends each data frame back as it
 * came (unmasked, same opcode and FIN bit), answers pings and closes. Prints "PORT <n>" once
 * listening; exits when its standard input ends, so it never outlives the benchmark.
 * Frames above 16 MiB and peers that do not read for 5 s lose their connection. */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <poll.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#define MAX_CONNS 64
#define MAX_FRAME (16u << 20)

/* fd is -1 while the slot is free; buf holds len received bytes not yet handled, in cap bytes
   allocated. */
struct conn {
  int fd;
  int open; /* handshake done */
  unsigned char *buf;
  size_t len, cap;
};

static struct conn conns[MAX_CONNS];

/* Retries on EINTR; MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE, and the 5 s
   send timeout set at accept turns a peer that stops reading into one too. */
static int send_all(int fd, const void *data, size_t n) {
  const char *p = data;
  while (n) {
    ssize_t k = send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return -1;
    p += k;
    n -= (size_t)k;
  }
  return 0;
}

/* Zeroing readies open, buf, len and cap for the slot's next connection; fd is then set to -1 to
   mark the slot free. */
static void drop(struct conn *c) {
  close(c->fd);
  free(c->buf);
  memset(c, 0, sizeof *c);
  c->fd = -1;
}

static int handshake(struct conn *c) {
  unsigned char *end = memmem(c->buf, c->len, "\r\n\r\n", 4);
  /* Until the blank line arrives the partial request is kept; more than 16384 bytes without one
     ends the connection. */
  if (!end) return c->len > 16384 ? -1 : 0;
  size_t head = (size_t)(end - c->buf) + 4;
  char key[128] = {0};
  const char *line = (const char *)c->buf;
  while (line < (const char *)end) {
    /* Searching to two bytes past end takes in the line break that closes the last header line. */
    const char *eol = memchr(line, '\n', (size_t)((const char *)end + 2 - line));
    if (!eol) break;
    if (strncasecmp(line, "Sec-WebSocket-Key:", 18) == 0) {
      const char *v = line + 18;
      while (*v == ' ') v++;
      size_t n = 0;
      while (v + n < eol && v[n] != '\r' && n < sizeof key - 40) n++;
      memcpy(key, v, n);
    }
    line = eol + 1;
  }
  if (!key[0]) return -1;
  strcat(key, "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int dlen = 0;
  /* A 20-byte SHA-1 digest encodes to 28 base64 characters plus a terminator, well within accept. */
  if (!EVP_Digest(key, strlen(key), digest, &dlen, EVP_sha1(), NULL)) return -1;
  unsigned char accept[64];
  EVP_EncodeBlock(accept, digest, (int)dlen);
  char reply[256];
  int n = snprintf(reply, sizeof reply,
                   "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: %s\r\n\r\n",
                   accept);
  if (send_all(c->fd, reply, (size_t)n) != 0) return -1;
  /* Bytes after the request head, such as a frame sent right behind it, stay in the buffer for
     frames(). */
  memmove(c->buf, c->buf + head, c->len - head);
  c->len -= head;
  c->open = 1;
  return 0;
}

/* Echoes every complete frame in the buffer; -1 ends the connection. */
static int frames(struct conn *c) {
  for (;;) {
    if (c->len < 2) return 0;
    unsigned char *b = c->buf;
    int opcode = b[0] & 0x0f;
    int masked = b[1] & 0x80;
    uint64_t plen = b[1] & 0x7f;
    size_t at = 2;
    /* Length code 126 means a 16-bit big-endian length follows, 127 a 64-bit one; bytes 0x7e 0x04
       0x00 give 1024, with the mask at offset 4 and the payload at 8. */
    if (plen == 126) {
      if (c->len < 4) return 0;
      plen = ((uint64_t)b[2] << 8) | b[3];
      at = 4;
    } else if (plen == 127) {
      if (c->len < 10) return 0;
      plen = 0;
      for (int i = 0; i < 8; i++) plen = (plen << 8) | b[2 + i];
      at = 10;
    }
    if (plen > MAX_FRAME) return -1;
    unsigned char mask[4] = {0};
    if (masked) {
      if (c->len < at + 4) return 0;
      memcpy(mask, b + at, 4);
      at += 4;
    }
    if (c->len < at + plen) {
      /* An incomplete frame larger than the buffer grows it to exactly the frame's size and waits
         for the rest. */
      if (c->cap < at + plen) {
        unsigned char *grown = realloc(c->buf, at + plen);
        if (!grown) return -1;
        c->buf = grown;
        c->cap = at + plen;
      }
      return 0;
    }
    unsigned char *payload = b + at;
    if (masked)
      for (uint64_t i = 0; i < plen; i++) payload[i] ^= mask[i & 3];
    unsigned char out[10];
    size_t olen = 2;
    /* A ping (0x9) is answered with a pong (0xA); other opcodes go back unchanged, with the same
       FIN bit. */
    int reply_opcode = opcode == 0x9 ? 0xA : opcode;
    out[0] = (unsigned char)((b[0] & 0x80) | reply_opcode);
    if (plen < 126) {
      out[1] = (unsigned char)plen;
    } else if (plen < 65536) {
      out[1] = 126;
      out[2] = (unsigned char)(plen >> 8);
      out[3] = (unsigned char)plen;
      olen = 4;
    } else {
      out[1] = 127;
      for (int i = 0; i < 8; i++) out[2 + i] = (unsigned char)(plen >> (56 - 8 * i));
      olen = 10;
    }
    /* Pongs from the peer are consumed without a reply. */
    if (opcode != 0xA) {
      /* The header in front of the payload, so one send carries the frame. */
      if (at >= olen) {
        memcpy(payload - olen, out, olen);
        if (send_all(c->fd, payload - olen, olen + plen) != 0) return -1;
      } else if (send_all(c->fd, out, olen) != 0 || send_all(c->fd, payload, plen) != 0) {
        return -1;
      }
    }
    /* A close frame is echoed first, then ends the connection. */
    if (opcode == 0x8) return -1;
    memmove(c->buf, c->buf + at + plen, c->len - at - plen);
    c->len -= at + plen;
  }
}

int main(void) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t alen = sizeof addr;
  if (listener < 0 || bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 16) != 0 ||
      getsockname(listener, (struct sockaddr *)&addr, &alen) != 0) {
    perror("ws_echo_server");
    return 1;
  }
  printf("PORT %d\n", ntohs(addr.sin_port));
  fflush(stdout);
  /* Without this, the zeroed static table would read as every slot holding fd 0. */
  for (int i = 0; i < MAX_CONNS; i++) conns[i].fd = -1;
  for (;;) {
    struct pollfd fds[MAX_CONNS + 2];
    int map[MAX_CONNS + 2];
    int n = 0;
    fds[n].fd = 0;
    fds[n++].events = POLLIN;
    fds[n].fd = listener;
    fds[n++].events = POLLIN;
    for (int i = 0; i < MAX_CONNS; i++)
      if (conns[i].fd >= 0) {
        map[n] = i;
        fds[n].fd = conns[i].fd;
        fds[n++].events = POLLIN;
      }
    if (poll(fds, (nfds_t)n, -1) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (fds[0].revents) {
      char byte;
      /* End of standard input reads as 0 bytes and ends the server; any byte read is discarded. */
      if (read(0, &byte, 1) <= 0) return 0;
    }
    if (fds[1].revents & POLLIN) {
      int fd = accept(listener, NULL, NULL);
      if (fd >= 0) {
        int slot = -1;
        for (int i = 0; i < MAX_CONNS && slot < 0; i++)
          if (conns[i].fd < 0) slot = i;
        if (slot < 0) {
          close(fd);
        } else {
          int one = 1;
          struct timeval tv = {5, 0};
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
          conns[slot].fd = fd;
        }
      }
    }
    for (int k = 2; k < n; k++) {
      if (!fds[k].revents) continue;
      struct conn *c = &conns[map[k]];
      /* Keeps at least 64 KiB free for recv: 128 KiB first, then doubling; a buffer that would
         pass 2 × 16 MiB + 64 KiB ends the connection. */
      if (c->cap - c->len < 65536) {
        size_t cap = c->cap ? c->cap * 2 : 131072;
        if (cap > 2 * (size_t)MAX_FRAME + 65536) {
          drop(c);
          continue;
        }
        unsigned char *grown = realloc(c->buf, cap);
        if (!grown) {
          drop(c);
          continue;
        }
        c->buf = grown;
        c->cap = cap;
      }
      ssize_t got = recv(c->fd, c->buf + c->len, c->cap - c->len, 0);
      /* 0 means the peer closed; EINTR leaves the connection for the next poll, any other error
         ends it. */
      if (got <= 0) {
        if (got < 0 && errno == EINTR) continue;
        drop(c);
        continue;
      }
      c->len += (size_t)got;
      /* The same pass runs frames() right after the handshake, so a frame that arrived with the
         request is answered at once. */
      if (!c->open && handshake(c) != 0) {
        drop(c);
        continue;
      }
      if (c->open && frames(c) != 0) drop(c);
    }
  }
}
