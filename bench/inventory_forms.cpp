// inventory_forms FILE [--anon] --out PREFIX
//
// Builds the machines a JSON description names (as discovery would) and writes their forms:
// PREFIX.xml (the performance log's inventory blocks: machines, devices, interfaces),
// PREFIX.record.xml (the server records the collection service gets, with their disks) and
// PREFIX.json (the machines' and disks' JSON). Log lines (shared storage, capacity corrections)
// go to standard error. Exit status 1 for a description that cannot be read or built, naming the
// member at fault; 2 for a bad command line.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/TraceBase.h"
#include "Support/InventoryDocuments.h"
#include "Support/StandardErrorTrace.h"

using namespace Qorva;
using Qorva::Test::StandardErrorTrace;

namespace {

int Usage()
{
    std::cerr << "usage: inventory_forms FILE [--anon] --out PREFIX\n";
    return 2;
}

bool ReadFile(std::string const& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return !in.bad();
}

// Written under a temporary name and renamed, so a reader never sees half a document.
bool WriteFile(std::string const& path, std::string const& text)
{
    std::string const temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (!out)
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

int Run(std::string const& input, std::string const& prefix)
{
    std::string description;
    if (!ReadFile(input, description))
    {
        std::cerr << "inventory_forms: cannot read " << input << "\n";
        return 1;
    }
    try
    {
        std::unique_ptr<Test::Inventory> inventory = Test::BuildInventory(description);
        std::string const xml = Test::WriteInventoryXml(*inventory);
        std::string const records = Test::WriteServerRecords(*inventory);
        std::string const json = Test::WriteInventoryJson(*inventory);
        for (auto const& [suffix, text] : {std::pair{".xml", &xml}, {".record.xml", &records}, {".json", &json}})
        {
            if (!WriteFile(prefix + suffix, *text))
            {
                std::cerr << "inventory_forms: cannot write " << prefix << suffix << "\n";
                return 1;
            }
        }
    }
    catch (Test::InventoryInputError const& error)
    {
        std::cerr << "inventory_forms: " << input << ": " << error.what() << "\n";
        return 1;
    }
    catch (Exception const& error)
    {
        std::cerr << "inventory_forms: " << input << ": " << error.getExceptionType().std_str() << ": " << error.getMessage().std_str()
                  << "\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string input;
    std::string prefix;
    bool anonymous = false;
    for (int i = 1; i < argc; ++i)
    {
        std::string const argument = argv[i];
        if (argument == "--anon")
            anonymous = true;
        else if (argument == "--out" && i + 1 < argc)
            prefix = argv[++i];
        else if (input.empty() && argument.rfind("--", 0) != 0)
            input = argument;
        else
            return Usage();
    }
    if (input.empty() || prefix.empty())
        return Usage();

    Shared<ITrace> logger(new StandardErrorTrace());
    Shared<StaticState> state =
        StaticState::Construct(StaticStateConfig(logger, Shared<OstivMetaTag>(), String("inventory_forms"), String(""),
                                                 String("")));
    state->_anonymous = anonymous;
    int const status = Run(input, prefix);
    state.reset();
    Context::SetStaticState(Shared<StaticState>());
    return status;
}
