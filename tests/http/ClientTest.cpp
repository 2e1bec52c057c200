// THttpCli against our scripted loopback server: exact bytes in exact packets.
#include <gtest/gtest.h>

#include "http/HttpProt.h"
#include "net/WSocket.h"
#include "support/NetFixtures.h"
#include "tests/http/ClientTestUtil.h"

namespace {

using namespace wltest;
using TScript = wltest::TScript;

const std::string kOkHello = TScript::Response("HTTP/1.0 200 OK", {"Content-Type: Text/HTML", "Content-Length: 5"}, "hello");

// The plain request the client sends for path with its default properties;
// host carries the port, as the test servers never listen on port 80.
std::string DefaultRequest(const std::string& target, const std::string& host)
{
    return "GET " + target + " HTTP/1.0\r\n"
           "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
           "User-Agent: Mozilla/3.0 (compatible)\r\n"
           "Host: " + host + "\r\n\r\n";
}

TEST(HttpClient, SuccessfulGetEventsRequestAndResult)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream body;
    c.BodyStream = &body;
    c.URL = server.Url("/dir/page.htm");
    c.Get();

    std::vector<std::string> want = {
        "State Starting", "State Resolving", "State Connecting", "State Connected", "SessionConnected",
        "State AwaitingHeader", "RequestHeaderBegin", "Command", "RequestHeaderEnd", "Command",
        "HeaderBegin", "HeaderData", "State ReceivingBody", "HeaderEnd", "DocBegin", "DocData", "DocEnd",
        "State Idle", "RequestDone 1 0"};
    EXPECT_EQ(log.Folded(), want);
    // One OnCommand per request line: the method line, Accept, User-Agent, Host, blank.
    EXPECT_EQ(log.Count("Command"), 5);
    EXPECT_EQ(log.Count("HeaderData"), 3);
    EXPECT_EQ(body.Data(), "hello");
    EXPECT_EQ(log.body, "hello");
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.StatusText(), "OK");
    EXPECT_EQ(c.ContentLength(), 5);
    EXPECT_EQ(c.BodyCount(), 5);
    EXPECT_EQ(c.ContentType(), "text/html");
    EXPECT_EQ(c.DoneError(), 0);
    EXPECT_EQ(c.State(), hsIdle);
    EXPECT_EQ(c.DocumentName(), "page.htm");
    EXPECT_EQ(c.ResolvedAddress(), "127.0.0.1");
    EXPECT_EQ(c.ResponseHeader(), (std::vector<std::string>{"HTTP/1.0 200 OK", "Content-Type: Text/HTML", "Content-Length: 5"}));
    EXPECT_FALSE(c.IsConnected());
    ASSERT_TRUE(server.WaitFinished(0));
    EXPECT_EQ(server.Received(0), DefaultRequest("/dir/page.htm", "127.0.0.1:" + std::to_string(server.Port())));
}

TEST(HttpClient, RequestHeaderLinesInOrder)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    c.URL = server.Url("/a b.gif");
    c.Sender = "me@x.de";
    c.Reference = "http://ref/";
    c.Username = "Aladdin";
    c.Password = "open sesame";
    c.NoCache = true;
    c.ModifiedSince = 34644 + (8 * 3600 + 49 * 60 + 37) / 86400.0;
    c.Cookie = "a=1";
    c.ContentRangeBegin = "100";
    c.ProxyUsername = "ignored"; // no proxy: no Proxy-Authorization
    c.Agent = "Agent\r\nX-Injected: 1";
    c.OnCommand = [](THttpCli&, std::string& s) {
        if (s.rfind("Referer:", 0) == 0)
            s.clear(); // an emptied line leaves just its line end
    };
    c.Get();
    ASSERT_TRUE(server.WaitFinished(0));
    EXPECT_EQ(server.Received(0),
              "GET /a%20b.gif HTTP/1.0\r\n"
              "From: me@x.de\r\n"
              "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*\r\n"
              "\r\n"
              "User-Agent: AgentX-Injected: 1\r\n"
              "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"
              "Pragma: no-cache\r\n"
              "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
              "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n"
              "Cookie: a=1\r\n"
              "Range: bytes=100-\r\n"
              "\r\n");
    EXPECT_EQ(c.ContentRangeBegin, "");
    EXPECT_EQ(c.ContentRangeEnd, "");
}

