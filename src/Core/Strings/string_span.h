// string_span (non-owning text view) and string (owning text with a 64-byte inline buffer):
// the newer text layer used by log calls, exceptions and the new formatter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Core/Strings/IString.h"

namespace Qorva {

class string;
class format_argument;
class format_arguments;

// Null (no pointer) and empty (pointer, length 0) are distinct; the bytes need not be
// NUL-terminated. Positions and lengths are 64-bit byte counts.
class string_span
{
public:
    static constexpr size_t npos = static_cast<size_t>(-1);

    constexpr string_span() : _ptr(nullptr), _length(0) {}
    constexpr string_span(const char* text)
        : _ptr(text), _length(text ? std::char_traits<char>::length(text) : 0)
    {
    }
    constexpr string_span(const char* bytes, size_t length) : _ptr(bytes), _length(bytes ? length : 0) {}
    string_span(const std::string& text) : _ptr(text.data()), _length(text.size()) {}
    string_span(const IString& text);
    string_span(const string_span& other) = default;
    string_span(const string_span& other, size_t start, size_t count);
    virtual ~string_span() = default;

    // string overrides this to copy the bytes instead of the view.
    virtual string_span& operator=(const string_span& other);

    string_span substring(size_t start, size_t count = npos) const { return string_span(*this, start, count); }
    string_span left(size_t n) const { return substring(0, n); }
    string_span truncate(size_t n) const { return substring(0, n); }
    string_span right(size_t n) const;

    size_t size() const { return _length; }
    bool empty() const { return _length == 0; }
    bool valid() const { return _ptr != nullptr; }
    explicit operator bool() const { return _ptr != nullptr; }
    bool is_null() const { return _ptr == nullptr; }
    const char* begin() const { return _ptr; }
    const char* end() const { return _ptr + _length; }
    const char* data() const { return _ptr; }

    // The zero byte past the end.
    char operator[](size_t pos) const { return pos < _length ? _ptr[pos] : '\0'; }
    char first() const { return _length ? _ptr[0] : '\0'; }
    char last() const { return _length ? _ptr[_length - 1] : '\0'; }

    string str() const;
    std::string std_str() const { return _ptr ? std::string(_ptr, _length) : std::string(); }
    // Empty for null; valid as long as the viewed bytes are.
    std::string_view std_view() const { return std::string_view(_ptr, _length); }

    // Null equals empty here and sorts before any text; bytes compare as signed chars.
    int compare_str(const string_span& other, bool case_sensitive = true) const;
    int compare_to(const string_span& other, bool case_sensitive = true) const { return compare_str(other, case_sensitive); }
    // Unlike compare_str, null is not equal to empty.
    bool is_equal(const string_span& other, bool case_sensitive = true) const;
    // Identity: pointer address, then length.
    int compare_ref(const string_span& other) const;

    size_t first_index_of(const string_span& other, bool case_sensitive = true) const;
    size_t last_index_of(const string_span& other, bool case_sensitive = true) const;
    bool contains(const string_span& other, bool case_sensitive = true) const { return first_index_of(other, case_sensitive) != npos; }
    bool starts_with(const string_span& other, bool case_sensitive = true) const;
    bool ends_with(const string_span& other, bool case_sensitive = true) const;

    // (before, after); after is null when the separator is absent.
    std::pair<string_span, string_span> split_on_first(const string_span& separator, bool case_sensitive = true) const;
    std::pair<string_span, string_span> split_on_last(const string_span& separator, bool case_sensitive = true) const;
    // An empty or null separator yields the span itself as the one piece.
    std::vector<string_span> split(const string_span& separator, bool skip_empty = false, bool case_sensitive = true) const;

    // The set for values and options: blank, tab, CR, LF and both quotes.
    static constexpr const char* trim_chars = " \t\r\n\"'";
    string_span trim_left(const char* chars) const;
    string_span trim_right(const char* chars) const;
    string_span trim(const char* chars) const;

    string operator+(const string_span& other) const;
    string remove(size_t pos, size_t count) const;
    string insert(const string_span& what, size_t pos) const;
    string to_upper() const;
    string to_lower() const;
    // An empty or null 'from' gives a copy.
    string replace(const string_span& from, const string_span& to, bool case_sensitive = true) const;
    string align_right(size_t width, char fill = ' ', bool trunc = false) const;
    string align_left(size_t width, char fill = ' ', bool trunc = false) const;
    string align_center(size_t width, char fill = ' ', bool trunc = false) const;
    string padding_left(size_t width, char fill = ' ', bool trunc = false) const;
    string padding_right(size_t width, char fill = ' ', bool trunc = false) const;
    string padding_both_sides(size_t width, char fill = ' ', bool trunc = false) const;

    static string join(const std::vector<string_span>& pieces, const string_span& separator, bool skip_empty = false);
    static string join(const std::set<string_span>& pieces, const string_span& separator, bool skip_empty = false);

    // Each throws InvalidDataException with the documented message.
    int64_t parse_i64(int base = 10) const;
    int8_t parse_i8(int base = 10) const;
    uint8_t parse_u8(int base = 10) const;
    int16_t parse_i16(int base = 10) const;
    uint16_t parse_u16(int base = 10) const;
    int parse_int(int base = 10) const;
    unsigned int parse_uint(int base = 10) const;
    uint32_t parse_u32(int base = 10) const;
    int32_t parse_i32(int base = 10) const;
    bool parse_bool() const;
    // Quiet NaN for anything that is not a number; always in the C locale.
    double parse_double() const;

    // New formatter: "{0}", "{name}", "{0,5L}", "{1,x}", "{2,8,2}". Include
    // Core/Strings/format_argument.h to call these.
    string format(const std::vector<format_argument>& args) const;
    string format(const format_arguments& args) const;
    template <typename... A>
        requires(sizeof...(A) >= 1 && sizeof...(A) <= 16)
    string format(const A&... args) const;

protected:
    const char* _ptr;
    size_t _length;
};

bool operator==(const string_span& a, const string_span& b);
bool operator!=(const string_span& a, const string_span& b);
bool operator<(const string_span& a, const string_span& b);
bool operator>(const string_span& a, const string_span& b);
bool operator<=(const string_span& a, const string_span& b);
bool operator>=(const string_span& a, const string_span& b);

std::ostream& operator<<(std::ostream& out, const string_span& text);

// Owns its bytes: up to 63 bytes of text inline, beyond that on the heap. A non-null string is
// always followed by a zero byte, so c_str() is a valid C string.
class string : public string_span
{
public:
    static constexpr size_t inline_capacity = 64;

    string();
    string(const string_span& text);
    string(const char* text);
    string(const std::string& text);
    string(const IString& text);
    string(const string& other);
    string(string&& other) noexcept;
    // A zero fill byte or a count of 0 gives a null string.
    string(size_t count, char fill);
    ~string() override;

    string& operator=(const string_span& other) override;
    string& operator=(const string& other);
    string& operator=(string&& other) noexcept;
    string& operator=(const char* text) { return *this = string_span(text); }

    string& operator+=(const string_span& text);
    string& operator+=(char c);
    void push_back(char c) { *this += c; }

    void reserve(size_t n);
    const char* c_str() const { return _ptr; }
    size_t capacity() const { return _capacity; }

    void adopt(string& other);
    void clear();

private:
    void assign_bytes(const char* bytes, size_t length);
    void reserve_buffer(size_t n);
    void release_heap();

    char _inline[inline_capacity];
    char* _buffer;
    size_t _capacity;
};

} // namespace Qorva
