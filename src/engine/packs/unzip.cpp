// Extraction of a collection pack into extracted. Members are streamed to disk in chunks, so
// memory stays flat whatever a member's size; no member can land outside the destination.
#include "engine/packs/unzip.h"

#include "common/path_text.h"
#include "engine/base/workspace.h"
#include "engine/packs/member_path.h"
#include "modules/zenthora_admin.h"

#include <zip.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace engine {

namespace {

constexpr std::size_t chunk_size = 256 * 1024;

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* member) const { zip_fclose(member); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

std::string libzip_error_text(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

Archive open_archive(const fs::path& pack, const std::string& pack_name)
{
    int code = 0;
    zip_t* archive = zip_open(path_to_utf8(pack).c_str(), ZIP_RDONLY, &code);
    if (!archive) {
        if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS)
            throw ArchiveError(pack_name, "is not a readable ZIP archive (" + libzip_error_text(code) + ")");
        throw ArchiveError(pack_name, "cannot be opened (" + libzip_error_text(code) + ")");
    }
    return Archive(archive);
}

// The member names as the ZIP format prescribes them: UTF-8 when the entry says so, code page
// 437 otherwise, whatever the archiver's own system used.
std::string member_name(zip_t* archive, zip_uint64_t index, const std::string& pack_name)
{
    const char* name = zip_get_name(archive, index, ZIP_FL_ENC_STRICT);
    if (!name)
        throw ArchiveError(pack_name, "has an unreadable member name (" + std::string(zip_strerror(archive)) + ")");
    return name;
}

// Folders already made during this extraction; most members share their parent with the one
// before, so this saves a file-system look-up per member.
class FolderMaker {
public:
    void make(const fs::path& folder)
    {
        if (folder == last_)
            return;
        fs::create_directories(folder);
        last_ = folder;
    }

private:
    fs::path last_;
};

// A file of the same name is replaced: removed first, so that whatever stood there is never
// written through.
void clear_place_for_file(const fs::path& target, const std::string& pack_name, const std::string& name)
{
    const fs::file_status status = fs::symlink_status(target);
    if (!fs::exists(status))
        return;
    if (fs::is_directory(status))
        throw ArchiveError(pack_name, "could not be extracted: member \"" + name +
                                          "\" is a file where a folder of that name stands");
    fs::remove(target);
}

// The size the member declares for its data; a member without one is held to nothing more.
zip_uint64_t declared_size(zip_t* archive, zip_uint64_t index)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return 0;
    return stat.size;
}

constexpr std::uintmax_t mebibyte = 1024 * 1024;

std::string mebibytes_text(std::uintmax_t mebibytes)
{
    return std::to_string(mebibytes) + " MiB";
}

// The members that would be extracted as files, each with its cleaned steps.
struct FileMember {
    zip_uint64_t index = 0;
    std::string name;
    std::vector<std::string> steps;
};

std::vector<FileMember> file_members(zip_t* archive, zip_uint64_t count, const std::string& pack_name,
                                     std::string_view os_type)
{
    std::vector<FileMember> members;
    for (zip_uint64_t index = 0; index < count; ++index) {
        std::string name = member_name(archive, index, pack_name);
        if (is_macos_metadata(name) || member_is_folder(name, os_type))
            continue;
        std::vector<std::string> steps = member_path_steps(name, os_type);
        if (!steps.empty())
            members.push_back({index, std::move(name), std::move(steps)});
    }
    return members;
}

// Two members that land on the same file (on Windows "x." and "x", "Aux" and "_aux", "A" and
// "a") would silently leave only the later one; the pack is refused instead, naming both.
std::vector<std::string> clash_problems(const std::vector<FileMember>& members, std::string_view os_type)
{
    std::map<std::string, const FileMember*> first_with_key;
    std::vector<std::string> problems;
    for (const auto& member : members) {
        const auto [earlier, inserted] = first_with_key.emplace(member_file_key(member.steps, os_type), &member);
        if (inserted)
            continue;
        std::string path;
        for (const auto& step : member.steps)
            path += (path.empty() ? "" : "/") + step;
        problems.push_back("has two members that would be extracted to the same file \"" + path + "\": \"" +
                           earlier->second->name + "\" and \"" + member.name + "\"");
    }
    return problems;
}

void check_unpacked_size(zip_t* archive, const std::vector<FileMember>& members, std::uintmax_t free_bytes,
                         const std::string& pack_name)
{
    std::uintmax_t total = 0;
    for (const auto& member : members) {
        const zip_uint64_t size = declared_size(archive, member.index);
        total = size > UINTMAX_MAX - total ? UINTMAX_MAX : total + size;
    }
    if (total > free_bytes)
        throw ArchiveError(pack_name, "unpacks to " + mebibytes_text(total / mebibyte + (total % mebibyte != 0)) +
                                          ", more than the " + mebibytes_text(free_bytes / mebibyte) +
                                          " free on the disk");
}

