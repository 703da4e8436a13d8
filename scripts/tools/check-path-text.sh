#!/usr/bin/env bash
# Fails when source code turns a path into text with path::string() or c_str(). Under MSVC
# those give the ANSI code page, which garbles or throws on names such as "Zoë" or "日本.zip";
# on Linux they give UTF-8, so no test here would notice.
#   check-path-text.sh [FOLDER]   (default: src/ of this repository)
set -uo pipefail
folder=${1:-"$(dirname "$0")/../../src"}

# .string() and .generic_string() exist only on paths in this code base; c_str() is flagged
# where the receiver reads as a path (a call such as filename() or a name holding path/folder/file).
pattern='\.(generic_)?string\(\)|([Pp]ath|[Ff]older|[Ff]ile|[Dd]ir|[Dd]irectory|filename|stem|extension)[A-Za-z_]*(\(\))?\.c_str\(\)'

if hits=$(grep -rnE --include='*.cpp' --include='*.h' "$pattern" "$folder"); then
  echo "$hits"
  echo
  echo "A path becomes text here through path::string() or c_str(), which is the ANSI code page on Windows."
  echo "Use path_to_utf8() or file_name_utf8() (UTF-8 text) or path_to_qstring() (Qt text) from"
  echo "common/path_text.h, and utf8_to_path() for the way back. Platform code that needs the native"
  echo "form for an operating-system call says so with native() or wstring()."
  exit 1
fi
echo "No path becomes text through path::string() or c_str() under $folder"
