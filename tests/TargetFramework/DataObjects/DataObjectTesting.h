// What the data-object suites share: a shared state whose anonymous flag a test switches, the
// stored forms, and small readers of written forms.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "Core/Json/Json.h"
#include "Support/CapturingTrace.h"
#include "Support/TestStrings.h"
#include "TargetFramework/DataObjects/Machine.h"
#include "VmSoap/Ostiv_ServerType_ostivdata.h"

namespace Qorva::Test {

class DataObjectTest : public ::testing::Test
{
protected:
    void SetAnonymous(bool anonymous) { _state.State()->_anonymous = anonymous; }
    CapturingTrace& Trace() { return _state.Trace(); }

    ScopedStaticState _state;
};

// A file under tests/TargetFramework/DataObjects/inventory; throws when it cannot be read.
std::string InventoryFile(std::string const& name);

// Saves a written document among the test artifacts and expects xmllint to accept it.
void ExpectWellFormed(std::string const& name, std::string const& document);

// The machine's element, saved and checked.
std::string MachineXml(Machine const& machine, bool includeInstalledApps, std::string const& artifact);

// The machine's server record as the SOAP writer writes it and its reader gives it back.
std::unique_ptr<Ostiv_ServerType_ostivdata> ServerRecordReadBack(Machine const& machine, bool includeInstalledApps,
                                                                 std::string const& artifact);

// The value of the first `<custom name="NAME" value="..."/>` in the text, as written.
std::optional<std::string> CustomElementValue(std::string const& xml, std::string const& name);

// A parsed JSON text (never null; type 0 when it was not JSON).
std::unique_ptr<Json> ParseJson(IString const& text);
// The member of an object, or null.
Json const* Member(Json const& object, char const* name);
// The "value" of the {"name","value"} item named `name` in an array member, or nothing.
std::optional<std::string> CustomItemValue(Json const& object, char const* array, std::string const& name);

} // namespace Qorva::Test
