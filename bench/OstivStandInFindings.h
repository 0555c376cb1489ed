// What the loopback stand-in of the collection web service recorded for one ows_stream run,
// read from its side: requests, their verdicts, the discovery's disks and the disk records.
#pragma once

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "Support/OstivServiceStandIn.h"
#include "Support/PeerProcess.h"

namespace Qorva::Bench {

struct OstivStandInFindings
{
    size_t requests = 0;
    // Every request kept the service's rules ("verdict" "ok").
    bool verdictsOk = true;
    // Disk elements of the request that held DiscoveryComplete, and their ids.
    size_t discoveryDisks = 0;
    std::set<long> discoveryDiskIds;
    // Disk records of every data request.
    long diskRecords = 0;

    static OstivStandInFindings Read(Test::OstivServiceStandIn const& standIn)
    {
        OstivStandInFindings findings;
        std::vector<std::string> const requests = standIn.AllRequests();
        findings.requests = requests.size();
        for (std::string const& request : requests) {
            findings.verdictsOk = findings.verdictsOk && Test::JsonField(request, "verdict") == "ok";
            if (!Test::JsonHasField(request, "records"))
                continue;
            findings.diskRecords += std::atol(Test::JsonField(Test::JsonField(request, "records"), "d").c_str());
            if (Test::JsonField(request, "discovery") == "true")
                findings.ReadDiscovery(standIn.Body(std::stoul(Test::JsonField(request, "request"))));
        }
        return findings;
    }

private:
    // Each Disk element's id attribute (the element's prefix, if any, is the data namespace's).
    void ReadDiscovery(std::string const& body)
    {
        for (size_t at = body.find("Disk "); at != std::string::npos; at = body.find("Disk ", at + 5)) {
            if (at == 0 || (body[at - 1] != '<' && body[at - 1] != ':'))
                continue;
            size_t const end = body.find('>', at);
            size_t const id = body.find(" id=\"", at);
            if (id == std::string::npos || id > end)
                continue;
            ++discoveryDisks;
            discoveryDiskIds.insert(std::atol(body.c_str() + id + 5));
        }
    }
};

} // namespace Qorva::Bench
