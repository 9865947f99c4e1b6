// Sets or clears an environment variable for one scope and restores its
// previous value (or its absence) at the end. POSIX only.
#pragma once

#include <stdlib.h>

#include <string>

namespace clickvane::testsupport {

class EnvOverride {
  public:
    // `value` null clears the variable.
    EnvOverride(const char* name, const char* value) : name_(name) {
        const char* old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvOverride() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvOverride(const EnvOverride&) = delete;
    EnvOverride& operator=(const EnvOverride&) = delete;

  private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace clickvane::testsupport
