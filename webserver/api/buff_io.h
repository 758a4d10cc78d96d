// The server's reading and writing of a connection's stream.
#ifndef VELDGARD_WEBSERVER_BUFF_IO_H
#define VELDGARD_WEBSERVER_BUFF_IO_H

#include <cstddef>
#include <string>
#include <sys/uio.h>

#include "buff.h"

namespace httpd {

// A stream on the connected socket sock, whose reads and writes may each
// wait timeout seconds.
BUFF *buff_create(pool *p, int sock, int timeout);

// From now on input must come within seconds in all, until this is called
// again with 0, which lifts the limit.
void buff_set_deadline(BUFF *fb, int seconds);

// Waits at most seconds for input to arrive; false when none came.
bool buff_wait_input(BUFF *fb, int seconds);

// Up to size bytes of input: the count, 0 at the end of the input, -1 on an
// error or when the time ran out (then timed_out is set).
long buff_read(BUFF *fb, char *buffer, size_t size);

enum class LineResult { ok, end_of_input, failed, too_long };
// One line of input without its CR LF (or bare LF); a line longer than
// max_length is not read further.
LineResult buff_getline(BUFF *fb, std::string &line, size_t max_length);

// Writes all of data; false when the peer went away or the time ran out.
bool buff_write(BUFF *fb, const char *data, size_t size);

// Writes all of the count pieces in order, in one system call when the
// socket takes them: a reply that leaves in pieces waits for the client's
// acknowledgement of the first. The pieces are used up as they go.
bool buff_writev(BUFF *fb, iovec *pieces, int count);

// Ends the socket's sending direction, then reads and drops what the
// client still sends, for at most seconds: closing a socket with unread
// input resets the connection, and the client may lose the answer to it.
void buff_linger(BUFF *fb, int seconds);

// Whether input comes from the connection's socket (nothing pushed).
bool buff_reads_socket(const BUFF *fb);

}  // namespace httpd

#endif
