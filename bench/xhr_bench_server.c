/* An HTTP/1.1 server in plain C for the XMLHttpRequest benchmark: one thread, poll(), every
 * connection on 127.0.0.1 and kept open for the next request. "/kib" answers 1 KiB, "/mib"
 * 1 MiB, "/bytes/N" N bytes (up to 8 MiB), "/close" 1 KiB and closes the connection; anything
 * else 404. A response goes out as a
 * real server sends one: the head and the body from where they lie (writev), as much as the
 * socket takes, the rest when it is writable again. Prints "PORT <n>" once listening; exits when
 * its standard input ends, so it never outlives the benchmark.
 *
 * With the arguments "tls CERT KEY" it serves TLS instead, one connection at a time, answering
 * every request as "/close" does: each request is a handshake of its own. */
#define _GNU_SOURCE /* memmem */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <signal.h>
#include <unistd.h>

#define MAX_CONNS 128
#define MAX_BYTES (8u << 20)
#define IN_CAP 16384

struct conn {
  int fd;
  char in[IN_CAP];
  size_t in_len;
  char head[256];
  size_t head_len, head_sent;
  const char *body;
  size_t body_len, body_sent;
  int close_after;
};

static struct conn conns[MAX_CONNS];
static char *kib, *mib;

static void drop(struct conn *c) {
  close(c->fd);
  c->fd = -1;
  c->in_len = 0;
  c->body = NULL;
}

/* The head and body for the request line at `c->in`. */
static void answer(struct conn *c, const char *path, size_t path_len) {
  c->close_after = 0;
  if (path_len == 4 && memcmp(path, "/kib", 4) == 0) {
    c->body = kib, c->body_len = 1024;
  } else if (path_len == 4 && memcmp(path, "/mib", 4) == 0) {
    c->body = mib, c->body_len = 1u << 20;
  } else if (path_len > 7 && path_len < 20 && memcmp(path, "/bytes/", 7) == 0 &&
             strtoul(path + 7, NULL, 10) <= MAX_BYTES) {
    c->body = mib, c->body_len = strtoul(path + 7, NULL, 10);
  } else if (path_len == 6 && memcmp(path, "/close", 6) == 0) {
    c->body = kib, c->body_len = 1024, c->close_after = 1;
  } else {
    c->body = "", c->body_len = 0;
    c->head_len = (size_t)snprintf(c->head, sizeof c->head, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    c->head_sent = c->body_sent = 0;
    return;
  }
  c->head_len = (size_t)snprintf(c->head, sizeof c->head,
                                 "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: %zu\r\n%s\r\n",
                                 c->body_len, c->close_after ? "Connection: close\r\n" : "");
  c->head_sent = c->body_sent = 0;
}

/* Sends what the socket takes; 1 when the response is out, 0 when it must wait, -1 on error. */
static int flush(struct conn *c) {
  while (c->head_sent < c->head_len || c->body_sent < c->body_len) {
    struct iovec parts[2];
    int n = 0;
    if (c->head_sent < c->head_len) {
      parts[n].iov_base = c->head + c->head_sent;
      parts[n++].iov_len = c->head_len - c->head_sent;
    }
    parts[n].iov_base = (char *)c->body + c->body_sent;
    parts[n++].iov_len = c->body_len - c->body_sent;
    ssize_t k = writev(c->fd, parts, n);
    if (k < 0 && errno == EINTR) continue;
    if (k < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (k <= 0) return -1;
    size_t sent = (size_t)k;
    size_t head_left = c->head_len - c->head_sent;
    if (sent <= head_left) {
      c->head_sent += sent;
    } else {
      c->head_sent = c->head_len;
      c->body_sent += sent - head_left;
    }
  }
  c->body = NULL;
  return 1;
}

/* Answers every whole request read so far, in order; -1 when the connection is to go. */
static int serve(struct conn *c) {
  while (!c->body) {
    char *end = memmem(c->in, c->in_len, "\r\n\r\n", 4);
    if (!end) return c->in_len >= IN_CAP ? -1 : 0;
    char *space = memchr(c->in, ' ', (size_t)(end - c->in));
    char *path = space ? space + 1 : c->in;
    char *path_end = memchr(path, ' ', (size_t)(end - path));
    answer(c, path, path_end ? (size_t)(path_end - path) : 0);
    size_t used = (size_t)(end + 4 - c->in);
    memmove(c->in, c->in + used, c->in_len - used);
    c->in_len -= used;
    int done = flush(c);
    if (done < 0) return -1;
    if (done == 0) return 0;
    if (c->close_after) return -1;
  }
  return 0;
}

static int listen_loopback(void) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, (struct sockaddr *)&address, sizeof address) != 0 || listen(s, 128) != 0) return -1;
  socklen_t size = sizeof address;
  getsockname(s, (struct sockaddr *)&address, &size);
  printf("PORT %d\n", ntohs(address.sin_port));
  fflush(stdout);
  return s;
}

