// The command line: run flags, the special mode and the option values, before anything else.
#include <cstring>
#include <string_view>

#include "Collecting/Unix/Linux/App/ConsoleText.h"
#include "Collecting/Unix/Linux/App/Qorva.h"
#include "Core/Framework/StaticState.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FormatArgs.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

namespace {

// What a switch without a value does.
enum class Effect
{
    Set,
    Clear,
    Help,
    Mode,
};

// Tested in this order; the first match wins. A letter of 0 has no short form.
struct Switch
{
    const char* name;
    char letter;
    Effect effect;
    uint32_t bits;
    int32_t assetType;
};

constexpr Switch Switches[] = {
    {"trace", 't', Effect::Set, qorva::FlagTrace, 0},
    {"config", 'c', Effect::Set, qorva::FlagConfigFromStdIn, 0},
    {"extended", 'e', Effect::Set, qorva::FlagExtended, 0},
    {"help", 'h', Effect::Help, 0, 0},
    {"automate", 'a', Effect::Set, qorva::FlagAutomate, 0},
    {"smoke", 's', Effect::Set, qorva::FlagSmoke, 0},
    {"yestoall", 'y', Effect::Set, qorva::FlagYesToAll, 0},
    {"ignoreduplicates", 'i', Effect::Set, qorva::FlagIgnoreDuplicates, 0},
    {"nowebservice", 'n', Effect::Set, qorva::FlagNoWebService, 0},
    {"logwebservice", 'l', Effect::Set, qorva::FlagLogWebService, 0},
    // The installed-packages bit is on by default: the long form turns it off, -p on.
    {"packages", 0, Effect::Clear, qorva::FlagInstalledPackages, 0},
    {nullptr, 'p', Effect::Set, qorva::FlagInstalledPackages, 0},
    {"noraw", 0, Effect::Set, qorva::FlagNoRaw, 0},
    {"arvelpre42", 0, Effect::Set, qorva::FlagArvelPre42, 0},
    {"uncompressed", 'u', Effect::Set, qorva::FlagUncompressed, 0},
    {"arvel", 0, Effect::Mode, 0, 4},
    {"strelvo", 0, Effect::Mode, 0, 5},
};

// Options with a value, tested by prefix after the switches.
enum class ValueKind
{
    Mode,
    TestFlag,
    Anonymous,
    WebService,
    MetaFile,
};

struct ValueOption
{
    const char* prefix;
    ValueKind kind;
    int32_t assetType;
};

constexpr ValueOption ValueOptions[] = {
    {"zelvan=", ValueKind::Mode, 12},
    {"tarvo=", ValueKind::Mode, 1},
    {"kelm=", ValueKind::Mode, 3},
    {"settest=", ValueKind::TestFlag, 0},
    {"ostrand=", ValueKind::Mode, 8},
    // An exact name without a value.
    {"anon", ValueKind::Anonymous, 0},
    {"webservice=", ValueKind::WebService, 0},
    {"metafile=", ValueKind::MetaFile, 0},
};

enum class Outcome
{
    Applied,
    Help,
    Unknown,
};

void ChooseMode(qorva& app, int32_t assetType, std::string_view option)
{
    app._specialMode = 1;
    app._assetType = assetType;
    app._modeOption = String(std::string("--").append(option));
}

Outcome ApplySwitch(qorva& app, Switch const& option)
{
    switch (option.effect) {
    case Effect::Set:
        app.SetRunFlag(option.bits, true);
        break;
    case Effect::Clear:
        app.SetRunFlag(option.bits, false);
        break;
    case Effect::Help:
        return Outcome::Help;
    case Effect::Mode:
        ChooseMode(app, option.assetType, option.name);
        break;
    }
    return Outcome::Applied;
}

Outcome ApplyLong(qorva& app, std::string_view name)
{
    for (Switch const& option : Switches)
        if (option.name != nullptr && name == option.name)
            return ApplySwitch(app, option);
    for (ValueOption const& option : ValueOptions) {
        std::string_view prefix(option.prefix);
        if (option.kind == ValueKind::Anonymous ? name != prefix : !name.starts_with(prefix))
            continue;
        String value(std::string(name.substr(prefix.size())));
        switch (option.kind) {
        case ValueKind::Mode:
            ChooseMode(app, option.assetType, prefix);
            app._modeArgument = value;
            break;
        case ValueKind::TestFlag:
            StaticState::SetTestFlag(value);
            break;
        case ValueKind::Anonymous:
            app.SetRunFlag(qorva::FlagAnonymous, true);
            if (StaticState::Initialized())
                StaticState::Instance()->_anonymous = true;
            break;
        case ValueKind::WebService:
            app._webServiceAddress = value;
            app._webServiceAddressGiven = true;
            break;
        case ValueKind::MetaFile:
            app._metaFile = value;
            // The tag is made from the meta file this option names, the last one given, so the
            // file loaded first and the one read again are one and the same.
            if (StaticState::Initialized()) {
                Shared<StaticState> state = StaticState::Instance();
                StackLock lock(state->_lock);
                state->_metaFile = value;
            }
            break;
        }
        return Outcome::Applied;
    }
    return Outcome::Unknown;
}

Outcome ApplyLetter(qorva& app, char letter)
{
    for (Switch const& option : Switches)
        if (option.letter != 0 && option.letter == letter)
            return ApplySwitch(app, option);
    return Outcome::Unknown;
}

} // namespace

