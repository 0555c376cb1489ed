#include "Core/Framework/StackEntry.h"

#include <cstdio>

#include "Core/Strings/string_span.h"

namespace Qorva {

// The root lives in storage that is never destroyed, so frames opened and chains rendered by
// static destructors at exit still find it.
struct stack_root
{
    union {
        stack_entry entry;
    };
    constexpr stack_root() : entry(stack_entry::root_tag{}) {}
    ~stack_root() {}
};

namespace {

constinit stack_root root_stack_;

string text_or_empty(const char* text)
{
    return string(string_span(text != nullptr ? text : ""));
}

} // namespace

// Runs before ordinary static initialisers: from here on every frame of the main thread ends
// its chain at the root.
struct root_installer
{
    root_installer()
    {
        stack_entry::install_root_on_this_thread();
    }
};
__attribute__((init_priority(101))) root_installer root_installer_;

void stack_entry::install_root_on_this_thread() noexcept
{
    if (current_ == nullptr)
        current_ = &root_stack_.entry;
}

stack_entry* stack_entry::outermost_parent() noexcept
{
    // Out of line on purpose: any program that opens a frame links this file, and with it the
    // start-up code that roots the main thread's chain.
    return nullptr;
}

stack_entry::stack_entry(stack_entry const& other)
    : _context(other._context), _file(other._file), _line(other._line), _function(other._function),
      _signature(other._signature), _parent(nullptr), _owned(true)
{
    copy_parents_from(other);
}

stack_entry& stack_entry::operator=(stack_entry const& other)
{
    if (this == &other)
        return *this;
    if (!_owned) {
        // A live frame becoming a copy leaves the thread's chain first.
        if (current_ == this)
            current_ = _parent;
        _parent = nullptr;
    }
    // Copy the source's chain before dropping ours: the source may be one of our own parents.
    stack_entry copy(other);
    if (_owned && _parent != nullptr)
        delete_copied_parents();
    _context = copy._context;
    _file = copy._file;
    _line = copy._line;
    _function = copy._function;
    _signature = copy._signature;
    _parent = copy._parent;
    _owned = true;
    copy._parent = nullptr;
    return *this;
}

void stack_entry::copy_parents_from(stack_entry const& other)
{
    // Iterative so that a deep chain costs no recursion; on allocation failure the part copied
    // so far is released again.
    stack_entry* tail = this;
    try {
        for (stack_entry const* source = other._parent; source != nullptr; source = source->_parent) {
            auto* copy = new stack_entry();
            copy->_context = source->_context;
            copy->_file = source->_file;
            copy->_line = source->_line;
            copy->_function = source->_function;
            copy->_signature = source->_signature;
            tail->_parent = copy;
            tail = copy;
        }
    } catch (...) {
        delete_copied_parents();
        throw;
    }
}

void stack_entry::delete_copied_parents() noexcept
{
    stack_entry* next = _parent;
    _parent = nullptr;
    while (next != nullptr) {
        stack_entry* after = next->_parent;
        next->_parent = nullptr;
        delete next;
        next = after;
    }
}

stack_entry const& stack_entry::root()
{
    return root_stack_.entry;
}

stack_entry const& stack_entry::current_context()
{
    return current_ != nullptr ? *current_ : root_stack_.entry;
}

string stack_entry::file_name() const
{
    if (_file == nullptr)
        return string(string_span(""));
    string_span path(_file);
    size_t last = path.last_index_of("/");
    if (last == string_span::npos || last == 0)
        return string(path);
    size_t previous = path.left(last).last_index_of("/");
    if (previous == string_span::npos || previous == 0)
        return string(path);
    return string(path.substring(previous + 1));
}

string stack_entry::function_name() const { return text_or_empty(_function); }
string stack_entry::function_signature() const { return text_or_empty(_signature); }
string stack_entry::context_name() const { return text_or_empty(_context); }

int stack_entry::current_line_number() { return current_ != nullptr ? current_->_line : 0; }
string stack_entry::current_file_name() { return current_ != nullptr ? current_->file_name() : string(string_span("")); }
string stack_entry::current_function_name() { return current_ != nullptr ? current_->function_name() : string(string_span("")); }
string stack_entry::current_function_signature()
{
    return current_ != nullptr ? current_->function_signature() : string(string_span(""));
}
string stack_entry::current_context_name() { return current_ != nullptr ? current_->context_name() : string(string_span("")); }

string stack_entry::to_string(bool chain, unsigned indent, stack_entry const& stop) const
{
    string out(string_span(""));
    string pad(indent * 2, ' ');
    char number[16];
    for (stack_entry const* frame = this; frame != nullptr; frame = frame->_parent) {
        out += pad;
        out += string_span(frame->_context != nullptr ? frame->_context : frame->_function);
        out += ": ";
        out += string_span(frame->_signature);
        out += " - ";
        out += frame->file_name();
        out += " (ln:";
        std::snprintf(number, sizeof number, "%d", frame->_line);
        out += number;
        out += ")\r\n";
        if (!chain || frame->_signature == stop._signature)
            break;
    }
    return out;
}

string stack_entry::context_stack_string(bool chain, unsigned indent, stack_entry const& stop)
{
    return current_context().to_string(chain, indent, stop);
}

} // namespace Qorva
