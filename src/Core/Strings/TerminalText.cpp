/*
 * Escapes text for the console, either whole or as a name inside a line; for a formatted message
 * it swaps the text arguments for escaped strings in a copy of the argument list before
 * formatting.
 */
#include "Core/Strings/TerminalText.h"

#include <array>

#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

namespace {

String Escaped(IString const& text, ByteEscapes which)
{
    // A null text stays null instead of turning into an empty one.
    if (text.IsNull())
        return String();
    return String(EscapeBytes(text.GetPtr(), static_cast<size_t>(text.GetLength()), which));
}

} // namespace

FixedString TerminalMessage(IString const& format, FormatArgs const& args)
{
    // The escaped texts live as long as the formatting that points at them.
    std::array<String, FormatArgs::MaxArguments> escaped;
    FormatArgs shown(args);
    for (int i = 0; i < args.GetCount(); ++i) {
        FormatArgument const& argument = args[i];
        // Numbers and null texts reach the formatter unchanged.
        if (argument.kind != FormatArgument::KindText || argument.value.text == nullptr)
            continue;
        // Each argument has its own slot, so a string already passed to Replace is not overwritten
        // later.
        escaped[static_cast<size_t>(i)] = TerminalName(*argument.value.text);
        shown.Replace(i, FormatArgument(escaped[static_cast<size_t>(i)]));
    }
    return FixedString(format, shown);
}

String TerminalName(IString const& text)
{
    return Escaped(text, HostNameEscapes);
}

String TerminalText(IString const& text)
{
    return Escaped(text, TerminalEscapes);
}

} // namespace Qorva
