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
    // A host that ends in a number (its last label all digits, or "0x" and hexadecimal digits),
    // as the resolver reads one, other than four decimal numbers from 0 to 255 without leading
    // zeros: "127.0.0.010" (octal: 127.0.0.8), "0x7f.1", "127.1", "2130706433" reach another host
    // than they seem to name.
    NumericHost,
    // Four decimal numbers followed by a final dot ("127.0.0.1."): the resolver reads no address
    // in it and looks it up as a name. A host name's final dot is dropped instead, as DNS reads it.
    NumericHostFinalDot,
    // Bytes that are not UTF-8 text: they name no host.
    HostNotUtf8,
    // A name that is not ASCII: its lookup and the TLS server name take its A-label ("xn--"),
    // which only the name's own mapping rules give; the user writes that form.
    HostNotAscii,
    // A '\' in the host and port part: some readers take it as the start of the path, others as
    // part of a user name or password, so the host it names is uncertain.
    Backslash,
    // Not a number from 1 to 65535, empty included; never read modulo 65536.
    Port,
    // A second ':' and port after the port.
    TwoPorts,
    // The port's digits are followed by something other than '/', '?' or '#'.
    AfterPort,
    // An '@' after the first '/', '?' or '#' past the host, when the text before it reads as a
    // host and port too: it may end a password holding one of them, or be part of the path.
    AmbiguousAt,
    // An array's address: a host and port only, typed at a prompt that takes nothing else.
    HasPath,
    IsUrl,
    // Nothing but blanks, where an address was given (an option's empty value).
    Blank,
    // "http://" for a service the collector reaches over TLS only: its credentials and the
    // session's data would go in clear.
    NotHttps,
};

// The fault as the console's messages quote it, in the current language ("its port is not ...").
StaticString const& AddressFaultText(AddressFault fault);
// The same in English, for the trace.
StaticString const& AddressFaultWords(AddressFault fault);

} // namespace Qorva
