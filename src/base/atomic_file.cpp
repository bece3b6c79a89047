/*
 * Splits the path into a folder and a name, stages the bytes in a FileSet in that folder and
 * commits them, turning any FileSetError into the returned message.
 */
#include "base/atomic_file.h"

#include <memory>

#include "base/file_set.h"

namespace smfreq::base {

std::string write_file_atomic(const std::string& path, std::string_view bytes) {
  const auto slash = path.rfind('/');
  // For example, "a/b.txt" gives the folder "a/" and the name "b.txt", while a bare "b.txt" gives
  // ".".
  const std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::unique_ptr<FileSet> files;
  try {
    files = std::make_unique<FileSet>(dir);
  } catch (const FileSetError& e) {
    // This error names only the folder, so the path is prefixed.
    return path + ": " + e.what();
  }
  try {
    files->write(name, bytes);
    files->commit();
  } catch (const FileSetError& e) {
    // These messages already name the file.
    return e.what();
  }
  return {};
}

}  // namespace smfreq::base
