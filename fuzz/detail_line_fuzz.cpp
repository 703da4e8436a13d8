// The Admin tool's import output: the identifier read from its "DETAIL:" line is a single word,
// taken from inside the line's first parentheses.
#include "modules/zenthora_admin.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view output(reinterpret_cast<const char*>(data), size);
    const auto line = zenthora_admin::first_detail_line(output);
    const auto id = zenthora_admin::fileset_id_from_output(output);
    if (!line && id)
        std::abort();
    if (id && (id->empty() || id->find_first_of(" \t\r\n()") != std::string::npos ||
               line->find(*id) == std::string::npos))
        std::abort();
    return 0;
}
