/*
 * Drives the S3 upload and the Firehose record call against a fake service, and judges them by the
 * requests in its journal as well as by their return values. Most tests take the settings the fake
 * hands out, change one of them and run both calls from a shared table. Where settings must be
 * refused before sending, the journal has to stay empty; where the service refuses, the journal
 * holds the request with its verdict. The last tests point the calls at a loopback port that stays
 * silent or is closed.
 */
#include "analytic/AwsManager.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>

#include "FakeAws.h"
#include "LogRecorder.h"

namespace zentrova::analytic {
namespace {

using testing::FakeAws;
using ::testing::HasSubstr;

// GoogleTest builds a new fixture for each test, so each one starts with its own fake, directory
// and log, and can compare journal sizes with absolute numbers.
class AwsManagerTest : public ::testing::Test {
 protected:
  AwsManagerTest() {
    // A proxy configured on the machine would draw the requests away from the fake.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy"}) {
      environment.Unset(name);
    }
  }

  // The generator is seeded with the size, so a given size yields the same bytes on each run. The
  // file name is fixed: a second call in the same test overwrites the first file.
  std::string WriteRandomFile(std::size_t size) {
    std::string bytes(size, '\0');
    std::mt19937 random(size);
    for (auto& byte : bytes) byte = static_cast<char>(random());
    std::string path = files.Path() + "/upload.bin";
    testing::WriteFile(path, bytes);
    return path;
  }

  // Declared first, so it is built before the fake and destroyed after it.
  testing::ScopedEnvironment environment;
  FakeAws aws;
  testing::TempDirectory files;
  testing::LogRecorder log;
};

// Has blanks, which must be percent-encoded in the request path, and an empty segment (//), which
// must survive because S3 keys are plain strings and not normalised paths.
constexpr char kKey[] =
    "CORSO CAMERA/Success/2024/05/17/14//MAC__v1.2_Success_Zova Update_20240517at140501.log";

// The parameter selects TLS (true) or plain HTTP (false) in the settings taken from the fake.
class AwsManagerUploadTest : public AwsManagerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(AwsManagerUploadTest, StoresTheFileBytesUnderTheKeyWithAVerifiedSignature) {
  // Past libcurl's 1 MB threshold for "Expect: 100-continue", and not a multiple of its buffer.
  const std::string path = WriteRandomFile(3 * 1024 * 1024 + 17);
  ASSERT_TRUE(
      AwsManager::SendFileToS3(aws.Settings(GetParam()), "zova-logs-test", kKey, path, log.Sink()));
  const auto requests = aws.Requests("s3");
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  // The fake checks the signature and notes its finding here; with a wrong secret the same field
  // reads "signature does not match".
  EXPECT_EQ(request["verdict"], "ok");
  EXPECT_EQ(request["scheme"], GetParam() ? "https" : "http");
  EXPECT_EQ(request["host"], "zova-logs-test.s3.us-west-2.amazonaws.com");
  EXPECT_EQ(request["key"], kKey);
  // The path is compared in its encoded form, next to the decoded key above: blanks turn into %20,
  // while the slashes, the doubled one included, stay as they are.
  EXPECT_EQ(request["path"],
            "/CORSO%20CAMERA/Success/2024/05/17/14//MAC__v1.2_Success_Zova%20Update_"
            "20240517at140501.log");
  // With this value the signature does not cover the body, so the byte comparison at the end is
  // what vouches for the content.
  EXPECT_EQ(request["headers"]["x-amz-content-sha256"], "UNSIGNED-PAYLOAD");
  // The credential scope names region and service, so a signature made for another region or
  // service would not contain this text.
  EXPECT_THAT(request["headers"]["authorization"].get<std::string>(),
              HasSubstr("/us-west-2/s3/aws4_request"));
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print some 3 MB of random bytes on a
  // mismatch.
  EXPECT_TRUE(FakeAws::ObjectBytes(request) == testing::ReadFile(path));
}

TEST_P(AwsManagerUploadTest, AnEmptyFileIsAnEmptyObject) {
  const std::string path = WriteRandomFile(0);
  ASSERT_TRUE(AwsManager::SendFileToS3(aws.Settings(GetParam()), "zova-logs-test", "empty.log",
                                       path, log.Sink()));
  const auto requests = aws.Requests("s3");
  // An empty file still has to produce one request, of length 0, unlike a missing file, for which
  // nothing is sent.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["verdict"], "ok");
  EXPECT_EQ(requests[0]["length"], 0);
}

// Runs each upload test twice, with names ending in Plain for false and Tls for true.
INSTANTIATE_TEST_SUITE_P(OverTlsAndPlain, AwsManagerUploadTest, ::testing::Bool(),
                         [](const auto& test) { return test.param ? "Tls" : "Plain"; });

TEST_F(AwsManagerTest, TheRecordIsTheJoinedFieldsAsSent) {
  // The cases hold UTF-8 bytes, an empty field in the middle, a pipe inside a field and a record
  // with no fields at all. The first literal of the second case is split because a hex escape
  // takes in all hex digits that follow, so the "e" would become part of \x9f.
  const std::vector<std::vector<std::string>> cases = {
      {"CORSO CAMERA", "FirmwareUpdate", "1.2", "N", "Success"},
      // No quoting or escaping, whatever the fields hold.
      {("Gr\xc3\xbc\xc3\x9f"
        "e"),
       "a \"quoted\" field", "1, 2", "", "back\\slash|pipe"},
      {},
  };
  for (const auto& fields : cases) {
    ASSERT_TRUE(
        AwsManager::InsertRecord(aws.Settings(), fields, "vc-oriane-eventapp-stream", log.Sink()));
  }
  const auto requests = aws.Requests("firehose");
  // One request per record and in call order, which is what lets index i below pair a request with
  // its case.
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_EQ(request["verdict"], "ok");
    EXPECT_EQ(request["host"], "firehose.us-west-2.amazonaws.com");
    EXPECT_EQ(request["stream"], "vc-oriane-eventapp-stream");
    EXPECT_EQ(request["headers"]["x-amz-target"], "Firehose_20150804.PutRecord");
    EXPECT_EQ(request["headers"]["content-type"], "application/x-amz-json-1.1");
    // The expected text comes from JoinRecord, so this pins that the joined record arrives
    // unaltered, not which separator joins it.
    EXPECT_EQ(request["data"], AwsManager::JoinRecord(cases[i]));
  }
}

