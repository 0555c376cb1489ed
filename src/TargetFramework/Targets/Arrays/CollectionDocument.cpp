/*
 * Gathers the instances of many types in one temporary body file and later splices them into a
 * JSON document. A type runs through BeginType, AddInstance and then either EndType, which records
 * its byte range, or DropType, which gives the space back. AddPlaceholder puts a marker string
 * into the tree, and WriteDocument prints the tree and replaces marker i with an array holding
 * range i. Markers must therefore be added in the order in which the types were ended.
 */
#include "TargetFramework/Targets/Arrays/CollectionDocument.h"

#include <algorithm>
#include <chrono>

#include "Core/Json/Json.h"
#include "Core/Strings/String.h"

namespace Qorva {

namespace {

// What the tree writer puts between the items of an array and around them.
constexpr char const ItemSeparator[] = ", ";
constexpr char const ArrayOpen[] = "[ ";
constexpr char const ArrayClose[] = " ]";
constexpr int CopyPiece = 1 << 20;

// A control byte is written escaped, so a placeholder's text cannot come from a peer's bytes.
std::string PlaceholderValue(std::string const& nonce, int index)
{
    return "\x01" + nonce + "-" + std::to_string(index) + "\x01";
}

// The marker as it looks in the printed tree, quoted and escaped; it must change together with
// PlaceholderValue or the search finds nothing. The closing control character keeps index 1 from
// matching 10.
std::string PlaceholderText(std::string const& nonce, int index)
{
    return "\"\\u0001" + nonce + "-" + std::to_string(index) + "\\u0001\"";
}

} // namespace

CollectionDocument::CollectionDocument()
    : _bodyFailed(false), _bodyEnd(0), _typeStart(0), _typeHasInstances(false), _placeholders(0),
      _nonce(std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()))
{
}

CollectionDocument::~CollectionDocument()
{
    _body.Close();
}

bool CollectionDocument::BeginType()
{
    if (_body._backEnd == nullptr && _body.CreateTempFile() != 0)
        return false;
    // After DropType the file may reach past _bodyEnd, so the seek makes the next type overwrite
    // the dropped bytes.
    _body.SeekToPosition(_bodyEnd);
    _typeStart = _bodyEnd;
    _typeHasInstances = false;
    return true;
}

bool CollectionDocument::WriteBody(char const* bytes, size_t count)
{
    if (_body.Write(bytes, static_cast<int>(count)) != 0) {
        // A failed write may leave the file out of step with _bodyEnd, so the flag stays set and
        // blocks later instances and the document.
        _bodyFailed = true;
        return false;
    }
    _bodyEnd += static_cast<int64_t>(count);
    return true;
}

bool CollectionDocument::AddInstance(Json const& instance)
{
    if (_bodyFailed)
        return false;
    if (_typeHasInstances && !WriteBody(ItemSeparator, sizeof ItemSeparator - 1))
        return false;
    _typeHasInstances = true;
    return instance.WriteTo([this](char const* bytes, size_t count) { return WriteBody(bytes, count); });
}

void CollectionDocument::EndType()
{
    _types.push_back({_typeStart, _bodyEnd});
}

void CollectionDocument::DropType()
{
    _bodyEnd = _typeStart;
    _typeHasInstances = false;
}

void CollectionDocument::AddPlaceholder(Json& collection, IString const& name)
{
    collection.AddChildPropertyString(name, String(PlaceholderValue(_nonce, _placeholders++)));
}

bool CollectionDocument::CopyBody(TypeRange const& range, File& file)
{
    if (range.end <= range.start)
        return true;
    if (_body.Flush() != 0)
        return false;
    _body.SeekToPosition(range.start);
    std::string piece(static_cast<size_t>(CopyPiece), '\0');
    for (int64_t left = range.end - range.start; left > 0;) {
        int wanted = static_cast<int>(std::min<int64_t>(left, CopyPiece));
        int count = 0;
        // A short read is fine, as left shrinks by what arrived; a read of nothing must fail, or
        // the loop would not end.
        if (_body.ReadBinary(piece.data(), wanted, count) != 0 || count <= 0)
            return false;
        if (file.Write(piece.data(), count) != 0)
            return false;
        left -= count;
    }
    return true;
}

bool CollectionDocument::WriteDocument(Json const& root, File& file)
{
    if (_bodyFailed || _placeholders != static_cast<int>(_types.size()))
        return false;
    // Without the instances the tree is small: its text is held whole.
    std::string text;
    if (!root.WriteTo([&text](char const* bytes, size_t count) {
            text.append(bytes, count);
            return true;
        }))
        return false;
    // The search resumes after the previous marker, so markers must appear in index order. An
    // empty type yields both brackets with two spaces between them.
    size_t at = 0;
    for (int i = 0; i < _placeholders; ++i) {
        std::string placeholder = PlaceholderText(_nonce, i);
        size_t found = text.find(placeholder, at);
        if (found == std::string::npos)
            return false;
        if (file.Write(text.data() + at, static_cast<int>(found - at)) != 0 ||
            file.Write(ArrayOpen, sizeof ArrayOpen - 1) != 0 || !CopyBody(_types[static_cast<size_t>(i)], file) ||
            file.Write(ArrayClose, sizeof ArrayClose - 1) != 0)
            return false;
        at = found + placeholder.size();
    }
    return file.Write(text.data() + at, static_cast<int>(text.size() - at)) == 0;
}

} // namespace Qorva
