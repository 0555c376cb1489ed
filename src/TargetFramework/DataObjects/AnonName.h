// AnonName: one name and its pseudonym for anonymous mode.
#pragma once

#include "Core/Strings/IString.h"
#include "Core/Strings/String.h"

namespace Qorva {

// The pseudonym is 16 characters drawn from the name's SHA-256 digest, so the same name gives
// the same pseudonym in every run and on every machine; the samples, the inventory, the service
// records and the mapping file beside the log all agree on it without sharing any state.
class AnonName
{
public:
    // The labels each kind of name is put into.
    static constexpr char const* SERVER_FORMAT = "Server {0,s}";
    static constexpr char const* CLUSTER_FORMAT = "Cluster {0,s}";
    static constexpr char const* BARE_FORMAT = "{0,s}";
    static constexpr char const* DISK_FORMAT = "Disk {0,s}";
    static constexpr char const* NIC_FORMAT = "NIC {0,s}";
    static constexpr char const* GUEST_FORMAT = "GuestVM: {0,s}";
    static constexpr char const* GUEST_ID_FORMAT = "ID: {0,s}";
    static constexpr char const* GUEST_RECORD_ID_FORMAT = "Id: {0,s}";
    static constexpr char const* GUEST_HOSTNAME_FORMAT = "Hostname: {0,s}";
    static constexpr char const* DATACENTER_FORMAT = "Datacenter: {0,s}";

    // Capital letters without W, then the digits.
    static constexpr char const* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVXYZ0123456789";
    static constexpr int PSEUDONYM_LENGTH = 16;

    AnonName() = default;
    ~AnonName() = default;

    // `format` is a legacy format with exactly one text placeholder. An empty text gives an
    // empty pseudonym and leaves the plain text as it was.
    IString const& Set(char const* format, IString const& text);

    // The text itself outside anonymous mode, else its pseudonym (kept in this object).
    IString const& Pick(bool anonymous, char const* format, IString const& text)
    {
        return anonymous ? Set(format, text) : text;
    }

    String const& GetPlain() const { return _plain; }
    String const& GetAnonymized() const { return _anonymized; }

private:
    String _plain;
    String _anonymized;
};

} // namespace Qorva
