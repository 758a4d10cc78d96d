// The server's version string, as the Server header shows it.
#ifndef VELDGARD_WEBSERVER_VERSION_H
#define VELDGARD_WEBSERVER_VERSION_H

namespace httpd {

// Drops the components that modules added, before their init hooks run again
// at a restart.
void reset_version();

}  // namespace httpd

#endif
