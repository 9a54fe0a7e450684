#include "net/http_cli.h"
#include "net_test_support.h"

#include <gtest/gtest.h>
#include <map>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using nettest::drainEvents;
using nettest::LoopbackServer;
using nettest::Reply;
using nettest::waitUntil;

namespace {

const std::string kDefaultAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const std::string kDefaultAgent = "User-Agent: Mozilla/3.0 (compatible)";

Reply ok(const std::string& body)
{
    return {"HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n" + body, false};
}

// Counts what a client reports, the way a caller sees it.
struct Recorder {
    explicit Recorder(THttpCli& c) : client(c)
    {
        c.OnRequestDone = [this](THttpCli* sender, THttpRequest kind, uint16_t e) {
            ++done;
            lastKind = kind;
            error = e;
            stateAtDone = sender->State();
            doneInsideCall = doneInsideCall || inCall;
        };
        c.OnDocBegin = [this](THttpCli*) { ++docBegin; };
        c.OnDocEnd = [this](THttpCli*) { ++docEnd; };
        c.OnDocData = [this](THttpCli*, const char* d, int n) { body.append(d, n); };
        c.OnLocationChange = [this](THttpCli*) { ++locationChanges; };
        c.OnCommand = [this](THttpCli*, const std::string& line) { commands.push_back(line); };
        c.OnSendData = [this](THttpCli*, const char*, int n) { sendChunks.push_back(n); };
        c.OnSendEnd = [this](THttpCli*) { ++sendEnd; };
    }
    // Starts a request the way the caller does and checks that completion
    // never happens inside the call.
    void start(const std::function<void()>& call)
    {
        inCall = true;
        call();
        inCall = false;
    }
    bool waitDone(int timeoutMs = 10000)
    {
        const bool ok = waitUntil([this] { return done > 0; }, timeoutMs);
        drainEvents();
        return ok;
    }

    THttpCli& client;
    int done = 0;
    THttpRequest lastKind = rqNone;
    int error = -1;
    THttpClientState stateAtDone = hsAborting;
    bool inCall = false;
    bool doneInsideCall = false;
    int docBegin = 0, docEnd = 0, locationChanges = 0, sendEnd = 0;
    std::string body;
    std::vector<std::string> commands;
    std::vector<int> sendChunks;
};

TEST(HttpCli, DefaultGetSendsFiveLinesAndPortOnlyInTheAddress)
{
    LoopbackServer server([](const std::string&, int) { return ok("<p>hi</p>"); });
    THttpCli http;
    Recorder r(http);
    http.setURL(server.url("/dir/page.html"));
    r.start([&] { http.GetAsync(); });
    EXPECT_EQ(http.State(), hsDnsLookupDone);
    ASSERT_TRUE(r.waitDone());
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0], "GET /dir/page.html HTTP/1.0\r\n" + kDefaultAccept + "\r\n" +
                                        kDefaultAgent + "\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(r.done, 1);
    EXPECT_FALSE(r.doneInsideCall);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.lastKind, rqGet);
    EXPECT_EQ(r.stateAtDone, hsReady);
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.ReasonPhrase(), "OK");
    EXPECT_EQ(http.ContentType(), "text/html");
    EXPECT_EQ(http.DocName(), "page.html");
    EXPECT_EQ(r.body, "<p>hi</p>");
    EXPECT_EQ(r.docBegin, 1);
    EXPECT_EQ(r.docEnd, 1);
    EXPECT_EQ(r.commands.size(), 4u);
}

