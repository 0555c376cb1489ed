/*
 * Writes the parts of JSON text that both writers need: escaped strings, integers and doubles,
 * each appended to the caller's string. FlushJsonPiece lets a writer pass that string on in
 * pieces, so that a large document need not be held whole.
 */
#include "Core/Json/JsonText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

// Plain bytes are copied in runs: for a"b the quote at index 1 flushes a, adds its escape and
// starts the next run at 2, which the last append writes.
void AppendJsonEscaped(std::string& out, std::string_view text)
{
    char const* bytes = text.data();
    size_t const length = text.size();
    size_t run = 0;
    for (size_t i = 0; i < length; ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, do not compare as negative and
        // get escaped as control bytes.
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        char escape[8];
        switch (c) {
        case '"': std::snprintf(escape, sizeof escape, "\\\""); break;
        case '\\': std::snprintf(escape, sizeof escape, "\\\\"); break;
        case '\b': std::snprintf(escape, sizeof escape, "\\b"); break;
        case '\t': std::snprintf(escape, sizeof escape, "\\t"); break;
        case '\n': std::snprintf(escape, sizeof escape, "\\n"); break;
        case '\f': std::snprintf(escape, sizeof escape, "\\f"); break;
        case '\r': std::snprintf(escape, sizeof escape, "\\r"); break;
        default: std::snprintf(escape, sizeof escape, "\\u%04x", c); break;
        }
        out.append(bytes + run, i - run);
        out.append(escape);
        run = i + 1;
    }
    out.append(bytes + run, length - run);
}

void AppendJsonInteger(std::string& out, int64_t value)
{
    char digits[24];
    std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, written.ptr);
}

void AppendJsonDouble(std::string& out, double value, std::string_view name)
{
    // JSON has no spelling for these; a peer would reject the whole document.
    if (!std::isfinite(value)) {
        XTrace::Warn("JSON value of \"{0}\" is not a finite number; written as 0.",
                     format_arguments(std::string(name)));
        value = 0;
    }
    FixedString text("{0,finv,0,2}", FormatArgs(value));
    if (text.GetPtr() != nullptr)
        out.append(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

// Text shorter than a piece stays in the string, so the last part is left for the caller to hand
// on.
bool FlushJsonPiece(std::string& out, JsonTextSink const* sink)
{
    if (sink == nullptr || out.size() < JsonWritePiece)
        return true;
    if (!(*sink)(out.data(), out.size()))
        return false;
    out.clear();
    return true;
}

} // namespace Qorva