TEST(HttpClient, UserInformationInUrlHoldsForThatRequestOnly)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    c.Password = "set"; // without a user name no Authorization line is sent
    c.URL = server.Url("/x");
    c.Get();
    ASSERT_TRUE(server.WaitFinished(0));
    EXPECT_EQ(server.Received(0).find("Authorization"), std::string::npos);

    // The next address, of the same server even, carries none of its own:
    // it gets none from the one before.
    c.URL = "http://joe:pw@127.0.0.1:" + std::to_string(server.Port()) + "/x";
    c.Get();
    c.URL = server.Url("/y");
    c.Get();
    EXPECT_EQ(c.Username, "");
    EXPECT_EQ(c.Password, "set");
    ASSERT_TRUE(server.WaitFinished(2));
    EXPECT_NE(server.Received(1).find("Authorization: Basic am9lOnB3\r\n"), std::string::npos);
    EXPECT_EQ(server.Received(2).find("Authorization"), std::string::npos) << server.Received(2);
}

// The same response split into packets of every size reaches the same result.
class HttpClientPackets : public ::testing::TestWithParam<std::size_t> {};

TEST_P(HttpClientPackets, ResponseSplitAnywhere)
{
    const std::string body(3000, 'b');
    std::string response = TScript::Response("HTTP/1.1 200 Fine", {"Content-Length: 3000", "Set-Cookie: s=1"}, body);
    TScriptedServer server(TScript().ReadRequest().Trickle(response, GetParam(), std::chrono::milliseconds(2)));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/p");
    c.Get();
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(c.StatusText(), "Fine");
    EXPECT_EQ(out.Data(), body);
    EXPECT_EQ(c.BodyCount(), 3000);
    EXPECT_EQ(log.Count("Cookie s=1"), 1);
    EXPECT_EQ(log.Count("HeaderBegin"), 1);
    EXPECT_EQ(c.DoneError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Pieces, HttpClientPackets, ::testing::Values(1, 5, 9, 17, 100, 100000));

TEST(HttpClient, StatusLineSplitOverTwoPackets)
{
    TScriptedServer server(TScript().ReadRequest().Send("HTTP/1.0 2").Pause(std::chrono::milliseconds(30)).Send(
        "00 OK\r\nContent-Length: 2\r\n\r\nab"));
    THttpCli c;
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(c.StatusCode(), 200);
    EXPECT_EQ(out.Data(), "ab");
}

TEST(HttpClient, HeaderlessHtmlGoesToTheBodyUnchanged)
{
    const std::string page = "<html>\r\n<body>\r\nno header\r\n";
    TScriptedServer server(TScript().ReadRequest().Send(page).Pause(std::chrono::milliseconds(30)).Send("</body>\r\n"));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(c.StatusCode(), 0);
    EXPECT_EQ(c.ContentType(), "text/html");
    EXPECT_EQ(out.Data(), page + "</body>\r\n");
    EXPECT_EQ(log.Count("HeaderEnd"), 1);
    EXPECT_EQ(log.Count("HeaderData"), 0);
}

TEST(HttpClient, ErrorStatusInOnePacketStillDeliversItsBody)
{
    TScriptedServer server(TScript().ReadRequest().Send(
        TScript::Response("HTTP/1.0 404 Not Found", {"Content-Type: text/html", "Content-Length: 9"}, "not here!")));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/missing.gif");
    try {
        c.Get();
        FAIL() << "no exception";
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 404);
        EXPECT_STREQ(e.what(), "Not Found");
    }
    EXPECT_EQ(out.Data(), "not here!");
    EXPECT_EQ(c.ContentType(), "text/html");
    EXPECT_EQ(c.DoneError(), 0); // the request itself completed
    EXPECT_EQ(log.events.back(), "RequestDone 1 0");
    EXPECT_EQ(c.State(), hsIdle);
}

