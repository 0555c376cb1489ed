#include "Core/IO/RunTempFiles.h"

#include <unistd.h>

#include <string>
#include <unordered_set>

#include "Core/Strings/IString.h"

namespace Qorva {

namespace {

// Never destroyed: a file may be deleted by a static destructor after this one would have run.
struct Registry
{
    std::mutex lock;
    std::unordered_set<std::string> paths;
    bool ending = false;
};

Registry& TheRegistry()
{
    static Registry* registry = new Registry();
    return *registry;
}

std::string Text(IString const& path)
{
    return path.GetPtr() != nullptr ? std::string(path.GetPtr(), static_cast<size_t>(path.GetLength())) : std::string();
}

// Under the registry's lock.
void UnlinkListed(Registry& registry)
{
    for (std::string const& path : registry.paths)
        ::unlink(path.c_str());
    registry.paths.clear();
}

} // namespace

RunTempFiles::Making::Making() : _hold(TheRegistry().lock) {}

bool RunTempFiles::Making::Allowed() const
{
    return !TheRegistry().ending;
}

void RunTempFiles::Making::List(IString const& path)
{
    std::string text = Text(path);
    if (!text.empty())
        TheRegistry().paths.insert(std::move(text));
}

void RunTempFiles::Remove(IString const& path)
{
    std::string text = Text(path);
    if (text.empty())
        return;
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.paths.erase(text);
}

void RunTempFiles::DeleteAll()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    UnlinkListed(registry);
}

void RunTempFiles::DeleteAllAtExit()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    registry.ending = true;
    UnlinkListed(registry);
}

int RunTempFiles::Count()
{
    Registry& registry = TheRegistry();
    std::lock_guard<std::mutex> hold(registry.lock);
    return static_cast<int>(registry.paths.size());
}

} // namespace Qorva
