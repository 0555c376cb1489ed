// format_argument and format_arguments: the typed, optionally named arguments of the new
// formatter (string_span::format), with their value renderers.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "Core/Framework/Reference/Shared.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/string_span.h"

namespace Qorva {

// Renders one value under the placeholder's options (the text after the first comma).
class ivalue_handler
{
public:
    virtual string to_string(const string_span& options) const = 0;
    virtual ~ivalue_handler() = default;
};

template <typename T> class value_handler;

template <> class value_handler<bool> : public ivalue_handler
{
public:
    explicit value_handler(bool value) : _value(value) {}
    string to_string(const string_span& options) const override;

private:
    bool _value;
};

template <> class value_handler<char> : public ivalue_handler
{
public:
    explicit value_handler(char value) : _value(value) {}
    string to_string(const string_span& options) const override;

private:
    char _value;
};

// A view of the caller's text, not a copy.
template <> class value_handler<string_span> : public ivalue_handler
{
public:
    explicit value_handler(const string_span& value) : _value(value) {}
    string to_string(const string_span& options) const override;

private:
    string_span _value;
};

// The bit width only decides how many hexadecimal digits are zero-filled.
template <> class value_handler<unsigned long long> : public ivalue_handler
{
public:
    value_handler(unsigned long long value, unsigned char bits) : _value(value), _bits(bits) {}
    string to_string(const string_span& options) const override;

private:
    unsigned long long _value;
    unsigned char _bits;
};

template <> class value_handler<long long> : public ivalue_handler
{
public:
    value_handler(long long value, unsigned char bits) : _value(value), _bits(bits) {}
    string to_string(const string_span& options) const override;

private:
    long long _value;
    unsigned char _bits;
};

template <> class value_handler<double> : public ivalue_handler
{
public:
    explicit value_handler(double value) : _value(value) {}
    string to_string(const string_span& options) const override;

private:
    double _value;
};

template <> class value_handler<void*> : public ivalue_handler
{
public:
    explicit value_handler(const void* value) : _value(value) {}
    string to_string(const string_span& options) const override;

private:
    const void* _value;
};

// Copies share the handler. Text arguments are views: the text must live until the
// formatting call returns. The name pointer is stored, not copied.
class format_argument
{
public:
#define QORVA_FORMAT_ARGUMENT_PAIR(TYPE, MAKE)                                                   \
    format_argument(TYPE value) : _name(nullptr), _handler(MAKE) {}                               \
    format_argument(const char* name, TYPE value) : _name(name), _handler(MAKE) {}

    QORVA_FORMAT_ARGUMENT_PAIR(bool, new value_handler<bool>(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const char*, new value_handler<string_span>(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(const std::string&, new value_handler<string_span>(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(const string_span&, new value_handler<string_span>(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const string&, new value_handler<string_span>(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const IString&, new value_handler<string_span>(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned char, new value_handler<unsigned long long>(value, 8))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned short, new value_handler<unsigned long long>(value, 16))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned int, new value_handler<unsigned long long>(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned long, new value_handler<unsigned long long>(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned long long, new value_handler<unsigned long long>(value, 64))
    QORVA_FORMAT_ARGUMENT_PAIR(signed char, new value_handler<long long>(value, 8))
    QORVA_FORMAT_ARGUMENT_PAIR(short, new value_handler<long long>(value, 16))
    QORVA_FORMAT_ARGUMENT_PAIR(int, new value_handler<long long>(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(long, new value_handler<long long>(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(long long, new value_handler<long long>(value, 64))
    QORVA_FORMAT_ARGUMENT_PAIR(double, new value_handler<double>(value))
    QORVA_FORMAT_ARGUMENT_PAIR(void*, new value_handler<void*>(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const void*, new value_handler<void*>(value))

#undef QORVA_FORMAT_ARGUMENT_PAIR

    format_argument(const format_argument& other) = default;
    format_argument& operator=(const format_argument& other) = default;

    // Null span when unnamed.
    string_span name() const { return string_span(_name); }
    // A null string when there is no handler.
    string to_string(const string_span& options) const;

private:
    const char* _name;
    Shared<ivalue_handler> _handler;
};

// The argument list, in argument order.
class format_arguments
{
public:
    format_arguments() = default;
    template <typename... A>
        requires(sizeof...(A) >= 1 && sizeof...(A) <= 16 &&
                 (std::is_constructible_v<format_argument, const A&> && ...))
    format_arguments(const A&... args) : _args{format_argument(args)...}
    {
    }
    format_arguments(const std::vector<format_argument>& args) : _args(args) {}
    format_arguments(const format_arguments& other) = default;
    format_arguments& operator=(const format_arguments& other) = default;
    format_arguments& operator=(const std::vector<format_argument>& args)
    {
        _args = args;
        return *this;
    }

    const format_arguments& args() const { return *this; }
    operator const std::vector<format_argument>&() const { return _args; }
    const std::vector<format_argument>& vector() const { return _args; }
    size_t size() const { return _args.size(); }
    const format_argument& operator[](size_t i) const { return _args[i]; }

private:
    std::vector<format_argument> _args;
};

// The first argument whose name equals key case-insensitively; unnamed ones never match.
const format_argument* get_argument_by_name(const std::vector<format_argument>& args, string_span key);

template <typename... A>
    requires(sizeof...(A) >= 1 && sizeof...(A) <= 16)
string string_span::format(const A&... args) const
{
    return format(std::vector<format_argument>{format_argument(args)...});
}

} // namespace Qorva
