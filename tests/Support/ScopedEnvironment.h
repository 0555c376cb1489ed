// ScopedEnvironment: sets or removes an environment variable for the length of a scope.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace Qorva::Test {

class ScopedEnvironment
{
public:
    // A null value removes the variable.
    ScopedEnvironment(const char* name, const char* value) : _name(name)
    {
        if (const char* old = getenv(name))
            _old = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (_old)
            setenv(_name, _old->c_str(), 1);
        else
            unsetenv(_name);
    }
    ScopedEnvironment(ScopedEnvironment const&) = delete;
    ScopedEnvironment& operator=(ScopedEnvironment const&) = delete;

private:
    const char* _name;
    std::optional<std::string> _old;
};

} // namespace Qorva::Test
