#include "PackageTestSupport.h"

#include <cstdlib>
#include <stdexcept>

#include "Support/PythonScript.h"

namespace Qorva::Test {

PackageKeys& PackageKeys::Get()
{
    // Destroyed at exit, which removes the keys' folder.
    static PackageKeys keys;
    return keys;
}

PackageKeys::Pair const& PackageKeys::Bits(int bits)
{
    auto found = _pairs.find(bits);
    if (found != _pairs.end())
        return found->second;
    std::string privatePath = _dir.File("private-" + std::to_string(bits) + ".pem");
    std::string publicPath = _dir.File("public-" + std::to_string(bits) + ".pem");
    RunCommandOrThrow({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
                       "-out", privatePath});
    RunCommandOrThrow({"openssl", "pkey", "-in", privatePath, "-pubout", "-out", publicPath});
    return _pairs[bits] = Pair{privatePath, ReadWholeFile(publicPath)};
}

void LoadPublicKey(RsaKey& key, std::string const& publicPem)
{
    if (!key.LoadFromBase64String(String(Base64Encode(publicPem))))
        throw std::runtime_error("the public key did not load");
}

namespace {

std::string ReaderScript()
{
    char const* source = std::getenv("QORVA_TEST_SOURCE");
    std::string root = source != nullptr && *source != '\0' ? source : QORVA_PACKAGE_TEST_SOURCE;
    return root + "/FileFormats/Zelvan/read_package.py";
}

} // namespace

CommandResult TryReadPackage(std::string const& path, std::string const& privateKeyPath)
{
    std::vector<std::string> argv = {Python3(), ReaderScript(), path};
    if (!privateKeyPath.empty())
        argv.push_back(privateKeyPath);
    return RunCommand(argv);
}

PackageSummary ReadPackage(std::string const& path, std::string const& privateKeyPath)
{
    CommandResult result = TryReadPackage(path, privateKeyPath);
    if (!result.Succeeded())
        throw std::runtime_error("the reader rejects " + path + ": " + result.output);
    PackageSummary summary;
    size_t start = 0;
    while (start < result.output.size())
    {
        size_t end = result.output.find('\n', start);
        if (end == std::string::npos)
            end = result.output.size();
        std::string line = result.output.substr(start, end - start);
        size_t equals = line.find('=');
        if (equals != std::string::npos)
            summary[line.substr(0, equals)] = line.substr(equals + 1);
        start = end + 1;
    }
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
    Context::SetStaticState(Shared<StaticState>());
    _state.reset();
}

} // namespace Qorva::Test
