#include "Core/Strings/TerminalText.h"

#include <array>

#include "Core/Encoding/Utf8Check.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

FixedString TerminalMessage(IString const& format, FormatArgs const& args)
{
    // The escaped texts live as long as the formatting that points at them.
    std::array<String, FormatArgs::MaxArguments> escaped;
    FormatArgs shown(args);
    for (int i = 0; i < args.GetCount(); ++i) {
        FormatArgument const& argument = args[i];
        if (argument.kind != FormatArgument::KindText || argument.value.text == nullptr)
            continue;
        escaped[static_cast<size_t>(i)] = TerminalText(*argument.value.text);
        shown.Replace(i, FormatArgument(escaped[static_cast<size_t>(i)]));
    }
    return FixedString(format, shown);
}

String TerminalText(IString const& text)
{
    if (text.IsNull())
        return String();
    return String(EscapeBytes(text.GetPtr(), static_cast<size_t>(text.GetLength()), TerminalEscapes));
}

} // namespace Qorva
