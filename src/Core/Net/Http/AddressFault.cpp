/*
 * Maps each address fault to a message number and reads that number from one of two text tables,
 * the console's or the English one. Both lookups go through MessageOf, so console and trace say
 * the same fault with the same message.
 */
#include "Core/Net/Http/AddressFault.h"

#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

constexpr int MsgNumericHostFinalDot = 277;

int MessageOf(AddressFault fault)
{
    // None, NotHttp and a value outside the enumeration reach the general message 234, so a lookup
    // has an index for whatever it is given. With no default label, a compiler can warn about an
    // enumerator without a case.
    switch (fault) {
    case AddressFault::None:
    case AddressFault::NotHttp: break;
    case AddressFault::UnsafeText: return 235;
    case AddressFault::NoHost: return 236;
    case AddressFault::HostForm: return 237;
    case AddressFault::Zone: return 238;
    case AddressFault::Port: return 239;
    case AddressFault::AfterPort: return 240;
    case AddressFault::AmbiguousAt: return 241;
    case AddressFault::HasPath: return 242;
    case AddressFault::IsUrl: return 243;
    case AddressFault::NotHttps: return 251;
    case AddressFault::NumericHost: return 252;
    case AddressFault::NumericHostFinalDot: return MsgNumericHostFinalDot;
    case AddressFault::HostNotUtf8: return 253;
    case AddressFault::HostNotAscii: return 254;
    case AddressFault::Blank: return 255;
    case AddressFault::Backslash: return 256;
    case AddressFault::TwoPorts: return 257;
    }
    return 234;
}

} // namespace

StaticString const& AddressFaultText(AddressFault fault)
{
    return Strings::Table[MessageOf(fault)];
}

StaticString const& AddressFaultWords(AddressFault fault)
{
    return LANG_en[MessageOf(fault)];
}

} // namespace Qorva
