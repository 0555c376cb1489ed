// Switches the whole process to German (decimal comma) for one scope: parsers that must read
// host figures in the C locale are tested under it.
#pragma once

#include <clocale>
#include <string>

namespace Qorva::Test {

class GermanProcessLocale
{
public:
    GermanProcessLocale() : _old(std::setlocale(LC_ALL, nullptr))
    {
        _active = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanProcessLocale() { std::setlocale(LC_ALL, _old.c_str()); }
    GermanProcessLocale(GermanProcessLocale const&) = delete;
    GermanProcessLocale& operator=(GermanProcessLocale const&) = delete;

    bool Active() const { return _active; }

private:
    std::string _old;
    bool _active;
};

} // namespace Qorva::Test