TEST(HttpClient, CloseWithoutAnyByteIsAnEmptySuccess)
{
    TScriptedServer server(TScript().ReadRequest());
    THttpCli c;
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(c.StatusCode(), 0);
    EXPECT_EQ(c.ContentLength(), -1);
    EXPECT_EQ(out.Size(), 0);
    EXPECT_EQ(c.DoneError(), 0);
}

TEST(HttpClient, BodyWithoutLengthEndsAtCloseAndLongerBodyIsKept)
{
    TScriptedServer server({TScript().ReadRequest().Send("HTTP/1.0 200 OK\r\n\r\n").Pause(std::chrono::milliseconds(20)).Send("abc"),
                            TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {"Content-Length: 2"}, "abcd"))});
    THttpCli c;
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(out.Data(), "abc");
    out.Clear();
    c.Get();
    EXPECT_EQ(out.Data(), "abcd");
    EXPECT_EQ(c.ContentLength(), 2);
    EXPECT_EQ(c.DoneError(), 0);
}

TEST(HttpClient, TruncatedBodyIsAFailure)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {"Content-Length: 10"}, "short")));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrTruncated);
    EXPECT_EQ(c.StatusCode(), 404);
    EXPECT_EQ(out.Data(), "short"); // what arrived is still in the stream
    EXPECT_EQ(log.events.back(), "RequestDone 1 " + std::to_string(httpErrTruncated));
}

TEST(HttpClient, LengthsBeyondTwoGigabytesAreKept)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {"Content-Length: 5000000000"}, "x")));
    THttpCli c;
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.ContentLength(), 5000000000LL);
    EXPECT_EQ(c.DoneError(), httpErrTruncated);
}

TEST(HttpClient, ResetInTheMiddleOfTheBodyIsAFailure)
{
    TScriptedServer server(TScript()
                               .ReadRequest()
                               .Send("HTTP/1.0 200 OK\r\n\r\n" + std::string(1000, 'x'))
                               .Pause(std::chrono::milliseconds(30))
                               .Reset());
    THttpCli c;
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), WSAECONNRESET);
    EXPECT_EQ(c.StatusText(), "Connection reset by peer (Error #10054)");
    EXPECT_EQ(c.State(), hsIdle);
}

