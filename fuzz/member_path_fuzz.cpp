// Member-name cleaning: whatever the name, no step may climb out of extracted, hold a separator,
// or (on the Windows host) be a name Windows would read differently from how it is written.
#include "engine/packs/member_path.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

bool is_device_base(std::string step)
{
    step = step.substr(0, step.find('.'));
    while (!step.empty() && step.back() == ' ')
        step.pop_back();
    for (char& c : step)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if (step == "CON" || step == "PRN" || step == "AUX" || step == "NUL")
        return true;
    return step.size() == 4 && (step.starts_with("COM") || step.starts_with("LPT")) && step[3] >= '0' &&
           step[3] <= '9';
}

void check_steps(std::string_view name, std::string_view host)
{
    const bool windows = host == "windows";
    const auto steps = engine::member_path_steps(name, host);
    for (const auto& step : steps) {
        require(!step.empty() && step != "." && step != "..");
        require(step.find('/') == std::string::npos);
        if (!windows)
            continue;
        require(step.find_first_of("\\:<>|\"?*") == std::string::npos);
        require(step.back() != '.' && step.back() != ' ');
        require(!is_device_base(step));
    }
    // Cleaning is settled: the cleaned path cleans to itself.
    std::string joined;
    for (const auto& step : steps)
        joined += (joined.empty() ? "" : "/") + step;
    require(engine::member_path_steps(joined, host) == steps);
    engine::member_file_key(steps, host);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view name(reinterpret_cast<const char*>(data), size);
    check_steps(name, "macos");
    check_steps(name, "windows");
    return 0;
}