TEST(HttpCli, PostSendsHeaderAndBodyInChunks)
{
    LoopbackServer server([](const std::string&, int) { return ok("thanks"); });
    const std::string body = "url=http%3A%2F%2Fx&email=a%40b";
    // A small body and one that needs several chunks of 8193 bytes.
    for (const std::string& data : {body, std::string(3 * 8193 + 100, 'z')}) {
        THttpCli http;
        Recorder r(http);
        QBuffer stream;
        stream.setData(data.data(), static_cast<int>(data.size()));
        stream.open(QIODevice::ReadOnly);
        http.setSendStream(&stream);
        http.setURL(server.url("/add.cgi"));
        r.start([&] { http.PostAsync(); });
        ASSERT_TRUE(r.waitDone());
        EXPECT_EQ(r.error, 0);
        EXPECT_EQ(r.lastKind, rqPost);
        EXPECT_EQ(server.requests().back(),
                  "POST /add.cgi HTTP/1.0\r\n" + kDefaultAccept +
                      "\r\nContent-Type: application/x-www-form-urlencoded\r\n" + kDefaultAgent +
                      "\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(data.size()) +
                      "\r\n\r\n" + data);
        EXPECT_EQ(http.SentCount(), static_cast<int>(data.size()));
        EXPECT_EQ(r.sendEnd, 1);
        for (size_t i = 0; i + 1 < r.sendChunks.size(); ++i)
            EXPECT_EQ(r.sendChunks[i], 8193);
        EXPECT_EQ(r.body, "thanks");
    }
}

TEST(HttpCli, CredentialsInTheUrlStaySet)
{
    LoopbackServer server([](const std::string&, int) { return ok(""); });
    THttpCli http;
    Recorder r(http);
    http.setURL("http://joe:secret@127.0.0.1:" + std::to_string(server.port()) + "/private");
    http.GetAsync();
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(http.Username(), "joe");
    EXPECT_EQ(http.Password(), "secret");
    http.setURL(server.url("/again"));
    r.done = 0;
    http.GetAsync();
    ASSERT_TRUE(r.waitDone());
    for (const std::string& request : server.requests())
        EXPECT_NE(request.find("\r\nAuthorization: Basic am9lOnNlY3JldA==\r\n"), std::string::npos);
}

