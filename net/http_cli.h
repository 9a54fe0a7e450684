#pragma once

#include "net/wsocket.h"
#include "platform/exception.h"

#include <cstdint>
#include <functional>
#include <QIODevice>
#include <QTimer>
#include <string>
#include <vector>

class HiddenWindow;
namespace platform {
class PostedMessage;
}

// Request kinds, as passed to OnRequestDone.
enum THttpRequest { rqNone = 0, rqGet = 1, rqPost = 2, rqHead = 3 };

enum THttpClientState {
    hsReady = 0,
    hsNotConnected = 1,
    hsConnected = 2,
    hsDnsLookup = 3,
    hsDnsLookupDone = 4,
    hsWaitingHeader = 5,
    hsWaitingBody = 6,
    hsAborting = 7
};

// Raised by THttpCli for misuse detected at a call (ErrorCode 1: busy,
// 2: nothing to post) and by Get for an HTTP status of 400 or more
// (ErrorCode: the status) or a failed exchange. (ErrorCode 4, line too long,
// is no longer raised: such an answer completes with Error 10040.)
class EHttpException : public Exception {
public:
    EHttpException(std::string message, int errorCode)
        : Exception(std::move(message)), m_errorCode(errorCode)
    {
    }
    int ErrorCode() const noexcept { return m_errorCode; }

private:
    int m_errorCode;
};

// Splits a URL into its parts; every part is empty when absent. Accepts
// "proto://user:pass@host:port/path", "/path", "http:/path", "mailto:x" and
// bare "host:port/path" forms. A bracketed IPv6 literal ("[::1]:8080")
// comes back as host with its brackets.
void ParseURL(const std::string& url, std::string& proto, std::string& user, std::string& pass,
              std::string& host, std::string& port, std::string& path);

// Standard Base64 (RFC 2045 alphabet, "=" padding, no line breaks).
std::string Base64Encode(const std::string& input);

// "Ddd, dd Mmm yyyy hh:mm:ss" for a date-time counted in days since
// 30 December 1899 (fraction = time of day), taken as it is, without any
// time-zone conversion. The caller appends " GMT".
std::string RFC1123Date(double dateTime);

// A file name for the document at `path`: "document.htm" for an empty path
// or "/", otherwise the last path segment without its query.
std::string DocNameFromPath(const std::string& path);

// A non-blocking HTTP/1.0 client: one request at a time, one connection per
// request, the body ending after "Content-Length" bytes or when the server
// closes the connection. "https" URLs (any letter case) go over TLS, to
// port 443 unless the URL names one; through a proxy they go through a
// CONNECT tunnel, plain "http" ones as absolute URLs in the request line.
//
// Typical use (asynchronous):
//
//     THttpCli http;
//     QBuffer body;  body.open(QIODevice::ReadWrite);
//     http.setURL("http://example.org/add?url=...");
//     http.setRcvdStream(&body);
//     http.OnRequestDone = [&](THttpCli* c, THttpRequest kind, uint16_t error) {
//         // error 0: the server answered (any status; read c->StatusCode()).
//     };
//     http.GetAsync();  // returns at once; events arrive from the event loop
//
// Completion contract: every request that was started (GetAsync, PostAsync,
// HeadAsync, Get) produces exactly one OnRequestDone, delivered from the
// event loop after State() has returned to hsReady, never from inside the
// starting call, so the handler may start the next request on the same
// client. Error reports the transport, StatusCode the HTTP status:
//   0      the exchange ran to its end: the server closed after a complete
//          answer, "Content-Length" body bytes arrived (the client then
//          closes), or RcvdLimit bytes were kept (RcvdTruncated). Any status
//          (StatusCode/ReasonPhrase as received); also after
//          kMaxRelocations relocations, with the last response's status
//          (RelocationLimitReached);
//   3      Abort (StatusCode 404, ReasonPhrase "Connection aborted on request");
//   11001 and other resolver codes: the server or proxy name could not be
//          resolved (404, "can't resolve hostname to IP address");
//   10022  the URL names no host (404, "can't resolve hostname to IP
//          address"), or a port that is not a number from 1 to 65535
//          (404, "can't connect: Invalid argument (Error #10022)");
//   10061 and other socket codes: the connection failed (404, the error
//          text + " (Error #" + code + ")", or "can't connect: " + text +
//          " (Error #" + code + ")" when the connect call itself failed);
//   10054  the connection was reset while the answer was awaited or read;
//   10053  the server closed before any byte of the answer, inside the
//          header, or before "Content-Length" body bytes had arrived;
//   10060  no progress (no byte sent or received, no lookup or connect
//          result) for RequestTimeout seconds. StatusCode stays as received,
//          or is 404 with ReasonPhrase "Connection timed out (Error #10060)"
//          when no status had arrived.
//   21001-21007  https: the TLS handshake or session failed (404, the
//          error text + " (Error #" + code + ")", e.g. "Certificate not
//          trusted (Error #21002)").
//   10040  a header line longer than the receive buffer (8192 bytes);
//          StatusCode stays as received, or 404 "HTTP line too long".
// A proxy that refuses a CONNECT completes the request with Error 0 and its
// own status (407, 403, 502, ...), its answer's body kept as any other.
// A call that raises (busy client, POST without SendStream) starts nothing
// and produces no OnRequestDone.
//
// // Streams stay owned by the caller. RcvdStream (optional) must be open for
// writing; every body byte is appended to it. SendStream must be open for
// reading; the POST body is read from its current position, Content-Length
// is its whole size(), and a relocated POST sends it again from the
// position it had when the request started.
//
// All events run on the thread that created the client. A handler may call
// Abort, start a new request from OnRequestDone, or delete the client from
// OnRequestDone.
class THttpCli {
public:
    using TNotifyEvent = std::function<void(THttpCli* sender)>;
    using TCommandEvent = std::function<void(THttpCli* sender, const std::string& s)>;
    using TDataEvent = std::function<void(THttpCli* sender, const char* buffer, int len)>;
    using TRequestDoneEvent =
        std::function<void(THttpCli* sender, THttpRequest rqType, uint16_t error)>;
    using TCookieEvent =
        std::function<void(THttpCli* sender, const std::string& data, bool& accept)>;