static void serve_plain(int listener) {
  for (int i = 0; i < MAX_CONNS; ++i) conns[i].fd = -1;
  struct pollfd fds[MAX_CONNS + 2];
  for (;;) {
    int n = 0;
    fds[n++] = (struct pollfd){0, POLLIN, 0};
    fds[n++] = (struct pollfd){listener, POLLIN, 0};
    int slot[MAX_CONNS + 2];
    for (int i = 0; i < MAX_CONNS; ++i) {
      if (conns[i].fd < 0) continue;
      slot[n] = i;
      fds[n++] = (struct pollfd){conns[i].fd, (short)(conns[i].body ? POLLOUT : POLLIN), 0};
    }
    if (poll(fds, (nfds_t)n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return; /* input ended (or failed): the benchmark is done */
    if (fds[1].revents & POLLIN) {
      int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        int i = 0;
        while (i < MAX_CONNS && conns[i].fd >= 0) ++i;
        if (i == MAX_CONNS) {
          close(fd);
        } else {
          int on = 1;
          setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
          conns[i].fd = fd;
          conns[i].in_len = 0;
          conns[i].body = NULL;
        }
      }
    }
    for (int k = 2; k < n; ++k) {
      struct conn *c = &conns[slot[k]];
      if (!fds[k].revents || c->fd < 0) continue;
      if (c->body) {
        int done = flush(c);
        if (done < 0 || (done > 0 && c->close_after) || (done > 0 && serve(c) < 0)) drop(c);
        continue;
      }
      ssize_t got = read(c->fd, c->in + c->in_len, IN_CAP - c->in_len);
      if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (got <= 0) {
        drop(c);
        continue;
      }
      c->in_len += (size_t)got;
      if (serve(c) < 0) drop(c);
    }
  }
}

/* Blocking, one connection at a time: reads one request head, answers it, closes. */
static void serve_tls(int listener, const char *cert, const char *key) {
  SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate_chain_file(ctx, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key, SSL_FILETYPE_PEM) != 1) {
    fprintf(stderr, "xhr_bench_server: cannot load the certificate\n");
    return;
  }
  for (;;) {
    struct pollfd fds[2] = {{0, POLLIN, 0}, {listener, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (!(fds[1].revents & POLLIN)) continue;
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    struct timeval limit = {5, 0}; /* a client that stalls loses its connection */
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    SSL *ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      char in[IN_CAP];
      size_t len = 0;
      while (len < sizeof in && !memmem(in, len, "\r\n\r\n", 4)) {
        int got = SSL_read(ssl, in + len, (int)(sizeof in - len));
        if (got <= 0) break;
        len += (size_t)got;
      }
      if (memmem(in, len, "\r\n\r\n", 4)) {
        char head[128];
        int head_len = snprintf(head, sizeof head,
                                "HTTP/1.1 200 OK\r\nContent-Length: 1024\r\nConnection: close\r\n\r\n");
        if (SSL_write(ssl, head, head_len) > 0 && SSL_write(ssl, kib, 1024) > 0) SSL_shutdown(ssl);
      }
    }
    ERR_clear_error();
    SSL_free(ssl);
    close(fd);
  }
}

int main(int argc, char **argv) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  signal(SIGPIPE, SIG_IGN);
  kib = malloc(1024);
  mib = malloc(MAX_BYTES);
  if (!kib || !mib) return 1;
  memset(kib, 'k', 1024);
  memset(mib, 'm', MAX_BYTES);
  int listener = listen_loopback();
  if (listener < 0) return 1;
  if (argc == 4 && strcmp(argv[1], "tls") == 0) {
    serve_tls(listener, argv[2], argv[3]);
  } else {
    serve_plain(listener);
  }
  return 0;
}
