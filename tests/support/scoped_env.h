#pragma once
// Sets, clears or only saves one environment variable, and restores it when the scope ends.

#include <optional>
#include <string>

namespace kelvora::testing {

class ScopedEnv {
  public:
    // Saves `name` only.
    explicit ScopedEnv(const char* name);
    // Saves `name`, then sets it to `value`, or clears it when `value` is null.
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* _name;
    std::optional<std::string> _old;
};

}  // namespace kelvora::testing
