// SHA-256 digests of byte strings and of whole files, as lower-case hex text (through the
// system's libcrypto, which uses the processor's SHA instructions where it has them).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::base {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(const void* data, std::size_t n);
  // Finishes the digest and returns it as 64 hex digits; the object must not be updated after.
  std::string hex();

 private:
  struct Context;
  // Finishes the digest into `digest` (room for 64 bytes); returns its length.
  unsigned finish(unsigned char* digest);
  std::unique_ptr<Context> ctx_;
};

std::string sha256_hex(std::string_view bytes);

// Digest of the file's contents; no value when the file cannot be read. Each block read is
// also handed to `each_block` when one is given (a second look at the bytes in the same pass).
std::optional<std::string> sha256_file(
    const std::string& path,
    const std::function<void(std::string_view block)>& each_block = nullptr);

}  // namespace smfreq::base
