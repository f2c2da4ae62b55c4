// A variable of the test process's environment, set for a scope and put
// back as it was (or removed) on every way out, for the programs a test
// starts, which inherit it: an editor for edit, say. Not for threads: the
// environment is the whole process's.
#pragma once

#include <optional>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace strbank::test {

class ScopedVariable {
  public:
    // value nullopt: the variable is removed for the scope.
    ScopedVariable(std::string name, const std::optional<std::string>& value)
        : name_(std::move(name)), old_(get(name_)) {
        put(name_, value);
    }
    ~ScopedVariable() { put(name_, old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
#ifdef _WIN32
    // The system's block, which CreateProcess hands on; not the C run-time's copy.
    static std::optional<std::string> get(const std::string& name) {
        char value[32768];
        const DWORD n = GetEnvironmentVariableA(name.c_str(), value, sizeof value);
        if (n == 0 || n >= sizeof value)
            return std::nullopt;
        return std::string(value, n);
    }
    static void put(const std::string& name, const std::optional<std::string>& value) {
        SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
    }
#else
    static std::optional<std::string> get(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
    }
    static void put(const std::string& name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
#endif

    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace strbank::test
