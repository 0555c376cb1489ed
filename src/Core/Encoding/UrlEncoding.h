// UrlEncoding: "%xx" escaping of everything but ASCII letters and digits.
#pragma once

namespace Qorva {

class IString;
class FixedString;

class UrlEncoding
{
public:
    static void UrlEncode(IString const& value, FixedString& result);
};

} // namespace Qorva
