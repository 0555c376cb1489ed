// FormatArgument and FormatArgs: the typed argument pack of the legacy formatter.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

// One argument. Text is held by pointer, not copied: it must outlive the formatting call.
// The placeholder decides the signedness of a 32-bit value.
class FormatArgument
{
public:
    enum Kind : int32_t
    {
        KindNone = 0,
        KindInt64 = 2,
        KindDouble = 4,
        KindText = 5,
        KindInt32 = 6,
    };

    union Value
    {
        int32_t i32;
        int64_t i64;
        double d;
        const IString* text;
    };

    FormatArgument() : kind(KindNone) { value.i64 = 0; }
    FormatArgument(int v) : kind(KindInt32) { value.i64 = 0; value.i32 = v; }
    FormatArgument(unsigned int v) : kind(KindInt32) { value.i64 = 0; value.i32 = static_cast<int32_t>(v); }
    FormatArgument(long v) : kind(KindInt64) { value.i64 = v; }
    FormatArgument(unsigned long v) : kind(KindInt64) { value.i64 = static_cast<int64_t>(v); }
    FormatArgument(long long v) : kind(KindInt64) { value.i64 = v; }
    FormatArgument(unsigned long long v) : kind(KindInt64) { value.i64 = static_cast<int64_t>(v); }
    FormatArgument(double v) : kind(KindDouble) { value.d = v; }
    FormatArgument(const IString& text) : kind(KindText) { value.text = &text; }
    // A null pointer gives an argument of no kind (shown as "NULL" in the error text).
    FormatArgument(const IString* text) : kind(text ? KindText : KindNone)
    {
        value.i64 = 0;
        value.text = text;
    }

    int32_t kind;
    Value value;

    static const StaticString _nullString;
};

// Up to 16 arguments in argument order; unused entries are cleared.
class FormatArgs
{
public:
    static constexpr int MaxArguments = 16;

    FormatArgs() : _count(0) {}

    template <typename... A>
        requires(sizeof...(A) >= 1 && sizeof...(A) <= MaxArguments &&
                 (std::is_constructible_v<FormatArgument, const A&> && ...))
    FormatArgs(const A&... args) : _count(static_cast<int>(sizeof...(A))), _args{FormatArgument(args)...}
    {
    }

    int GetCount() const { return _count; }
    const FormatArgument& operator[](int i) const { return _args[i]; }
    // Puts another argument in place of the one at `i` (0 to GetCount() - 1).
    void Replace(int i, const FormatArgument& argument) { _args[i] = argument; }

private:
    int _count;
    FormatArgument _args[MaxArguments];
};

} // namespace Qorva
