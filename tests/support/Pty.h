#pragma once

#include <string>

namespace qs::test {

// A pseudo-terminal pair for port tests: the test holds the master side and plays the unit;
// device() is the slave, which the port under test opens.
class Pty {
  public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    const std::string& device() const { return device_; }
    void write(const std::string& bytes);
    // Reads what is there, waiting up to timeoutMs for the first byte and until count bytes came.
    std::string read(size_t count, int timeoutMs);
    void closeMaster();

  private:
    int master_ = -1;
    std::string device_;
};

}  // namespace qs::test
