// The Admin command line stand-in's commands, done through the simulator's admin endpoints, so
// the account, the fileset groups and the model updates live in the simulator.
#include "admin_tool.h"

#include "common/path_text.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>

namespace fs = std::filesystem;

namespace admin_tool {

namespace {

// Heads the output of each command that succeeds. A failed import prints it too, while a failed
// sign-in or model update writes to the error stream alone, without it.
constexpr const char* banner = "Zenthora Admin 7.3.1 (simulator)";

struct Account {
    std::string host;
    std::string user;
    std::string password;
};

// The account is filled for all three kinds, but fileset and group only for an import; parse
// leaves them empty for the other two.
struct Command {
    enum class Kind { auth, import, update_model } kind;
    Account account;
    std::string fileset;
    std::string group;
};

// Matches by exact count and fixed position, so options in another order are refused. The counts
// 6, 8 and 11 differ, so at most one form can fit, and each count is tested before any argument is
// indexed.
std::optional<Command> parse(const std::vector<std::string>& args)
{
    // Reads six arguments from first on without checking the size, so the caller must have done
    // that. With first = 1 it takes args[1] to args[6], which leaves args[7] for the command's own
    // option.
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

// A relative path with forward slashes on every host, as UTF-8.
std::string generic_utf8(const fs::path& path)
{
    // In C++20 this is a string of char8_t, which does not convert to std::string, so the bytes
    // are copied over one by one.
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

// Gives the simulator's own reason when there is one; an answer with status 500 and no detail
// becomes "status 500".
std::string detail_of(const Answer& answer)
{
    return answer.body.is_object() && answer.body.contains("detail") ? answer.body["detail"].get<std::string>()
                                                                     : "status " + std::to_string(answer.status);
}

Json account_body(const Account& account)
{
    return Json{{"host", account.host}, {"user", account.user}, {"password", account.password}};
}

// Holds references only, so the post function and both streams must outlive it; run creates one
// for a single command.
class Tool {
public:
    Tool(const SimulatorPost& post, std::ostream& out, std::ostream& err) : post_(post), out_(out), err_(err) {}

    int check_account(const Account& account)
    {
        const Answer answer = post_("auth", account_body(account));
        // Must come before the status test: a scripted answer also has status 200 and would
        // otherwise be reported as a successful sign-in.
        if (auto status = replaced(answer))
            return *status;
        if (answer.status != 200) {
            err_ << "Sign-in to " << account.host << " failed: " << detail_of(answer) << "\n";
            return 1;
        }
        out_ << banner << "\nSigned in to " << account.host << " as " << account.user << ".\n";
        return 0;
    }

    int import_fileset(const Command& command)
    {
        const fs::path path = utf8_to_path(command.fileset);
        std::error_code error;
        // Checked before anything is posted, so a missing path never reaches the simulator. With
        // the error code given, a failed lookup counts as missing instead of throwing.
        if (!fs::exists(path, error)) {
            out_ << banner << "\nERROR: Fileset import failed: no file or folder at " << command.fileset << "\n";
            return 1;
        }
        const bool folder = fs::is_directory(path, error);
        Json files = Json::array();
        if (folder) {
            std::vector<std::string> names;
            for (const auto& entry : fs::recursive_directory_iterator(path, error))
                if (entry.is_regular_file())
                    names.push_back(generic_utf8(fs::relative(entry.path(), path)));
            // Directory iteration has no defined order; sorting gives the same list for the same
            // folder.
            std::sort(names.begin(), names.end());
            files = names;
        } else {
            files.push_back(file_name_utf8(path));
        }
        std::string name = file_name_utf8(path);
        // "Tools.fileset" is imported as "Tools", while source_path below keeps the path as it was
        // given.
        if (name.ends_with(".fileset"))
            name.resize(name.size() - std::string(".fileset").size());

        Json body = account_body(command.account);
        body["name"] = name;
        body["source_path"] = command.fileset;
        body["kind"] = folder ? "folder" : "file";
        body["files"] = files;
        body["group"] = command.group;
        const Answer answer = post_("import", body);
        if (auto status = replaced(answer))
            return *status;
        out_ << banner << "\n";
        // Success here is 201, not the 200 of the other commands, so a plain 200 without a
        // replacement output counts as a failure. The failure is written to both streams.
        if (answer.status != 201) {
            out_ << "ERROR: Fileset import failed: " << detail_of(answer) << "\n";
            err_ << "Fileset import failed: " << detail_of(answer) << "\n";
            return 1;
        }
        const Json& made = answer.body;
        // dump gives the ID as JSON text, so a numeric 1001 prints as 1001. A 201 answer must
        // carry group_id and fileset_id, as these lookups have no fallback.
        const std::string group_id = made["group_id"].dump();
        out_ << "Signed in to " << command.account.host << " as " << command.account.user << ".\n";
        if (made.value("group_created", false))
            out_ << "INFO: Fileset group \"" << command.group << "\" created (ID " << group_id << ").\n";
        else
            out_ << "INFO: Using fileset group \"" << command.group << "\" (ID " << group_id << ").\n";
        out_ << "Importing " << (folder ? "folder" : "file") << " \"" << command.fileset << "\" (" << files.size()
             << (files.size() == 1 ? " file)\n" : " files)\n");
        out_ << "DETAIL: Imported fileset (ID " << made["fileset_id"].dump() << ") \"" << name
             << "\" into fileset group (ID " << group_id << ") \"" << command.group << "\"\n";
        out_ << "Import finished.\n";
        return 0;
    }

    int update_model(const Account& account)
    {
        const Answer answer = post_("update-model", account_body(account));
        if (auto status = replaced(answer))
            return *status;
        if (answer.status != 200) {
            err_ << "Model update on " << account.host << " failed: " << detail_of(answer) << "\n";
            return 1;
        }
        out_ << banner << "\nModel update started on " << account.host << ".\n";
        return 0;
    }

private:
    // A fault script's replacement answer: printed as it is.
    std::optional<int> replaced(const Answer& answer)
    {
        // No value means an ordinary answer, which the caller goes on to judge by its status.
        if (answer.status != 200 || !answer.body.is_object() || !answer.body.contains("output"))
            return std::nullopt;
        out_ << answer.body["output"].get<std::string>() << std::flush;
        // A script that names no exit_status ends the command with 0.
        return answer.body.value("exit_status", 0);
    }

    const SimulatorPost& post_;
    std::ostream& out_;
    std::ostream& err_;
};

} // namespace

int run(const std::vector<std::string>& arguments, const SimulatorPost& post, std::ostream& out, std::ostream& err)
{
    const std::optional<Command> command = parse(arguments);
    if (!command) {
        err << "Usage: Zenthora Admin -H HOST -u USER -p PASSWORD\n"
               "       Zenthora Admin Admin -H HOST -u USER -p PASSWORD --importFileset PATH --filesetgroup GROUP\n"
               "       Zenthora Admin Admin -H HOST -u USER -p PASSWORD --updateModel\n";
        return 2;
    }
    Tool tool(post, out, err);
    try {
        switch (command->kind) {
        case Command::Kind::auth: return tool.check_account(command->account);
        case Command::Kind::import: return tool.import_fileset(*command);
        case Command::Kind::update_model: return tool.update_model(command->account);
        }
    } catch (const std::exception& error) {
        // Any standard exception from a command ends here, so a file system or JSON error also
        // gives status 3 under this wording.
        err << "Cannot reach the Zenthora server simulator: " << error.what() << "\n";
        return 3;
    }
    // Reached only if kind holds none of the listed values.
    return 2;
}

} // namespace admin_tool
