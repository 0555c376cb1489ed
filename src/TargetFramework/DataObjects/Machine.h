// Machine: the inventory data object of one monitored server (identity only so far).
#pragma once

#include <cstdint>

#include "Core/Framework/Reference/Reference.h"
#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"
#include "Core/Xml/XmlAttributeValueString.h"

namespace Qorva {

// Filled on a pool thread during discovery and only read afterwards.
class Machine
{
public:
    // A new machine with the next id; NullPtrException "staticState" without a shared state.
    static NeverNullTransfer<Machine> Allocate(IString const& protocol, IString const& name);

    Machine(uint32_t id, IString const& protocol, IString const& name);
    Machine(Machine const&) = delete;
    Machine& operator=(Machine const&) = delete;

    // The initial name stays as it was.
    void ChangeMachineName(IString const& name);

    uint32_t GetId() const { return _id; }
    String const& GetInitialName() const { return _initialName; }
    bool IsRelabelled() const { return _relabelled; }

    XmlAttributeValueString _MachineName;
    // How the host is reached and read.
    XmlAttributeValueString _Protocol;

private:
    uint32_t _id;
    bool _relabelled = false;
    // The name given at construction, unfiltered.
    String _initialName;
};

} // namespace Qorva
