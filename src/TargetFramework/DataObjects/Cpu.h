// Cpu: one CPU package of a machine.
#pragma once

#include <cstdint>

#include "Core/Xml/XmlAttributeValueString.h"

namespace Qorva {

class Cpu
{
public:
    Cpu() = default;
    // Virtual so that a list of packages deletes through the base.
    virtual ~Cpu() = default;

    XmlAttributeValueString _Description;
    // Cores of this package.
    uint32_t _Cores = 0;
    double _ClockGHz = 0.0;
};

} // namespace Qorva
