#include "user_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "norvale/common/io.h"

namespace norvale::shell {

namespace fs = std::filesystem;

namespace {

// Symbolic links followed before the system gives up with ELOOP.
constexpr int kMaxSymlinkHops = 40;

// Why a file that is not a regular file is neither read nor replaced.
std::string not_regular_reason(mode_t mode) {
  if (S_ISDIR(mode)) return errno_text(EISDIR);
  const char* kind = S_ISFIFO(mode)   ? "a named pipe (FIFO)"
                     : S_ISCHR(mode)  ? "a character device"
                     : S_ISBLK(mode)  ? "a block device"
                     : S_ISSOCK(mode) ? "a socket"
                                      : "of an unknown kind";
  return std::string("not a regular file: ") + kind;
}

class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // Closes now, for the close's own outcome; EINTR still leaves it closed.
  bool close() {
    const int result = ::close(release());
    return result == 0 || errno == EINTR;
  }

 private:
  int fd_;
};

// A recording can be hundreds of megabytes, and faulting its buffer in 4 KiB
// at a time costs more than reading it: ask for huge pages where the system
// gives them on request. Only whole huge pages inside the buffer are advised.
void prefer_huge_pages(std::string& buffer) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t last = (start + buffer.capacity()) & ~(kHuge - 1);
  if (last > first) (void)madvise(buffer.data() + (first - start), last - first, MADV_HUGEPAGE);
}

// The file that `path` names once the symbolic links at its end are followed,
// and what it is, when it exists.
struct Target {
  fs::path path;
  std::optional<struct stat> info;
};

Result<Target> follow_symlinks(fs::path path) {
  for (int hop = 0; hop <= kMaxSymlinkHops; ++hop) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
      if (errno == ENOENT) return Target{std::move(path), std::nullopt};
      return Error{errno_text(errno)};
    }
    if (!S_ISLNK(info.st_mode)) return Target{std::move(path), info};
    std::error_code error;
    fs::path link = fs::read_symlink(path, error);
    if (error) return Error{errno_text(error.value())};
    path = link.is_absolute() ? std::move(link) : path.parent_path() / link;
  }
  return Error{errno_text(ELOOP)};
}

// A new, empty file in `folder` that nobody else has: a hidden name, created
// exclusively (never an existing file or a link planted there).
Result<std::pair<UniqueFd, fs::path>> create_new_file_in(const fs::path& folder) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    char name[64];
    std::snprintf(name, sizeof name, ".norvale-save-%d-%u-%09ld", static_cast<int>(getpid()),
                  counter.fetch_add(1), now.tv_nsec);
    fs::path path = folder / name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{UniqueFd(fd), std::move(path)};
    if (errno != EEXIST) return Error{errno_text(errno)};
  }
  return Error{errno_text(EEXIST)};
}

// What the new file must keep of the one it replaces: who may read and write
// it. Chowning fails for most users and is then left alone; it comes first,
// since it can clear the set-id bits.
Status take_over_access(int fd, const struct stat& old) {
  struct stat now {};
  if (fstat(fd, &now) != 0) return Error{errno_text(errno)};
  if (now.st_uid != old.st_uid || now.st_gid != old.st_gid) (void)fchown(fd, old.st_uid, old.st_gid);
  if (fchmod(fd, old.st_mode & 07777) != 0) return Error{errno_text(errno)};
  return {};
}

}  // namespace

OpenedFile::~OpenedFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string> OpenedFile::read(std::size_t spare) {
  const auto size = static_cast<std::size_t>(size_);
  std::string text;
  text.reserve(size + spare);
  prefer_huge_pages(text);
  text.resize(size);
  std::size_t used = 0;
  while (used < size) {
    const ssize_t got = ::read(fd_, text.data() + used, size - used);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error{errno_text(errno)};
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
  }
  text.resize(used);
  return text;
}

Result<OpenedFile> open_regular_file(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return Error{errno_text(errno)};
  if (!S_ISREG(info.st_mode)) return Error{not_regular_reason(info.st_mode)};
  // Without waiting all the same, should a FIFO have taken the file's place
  // since; what was opened is what counts.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return Error{errno_text(errno)};
  if (fstat(fd.get(), &info) != 0) return Error{errno_text(errno)};
  if (!S_ISREG(info.st_mode)) return Error{not_regular_reason(info.st_mode)};
  return OpenedFile(fd.release(), static_cast<std::uint64_t>(info.st_size));
}

Status replace_file_contents(const fs::path& path, std::string_view content) {
  auto target = follow_symlinks(path);
  if (!target) return target.take_error();
  std::optional<struct stat> old;
  if (target->info) {
    if (!S_ISREG(target->info->st_mode)) return Error{not_regular_reason(target->info->st_mode)};
    // The old file must be one this process may write, as it had to be when
    // it was written in place.
    UniqueFd existing(open(target->path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (existing.get() < 0) return Error{errno_text(errno)};
    old.emplace();
    if (fstat(existing.get(), &*old) != 0) return Error{errno_text(errno)};
    if (!S_ISREG(old->st_mode)) return Error{not_regular_reason(old->st_mode)};
  }
  fs::path folder = target->path.parent_path();
  if (folder.empty()) folder = ".";
  auto created = create_new_file_in(folder);
  if (!created) return created.take_error();
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  UniqueFd& fd = created->first;
  const fs::path& new_path = created->second;

  auto written = [&]() -> Status {
    if (auto all = write_all(fd.get(), content); !all) return all;
    if (old) {
      if (auto access = take_over_access(fd.get(), *old); !access) return access;
      // On stable storage before the old text goes: after a crash there is
      // the old file or the new one, never an empty one.
      if (fsync(fd.get()) != 0) return Error{errno_text(errno)};
    }
    if (!fd.close()) return Error{errno_text(errno)};
    if (rename(new_path.c_str(), target->path.c_str()) != 0) return Error{errno_text(errno)};
    return {};
  }();
  if (!written) (void)unlink(new_path.c_str());
  return written;
}

}  // namespace norvale::shell
