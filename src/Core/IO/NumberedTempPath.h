// NumberedTempPath: the run's temporary files are named "{folder}/{prefix}{hex}.{attempt}"; those
// under one stem are held as one number each, the hex run and the decimal, by the run's list of
// them and by the keeper that deletes them when the process dies. The path is rebuilt from the
// stem and the number without a lock or an allocation.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Qorva::NumberedTempPath {

// The longest hex run and decimal a number holds.
constexpr size_t MaxHexDigits = 10;
constexpr size_t MaxDecimalDigits = 6;
// The longest stem a number's path may have, and the room a rebuilt path needs: the stem, the
// hex run, the dot, the decimal and the terminator.
constexpr size_t MaxStemLength = PATH_MAX;
constexpr size_t RebuiltSize = MaxStemLength + MaxHexDigits + MaxDecimalDigits + 2;

// Splits "{stem}{hex}.{decimal}" into the stem's length and the number of the two: false for any
// other shape, and for a leading zero, whose text would not come back from the number.
bool Split(std::string_view path, size_t& stemLength, uint64_t& number);

// Writes the stem (at most MaxStemLength bytes) and the number's text, terminated, into `out`
// (RebuiltSize bytes). Async-signal-safe.
void Rebuild(char* out, char const* stem, size_t stemLength, uint64_t number);

} // namespace Qorva::NumberedTempPath