// Symbolic-link members are written like any file: their data is the link text, and no link is
// ever created, so nothing extracted can point outside extracted. A member never writes more
// than it declares, so the size check before extraction holds whatever its data inflates to.
void write_member(zip_t* archive, zip_uint64_t index, const fs::path& target, const std::string& pack_name,
                  const std::string& name, std::vector<char>& buffer)
{
    const zip_uint64_t limit = declared_size(archive, index);
    zip_uint64_t written = 0;
    Member member(zip_fopen_index(archive, index, 0));
    if (!member)
        throw ArchiveError(pack_name, "could not be extracted: member \"" + name + "\" cannot be read ("
                                          + zip_strerror(archive) + ")");
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out)
        throw ArchiveError(pack_name, "could not be extracted: cannot write " + path_to_utf8(target));
    for (;;) {
        const zip_int64_t count = zip_fread(member.get(), buffer.data(), buffer.size());
        if (count < 0)
            throw ArchiveError(pack_name, "could not be extracted: member \"" + name + "\" is damaged ("
                                              + zip_file_strerror(member.get()) + ")");
        if (count == 0)
            break;
        written += static_cast<zip_uint64_t>(count);
        if (written > limit)
            throw ArchiveError(pack_name, "could not be extracted: member \"" + name +
                                              "\" holds more data than it declares");
        out.write(buffer.data(), static_cast<std::streamsize>(count));
        if (!out)
            throw ArchiveError(pack_name, "could not be extracted: cannot write " + path_to_utf8(target));
    }
    out.close();
    if (!out)
        throw ArchiveError(pack_name, "could not be extracted: cannot write " + path_to_utf8(target));
}

fs::path joined(const fs::path& destination, const std::vector<std::string>& steps)
{
    fs::path path = destination;
    for (const auto& step : steps)
        path /= utf8_to_path(step);
    return path;
}

} // namespace

bool is_macos_metadata(std::string_view member_name)
{
    return member_name.starts_with("__MACOSX/");
}

std::string unzip_file(const fs::path& pack, const fs::path& destination, std::string_view os_type,
                       std::uintmax_t free_bytes)
{
    const std::string pack_name = file_name_utf8(pack);
    const Archive archive = open_archive(pack, pack_name);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0)
        throw ArchiveError(pack_name, "is an empty archive");

    const std::string first_member = member_name(archive.get(), 0, pack_name);
    const auto files = file_members(archive.get(), static_cast<zip_uint64_t>(count), pack_name, os_type);
    if (auto problems = clash_problems(files, os_type); !problems.empty())
        throw ArchiveError(pack_name, std::move(problems));
    check_unpacked_size(archive.get(), files, free_bytes, pack_name);

    std::vector<char> buffer(chunk_size);
    FolderMaker folders;
    try {
        for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index) {
            const std::string name = member_name(archive.get(), index, pack_name);
            if (is_macos_metadata(name))
                continue;
            const std::vector<std::string> steps = member_path_steps(name, os_type);
            if (steps.empty())
                continue;
            const fs::path target = joined(destination, steps);
            if (member_is_folder(name, os_type)) {
                folders.make(target);
                continue;
            }
            folders.make(target.parent_path());
            clear_place_for_file(target, pack_name, name);
            write_member(archive.get(), index, target, pack_name, name, buffer);
        }
    } catch (const fs::filesystem_error& error) {
        throw ArchiveError(pack_name, "could not be extracted (" + error.code().message() + ": " +
                                          path_to_utf8(error.path1()) + ")");
    }
    return first_member;
}

std::vector<PackMember> pack_members(const fs::path& pack)
{
    const std::string pack_name = file_name_utf8(pack);
    const Archive archive = open_archive(pack, pack_name);
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count <= 0)
        throw ArchiveError(pack_name, "is an empty archive");
    std::vector<PackMember> members;
    for (zip_uint64_t index = 0; index < static_cast<zip_uint64_t>(count); ++index)
        members.push_back({member_name(archive.get(), index, pack_name), declared_size(archive.get(), index)});
    return members;
}

std::string unzip_file(const fs::path& pack, const fs::path& destination, std::string_view os_type)
{
    // Unknown free space (a destination that does not exist yet) leaves the check to the writes.
    std::error_code error;
    const fs::space_info space = fs::space(destination, error);
    return unzip_file(pack, destination, os_type, error ? UINTMAX_MAX : space.available);
}

std::string unzip_file(const fs::path& pack)
{
    return unzip_file(pack, workspace().extracted, zenthora_admin::state().os_type);
}

std::string collection_folder_name(const std::string& first_member, std::string_view os_type)
{
    const std::vector<std::string> steps = member_path_steps(first_member, os_type);
    return steps.empty() ? std::string() : steps.front();
}

std::string collection_folder_name(const std::string& first_member)
{
    return collection_folder_name(first_member, zenthora_admin::state().os_type);
}

} // namespace engine
