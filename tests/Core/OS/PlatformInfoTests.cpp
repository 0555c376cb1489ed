#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "Core/IO/File.h"
#include "Core/Json/Json.h"
#include "Core/OS/PlatformInfo.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/StaticString.h"
#include "Core/Strings/String.h"
#include "Support/CapturingTrace.h"
#include "Support/Subprocess.h"
#include "Support/TestFiles.h"
#include "Support/TestStrings.h"

namespace Qorva {
namespace {

using Qorva::Test::ScopedStaticState;

using Qorva::Test::TextOrNull;

std::string HostName()
{
    // The zeroed buffer and the size less one keep the last byte zero, so the name is terminated
    // even if gethostname cuts it short.
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    return name;
}

// "YYYY-MM-DDTHH:MM:SSZ"
bool IsUtcXsdDateTime(std::string const& text)
{
    // A 'd' stands for one digit and any other character for itself, so 2024-01-31T08:05:09Z
    // passes. Ranges are not checked: a month of 99 passes too.
    const std::string shape = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != shape.size())
        return false;
    // The cast matters because std::isdigit is undefined for negative values, which a plain char
    // can hold.
    for (size_t i = 0; i < shape.size(); ++i)
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i])) : text[i] != shape[i])
            return false;
    return true;
}

std::string FirstLine(std::vector<std::string> const& argv)
{
    std::string output = Qorva::Test::RunCommand(argv).output;
    // Without a newline find gives npos, and substr then returns the whole output; empty output
    // gives an empty string.
    return output.substr(0, output.find('\n'));
}

TEST(PlatformInfo, DomainComesFromDomainnameOrTheHostName)
{
    // The fallback is the part of the host name after its first dot: db1.a.b gives a.b, and db1
    // gives nothing. It is used only when the command is missing or failed; an empty answer or
    // "(none)" is kept as it stands.
    struct Case
    {
        const char* host;
        const char* domainname;
        const char* domain;
    } cases[] = {
        // Without the command the shell's complaint reaches the output (standard error is merged).
        {"db1.example.com", "sh: 1: domainname: not found", "example.com"},
        {"db1.a.b", "bash: line 1: domainname: command not found", "a.b"},
        {"db1", "bash: line 1: domainname: command not found", ""},
        // A Linux host without an NIS domain.
        {"db1.example.com", "(none)", "(none)"},
        {"db1.example.com", "corp.local", "corp.local"},
        {"db1.example.com", "", ""},
    };
    for (auto const& c : cases)
        EXPECT_EQ(TextOrNull(PlatformInfo::ChooseDomain(StaticString(c.host), StaticString(c.domainname))), c.domain)
            << c.host << " / " << c.domainname;
    // A domainname that failed printed no domain, whatever it printed.
    EXPECT_EQ(TextOrNull(PlatformInfo::ChooseDomain(StaticString("db1.example.com"), StaticString("usage: domainname"), true)),
              "example.com");
    EXPECT_EQ(TextOrNull(PlatformInfo::ChooseDomain(StaticString("db1"), StaticString(""), true)), "");
}

TEST(PlatformInfo, DescribesThisMachine)
{
    PlatformInfo info(String("Collector v1.2"));
    EXPECT_EQ(TextOrNull(info._collector), "Collector v1.2");
    EXPECT_EQ(TextOrNull(info._platform), "linux");
    EXPECT_EQ(TextOrNull(info._host), HostName());
    EXPECT_EQ(TextOrNull(info._operatingSystem), FirstLine({"uname", "-srp"}));
    // Merging standard error puts the shell's complaint into the first line, so the expected
    // domain can also be worked out on a machine that lacks the command.
    EXPECT_EQ(TextOrNull(info._domain), TextOrNull(PlatformInfo::ChooseDomain(String(HostName()),
                                                                   String(FirstLine({"sh", "-c", "domainname 2>&1"})))));
}

