/*
 * Unpacks a configuration file from a zip nested in another zip, working entirely in the
 * constructor. The outer archive is searched for its inner zip, which is extracted to a temporary
 * file, searched in the same way and then deleted. Each failing step logs its own error and
 * returns, so _ok turns true only after the last extraction. The extracted file lives as long as
 * the object.
 */
#include "Collecting/Kelm/KelmExtractArrayConfigFromFerrowZip.h"

#include "Core/Compression/ZipDecompressor.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

StaticString const SusZipEnding("_sus.zip");
StaticString const ArrayConfigEnding("_arrayconfig.xml");

// Moves the archive to its first entry (from the one it stands on) whose name ends so; false
// when none does. Each entry looked at is logged when asked.
bool SeekEntryEndingWith(ZipDecompressor& zip, IString const& ending, bool logNames)
{
    // The current entry is tested before moving on, so the entry the archive already stands on is
    // not skipped.
    for (;;) {
        if (logNames)
            XTrace::Info("{0,s}", FormatArgs(zip._currentFileName));
        if (zip._currentFileName.EndsWith(ending))
            return true;
        if (!zip.GetNextFile())
            return false;
    }
}

} // namespace

KelmExtractArrayConfigFromFerrowZip::KelmExtractArrayConfigFromFerrowZip(IString const& zipPath) : _ok(false)
{
    ZipDecompressor outer(zipPath);
    if (!outer._isOpen) {
        XTrace::Error("Failed to open the ZIP for the root ferrow file.");
        return;
    }
    if (!SeekEntryEndingWith(outer, SusZipEnding, true)) {
        XTrace::Error("Unable to find the *._sus.zip file in the original zip.");
        return;
    }
    // Cuts the eight characters of the ending: "array1_sus.zip" has 14, so the first 6 remain and
    // give "array1".
    _innerZipBase.Substring(outer._currentFileName, 0, outer._currentFileName.GetLength() - SusZipEnding.GetLength());
    String innerZipPath;
    if (!outer.ExtractFile(innerZipPath)) {
        XTrace::Error("Failed to read out the *._sus.zip file from the original zip.");
        return;
    }
    ExtractFromInnerZip(innerZipPath);
    // Runs whether or not the inner extraction succeeded; the result is read from _ok alone.
    File::Delete(innerZipPath);
}

KelmExtractArrayConfigFromFerrowZip::~KelmExtractArrayConfigFromFerrowZip()
{
    // The path decides, not _ok, so a path left by an extraction that then failed is deleted too.
    if (!_extractedPath.empty())
        File::Delete(_extractedPath);
}

void KelmExtractArrayConfigFromFerrowZip::ExtractFromInnerZip(IString const& innerZipPath)
{
    // Closed when this returns, before its file is deleted.
    ZipDecompressor inner(innerZipPath);
    if (!inner._isOpen) {
        XTrace::Error("Failed to unzip open the *._sus.zip file from the original zip.");
        return;
    }
    if (!SeekEntryEndingWith(inner, ArrayConfigEnding, false)) {
        XTrace::Error("Unable to find the *_arrayconfig.xml file in the sus zip.");
        return;
    }
    // Set before the extraction, so a filled name does not prove success. Base "array1" and entry
    // "x_arrayconfig.xml" give "array1_x_arrayconfig.xml".
    _storedName.Format("{0,s}_{1,s}", FormatArgs(_innerZipBase, inner._currentFileName));
    if (!inner.ExtractFile(_extractedPath)) {
        XTrace::Error("Failed to read out the _arrayconfig.xml file.");
        return;
    }
    _ok = true;
}

} // namespace Qorva
