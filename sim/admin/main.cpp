// zenthora-admin-sim: stands in for the Zenthora Admin command line. It accepts exactly the
// three argument lists the uploader uses and does the work through the simulator's admin
// endpoints, so the account, the fileset groups and the model updates live in the simulator:
//
//   -H HOST -u USER -p PASSWORD                                          credential check
//   Admin -H HOST -u USER -p PASSWORD --importFileset PATH --filesetgroup GROUP   fileset import
//   Admin -H HOST -u USER -p PASSWORD --updateModel                      model update
//
// The simulator is found through ZENTHORA_SIM_DATA (its data folder) or, failing that, the
// file "zenthora-sim-locator.json" beside this executable ({"data_folder": "..."}); never
// through the arguments above. Exit status: 0 done, 1 refused or failed, 2 bad arguments,
// 3 simulator not reachable. A fault script may replace an answer by {"output", "exit_status"},
// which is printed as it is.
#include "common/json.h"

#include <httplib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr const char* banner = "Zenthora Admin 7.3.1 (simulator)";

struct Account {
    std::string host;
    std::string user;
    std::string password;
};

struct Command {
    enum class Kind { auth, import, update_model } kind;
    Account account;
    std::string fileset;
    std::string group;
};

std::optional<Command> parse(const std::vector<std::string>& args)
{
    auto account_at = [&](std::size_t first) -> std::optional<Account> {
        if (args[first] != "-H" || args[first + 2] != "-u" || args[first + 4] != "-p")
            return std::nullopt;
        return Account{args[first + 1], args[first + 3], args[first + 5]};
    };
    if (args.size() == 6)
        if (auto account = account_at(0))
            return Command{Command::Kind::auth, *account, {}, {}};
    if (args.size() == 11 && args[0] == "Admin" && args[7] == "--importFileset" && args[9] == "--filesetgroup")
        if (auto account = account_at(1))
            return Command{Command::Kind::import, *account, args[8], args[10]};
    if (args.size() == 8 && args[0] == "Admin" && args[7] == "--updateModel")
        if (auto account = account_at(1))
            return Command{Command::Kind::update_model, *account, {}, {}};
    return std::nullopt;
}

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

struct Answer {
    int status = 0;
    Json body;
};

// Posts to the simulator's admin endpoint; throws std::runtime_error when it cannot be reached.
Answer post(const std::string& action, const Json& body)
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
    Answer answer{result->status, Json::parse(result->body, nullptr, false)};
    if (answer.body.is_discarded())
        answer.body = Json::object();
    return answer;
}

std::string detail_of(const Answer& answer)
{
    return answer.body.is_object() && answer.body.contains("detail") ? answer.body["detail"].get<std::string>()
                                                                     : "status " + std::to_string(answer.status);
}

Json account_body(const Account& account)
{
    return Json{{"host", account.host}, {"user", account.user}, {"password", account.password}};
}

// A fault script's replacement answer: printed as it is.
std::optional<int> replaced(const Answer& answer)
{
    if (answer.status != 200 || !answer.body.is_object() || !answer.body.contains("output"))
        return std::nullopt;
    std::cout << answer.body["output"].get<std::string>() << std::flush;
    return answer.body.value("exit_status", 0);
}

int check_account(const Account& account)
{
    const Answer answer = post("auth", account_body(account));
    if (auto status = replaced(answer))
        return *status;
    if (answer.status != 200) {
        std::cerr << "Sign-in to " << account.host << " failed: " << detail_of(answer) << "\n";
        return 1;
    }
    std::cout << banner << "\nSigned in to " << account.host << " as " << account.user << ".\n";
    return 0;
}

int import_fileset(const Command& command)
{
    const fs::path path = command.fileset;
    std::error_code error;
    if (!fs::exists(path, error)) {
        std::cout << banner << "\nERROR: Fileset import failed: no file or folder at " << path.string() << "\n";
        return 1;
    }
    const bool folder = fs::is_directory(path, error);
    Json files = Json::array();
    if (folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(path, error))
            if (entry.is_regular_file())
                names.push_back(fs::relative(entry.path(), path).generic_string());
        std::sort(names.begin(), names.end());
        files = names;
    } else {
        files.push_back(path.filename().string());
    }
    std::string name = path.filename().string();
    if (name.ends_with(".fileset"))
        name.resize(name.size() - std::string(".fileset").size());

    Json body = account_body(command.account);
    body["name"] = name;
    body["source_path"] = path.string();
    body["kind"] = folder ? "folder" : "file";
    body["files"] = files;
    body["group"] = command.group;
    const Answer answer = post("import", body);
    if (auto status = replaced(answer))
        return *status;
    std::cout << banner << "\n";
    if (answer.status != 201) {
        std::cout << "ERROR: Fileset import failed: " << detail_of(answer) << "\n";
        std::cerr << "Fileset import failed: " << detail_of(answer) << "\n";
        return 1;
    }
    const Json& made = answer.body;
    const std::string group_id = made["group_id"].dump();
    std::cout << "Signed in to " << command.account.host << " as " << command.account.user << ".\n";
    if (made.value("group_created", false))
        std::cout << "INFO: Fileset group \"" << command.group << "\" created (ID " << group_id << ").\n";
    else
        std::cout << "INFO: Using fileset group \"" << command.group << "\" (ID " << group_id << ").\n";
    std::cout << "Importing " << (folder ? "folder" : "file") << " \"" << path.string() << "\" (" << files.size()
              << (files.size() == 1 ? " file)\n" : " files)\n");
    std::cout << "DETAIL: Imported fileset (ID " << made["fileset_id"].dump() << ") \"" << name
              << "\" into fileset group (ID " << group_id << ") \"" << command.group << "\"\n";
    std::cout << "Import finished.\n";
    return 0;
}

int update_model(const Account& account)
{
    const Answer answer = post("update-model", account_body(account));
    if (auto status = replaced(answer))
        return *status;
    if (answer.status != 200) {
        std::cerr << "Model update on " << account.host << " failed: " << detail_of(answer) << "\n";
        return 1;
    }
    std::cout << banner << "\nModel update started on " << account.host << ".\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Command> command = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!command) {
        std::cerr << "Usage: Zenthora Admin -H HOST -u USER -p PASSWORD\n"
                     "       Zenthora Admin Admin -H HOST -u USER -p PASSWORD --importFileset PATH --filesetgroup GROUP\n"
                     "       Zenthora Admin Admin -H HOST -u USER -p PASSWORD --updateModel\n";
        return 2;
    }
    try {
        switch (command->kind) {
        case Command::Kind::auth: return check_account(command->account);
        case Command::Kind::import: return import_fileset(*command);
        case Command::Kind::update_model: return update_model(command->account);
        }
    } catch (const std::exception& error) {
        std::cerr << "Cannot reach the Zenthora server simulator: " << error.what() << "\n";
        return 3;
    }
    return 2;
}