TEST(HttpCli, RelocationByPathAndByAbsoluteUrl)
{
    LoopbackServer target([](const std::string&, int) { return ok("final page"); });
    const std::string absolute = target.url("/moved.html");
    LoopbackServer origin([&](const std::string& request, int) {
        if (request.rfind("GET /start ", 0) == 0)
            return Reply{"HTTP/1.0 302 Found\r\nLocation: /second\r\n\r\nredirect body", false};
        return Reply{"HTTP/1.0 301 Moved\r\nLocation: " + absolute + "\r\n\r\n", false};
    });
    THttpCli http;
    Recorder r(http);
    http.setURL(origin.url("/start"));
    http.GetAsync();
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(r.locationChanges, 2);
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(r.body, "final page");
    EXPECT_EQ(http.Location(), "/moved.html");
    ASSERT_EQ(origin.requests().size(), 2u);
    EXPECT_EQ(origin.requests()[1].rfind("GET /second HTTP/1.0\r\n", 0), 0u);
    ASSERT_EQ(target.requests().size(), 1u);
    EXPECT_EQ(target.requests()[0].rfind("GET /moved.html HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpCli, RedirectLoopEndsAfterTwentyRelocations)
{
    LoopbackServer server([](const std::string&, int) {
        return Reply{"HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n", false};
    });
    THttpCli http;
    Recorder r(http);
    http.setURL(server.url("/loop"));
    http.GetAsync();
    ASSERT_TRUE(r.waitDone(20000));
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(http.StatusCode(), 302);
    EXPECT_EQ(r.locationChanges, THttpCli::kMaxRelocations);
    EXPECT_EQ(server.connections(), THttpCli::kMaxRelocations + 1);
    EXPECT_EQ(http.State(), hsReady);
}

TEST(HttpCli, ResponsesOfEveryShape)
{
    struct Case {
        std::string name, response;
        int status;
        std::string reason, body, contentType;
        int docBegin;
        int error = 0;
    };
    const Case cases[] = {
        {"not found", "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n", 404, "Not Found",
         "", "text/html", 0},
        {"no header", "<html>\r\n<body>x</body>\r\n</html>\r\n", 0, "",
         "<html>\r\n<body>x</body>\r\n</html>\r\n", "text/html", 1},
        {"no header, last line without end", "<HTML><body>x</body>\r\n</HTML>", 0, "",
         "<HTML><body>x</body>\r\n</HTML>", "text/html", 1},
        {"one header-less line without end", "<html>only", 0, "", "<html>only", "text/html", 1},
        {"non-numeric status", "HTTP/1.0 2x0 Odd\r\nContent-Type: Text/Plain\r\n\r\nstill here", 0,
         "Odd", "still here", "text/plain", 1},
        {"bare LF", "HTTP/1.1 200 OK\nContent-Length: 3\n\nabc", 200, "OK", "abc", "", 1},
        {"more than Content-Length", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nabcdef", 200,
         "OK", "ab", "", 1},
        {"404 keeps its body", "HTTP/1.0 404 Not Found\r\n\r\nkey not valid", 404, "Not Found",
         "key not valid", "", 1},
        {"line too long", std::string(10000, 'x'), 404, "HTTP line too long", "", "", 0, 10040}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](const std::string&, int) { return Reply{c.response, false}; });
        THttpCli http;
        Recorder r(http);
        http.setURL(server.url("/x"));
        http.GetAsync();
        ASSERT_TRUE(r.waitDone());
        EXPECT_EQ(r.done, 1);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(http.StatusCode(), c.status);
        EXPECT_EQ(http.ReasonPhrase(), c.reason);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(http.ContentType(), c.contentType);
        EXPECT_EQ(r.docBegin, c.docBegin);
    }
}

TEST(HttpCli, LocalFailuresCompleteWithTheirCodes)
{
    struct Case {
        std::string name, url;
        int error;
        std::string reason;
    };
    const Case cases[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(nettest::unusedPort()) + "/", 10061,
         "Connection refused (Error #10061)"},
        {"unresolvable", "http://" + std::string(70, 'a') + ".example/", 11001,
         "can't resolve hostname to IP address"},
        {"no host", "http:///nohost", 10022, "can't resolve hostname to IP address"},
        {"empty url", "", 10022, "can't resolve hostname to IP address"},
        {"bad port", "http://127.0.0.1:xyz/", 10022,
         "can't connect: Invalid argument (Error #10022)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli http;
        Recorder r(http);
        http.setURL(c.url);
        r.start([&] { http.GetAsync(); });
        ASSERT_TRUE(r.waitDone());
        EXPECT_FALSE(r.doneInsideCall);
        EXPECT_EQ(r.done, 1);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(http.StatusCode(), 404);
        EXPECT_EQ(http.ReasonPhrase(), c.reason);
        EXPECT_EQ(http.State(), hsReady);
    }
}

TEST(HttpCli, AbortInEveryStateCompletesOnce)
{
    LoopbackServer silent([](const std::string&, int) { return Reply{"", true}; });
    LoopbackServer partial([](const std::string&, int) {
        return Reply{"HTTP/1.0 200 OK\r\n\r\nfirst part", true};
    });
    struct Case {
        std::string name, url;
        std::function<bool(THttpCli&, Recorder&)> ready;
    };
    const Case cases[] = {
        {"lookup", "http://localhost:1/",
         [](THttpCli& h, Recorder&) { return h.State() == hsDnsLookup; }},
        {"connecting", silent.url("/"),
         [](THttpCli& h, Recorder&) { return h.State() == hsDnsLookupDone; }},
        {"waiting header", silent.url("/"),
         [](THttpCli& h, Recorder&) { return h.State() == hsWaitingHeader; }},
        {"waiting body", partial.url("/"), [](THttpCli&, Recorder& r) { return r.docBegin > 0; }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THttpCli http;
        Recorder r(http);
        http.setURL(c.url);
        http.GetAsync();
        ASSERT_TRUE(waitUntil([&] { return c.ready(http, r); }));
        http.Abort();
        EXPECT_EQ(http.State(), hsReady);
        EXPECT_EQ(r.done, 0);
        ASSERT_TRUE(r.waitDone());
        waitUntil([] { return false; }, 100);
        EXPECT_EQ(r.done, 1);
        EXPECT_EQ(r.error, 3);
        EXPECT_EQ(http.StatusCode(), 404);
        EXPECT_EQ(http.ReasonPhrase(), "Connection aborted on request");
    }
    THttpCli idle;
    Recorder r(idle);
    idle.Abort();
    drainEvents();
    EXPECT_EQ(r.done, 0);
}

TEST(HttpCli, RelocatedPostSendsItsBodyAgainAndHeadAsksHeadersOnly)
{
    LoopbackServer server([](const std::string& request, int) {
        if (request.rfind("POST /form ", 0) == 0)
            return Reply{"HTTP/1.0 302 Found\r\nLocation: /done\r\n\r\n", false};
        return ok("");
    });
    const std::string body = "name=joe";
    THttpCli http;
    Recorder r(http);
    QBuffer stream;
    stream.setData(body.data(), static_cast<int>(body.size()));
    stream.open(QIODevice::ReadOnly);
    http.setSendStream(&stream);
    http.setURL(server.url("/form"));
    http.PostAsync();
    ASSERT_TRUE(r.waitDone());
    ASSERT_EQ(server.requests().size(), 2u);
    const std::string repeated = server.requests()[1];
    EXPECT_EQ(repeated.rfind("POST /done HTTP/1.0\r\n", 0), 0u);
    EXPECT_EQ(repeated.substr(repeated.size() - body.size()), body);
    EXPECT_NE(repeated.find("Content-Length: 8\r\n"), std::string::npos);

    r.done = 0;
    http.setURL(server.url("/"));
    http.HeadAsync();
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.lastKind, rqHead);
    EXPECT_EQ(server.requests().back().rfind("HEAD / HTTP/1.0\r\n", 0), 0u);
}

TEST(HttpCli, HandlersMayAbortOrDeleteTheClient)
{
    LoopbackServer server([](const std::string&, int) {
        return Reply{"HTTP/1.0 200 OK\r\n\r\n" + std::string(50000, 'b'), false};
    });
    THttpCli http;
    Recorder r(http);
    http.OnDocData = [&](THttpCli* c, const char*, int) { c->Abort(); };
    http.setURL(server.url("/"));
    http.GetAsync();
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(r.error, 3);

    auto* doomed = new THttpCli;
    bool deleted = false;
    doomed->OnRequestDone = [&](THttpCli* c, THttpRequest, uint16_t) {
        delete c;
        deleted = true;
    };
    doomed->setURL(server.url("/"));
    doomed->GetAsync();
    ASSERT_TRUE(waitUntil([&] { return deleted; }));
    drainEvents();
}

TEST(HttpCli, BusyAndNothingToPostRaise)
{
    LoopbackServer server([](const std::string&, int) { return ok(""); });
    THttpCli http;
    Recorder r(http);
    try {
        http.PostAsync();
        ADD_FAILURE();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.message(), "HTTP component has nothing to post");
        EXPECT_EQ(e.ErrorCode(), 2);
    }
    http.setURL(server.url("/"));
    http.GetAsync();
    try {
        http.GetAsync();
        ADD_FAILURE();
    } catch (const EHttpException& e) {
        EXPECT_EQ(e.message(), "HTTP component is busy");
        EXPECT_EQ(e.ErrorCode(), 1);
    }
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.done, 1);
}