TEST(HttpClient, HostileHeadersEndTheRequestAndTheNextOneWorks)
{
    struct TCase {
        std::string response;
        std::uint16_t doneError;
    };
    const std::vector<TCase> cases = {
        {"HTTP/1.0 200 OK\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", httpErrLineTooLong},
        {std::string(9000, 'z'), httpErrLineTooLong},
        {"HTTP/1.0 2x0 OK\r\n\r\n", httpErrBadNumber},
        {"HTTP/1.0 \r\n\r\n", httpErrBadNumber},
        {"HTTP/1.0 200 OK\r\nContent-Length: 12abc\r\n\r\n", httpErrBadNumber},
        {"HTTP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n", httpErrBadNumber},
        {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999999\r\n\r\n", httpErrBadNumber},
    };
    for (const TCase& tc : cases) {
        // The server keeps the connection open: the client must end it itself.
        TScriptedServer server({TScript().ReadRequest().Send(tc.response).Hold(), TScript().ReadRequest().Send(kOkHello)});
        THttpCli c;
        TMemoryStream out;
        c.BodyStream = &out;
        c.URL = server.Url("/");
        EXPECT_EQ(GetCode(c), 404) << tc.response.substr(0, 40);
        EXPECT_EQ(c.DoneError(), tc.doneError) << tc.response.substr(0, 40);
        EXPECT_FALSE(c.StatusText().empty());
        EXPECT_TRUE(server.WaitFinished(0)) << "connection left open";
        c.Get();
        EXPECT_EQ(out.Data(), "hello");
    }
}

TEST(HttpClient, TwoLocationHeadersApplyInTurn)
{
    TScriptedServer server({TScript().ReadRequest().Send(TScript::Response(
                                "HTTP/1.0 302 Found", {"Location: /first/a.htm", "Location: second.htm", "Content-Length: 4"}, "gone")),
                            TScript().ReadRequest().Send(kOkHello)});
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    TMemoryStream out;
    c.BodyStream = &out;
    c.URL = server.Url("/start.htm");
    c.Get();
    EXPECT_EQ(out.Data(), "hello"); // the relocating body is never delivered
    EXPECT_EQ(log.Count("LocationChange"), 1);
    EXPECT_EQ(log.Count("DocBegin"), 1);
    EXPECT_EQ(c.Location(), "http://127.0.0.1/second.htm");
    ASSERT_TRUE(server.WaitFinished(1));
    std::string second = server.Received(1);
    EXPECT_EQ(second.substr(0, second.find("\r\n")), "GET http://127.0.0.1/second.htm HTTP/1.0");
    EXPECT_EQ(c.ResponseHeader().size(), 7u); // both responses' lines
    EXPECT_EQ(c.StatusCode(), 200);
}

TEST(HttpClient, LocationFollowedBelow400Only)
{
    TScriptedServer server({TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {"Location: /next"}, "x")),
                            TScript().ReadRequest().Send(kOkHello)});
    THttpCli c;
    c.URL = server.Url("/");
    c.Get();
    ASSERT_TRUE(server.WaitFinished(1));
    EXPECT_EQ(server.Received(1), DefaultRequest("/next", "127.0.0.1:" + std::to_string(server.Port())));

    TScriptedServer server2(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 404 No", {"Location: /next"}, "")));
    c.URL = server2.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(server2.Connections(), 1);
}

TEST(HttpClient, RedirectLoopEndsAfterTwentyRelocations)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 301 Moved", {"Location: /loop"}, "")));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    c.URL = server.Url("/loop");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrTooManyRelocations);
    EXPECT_EQ(c.StatusText(), "Zu viele Umleitungen");
    EXPECT_EQ(log.Count("LocationChange"), THttpCli::kMaxRelocations);
    EXPECT_EQ(server.Connections(), THttpCli::kMaxRelocations + 1);
    EXPECT_EQ(c.State(), hsIdle);
}

// The memo shows "HTTP Fehler: " with the code; a code of the client's own
// means nothing to a user without its text.
TEST(HttpClient, EveryFailureCodeOfTheClientsOwnHasAMemoText)
{
    for (std::uint16_t code = httpErrBadNumber; code <= httpErrTlsStream; ++code) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(HttpDoneErrorText(code).empty());
    }
    EXPECT_EQ(HttpDoneErrorText(httpErrTooManyRelocations), "Zu viele Umleitungen");
    // The codes of the original texts and socket errors keep the bare number.
    EXPECT_EQ(HttpDoneErrorText(httpErrAborted), "");
    EXPECT_EQ(HttpDoneErrorText(10061), "");
}

TEST(HttpClient, AbortBetweenRelocationAndNewLookupEndsTheRequest)
{
    TScriptedServer server({TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 302 Found", {"Location: /next"}, "")),
                            TScript().ReadRequest().Send(kOkHello)});
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    c.OnLocationChange = [](THttpCli& s) { s.Abort(); };
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrAborted);
    EXPECT_EQ(log.Count("RequestDone 1 3"), 1);
    EXPECT_EQ(log.Count("State Resolving"), 1); // no lookup after the Abort

    // The next request, on the socket's own pump, gets the second answer.
    c.OnLocationChange = nullptr;
    c.SetMultiThreaded(true);
    TMemoryStream out;
    c.BodyStream = &out;
    c.Get();
    EXPECT_EQ(out.Data(), "hello");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(log.Count("RequestDone 1 0"), 1);
}

