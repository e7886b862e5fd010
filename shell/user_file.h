// The files a user picks in a panel, read and written without surprises: only
// a regular file is read or replaced, a read takes at most the size the file
// had, and a file is replaced only once its new text is whole.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "norvale/common/result.h"

namespace norvale::shell {

// A regular file open for reading, with the size it had when it was opened.
class OpenedFile {
 public:
  OpenedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
  OpenedFile(OpenedFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}
  OpenedFile& operator=(OpenedFile other) noexcept {
    std::swap(fd_, other.fd_);
    size_ = other.size_;
    return *this;
  }
  ~OpenedFile();

  std::uint64_t size() const { return size_; }

  // Reads the file from the start up to the size it had, into a text with
  // `spare` bytes of capacity beyond it: a file that grows meanwhile ends
  // there, one that shrinks ends where it ends. The error is the system's
  // description of the failure.
  Result<std::string> read(std::size_t spare);

 private:
  int fd_;
  std::uint64_t size_;
};

// Opens `path`, through symbolic links, when it names a regular file. Anything
// else is refused with its reason before it is opened ("not a regular file: a
// named pipe (FIFO)", "Is a directory"): opening a FIFO waits for a writer, a
// device may never end, and some act on being opened at all.
Result<OpenedFile> open_regular_file(const std::filesystem::path& path);

// Makes `content` the whole of the file at `path`, or of the file that a
// symbolic link there names, or leaves every file as it was: the text goes to
// a new file in the same folder, which takes the old one's place only once it
// is complete (with the old one's permission bits and, where the system
// allows, its owner). A new file gets 0666 less the file-creation mask. The
// error is the system's description of the failure; an existing target that
// is not a regular file is refused, not replaced.
Status replace_file_contents(const std::filesystem::path& path, std::string_view content);

}  // namespace norvale::shell