// Stand-ins for the two commands, found first along PATH, that answer as a given host would.
class FakeHostShell
{
public:
    // `domainnameEnd`: the rest of the stand-in's script after its output (a refusal's words on
    // standard error and its status).
    FakeHostShell(std::string const& unameOutput, std::string const& domainnameOutput, std::string const& domainnameEnd = "")
        : _dir("fakeshell")
    {
        // The text becomes a printf format inside single quotes, so a "\\n" in a table row reaches
        // the script as backslash and n, and printf makes the newline. A row must not contain a
        // single quote, which would end the quoting, or a percent sign, which would start a
        // conversion.
        Qorva::Test::WriteWholeFile(_dir.File("uname"), "#!/bin/sh\nprintf '" + unameOutput + "'\n", 0755);
        // The ending comes last so that its exit decides the status of the script; when it is
        // empty, the status is that of printf.
        Qorva::Test::WriteWholeFile(_dir.File("domainname"),
                                    "#!/bin/sh\nprintf '" + domainnameOutput + "'\n" + domainnameEnd + "\n", 0755);
        // Copied into a string because the pointer from getenv may not survive the setenv below.
        _oldPath = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (_dir.Path() + ":" + _oldPath).c_str(), 1);
    }
    ~FakeHostShell() { setenv("PATH", _oldPath.c_str(), 1); }

private:
    // Members are destroyed after the destructor's body, so PATH has already been put back when
    // this directory object goes.
    Qorva::Test::TemporaryDirectory _dir;
    std::string _oldPath;
};

TEST(PlatformInfo, CommandAnswersOfOtherHosts)
{
    std::string host = HostName();
    // The host name is not faked, so the fallback is computed from this machine:
    // build7.lab.example gives lab.example, and a name without a dot gives an empty string.
    std::string afterDot = host.find('.') == std::string::npos ? "" : host.substr(host.find('.') + 1);
    struct Case
    {
        const char* name;
        std::string uname;
        std::string domainname;
        std::string os;
        std::string domain;
        std::vector<std::string> errors;
        std::string domainnameEnd = "";
    } cases[] = {
        {"ordinary", "Linux 5.14.0 x86_64\\n", "corp.local\\n", "Linux 5.14.0 x86_64", "corp.local", {}},
        {"no domainname command", "Linux 5.14.0 x86_64\\n", "sh: 1: domainname: not found\\n", "Linux 5.14.0 x86_64",
         afterDot, {}},
        {"first lines only", "SunOS 5.11 sparc\\nmore\\n", "(none)\\nmore\\n", "SunOS 5.11 sparc", "(none)", {}},
        {"silent commands", "", "", "", "",
         {"[ERROR] uname returned no lines.", "[ERROR] domainname returned no lines."}},
        // Its usage text on the output and its words on standard error are no domain.
        {"domainname refusing", "Linux 5.14.0 x86_64\\n", "usage: domainname [-v] {name|-F file}\\n", "Linux 5.14.0 x86_64",
         afterDot,
         {"[ERROR] domainname failed with status 2, saying 'domainname: Permission denied'; the domain is taken from "
          "the host name."},
         "echo 'domainname: Permission denied' >&2; exit 2"},
    };
    for (auto const& c : cases) {
        ScopedStaticState state;
        FakeHostShell shell(c.uname, c.domainname, c.domainnameEnd);
        PlatformInfo info(String("x"));
        EXPECT_EQ(TextOrNull(info._operatingSystem), c.os) << c.name;
        EXPECT_EQ(TextOrNull(info._domain), c.domain) << c.name;
        Qorva::Test::CapturingTrace& trace = state.Trace();
        for (std::string const& error : c.errors) {
            bool found = false;
            // The line may reach the trace late, so it is polled up to 500 times with 10 ms
            // between tries, about five seconds, before the case fails.
            for (int i = 0; i < 500 && !found; ++i) {
                found = trace.Contains(error);
                if (!found)
                    usleep(10000);
            }
            EXPECT_TRUE(found) << c.name << ": " << error;
        }
    }
}