TEST_F(AwsManagerTest, TheRegionSettingNamesHostAndScope) {
  AwsSettings settings = aws.Settings();
  settings.region = "eu-central-1";
  const std::string path = WriteRandomFile(100);
  // The upload goes first and the record second; the journal indexes below depend on that order.
  ASSERT_TRUE(AwsManager::SendFileToS3(settings, "zova-logs-test", "k", path, log.Sink()));
  ASSERT_TRUE(AwsManager::InsertRecord(settings, {"a"}, "s", log.Sink()));
  const auto journal = aws.Journal();
  ASSERT_EQ(journal.size(), 2u);
  EXPECT_EQ(journal[0]["host"], "zova-logs-test.s3.eu-central-1.amazonaws.com");
  EXPECT_EQ(journal[1]["host"], "firehose.eu-central-1.amazonaws.com");
  for (const auto& request : journal) EXPECT_EQ(request["verdict"], "ok");
}

// Puts both operations behind one signature, so that a table of settings can be run against each
// of them. The service is the name under which the fake's journal files the requests of that call.
struct Call {
  const char* name;
  const char* service;
  std::function<bool(const AwsSettings&, const std::string& file, const UploadLog&)> run;
};

// The upload uses a key with a blank, so its signature has to agree with an encoded path. The
// record call ignores the file it is given.
const Call kCalls[] = {
    {"upload", "s3",
     [](const AwsSettings& s, const std::string& file, const UploadLog& log) {
       return AwsManager::SendFileToS3(s, "zova-logs-test", "a key", file, log);
     }},
    {"record", "firehose",
     [](const AwsSettings& s, const std::string&, const UploadLog& log) {
       return AwsManager::InsertRecord(s, {"a", "b"}, "vc-oriane-eventapp-stream", log);
     }},
};

