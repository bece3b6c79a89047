// A set of files that replace their namesakes in one folder together, or not at all.
//
//   FileSet files(dir);                        // a private staging folder inside `dir`
//   textio_open(files.create("fort.99"));      // a writer that opens by name
//   files.write("run.json", text);             // or whole bytes
//   files.remove_on_commit("run-failed.json"); // a stale file that must not outlive the commit
//   files.commit();                            // every file flushed, then renamed into place
//
// Until commit() nothing under `dir` changes but the staging folder: a hidden folder made with
// mkdtemp (unpredictable name, mode 0700), in which every file is created with O_EXCL, and which
// the process holds locked while it lives. commit() flushes every file to disk, keeps a hard
// link to each file it will replace, writes and flushes its intent (each name, and whether a
// file stood there), renames the new files into place, flushes the folder and drops the intent;
// if any step fails, the files already renamed are put back from those links, so the folder
// holds exactly the files it held before. A set that is destroyed without a commit (an
// exception, an early return) removes its staging folder. Signals that end the process (see
// install_cleanup_handlers) remove the staging folders too, and are held back during a commit.
// A process killed outright (SIGKILL, a power cut) leaves its staging folder: the next FileSet
// made in the same folder first finds it (unlocked, so its process is gone) and, where an intent
// shows a commit begun, puts the earlier files back, then removes it. The folder then holds the
// earlier set, or the new one when the commit had ended.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace smfreq::base {

// A file of the set could not be made, written or put in place; the message names the file.
class FileSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FileSet {
 public:
  // Makes the staging folder inside `dir` (which must exist). Throws FileSetError.
  explicit FileSet(std::string dir);
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;

  const std::string& dir() const { return dir_; }
  // The staging folder: the files of the set under their final names.
  const std::string& stage() const { return stage_; }

  // Creates the empty staged file for `name` (a plain file name) and returns its path, for a
  // writer that opens files by name. Throws FileSetError.
  std::string create(const std::string& name);
  // Creates the staged file for `name` and writes `bytes` into it. Throws FileSetError.
  void write(const std::string& name, std::string_view bytes);
  // Creates the staged file for `name` and writes the blocks that `next` hands out, in order,
  // until it hands out an empty one. The disk starts taking each megabyte as soon as it is
  // written, so that the flush of the commit has little left to wait for. `expected`, when not
  // 0, is the size the file is expected to reach: the file system sets that room aside first
  // (allocating it while writing costs more), and what the file does not fill goes back at the
  // end. Throws FileSetError, or what `next` throws.
  void write_blocks(const std::string& name, const std::function<std::string_view()>& next,
                    std::uint64_t expected = 0);
  // Takes in a file that another writer (a child process) made in the staging folder.
  void adopt(const std::string& name);
  // `name` in `dir` is removed by the commit (and restored if the commit fails).
  void remove_on_commit(const std::string& name);

  // The final path of `name`.
  std::string final_path(const std::string& name) const;
  // True when `name` is one of the set's files.
  bool holds(const std::string& name) const;

  // Puts every file in place as described above; throws FileSetError after rolling back.
  void commit();
  // Removes the staging folder and everything in it; the folder `dir` stays as it was.
  void discard() noexcept;

 private:
  void add(const std::string& name);
  // Adds `name` and creates its staged file (never an existing one); the descriptor, for writing.
  int open_new(const std::string& name);
  void sync_staged() const;
  void keep_earlier();
  void write_intent();
  void put_in_place();
  void rollback(std::size_t renamed, std::size_t removed) noexcept;

  std::string dir_;
  std::string stage_;
  std::vector<std::string> names_;  // staged files, in the order of their renames
  std::vector<std::string> removals_;
  std::vector<bool> existed_;  // per name (files, then removals): a file stood there
  int stage_fd_ = -1;          // the staging folder, locked while the set lives
  bool open_ = false;
};

// Finishes what processes that died in `dir` left: each staging folder that no living process
// holds is removed, after its interrupted commit (if any) is rolled back. Returns the folders
// removed. The FileSet constructor calls it; the batch calls it through the programs.
std::vector<std::string> recover_staging_folders(const std::string& dir);

// Installs handlers for interrupt, termination, hang-up, quit and CPU-time limit that remove
// every staging folder of the process and then end it by the same signal (signals ignored at
// start stay ignored). A file-size limit is ignored, so that a write beyond it fails with an
// error the program reports like any other.
void install_cleanup_handlers();

// Holds the cleanup signals back in the calling thread while it lives. A thread started while
// one lives inherits the mask and never takes those signals, so the handler always runs in the
// thread that writes the staged files, never beside it while it writes.
class CleanupSignalsHeld {
 public:
  CleanupSignalsHeld();
  ~CleanupSignalsHeld();
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

 private:
  sigset_t old_;
};

// The reason of errno value `err`, for messages.
std::string os_reason(int err);

}  // namespace smfreq::base
