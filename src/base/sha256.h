// SHA-256 digests of byte strings and of whole files, as lower-case hex text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace smfreq::base {

class Sha256 {
 public:
  Sha256();
  void update(const void* data, std::size_t n);
  // Finishes the digest and returns it as 64 hex digits; the object must not be updated after.
  std::string hex();

 private:
  void block(const unsigned char* p);

  std::uint32_t h_[8];
  unsigned char buf_[64];
  std::size_t blen_ = 0;
  std::uint64_t total_ = 0;
};

std::string sha256_hex(std::string_view bytes);

// Digest of the file's contents; no value when the file cannot be read.
std::optional<std::string> sha256_file(const std::string& path);

}  // namespace smfreq::base
