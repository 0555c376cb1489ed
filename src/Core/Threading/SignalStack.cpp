#include "Core/Threading/SignalStack.h"

#include <sys/mman.h>
#include <unistd.h>

namespace Qorva {

namespace {

size_t PageSize()
{
    long const page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<size_t>(page) : 4096;
}

} // namespace

SignalStack::SignalStack()
{
    size_t const page = PageSize();
    size_t size = Size;
    // A machine whose signal frames are large (wide vector registers) asks for more.
    long const minimum = ::sysconf(_SC_MINSIGSTKSZ);
    if (minimum > 0 && static_cast<size_t>(minimum) * 4 > size)
        size = static_cast<size_t>(minimum) * 4;
    size = (size + page - 1) / page * page;
    void* mapping = ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        return;
    // The lowest page stays unusable: a handler that overran the stack faults instead of
    // writing over whatever lies below.
    if (::mprotect(mapping, page, PROT_NONE) != 0) {
        ::munmap(mapping, size + page);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(mapping) + page;
    stack.ss_size = size;
    if (::sigaltstack(&stack, &_previous) != 0) {
        ::munmap(mapping, size + page);
        return;
    }
    _mapping = mapping;
    _mappingSize = size + page;
    _installed = true;
}

SignalStack::~SignalStack()
{
    if (!_installed)
        return;
    stack_t previous = _previous;
    if ((previous.ss_flags & SS_DISABLE) != 0 || previous.ss_sp == nullptr) {
        previous = stack_t{};
        previous.ss_flags = SS_DISABLE;
    } else {
        previous.ss_flags = 0;
    }
    // Refused only while a handler runs on this stack, which then never returns here.
    if (::sigaltstack(&previous, nullptr) == 0)
        ::munmap(_mapping, _mappingSize);
}

bool SignalStack::ThreadHasOne()
{
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0;
}

} // namespace Qorva
