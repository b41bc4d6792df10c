/* SPDX-License-Identifier: Apache-2.0 */
/* The floor for the benchmark's HTTPS cases: the least a client can do for one verified HTTPS
 * GET. A C program that connects to an IPv4 address, negotiates TLS 1.2 or later with OpenSSL,
 * verifies the server's certificate against a CA file and a hashed directory (the trust set
 * tarnel uses in the benchmark) and the address in it, sends one HTTP/1.1 GET, and writes the
 * body of a 200 reply to standard output. bench/run.sh builds it twice: statically, and against
 * the system's shared OpenSSL, which tarnel loads too.
 *
 * Usage: floor <ipv4 address> <port> <path> <ca file> <ca dir>
 * Exit status 0 on a 200 reply, 1 otherwise. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

static int fail(const char *what) {
  fprintf(stderr, "floor: %s\n", what);
  ERR_print_errors_fp(stderr);
  return 1;
}

int main(int argc, char **argv) {
  if (argc != 6) {
    fputs("usage: floor <ipv4 address> <port> <path> <ca file> <ca dir>\n", stderr);
    return 2;
  }
  const char *address = argv[1], *path = argv[3];

  struct sockaddr_in peer = {.sin_family = AF_INET, .sin_port = htons((uint16_t)atoi(argv[2]))};
  if (inet_pton(AF_INET, address, &peer.sin_addr) != 1) return fail("not an IPv4 address");
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, (struct sockaddr *)&peer, sizeof peer) != 0) return fail("connect");

  SSL_CTX *ctx = SSL_CTX_new(TLS_client_method());
  if (ctx == NULL) return fail("SSL_CTX_new");
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, NULL);
  if (SSL_CTX_load_verify_locations(ctx, argv[4], argv[5]) != 1) return fail("trust store");
  SSL *ssl = SSL_new(ctx);
  if (ssl == NULL) return fail("SSL_new");
  X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), address);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) return fail("TLS handshake");

  char request[1024];
  int length = snprintf(request, sizeof request,
                        "GET %s HTTP/1.1\r\nHost: %s:%s\r\nContent-Type: application/json\r\n"
                        "Connection: close\r\n\r\n",
                        path, address, argv[2]);
  if (length < 0 || (size_t)length >= sizeof request) return fail("path too long");
  if (SSL_write(ssl, request, length) != length) return fail("send");

  /* The whole reply, then its body: the benchmark's replies are small. */
  size_t size = 0, capacity = 1 << 16;
  char *reply = malloc(capacity);
  for (;;) {
    if (reply == NULL) return fail("out of memory");
    if (size == capacity) reply = realloc(reply, capacity *= 2);
    if (reply == NULL) return fail("out of memory");
    int got = SSL_read(ssl, reply + size, (int)(capacity - size));
    if (got <= 0) break;
    size += (size_t)got;
  }
  const char *end = NULL;
  for (size_t i = 0; i + 4 <= size; ++i) {
    if (memcmp(reply + i, "\r\n\r\n", 4) == 0) {
      end = reply + i + 4;
      break;
    }
  }
  if (end == NULL || size < 12 || memcmp(reply + 8, " 200 ", 5) != 0) return fail("no 200 reply");
  fwrite(end, 1, size - (size_t)(end - reply), stdout);
  SSL_shutdown(ssl);
  return 0;
}
