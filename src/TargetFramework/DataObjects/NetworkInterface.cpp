/*
 * Compares interface names by their letters and digits alone, and writes an interface as an XML
 * element or a JSON object. Both comparisons move through two texts in step with a small cursor
 * that skips other characters and folds case, so no folded copy is built. The forms look up the
 * anonymous mode themselves and read the owning machine through a plain pointer, so the machine
 * must outlive the interface.
 */
#include "TargetFramework/DataObjects/NetworkInterface.h"

#include "Core/Json/Json.h"
#include "Core/Strings/FixedString.h"
#include "Core/Strings/FormatArgs.h"
#include "TargetFramework/DataObjects/AnonName.h"
#include "TargetFramework/DataObjects/CustomValueForms.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "TargetFramework/DataObjects/SharedStateAccess.h"

namespace Qorva {

namespace {

// Walks a text's letters and digits, folded to capitals; -1 once the text is exhausted.
class FoldedCharacters
{
public:
    // A null text counts as length 0, so the first Next gives -1. Only the pointer is kept, so the
    // text must outlive the walk.
    explicit FoldedCharacters(IString const& text)
        : _text(text.GetPtr()), _length(text.GetPtr() != nullptr ? text.GetLength() : 0), _position(0)
    {
    }

    int Next()
    {
        while (_position < _length)
        {
            // The cast keeps bytes above 127 positive; the test below then skips them like
            // punctuation.
            int const c = static_cast<unsigned char>(_text[_position++]);
            if (NetworkInterface::IsAlphaNumeric(c))
                return NetworkInterface::ToUpper(c);
        }
        return -1;
    }

private:
    char const* _text;
    int _length;
    int _position;
};

} // namespace

NetworkInterface::NetworkInterface(NeverNull<Machine> const& machine, IString const& name,
                                   IString const& internalName, uint64_t speedBitsPerSecond)
    : _Name(name), _InternalName(internalName), _Speed(speedBitsPerSecond), _LastBytesReceived(0),
      _LastBytesSent(0), _Records(0), _machine(machine), _id(TakeNextId())
{
}

bool NetworkInterface::IsAlphaNumeric(int c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

int NetworkInterface::ToUpper(int c)
{
    return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c;
}

// The end mark takes part in the comparison: "eth0" against "eth01" ends with -1 against '1' and
// is unequal. Two texts without letters or digits, such as "-" and "", are equal.
bool NetworkInterface::CompareName(IString const& a, IString const& b)
{
    FoldedCharacters left(a);
    FoldedCharacters right(b);
    for (;;)
    {
        int const l = left.Next();
        int const r = right.Next();
        if (l != r)
            return false;
        // Both values are equal at this point, so one end mark means that both texts ended
        // together.
        if (l < 0)
            return true;
    }
}

bool NetworkInterface::BeginsWith(IString const& text, IString const& prefix)
{
    FoldedCharacters characters(text);
    FoldedCharacters prefixCharacters(prefix);
    for (;;)
    {
        int const c = characters.Next();
        int const p = prefixCharacters.Next();
        // The prefix is tested first, so a text that ends together with it still matches, and an
        // empty prefix matches every text. "Eth-01" begins with "eth0"; "eth" does not, as its -1
        // meets '0'.
        if (p < 0)
            return true;
        if (c != p)
            return false;
    }
}

void NetworkInterface::WriteXmlTag(StringCat& text) const
{
    bool const anonymous = IsAnonymousMode();
    AnonName pseudonym;
    String name;
    if (anonymous)
        name = pseudonym.Set(AnonName::NIC_FORMAT, _Name);
    else
        name.TrimAndTrunc(_Name, 64);
    // One set of arguments serves both start tags, which differ only in how they close.
    FormatArgs const args(name, _id, _machine->GetId(), static_cast<unsigned long long>(_Speed));
    if (_CustomValues.Count() == 0)
    {
        text.Append("<networkInterface name=\"{0,s}\" id=\"{1,u}\" machine=\"{2,u}\" speed=\"{3,u64}\"/>\n", args);
        return;
    }
    text.Append("<networkInterface name=\"{0,s}\" id=\"{1,u}\" machine=\"{2,u}\" speed=\"{3,u64}\">\n", args);
    AppendCustomElements(text, _CustomValues, AnonymousLeaveOut::None, anonymous, false);
    text.Append("</networkInterface>\n");
}

NeverNullTransfer<Json> NetworkInterface::GetJson() const
{
    bool const anonymous = IsAnonymousMode();
    NeverNullTransfer<Json> object = Json::GetRootNode();
    AnonName machineName;
    AnonName name;
    object->AddChildPropertyString("parentMachineName",
                                   machineName.Pick(anonymous, AnonName::SERVER_FORMAT, _machine->_MachineName));
    object->AddChildPropertyString("displayName", name.Pick(anonymous, AnonName::NIC_FORMAT, _Name));
    object->AddChildPropertyString("internalName", _InternalName);
    object->AddChildPropertyInt("speed", static_cast<int64_t>(_Speed));
    object->AddChildPropertyInt("bytesReceived", static_cast<int64_t>(_LastBytesReceived));
    object->AddChildPropertyInt("bytesSent", static_cast<int64_t>(_LastBytesSent));
    FixedString timestamp;
    // The time is added even before the first sample, when it is the text for zero ticks.
    _LastSampleTime.FormatXsdDataTime(timestamp);
    object->AddChildPropertyString("lastTimestamp", timestamp);
    AddCustomArray(*object, "custom", _CustomValues, AnonymousLeaveOut::Skipped, anonymous);
    return object;
}

} // namespace Qorva
