// The speed of the SHA-256 digests the run and the importer take of their inputs: a file of
// N MiB (default 256) of pseudo-random bytes in a temporary folder, hashed from memory and from
// the file, best of five; prints MB/s (10^6 bytes per second) of each.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/sha256.h"

int main(int argc, char** argv) {
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
  std::string bytes(mib << 20, '\0');
  std::uint64_t x = 88172645463325252ull;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  char dir[] = "/tmp/sha256-bench-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  const std::string path = std::string(dir) + "/data";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
  std::fclose(f);

  auto best_mb_s = [&](auto&& hash) {
    double best = 1e300;
    std::string digest;
    for (int i = 0; i < 5; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      digest = hash();
      const std::chrono::duration<double> s = std::chrono::steady_clock::now() - t0;
      if (s.count() < best) best = s.count();
    }
    std::printf("  %s\n", digest.c_str());
    return static_cast<double>(bytes.size()) / best / 1e6;
  };
  const double mem = best_mb_s([&] { return smfreq::base::sha256_hex(bytes); });
  const double file = best_mb_s([&] { return *smfreq::base::sha256_file(path); });
  std::printf("SHA-256 of %zu MiB: from memory %.0f MB/s, from the file %.0f MB/s\n", mib, mem,
              file);
  ::unlink(path.c_str());
  ::rmdir(dir);
  return 0;
}
