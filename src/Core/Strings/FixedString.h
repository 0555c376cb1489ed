// FixedString: an owned, zero-filled, growable text buffer; target of the legacy formatter
// ("{0,s}", "{1,n,02}", "{2,finv,0,2}") and reader of console lines.
#pragma once

#include <cstdint>
#include <string>

#include "Core/Strings/IString.h"

namespace Qorva {

class FormatArgument;
class FormatArgs;

class FixedString : public IString
{
public:
    // One parsed placeholder of the legacy formatter.
    struct Arg
    {
        enum Type : int
        {
            Invalid = 0, N = 1, U = 2, X = 3, N64 = 4, U64 = 5, X64 = 6, S = 7, F = 8, FInv = 9
        };

        Arg();
        // A placeholder that prints the argument in the error text.
        explicit Arg(const FormatArgument& argument);
        // Binds the argument; false when its kind does not suit the type.
        bool SetArg(const FormatArgument& argument);

        uint32_t index;
        int type;
        int32_t kind;
        union
        {
            int32_t i32;
            int64_t i64;
            double d;
            const IString* text;
        } value;
        uint32_t width;
        uint32_t precision;
        bool zeroFill;
    };

    FixedString();
    // A zero-filled buffer; 0 means 64.
    explicit FixedString(int capacity);
    FixedString(const std::string& text);
    FixedString(const IString& text);
    FixedString(const FixedString& other);
    FixedString(FixedString&& other) noexcept;
    // The formatted text, or the format error text. Never throws for a bad format.
    FixedString(const char* format, const FormatArgs& args);
    FixedString(const std::string& format, const FormatArgs& args);
    FixedString(const IString& format, const FormatArgs& args);
    ~FixedString() override;

    FixedString& operator=(const FixedString& other);
    FixedString& operator=(const IString& other);
    FixedString& operator=(FixedString&& other) noexcept;

    int GetLength() const override;
    const char* GetPtr() const override { return _buffer; }
    int GetCapacity() const { return _capacity; }

    // An empty std::string releases the buffer (null); an empty IString gives empty text.
    void Copy(const std::string& source);
    void Copy(const IString& source);
    void Append(const IString& source);
    void Expand(int n);
    void Reallocate(int n);
    void Zero();
    void Replace(char from, char to);
    // One line of standard input without its line feed; false at end of input.
    bool ReadLine();
    // Wipes the whole buffer, frees it; the string becomes null.
    void SecureDeleteBuffer();

    void Format(const char* format, const FormatArgs& args);
    void Format(const std::string& format, const FormatArgs& args);
    void Format(const IString& format, const FormatArgs& args);
    int FormatArg(const Arg& placeholder, int room, int* position);
    void FormatError(const IString& format, const FormatArgs& args);
    static void FormatFixedWidth(FixedString& out, const char* conversion, int width, bool zeroFill);

private:
    void FormatText(const char* format, int formatLength, const FormatArgs& args);
    void FormatErrorText(const char* format, int formatLength, const FormatArgs& args);
    void EnsureRoom(int position, int needed);

    char* _buffer;
    int _capacity;
};

} // namespace Qorva
