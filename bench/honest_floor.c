/* SPDX-License-Identifier: Apache-2.0 */
/* The honest floor for the benchmark's HTTPS get: the work that any client of the service must do
 * for one verified GET, and nothing more. Beside what floor.c does (connect, TLS 1.2 or later
 * under the system's TLS policy, the server verified against a CA file and a hashed directory and
 * the address in it), it does what the service asks of every client:
 *
 *   - it offers HTTP/2 (ALPN h2, through nghttp2) and falls back to HTTP/1.1 where the peer does
 *     not take it;
 *   - it asks for gzip (Accept-Encoding: gzip) and inflates a gzip body with zlib;
 *   - the whole request has a deadline of 3 s, kept with a non-blocking socket and poll;
 *   - a reply counts only when its body is whole: at its Content-Length, at the stream's
 *     END_STREAM over HTTP/2, or (HTTP/1.1 without a length) at the peer's TLS close_notify.
 *
 * It loads no error texts of OpenSSL (nothing is printed on a failure but one fixed line), and
 * ends with _exit, freeing nothing. bench/run.sh links it against the shared OpenSSL, nghttp2 and
 * zlib that tarnel loads.
 *
 * Usage: honest_floor <ipv4 address> <port> <path> <ca file> <ca dir>
 * Exit status 0 on a whole 200 reply, written to standard output; 1 otherwise. */
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#define DEADLINE_MS 3000

static struct timespec started;

static _Noreturn void fail(const char *what) {
  /* A fixed line, without the TLS library's texts: they are not loaded. */
  (void)!write(2, "honest_floor: ", 14);
  (void)!write(2, what, strlen(what));
  (void)!write(2, "\n", 1);
  _exit(1);
}

static int remaining_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long spent = (now.tv_sec - started.tv_sec) * 1000 + (now.tv_nsec - started.tv_nsec) / 1000000;
  if (spent >= DEADLINE_MS) fail("deadline exceeded");
  return (int)(DEADLINE_MS - spent);
}

static void await(int fd, short events) {
  struct pollfd p = {.fd = fd, .events = events};
  int ready;
  do ready = poll(&p, 1, remaining_ms());
  while (ready < 0 && errno == EINTR);
  if (ready < 0) fail("poll");
  if (ready == 0) fail("deadline exceeded");
}

/* Waits for what a non-blocking TLS call asked for; false where it failed. */
static int tls_retry(SSL *ssl, int fd, int result) {
  switch (SSL_get_error(ssl, result)) {
    case SSL_ERROR_WANT_READ: await(fd, POLLIN); return 1;
    case SSL_ERROR_WANT_WRITE: await(fd, POLLOUT); return 1;
    default: return 0;
  }
}

static void tls_write_all(SSL *ssl, int fd, const uint8_t *data, size_t size) {
  while (size > 0) {
    size_t done = 0;
    int result = SSL_write_ex(ssl, data, size, &done);
    if (result == 1) {
      data += done;
      size -= done;
    } else if (!tls_retry(ssl, fd, result)) {
      fail("send");
    }
  }
}

/* Reads what is there, waiting for it within the deadline; 0 at the peer's close_notify. */
static size_t tls_read(SSL *ssl, int fd, uint8_t *buffer, size_t size) {
  for (;;) {
    size_t got = 0;
    int result = SSL_read_ex(ssl, buffer, size, &got);
    if (result == 1) return got;
    if (SSL_get_error(ssl, result) == SSL_ERROR_ZERO_RETURN) return 0;
    if (!tls_retry(ssl, fd, result)) fail("receive");
  }
}

/* The reply: its status, its coding, its length where it gave one, its body as received. */
struct reply {
  int status;
  int gzip;
  long long length; /* -1: none given */
  uint8_t *body;
  size_t size, capacity;
  int whole;
};

static void append(struct reply *r, const uint8_t *data, size_t size) {
  if (r->size + size > r->capacity) {
    size_t capacity = r->capacity ? r->capacity : 1 << 14;
    while (capacity < r->size + size) capacity *= 2;
    r->body = realloc(r->body, capacity);
    if (r->body == NULL) fail("out of memory");
    r->capacity = capacity;
  }
  memcpy(r->body + r->size, data, size);
  r->size += size;
}

