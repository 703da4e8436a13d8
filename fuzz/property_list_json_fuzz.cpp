// Property lists (binary, XML and whatever else the library reads) into JSON, as the recent
// servers of the Admin application are read.
#include "common/property_list_json.h"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto json = property_list_to_json(std::string_view(reinterpret_cast<const char*>(data), size));
    if (json)
        json->dump(-1, ' ', false, Json::error_handler_t::replace);
    return 0;
}
