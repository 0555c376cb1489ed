// NoSudo: the Linux back-end's sudo operations for a host reached as a user that needs none:
// commands run as they are, their output taken whole.
#pragma once

#include "Collecting/Unix/Linux/LinuxHostContext.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/String.h"

namespace Qorva::Test {

class NoSudo : public ILinuxSudo
{
public:
    void FormatSudoCommand(FixedString& out, IString const& command) override { out.Copy(command); }
    void TrimSudoFirstLine(String&) override {}
    bool SkipSudoLine(String const&, bool) override { return false; }
};

} // namespace Qorva::Test
