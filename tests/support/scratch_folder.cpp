/*
 * Makes a unique folder with mkdtemp from a template such as "$TMPDIR/norvale-desktop-XXXXXX",
 * aborting the process with the reason when that fails. The destructor removes the folder and
 * everything in it unless keep() was called.
 */
#include "norvale/test_support/scratch_folder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace norvale::test {

ScratchFolder::ScratchFolder(std::string_view purpose) {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string name = (base / ("norvale-" + std::string(purpose) + "-XXXXXX")).string();
  if (mkdtemp(name.data()) == nullptr) {
    std::fprintf(stderr, "cannot make a scratch folder %s: %s\n", name.c_str(), std::strerror(errno));
    std::abort();
  }
  path_ = name;
}

ScratchFolder::~ScratchFolder() {
  if (kept_) return;
  std::error_code ignored;
  // Removal errors are swallowed so the destructor never throws.
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace norvale::test
