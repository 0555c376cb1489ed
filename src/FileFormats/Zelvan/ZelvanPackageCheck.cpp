/*
 * Reopens a finished package by name and searches its second header line for the HMAC, which the
 * package writer does last, after closing an encrypted package.
 */
#include "FileFormats/Zelvan/ZelvanPackageCheck.h"

#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

int const HeaderLinesChecked = 3;

} // namespace

bool ZelvanPackageCheck::SecondLineHoldsHmac(IString const& fileName, IString const& hmacText)
{
    File file;
    if (file.OpenFileForReading(fileName) != 0)
    {
        XTrace::Error("Error openning zelvan package file for validation '{0,s}'.", FormatArgs(fileName));
        return false;
    }
    String lines[HeaderLinesChecked];
    // All three lines must be readable although only the second is compared, so a header cut off
    // after the HMAC line fails too.
    for (String& line : lines)
    {
        FixedString text;
        if (!file.ReadLine(text))
        {
            XTrace::Error("Failed to read first three lines of ZELVAN file during validation");
            return false;
        }
        line.Copy(text);
    }
    String const& second = lines[1];
    // The text may stand anywhere in the line, so the "HMAC256: " label and the padding blanks do
    // not matter. An empty HMAC is refused before the search.
    if (!hmacText.empty() && second.Find(hmacText.GetPtr()) >= 0)
    {
        XTrace::Info("2nd line contains the HMAC");
        return true;
    }
    String shown;
    shown.TrimAndTrunc(second, second.GetLength());
    XTrace::Error("2nd line is invalid: {0,s}", FormatArgs(shown));
    return false;
}

} // namespace Qorva