    // Messages of the client's own hidden window. wParam carries the number
    // of the request they belong to, so a message of a finished request
    // never acts on the next one.
    static constexpr int kRequestDoneMessage = 1025;
    static constexpr int kSetReadyMessage = 1026;
    static constexpr int kRelocationMessage = 1027;

    static constexpr int kReceiveBufferSize = 8192;
    static constexpr int kSendChunkSize = 8193;
    static constexpr int kMaxRelocations = 20;
    static constexpr int kMaxDocNameLength = 255;
    static constexpr uint16_t kErrorAborted = 3;
    static constexpr int kErrorBusy = 1;
    static constexpr int kErrorNothingToPost = 2;
    static constexpr int kErrorLineTooLong = 4;
    static constexpr int kLocalFailureStatus = 404;

    THttpCli();
    ~THttpCli();
    THttpCli(const THttpCli&) = delete;
    THttpCli& operator=(const THttpCli&) = delete;

    // Published properties.
    const std::string& URL() const { return m_url; }
    void setURL(const std::string& v) { m_url = v; }
    const std::string& Proxy() const { return m_proxy; }
    void setProxy(const std::string& v) { m_proxy = v; }
    const std::string& ProxyPort() const { return m_proxyPort; }
    void setProxyPort(const std::string& v) { m_proxyPort = v; }
    const std::string& Sender() const { return m_sender; }
    void setSender(const std::string& v) { m_sender = v; }
    const std::string& Agent() const { return m_agent; }
    void setAgent(const std::string& v) { m_agent = v; }
    const std::string& Accept() const { return m_accept; }
    void setAccept(const std::string& v) { m_accept = v; }
    const std::string& Reference() const { return m_reference; }
    void setReference(const std::string& v) { m_reference = v; }
    const std::string& Username() const { return m_username; }
    void setUsername(const std::string& v) { m_username = v; }
    const std::string& Password() const { return m_password; }
    void setPassword(const std::string& v) { m_password = v; }
    const std::string& ProxyUsername() const { return m_proxyUsername; }
    void setProxyUsername(const std::string& v) { m_proxyUsername = v; }
    const std::string& ProxyPassword() const { return m_proxyPassword; }
    void setProxyPassword(const std::string& v) { m_proxyPassword = v; }
    bool NoCache() const { return m_noCache; }
    void setNoCache(bool v) { m_noCache = v; }
    // Days since 30 December 1899; 0 means not set.
    double ModifiedSince() const { return m_modifiedSince; }
    void setModifiedSince(double v) { m_modifiedSince = v; }
    const std::string& Cookie() const { return m_cookie; }
    void setCookie(const std::string& v) { m_cookie = v; }
    const std::string& ContentTypePost() const { return m_contentTypePost; }
    void setContentTypePost(const std::string& v) { m_contentTypePost = v; }
    bool MultiThreaded() const { return m_multiThreaded; }
    void setMultiThreaded(bool v);
    // Seconds a request may go without progress; 0 means no limit.
    int RequestTimeout() const { return m_requestTimeout; }
    void setRequestTimeout(int seconds) { m_requestTimeout = seconds > 0 ? seconds : 0; }
    // Most body bytes taken from one answer; 0 means no limit. Past it the
    // client stops reading and closes.
    int64_t RcvdLimit() const { return m_rcvdLimit; }
    void setRcvdLimit(int64_t bytes) { m_rcvdLimit = bytes > 0 ? bytes : 0; }

