/*
 * Switches a terminal's echo by editing a working copy of its settings and writing that copy back.
 * A second copy, taken at construction, is what Restore applies. The first failed settings call
 * sets _failed, after which the public operations return without touching the descriptor.
 */
#include "Core/OS/Linux/Terminal.h"

#include <cerrno>
#include <cstring>

#include "Core/Framework/StackEntry.h"
#include "Core/Framework/XTrace.h"

namespace Qorva {

Terminal::Terminal(int descriptor) : _descriptor(descriptor), _failed(false)
{
    QORVA_FRAME();
    std::memset(&_settings, 0, sizeof _settings);
    std::memset(&_saved, 0, sizeof _saved);
    if (tcgetattr(_descriptor, &_saved) != 0) {
        // Input from a file or a pipe: there is no echo to switch.
        XTrace::Info("Failed to get terminal properties.  errno={0,n}", FormatArgs(errno));
        _failed = true;
        return;
    }
    // Starting from the saved settings means that switching echo changes the ECHO bit and leaves
    // the other modes as found.
    _settings = _saved;
}

void Terminal::Apply()
{
    // TCSANOW takes effect at once, without waiting for pending output or discarding input already
    // typed.
    if (tcsetattr(_descriptor, TCSANOW, &_settings) != 0) {
        XTrace::Error("Failed to set terminal properites.  errno={0,n}", FormatArgs(errno));
        _failed = true;
    }
}

void Terminal::DisableEcho()
{
    QORVA_FRAME();
    if (_failed)
        return;
    _settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    Apply();
}

void Terminal::EnableEcho()
{
    QORVA_FRAME();
    if (_failed)
        return;
    _settings.c_lflag |= ECHO;
    Apply();
}

void Terminal::Refresh()
{
    QORVA_FRAME();
    if (_failed)
        return;
    // Picks up changes made to the terminal elsewhere, which the next echo switch would otherwise
    // overwrite with older values.
    if (tcgetattr(_descriptor, &_settings) != 0) {
        XTrace::Error("Failed to get terminal properties.  errno={0,n}", FormatArgs(errno));
        _failed = true;
    }
}

void Terminal::Restore()
{
    QORVA_FRAME();
    if (_failed)
        return;
    if (tcsetattr(_descriptor, TCSANOW, &_saved) != 0) {
        XTrace::Error("Failed to set terminal properites.  errno={0,n}", FormatArgs(errno));
        _failed = true;
    }
}

} // namespace Qorva
