/*
 * Replaces a file's content through a temporary StagedFile that is created, written, finished and
 * then published, each step taken only if the one before returned 0. A failure is logged and gives
 * false.
 */
#include "FileFormats/Config/PrivateFileReplace.h"

#include "Core/Framework/XTrace.h"
#include "Core/IO/StagedFile.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

bool ReplaceFilePrivately(IString const& path, IString const& text)
{
    StagedFile file(path);
    int error = file.Create(0600);
    if (error != 0) {
        XTrace::Error("Creating file {0,s} failed with error {1,n}", FormatArgs(path, error));
        XTrace::Error("Failed to open {0,s} file for writing.", FormatArgs(path));
        return false;
    }
    String temporaryName(file.TemporaryName());
    error = file.Write(text);
    if (error == 0)
        error = file.Finish();
    // Holds the first non-zero code of the two steps above. Publish is tried only when both
    // succeeded, so content cut short never replaces the old file.
    if (error != 0) {
        XTrace::Error("Writing file {0,s} failed with error {1,n}", FormatArgs(temporaryName, error));
    } else if ((error = file.Publish(true)) != 0) {
        XTrace::Error("Renaming {0,s} to {1,s} failed with error {2,n}", FormatArgs(temporaryName, path, error));
    } else {
        return true;
    }
    XTrace::Error("Failed to save {0,s}; the previous file is kept.", FormatArgs(path));
    return false;
}

} // namespace Qorva
