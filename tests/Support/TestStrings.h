// Small text adapters the suites share.
#pragma once

#include <string>

#include "Core/Strings/IString.h"

namespace Qorva::Test {

// The legacy text as a std::string (empty for a null text), for comparisons and messages.
inline std::string Text(IString const& text)
{
    char const* p = text.GetPtr();
    return p != nullptr ? std::string(p, static_cast<size_t>(text.GetLength())) : std::string();
}

// As Text, but "<null>" for a null text, where a test tells a null text from an empty one.
inline std::string TextOrNull(IString const& text)
{
    return text.IsNull() ? std::string("<null>") : Text(text);
}

// The text with every "{port}" replaced by the port, as the stand-in services write it in their
// scenarios.
inline std::string WithPort(std::string text, int port)
{
    for (size_t at; (at = text.find("{port}")) != std::string::npos;)
        text.replace(at, 6, std::to_string(port));
    return text;
}

} // namespace Qorva::Test
