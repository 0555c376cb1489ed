// xml_parse FILE: parses FILE into an element tree with the system's XML reader and prints
// the number of elements (a bare number on its own line), the parse speed in MB/s and the
// peak memory of the process. Exit status 0 only when the document parsed into elements.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Core/Net/Soap/SoapXmlInElement.h"
#include "Core/Strings/FixedString.h"

using namespace Qorva;

namespace {

long long CountElements(soapXmlInDocument::xmlElement* root)
{
    long long count = 0;
    std::vector<soapXmlInDocument::xmlElement*> pending;
    if (root)
        pending.push_back(root);
    while (!pending.empty()) {
        soapXmlInDocument::xmlElement* element = pending.back();
        pending.pop_back();
        ++count;
        for (soapXmlInDocument::xmlElement* child : element->_children)
            pending.push_back(child);
    }
    return count;
}

long PeakMemoryKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xml_parse FILE\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream content;
    content << file.rdbuf();
    auto* text = new FixedString(content.str());
    double megabytes = static_cast<double>(content.str().size()) / (1024.0 * 1024.0);
    content.str(std::string());

    auto started = std::chrono::steady_clock::now();
    soapXmlInDocument document{NeverNullTransfer<FixedString>(text)};
    try {
        document.Parse();
    } catch (soapXmlInDocument::soapXmlInException const& error) {
        std::fprintf(stderr, "%s\n", error._text.IsNull() ? "parse failed" : error._text.GetPtr());
        return 1;
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    long long const elements = CountElements(document._root);
    std::printf("%lld\n", elements);
    std::printf("MB/s: %.1f (%.2f MB in %.3f s)\n", seconds > 0 ? megabytes / seconds : 0.0, megabytes, seconds);
    std::printf("Peak memory: %ld KB\n", PeakMemoryKb());
    if (elements == 0) {
        std::fprintf(stderr, "xml_parse: %s gave no element\n", argv[1]);
        return 1;
    }
    return 0;
}