TEST(HttpClient, ExeServedAsHtmlGetsHtmName)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {"Content-Type: text/html"}, "<p>")));
    THttpCli c;
    c.URL = server.Url("/dl/Setup.EXE?v=2");
    c.Get();
    EXPECT_EQ(c.DocumentName(), "Setup.htm");
}

TEST(HttpClient, ResponseFieldsForRangesAuthAndHeaders)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response(
        "HTTP/1.0 206 Partial",
        {"Content-Range: bytes 10-19/100", "Accept-Ranges: bytes", "WWW-Authenticate: Basic realm=\"x\"", "NoColonLine",
         "Content-Length:      3"},
        "abc")));
    THttpCli c;
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(c.ContentRangeBegin, "10");
    EXPECT_EQ(c.ContentRangeEnd, "19");
    EXPECT_EQ(c.AcceptRanges(), "bytes");
    EXPECT_EQ(c.AuthChallenges(), std::vector<std::string>{"Basic realm=\"x\""});
    EXPECT_EQ(c.ContentLength(), 3);
}

TEST(HttpClient, AbortFromHandlers)
{
    for (const char* where : {"HeaderData", "DocData"}) {
        TScriptedServer server({TScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc").Hold(),
                                TScript().ReadRequest().Send(kOkHello)});
        THttpCli c;
        TEventLog log;
        log.Attach(c);
        std::string w = where;
        if (w == "HeaderData")
            c.OnHeaderData = [](THttpCli& s) { s.Abort(); };
        else
            c.OnDocData = [](THttpCli& s, const char*, int) { s.Abort(); };
        c.URL = server.Url("/");
        EXPECT_EQ(GetCode(c), 404) << where;
        EXPECT_EQ(c.DoneError(), httpErrAborted);
        EXPECT_EQ(c.StatusText(), "Connection aborted on request");
        EXPECT_EQ(log.Count("RequestDone 1 3"), 1) << where;
        EXPECT_TRUE(server.WaitFinished(0)) << where;
        // Abort again while idle: nothing happens.
        std::size_t n = log.events.size();
        c.Abort();
        EXPECT_EQ(log.events.size(), n);
        c.OnHeaderData = nullptr;
        c.OnDocData = nullptr;
        TMemoryStream out;
        c.BodyStream = &out;
        c.Get();
        EXPECT_EQ(out.Data(), "hello");
    }
}

TEST(HttpClient, AbortAServerThatNeverAnswers)
{
    TScriptedServer server(TScript().ReadRequest().Hold());
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    c.URL = server.Url("/");
    TWhen abort([&] { return server.WaitAccepted(1); }, [&] { c.Abort(); });
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrAborted);
    EXPECT_EQ(log.events.back(), "RequestDone 1 3");
    EXPECT_TRUE(server.WaitFinished(0));
}

TEST(HttpClient, AbortDuringLookup)
{
    for (bool inHandler : {true, false}) {
        THttpCli c;
        TEventLog log;
        log.Attach(c);
        TNoticeSink later;
        c.URL = "http://localhost:9/";
        auto prev = c.OnStateChange;
        c.OnStateChange = [&](THttpCli& s) {
            prev(s);
            if (s.State() != hsResolving)
                return;
            if (inHandler)
                s.Abort();
            else
                later.Post([&] { s.Abort(); }); // runs while the lookup is under way
        };
        EXPECT_EQ(GetCode(c), 404);
        EXPECT_EQ(c.DoneError(), httpErrAborted);
        EXPECT_EQ(c.StatusText(), "Connection aborted on request");
        EXPECT_EQ(log.Count("RequestDone 1 3"), 1);
        EXPECT_EQ(log.Count("State Connecting"), 0);
        EXPECT_EQ(c.State(), hsIdle);
    }
}

