// Terminal: the settings of one terminal descriptor, with its echo switched off and on around
// password prompts. On a descriptor that is not a terminal every operation does nothing.
#pragma once

#include <termios.h>

namespace Qorva {

class Terminal
{
public:
    // Saves the descriptor's settings; a descriptor that is not a terminal logs one Info line
    // and makes the object inert.
    explicit Terminal(int descriptor);
    // Leaves the terminal as it is (no restore).
    virtual ~Terminal() = default;

    void DisableEcho();
    void EnableEcho();
    // Re-reads the current settings into the working settings (see GetSettings).
    void Refresh();
    // Applies the settings saved at construction.
    void Restore();

    // The working settings: those last applied or read by Refresh.
    const termios& GetSettings() const { return _settings; }
    bool IsEchoOn() const { return (_settings.c_lflag & ECHO) != 0; }
    // Set when the descriptor is not a terminal or a settings call failed; nothing is done then.
    bool HasFailed() const { return _failed; }

private:
    void Apply();

    int _descriptor;
    bool _failed;
    termios _settings;
    termios _saved;
};

} // namespace Qorva
