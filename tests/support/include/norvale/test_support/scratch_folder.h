// The one way a test gets a folder of its own: a fresh folder under the
// system's temporary folder ($TMPDIR, else /tmp), removed with everything in
// it when the object goes. When no folder can be made the test process stops
// with the reason (one test is one process under CTest, so that test fails):
// a test never falls back to a shared folder, whose contents it would then
// write into and remove.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvale::test {

class ScratchFolder {
 public:
  // The folder's name begins with "norvale-" and `purpose`.
  explicit ScratchFolder(std::string_view purpose = "test");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

  // Leaves the folder in place when the object goes, for a failed test's
  // evidence (screenshots, logs) to be looked at afterwards.
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  bool kept_ = false;
};

}  // namespace norvale::test
