// The request's path as modules see it: decoded, then without "." and
// "xx/.." segments.
#ifndef VELDGARD_WEBSERVER_URI_H
#define VELDGARD_WEBSERVER_URI_H

#include <string>

namespace httpd {

// Decodes the %-escapes of path in place. Returns 0, or 400 when a '%' is
// not followed by two hex digits, or 404 when an escape gives '/' or NUL.
int unescape_path(std::string &path);

// Removes "./" and "xx/../" segments (and a trailing "." or "xx/..");
// leading "../" segments go too, so "/../a" becomes "a".
void remove_dot_segments(std::string &path);

}  // namespace httpd

#endif
