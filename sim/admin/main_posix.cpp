// zenthora-admin-sim: stands in for the Zenthora Admin command line (admin_tool.h). This entry
// reaches the simulator with cpp-httplib and OpenSSL.
//
// The simulator is found through ZENTHORA_SIM_DATA (its data folder) or, failing that, the
// file "zenthora-sim-locator.json" beside this executable ({"data_folder": "..."}); never
// through the arguments.
#include "admin_tool.h"

#include "common/json.h"

#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

Json read_json(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
}

fs::path simulator_data_folder()
{
    if (const char* data = std::getenv("ZENTHORA_SIM_DATA"); data && *data)
        return data;
    const fs::path beside = fs::read_symlink("/proc/self/exe").parent_path() / "zenthora-sim-locator.json";
    if (fs::exists(beside))
        return read_json(beside).at("data_folder").get<std::string>();
    throw std::runtime_error("set ZENTHORA_SIM_DATA or put zenthora-sim-locator.json beside " +
                             fs::read_symlink("/proc/self/exe").string());
}

admin_tool::Answer post(const std::string& action, const Json& body)
{
    const fs::path data = simulator_data_folder();
    const Json locator = read_json(data / "sim.json");
    httplib::SSLClient client(locator.at("address").get<std::string>(), locator.at("web_port").get<int>());
    client.set_ca_cert_path(locator.at("ca_file").get<std::string>().c_str());
    client.enable_server_certificate_verification(true);
    client.set_connection_timeout(10);
    client.set_read_timeout(600);
    // The request goes out as headers and body in two writes; without this the body waits for
    // the simulator's delayed acknowledgement of the headers (about 40 ms per invocation).
    client.set_tcp_nodelay(true);
    auto result = client.Post(("/_sim/admin/" + action).c_str(), body.dump(), "application/json");
    if (!result)
        throw std::runtime_error("no answer from the simulator (" + httplib::to_string(result.error()) + ")");
    admin_tool::Answer answer{result->status, Json::parse(result->body, nullptr, false)};
    if (answer.body.is_discarded())
        answer.body = Json::object();
    return answer;
}

} // namespace

int main(int argc, char** argv)
{
    return admin_tool::run(std::vector<std::string>(argv + 1, argv + argc), post, std::cout, std::cerr);
}
