// AddressFault: what makes an address unusable before anything is sent to it, and the words the
// console and the trace say it in.
#pragma once

namespace Qorva {

class StaticString;

// An address is used only as it is written: one that would reach another port or host than the
// one written, or none at all, is refused with one of these rather than tried.
enum class AddressFault
{
    None,
    // Not "http://" or "https://" followed by an address (or shorter than ten characters).
    NotHttp,
    // A blank or a control byte, which would end the request line.
    UnsafeText,
    NoHost,
    // Not a host name, an IPv4 address or an IPv6 literal in brackets (a '%', a bracket, or a
    // character no host name holds).
    HostForm,
    // An IPv6 literal with a zone ("[fe80::1%25eth0]"): no connection is made through one.
    Zone,
    // Not a number from 1 to 65535, empty included; never read modulo 65536.
    Port,
    // The port's digits are followed by something other than '/', '?' or '#'.
    AfterPort,
    // An '@' after the first '/', '?' or '#' past the host, when the text before it reads as a
    // host and port too: it may end a password holding one of them, or be part of the path.
    AmbiguousAt,
    // An array's address: a host and port only, typed at a prompt that takes nothing else.
    HasPath,
    IsUrl,
};

// The fault as the console's messages quote it, in the current language ("its port is not ...").
StaticString const& AddressFaultText(AddressFault fault);
// The same in English, for the trace.
StaticString const& AddressFaultWords(AddressFault fault);

} // namespace Qorva
