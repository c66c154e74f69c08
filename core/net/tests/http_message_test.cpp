/*
 * Checks how HTTP messages are read from and written to streams, mostly on texts in memory, where
 * the end of the text plays the part of a closed connection. ReadResponse parses a text in one go
 * and Failure turns the expected exception into a message and code that can be compared. The cases
 * go through a message in order: first line, headers, body framing, then writing and requests. The
 * last test repeats two endings over a real socket, where a normal close and a reset must be told
 * apart.
 */
#include "core/net/http_message.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/net/socket.h"
#include "core/net/sockstream.h"
#include "system/error.h"
#include "tests/support/peers/net_peers.h"

namespace {

HttpResponse ReadResponse(const std::string& text) {
  std::istringstream in(text);
  HttpResponse response;
  response.Read(in);
  return response;
}

// Runs f and returns the message and code of the ESocket family error it
// throws; fails when it throws nothing.
template <class F>
std::pair<std::string, int> Failure(F f) {
  try {
    f();
  } catch (const ESocket& e) {
    return {e.Message(), static_cast<int>(e.Code())};
  }
  // The failure is recorded without leaving the test, so a table goes on with its next case; the
  // pair returned here then fails the comparisons as well.
  ADD_FAILURE() << "no error";
  return {"", 0};
}

TEST(HttpResponseRead, ReadsStatusReasonVersionAndBody) {
  HttpResponse r = ReadResponse("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello, and more");
  EXPECT_EQ(r.GetStatus(), 200);
  EXPECT_EQ(r.GetReason(), "OK");
  EXPECT_EQ(r.GetVersion(), HttpMessage::kHttp11);
  EXPECT_EQ(r.BodyText(), "hello");
}

TEST(HttpResponseRead, StatusLineForms) {
  struct Case {
    const char* text;
    int status;
    int minor;
    const char* reason;
  };
  // Blanks after the reason are dropped while those inside it stay. The reason may be empty as
  // long as a blank follows the status. "200.7" splits into status 200 and minor 7, and a bare LF
  // is accepted as a line end.
  const Case cases[] = {
      {"HTTP/1.0 404 Not Found \t\r\n\r\n", 404, 0, "Not Found"},
      {"HTTP/1.1 200 \r\n\r\n", 200, 0, ""},
      {"HTTP/1.1 200.7 OK\n\n", 200, 7, "OK"},
      {"HTTP/1.1 302 Moved  Temporarily\r\n\r\n", 302, 0, "Moved  Temporarily"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    HttpResponse r = ReadResponse(c.text);
    EXPECT_EQ(r.GetStatus(), c.status);
    EXPECT_EQ(r.GetStatusMinor(), c.minor);
    EXPECT_EQ(r.GetReason(), c.reason);
  }
}

TEST(HttpResponseRead, MalformedStatusLines) {
  struct Case {
    const char* text;
    int code;
    const char* message;
  };
  // A wrong start is noticed before a short one: "<html>" gives 12288, while "HTTP/1", just as
  // long but right so far, gives 10060. Once the version is read, an early end or a bad status is
  // 12293. "HTTP/1.2" is well formed but unsupported, with code -1.
  const Case cases[] = {
      {"HTTP/2.0 200 OK\r\n\r\n", 12288, "Invalid version field in HTTP header"},
      {"<html>", 12288, "Invalid version field in HTTP header"},
      {"HTTP/1.2 200 OK\r\n\r\n", -1, "HTTP version unsupported."},
      {"HTTP/1", 10060, "Connection timed out"},
      {"", 10060, "Connection timed out"},
      {"HTTP/1.1", 12293, "(HTTP) Bad HTTP response."},
      {"HTTP/1.1200 OK\r\n\r\n", 12293, "(HTTP) Bad HTTP response."},
      {"HTTP/1.1 200\r\n\r\n", 12293, "(HTTP) Bad HTTP response."},
      {"HTTP/1.1 OK\r\n\r\n", 12293, "(HTTP) Bad HTTP response."},
      {"HTTP/1.1 99999 Big\r\n\r\n", 12293, "(HTTP) Bad HTTP response."},
      {"HTTP/1.1 200 OK", 12293, "(HTTP) Bad HTTP response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto [message, code] = Failure([&] { ReadResponse(c.text); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
  }
}

TEST(HttpResponseRead, HeaderLines) {
  HttpResponse r = ReadResponse(
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=1\r\n"
      "this line has no colon\r\n"
      "  X-Spaced  :  value: with colon \t\r\n"
      "set-cookie: b=2\n"
      "\r\n");
  // The two cookies and X-Spaced; the line without a colon is skipped without an error. Only the
  // first colon divides a line.
  EXPECT_EQ(r.Headers().Count(), 3u);
  ASSERT_NE(r.Headers().Find("SET-COOKIE"), nullptr);
  EXPECT_EQ(*r.Headers().Find("Set-Cookie"), "b=2");  // the one received last
  ASSERT_NE(r.Headers().Find("x-spaced"), nullptr);
  EXPECT_EQ(*r.Headers().Find("X-Spaced"), "value: with colon");
}

TEST(HttpResponseRead, EndOfStreamInTheHeaders) {
  // At the start of a line it ends the block; inside a line it is an error.
  HttpResponse r = ReadResponse("HTTP/1.1 200 OK\r\nA: 1\r\n");
  EXPECT_EQ(*r.Headers().Find("A"), "1");
  auto [message, code] = Failure([] { ReadResponse("HTTP/1.1 200 OK\r\nA: 1\r\nB: tr"); });
  EXPECT_EQ(code, 10053);
  EXPECT_EQ(message, "Connection aborted");
}

TEST(HttpResponseRead, AFailedStreamBeforeTheHeaders) {
  std::istringstream in("HTTP/1.1 200 OK\r\nA: 1\r\n\r\n");
  // A stream that had already failed has its own code, apart from the 10060 for one that ends
  // early.
  in.setstate(std::ios::failbit);
  HttpResponse r;
  auto [message, code] = Failure([&] { r.Read(in); });
  EXPECT_EQ(code, 10052);
}

TEST(HttpResponseRead, OverlongHeadIsMalformedNotUnbounded) {
  std::string line = "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ(Failure([&] { ReadResponse(line); }).second, 12293);
  // Here no single line is long, but 40000 lines of 27 bytes make over a million. A limit on the
  // line alone would let this through, so the head as a whole needs one too.
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 40000; ++i) many += "X-Header: some value here\r\n";
  EXPECT_EQ(Failure([&] { ReadResponse(many + "\r\n"); }).second, 12293);
}

TEST(HttpResponseRead, BodyFraming) {
  struct Case {
    const char* name;
    std::string text;
    std::string body;
  };
  // Which rule decides the body: status 204 and 304 have none; chunked comes before
  // Content-Length, so the length 2 in the chunked case is ignored; then a positive length; then,
  // for HTTP/1.1 only, "Connection: close" reads to the end. Otherwise the body is empty. A stream
  // that ends early is no error: what arrived is kept.
  const std::vector<Case> cases = {
      {"1.0 without length: no body", "HTTP/1.0 200 OK\r\n\r\nignored", ""},
      {"1.1 without length or close: no body", "HTTP/1.1 200 OK\r\n\r\nignored", ""},
      {"1.1 with close: to the end", "HTTP/1.1 200 OK\r\nConnection: CLOSE\r\n\r\nall of it", "all of it"},
      {"1.0 with close: no body", "HTTP/1.0 200 OK\r\nConnection: close\r\n\r\nignored", ""},
      {"length 0", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", ""},
      {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\nignored", ""},
      {"length not a number", "HTTP/1.1 200 OK\r\nContent-Length: many\r\n\r\nignored", ""},
      {"stream ends first", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", "short"},
      {"huge length, little data", "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nabc", "abc"},
      {"204 carries none", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", ""},
      {"304 carries none", "HTTP/1.1 304 Not Modified\r\nContent-Length: 3\r\n\r\nabc", ""},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 2\r\n\r\n"
       "5\r\nhello\r\n7;ext=1\r\n, world\r\n0\r\nTrailer: x\r\n\r\nnext response",
       "hello, world"},
      {"chunked, upper-case size, no trailer",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\nA\r\n0123456789\r\n0\r\n\r\n", "0123456789"},
      {"chunked, cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", "hel"},
      {"chunked, cut before the next size", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadResponse(c.text).BodyText(), c.body);
  }
}

TEST(HttpResponseRead, MalformedChunks) {
  // A size that is not hexadecimal, an empty size, data not followed by a line end, and a size too
  // large for 64 bits. Unlike a chunk that is merely cut off, these are errors.
  const char* cases[] = {
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabcX\r\n0\r\n\r\n",
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFFF\r\nabc\r\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Failure([&] { ReadResponse(text); }).second, 12293);
  }
}

// Pairs are kept newest first and names compare without case, so Find gives the last one added.
// ContainsPair looks at that pair only: "first" is still stored but not found. A pair with an
// empty name is dropped.
TEST(HttpHeaders, FrontInsertionFindAndRemove) {
  HttpHeaders h;
  h.Add("", "ignored");
  h.Add("Via", "first");
  h.Add("Accept", "x");
  h.Add("VIA", "second");
  EXPECT_EQ(h.Count(), 3u);
  EXPECT_EQ(*h.Find("via"), "second");
  EXPECT_TRUE(h.ContainsPair("via", "SECOND"));
  EXPECT_FALSE(h.ContainsPair("via", "first"));
  h.Remove("Via");  // only the first match from the front
  EXPECT_EQ(*h.Find("via"), "first");
  EXPECT_EQ(h.Count(), 2u);
  h.Remove("missing");
  EXPECT_EQ(h.Count(), 2u);
  std::vector<std::string> order;
  for (const auto& pair : h) order.push_back(pair.name);
  EXPECT_EQ(order, (std::vector<std::string>{"Accept", "Via"}));
}

TEST(HttpRequestWrite, RequestLineHeadersLastAddedFirstAndBody) {
  HttpRequest request(HttpRequest::kPost, "/form", HttpMessage::kHttp11);
  request.Headers().Add("A", "1");
  request.Headers().Add("B", "2");
  request.SetBody("x=1", 3, "text/plain");
  std::ostringstream out;
  request.Write(out);
  // SetBody adds the length and then the type; as the last added goes out first, both stand before
  // B and A, in reverse.
  EXPECT_EQ(out.str(),
            "POST /form HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 3\r\nB: 2\r\nA: 1\r\n\r\nx=1");
}

TEST(HttpRequestWrite, Refusals) {
  struct Case {
    const char* name;
    HttpRequest request;
    int code;
    const char* message;
  };
  // A line break in the URI or in a value would start a header of its own, so Write refuses it.
  // The checks must run before the first byte goes out, as the empty output below shows.
  std::vector<Case> cases;
  cases.push_back({"method", HttpRequest(9, "/", HttpMessage::kHttp11), -1, "HTTP request unsupported."});
  cases.push_back({"version", HttpRequest(HttpRequest::kGet, "/", 2), -1, "HTTP version unsupported."});
  cases.push_back({"uri with a line break", HttpRequest(HttpRequest::kGet, "/a\r\nX-Injected: 1", 1), 12289,
                   "(HTTP) Invalid URL."});
  HttpRequest header(HttpRequest::kGet, "/", HttpMessage::kHttp11);
  header.Headers().Add("User-Agent", "probe\r\nX-Injected: 1");
  cases.push_back({"header with a line break", std::move(header), 12300, "(HTTP) Bad HTTP request."});
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ostringstream out;
    auto [message, code] = Failure([&] { c.request.Write(out); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(out.str(), "");  // nothing half-written
  }
}

TEST(HttpResponseWrite, StatusLineEndsWithLineFeed) {
  HttpResponse response(404, "Not Found");
  response.Headers().Add("Server", "test");
  std::ostringstream out;
  response.Write(out);
  // Only the status line ends in a bare LF; the headers keep CRLF.
  EXPECT_EQ(out.str(), "HTTP/1.0 404 Not Found\nServer: test\r\n\r\n");
  // And it reads back.
  HttpResponse back = ReadResponse(out.str());
  EXPECT_EQ(back.GetStatus(), 404);
  EXPECT_EQ(*back.Headers().Find("server"), "test");
}

TEST(HttpRequestRead, RequestsAsClientsSendThem) {
  std::istringstream in("POST /submit?a=1 HTTP/1.1\r\nHost: example\r\nContent-Length: 4\r\n\r\nbodyrest");
  HttpRequest request;
  request.Read(in);
  EXPECT_EQ(request.GetMethod(), HttpRequest::kPost);
  EXPECT_EQ(request.GetUri(), "/submit?a=1");
  EXPECT_EQ(request.GetVersion(), HttpMessage::kHttp11);
  EXPECT_EQ(*request.Headers().Find("host"), "example");
  EXPECT_EQ(request.BodyText(), "body");

  std::istringstream bare("GET / HTTP/1.0\n\n");
  // Reading into the same object again replaces the method and version of the first request.
  request.Read(bare);
  EXPECT_EQ(request.GetMethod(), HttpRequest::kGet);
  EXPECT_EQ(request.GetVersion(), HttpMessage::kHttp10);
}

TEST(HttpRequestRead, MalformedRequests) {
  struct Case {
    const char* text;
    int code;
    const char* message;
  };
  // Methods compare with case, so "get" is as unknown as "FETCH". An end before the version gives
  // 10054; after the version, an end or further text in the line gives 12300.
  const Case cases[] = {
      {"FETCH / HTTP/1.1\r\n\r\n", -1, "HTTP request unsupported."},
      {"get / HTTP/1.1\r\n\r\n", -1, "HTTP request unsupported."},
      {"PROPFIND / HTTP/1.1\r\n\r\n", -1, "HTTP request unsupported."},
      {"GET /no-version", 10054, "Connection reset by peer"},
      {"GET / HTTP/1.1 extra\r\n\r\n", 12300, "(HTTP) Bad HTTP request."},
      {"GET / HTTP/1.1", 12300, "(HTTP) Bad HTTP request."},
      {"GET / HTTQ/1.1\r\n\r\n", 12288, "Invalid version field in HTTP header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::istringstream in(c.text);
    HttpRequest request;
    auto [message, code] = Failure([&] { request.Read(in); });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(message, c.message);
  }
}

TEST(EHttp, CodesAndTexts) {
  EXPECT_STREQ(EHttp(12295).Message(), "(HTTP) HTTP server requires authorization.");
  EXPECT_STREQ(EHttp(404, "Not Found").Message(), "Not Found");
  // A text without a number gets the general code 12288. A number without a text takes the text
  // that belongs to it, for socket codes too.
  EHttp generic(std::string("Something"));
  EXPECT_EQ(generic.Code(), 12288u);
  EXPECT_STREQ(generic.Message(), "Something");
  EXPECT_STREQ(EHttp(10053).Message(), "Connection aborted");
}

// Over a real socket: the peer closing is the end of the body; a reset is an
// error the reader passes on.
TEST(HttpResponseRead, OverASocketStream) {
  peers_test::Listener listener;
  {
    TcpSocket socket;
    socket.Connect("127.0.0.1", listener.Port(), 5000);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string reply = "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(20000, 'z');
    // One thread plays both ends, so the reply is written before anyone reads it and has to fit
    // into the socket buffers.
    ASSERT_EQ(write(peer, reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    // Only the sending side is closed: the client sees the end of the stream and takes it as the
    // end of the body.
    shutdown(peer, SHUT_WR);
    isockstream in(socket);
    in.sockbuf()->SetTimeout(20, 0);
    HttpResponse r;
    r.Read(in);
    EXPECT_EQ(r.BodyLength(), 20000u);
  }
  {
    TcpSocket socket;
    socket.Connect("127.0.0.1", listener.Port(), 5000);
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc";
    ASSERT_EQ(write(peer, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    // Closing with a zero linger time resets the connection.
    linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    // The listener closes peer later: put /dev/null in its place instead.
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // dup2 closes the socket behind this descriptor number, which sends the reset, and leaves the
    // number valid for the listener's own close.
    ASSERT_GE(dup2(null, peer), 0);
    close(null);
    isockstream in(socket);
    in.sockbuf()->SetTimeout(20, 0);
    HttpResponse r;
    auto [message, code] = Failure([&] { r.Read(in); });
    // A stream that merely ended would have left a short body without an error; the reset must
    // come through as one.
    EXPECT_EQ(code, 10054);
  }
}

}  // namespace
