#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace qs::test {

// A fresh folder that is also the current working folder while it lives (settings and scripts
// are read from there), restored and removed afterwards.
class TempCwd {
  public:
    explicit TempCwd(const std::string& tag) {
        namespace fs = std::filesystem;
        old_ = fs::current_path();
        dir_ = fs::temp_directory_path() / ("quillset-" + tag + "-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fs::current_path(dir_);
    }
    ~TempCwd() {
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    const std::filesystem::path& path() const { return dir_; }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

  private:
    std::filesystem::path old_, dir_;
};

}  // namespace qs::test
