// format_argument and format_arguments: the typed, optionally named arguments of the new
// formatter (string_span::format), with their value renderers.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

// Not used here any more; code across the tree reaches Shared through this header.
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

// One argument. The value is held in place (no allocation, no shared count: a log line builds
// and drops several of these per call), so copies are plain copies. Text arguments are views:
// the text must live until the formatting call returns. The name pointer is stored, not copied.
class format_argument
{
public:
#define QORVA_FORMAT_ARGUMENT_PAIR(TYPE, SET)                                                    \
    format_argument(TYPE value) : _name(nullptr) { SET; }                                         \
    format_argument(const char* name, TYPE value) : _name(name) { SET; }

    QORVA_FORMAT_ARGUMENT_PAIR(bool, set_bool(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const char*, set_text(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(const std::string&, set_text(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(const string_span&, set_text(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const string&, set_text(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const IString&, set_text(string_span(value)))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned char, set_unsigned(value, 8))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned short, set_unsigned(value, 16))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned int, set_unsigned(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned long, set_unsigned(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(unsigned long long, set_unsigned(value, 64))
    QORVA_FORMAT_ARGUMENT_PAIR(signed char, set_signed(value, 8))
    QORVA_FORMAT_ARGUMENT_PAIR(short, set_signed(value, 16))
    QORVA_FORMAT_ARGUMENT_PAIR(int, set_signed(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(long, set_signed(value, 32))
    QORVA_FORMAT_ARGUMENT_PAIR(long long, set_signed(value, 64))
    QORVA_FORMAT_ARGUMENT_PAIR(double, set_double(value))
    QORVA_FORMAT_ARGUMENT_PAIR(void*, set_pointer(value))
    QORVA_FORMAT_ARGUMENT_PAIR(const void*, set_pointer(value))

#undef QORVA_FORMAT_ARGUMENT_PAIR

    format_argument(const format_argument& other) = default;
    format_argument& operator=(const format_argument& other) = default;

    // Null span when unnamed.
    string_span name() const { return string_span(_name); }
    string to_string(const string_span& options) const;

private:
    // Reads the value for the renderers and the formatter.
    friend class format_renderer;

    // Which member of the value is set; it renders as value_handler<T> of the same type would.
    enum class value_kind : unsigned char { boolean, text, unsigned_integer, signed_integer, floating, pointer };

    void set_bool(bool value)
    {
        _kind = value_kind::boolean;
        _value.boolean = value;
    }
    void set_text(const string_span& value)
    {
        _kind = value_kind::text;
        _value.text.bytes = value.data();
        _value.text.length = value.size();
    }
    void set_unsigned(unsigned long long value, unsigned char bits)
    {
        _kind = value_kind::unsigned_integer;
        _bits = bits;
        _value.unsigned_integer = value;
    }
    void set_signed(long long value, unsigned char bits)
    {
        _kind = value_kind::signed_integer;
        _bits = bits;
        _value.signed_integer = value;
    }
    void set_double(double value)
    {
        _kind = value_kind::floating;
        _value.floating = value;
    }
    void set_pointer(const void* value)
    {
        _kind = value_kind::pointer;
        _value.pointer = value;
    }

    const char* _name;
    // The text view first, so the initializer covers every byte of a copied argument.
    union
    {
        struct
        {
            const char* bytes;
            size_t length;
        } text;
        bool boolean;
        unsigned long long unsigned_integer;
        long long signed_integer;
        double floating;
        const void* pointer;
    } _value{{nullptr, 0}};
    value_kind _kind = value_kind::boolean;
    unsigned char _bits = 0;
};

// The argument list, in argument order.
class format_arguments
{
public:
    format_arguments() = default;
    template <typename... A>
        requires(sizeof...(A) >= 1 && sizeof...(A) <= 16 &&
                 (std::is_constructible_v<format_argument, const A&> && ...))
    format_arguments(const A&... args)
    {
        _args.reserve(sizeof...(A));
        (_args.emplace_back(args), ...);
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
const format_argument* get_argument_by_name(const format_argument* args, size_t count, string_span key);

// What string_span::format does, over a plain array of arguments (the variadic form keeps its
// arguments on the stack).
string format_argument_list(const string_span& format, const format_argument* args, size_t count);

template <typename... A>
    requires(sizeof...(A) >= 1 && sizeof...(A) <= 16)
string string_span::format(const A&... args) const
{
    const format_argument list[] = {format_argument(args)...};
    return format_argument_list(*this, list, sizeof...(A));
}

} // namespace Qorva