TEST(HttpClient, ConnectionRefusedAndUnknownHost)
{
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    c.URL = "http://127.0.0.1:" + std::to_string(FreePort()) + "/";
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), WSAECONNREFUSED);
    EXPECT_EQ(c.StatusText(), "Connection refused (Error #10061)");
    EXPECT_EQ(log.events.back(), "RequestDone 1 10061");
    EXPECT_EQ(log.Count("RequestDone 1 10061"), 1);

    c.URL = "http://127.0.0.1:no-such-service/";
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), WSAEINVAL);
    EXPECT_EQ(c.StatusText().rfind("can't connect: ", 0), 0u) << c.StatusText();
    EXPECT_EQ(c.State(), hsIdle);

    c.URL = "http://no-such-host.invalid/";
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_GE(c.DoneError(), 11001);
    EXPECT_LE(c.DoneError(), 11004);
    EXPECT_EQ(c.StatusText(), "can't resolve hostname to IP address");
    EXPECT_EQ(c.State(), hsIdle);
}

TEST(HttpClient, UrlWithoutHostRaisesTheLookupErrorAndLeavesTheClientReady)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    c.URL = "/just/a/path";
    EXPECT_THROW(c.Get(), ESocketException);
    EXPECT_EQ(c.State(), hsIdle);
    c.URL = server.Url("/");
    TMemoryStream out;
    c.BodyStream = &out;
    c.Get();
    EXPECT_EQ(out.Data(), "hello");
}

TEST(HttpClient, BusyAndNothingToPost)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    int busyCode = 0;
    c.OnHeaderBegin = [&](THttpCli& s) {
        try {
            s.Get();
        } catch (const EHttpException& e) {
            busyCode = e.ErrorCode;
            EXPECT_STREQ(e.what(), "HTTP component is busy");
        }
    };
    c.URL = server.Url("/");
    c.Get();
    EXPECT_EQ(busyCode, 1);
    try {
        c.Post();
        FAIL();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.ErrorCode, 2);
        EXPECT_STREQ(e.what(), "HTTP component has nothing to post");
    }
    EXPECT_EQ(c.State(), hsIdle);
}

TEST(HttpClient, PostSendsItsBodyAndHeadHasNone)
{
    const std::string data(20000, 'p');
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {}, "done")));
    THttpCli c;
    int sendBegin = 0, sendEnd = 0;
    c.OnSendBegin = [&](THttpCli&) { ++sendBegin; };
    c.OnSendEnd = [&](THttpCli&) { ++sendEnd; };
    TMemoryStream post;
    post.Write(data.data(), data.size());
    c.PostStream = &post;
    c.URL = server.Url("/form");
    c.Post();
    ASSERT_TRUE(server.WaitFinished(0));
    std::string got = server.Received(0);
    EXPECT_EQ(got.substr(0, 26), "POST /form HTTP/1.0\r\nAccep");
    EXPECT_NE(got.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
    EXPECT_NE(got.find("Content-Length: 20000\r\n"), std::string::npos);
    EXPECT_EQ(got.substr(got.find("\r\n\r\n") + 4), data);
    EXPECT_EQ(c.PostedCount(), 20000);
    EXPECT_EQ(sendBegin, 1);
    EXPECT_EQ(sendEnd, 1);
    EXPECT_EQ(c.RequestType(), rqPost);

    TScriptedServer server2(TScript().ReadRequest().Send("HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n"));
    c.URL = server2.Url("/h");
    c.Head(); // a HEAD answer announces a length it does not carry
    ASSERT_TRUE(server2.WaitFinished(0));
    EXPECT_EQ(server2.Received(0).substr(0, 17), "HEAD /h HTTP/1.0\r");
    EXPECT_EQ(c.DoneError(), 0);
}

