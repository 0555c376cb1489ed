// Strings: choosing the current message table from LANG or from a language code.
#include "Core/OS/Linux/LinuxStrings.h"

#include <cstdlib>
#include <cstring>

#include "Core/Framework/XTrace.h"
#include "Core/Strings/FormatArgs.h"

namespace Qorva {

constinit const StaticString* Strings::Table = LANG_en;

namespace {

struct Language
{
    const char* code;
    const StaticString* table;
    const char* chosen;
};

// "br" and "pt" both name the Portuguese table. LANG is matched on the code followed by '_', so
// "ja_JP.UTF-8" names nothing: the Japanese table answers only to "jp".
const Language languages[] = {
    {"en", LANG_en, "Language set to English."},
    {"jp", LANG_jp, "Language set to Japanese."},
    {"zh", LANG_zh, "Language set to Chinese."},
    {"it", LANG_it, "Language set to Italian."},
    {"fr", LANG_fr, "Language set to French."},
    {"es", LANG_es, "Language set to Spanish."},
    {"de", LANG_de, "Language set to German."},
    {"br", LANG_br, "Language set to Portuguese."},
    {"pt", LANG_br, "Language set to Portuguese."},
    {"ko", LANG_ko, "Language set to Korean."},
};

} // namespace

void Strings::Initialize()
{
    const char* value = std::getenv("LANG");
    if (value == nullptr) {
        XTrace::Error("No LANG environment variable set.  Defaulting to english.");
        Table = LANG_en;
        return;
    }
    for (Language const& language : languages) {
        if (std::strncmp(value, language.code, 2) == 0 && value[2] == '_') {
            XTrace::Info(language.chosen);
            Table = language.table;
            return;
        }
    }
    StaticString text(value);
    XTrace::Error("Language {0,s} not supported.  Defaulting to english.", FormatArgs(text));
    Table = LANG_en;
}

void Strings::Override(const IString& code)
{
    for (Language const& language : languages) {
        if (code == language.code) {
            Table = language.table;
            return;
        }
    }
    XTrace::Error("Language {0,s} not supported.", FormatArgs(code));
}

} // namespace Qorva