static void header(struct reply *r, const char *name, size_t name_size, const char *value,
                   size_t value_size) {
  if (name_size == 7 && memcmp(name, ":status", 7) == 0) {
    r->status = atoi(value);
  } else if (name_size == 16 && strncasecmp(name, "content-encoding", 16) == 0) {
    r->gzip = value_size == 4 && strncasecmp(value, "gzip", 4) == 0;
    if (!r->gzip && !(value_size == 8 && strncasecmp(value, "identity", 8) == 0)) {
      fail("unknown content coding");
    }
  } else if (name_size == 14 && strncasecmp(name, "content-length", 14) == 0) {
    char *end = NULL;
    r->length = strtoll(value, &end, 10);
    if (end == value || r->length < 0) fail("bad content-length");
  }
}

/* --- HTTP/2 -------------------------------------------------------------------------------- */

static int on_header(nghttp2_session *session, const nghttp2_frame *frame, const uint8_t *name,
                     size_t name_size, const uint8_t *value, size_t value_size, uint8_t flags,
                     void *user) {
  (void)session, (void)flags;
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_RESPONSE) {
    header(user, (const char *)name, name_size, (const char *)value, value_size);
  }
  return 0;
}

static int on_data(nghttp2_session *session, uint8_t flags, int32_t stream, const uint8_t *data,
                   size_t size, void *user) {
  (void)session, (void)flags, (void)stream;
  append(user, data, size);
  return 0;
}

static int on_frame(nghttp2_session *session, const nghttp2_frame *frame, void *user) {
  (void)session;
  if ((frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
    ((struct reply *)user)->whole = 1;
  }
  return 0;
}

static void get_h2(SSL *ssl, int fd, const char *authority, const char *path, struct reply *r) {
  nghttp2_session_callbacks *callbacks;
  nghttp2_session *session;
  if (nghttp2_session_callbacks_new(&callbacks) != 0) fail("out of memory");
  nghttp2_session_callbacks_set_on_header_callback(callbacks, on_header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, on_data);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, on_frame);
  if (nghttp2_session_client_new(&session, callbacks, r) != 0) fail("out of memory");

  nghttp2_settings_entry settings[] = {{NGHTTP2_SETTINGS_ENABLE_PUSH, 0}};
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings, 1);
#define NV(n, v) {(uint8_t *)(n), (uint8_t *)(v), sizeof(n) - 1, strlen(v), NGHTTP2_NV_FLAG_NONE}
  const nghttp2_nv request[] = {NV(":method", "GET"), NV(":scheme", "https"),
                                NV(":authority", authority), NV(":path", path),
                                NV("accept-encoding", "gzip")};
#undef NV
  int32_t stream = nghttp2_submit_request(session, NULL, request, 5, NULL, NULL);
  if (stream < 0) fail("request");

  uint8_t buffer[1 << 14];
  while (!r->whole) {
    /* All that is to be sent goes out in one write, then the reply is read. */
    size_t pending = 0;
    for (;;) {
      const uint8_t *data;
      ssize_t size = nghttp2_session_mem_send(session, &data);
      if (size < 0) fail("HTTP/2");
      if (size == 0) break;
      if (pending + (size_t)size > sizeof buffer) {
        tls_write_all(ssl, fd, buffer, pending);
        pending = 0;
      }
      if ((size_t)size > sizeof buffer) {
        tls_write_all(ssl, fd, data, (size_t)size);
      } else {
        memcpy(buffer + pending, data, (size_t)size);
        pending += (size_t)size;
      }
    }
    if (pending > 0) tls_write_all(ssl, fd, buffer, pending);
    size_t got = tls_read(ssl, fd, buffer, sizeof buffer);
    if (got == 0) fail("connection closed before the reply was whole");
    if (nghttp2_session_mem_recv(session, buffer, got) != (ssize_t)got) fail("HTTP/2");
  }
  if (r->length >= 0 && (size_t)r->length != r->size) fail("body shorter or longer than its length");
}

/* --- HTTP/1.1 ------------------------------------------------------------------------------ */

