/*
 * Saves a variable's value, optionally sets or clears it, and on destruction restores that value
 * or unsets the variable. `_name` keeps the caller's pointer, so that string must outlive the
 * object.
 */
#include "support/scoped_env.h"

#include <cstdlib>

namespace kelvora::testing {

ScopedEnv::ScopedEnv(const char* name) : _name(name) {
    if (const char* v = std::getenv(name))
        _old = v;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : ScopedEnv(name) {
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (_old)
        ::setenv(_name, _old->c_str(), 1);
    else
        ::unsetenv(_name);
}

}  // namespace kelvora::testing
