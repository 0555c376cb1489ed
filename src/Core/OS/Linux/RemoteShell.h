// RemoteShell: the framed command protocol over an interactive remote shell on the ssh child's
// pseudo-terminal. Every command is sent between echoes of "<qorvadata>" and "</qorvadata>";
// its output is the lines between the markers.
#pragma once

#include "Core/Framework/Reference/Reference.h"
#include "Core/OS/Linux/DescriptorIo.h"
#include "Core/OS/Linux/IRemoteShellOwner.h"
#include "Core/OS/Linux/ShellCommandBase.h"
#include "Core/Strings/FixedString.h"

namespace Qorva {

class IString;
class String;

class RemoteShell
{
public:
    static constexpr const char* BeginMarker = "<qorvadata>";
    static constexpr const char* EndMarker = "</qorvadata>";
    static constexpr const char* FrameFormat = "echo \"<qorvadata>\"; {0,s}; echo \"</qorvadata>\";\n";
    // The cause 2002 with the reconnect bit once discovery is complete, with the fatal bit before.
    static constexpr int ErrorCodeAfterDiscovery = 0x400007D2;
    static constexpr int ErrorCodeBeforeDiscovery = 0x200007D2;
    static constexpr int DefaultTimeoutSeconds = 30;

    // The ssh host target passes its pseudo-terminal's master descriptor for both directions.
    RemoteShell(int writeDescriptor, int readDescriptor, const NeverNull<IRemoteShellOwner>& owner);
    virtual ~RemoteShell() = default;

    // Frames the command and writes all of it. 0, or -1 (logged and reported to the owner).
    int SendCommand(const IString& command);
    // Writes the text as it is (no framing, no line feed added), for interactive programs.
    int SendCommandNoWrapper(const IString& text);
    // Reads until the closing marker of the last framed command arrives; the time-out (0 means
    // 30 seconds) bounds the whole call. 0 with a complete reply, else -1: logged, and reported
    // to the owner unless option bit 0 is set.
    int ReadResponse(int timeoutSeconds, readresponse_option option);
    // Collects what the shell prints. With an empty expected text: for the whole time-out, then
    // 0. Otherwise until the expected text appears (letter case ignored): 0, or -1 as a time-out
    // when it does not appear in time, so that nothing is typed at a prompt that never came.
    int WaitForResponse(int timeoutSeconds, const IString& expected);

    // The output lines of the last reply, empty lines skipped; false at the end.
    bool ReadLine(String& line);
    // ReadLine, and false at a line holding the closing marker.
    bool GetNextLine(String& line);

    // The last framed command as it was sent.
    const IString& GetCommand() const { return _command; }

protected:
    // Sends a "[ test ] && echo \"true\" || echo \"false\"" format with the path quoted into it;
    // true when the first answer line is "true". A failed step clears remoteShellOk.
    bool AskTrueOrFalse(const char* format, const IString& path, bool& remoteShellOk);

private:
    enum class WaitResult { Data, TimeUp, Failed };

    int ErrorCode() const;
    bool CommandCarriesPassword() const;
    void StartReply();
    char* ReplyData();
    // Waits for and appends one piece of the reply; logs a select or read failure or a closed
    // connection (unless the owner is shutting down).
    WaitResult ReadPiece(DescriptorIo::Clock::time_point deadline);
    int FailReply(readresponse_option option);
    int FindEndMarker(int& searchFrom) const;
    int FindBeginMarker(int endMarker) const;

    int _writeDescriptor;
    int _readDescriptor;
    FixedString _command;
    FixedString _reply;
    int _readPosition;
    int _endPosition;
    // Bytes of the reply received and kept (carriage returns and backspaces removed).
    int _received;
    NeverNull<IRemoteShellOwner> _owner;
};

} // namespace Qorva
