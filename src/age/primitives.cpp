// SPDX-License-Identifier: Apache-2.0
#include "age/primitives.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace tarnel::age {

namespace {

// Wraps the library's X25519, HKDF, HMAC, scrypt and ChaCha20-Poly1305 calls in functions that
// return a plain bool. The deleters below let unique_ptr free each library object on every return
// path, so a failed step can simply return false. Hkdf and Scrypt build a parameter list and share
// Derive, while Seal and Open are the two directions of Crypt. No state is kept between calls.
// Output buffers are sized by the caller, and their contents mean nothing after a false.
struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct KdfFree {
  void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
  void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct MacFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct CipherFree {
  void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
};
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// The parameters take non-const pointers; the library only reads them.
void* Bytes(std::string_view text) { return const_cast<char*>(text.data()); }
void* Bytes(const unsigned char* data) { return const_cast<unsigned char*>(data); }

// By name, from the providers: the older by-type calls look for an engine first.
constexpr const char* kX25519 = "X25519";

// Null when the library refuses the key, so callers test the result before use.
Pkey PrivateKey(const Key32& secret) {
  return Pkey(
      EVP_PKEY_new_raw_private_key_ex(nullptr, kX25519, nullptr, secret.data(), secret.size()));
}

// Fetches the KDF by name and fills exactly `size` bytes of `out`. `params` must end with the end
// marker, as the library walks the list until it meets it.
bool Derive(const char* name, const OSSL_PARAM* params, unsigned char* out, std::size_t size) {
  const std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
  if (!kdf) return false;
  const std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
  return ctx && EVP_KDF_derive(ctx.get(), out, size, params) == 1;
}

// `nonce` must point to 12 bytes, the cipher's default length, since no other length is set here.
// The tag sits right after the text: at out + size when sealing, at in + size when opening. When
// opening, plaintext is written to `out` before the tag has been checked, so the caller must not
// use it after a false.
bool Crypt(bool encrypt, const Key32& key, const unsigned char* nonce, const unsigned char* in,
           std::size_t size, unsigned char* out) {
  // EVP_CipherUpdate takes its length as an int, and a larger size would be cut by the cast below.
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) return false;
  const std::unique_ptr<EVP_CIPHER, CipherFree> cipher(
      EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
  const std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!cipher || !ctx) return false;
  const int enc = encrypt ? 1 : 0;
  if (EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), nonce, enc, nullptr) != 1)
    return false;
  int written = 0;
  // With no text the update is skipped and `written` stays 0. The tag is still made or checked,
  // which is how an empty chunk is authenticated.
  if (size > 0 && EVP_CipherUpdate(ctx.get(), out, &written, in, static_cast<int>(size)) != 1)
    return false;
  if (encrypt) {
    int last = 0;
    // The tag exists only once the final call has run, so the order of these two calls matters.
    return EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1 &&
           EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize),
                               out + size) == 1;
  }
  // The expected tag has to be set before the final call, which does the comparison and fails on a
  // mismatch.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize),
                          Bytes(in + size)) != 1)
    return false;
  int last = 0;
  return EVP_CipherFinal_ex(ctx.get(), out + written, &last) == 1;
}

}  // namespace

// RAND_bytes takes an int count, so a larger size is refused instead of being narrowed.
bool RandomBytes(unsigned char* out, std::size_t size) {
  return size <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
         RAND_bytes(out, static_cast<int>(size)) == 1;
}

bool X25519Public(const Key32& secret, unsigned char* publicKey) {
  const Pkey key = PrivateKey(secret);
  // Goes in as the room in `publicKey` and comes back as the number of bytes written, hence the
  // test after the call.
  std::size_t size = kX25519Size;
  return key && EVP_PKEY_get_raw_public_key(key.get(), publicKey, &size) == 1 &&
         size == kX25519Size;
}

