#include "proxy/request_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A string of every byte of a literal, NULs inside included.
template <std::size_t N>
std::string Bytes(const char (&literal)[N]) {
  return std::string(literal, N - 1);
}

struct CHostResult {
  std::string host;
  int port;
  bool isConnect;
};

// Runs ParseHostAndPort over `text` held in a buffer with a NUL after it, starting
// from the callers' usual values (no host, port 80).
CHostResult ParseHost(const std::string& text, std::string host = "", int port = 80) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  bool isConnect = false;
  ParseHostAndPort(buffer.data(), text.size(), host, port, isConnect);
  return {host, port, isConnect};
}

// Runs NormalizeRequest over `text` held in a buffer of exactly its length + 1.
std::string Normalize(const std::string& text) {
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  std::size_t length = text.size();
  NormalizeRequest(buffer.data(), length);
  EXPECT_LE(length, text.size());
  EXPECT_EQ(buffer[length], 0);
  return std::string(buffer.data(), length);
}

TEST(ParseHostAndPort, HostLineGivesHostWithoutPortAndPortSplitOff) {
  auto r = ParseHost("GET / HTTP/1.1\r\nHost: example.com\r\n\r\n");
  EXPECT_EQ(r.host, "example.com");
  EXPECT_EQ(r.port, 80);
  EXPECT_FALSE(r.isConnect);

  r = ParseHost("GET / HTTP/1.1\r\nhOST:\t  example.com:8080  \r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(r.host, "example.com");
  EXPECT_EQ(r.port, 8080);

  // A trailing colon names no port.
  r = ParseHost("GET / HTTP/1.1\r\nHost: example.com:\r\n\r\n");
  EXPECT_EQ(r.host, "example.com");
  EXPECT_EQ(r.port, 80);
}

TEST(ParseHostAndPort, AbsoluteTargetDecidesTheServerNotTheHostLine) {
  auto r = ParseHost("GET http://name:8080/x HTTP/1.1\r\nHost: name\r\n\r\n");
  EXPECT_EQ(r.host, "name");
  EXPECT_EQ(r.port, 8080);

  // A Host line naming another server never reroutes the request.
  r = ParseHost("GET http://name:8080/x HTTP/1.1\r\nHost: other:9090\r\n\r\n");
  EXPECT_EQ(r.host, "name");
  EXPECT_EQ(r.port, 8080);
  r = ParseHost("GET http://name/x HTTP/1.1\r\nHost: name:82\r\n\r\n", "", 80);
  EXPECT_EQ(r.port, 80);
  // Nor does a missing one stop it.
  EXPECT_EQ(ParseHost("GET http://name/x HTTP/1.1\r\n\r\n").host, "name");

  r = ParseHost("GET http://user:secret@name:81/x?y=1 HTTP/1.1\r\nHost: name:81\r\n\r\n");
  EXPECT_EQ(r.host, "name");
  EXPECT_EQ(r.port, 81);

  // An origin-form path that ends in a colon and digits names no port.
  EXPECT_EQ(ParseHost("GET /a:8080 HTTP/1.1\r\nHost: name\r\n\r\n").port, 80);
}

TEST(ParseHostAndPort, HostTakenOnlyAtStartOfHeaderLine) {
  auto r = ParseHost(
      "GET /Host:evil HTTP/1.1\r\nX-Note: Host: evil2\r\nX-Forwarded-Host: evil3\r\n"
      "Host: good\r\n\r\n");
  EXPECT_EQ(r.host, "good");

  // Not in the request line, not inside a value, not in the body.
  EXPECT_EQ(ParseHost("Host: evil HTTP/1.1\r\n\r\n", "before").host, "before");
  EXPECT_EQ(ParseHost("GET / HTTP/1.1\r\nX-Forwarded-Host: evil\r\n\r\n", "before").host, "before");
  EXPECT_EQ(ParseHost("POST / HTTP/1.1\r\nA: b\r\n\r\nHost: evil\r\n", "before").host, "before");
  EXPECT_EQ(ParseHost("POST / HTTP/1.1\nA: b\n\nHost: evil\n", "before").host, "before");
}

TEST(ParseHostAndPort, Ipv6LiteralsLoseTheirBracketsAndAreNeverMisSplit) {
  auto r = ParseHost("GET / HTTP/1.1\r\nHost: [::1]:8080\r\n\r\n");
  EXPECT_EQ(r.host, "::1");
  EXPECT_EQ(r.port, 8080);

  r = ParseHost("GET / HTTP/1.1\r\nHost: [2001:db8::7]\r\n\r\n");
  EXPECT_EQ(r.host, "2001:db8::7");
  EXPECT_EQ(r.port, 80);

  r = ParseHost("GET / HTTP/1.1\r\nHost: 2001:db8::7\r\n\r\n");
  EXPECT_EQ(r.host, "2001:db8::7");
  EXPECT_EQ(r.port, 80);

  r = ParseHost("CONNECT [::1]:443 HTTP/1.1\r\nHost: [::1]:443\r\n\r\n");
  EXPECT_EQ(r.host, "::1");
  EXPECT_EQ(r.port, 443);

  EXPECT_EQ(ParseHost("GET http://[::1]:81/ HTTP/1.1\r\nHost: [::1]:81\r\n\r\n").port, 81);
}

TEST(NormalizeRequest, BodyAndBytesAfterNulAreKept) {
  // Body lines are data: a line of the body that looks blanked stays.
  const std::string post = "POST /f HTTP/1.1\r\nContent-Length: 14\r\n\r\n  : a=1\r\n: b\r\n";
  EXPECT_EQ(Normalize(post), post);
  // Binary body bytes after a NUL move with the text when the target is cut.
  const std::string binary = Bytes("POST http://h/u HTTP/1.1\r\n  : x\r\nA: b\r\n\r\n\0\x01\0data");
  const std::string expected = Bytes("POST /u HTTP/1.1\r\nA: b\r\n\r\n\0\x01\0data");
  EXPECT_EQ(Normalize(binary), expected);
  // A NUL inside the request line ends the text there: nothing to cut.
  const std::string nulInLine = Bytes("GET http://h/\0 HTTP/1.1\r\n\r\n");
  EXPECT_EQ(Normalize(nulInLine), nulInLine);
}

TEST(ParseFormBody, FieldsSplitAtAmpersands) {
  std::vector<std::string> names;
  std::vector<std::string> values;
  auto parse = [&](const std::string& body) {
    names.clear();
    values.clear();
    ParseFormBody(body.data(), body.size(), names, values);
  };
  parse("a=1&b= 2");
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(values, (std::vector<std::string>{"1", "2"}));
  parse("flag&=x&c=&&d = e=f ");
  EXPECT_EQ(names, (std::vector<std::string>{"", "c", "d"}));
  EXPECT_EQ(values, (std::vector<std::string>{"x", "", "e=f"}));
  parse("&a=1&b=2");  // a leading "&" keeps the body in one piece
  EXPECT_EQ(names, (std::vector<std::string>{"&a"}));
  EXPECT_EQ(values, (std::vector<std::string>{"1&b=2"}));
  parse("a%20b=c+d");  // not decoded
  EXPECT_EQ(names, (std::vector<std::string>{"a%20b"}));
  EXPECT_EQ(values, (std::vector<std::string>{"c+d"}));
  parse("");
  EXPECT_TRUE(names.empty());
  parse(Bytes("a=1\0&b=2"));
  EXPECT_EQ(names, (std::vector<std::string>{"a"}));
}

TEST(GetUrlHost, HostOfAnAbsoluteUrlOnly) {
  EXPECT_EQ(GetUrlHost("http://Ads.Example:8080/x?y#z"), "Ads.Example");
  EXPECT_EQ(GetUrlHost("http://user:pw@host.example/p"), "host.example");
  EXPECT_EQ(GetUrlHost("http://[::1]:80/"), "::1");
  EXPECT_EQ(GetUrlHost("http://plain.example"), "plain.example");
  EXPECT_EQ(GetUrlHost("/origin/form"), "");
}

}  // namespace
