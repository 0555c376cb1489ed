// qorva_configprobe: the meta tag and the configuration file as the program loads them, for
// checks from outside. The trace goes to the troubleshooting trace file of the working directory.
//
//   qorva_configprobe meta FILE        the meta file, as the metafile switch loads it
//   qorva_configprobe block BLOCK PEM  a 32,769-byte block as the embedded tag, opened with PEM
//   qorva_configprobe config [-]       the working directory's configuration file (or standard
//                                      input), saved again after a good read
//
// meta and block print valid=, key=, collectorId=, toggles= (the enabled toggles, in order) and
// error= when the load failed; they exit 0 only for a valid tag. config prints read=, targets=
// and, after a good read, saved= (1 only when the file was written); it exits 0 after a good read.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "Core/Framework/Context.h"
#include "Core/Framework/Exception.h"
#include "Core/Framework/FileTrace.h"
#include "Core/Framework/StaticState.h"
#include "Core/Framework/XTrace.h"
#include "Core/Net/Soap/SoapXmlInDocument.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/Strings/FixedString.h"
#include "FileFormats/Config/ConfigFile.h"
#include "FileFormats/Embedded/EmbeddedMetaTag.h"
#include "FileFormats/Embedded/MetaTagFactory.h"
#include "VmSoap/Ostiv_OstivMetaTag_ostivmeta.h"

using namespace Qorva;

namespace {

int const Usage = 2;

std::string Std(IString const& text)
{
    return text.IsNull() ? std::string() : std::string(text.GetPtr(), static_cast<size_t>(text.GetLength()));
}

bool ReadBytes(std::string const& path, Buffer& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out.Copy(bytes.data(), static_cast<int>(bytes.size()));
    return true;
}

// The enabled toggles in the order their names first appear in the tag's document.
std::string EnabledToggles(OstivMetaTag const& tag)
{
    if (tag._xml.empty())
        return std::string();
    soapXmlInDocument document(NeverNullTransfer<FixedString>(new FixedString(tag._xml)));
    document.Parse();
    Ostiv_OstivMetaTag_ostivmeta element;
    element.FromXml(NeverNull<soapXmlInDocument::xmlElement>(document.GetRoot(), __LINE__));
    std::set<std::string> seen;
    std::string names;
    for (int i = 0; i < element.Feature.Count(); ++i) {
        String const& name = element.Feature[i]->name;
        if (!seen.insert(Std(name)).second || !tag.IsFeatureEnabled(name))
            continue;
        names.append(names.empty() ? "" : ",").append(Std(name));
    }
    return names;
}

// The process's tag, made as the program makes it; prints what it holds.
int ReportMetaTag()
{
    Shared<OstivMetaTag> tag;
    std::string error;
    try {
        tag = StaticState::GetMetaTag();
    } catch (Exception const& e) {
        error = e.getMessage().std_str();
    }
    bool valid = tag && tag->_valid;
    std::cout << "valid=" << valid << "\n";
    std::cout << "key=" << (tag && tag->_publicKey._rsa != nullptr) << "\n";
    std::cout << "collectorId=" << (tag ? Std(tag->CollectorId) : std::string()) << "\n";
    std::cout << "toggles=" << (tag ? EnabledToggles(*tag) : std::string()) << "\n";
    if (!error.empty())
        std::cout << "error=" << error << "\n";
    return valid ? 0 : 1;
}

int Config(bool fromStandardInput)
{
    ConfigFile config;
    bool read = fromStandardInput ? config.ReadConfigFileFromStdIn() : config.ReadConfigFile();
    std::cout << "read=" << read << "\n";
    std::cout << "targets=" << config.Target.Count() << "\n";
    if (!read)
        return 1;
    std::cout << "saved=" << config.SaveConfigFile() << "\n";
    return 0;
}

int Run(Shared<StaticState> const& state, int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "meta" && argc == 3) {
        state->_metaFile = String(argv[2]);
        return ReportMetaTag();
    }
    if (mode == "block" && argc == 4) {
        Buffer block;
        Buffer pem;
        if (!ReadBytes(argv[2], block) || !ReadBytes(argv[3], pem)) {
            std::cerr << "cannot read " << argv[2] << " or " << argv[3] << "\n";
            return Usage;
        }
        if (block._size != EmbeddedMetaTagSize) {
            std::cerr << "the block must hold " << EmbeddedMetaTagSize << " bytes, not " << block._size << "\n";
            return Usage;
        }
        ReplaceEmbeddedMetaTag(block, pem);
        state->_metaFile = String("");
        return ReportMetaTag();
    }
    if (mode == "config" && (argc == 2 || (argc == 3 && std::string(argv[2]) == "-")))
        return Config(argc == 3);
    std::cerr << "usage: qorva_configprobe meta FILE | block BLOCK PEM | config [-]\n";
    return Usage;
}

} // namespace

int main(int argc, char** argv)
{
    Shared<ITrace> logger(new FileTrace(FileTraceConfig::Troubleshooting()));
    Shared<StaticState> state = StaticState::Construct(
        StaticStateConfig(logger, Shared<OstivMetaTag>(), String("qorva_configprobe"), String(""), String("")));
    RegisterMetaTagFactory(*state);
    int status = Usage;
    try {
        status = Run(state, argc, argv);
    } catch (Exception const& e) {
        std::cerr << "exception: " << e.getMessage().std_str() << "\n";
    }
    std::cout.flush();
    XTrace::Flush(10000);
    Context::SetStaticState(Shared<StaticState>());
    state.reset();
    logger.reset();
    return status;
}