TEST_F(AwsManagerTest, TheCheckerRefusesAWrongSignature) {
  const std::string file = WriteRandomFile(1000);
  struct Case {
    const char* name;
    std::function<void(AwsSettings&)> change;
    const char* verdict;
  };
  // Both values keep a valid form, so they pass the checks made before sending and it is the fake
  // that refuses them.
  const Case cases[] = {
      {"wrong secret",
       [](AwsSettings& s) { s.secretAccessKey = "zovaTestSecret/0123456789abcdefghijKLMNOQ"; },
       "signature does not match"},
      {"unknown key id", [](AwsSettings& s) { s.accessKeyId = "AKIAZOVATEST00000002"; },
       "unknown access key id"},
  };
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      AwsSettings settings = aws.Settings();
      c.change(settings);
      // The journal keeps growing over the cases, so each call is measured against the count just
      // before it.
      const auto before = aws.Requests(call.service).size();
      EXPECT_FALSE(call.run(settings, file, log.Sink()));
      const auto requests = aws.Requests(call.service);
      // Exactly one more request shows that the call was sent and that the refusal was not
      // retried; it also makes back() the request of this very call.
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back()["verdict"], c.verdict);
    }
  }
  // The same calls with the right secret pass the same check.
  for (const auto& call : kCalls) EXPECT_TRUE(call.run(aws.Settings(), file, log.Sink()));
}

TEST_F(AwsManagerTest, NothingIsSentWithoutCredentialsOrWithUnusableSettings) {
  const std::string file = WriteRandomFile(10);
  struct Case {
    const char* name;
    std::function<void(AwsSettings&)> change;
  };
  // The bad ports lie just outside the valid range of 1 to 65535: 0 below it and 65536 above it.
  const Case cases[] = {
      {"no key id", [](AwsSettings& s) { s.accessKeyId.clear(); }},
      {"no secret", [](AwsSettings& s) { s.secretAccessKey.clear(); }},
      {"nothing set", [](AwsSettings& s) { s = AwsSettings{}; }},
      {"region with a blank", [](AwsSettings& s) { s.region = "us west-2"; }},
      {"region with a dot", [](AwsSettings& s) { s.region = "evil.com/x"; }},
      {"endpoint without port", [](AwsSettings& s) { s.endpoint = "127.0.0.1"; }},
      {"endpoint port 0", [](AwsSettings& s) { s.endpoint = "127.0.0.1:0"; }},
      {"endpoint port too big", [](AwsSettings& s) { s.endpoint = "http://127.0.0.1:65536"; }},
      {"endpoint with a path", [](AwsSettings& s) { s.endpoint = "127.0.0.1/x:80"; }},
      {"endpoint with another scheme", [](AwsSettings& s) { s.endpoint = "ftp://127.0.0.1:21"; }},
  };
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      AwsSettings settings = aws.Settings();
      c.change(settings);
      EXPECT_FALSE(call.run(settings, file, log.Sink()));
    }
  }
  // One check covers all the calls above, as a single request sent by any of them would leave an
  // entry.
  EXPECT_TRUE(aws.Journal().empty());
}

