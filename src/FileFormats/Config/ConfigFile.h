// ConfigFile: the configuration file "Brenvale_Configuration.xml" of the working directory -
// what an interactive run discovered and decided, replayed by later runs. The object is itself
// the configuration's root element; it adds reading (from the file or standard input), the
// check of the root element and saving. Any byte of any value is read back as it was saved.
#pragma once

#include "Core/Strings/StaticString.h"
#include "VmSoap/Ostiv_OstivCollectorConfig_ostivconfig.h"

namespace Qorva {

class ConfigOutDocument;
class File;

class ConfigFile : public Ostiv_OstivCollectorConfig_ostivconfig
{
public:
    // "ostiv": the document's root element.
    static StaticString _ostiv;

    ConfigFile();
    ~ConfigFile() override;

    // False without a line when the working directory has no configuration file; false with an
    // Error line when it cannot be read or is not a configuration. Never throws.
    bool ReadConfigFile();
    // Reads standard input to its end; the object is then never saved. The stream itself stays
    // open for the prompts that follow.
    bool ReadConfigFileFromStdIn();
    // Parses the rest of an open file into this object; false with an Error line for a read
    // error, a UTF-16 text, more than 10 MiB, text that is not XML, or another root than "ostiv".
    bool ReadFile(File& file);
    // Writes the file (mode 0600, the old one replaced only once the new one is complete); true
    // when it was written. Nothing for a configuration from standard input; a failure logs and
    // leaves the previous file as it was.
    bool SaveConfigFile();

    // The root's attributes, and the mark of a file whose values are escaped
    // (FileFormats/Config/ConfigValueEscapes.h) when this document is written escaped.
    void WriteXmlAttributes(NeverNull<soapXmlOutDocument> const& doc) override;

    bool _fromStdIn;

private:
    // The document text of this configuration; escaped only when a value needs it.
    void Write(ConfigOutDocument& document);

    // While an escaped document is being written.
    bool _writingEscaped;
};

} // namespace Qorva
