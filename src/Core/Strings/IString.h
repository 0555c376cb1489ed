// IString: the abstract read-only text of the legacy string family, with its compare, search,
// split and console-output helpers.
#pragma once

#include <string>

namespace Qorva {

class String;
template <typename T> class SimpleList;

// Text is bytes; lengths and positions are byte counts. A null string (null pointer) is not
// the same as an empty one.
class IString
{
public:
    virtual ~IString() = default;

    virtual int GetLength() const = 0;
    virtual const char* GetPtr() const = 0;

    bool IsNull() const { return GetPtr() == nullptr; }
    bool empty() const { return GetPtr() == nullptr || GetLength() == 0; }

    // -1 when not found, or when offset is at or past the end; a negative offset throws
    // IndexOutOfRangeException.
    int Find(const char* pattern, int offset = 0) const;
    bool Contains(const char* pattern) const;

    // A null string sorts after every text.
    int Compare(const char* other) const;
    int Compare(const IString& other) const;
    int Compare(const char* other, int n) const;

    bool operator<(const IString& other) const { return Compare(other) < 0; }
    bool operator==(const IString& other) const { return Compare(other) == 0; }
    bool operator==(const char* other) const { return Compare(other) == 0; }

    bool EqualsCaseInsensitive(const IString& other) const;
    bool EqualsCaseInsensitive(const char* other) const;
    bool EqualsCaseInsensitive(const char* other, int n) const;

    bool BeginsWith(const IString& other) const;
    bool EndsWith(const IString& other) const;
    bool IsNumericString() const;
    bool IsValidEmailAddressFormat() const;

    // Callers include Core/Containers/SimpleList.h and Core/Strings/String.h to use the result.
    // An empty separator yields the whole text as one token.
    SimpleList<String> Split(const char* separator, bool dropEmpty = false, bool trim = false);
    SimpleList<String> Split(const std::string& separator, bool dropEmpty = false, bool trim = false);

    // The one locked console writer: drops everything once 10,485,760 bytes have been offered.
    void StandardOut() const;
    // The same writer past that limit, for the few texts a user must see however much came
    // before (the end-of-session report); counted like any other output.
    void StandardOutPastLimit() const;
    void StandardError() const;

private:
    void WriteToStandardOut(bool pastLimit) const;
};

} // namespace Qorva
