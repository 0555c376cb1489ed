// How the uploader's steps read a reply of the upload service.
#pragma once

#include <cstdint>

namespace Qorva {

class Json;
class StaticString;

// The cause of a reply of status 200 that is not what the service sends.
extern StaticString const UploaderUnexpectedReply;

// A member of the reply of the wanted type; a member of another type counts as missing.
Json* UploaderReplyMember(Json& reply, char const* name, int32_t type);

} // namespace Qorva
