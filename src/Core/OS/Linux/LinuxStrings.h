// Strings: the nine console message tables, one per language, and the choice of the current one.
#pragma once

#include "Core/Strings/IString.h"
#include "Core/Strings/StaticString.h"

namespace Qorva {

// Every console text is fetched by index from the current table, printed as it is or used as a
// legacy format text. The same index means the same message, with the same placeholders, in every
// table, so one argument list serves every language. Entries 165 to 168 are the answer words
// "no", "n", "yes" and "y" of the table's language; 24 and 40 are file names.
class Strings
{
public:
    static constexpr int Count = 284;

    // The current table: English from program load until a language is chosen. Set at start-up,
    // before any worker thread runs, and read without a lock afterwards.
    static const StaticString* Table;

    // Chooses the table from the prefix of LANG ("de_DE.UTF-8" gives German); English, with an
    // Error line, when LANG is unset or names no table.
    static void Initialize();
    // Chooses the table from an exact two-letter code ("de"); any other code logs an Error line
    // and keeps the current table.
    static void Override(const IString& code);
};

// Strings::Count entries each, constant from before main to process exit.
extern const StaticString LANG_en[];
extern const StaticString LANG_jp[];
extern const StaticString LANG_br[];
extern const StaticString LANG_de[];
extern const StaticString LANG_es[];
extern const StaticString LANG_fr[];
extern const StaticString LANG_it[];
extern const StaticString LANG_zh[];
extern const StaticString LANG_ko[];

} // namespace Qorva
