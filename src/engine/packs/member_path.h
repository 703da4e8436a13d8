// Where an archive member lands inside extracted: the member's name turned into steps that can
// never climb out of the destination folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The folder steps of a member name on the given host ("macos" or "windows"): a leading root
// is dropped, and so are, on the Windows host, a drive ("C:") or network ("\\server\share")
// prefix; empty, "." and ".." steps are removed. On the Windows host backslashes separate
// folders too, each of : < > | " ? * becomes "_", since Windows cannot store them, trailing
// dots and blanks are removed (Windows would ignore them) and a device name such as "CON" or
// "com1.txt" gets a leading "_" (Windows would open the device). Empty when nothing is left.
std::vector<std::string> member_path_steps(std::string_view member_name, std::string_view os_type);

// What tells apart the files of the given steps on the host: two members with the same key
// would be written to the same file. Windows file names ignore letter case.
std::string member_file_key(const std::vector<std::string>& steps, std::string_view os_type);

// Whether the member stands for a folder rather than a file (its name ends with a separator).
bool member_is_folder(std::string_view member_name, std::string_view os_type);

} // namespace engine
