// main_app: the engine started on its own. It asks for the run credentials on the console, runs
// one upload of the packs staged in downloads (or shows the plan of one), keeps the run's log
// and record in cache/logs, and ends with status 0 whatever the run's result unless --strict.
// Started from Explorer on Windows, it waits for Enter before its console closes.
#include "cli/credential_variables.h"
#include "common/visible_text.h"
#include "engine/engine.h"
#include "platform/child_guard.h"
#include "platform/file_io.h"
#include "platform/platform.h"
#include "platform/secret_store.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view usage =
    "Usage: main_app [--plan [--json]] [--resume RECORD|last] [--report FILE] [--strict]\n"
    "                [--again] [--help] [--version]\n"
    "       main_app --check [--json] [--strict] [PATH...]\n"
    "\n"
    "Uploads the collection packs staged in the downloads folder to a Zenthora server and\n"
    "starts a model update. The credentials come from ZENTHORA_SERVER, ZENTHORA_API_TOKEN,\n"
    "ZENTHORA_ADMIN_USER and ZENTHORA_ADMIN_PASSWORD when all four are set; otherwise it asks\n"
    "on the console for the server address and the Zenthora Admin user, then for the API token\n"
    "and the password unless the window keeps them on this computer for that server and user.\n"
    "The token and the password are not echoed on a terminal, and never printed.\n"
    "Every run leaves its log and its record (the objects created, with their identifiers)\n"
    "in cache/logs; the newest 50 runs are kept. One run at a time uses the folders: a run\n"
    "started while another (or the window's) is using them is refused with status 1.\n"
    "\n"
    "  --plan         check the credentials, read the staged packs and the server's lists,\n"
    "                 and show what a run would create and under which names; nothing is\n"
    "                 written to the server and no fileset import or model update starts\n"
    "  --json         with --plan: print the plan as JSON (the run record's form) on\n"
    "                 standard output; prompts and progress lines go to standard error\n"
    "  --resume RECORD\n"
    "                 take over from a run that stopped part-way, given by its record in\n"
    "                 cache/logs (\"last\": the run that reached the server and started\n"
    "                 last, by its record): what it created is not created again, and the\n"
    "                 run goes on from there. Refused, with nothing sent, for another server,\n"
    "                 changed packs or a run that completed; with --plan, shows what the\n"
    "                 resumed run would still create\n"
    "  --report FILE  also write the run record (or the plan) to FILE\n"
    "  --strict       exit with status 1 when the run did not complete (credentials refused,\n"
    "                 the server unreachable, the Admin tool failed, the token not checked,\n"
    "                 problems in the packs, a step that failed); without it the status is 0.\n"
    "                 Also refuses, with nothing sent, to upload again the packs that the\n"
    "                 newest run completed, or stopped part-way after creating objects, on the\n"
    "                 same server (what it created would be made twice)\n"
    "  --again        with --strict: upload such packs all the same (without --strict, a\n"
    "                 warning naming the earlier run is printed and the upload goes on)\n"
    "  --check [PATH...]\n"
    "                 check collection packs offline, as a run on macOS and on Windows would\n"
    "                 read them, and print one line per finding (errors: a run would refuse\n"
    "                 the pack; warnings: it would not do what the pack means) and the counts;\n"
    "                 each PATH a pack or a folder of packs (default: the staged packs in\n"
    "                 downloads). No server, account or Admin tool; nothing in the base folder\n"
    "                 is changed. With --json, one JSON object on standard output; with\n"
    "                 --strict, warnings count as errors. Status 0: no errors, 1: errors,\n"
    "                 2: a wrong command line. The rules: docs/pack-format.md\n"
    "  --help         show this text and exit\n"
    "  --version      show the program's version and exit\n";

struct CommandLine {
    engine::RunOptions run;
    bool check = false;
    std::vector<std::filesystem::path> check_paths;
    std::optional<QString> resume;
    bool json = false;
    bool strict = false;
    bool again = false;
};

// Sends standard output to standard error while it lives, so that standard output carries the
// JSON alone.
class OutputToErrors {
public:
    OutputToErrors() : kept_(std::cout.rdbuf(std::cerr.rdbuf())) {}
    ~OutputToErrors() { std::cout.rdbuf(kept_); }
    OutputToErrors(const OutputToErrors&) = delete;
    OutputToErrors& operator=(const OutputToErrors&) = delete;

private:
    std::streambuf* kept_;
};

int usage_error(const std::string& problem)
{
    std::cerr << "main_app: " << problem << "\n\n" << usage;
    return 2;
}

// An import left running by a run that was killed would be made twice by this one: it is
// waited for this long before the run is refused.
constexpr std::chrono::minutes earlier_admin_tool_wait{5};

// The record --resume names; "last" is the newest run that reached the server.
std::optional<std::filesystem::path> resume_record(const QString& argument)
{
    if (argument == QStringLiteral("last"))
        return engine::last_run_record();
    return std::filesystem::path(argument.toStdU16String());
}

// Drops what goes to standard output while it lives: the passes' traces, which a check reading
// the packs as they do would mix into the findings.
class TracesDropped {
public:
    TracesDropped() : kept_(std::cout.rdbuf(nullptr)) {}
    ~TracesDropped() { std::cout.rdbuf(kept_); }
    TracesDropped(const TracesDropped&) = delete;
    TracesDropped& operator=(const TracesDropped&) = delete;

private:
    std::streambuf* kept_;
};