// Computes the Diffie-Hellman product of `secret` and `peerPublic`, both 32 bytes. `ownPublic` is
// filled before the derivation, so it can hold a value even when the result is false.
bool X25519Shared(const Key32& secret, const unsigned char* peerPublic, Key32* shared,
                  unsigned char* ownPublic) {
  const Pkey key = PrivateKey(secret);
  const Pkey peer(
      EVP_PKEY_new_raw_public_key_ex(nullptr, kX25519, nullptr, peerPublic, kX25519Size));
  if (!key || !peer) return false;
  // The key computed its public half when it was made: taken here, it costs no second product.
  std::size_t publicSize = kX25519Size;
  if (ownPublic != nullptr &&
      (EVP_PKEY_get_raw_public_key(key.get(), ownPublic, &publicSize) != 1 ||
       publicSize != kX25519Size))
    return false;
  const std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(
      EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  // In and out again: the room in `shared` first, then the length derived, which must still be 32.
  std::size_t size = shared->size();
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 ||
      EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1 ||
      EVP_PKEY_derive(ctx.get(), shared->data(), &size) != 1 || size != shared->size())
    return false;
  // The library refuses an all-zero result already; checked here too, since the format
  // depends on it.
  const std::array<unsigned char, kX25519Size> zeros{};
  // CRYPTO_memcmp takes the same time wherever the bytes differ. Nonzero means the secret differs
  // from all zeros, which is the success case.
  return CRYPTO_memcmp(shared->data(), zeros.data(), zeros.size()) != 0;
}

bool Hkdf(const unsigned char* ikm, std::size_t ikmSize, std::string_view salt,
          std::string_view info, unsigned char* out, std::size_t size) {
  // The parameter constructor wants a writable char pointer, so the name is held in an array. The
  // length 0 passed with it makes the library measure the string, for which the terminating zero
  // is needed.
  std::array<char, 8> digest{"SHA256"};
  const std::array<OSSL_PARAM, 5> params{
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, Bytes(ikm), ikmSize),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Bytes(salt), salt.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, Bytes(info), info.size()),
      OSSL_PARAM_construct_end()};
  return Derive("HKDF", params.data(), out, size);
}

// `out` must have room for 32 bytes, the size of a SHA-256 MAC.
bool HmacSha256(const unsigned char* key, std::size_t keySize, std::string_view data,
                unsigned char* out) {
  const std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  if (!mac) return false;
  const std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
  std::array<char, 8> digest{"SHA256"};
  const std::array<OSSL_PARAM, 2> params{
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest.data(), 0),
      OSSL_PARAM_construct_end()};
  std::size_t size = 0;
  return ctx && EVP_MAC_init(ctx.get(), key, keySize, params.data()) == 1 &&
         EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()),
                        data.size()) == 1 &&
         EVP_MAC_final(ctx.get(), out, &size, 32) == 1 && size == 32;
}

bool Scrypt(std::string_view passphrase, std::string_view salt, int logN, Key32* out) {
  // The upper bound keeps the shift and the memory sum below within 64 bits: at 40 the table alone
  // is 2^50 bytes.
  if (logN < 1 || logN > 40) return false;
  // The parameters below hold pointers to these locals, which therefore have to live until Derive
  // returns. For logN = 18, n is 262144 and maxmem comes to 269486080 bytes, about 257 MiB.
  std::uint64_t n = std::uint64_t{1} << logN;
  std::uint32_t r = 8;
  std::uint32_t p = 1;
  // The library's default ceiling (32 MiB) is below the usual work factors: the table takes
  // 128 * r * N bytes, and a little more for the working blocks.
  std::uint64_t maxmem = 128 * std::uint64_t{r} * (n + 2) + (std::uint64_t{1} << 20);
  const std::array<OSSL_PARAM, 7> params{
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, Bytes(passphrase),
                                        passphrase.size()),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Bytes(salt), salt.size()),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
      OSSL_PARAM_construct_end()};
  return Derive("SCRYPT", params.data(), out->data(), out->size());
}

bool Seal(const Key32& key, const unsigned char* nonce, const unsigned char* in, std::size_t size,
          unsigned char* out) {
  return Crypt(true, key, nonce, in, size, out);
}

bool Open(const Key32& key, const unsigned char* nonce, const unsigned char* in, std::size_t size,
          unsigned char* out) {
  return Crypt(false, key, nonce, in, size, out);
}

}  // namespace tarnel::age
