// stack_entry: one call-context frame on the calling thread's chain, and the macros that open one.
#pragma once

namespace Qorva {

class string;

// A live frame (made by the five-text constructor, normally through QORVA_FRAME) only points
// at constant texts and at its parent; opening and closing one is a few stores, no allocation
// and no lock. A copy (copy constructor, assignment, default constructor) owns heap copies of
// all its parents and may be read on any thread.
class stack_entry
{
public:
    stack_entry(const char* context, const char* file, int line, const char* function,
                const char* signature) noexcept
        : _context(context), _file(file), _line(line), _function(function), _signature(signature),
          _parent(current_ != nullptr ? current_ : outermost_parent()), _owned(false)
    {
        current_ = this;
    }

    // An empty copy: owns nothing yet.
    stack_entry() noexcept
        : _context(nullptr), _file(nullptr), _line(0), _function(nullptr), _signature(nullptr),
          _parent(nullptr), _owned(true)
    {
    }

    stack_entry(stack_entry const& other);
    stack_entry& operator=(stack_entry const& other);

    ~stack_entry()
    {
        if (!_owned)
            current_ = _parent;
        else if (_parent != nullptr)
            delete_copied_parents();
    }

    // The root frame "Application", at the end of every chain of the main thread.
    static stack_entry const& root();
    // The calling thread's innermost frame, or the root when it has none.
    static stack_entry const& current_context();

    int line_number() const { return _line; }
    // The last two components of the source path.
    string file_name() const;
    string function_name() const;
    string function_signature() const;
    string context_name() const;
    stack_entry const* parent() const { return _parent; }
    bool is_copy() const { return _owned; }

    static int current_line_number();
    static string current_file_name();
    static string current_function_name();
    static string current_function_signature();
    static string current_context_name();

    // One line per frame ("\r\n" each), indented by indent * 2 blanks; with `chain` the parents
    // follow up to and including `stop` (matched by its signature's address), or to the end.
    string to_string(bool chain, unsigned indent, stack_entry const& stop) const;
    static string context_stack_string(bool chain, unsigned indent, stack_entry const& stop);

private:
    struct root_tag {};
    friend struct stack_root;
    constexpr explicit stack_entry(root_tag) noexcept
        : _context("Application"), _file(""), _line(0), _function(""), _signature(""),
          _parent(nullptr), _owned(false)
    {
    }

    static stack_entry* outermost_parent() noexcept;
    static void install_root_on_this_thread() noexcept;
    friend struct root_installer;
    void delete_copied_parents() noexcept;
    void copy_parents_from(stack_entry const& other);

    const char* _context;
    const char* _file;
    int _line;
    const char* _function;
    const char* _signature;
    stack_entry* _parent;
    bool _owned;

    [[gnu::tls_model("initial-exec")]] static inline constinit thread_local stack_entry* current_ = nullptr;
};

} // namespace Qorva

#define QORVA_FRAME_CAT2(a, b) a##b
#define QORVA_FRAME_CAT(a, b) QORVA_FRAME_CAT2(a, b)

// Opens a frame for the rest of the enclosing scope.
#define QORVA_FRAME()                                                                              \
    ::Qorva::stack_entry QORVA_FRAME_CAT(_qorvaFrame, __LINE__)(nullptr, __FILE__, __LINE__,      \
                                                                __func__, __PRETTY_FUNCTION__)

// The same with a context name (a constant text) that replaces the function name when rendered.
#define QORVA_FRAME_CONTEXT(contextName)                                                           \
    ::Qorva::stack_entry QORVA_FRAME_CAT(_qorvaFrame, __LINE__)((contextName), __FILE__,         \
                                                                __LINE__, __func__,              \
                                                                __PRETTY_FUNCTION__)