bool qorva::ParseArgs(int argc, char** argv)
{
    SetRunFlag(DefaultFlags, true);
    for (int i = 1; i < argc; ++i) {
        std::string_view argument(argv[i] != nullptr ? argv[i] : "");
        // "-" and other one-character arguments carry nothing.
        if (argument.size() <= 1)
            continue;
        if (argument[0] != '-') {
            InvalidCommandLineArg(String(argv[i]));
            return false;
        }
        Outcome outcome = Outcome::Applied;
        if (argument[1] == '-') {
            outcome = ApplyLong(*this, argument.substr(2));
        } else {
            // Letters before a bad one have already taken effect.
            for (char letter : argument.substr(1)) {
                outcome = ApplyLetter(*this, letter);
                if (outcome != Outcome::Applied)
                    break;
            }
        }
        if (outcome == Outcome::Help) {
            Usage();
            return false;
        }
        if (outcome == Outcome::Unknown) {
            InvalidCommandLineArg(String(argv[i]));
            return false;
        }
    }
    return true;
}

namespace {

// The options the usage message leaves out, accepted all the same: listed so that --help names
// every option the program takes.
constexpr char const* MoreOptions =
    "  --metafile=file     the meta tag (identity, certificates, service addresses) from this file\n"
    "                      instead of the one built into the program\n"
    "  --webservice=url    the collection web service's address instead of the meta tag's\n"
    "  -c, --config        read the saved configuration from standard input (never saved back)\n"
    "  -s, --smoke         a 10-minute session\n"
    "  -i, --ignoreduplicates  monitor a disk even when the same server's disk is monitored already\n"
    "  -u, --uncompressed  also write an uncompressed XML copy of the performance log\n"
    "  --anon              anonymise the names of machines, disks and interfaces\n"
    "  --noraw             ignore raw devices\n"
    "  --packages          do not send the list of installed packages (-p sends it, the default)\n"
    "  -l, --logwebservice keep the web service's messages in msg_N folders\n"
    "  -t, --trace         write the troubleshooting trace (always on)\n"
    "  --arvelpre42        the Arvel array runs a release before 4.2\n"
    "  --settest=name      set a test switch (for test runs only)\n"
    "\n";

} // namespace

void qorva::Usage()
{
    Strings::Table[162].StandardOut();
    StaticString(MoreOptions).StandardOut();
}

void qorva::InvalidCommandLineArg(IString const& argument)
{
    PrintMessage(77, FormatArgs(argument));
    Usage();
}

} // namespace Qorva