// Values that reach a request line or a header come only from their own alphabets: a line
// break would start a header of its own. Nothing is sent, and the line says which setting is
// wrong without repeating it.
TEST_F(AwsManagerTest, SettingsOutsideTheirAlphabetsAreRefusedUnsent) {
  const std::string file = WriteRandomFile(10);
  struct Case {
    const char* name;
    std::function<void(AwsSettings&)> change;
    const char* line;
  };
  // AWS access key ids have 16 to 128 characters; the two length cases have 15 and 129. The cases
  // with a line break carry a complete header after it, which would reach the service if the value
  // were copied into the request.
  const Case cases[] = {
      {"key id with a header after it",
       [](AwsSettings& s) { s.accessKeyId = "AKIAZOVATEST00000001\r\nX-Injected: evil"; },
       "access key id setting"},
      {"key id with a line feed", [](AwsSettings& s) { s.accessKeyId = "AKIAZOVATEST0000\n0001"; },
       "access key id setting"},
      {"key id in lower case", [](AwsSettings& s) { s.accessKeyId = "akiazovatest00000001"; },
       "access key id setting"},
      {"key id too short", [](AwsSettings& s) { s.accessKeyId = "AKIAZOVATEST001"; },
       "access key id setting"},
      {"key id too long", [](AwsSettings& s) { s.accessKeyId = std::string(129, 'A'); },
       "access key id setting"},
      {"key id with a blank", [](AwsSettings& s) { s.accessKeyId = "AKIAZOVA TEST00000001"; },
       "access key id setting"},
      {"region with a header after it",
       [](AwsSettings& s) { s.region = "us-west-2\r\nX-Injected: evil"; }, "region setting"},
      {"region without a number", [](AwsSettings& s) { s.region = "us-west"; }, "region setting"},
      {"region of one label", [](AwsSettings& s) { s.region = "local"; }, "region setting"},
      {"region with an empty label", [](AwsSettings& s) { s.region = "us--west-2"; },
       "region setting"},
      {"region starting with a digit", [](AwsSettings& s) { s.region = "1us-west-2"; },
       "region setting"},
      {"endpoint with a header after it",
       [](AwsSettings& s) { s.endpoint = "http://127.0.0.1:80\r\nX-Injected: evil"; },
       "endpoint setting"},
      {"endpoint with a blank", [](AwsSettings& s) { s.endpoint = "http://127.0.0.1 :80"; },
       "endpoint setting"},
      {"endpoint with a control character",
       [](AwsSettings& s) { s.endpoint = "http://127.0.0\x01.1:80"; }, "endpoint setting"},
      {"endpoint without a host", [](AwsSettings& s) { s.endpoint = "http://:80"; },
       "endpoint setting"},
  };
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      AwsSettings settings = aws.Settings();
      c.change(settings);
      // A recorder for each call, so that exactly one warning can be demanded regardless of the
      // calls before it.
      testing::LogRecorder caseLog;
      EXPECT_FALSE(call.run(settings, file, caseLog.Sink()));
      const auto warnings = caseLog.Messages(UploadLogLevel::Warning);
      ASSERT_EQ(warnings.size(), 1u);
      EXPECT_THAT(warnings[0], HasSubstr("not sent: the " + std::string(c.line)));
      // Searches the lines of all levels, not only the warning. ZOVATEST occurs in several key ids
      // of the table, so finding it means that a rejected value was repeated in the log.
      for (const auto& [level, message] : caseLog.Lines()) {
        EXPECT_THAT(message, ::testing::Not(HasSubstr("X-Injected")));
        EXPECT_THAT(message, ::testing::Not(HasSubstr("ZOVATEST")));
        EXPECT_THAT(message, ::testing::Not(HasSubstr(settings.secretAccessKey)));
      }
    }
  }
  EXPECT_TRUE(aws.Journal().empty());
  // Region names as AWS gives them are sent (whatever the fake store then makes of them).
  for (const char* region : {"us-west-2", "us-gov-west-1", "eu-central-1", "ap-southeast-4"}) {
    AwsSettings settings = aws.Settings(false);  // the certificate names two regions only
    settings.region = region;
    const auto before = aws.Journal().size();
    AwsManager::InsertRecord(settings, {"a"}, "s", log.Sink());
    // Only the journal is compared: a region name that was wrongly refused would leave the count
    // unchanged.
    EXPECT_EQ(aws.Journal().size(), before + 1) << region;
  }
}

TEST_F(AwsManagerTest, ACaFileIsReadOnlyAsABoundedRegularFileAndNeverBlocks) {
  const std::string file = WriteRandomFile(10);
  const std::string fifo = files.Path() + "/ca.fifo";
  // Opening a FIFO for reading blocks until a writer appears, and none ever does here. The link
  // leads to the same FIFO, so the file type has to be judged after links are followed.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string link = files.Path() + "/ca-link.pem";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  const std::string empty = files.Path() + "/empty.pem";
  testing::WriteFile(empty, "");
  const std::string huge = files.Path() + "/huge.pem";
  testing::WriteFile(huge, "");
  // Makes a sparse file: its size is 300 MiB, far above the 1 MiB allowed, yet it takes up next to
  // no disk space.
  ASSERT_EQ(truncate(huge.c_str(), 300LL * 1024 * 1024), 0);
  const struct {
    std::string path;
    const char* reason;
  } cases[] = {
      {fifo, "a FIFO, not a regular file"},
      {link, "a FIFO, not a regular file"},
      {files.Path(), "a directory, not a regular file"},
      {files.Path() + "/missing.pem", "No such file or directory"},
      {empty, "it is empty"},
      {huge, "larger than the 1048576 bytes allowed"},
  };
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(c.path + ", " + call.name);
      // Asks for TLS, the mode in which a CA file is needed to check the server.
      AwsSettings settings = aws.Settings(true);
      settings.caFile = c.path;
      testing::LogRecorder caseLog;
      // A blocked open would hang here until the test's time runs out.
      EXPECT_FALSE(call.run(settings, file, caseLog.Sink()));
      const auto warnings = caseLog.Messages(UploadLogLevel::Warning);
      ASSERT_EQ(warnings.size(), 1u);
      // The warning has to give both the path and the specific reason, so that a missing file, a
      // directory and an oversized file can be told apart from the log.
      EXPECT_THAT(warnings[0], HasSubstr("the CA file " + c.path + " cannot be used: " + c.reason));
    }
  }
  EXPECT_TRUE(aws.Journal().empty());
}

