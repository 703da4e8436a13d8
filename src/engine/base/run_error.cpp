/*
 * Puts the collection's name into the message before construction, since std::runtime_error keeps
 * its text fixed from then on.
 */
#include "engine/base/run_error.h"

namespace engine {

std::string collection_prefix(const std::string& collection)
{
    return "Collection " + collection + ": ";
}

RunError RunError::in_collection(const std::string& collection, const std::string& what, std::optional<long> status)
{
    return RunError(collection_prefix(collection) + what, status);
}

} // namespace engine
