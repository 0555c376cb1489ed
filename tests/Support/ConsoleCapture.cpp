/*
 * Points descriptor 1 at a file with dup2 and keeps a duplicate of the original, which Restore
 * puts back.
 */
#include "Support/ConsoleCapture.h"

#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>
#include <utility>

#include "Support/TestFiles.h"

namespace Qorva::Test {

ConsoleCapture::ConsoleCapture(std::string path) : _path(std::move(path)), _saved(-1)
{
    // Text still in stdio's buffer belongs to the old output; unflushed, it would end up in the
    // file.
    std::fflush(stdout);
    int file = ::open(_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (file < 0)
        throw std::runtime_error("the console file cannot be made: " + _path);
    _saved = ::dup(1);
    ::dup2(file, 1);
    ::close(file);
}

ConsoleCapture::~ConsoleCapture()
{
    Restore();
}

void ConsoleCapture::Restore()
{
    if (_saved < 0)
        return;
    std::fflush(stdout);
    ::dup2(_saved, 1);
    ::close(_saved);
    // Makes a second Restore, such as the destructor's, do nothing.
    _saved = -1;
}

std::string ConsoleCapture::Text() const
{
    return ReadWholeFile(_path);
}

} // namespace Qorva::Test