TEST_F(AwsManagerTest, UnusableBucketsKeysAndFilesAreNotSent) {
  const std::string file = WriteRandomFile(10);
  // The bucket becomes part of the host name, so a slash, a colon or a line break in it could
  // change where the request goes or what it says. The others break S3's naming rules: fewer than
  // 3 characters, capitals, underscores, adjacent dots, a hyphen at either end, the form of an IP
  // address, or a reserved prefix such as xn-- or suffix such as --x-s3.
  for (const char* bucket : {"",
                             "ab",
                             "Upper-Case",
                             "under_score",
                             "a..b",
                             "-lead",
                             "trail-",
                             "has/slash",
                             "has blank",
                             "x.y:1",
                             "zova-logs\r\nX-Injected: evil",
                             "192.168.1.10",
                             "xn--zova-logs",
                             "sthree-logs",
                             "amzn-s3-demo-logs",
                             "zova-logs-s3alias",
                             "zova-logs--ol-s3",
                             "zova.mrap",
                             "zova-logs--x-s3",
                             "zova-logs--table-s3"}) {
    EXPECT_FALSE(AwsManager::SendFileToS3(aws.Settings(), bucket, "k", file, log.Sink())) << bucket;
  }
  EXPECT_FALSE(AwsManager::SendFileToS3(aws.Settings(), "zova-logs-test", "", file, log.Sink()));
  // S3 allows keys of up to 1024 bytes, so this one is a single byte too long.
  EXPECT_FALSE(AwsManager::SendFileToS3(aws.Settings(), "zova-logs-test", std::string(1025, 'k'),
                                        file, log.Sink()));
  EXPECT_FALSE(AwsManager::SendFileToS3(aws.Settings(), "zova-logs-test", "k",
                                        files.Path() + "/missing.log", log.Sink()));
  // On Linux a directory can be opened for reading just like a file, so a check that only looks
  // for a failed open would let this through.
  EXPECT_FALSE(
      AwsManager::SendFileToS3(aws.Settings(), "zova-logs-test", "k", files.Path(), log.Sink()));
  EXPECT_TRUE(aws.Journal().empty());
}

// An HTTP error status still ends in a completed transfer, which libcurl by default reports as
// success, so the calls have to look at the status itself.
TEST_F(AwsManagerTest, ARefusalIsAFailureThoughTheTransferCompleted) {
  const std::string file = WriteRandomFile(10);
  for (const int status : {403, 500, 503}) {
    SCOPED_TRACE(status);
    aws.SetStatus(status, status);
    for (const auto& call : kCalls) EXPECT_FALSE(call.run(aws.Settings(), file, log.Sink()));
  }
  // This verdict shows that the forced status caused the refusals, and not a bad signature.
  for (const auto& request : aws.Journal()) EXPECT_EQ(request["verdict"], "refused by control");
  EXPECT_THAT(log.Messages(UploadLogLevel::Debug), ::testing::Contains(HasSubstr("HTTP 403")));
}

TEST_F(AwsManagerTest, TheServerCertificateIsVerified) {
  const std::string file = WriteRandomFile(10);
  struct Case {
    const char* name;
    std::function<void(AwsSettings&)> change;
    bool accepted;
  };
  // The accepted case is the control: it shows that TLS to the fake works, so the other two fail
  // because of the certificate check and not for some unrelated reason.
  const Case cases[] = {
      {"our CA", [](AwsSettings&) {}, true},
      {"the system's CAs only", [](AwsSettings& s) { s.caFile.clear(); }, false},
      // The certificate names us-west-2 and eu-central-1 hosts only.
      {"a host the certificate does not name", [](AwsSettings& s) { s.region = "ap-south-1"; },
       false},
  };
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      AwsSettings settings = aws.Settings(true);
      c.change(settings);
      const auto before = aws.Journal().size();
      EXPECT_EQ(call.run(settings, file, log.Sink()), c.accepted);
      // A refused peer never sees the request.
      EXPECT_EQ(aws.Journal().size(), before + (c.accepted ? 1 : 0));
    }
  }
}

