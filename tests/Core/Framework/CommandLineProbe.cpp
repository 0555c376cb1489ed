// Prints what the switch functions find on this process's own command line, one line per name.
#include <cstdio>
#include <string>
#include <vector>

#include "Core/Framework/CommandLine.h"
#include "Core/Framework/ProcessUtilities.h"

namespace {

// The bar goes before each value but the first, so A=1 and B give "A=1|B" and an empty list gives
// an empty text.
std::string Join(std::vector<std::string> const& values)
{
    std::string out;
    for (size_t i = 0; i < values.size(); ++i)
        out += (i ? "|" : "") + values[i];
    return out;
}

// The tests split this line at its first blank and compare the rest word for word, so the format
// is fixed on both sides. The "/cs" suffix keeps a case-sensitive report from replacing the other
// one for the same name.
void Report(std::vector<std::string> const& args, char const* name, bool caseSensitive)
{
    std::printf("%s%s contains=%d arg=[%s] value=[%s] values=[%s]\n", name, caseSensitive ? "/cs" : "",
                Qorva::ContainsArg(args, name, caseSensitive) ? 1 : 0,
                Qorva::GetArgByName(args, name, caseSensitive).c_str(),
                Qorva::GetArgValue(args, name, caseSensitive).c_str(),
                Join(Qorva::GetArgValues(args, name, caseSensitive)).c_str());
}

} // namespace

int main()
{
    std::vector<std::string> args = Qorva::CommandLineParams();
    // The count includes the program itself, so it is 1 without switches.
    std::printf("program=%s count=%zu\n", Qorva::GetProgramName().c_str(), args.size());
    for (char const* name : {"metafile", "polltrace", "soaptrace", "clustertrace", "anon", "testtarget", "noraw",
                             "MinLogLevel", "ConsoleLog", "DebugLog", "sample", "settest"})
        Report(args, name, false);
    Report(args, "MinLogLevel", true);
    return 0;
}
