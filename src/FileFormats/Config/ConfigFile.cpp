#include "FileFormats/Config/ConfigFile.h"

#include <cerrno>
#include <cstdio>
#include <memory>

#include "Core/Framework/Exception.h"
#include "Core/Framework/XTrace.h"
#include "Core/IO/File.h"
#include "Core/IO/OpenFileLimit.h"
#include "Core/Net/Soap/SoapXmlInDocument.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Net/Ssl/MetaTagAccess.h"
#include "Core/OS/Linux/LinuxStrings.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "FileFormats/Config/ConfigValueEscapes.h"
#include "FileFormats/Config/PrivateFileReplace.h"

namespace Qorva {

namespace {

// Message 40 of every table: the file's name, relative to the working directory.
int const ConfigFileNameMessage = 40;

IString const& ConfigFileName()
{
    return Strings::Table[ConfigFileNameMessage];
}

// A file written with escaped values (its root marked) is read back to the bytes that were saved.
void UnescapeValues(soapXmlInDocument& document)
{
    soapXmlInDocument::xmlAttribute const* mark =
        document.GetRoot()->GetAttribute(StaticString(ConfigValueEscapes::AttributeName));
    if (mark == nullptr || mark->_value.Compare(StaticString(ConfigValueEscapes::AttributeValue)) != 0)
        return;
    auto unescape = [](String& value) {
        if (!value.IsNull())
            value = String(ConfigValueEscapes::Unescape(value.GetPtr(), static_cast<size_t>(value.GetLength())));
    };
    // The tags own every element and attribute of the document.
    for (soapXmlInDocument::ParseState::Tag* tag : document._tags) {
        for (soapXmlInDocument::xmlAttribute* attribute : tag->_attributes)
            unescape(attribute->_value);
        if (tag->_element != nullptr)
            unescape(tag->_element->_value);
    }
}

} // namespace

StaticString ConfigFile::_ostiv("ostiv");

ConfigFile::ConfigFile() : _fromStdIn(false), _writingEscaped(false) {}

ConfigFile::~ConfigFile() = default;

bool ConfigFile::ReadConfigFile()
{
    IString const& name = ConfigFileName();
    if (!File::Exists(name))
        return false;
    File file;
    if (file.OpenFileForReading(name) != 0) {
        // Not an invalid configuration: the run stops and says why rather than start afresh.
        if (IsDescriptorShortage(errno))
            ThrowUnopenedConfigFile(name, file.OpenFailure());
        return false;
    }
    XTrace::Info("Previous configuration file discovered.");
    return ReadFile(file);
}

bool ConfigFile::ReadConfigFileFromStdIn()
{
    _fromStdIn = true;
    File file;
    file.SetFilePointer(stdin, String("STDIN"));
    XTrace::Info("Reading the config file from STDIN.");
    bool read = ReadFile(file);
    // The prompts that follow still read standard input: the wrapper is marked closed, so
    // closing it leaves the process's stream open.
    file._backEnd->_state = FileBase::StateClosed;
    return read;
}

bool ConfigFile::ReadFile(File& file)
{
    std::unique_ptr<FixedString> text(new FixedString());
    try {
        if (file.ReadTextFileAsString(*text) != 0) {
            XTrace::Error("Config file could not be read.");
            return false;
        }
    } catch (WideTextException const& e) {
        XTrace::Error("Config file could not be read: {0,s}.", FormatArgs(String(e.Said().c_str())));
        return false;
    } catch (Exception const& e) {
        XTrace::Error("Config file could not be read: {0,s}", FormatArgs(String(e.getMessage().std_str())));
        return false;
    }

    soapXmlInDocument document(NeverNullTransfer<FixedString>(text.release()));
    try {
        document.Parse();
        soapXmlInDocument::xmlElement* root = document.GetRoot();
        if (root == nullptr) {
            XTrace::Error("Config file parsing error:  No root element!");
            return false;
        }
        // The name only: the document may hold passwords.
        if (root->_name.Compare(_ostiv) != 0) {
            XTrace::Error("Config file parsing error:  Unexpected root element: {0,s}", FormatArgs(root->_name));
            return false;
        }
        UnescapeValues(document);
        FromXml(NeverNull<soapXmlInDocument::xmlElement>(root, __LINE__));
    } catch (Exception const&) {
        XTrace::Error("Config file parsing exception");
        _sourceElement = nullptr;
        return false;
    }
    // The parsed document ends here; nothing may reach its elements afterwards.
    _sourceElement = nullptr;
    return true;
}

bool ConfigFile::SaveConfigFile()
{
    if (_fromStdIn)
        return false;
    // Written as every release wrote it unless a value cannot be carried so; only then the
    // whole file once more with its values escaped.
    ConfigOutDocument plain(false);
    Write(plain);
    if (!plain.EscapesNeeded())
        return ReplaceFilePrivately(ConfigFileName(), plain.GetText());
    ConfigOutDocument escaped(true);
    Write(escaped);
    return ReplaceFilePrivately(ConfigFileName(), escaped.GetText());
}

void ConfigFile::Write(ConfigOutDocument& document)
{
    _writingEscaped = document.Escaping();
    try {
        // Under "ostiv" with the type's own name, so no type attribute is written.
        ToXml(NeverNull<soapXmlOutDocument>(&document, __LINE__), CanBeNull<IString>(&_ostiv),
              Ostiv_OstivCollectorConfig_ostivconfigTagName, false);
    } catch (...) {
        _writingEscaped = false;
        throw;
    }
    _writingEscaped = false;
}

void ConfigFile::WriteXmlAttributes(NeverNull<soapXmlOutDocument> const& doc)
{
    Ostiv_OstivCollectorConfig_ostivconfig::WriteXmlAttributes(doc);
    if (_writingEscaped)
        doc->Append(" {0,s}=\"{1,s}\"", FormatArgs(StaticString(ConfigValueEscapes::AttributeName),
                                                   StaticString(ConfigValueEscapes::AttributeValue)));
}

} // namespace Qorva
