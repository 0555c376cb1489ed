/*
 * Hands package files to a Python reader and collects its answers, so that tests judge a package
 * by code other than the writer's own. ReadPackage runs the reader through TryReadPackage, throws
 * when it fails and otherwise returns its lines as a map. The digest, HMAC and gzip helpers
 * likewise pass their bytes to Python over standard input. PackageState holds a shared state for
 * one test and clears the context's state when destroyed.
 */
#include "PackageTestSupport.h"

#include <stdexcept>

#include "Support/PythonScript.h"

namespace Qorva::Test {

CommandResult TryReadPackage(std::string const& path, std::string const& privateKeyPath)
{
    std::vector<std::string> argv = {
        Python3(), TestSourceFile("FileFormats/Zelvan/read_package.py", QORVA_PACKAGE_TEST_SOURCE), path};
    if (!privateKeyPath.empty())
        argv.push_back(privateKeyPath);
    return RunCommand(argv, {}, ReaderWait);
}

PackageSummary ReadPackage(std::string const& path, std::string const& privateKeyPath)
{
    CommandResult result = TryReadPackage(path, privateKeyPath);
    if (!result.Succeeded())
        throw std::runtime_error("the reader rejects " + path + " (" + result.Outcome() + "): " + result.output);
    PackageSummary summary;
    for (auto const& line : NameValueLines(result.output))
        summary[line.first] = line.second;
    return summary;
}

std::string Sha256Hex(std::string const& bytes)
{
    return RunPython("import hashlib,sys; print(hashlib.sha256(sys.stdin.buffer.read()).hexdigest(), end='')", {},
                     bytes);
}

std::string Sha256Base64(std::string const& bytes)
{
    return RunPython("import base64,hashlib,sys; print(base64.b64encode(hashlib.sha256(sys.stdin.buffer.read())"
                     ".digest()).decode(), end='')",
                     {}, bytes);
}

std::string HmacSha256Base64(std::string const& key, std::string const& bytes)
{
    // The key travels as hex because a command argument cannot hold a zero byte; the message goes
    // through standard input unchanged.
    return RunPython("import base64,hashlib,hmac,sys; print(base64.b64encode(hmac.new(bytes.fromhex(sys.argv[1]), "
                     "sys.stdin.buffer.read(), hashlib.sha256).digest()).decode(), end='')",
                     {Hex(key)}, bytes);
}

std::string Gunzip(std::string const& bytes)
{
    return RunPython("import gzip,sys; sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))", {}, bytes);
}

std::string Hex(std::string const& bytes)
{
    static char const digits[] = "0123456789abcdef";
    std::string out;
    // The unsigned type keeps both indexes within 0 to 15: byte 0xAB gives 10 and 11, so "ab". A
    // negative char would index before the table.
    for (unsigned char c : bytes)
    {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

PackageState::PackageState(Shared<ITrace> const& logger, Shared<OstivMetaTag> const& metaTag,
                           std::string const& tempDirectory)
    : _state(StaticState::Construct(
          StaticStateConfig(logger, metaTag, String("Test Collector"), String(".40"), String(""))))
{
    _state->_tempDirectory.Copy(tempDirectory);
}

PackageState::~PackageState()
{
    // The context lets go before this object's own reference is dropped.
    Context::SetStaticState(Shared<StaticState>());
    _state.reset();
}

} // namespace Qorva::Test
