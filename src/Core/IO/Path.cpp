/*
 * Both calls write into a caller's FixedString and work on the text alone, without consulting the
 * file system.
 */
#include "Core/IO/Path.h"

#include <cstring>

#include "Core/Framework/StackEntry.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"

namespace Qorva {

void Path::GetFilename(const IString& path, FixedString& name)
{
    QORVA_FRAME();
    name.Expand(1025);
    // A null string is read as empty, since strrchr needs a valid pointer.
    const char* text = path.IsNull() ? "" : path.GetPtr();
    const char* slash = std::strrchr(text, '/');
    const char* file = slash != nullptr ? slash + 1 : text;
    name.Copy(StaticString(file));
}

void Path::Combine(const IString& first, const IString& second, FixedString& result)
{
    QORVA_FRAME();
    if (first.empty()) {
        result.Copy(second);
        return;
    }
    // The empty first part has already returned, so there is a last character to look at.
    char last = first.GetPtr()[first.GetLength() - 1];
    if (last == '/' || last == '\\')
        result.Format("{0,s}{1,s}", FormatArgs(first, second));
    else
        result.Format("{0,s}/{1,s}", FormatArgs(first, second));
}

} // namespace Qorva
