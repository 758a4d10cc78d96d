// The request body as a module reads it, over a socket pair: counted and
// chunked bodies, the limit, the interim answer and pushed input.
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "buff_io.h"
#include "http_protocol.h"
#include "httpd.h"

namespace {

// A socket pair stands in for the connection: the server side reads and writes fds[0] through
// conn.client, and the tests write the client's bytes into fds[1]. r is a request on that
// connection with an empty header table.
class BodyTest : public ::testing::Test {
   protected:
    void SetUp() override {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        // Every allocation of a test, from the buffer to the header tables, comes from this pool,
        // which TearDown destroys before closing the descriptors.
        p = ap_make_sub_pool(nullptr);
        server.timeout = 2;
        conn.pool = p;
        conn.server = &server;
        // server.timeout is set first because its value is handed to the buffer here.
        conn.client = httpd::buff_create(p, fds[0], server.timeout);
        conn.remote_ip = ap_pstrdup(p, "127.0.0.1");
        r.pool = p;
        r.connection = &conn;
        r.server = &server;
        r.headers_in = ap_make_table(p, 4);
    }
    void TearDown() override {
        ap_destroy_pool(p);
        close(fds[0]);
        close(fds[1]);
    }

    void client_sends(const std::string &bytes) {
        // A short write fails the test, so each call leaves every byte waiting in the socket for
        // the server side.
        ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The whole body as ap_get_client_block hands it out in blocks of size.
    std::string read_body(int size = 8192, long *last = nullptr) {
        std::string body;
        std::string block(static_cast<size_t>(size), '\0');
        long got;
        while ((got = ap_get_client_block(&r, block.data(), size)) > 0) body.append(block, 0, got);
        // last gets the final return: 0 at the body's end, or the negative value that ends the
        // loop.
        if (last != nullptr)
            *last = got;
        return body;
    }

    int fds[2] = {-1, -1};
    pool *p = nullptr;
    // Value-initialised, so the fields a test leaves alone are zero, such as limit_req_body and
    // the request's state pointer.
    server_rec server{};
    conn_rec conn{};
    request_rec r{};
};

TEST_F(BodyTest, ACountedBodyIsReadUpToItsLengthOnly) {
    ap_table_set(r.headers_in, "Content-Length", "11");
    // Content-Length 11 takes "hello world", and blocks of 4 read it as 4 + 4 + 3 bytes.
    client_sends("hello world and the next request");
    ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), OK);
    EXPECT_EQ(r.remaining, 11);
    ASSERT_TRUE(ap_should_client_block(&r));
    EXPECT_EQ(read_body(4), "hello world");
    EXPECT_EQ(r.read_length, 11);
    // Shutting the client's side lets buff_getline stop at end of input instead of waiting for a
    // newline. The 21 bytes left over come back with no line end.
    shutdown(fds[1], SHUT_WR);
    std::string rest;
    EXPECT_EQ(httpd::buff_getline(conn.client, rest, 100), httpd::LineResult::end_of_input);
    EXPECT_EQ(rest, " and the next request") << "left for the next request";
}

TEST_F(BodyTest, ChunkedBodiesAreRefusedOrDechunkedByPolicy) {
    ap_table_set(r.headers_in, "Transfer-Encoding", "chunked");
    // This is refused with 411 before any byte is sent. A second setup of the same request under
    // DECHUNK then succeeds.
    EXPECT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), HTTP_LENGTH_REQUIRED);
    // Chunks of 3 and 2 bytes, the second with an extension, then the zero chunk and a trailer.
    // Only "abcde" is body.
    client_sends("3\r\nabc\r\n2;x=y\r\nde\r\n0\r\nTrailer: t\r\n\r\n");
    ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_DECHUNK), OK);
    ASSERT_TRUE(ap_should_client_block(&r));
    long last = 0;
    // With blocks of 2, the 3-byte chunk spans calls, and the last return must be 0, not negative.
    EXPECT_EQ(read_body(2, &last), "abcde");
    EXPECT_EQ(last, 0);
    EXPECT_FALSE(ap_should_client_block(&r)) << "nothing more after the last chunk";

    request_rec with_length = r;
    // A null state and a table of its own make a fresh request, leaving r's headers untouched.
    with_length.state = nullptr;
    with_length.headers_in = ap_make_table(p, 2);
    ap_table_set(with_length.headers_in, "Transfer-Encoding", "chunked");
    ap_table_set(with_length.headers_in, "Content-Length", "5");
    // Chunks together with a length give 400 rather than 411.
    EXPECT_EQ(ap_setup_client_block(&with_length, REQUEST_CHUNKED_ERROR), HTTP_BAD_REQUEST)
        << "a length that a module set beside the chunks";
}

