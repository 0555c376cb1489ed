// The fixture of an array target's runs against the flood server (Support/FloodServer.h): a
// login of the kind at an address, with a collector of its own each time.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ArrayTestSupport.h"
#include "Support/FloodServer.h"

namespace Qorva::Test {

template <class Kind> class ArrayBoundsTest : public ArrayTargetTest
{
protected:
    // Logs in at the address; the error the run ended with, 0 for none, and its text.
    int LogIn(std::string const& address, std::string* text = nullptr)
    {
        collector.reset();
        collector = std::make_unique<StopsWorkersFirst<TestCollector>>();
        Kind* target = NewTarget(address);
        collector->AddTarget(NeverNullTransfer<Target>(target));
        Credentials credentials = MakeCredentials();
        target->BeginAuthenticate(CanBeNull<Credentials>(&credentials));
        EXPECT_TRUE(WaitForOutcome());
        std::vector<Callback> const errors = Errors();
        if (text != nullptr)
            *text = errors.empty() ? "" : errors[0].text;
        return errors.empty() ? 0 : errors[0].code;
    }

    // The growth of the peak memory of a login past its bound against error pages of any size or
    // without end; empty when none grew past it.
    std::string PeakGrowth()
    {
        return PeakGrowthPastBound(500, [&](FloodServer const& server) {
            EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
        });
    }

    // The growth of the peak memory of a login past its bound against replies it reads that are
    // larger than `replyBound`, without end or compressed, and the dearest document within it.
    std::string PeakGrowthInUse(int64_t replyBound)
    {
        return Qorva::Test::PeakGrowthInUse(replyBound, "json", true, [&](FloodServer const& server) {
            EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
        });
    }

    // The growth of the peak memory of a login past its budget against replies it reads of any
    // size, without end or compressed.
    std::string PeakGrowthInBudget(int64_t budget)
    {
        return Qorva::Test::PeakGrowthInBudget(budget, [&](FloodServer const& server) {
            EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
        });
    }

    // The growth of the peak memory of a login past InUsePeakBound against documents of small
    // values.
    std::string PeakGrowthOfSmallValues()
    {
        return Qorva::Test::PeakGrowthOfSmallValues([&](FloodServer const& server) {
            EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port())), 0);
        });
    }

    // The error text of a login answered with that reply.
    std::string ErrorAgainst(FloodServer::Reply const& reply)
    {
        FloodServer server(reply);
        std::string text;
        EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port()), &text), 0);
        return text;
    }

    // The causes of logins against a server trickling its reply that were not the reply given up
    // below the rate floor.
    std::string Trickles()
    {
        return TrickleFaults([&](FloodServer const& server) {
            std::string text;
            EXPECT_NE(LogIn("localhost:" + std::to_string(server.Port()), &text), 0);
            return text;
        });
    }

    // The server names the logins sent that were not due, at a host name and at an address.
    std::string ServerNames()
    {
        return ServerNameFaults([&](std::string const& host, FloodServer const& server) {
            EXPECT_NE(LogIn(host + ":" + std::to_string(server.Port())), 0);
        });
    }

    virtual Kind* NewTarget(std::string const& address) = 0;
};

} // namespace Qorva::Test
