// Helpers of the element and binding tests: write an element as a document, parse a
// text back into an element tree, and keep documents for xmllint.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Core/Net/Soap/SoapXmlElement.h"
#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Net/Soap/SoapXmlOutDocument.h"
#include "Core/Strings/FixedString.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

inline void SaveAndLint(std::string const& area, std::string const& name, std::string const& text);

// The artifacts folder (below $QORVA_TEST_ARTIFACTS) that receives every document the
// helpers below write; none until a test file names one with KeepWrittenDocuments.
inline std::string& WrittenDocumentArea()
{
    static std::string area;
    return area;
}

inline bool KeepWrittenDocuments(char const* area)
{
    WrittenDocumentArea() = area;
    return true;
}

// Saves the document as <suite>.<test>.<n>.xml and checks it with xmllint.
inline void KeepWrittenDocument(std::string const& text)
{
    if (WrittenDocumentArea().empty())
        return;
    static int counter = 0;
    ::testing::TestInfo const* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test == nullptr ? std::string("document")
                                       : std::string(test->test_suite_name()) + "." + test->name();
    SaveAndLint(WrittenDocumentArea(), name + "." + std::to_string(++counter) + ".xml", text);
}

// The element written as the outermost element of a new document (its namespace the default).
inline std::string WriteDocument(soapXmlElement& element)
{
    soapXmlOutDocument doc;
    element.ToXml(NeverNull<soapXmlOutDocument>(&doc), CanBeNull<IString>(), element.GetTagName(), false);
    std::string text = Text(doc.GetText());
    KeepWrittenDocument(text);
    return text;
}

// The element written under a member name, as a document's outermost element.
inline std::string WriteDocumentAs(soapXmlElement& element, IString& tagName, IString const& declaredType)
{
    soapXmlOutDocument doc;
    element.ToXml(NeverNull<soapXmlOutDocument>(&doc), CanBeNull<IString>(&tagName), declaredType, false);
    std::string text = Text(doc.GetText());
    KeepWrittenDocument(text);
    return text;
}

// A parsed document; its elements live as long as it does.
class ParsedXml
{
public:
    explicit ParsedXml(std::string const& text)
        : _doc(new soapXmlInDocument(NeverNullTransfer<FixedString>(new FixedString(text))))
    {
        _doc->Parse();
    }
    soapXmlInDocument::xmlElement* Root() const { return _doc->GetRoot(); }
    NeverNull<soapXmlInDocument::xmlElement> RootRef() const
    {
        return NeverNull<soapXmlInDocument::xmlElement>(_doc->GetRoot(), __LINE__);
    }

private:
    std::unique_ptr<soapXmlInDocument> _doc;
};

// Reads the text's root element into a new T.
template <class T> std::unique_ptr<T> ReadAs(ParsedXml const& parsed)
{
    auto element = std::make_unique<T>();
    element->FromXml(parsed.RootRef());
    return element;
}

// Keeps the document under $QORVA_TEST_ARTIFACTS/<area>/<name> and checks that xmllint
// accepts it; fails loudly when there is no artifacts folder or no xmllint.
inline void SaveAndLint(std::string const& area, std::string const& name, std::string const& text)
{
    char const* root = std::getenv("QORVA_TEST_ARTIFACTS");
    ASSERT_NE(root, nullptr) << "QORVA_TEST_ARTIFACTS is not set";
    std::filesystem::path dir = std::filesystem::path(root) / area;
    std::filesystem::create_directories(dir);
    std::filesystem::path file = dir / name;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        ASSERT_TRUE(out.good()) << "cannot write " << file;
        out << text;
    }
    // The path as xmllint's own argument: no shell splits it, whatever the clone's folder holds.
    std::string const path = file.string();
    char const* const argv[] = {"xmllint", "--noout", path.c_str(), nullptr};
    pid_t child = -1;
    int status = -1;
    if (posix_spawnp(&child, "xmllint", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0 &&
        waitpid(child, &status, 0) != child)
        status = -1;
    ASSERT_EQ(status, 0) << "xmllint rejected (or is missing for) " << file;
}

} // namespace Qorva::Test