TEST(PlatformInfo, JsonListsTheSevenPropertiesInOrder)
{
    PlatformInfo info(String("Collector v1.2"));
    // Release gives up the returned holder's claim, leaving the unique_ptr as the one that deletes
    // the tree.
    std::unique_ptr<Json> json(info.GetJson().Release());
    ASSERT_EQ(json->_type, Json::TypeObject);
    std::vector<std::string> names;
    for (int i = 0; i < json->_children.Count(); ++i)
        names.push_back(TextOrNull(json->_children[i]->_name));
    EXPECT_EQ(names, (std::vector<std::string>{"Collector", "CollectorPlatform", "Host", "Domain", "OS", "Timestamp",
                                               "UtcOffsetMinutes"}));

    // The written text reads back to the same values.
    std::unique_ptr<Json> parsed(Json::Parse(json->ToString()).Release());
    ASSERT_EQ(parsed->_type, Json::TypeObject) << TextOrNull(json->ToString());
    // Looks in the parsed copy, not in the original tree, so the checks below cover writing and
    // reading together.
    auto value = [&](const char* name) { return parsed->_children.GetItem(StaticString(name)); };
    ASSERT_NE(value("Collector"), nullptr);
    EXPECT_EQ(TextOrNull(value("Collector")->_stringValue), "Collector v1.2");
    EXPECT_EQ(TextOrNull(value("CollectorPlatform")->_stringValue), "linux");
    EXPECT_EQ(TextOrNull(value("Host")->_stringValue), HostName());
    EXPECT_EQ(TextOrNull(value("OS")->_stringValue), TextOrNull(info._operatingSystem));
    EXPECT_TRUE(IsUtcXsdDateTime(TextOrNull(value("Timestamp")->_stringValue))) << TextOrNull(value("Timestamp")->_stringValue);
    // Only the type is checked, since the value depends on the time zone of the machine.
    ASSERT_EQ(value("UtcOffsetMinutes")->_type, Json::TypeInteger);
}

TEST(PlatformInfo, TempFileHoldsTheJsonAndGoesAwayWithItsHolder)
{
    PlatformInfo info(String("Collector v1.2"));
    // Kept outside the block so the path can still be tested once the file's holder is gone.
    std::string path;
    {
        Shared<File> file = info.GetTempFile();
        ASSERT_TRUE(static_cast<bool>(file));
        path = TextOrNull(file->GetName());
        // Moves to the start so the read takes in the text from its first byte, wherever writing
        // left the position.
        file->SeekToBeginningOfFile();
        FixedString text;
        ASSERT_EQ(file->ReadTextFileAsString(text), 0);
        std::unique_ptr<Json> parsed(Json::Parse(text).Release());
        ASSERT_EQ(parsed->_type, Json::TypeObject) << TextOrNull(text);
        EXPECT_EQ(parsed->_children.Count(), 7);
        EXPECT_TRUE(File::Exists(String(path)));
    }
    EXPECT_FALSE(File::Exists(String(path)));
}

TEST(PlatformInfo, UniqueIdIsTheDigestOfHostAndDomain)
{
    PlatformInfo info(String("x"));
    // The word after the script becomes $0, so host and domain reach printf as data and are not
    // read as shell code. With %s no newline is added; one would change the digest.
    std::string expected = Qorva::Test::RunCommandOrThrow(
        {"sh", "-c", "printf %s \"$0\" | openssl dgst -sha256 -binary | base64", TextOrNull(info._host) + TextOrNull(info._domain)});
    // Drops the newline that base64 puts after its output.
    expected.pop_back();
    IString const& first = info.GetUniqueId();
    EXPECT_EQ(TextOrNull(first), expected);
    // Comparing addresses shows that the second call returns the same object, not an equal copy.
    EXPECT_EQ(&info.GetUniqueId(), &first);
}

} // namespace
} // namespace Qorva
