// A dashboard file as the pass reads it: parsed within the pack-file limits, re-pointed at new
// query identifiers, and written in its JSON text form, which must read back as the same value.
#include "engine/base/text_forms.h"
#include "engine/packs/pack_files.h"
#include "engine/passes/dashboard_repoint.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    engine::Result<Json> read = engine::parse_pack_json(bytes);
    if (!read)
        return 0;
    Json& dashboard = read.value();
    for (long long query = 0; query < 4; ++query)
        engine::repoint_dashboard(dashboard, query, 1000 + query);
    const engine::Result<Json> written = engine::parse_pack_json(engine::dashboard_json_text(dashboard));
    if (!written || written.value() != dashboard)
        std::abort();
    return 0;
}