TEST(HttpCli, NextRequestStartsFromTheDoneHandler)
{
    LoopbackServer server(
        [](const std::string&, int index) { return ok("page " + std::to_string(index)); });
    THttpCli http;
    std::vector<std::string> bodies;
    QBuffer* current = nullptr;
    std::vector<std::unique_ptr<QBuffer>> streams;
    const auto startOne = [&] {
        streams.push_back(std::make_unique<QBuffer>());
        current = streams.back().get();
        current->open(QIODevice::ReadWrite);
        http.setRcvdStream(current);
        http.GetAsync();
    };
    http.OnRequestDone = [&](THttpCli*, THttpRequest, uint16_t) {
        bodies.push_back(current->data().toStdString());
        if (bodies.size() < 3)
            startOne();
    };
    http.setURL(server.url("/"));
    startOne();
    ASSERT_TRUE(waitUntil([&] { return bodies.size() == 3; }));
    EXPECT_EQ(bodies, (std::vector<std::string>{"page 0", "page 1", "page 2"}));
}

TEST(HttpCli, SixClientsShareTheLoopAndEachRequestCompletesOnce)
{
    LoopbackServer server([](const std::string& request, int) {
        if (request.rfind("GET /missing", 0) == 0)
            return Reply{"HTTP/1.0 404 Not Found\r\n\r\n", false};
        return ok("fine");
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(nettest::unusedPort()) + "/";
    const std::vector<std::string> urls = {server.url("/a"), server.url("/missing"), refused};
    constexpr int kClients = 6;
    constexpr int kRequests = 30;
    std::vector<std::unique_ptr<THttpCli>> clients;
    int started = 0;
    std::map<std::string, int> outcomes;
    const auto startNext = [&](THttpCli* c) {
        if (started == kRequests)
            return;
        c->setURL(urls[started++ % urls.size()]);
        c->GetAsync();
    };
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<THttpCli>());
        clients.back()->OnRequestDone = [&](THttpCli* c, THttpRequest, uint16_t e) {
            ++outcomes[std::to_string(e) + "/" + std::to_string(c->StatusCode())];
            startNext(c);
        };
    }
    for (auto& c : clients)
        startNext(c.get());
    ASSERT_TRUE(waitUntil([&] {
        int n = 0;
        for (const auto& [key, count] : outcomes)
            n += count;
        return n == kRequests;
    }));
    drainEvents();
    EXPECT_EQ(outcomes,
              (std::map<std::string, int>{{"0/200", 10}, {"0/404", 10}, {"10061/404", 10}}));
    for (auto& c : clients)
        EXPECT_EQ(c->State(), hsReady);
}

