#pragma once
// Windows test helpers: environment variables in wide text, and fresh folders whose names
// are not ASCII.

#include <filesystem>
#include <optional>
#include <string>

namespace kelvora::testing {

// Sets (or clears, for none) one environment variable for its lifetime, in the C runtime's
// copy and the system's alike, and restores the old value afterwards.
class ScopedWideEnv {
  public:
    ScopedWideEnv(const wchar_t* name, std::optional<std::wstring> value);
    ~ScopedWideEnv();
    ScopedWideEnv(const ScopedWideEnv&) = delete;
    ScopedWideEnv& operator=(const ScopedWideEnv&) = delete;

  private:
    std::wstring _name;
    std::optional<std::wstring> _old;
};

// A new, empty folder under the temporary folder, named after `tag` and this process, with a
// last component "Zoë".
std::filesystem::path fresh_non_ascii_dir(const std::string& tag);

}  // namespace kelvora::testing
