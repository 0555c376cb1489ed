// The one place where the run flow meets the collection web-service connection.
#pragma once

namespace Qorva {

class OstivMetaTag;
class qorva;

// Creates the application's connection to its web-service address with the tag's client
// certificate; it replaces any connection held before.
void StartWebServiceConnection(qorva& app, OstivMetaTag& tag);

} // namespace Qorva