TEST(HttpCli, SynchronousGetRaisesForErrorStatusAfterCompletion)
{
    LoopbackServer server([](const std::string& request, int) {
        if (request.rfind("GET /gone", 0) == 0)
            return Reply{"HTTP/1.0 410 Gone\r\n\r\n", false};
        return ok("sync body");
    });
    THttpCli http;
    Recorder r(http);
    QBuffer body;
    body.open(QIODevice::ReadWrite);
    http.setRcvdStream(&body);
    http.setURL(server.url("/page"));
    http.Get();
    EXPECT_EQ(r.done, 1);
    EXPECT_EQ(body.data().toStdString(), "sync body");
    http.setURL(server.url("/gone"));
    http.setMultiThreaded(true); // as the main window configures its clients
    EXPECT_TRUE(http.CtrlSocket().MultiThreaded());
    try {
        http.Get();
        ADD_FAILURE();
    } catch (const EHttpException& e) {
        EXPECT_EQ(r.done, 2);
        EXPECT_EQ(e.message(), "Gone");
        EXPECT_EQ(e.ErrorCode(), 410);
    }
}

TEST(HttpCli, LargeDocumentFromPythonServer)
{
    QTemporaryDir dir;
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += "line " + std::to_string(i) + "\r\n";
    QFile f(dir.filePath("big.txt"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content.data(), static_cast<qint64>(content.size()));
    f.close();
    nettest::PythonHttpServer server(dir.path().toStdString());
    ASSERT_TRUE(server.started());
    THttpCli http;
    Recorder r(http);
    http.setURL("http://127.0.0.1:" + std::to_string(server.port()) + "/big.txt");
    http.GetAsync();
    ASSERT_TRUE(r.waitDone());
    EXPECT_EQ(r.error, 0);
    EXPECT_EQ(http.StatusCode(), 200);
    EXPECT_EQ(http.ContentLength(), static_cast<int>(content.size()));
    EXPECT_EQ(http.RcvdCount(), static_cast<int>(content.size()));
    EXPECT_TRUE(r.body == content);
}

} // namespace
