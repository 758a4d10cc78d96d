/* ~/.dorvadminrc, the user's paths of the web server's tools: line 1 the path
 * of apxs, line 2 the path of apachectl, each ended by a newline. */
#ifndef DORV_TOOL_PATHS_H
#define DORV_TOOL_PATHS_H

#include <optional>
#include <string>

enum ToolPathLine { kApxsPathLine = 0, kApachectlPathLine = 1 };

/* "$HOME/.dorvadminrc"; none when HOME is not set. */
std::optional<std::string> rc_file_path();

/* One line of the rc file, whole and without its newline; none when the
 * file cannot be read or has fewer lines. */
std::optional<std::string> read_rc_line(ToolPathLine line);

enum class RcWriteResult { kWritten, kLineBreakInPath, kWriteFailed };

/* Rewrites the rc file with the two paths, one a line. A path that holds a
 * line break cannot be kept in it: then the file is left as it was. */
RcWriteResult write_rc_file(const std::string &apxs_path, const std::string &apachectl_path);

#endif
