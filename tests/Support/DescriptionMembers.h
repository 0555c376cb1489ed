// Reading a JSON description member by member: each kind of object has a table of the members
// it may set, and anything else is refused with the member's path ("servers[0].cpus[1].cores").
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Core/Json/Json.h"
#include "Core/Xml/XmlAttributeValueString.h"
#include "Support/TestStrings.h"

namespace Qorva::Test {

// Bad input; the message names the member at fault.
class InventoryInputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

namespace Description {

enum class Kind
{
    Text,
    Integer,
    // An integer or a number with a fraction.
    Number,
    Bool,
    Array,
};

inline char const* KindName(Kind kind)
{
    switch (kind)
    {
    case Kind::Text: return "a string";
    case Kind::Integer: return "an integer";
    case Kind::Number: return "a number";
    case Kind::Bool: return "true or false";
    case Kind::Array: return "an array";
    }
    return "?";
}

inline bool Fits(Json const& node, Kind kind)
{
    switch (kind)
    {
    case Kind::Text: return node._type == Json::TypeString;
    case Kind::Integer: return node._type == Json::TypeInteger;
    case Kind::Number: return node._type == Json::TypeInteger || node._type == Json::TypeDouble;
    case Kind::Bool: return node._type == Json::TypeBool;
    case Kind::Array: return node._type == Json::TypeArray;
    }
    return false;
}

// One member a description may set: its name, its JSON kind and what it sets.
template <class T> struct Member
{
    char const* name;
    Kind kind;
    std::function<void(T& target, Json const& value, std::string const& path)> set;
};

inline void RequireObject(Json const& node, std::string const& path)
{
    if (node._type == Json::TypeObject)
        return;
    throw InventoryInputError(path.empty() ? "the description is not a JSON object"
                                           : "member " + path + " must be an object");
}

template <class T>
void ReadMembers(Json const& object, std::string const& path, T& target, std::vector<Member<T>> const& members)
{
    RequireObject(object, path);
    for (int i = 0; i < object._children.Count(); ++i)
    {
        Json const& child = *object._children[i];
        std::string const name = Text(child._name);
        std::string const where = path.empty() ? name : path + "." + name;
        auto found = std::find_if(members.begin(), members.end(),
                                  [&name](Member<T> const& member) { return name == member.name; });
        if (found == members.end())
            throw InventoryInputError("unknown member " + where);
        if (!Fits(child, found->kind))
            throw InventoryInputError("member " + where + " must be " + KindName(found->kind));
        found->set(target, child, where);
    }
}

template <class F> void ForEachObject(Json const& array, std::string const& path, F each)
{
    for (int i = 0; i < array._items.Count(); ++i)
    {
        std::string const where = path + "[" + std::to_string(i) + "]";
        RequireObject(*array._items[i], where);
        each(*array._items[i], where);
    }
}

inline double NumberOf(Json const& value)
{
    return value._type == Json::TypeInteger ? static_cast<double>(value._intValue) : value._doubleValue;
}

// Unsigned fields take the integer's bits, so a description can hold the negative counts a
// host sometimes reports and the clamps exist for.
template <class U> U Bits(Json const& value)
{
    return static_cast<U>(value._intValue);
}

// Members that fill a filtered text field, a number field or a flag of T.
template <class T> Member<T> TextField(char const* name, XmlAttributeValueString T::*field)
{
    return {name, Kind::Text, [field](T& t, Json const& v, std::string const&) { (t.*field).Copy(v._stringValue); }};
}
template <class T, class U> Member<T> IntegerField(char const* name, U T::*field)
{
    return {name, Kind::Integer, [field](T& t, Json const& v, std::string const&) { t.*field = Bits<U>(v); }};
}
template <class T> Member<T> NumberField(char const* name, double T::*field)
{
    return {name, Kind::Number, [field](T& t, Json const& v, std::string const&) { t.*field = NumberOf(v); }};
}
template <class T> Member<T> BoolField(char const* name, bool T::*field)
{
    return {name, Kind::Bool, [field](T& t, Json const& v, std::string const&) { t.*field = v._boolValue; }};
}

} // namespace Description
} // namespace Qorva::Test
