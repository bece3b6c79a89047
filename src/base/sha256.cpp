#include "base/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#if SMFREQ_SHA256_CTX
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>
#else
#include <openssl/crypto.h>
#include <openssl/evp.h>
#endif

#include <cerrno>
#include <new>
#include <vector>

namespace smfreq::base {

#if SMFREQ_SHA256_CTX
// libcrypto's own SHA-256 context: the same block functions as through EVP (the processor's SHA
// instructions where it has them), without setting up the library's providers first.
struct Sha256::Context {
  SHA256_CTX c;
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
  if (SHA256_Init(&ctx_->c) != 1) throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n) {
  if (n > 0 && SHA256_Update(&ctx_->c, data, n) != 1) throw std::bad_alloc();
}

unsigned Sha256::finish(unsigned char* digest) {
  if (SHA256_Final(digest, &ctx_->c) != 1) throw std::bad_alloc();
  return SHA256_DIGEST_LENGTH;
}
#else
namespace {

// libcrypto is started without its configuration file: a digest needs nothing from it, reading it
// took half of the first digest's millisecond, and no module that the file (or a file named by an
// environment variable) asks for is loaded into the program.
void start_libcrypto() {
  static const bool started = OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) == 1;
  (void)started;
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : ctx_(std::make_unique<Context>()) {
  start_libcrypto();
  ctx_->md = EVP_MD_CTX_new();
  if (ctx_->md == nullptr || EVP_DigestInit_ex(ctx_->md, EVP_sha256(), nullptr) != 1)
    throw std::bad_alloc();
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, std::size_t n) {
  if (n > 0 && EVP_DigestUpdate(ctx_->md, data, n) != 1) throw std::bad_alloc();
}

unsigned Sha256::finish(unsigned char* digest) {
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx_->md, digest, &len) != 1) throw std::bad_alloc();
  return len;
}
#endif

std::string Sha256::hex() {
  unsigned char d[64];
  const unsigned len = finish(d);
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * len);
  for (unsigned int i = 0; i < len; ++i) {
    out += digits[d[i] >> 4];
    out += digits[d[i] & 15];
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.hex();
}

std::optional<std::string> sha256_file(
    const std::string& path, const std::function<void(std::string_view block)>& each_block) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  Sha256 h;
  std::vector<char> buf(1 << 18);
  for (;;) {
    const ssize_t r = ::read(fd, buf.data(), buf.size());
    if (r < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (r == 0) break;
    h.update(buf.data(), static_cast<std::size_t>(r));
    if (each_block) each_block({buf.data(), static_cast<std::size_t>(r)});
  }
  ::close(fd);
  return h.hex();
}

}  // namespace smfreq::base