// Offline and without the folder lock: the check reads the packs and writes nothing of the base
// folder's.
int check_packs(const CommandLine& command)
{
    try {
        engine::load_engine_for_pack_check();
        std::ostream findings(std::cout.rdbuf());
        const TracesDropped dropped;
        return engine::run_pack_check({command.check_paths, command.json, command.strict}, findings, std::cerr);
    } catch (const std::exception& error) {
        std::cerr << "main_app: --check: " << visible_text(error.what()) << '\n';
        return 1;
    }
}

// The console entry itself; its status is the program's.
int run_console_entry(int argc, char** argv)
{
    // A run ended from outside ends the Admin tool's import with it: left running, it would
    // finish behind the user's back and be made twice by the next run's resume.
    platform::end_waited_children_on_termination_signals();
    // The engine's Qt classes (settings for the registry, the local code page) expect an
    // application object; its arguments are also the only ones that keep every letter of a
    // path on Windows.
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // First, so that the secrets leave the environment before anything else can be started.
    const CredentialVariables variables = take_credential_variables();

    CommandLine command;
    for (qsizetype index = 1; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            std::cout << usage;
            return 0;
        }
        if (argument == QStringLiteral("--version")) {
            std::cout << "main_app " ZT_VERSION "\n";
            return 0;
        }
        if (argument == QStringLiteral("--plan"))
            command.run.plan = true;
        else if (argument == QStringLiteral("--json"))
            command.json = true;
        else if (argument == QStringLiteral("--strict"))
            command.strict = true;
        else if (argument == QStringLiteral("--again"))
            command.again = true;
        else if (argument == QStringLiteral("--check"))
            command.check = true;
        else if (!argument.startsWith(QLatin1Char('-')))
            command.check_paths.push_back(std::filesystem::path(argument.toStdU16String()));
        else if (argument == QStringLiteral("--report") && index + 1 < arguments.size())
            command.run.report_file = std::filesystem::path(arguments.at(++index).toStdU16String());
        else if (argument == QStringLiteral("--report"))
            return usage_error("--report needs a file");
        else if (argument == QStringLiteral("--resume") && index + 1 < arguments.size())
            command.resume = arguments.at(++index);
        else if (argument == QStringLiteral("--resume"))
            return usage_error("--resume needs a run record, or \"last\"");
        else
            return usage_error("unknown argument '" + argument.toStdString() + "'");
    }
    if (command.check) {
        if (command.run.plan || command.resume || command.run.report_file || command.again)
            return usage_error("--check goes with --json, --strict and paths only");
        return check_packs(command);
    }
    if (!command.check_paths.empty())
        return usage_error("paths go with --check");
    if (command.json && !command.run.plan)
        return usage_error("--json goes with --plan or --check");
    // Before the run starts: a report that could not be written at its end would leave nothing.
    if (command.run.report_file) {
        try {
            whole_write_target(*command.run.report_file);
        } catch (const FileError& error) {
            std::cerr << "main_app: --report: " << error.what() << ". Name a regular file or a new one.\n";
            return 2;
        }
    }
    command.run.refuse_second_copies = command.strict && !command.again;
    // A plan is not a run: it leaves no log behind.
    command.run.keep_run_files = !command.run.plan;

    try {
        engine::load_engine();
        if (variables.credentials) {
            engine::run_credentials() = *variables.credentials;
        } else if (!variables.unset.empty()) {
            std::cerr << "main_app: the credentials are read from the console, since these are not set:";
            for (const std::string& name : variables.unset)
                std::cerr << ' ' << name;
            std::cerr << '\n';
        }
        const std::unique_ptr<platform::SecretStore> secret_store = platform::system_secret_store();
        command.run.secret_store = secret_store.get();
        // Before anything in downloads or extracted is emptied; held until the run has ended.
        std::ostream& lines = command.json ? std::cerr : std::cout;
        const std::unique_ptr<engine::RunLock> folder_lock = engine::RunLock::take(
            engine::workspace(), engine::console_program, earlier_admin_tool_wait,
            [&lines](const std::string& line) { lines << line << std::endl; });
        if (!folder_lock)
            return 1;
        if (command.resume) {
            const std::optional<std::filesystem::path> record = resume_record(*command.resume);
            if (!record) {
                std::cerr << "main_app: there is no run to resume: cache/logs holds no record of a run that "
                             "reached the server. Nothing was sent.\n";
                return 1;
            }
            command.run.resume_from = record;
        }
        std::optional<engine::RunOutcome> outcome;
        if (command.json) {
            const OutputToErrors redirected;
            outcome = engine::run(nullptr, command.run);
        } else {
            outcome = engine::run(nullptr, command.run);
        }
        if (command.json) {
            outcome->record.write_text(std::cout);
            std::cout << std::flush;
        }
        // The window's words for a run that did not complete, as the last lines; beside the JSON
        // on standard error, which carries the progress then.
        if (const auto ending = engine::run_ending(outcome->record.ending(), engine::EndAdvice::console))
            (command.json ? std::cerr : std::cout) << '\n' << engine::run_ending_line(*ending) << std::endl;
        if (command.strict && !outcome->record.completed())
            return 1;
        // The resume asked for was not made: a script must not take that for a run.
        if (outcome->record.end_result() == engine::run_end::resume_refused)
            return 1;
    } catch (const std::exception& error) {
        std::cerr << "main_app: " << visible_text(error.what()) << '\n';
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Prompts, lines and traces name paths and servers outside ASCII.
    platform::use_utf8_console();
    const int status = run_console_entry(argc, argv);
    // Started from Explorer, the console would close with the summary and the warnings in it.
    platform::keep_own_console_open();
    return status;
}