TEST_F(BodyTest, TheLimitRefusesLargerBodiesAndARefusalStays) {
    server.limit_req_body = 4;
    const struct {
        const char *length;
        int status;
    } cases[] = {{"5", HTTP_REQUEST_ENTITY_TOO_LARGE}, {"4", OK}, {"-1", HTTP_BAD_REQUEST}};
    for (const auto &c : cases) {
        request_rec request = r;  // a request of its own, its body not yet set up
        request.state = nullptr;
        request.headers_in = ap_make_table(p, 1);
        ap_table_set(request.headers_in, "Content-Length", c.length);
        EXPECT_EQ(ap_setup_client_block(&request, REQUEST_CHUNKED_ERROR), c.status) << c.length;
        EXPECT_EQ(ap_setup_client_block(&request, REQUEST_CHUNKED_DECHUNK), c.status)
            << c.length << ", set up again";
    }
}

// As in Apache 1.3, each ask for a body of which nothing was read yet sends
// the interim answer; once a byte of it was read, no ask does.
TEST_F(BodyTest, TheInterimAnswerGoesOutAtEachAskUntilTheBodyIsRead) {
    r.expecting_100 = 1;
    r.proto_num = 1001;
    ap_table_set(r.headers_in, "Content-Length", "2");
    // Two asks before any body byte give two interim answers.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), OK);
        ASSERT_TRUE(ap_should_client_block(&r));
    }
    client_sends("ab");
    char first = 0;
    ASSERT_EQ(ap_get_client_block(&r, &first, 1), 1);
    ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), OK);
    EXPECT_FALSE(ap_should_client_block(&r)) << "a byte of the body was read";
    // Shutting the server side's writing lets the read loop below end once both answers are
    // drained.
    shutdown(fds[0], SHUT_WR);
    std::string sent;
    char block[256];
    ssize_t got;
    while ((got = read(fds[1], block, sizeof block)) > 0) sent.append(block, got);
    EXPECT_EQ(sent, "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\n");
}

// As in Apache 1.3, pushing another input changes the descriptors only:
// what the buffer holds of the socket's input is still read first, and the
// end of the pushed input stays flagged until a module clears B_EOF.
TEST_F(BodyTest, PushedInputComesAfterWhatTheBufferHolds) {
    ap_table_set(r.headers_in, "Content-Length", "4");
    client_sends("bodyNEXT");
    ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), OK);
    ASSERT_EQ(read_body(), "body");
    EXPECT_EQ(conn.client->incnt, 4) << "NEXT waits in the buffer";

    FILE *file = tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("file", file);
    std::fflush(file);
    std::rewind(file);
    // The input becomes the file while the output stays on the socket.
    ap_bpushfd(conn.client, fileno(file), conn.client->fd);
    EXPECT_EQ(conn.client->fd, fds[0]) << "the answer still goes to the client";
    // The length 8 is the 4 buffered bytes "NEXT" plus the 4 bytes of "file".
    ap_table_set(r.headers_in, "Content-Length", "8");
    ASSERT_EQ(ap_setup_client_block(&r, REQUEST_CHUNKED_ERROR), OK);
    EXPECT_EQ(read_body(), "NEXTfile");
    EXPECT_EQ(ap_bgetflag(conn.client, B_EOF), 0) << "nothing has read past the file's end";

    std::string line;
    EXPECT_EQ(httpd::buff_getline(conn.client, line, 100), httpd::LineResult::end_of_input);
    EXPECT_NE(ap_bgetflag(conn.client, B_EOF), 0);
    // pwrite puts "more\n" after "file" without moving the file's position.
    ASSERT_EQ(pwrite(fileno(file), "more\n", 5, 4), 5);
    EXPECT_EQ(httpd::buff_getline(conn.client, line, 100), httpd::LineResult::end_of_input)
        << "the descriptor is not read again while B_EOF is set";
    // Only with B_EOF cleared does the next read reach the descriptor again.
    ap_bsetflag(conn.client, B_EOF, 0);
    EXPECT_EQ(httpd::buff_getline(conn.client, line, 100), httpd::LineResult::ok);
    EXPECT_EQ(line, "more");
    std::fclose(file);
}

}  // namespace