static void get_h1(SSL *ssl, int fd, const char *authority, const char *path, struct reply *r) {
  char request[2048];
  int length = snprintf(request, sizeof request,
                        "GET %s HTTP/1.1\r\nHost: %s\r\nAccept-Encoding: gzip\r\n"
                        "Connection: close\r\n\r\n",
                        path, authority);
  if (length < 0 || (size_t)length >= sizeof request) fail("path too long");
  tls_write_all(ssl, fd, (const uint8_t *)request, (size_t)length);

  /* The head, then its lines; the bytes after it begin the body. */
  char head[16384];
  size_t size = 0;
  char *end = NULL;
  while (end == NULL) {
    if (size == sizeof head - 1) fail("head too long");
    size_t got = tls_read(ssl, fd, (uint8_t *)head + size, sizeof head - 1 - size);
    if (got == 0) fail("connection closed in the head");
    size += got;
    head[size] = '\0';
    end = strstr(head, "\r\n\r\n");
  }
  if (strncmp(head, "HTTP/1.", 7) != 0 || size < 12) fail("not an HTTP reply");
  r->status = atoi(head + 9);
  for (char *line = strstr(head, "\r\n") + 2; line < end; line = strstr(line, "\r\n") + 2) {
    char *colon = memchr(line, ':', (size_t)(end - line));
    char *eol = strstr(line, "\r\n");
    if (colon == NULL || colon > eol) continue;
    char *value = colon + 1;
    while (*value == ' ' || *value == '\t') ++value;
    if ((size_t)(colon - line) == 17 && strncasecmp(line, "transfer-encoding", 17) == 0) {
      fail("chunked bodies are not read");
    }
    header(r, line, (size_t)(colon - line), value, (size_t)(eol - value));
  }
  append(r, (uint8_t *)end + 4, size - (size_t)(end + 4 - head));

  uint8_t buffer[1 << 14];
  while (r->length < 0 || r->size < (size_t)r->length) {
    size_t got = tls_read(ssl, fd, buffer, sizeof buffer);
    if (got == 0) break;
    append(r, buffer, got);
  }
  if (r->length >= 0 && r->size != (size_t)r->length) fail("body shorter than its length");
  r->whole = 1;
}

/* --- The request --------------------------------------------------------------------------- */

static void inflate_body(struct reply *r) {
  z_stream z = {0};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) fail("zlib");
  struct reply out = {0};
  uint8_t buffer[1 << 16];
  z.next_in = r->body;
  z.avail_in = (uInt)r->size;
  int status;
  do {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) fail("bad gzip body");
    append(&out, buffer, sizeof buffer - z.avail_out);
  } while (status != Z_STREAM_END && (z.avail_in > 0 || z.avail_out == 0));
  if (status != Z_STREAM_END) fail("gzip body cut short");
  r->body = out.body;
  r->size = out.size;
}

int main(int argc, char **argv) {
  clock_gettime(CLOCK_MONOTONIC, &started);
  if (argc != 6) fail("usage: honest_floor <ipv4 address> <port> <path> <ca file> <ca dir>");
  const char *address = argv[1], *path = argv[3];

  /* The system's TLS policy, as every client of the library reads it; no error texts. */
  if (OPENSSL_init_ssl(OPENSSL_INIT_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS |
                           OPENSSL_INIT_NO_LOAD_SSL_STRINGS,
                       NULL) != 1) {
    fail("TLS library");
  }

  struct sockaddr_in peer = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
  if (inet_pton(AF_INET, address, &peer.sin_addr) != 1) fail("not an IPv4 address");
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) fail("socket");
  /* The request goes out in a few small writes that must not wait for the peer's ack. */
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, (struct sockaddr *)&peer, sizeof peer) != 0) {
    if (errno != EINPROGRESS) fail("connect");
    await(fd, POLLOUT);
    int error = 0;
    socklen_t size = sizeof error;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) fail("connect");
  }

  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == NULL) fail("TLS context");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  if (SSL_CTX_load_verify_locations(ctx, argv[4], argv[5]) != 1) fail("trust store");
  static const uint8_t alpn[] = "\x02h2\x08http/1.1";
  if (SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn - 1) != 0) fail("ALPN");
  SSL *ssl = SSL_new(ctx);
  if (ssl == NULL) fail("TLS session");
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address);
  SSL_set_fd(ssl, fd);
  for (int result; (result = SSL_connect(ssl)) != 1;) {
    if (!tls_retry(ssl, fd, result)) fail("TLS handshake");
  }

  char authority[64];
  snprintf(authority, sizeof authority, "%s:%s", address, argv[2]);
  const uint8_t *protocol = NULL;
  unsigned int protocol_size = 0;
  SSL_get0_alpn_selected(ssl, &protocol, &protocol_size);
  struct reply r = {.length = -1};
  if (protocol_size == 2 && memcmp(protocol, "h2", 2) == 0) {
    get_h2(ssl, fd, authority, path, &r);
  } else {
    get_h1(ssl, fd, authority, path, &r);
  }
  if (r.status != 200) fail("no 200 reply");
  if (r.gzip) inflate_body(&r);

  for (size_t done = 0; done < r.size;) {
    ssize_t wrote = write(1, r.body + done, r.size - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) fail("write");
    done += (size_t)wrote;
  }
  _exit(0);
}