TEST(HttpClient, RefusedBodyStreamFailsTheRequest)
{
    TScriptedServer server(TScript().ReadRequest().Send(TScript::Response("HTTP/1.0 200 OK", {}, std::string(100, 'x'))));
    THttpCli c;
    TMemoryStream small(10);
    c.BodyStream = &small;
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrBodyWrite);
}

TEST(HttpClient, ThroughAProxyTheTargetIsAbsolute)
{
    TScriptedServer proxy(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    c.URL = "http://www.example.com:8080/pics/a.gif";
    c.Proxy = "127.0.0.1";
    c.ProxyPort = std::to_string(proxy.Port());
    c.ProxyUsername = "pu";
    c.ProxyPassword = "pp";
    c.Get();
    ASSERT_TRUE(proxy.WaitFinished(0));
    std::string got = proxy.Received(0);
    EXPECT_EQ(got.substr(0, got.find("\r\n")), "GET http://www.example.com:8080/pics/a.gif HTTP/1.0");
    EXPECT_NE(got.find("\r\nHost: www.example.com:8080\r\n"), std::string::npos);
    EXPECT_NE(got.find("\r\nProxy-Authorization: Basic cHU6cHA=\r\n"), std::string::npos);
    EXPECT_EQ(c.DocumentName(), "a.gif");
}

TEST(HttpClient, NoDescriptorLeakOverManyRequests)
{
    TScriptedServer server(TScript().ReadRequest().Send(kOkHello));
    THttpCli c;
    c.URL = server.Url("/");
    c.Get();
    // The server thread's own descriptors count too: let it finish each connection first.
    ASSERT_TRUE(server.WaitFinished(0));
    int before = OpenDescriptorCount();
    for (int i = 0; i < 500; ++i)
        c.Get();
    ASSERT_TRUE(server.WaitFinished(500));
    EXPECT_EQ(OpenDescriptorCount(), before);
}

// Abort from the handler of each state change: the request ends as aborted,
// nothing of it goes on afterwards, and the next request works.
TEST(HttpClient, AbortFromEveryStateChange)
{
    for (THttpCliState at : {hsStarting, hsResolving, hsConnecting, hsConnected, hsAwaitingHeader, hsReceivingBody}) {
        TScriptedServer server({TScript().ReadRequest().Send(kOkHello), TScript().ReadRequest().Send(kOkHello)});
        THttpCli c;
        TEventLog log;
        log.Attach(c);
        auto record = c.OnStateChange;
        bool armed = true;
        c.OnStateChange = [&](THttpCli& s) {
            record(s);
            if (armed && s.State() == at) {
                armed = false;
                s.Abort();
            }
        };
        TMemoryStream out;
        c.BodyStream = &out;
        c.URL = server.Url("/");
        EXPECT_EQ(GetCode(c), 404) << StateName(at);
        EXPECT_EQ(c.DoneError(), httpErrAborted) << StateName(at);
        EXPECT_EQ(c.StatusText(), "Connection aborted on request") << StateName(at);
        EXPECT_EQ(log.Count("RequestDone 1 3"), 1) << StateName(at);
        EXPECT_EQ(log.events.back(), "RequestDone 1 3") << StateName(at);
        EXPECT_EQ(c.State(), hsIdle) << StateName(at);
        EXPECT_FALSE(c.IsConnected()) << StateName(at);
        EXPECT_EQ(c.Socket().State(), wsClosed) << StateName(at);
        // Nothing of the aborted request runs later, inside the next one.
        log.events.clear();
        out.Clear();
        c.Get();
        EXPECT_EQ(out.Data(), "hello") << StateName(at);
        EXPECT_EQ(log.Count("State Resolving"), 1) << StateName(at);
        EXPECT_EQ(log.events.back(), "RequestDone 1 0") << StateName(at);
    }
}

TEST(HttpClient, AbortFromOtherHandlers)
{
    using TSetter = std::function<void(THttpCli&)>;
    const std::vector<std::pair<const char*, TSetter>> cases = {
        {"SessionConnected", [](THttpCli& c) { c.OnSessionConnected = [](THttpCli& s) { s.Abort(); }; }},
        {"RequestHeaderBegin", [](THttpCli& c) { c.OnRequestHeaderBegin = [](THttpCli& s) { s.Abort(); }; }},
        {"RequestHeaderEnd", [](THttpCli& c) { c.OnRequestHeaderEnd = [](THttpCli& s) { s.Abort(); }; }},
        {"HeaderBegin", [](THttpCli& c) { c.OnHeaderBegin = [](THttpCli& s) { s.Abort(); }; }},
        {"HeaderEnd", [](THttpCli& c) { c.OnHeaderEnd = [](THttpCli& s) { s.Abort(); }; }},
        {"DocBegin", [](THttpCli& c) { c.OnDocBegin = [](THttpCli& s) { s.Abort(); }; }},
    };
    for (const auto& [name, set] : cases) {
        for (const std::string& first : {kOkHello, std::string("<HTML>\r\nhello")}) {
            TScriptedServer server({TScript().ReadRequest().Send(first), TScript().ReadRequest().Send(kOkHello)});
            THttpCli c;
            int done = 0;
            c.OnRequestDone = [&](THttpCli&, THttpRequest, std::uint16_t e) {
                ++done;
                EXPECT_EQ(e, httpErrAborted) << name;
            };
            set(c);
            c.URL = server.Url("/");
            EXPECT_EQ(GetCode(c), 404) << name;
            EXPECT_EQ(done, 1) << name;
            EXPECT_EQ(c.State(), hsIdle) << name;
            EXPECT_EQ(c.Socket().State(), wsClosed) << name;

            THttpCli fresh; // the aborted client's handlers would abort again
            TMemoryStream out;
            fresh.BodyStream = &out;
            fresh.URL = server.Url("/");
            fresh.Get();
            EXPECT_EQ(out.Data(), "hello") << name;
        }
    }
}

// An error status closes the connection before its body is handled: the body
// of that packet still arrives, but no later close ends a document.
TEST(HttpClient, AbortInTheBodyOfAnErrorResponseFiresNoDocEnd)
{
    TScriptedServer server(TScript().ReadRequest().Send(
        TScript::Response("HTTP/1.0 404 Not Found", {"Content-Length: 4"}, "gone")));
    THttpCli c;
    TEventLog log;
    log.Attach(c);
    c.OnDocData = [](THttpCli& s, const char*, int) { s.Abort(); };
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrAborted);
    EXPECT_EQ(log.Count("DocEnd"), 0);
    EXPECT_EQ(log.Count("RequestDone 1 3"), 1);
    EXPECT_EQ(c.State(), hsIdle);
}

// Header lines are all kept: a server that sends them without end is cut off
// instead of filling memory, and the client is ready again afterwards.
TEST(HttpClient, EndlessHeaderIsCutOff)
{
    std::string many = "HTTP/1.0 200 OK\r\n";
    for (int i = 0; i < 20000; ++i)
        many += "X-A: b\r\n";
    TScriptedServer server({TScript().ReadRequest().Send(many), TScript().ReadRequest().Send(kOkHello)});
    THttpCli c;
    c.URL = server.Url("/");
    EXPECT_EQ(GetCode(c), 404);
    EXPECT_EQ(c.DoneError(), httpErrHeaderTooLarge);
    EXPECT_LT(c.ResponseHeader().size(), 20000u);
    EXPECT_EQ(c.State(), hsIdle);
    TMemoryStream out;
    c.BodyStream = &out;
    c.Get();
    EXPECT_EQ(out.Data(), "hello");
}

}  // namespace
