#include "engine/run/run_lock.h"

#include "common/input_limits.h"
#include "common/json_members.h"
#include "common/path_text.h"
#include "engine/base/whole_number.h"
#include "engine/base/writable_folders.h"
#include "engine/record/run_files.h"
#include "modules/zenthora_admin.h"
#include "platform/child_guard.h"
#include "platform/file_io.h"

#include <QDateTime>

#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::string_view nothing_done = " Nothing was emptied or sent.";
constexpr auto admin_poll = std::chrono::milliseconds(200);
// A name written by another program is shown at most this long.
constexpr std::size_t shown_name_bytes = 80;

// What the lock file says of the run that holds it or left it.
struct Holder {
    std::string program;
    std::string started;
    long long process = 0;
    long long admin_tool = 0;
};

long long whole_member(const Json& object, std::string_view key)
{
    return whole_number(member(object, key)).value_or(0);
}

// The file's text with every control character (C0, DEL and C1) as "?", cut to a length a line
// can hold. The text is valid UTF-8: the JSON reader refuses any other.
std::string shown(std::string_view text)
{
    std::string out;
    for (std::size_t at = 0; at < text.size() && out.size() < shown_name_bytes; ++at) {
        const auto byte = static_cast<unsigned char>(text[at]);
        const bool c1 = byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) {
            out += '?';
            at += c1 ? 1 : 0;
        } else {
            out += static_cast<char>(byte);
        }
    }
    // A cut in the middle of a character would leave bytes that are not UTF-8.
    while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
        out.pop_back();
    if (!out.empty() && static_cast<unsigned char>(out.back()) >= 0xC0)
        out.pop_back();
    return out;
}

// Nothing when the file names nobody (empty: the last run let go of it) or cannot be read as a
// holder; an unreadable holder is still one that may run.
enum class Named { nobody, holder, unreadable };

Named read_holder(const platform::LockFile& file, Holder& holder)
{
    const std::optional<std::string> bytes = file.read(input_limits::max_run_lock_bytes);
    if (!bytes)
        return Named::unreadable;
    if (bytes->empty())
        return Named::nobody;
    const Json text = parse_json_or_discarded(*bytes);
    if (!text.is_object())
        return Named::unreadable;
    holder.program = shown(text_member(text, "program"));
    holder.started = shown(shown_time(text_member(text, "started")));
    holder.process = whole_member(text, "process");
    holder.admin_tool = whole_member(text, "admin_tool_process");
    return Named::holder;
}

std::string holder_text(const Holder& holder)
{
    const std::string program = holder.program.empty() ? "a program that did not name itself" : holder.program;
    std::string text = program;
    if (!holder.started.empty())
        text += ", started " + holder.started;
    if (holder.process > 0)
        text += " (process " + std::to_string(holder.process) + ")";
    return text;
}

std::string folder_text(const Workspace& folders)
{
    return path_to_utf8(folders.base_folder);
}

std::string refusal_line(const Workspace& folders, Named named, const Holder& holder)
{
    const std::string who = named == Named::holder ? ": " + holder_text(holder) : " (its lock file names no run)";
    return "\nAnother run is using the folder " + folder_text(folders) + who +
           ". Wait for it to end, then start again." + std::string(nothing_done);
}

// Why the lock file cannot be taken as it is, before it is opened: opening a device may act on it.
std::optional<std::string> not_a_lock_file(const fs::path& file)
{
    std::error_code error;
    if (fs::symlink_status(file, error).type() == fs::file_type::symlink)
        return "is a symbolic link";
    return not_a_regular_file(file);
}

