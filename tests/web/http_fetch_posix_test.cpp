// POSIX only: TLS certificates made with the openssl command, Debian's
// tinyproxy and the wait status of a child process.
// HttpFetch over TLS against servers on 127.0.0.1, through a real proxy, and
// a process that exits with fetch workers in flight.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/local_server.h"
#include "support/raw_peer.h"
#include "support/tiny_proxy.h"
#include "support/tls_files.h"
#include "web/http_fetch.h"
#include "web/internal/curl_support.h"
#include "web/internal/transport.h"

namespace pellora {
namespace {

using testing::LocalServer;
using testing::RawPeer;
using testing::RawReply;
using testing::TestTlsFiles;
using testing::TinyProxy;

class TlsFetch : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { internal::SetTrustedCaFile(TestTlsFiles().caCert); }
  static void TearDownTestSuite() { internal::SetTrustedCaFile(""); }
};

TEST_F(TlsFetch, TrustedCertificateWorksOnItsOwnPort) {
  LocalServer server(TestTlsFiles().serverCert, TestTlsFiles().serverKey);
  server.Http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "tls=1; Secure");
    res.set_content("secure", "text/plain");
  });
  server.Start();
  Text cookies;
  // A proxy is for plain HTTP only: a dead one does not matter here.
  EXPECT_EQ(HttpFetch(server.Url("/s"), 0, "127.0.0.1:1", {}, {}, {}, 10, nullptr, 0, &cookies),
            "secure");
  EXPECT_EQ(cookies, "tls=1;");
  const std::string upper = "HTTPS://" + server.HostPort() + "/s";
  EXPECT_EQ(HttpFetch(upper, 0, {}, {}, {}, {}, 10), "secure");
}

TEST_F(TlsFetch, UntrustedCertificateFails) {
  LocalServer server(TestTlsFiles().rogueCert, TestTlsFiles().rogueKey);
  server.Http().Get("/s", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("must not arrive", "text/plain");
  });
  server.Start();
  Text headers = "untouched";
  EXPECT_EQ(HttpFetch(server.Url("/s"), 0, {}, {}, {}, {}, 10, &headers), "");
  EXPECT_EQ(headers, "");
}

TEST_F(TlsFetch, SecureRequestKeepsNoRedirectAndCookieSettings) {
  internal::ClearCookieStoreForTesting();
  LocalServer server(TestTlsFiles().serverCert, TestTlsFiles().serverKey);
  server.Http().Get("/r", [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Set-Cookie", "s=1");
    res.set_redirect("/c");
  });
  server.Http().Get("/c", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content("cookie=" + req.get_header_value("Cookie"), "text/plain");
  });
  server.Start();
  Text headers;
  EXPECT_EQ(HttpFetch(server.Url("/r"), 0, {}, {}, {}, {}, 10, &headers, 0, nullptr, false), "");
  EXPECT_EQ(headers.substr(0, 12), "HTTP/1.1 302");
  EXPECT_EQ(HttpFetch(server.Url("/c"), 0, {}, {}, {}, "own=1"), "cookie=own=1");
  EXPECT_EQ(HttpFetch(server.Url("/c")), "cookie=s=1");
}

TEST_F(TlsFetch, HttpToHttpsRedirectIsFollowed) {
  LocalServer secure(TestTlsFiles().serverCert, TestTlsFiles().serverKey);
  secure.Http().Get("/landed", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("landed", "text/plain");
  });
  secure.Start();
  LocalServer plain;
  const std::string target = secure.Url("/landed");
  plain.Http().Get("/up", [target](const httplib::Request&, httplib::Response& res) {
    res.set_redirect(target);
  });
  plain.Start();
  EXPECT_EQ(HttpFetch(plain.Url("/up")), "landed");
}

TEST(ProxyFetch, PlainHttpGoesThroughTinyproxy) {
  if (!TinyProxy::Available()) {
    GTEST_SKIP() << "tinyproxy is not installed (" << TinyProxy::kBinary
                 << "); scripts/setup.sh installs tinyproxy-bin";
  }
  TinyProxy proxy;
  ASSERT_TRUE(proxy.Running()) << "tinyproxy did not start";
  LocalServer server;
  server.Http().Get("/p", [](const httplib::Request& req, httplib::Response& res) {
    // tinyproxy adds a Via line naming itself to what it forwards.
    const bool proxied = req.get_header_value("Via").find("tinyproxy") != std::string::npos;
    res.set_content(
        std::string(proxied ? "proxied " : "direct ") + req.get_header_value("Accept-Language"),
        "text/plain");
  });
  server.Start();
  EXPECT_EQ(HttpFetch(server.Url("/p"), 0, proxy.HostPort(), {}, {}, {}, 10), "proxied zh-cn");
  EXPECT_EQ(HttpFetch(server.Url("/p"), 0, {}, {}, {}, {}, 10), "direct zh-cn");

  RawPeer* dead = new RawPeer(RawReply{});
  const std::string deadProxy = dead->HostPort();
  delete dead;
  Text headers = "untouched";
  EXPECT_EQ(HttpFetch(server.Url("/p"), 0, deadProxy, {}, {}, {}, 10, &headers), "");
  EXPECT_EQ(headers, "");
}

}  // namespace
}  // namespace pellora