    // Run-time properties.
    QIODevice* RcvdStream() const { return m_rcvdStream; }
    void setRcvdStream(QIODevice* s) { m_rcvdStream = s; }
    QIODevice* SendStream() const { return m_sendStream; }
    void setSendStream(QIODevice* s) { m_sendStream = s; }
    THttpClientState State() const { return m_state; }
    int32_t StatusCode() const { return m_statusCode; }
    const std::string& ReasonPhrase() const { return m_reasonPhrase; }
    const std::vector<std::string>& RcvdHeader() const { return m_rcvdHeader; }
    int32_t ContentLength() const { return m_contentLength; }
    const std::string& ContentType() const { return m_contentType; }
    const std::string& Location() const { return m_location; }
    const std::string& DocName() const { return m_docName; }
    int64_t RcvdCount() const { return m_rcvdCount; }
    int64_t SentCount() const { return m_sentCount; }
    // The body was cut at RcvdLimit.
    bool RcvdTruncated() const { return m_rcvdTruncated; }
    // The answer had no header: it began with an "<HTML>" line.
    bool HeaderlessAnswer() const { return m_headerless; }
    // The final answer named a Location that was not followed any more.
    bool RelocationLimitReached() const { return m_relocationLimitReached; }
    const std::vector<std::string>& AuthorizationRequest() const { return m_authorizationRequest; }
    // The socket the client talks through (for diagnostics and tests).
    TWSocket& CtrlSocket() { return m_ctrlSocket; }

    // Operations. The asynchronous ones raise EHttpException "HTTP component
    // is busy" (ErrorCode 1) unless State() is hsReady, and PostAsync raises
    // "HTTP component has nothing to post" (ErrorCode 2) without SendStream.
    void GetAsync();
    void PostAsync();
    void HeadAsync();
    // GetAsync, then runs the event loop until OnRequestDone has fired; then
    // raises EHttpException(ReasonPhrase, StatusCode) for a status >= 400,
    // or EHttpException(error text + " (Error #" + Error + ")", Error) for
    // a transport failure after a status below 400.
    void Get();
    // Abandons the running request; OnRequestDone follows with Error 3.
    // On an idle client it only closes a socket left open, with no event.
    void Abort();

    // Events.
    TNotifyEvent OnTrace; // never fired
    TNotifyEvent OnSessionConnected;
    TNotifyEvent OnHeaderData;
    TCommandEvent OnCommand;
    TNotifyEvent OnHeaderBegin;
    TNotifyEvent OnHeaderEnd;
    TNotifyEvent OnRequestHeaderBegin;
    TNotifyEvent OnRequestHeaderEnd;
    TNotifyEvent OnDocBegin;
    TDataEvent OnDocData;
    TNotifyEvent OnDocEnd;
    TNotifyEvent OnSendBegin;
    TDataEvent OnSendData;
    TNotifyEvent OnSendEnd;
    TNotifyEvent OnStateChange;
    TRequestDoneEvent OnRequestDone;
    TNotifyEvent OnLocationChange;
    TCookieEvent OnCookie;

private:
    enum class NextStep { None, HeaderLine, Body };
    enum class ClosedRoute { EndOfConnection, Relocation };
    // The CONNECT exchange with a proxy, for https through it.
    enum class Tunnel {
        None,       // no tunnel (yet) on this connection
        Requested,  // CONNECT sent, the proxy's status line awaited
        Accepted,   // a 2xx status: the rest of the proxy's header is skipped
        Refused,    // any other status: the proxy's answer is the request's
        Established // TLS to the server runs inside the tunnel
    };