// The Admin tool that a run which no longer runs left behind may still import a fileset, which a
// new run would import again. True when it is gone, or ended within the wait.
bool admin_tool_ended(const Holder& holder, std::chrono::milliseconds wait, const RunLock::Say& say)
{
    if (!platform::process_runs(holder.admin_tool))
        return true;
    const std::string tool = "The Zenthora Admin tool (process " + std::to_string(holder.admin_tool) +
                             ") started by the run " + holder_text(holder);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait).count();
    if (wait.count() > 0) {
        say("\n" + tool + " still runs, perhaps importing a fileset; waiting up to " + std::to_string(seconds) +
            " seconds for it to end before this run starts.");
        const auto until = std::chrono::steady_clock::now() + wait;
        while (platform::process_runs(holder.admin_tool) && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(admin_poll);
        if (!platform::process_runs(holder.admin_tool)) {
            say("The Zenthora Admin tool of that run has ended.");
            return true;
        }
    }
    say("\n" + tool + " still runs" + (wait.count() > 0 ? " after " + std::to_string(seconds) + " seconds" : "") +
        ", perhaps importing a fileset that this run would import again. Let it end, then start again." +
        std::string(nothing_done));
    return false;
}

} // namespace

fs::path run_lock_file(const Workspace& folders)
{
    return folders.cache / "run.lock";
}

std::unique_ptr<RunLock> RunLock::take(const Workspace& folders, std::string_view program,
                                       std::chrono::milliseconds admin_wait, const Say& say)
{
    // The lock is the run's first write: a base folder that cannot be written is said here, with
    // where the program can go instead, not as a lock that could not be taken.
    if (const std::optional<std::string> problem = unwritable_folder_problem(folders, zenthora_admin::current_os())) {
        say(*problem);
        return nullptr;
    }
    const fs::path path = run_lock_file(folders);
    const std::string file_text = path_to_utf8(path);
    if (const std::optional<std::string> kind = not_a_lock_file(path)) {
        say("\nThe lock file " + file_text + " " + *kind + ", not a regular file: remove it, then start again." +
            std::string(nothing_done));
        return nullptr;
    }
    std::error_code ignored;
    fs::create_directories(folders.cache, ignored);
    auto file = std::make_unique<platform::LockFile>(path);
    Holder holder;
    switch (file->outcome()) {
    case platform::LockFile::Outcome::taken:
        break;
    case platform::LockFile::Outcome::held_elsewhere: {
        const Named named = read_holder(*file, holder);
        say(refusal_line(folders, named, holder));
        return nullptr;
    }
    case platform::LockFile::Outcome::not_regular:
        say("\nThe lock file " + file_text + " is not a regular file: remove it, then start again." +
            std::string(nothing_done));
        return nullptr;
    case platform::LockFile::Outcome::cannot_open:
        say("\nThe lock file " + file_text + " could not be taken (" + file->problem() +
            "): check that the folder can be written, then start again." + std::string(nothing_done));
        return nullptr;
    }

    // Taken: whoever the file names ended without letting go of it.
    switch (read_holder(*file, holder)) {
    case Named::nobody:
        break;
    case Named::holder:
        if (!admin_tool_ended(holder, admin_wait, say))
            return nullptr; // the file keeps naming the tool for the next run
        say("\nThe run " + holder_text(holder) + " ended without letting go of the folder " + folder_text(folders) +
            "; its lock is taken over.");
        break;
    case Named::unreadable:
        say("\nThe lock file " + file_text + " names no run that can be read; it is taken over.");
        break;
    }
    std::unique_ptr<RunLock> lock(new RunLock(std::move(file), std::string(program)));
    lock->name_holder(0);
    platform::set_child_watcher([taken = lock.get()](long long child) { taken->name_holder(child); });
    return lock;
}

RunLock::RunLock(std::unique_ptr<platform::LockFile> file, std::string program)
    : file_(std::move(file)), program_(std::move(program)), started_(record_time(QDateTime::currentDateTime()))
{
}

RunLock::~RunLock()
{
    platform::set_child_watcher({});
    const std::lock_guard<std::mutex> held(writing_);
    file_->write("");
}

// A lock file that could not be written still locks the folder; only the names are missing.
void RunLock::name_holder(long long admin_tool)
{
    Json holder{{"program", program_}, {"started", started_}, {"process", platform::current_process_id()}};
    if (admin_tool > 0)
        holder["admin_tool_process"] = admin_tool;
    const std::lock_guard<std::mutex> held(writing_);
    file_->write(holder.dump());
}

} // namespace engine
