// Preloaded into the programs of the full-run tests: every directory lists its entries in name
// order, as the hosts' own file systems do, instead of in an order that depends on the Linux
// file system (hash order on ext4, creation order on tmpfs, which also differs between kernel
// versions). The uploader processes packs and pack files in the order the file system lists
// them, so an expected transcript can only be exact when that order is fixed.
//
// With ZT_NAME_ORDER=ntfs (the Windows host) the order is NTFS's: names compared after upcasing,
// so "iOS" comes before "Windows" (Windows under Wine lists so too); otherwise byte order.
// Only ASCII letters are upcased here, which is NTFS's upcase table for every name the tests use.
//
// readdir() takes the whole listing on its first call for a stream, sorts it and hands it out
// one entry at a time; closedir() and rewinddir() drop the copy.
#include <dirent.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

struct Listing {
    std::vector<dirent64> entries;
    std::size_t next = 0;
};

std::mutex& listings_mutex()
{
    static std::mutex mutex;
    return mutex;
}

std::map<DIR*, Listing>& listings()
{
    static std::map<DIR*, Listing> open;
    return open;
}

template <typename Function>
Function next_symbol(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using ReadDirectory = dirent64* (*)(DIR*);

char upcased(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// NTFS's collation of file names: code units compared after upcasing; names equal but for case
// cannot both exist there.
bool upcased_less(const char* left, const char* right)
{
    for (;; ++left, ++right) {
        const auto a = static_cast<unsigned char>(upcased(*left));
        const auto b = static_cast<unsigned char>(upcased(*right));
        if (a != b || a == 0)
            return a < b;
    }
}

Listing read_sorted(DIR* stream)
{
    static const auto real_readdir64 = next_symbol<ReadDirectory>("readdir64");
    Listing listing;
    while (dirent64* entry = real_readdir64(stream)) {
        dirent64 copy{};
        std::memcpy(&copy, entry, std::min<std::size_t>(entry->d_reclen, sizeof copy));
        copy.d_name[sizeof copy.d_name - 1] = '\0';
        listing.entries.push_back(copy);
    }
    static const bool ntfs_order = [] {
        const char* order = std::getenv("ZT_NAME_ORDER");
        return order && std::strcmp(order, "ntfs") == 0;
    }();
    std::sort(listing.entries.begin(), listing.entries.end(), [](const dirent64& left, const dirent64& right) {
        return ntfs_order ? upcased_less(left.d_name, right.d_name) : std::strcmp(left.d_name, right.d_name) < 0;
    });
    return listing;
}

dirent64* next_entry(DIR* stream)
{
    const std::lock_guard lock(listings_mutex());
    auto found = listings().find(stream);
    if (found == listings().end())
        found = listings().emplace(stream, read_sorted(stream)).first;
    Listing& listing = found->second;
    return listing.next < listing.entries.size() ? &listing.entries[listing.next++] : nullptr;
}

void forget(DIR* stream)
{
    const std::lock_guard lock(listings_mutex());
    listings().erase(stream);
}

} // namespace

extern "C" {

// On 64-bit glibc, struct dirent and struct dirent64 have the same layout.
static_assert(sizeof(dirent) == sizeof(dirent64));

dirent64* readdir64(DIR* stream)
{
    return next_entry(stream);
}

dirent* readdir(DIR* stream)
{
    return reinterpret_cast<dirent*>(next_entry(stream));
}

void rewinddir(DIR* stream)
{
    static const auto real_rewinddir = next_symbol<void (*)(DIR*)>("rewinddir");
    forget(stream);
    real_rewinddir(stream);
}

int closedir(DIR* stream)
{
    static const auto real_closedir = next_symbol<int (*)(DIR*)>("closedir");
    forget(stream);
    return real_closedir(stream);
}

} // extern "C"
