#pragma once

// Shared pieces of the fuzz targets: a check that stops the run with a report, and a scratch
// folder made once per process.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace qs::fuzz {

// A broken invariant is a finding: report it and abort, so libFuzzer saves the input.
#define QS_FUZZ_CHECK(cond)                                                               \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                                 \
        }                                                                                 \
    } while (0)

// A fresh folder under the temporary folder for this process, removed at exit.
inline const std::filesystem::path& scratch_dir(const char* tag) {
    static const std::filesystem::path dir = [tag] {
        auto d = std::filesystem::temp_directory_path() /
                 (std::string("quillset-") + tag + "-" + std::to_string(::getpid()));
        std::filesystem::remove_all(d);
        std::filesystem::create_directories(d);
        return d;
    }();
    // Registered after the folder's own destructor, so it runs while the path still exists.
    static const bool removedAtExit = std::atexit([] {
                                          std::error_code ec;
                                          std::filesystem::remove_all(scratch_dir(nullptr), ec);
                                      }) == 0;
    (void)removedAtExit;
    return dir;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace qs::fuzz
