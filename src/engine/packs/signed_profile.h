// Telling a signed configuration profile from a property list by its first bytes.
#pragma once

#include <string_view>

namespace engine {

// Whether the bytes begin as a CMS signed message does: a DER (or BER, with an indefinite
// length) SEQUENCE whose first element is the signedData content-type OID. Nothing further of
// the message is read: these bytes alone tell an administrator's signed export from a broken
// property list.
bool is_signed_profile(std::string_view bytes);

} // namespace engine
