// CollectionDocument: an array target's collection document written as it is collected. The
// instances of each type go to a body file as their replies arrive, so the target holds one
// reply at a time however large the array; at the end the document is written from a small
// tree (the facts, a placeholder for each type, whatever follows) with each placeholder
// replaced by its instances: byte for byte the text the whole tree would have written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Core/IO/File.h"
#include "Core/Strings/String.h"

namespace Qorva {

class Json;

class CollectionDocument
{
public:
    CollectionDocument();
    ~CollectionDocument();
    CollectionDocument(CollectionDocument const&) = delete;
    CollectionDocument& operator=(CollectionDocument const&) = delete;

    // The body file is made on the first type; false when it cannot be created.
    bool BeginType();
    // Appends one instance (an unnamed node) to the type begun last; false when a write failed.
    bool AddInstance(Json const& instance);
    // Ends the type begun last; its instances stay, in order.
    void EndType();
    // Forgets the type begun last and every instance written for it.
    void DropType();
    int TypeCount() const { return static_cast<int>(_types.size()); }

    // Adds the placeholder of the next ended type (in the order they were ended) to the
    // collection object, named as the type; the tree's text later holds it exactly once.
    void AddPlaceholder(Json& collection, IString const& name);
    // Writes the tree's text into the file with every placeholder replaced by its type's
    // array; false when a write failed or a placeholder was not found where expected.
    bool WriteDocument(Json const& root, File& file);

private:
    struct TypeRange
    {
        int64_t start;
        int64_t end;
    };

    bool WriteBody(char const* bytes, size_t count);
    bool CopyBody(TypeRange const& range, File& file);

    File _body;
    bool _bodyFailed;
    // The logical end of the body: a dropped type's bytes after it are written over.
    int64_t _bodyEnd;
    int64_t _typeStart;
    bool _typeHasInstances;
    std::vector<TypeRange> _types;
    int _placeholders;
    // Makes the placeholders of this document unlike any text a peer could send.
    std::string _nonce;
};

} // namespace Qorva