// A loopback listener that never accepts. With `fillBacklog` its queue is full, so a further
// connection attempt hangs in the handshake; otherwise connections complete and then hear
// nothing.
class DeadEndpoint {
 public:
  explicit DeadEndpoint(bool fillBacklog) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The address is zeroed, so its port is 0 and the kernel picks a free one; getsockname then
    // writes the chosen port back into the address for the lines below.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, fillBacklog ? 0 : 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen on loopback";
    }
    port_ = ntohs(address.sin_port);
    // On Linux a backlog of 0 still leaves room for one completed connection. The filler takes
    // that place and stays open, and as nothing accepts it, the place is not freed.
    if (fillBacklog) {
      filler_ = socket(AF_INET, SOCK_STREAM, 0);
      if (connect(filler_, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ADD_FAILURE() << "cannot fill the backlog";
      }
    }
  }
  ~DeadEndpoint() {
    // The filler stays at -1 when the backlog was not to be filled, and then there is nothing to
    // close.
    if (filler_ >= 0) close(filler_);
    close(listener_);
  }
  DeadEndpoint(const DeadEndpoint&) = delete;
  DeadEndpoint& operator=(const DeadEndpoint&) = delete;
  int Port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

TEST_F(AwsManagerTest, ADeadNetworkFailsWithinTheTimeout) {
  const std::string file = WriteRandomFile(10);
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    bool fillBacklog;
    milliseconds connect;
    milliseconds transfer;
  };
  // Each case trips one of the two limits; the other is far away, beyond the bound below, which
  // leaves a loaded machine room while still telling the short limit from the far one.
  const Case cases[] = {
      {"no answer to the connection", true, milliseconds(300), milliseconds(120'000)},
      {"connected, then silence", false, milliseconds(60'000), milliseconds(300)},
  };
  // Lies between the short limit of 300 ms and the nearer of the far ones, 60 seconds, so a call
  // stopped by the wrong limit fails the upper bound.
  constexpr milliseconds kWellBeforeTheFarLimit{20'000};
  for (const auto& c : cases) {
    for (const auto& call : kCalls) {
      SCOPED_TRACE(std::string(c.name) + ", " + call.name);
      // A new listener for each call, so that connections left over from the previous call cannot
      // change the state of the queue.
      DeadEndpoint dead(c.fillBacklog);
      AwsSettings settings = aws.Settings();
      settings.endpoint = "127.0.0.1:" + std::to_string(dead.Port());
      settings.connectTimeout = c.connect;
      settings.transferTimeout = c.transfer;
      const auto start = std::chrono::steady_clock::now();
      EXPECT_FALSE(call.run(settings, file, log.Sink()));
      const auto elapsed = std::chrono::steady_clock::now() - start;
      // The lower bound shows that the call really waited for its limit and did not fail at once,
      // for instance on a refused connection. 250 ms leaves some slack below the 300 ms set.
      EXPECT_GE(elapsed, milliseconds(250));
      EXPECT_LT(elapsed, kWellBeforeTheFarLimit);
    }
  }
  EXPECT_THAT(log.Messages(UploadLogLevel::Debug), ::testing::Contains(HasSubstr("Timeout")));
}

TEST_F(AwsManagerTest, AClosedPortFails) {
  const std::string file = WriteRandomFile(10);
  int port = 0;
  {
    // The listener is closed at the end of this block, which leaves a port number that was free to
    // bind a moment ago and now has nobody listening on it.
    DeadEndpoint closed(false);
    port = closed.Port();
  }
  AwsSettings settings = aws.Settings();
  settings.endpoint = "127.0.0.1:" + std::to_string(port);
  // Connecting to such a port on loopback is refused straight away, so this covers the failure
  // that involves no timeout.
  for (const auto& call : kCalls) EXPECT_FALSE(call.run(settings, file, log.Sink())) << call.name;
}

}  // namespace
}  // namespace zentrova::analytic