    void StartRequest(THttpRequest kind);
    void StartLookup();
    void StateChange(THttpClientState newState);
    void HandleMessage(const platform::PostedMessage& message);
    void Fail(uint16_t error, const std::string& reason);
    void Terminate(uint16_t error, const std::string& reason, bool replaceStatus);
    void Progress();
    void TimeLimitReached();
    void FinishBody();
    void FlushHeaderlessLine();
    uint16_t CompletionError(uint16_t socketError) const;

    void SocketDnsLookupDone(uint16_t error);
    void SocketSessionConnected(uint16_t error);
    void SocketDataAvailable();
    void SocketDataSent();
    void SocketSessionClosed(uint16_t socketError = 0);
    void LocationSessionClosed();

    void SocketTlsDone(uint16_t error);
    void SendRequestHeader();
    void SendRequest(const std::string& method);
    void OpenTunnel();
    bool TunnelAnswerLine(const std::string& line);
    void TunnelEstablished();
    void SendNextBodyChunk();
    void HeaderLine(const std::string& line);
    void HeaderField(const std::string& line);
    void Relocate(const std::string& value);
    void EndOfHeader();
    void BodyData(const char* data, int len);
    void ApplyExeRule();

    TWSocket m_ctrlSocket;
    HiddenWindow* m_window = nullptr;

    std::string m_url;
    std::string m_proxy;
    std::string m_proxyPort = "80";
    std::string m_sender;
    std::string m_agent = "Mozilla/3.0 (compatible)";
    std::string m_accept = "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
    std::string m_reference;
    std::string m_username;
    std::string m_password;
    std::string m_proxyUsername;
    std::string m_proxyPassword;
    bool m_noCache = false;
    double m_modifiedSince = 0;
    std::string m_cookie;
    std::string m_contentTypePost = "application/x-www-form-urlencoded";
    bool m_multiThreaded = false;
    int m_requestTimeout = 0;
    int64_t m_rcvdLimit = 0;
    QTimer m_timeLimit;

    QIODevice* m_rcvdStream = nullptr;
    QIODevice* m_sendStream = nullptr;
    qint64 m_sendStreamStart = 0;
    THttpClientState m_state = hsReady;
    int32_t m_statusCode = 0;
    std::string m_reasonPhrase;
    std::vector<std::string> m_rcvdHeader;
    int32_t m_contentLength = -1;
    std::string m_contentType;
    std::string m_location;
    std::string m_docName;
    int64_t m_rcvdCount = 0;
    int64_t m_sentCount = 0;
    bool m_rcvdTruncated = false;
    bool m_headerless = false;
    bool m_relocationLimitReached = false;
    std::vector<std::string> m_authorizationRequest;

    std::string m_hostName; // where to connect: server or proxy
    std::string m_port;
    std::string m_targetHost; // what the "Host: " line names
    std::string m_targetPort; // the port the URL named, if any
    std::string m_path;       // the request target
    bool m_tls = false;       // the target's scheme is https
    Tunnel m_tunnel = Tunnel::None;
    THttpRequest m_requestType = rqNone;
    uint16_t m_requestDoneError = 0;
    char m_receiveBuffer[kReceiveBufferSize + 1] = {};
    int m_receiveLen = 0;
    int m_headerLineCount = 0;
    int m_bodyDataCount = 0;
    int64_t m_answerBytes = 0; // every byte received for the current response
    int64_t m_bodyBytes = 0;   // body bytes of the current response
    bool m_bodyComplete = false;
    uint16_t m_receiveError = 0;
    bool m_connected = false;
    bool m_locationChangeFlag = false;
    bool m_allowedToSend = false;
    int m_relocations = 0;
    NextStep m_next = NextStep::None;
    ClosedRoute m_closedRoute = ClosedRoute::EndOfConnection;
    // Number of the current request, and of the last one whose
    // OnRequestDone has been delivered (Get waits for it).
    quintptr m_serial = 0;
    quintptr m_doneSerial = 0;
};
