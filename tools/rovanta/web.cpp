// SPDX-License-Identifier: GPL-3.0-or-later
// A small static file server for the browser edition: GET and HEAD of the site's files,
// each with its MIME type and the cross-origin isolation that Pyodide's worker needs,
// one request a connection. It listens on 127.0.0.1 only.
#include "web.h"

#include "arguments.h"
#include "cli.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <string>
#include <vector>

namespace RovantaCli {

namespace {

const char WebHelp[] =
    "usage: rovanta web [--port N] [--open]\n"
    "\n"
    "Serves the browser edition (its page, Pyodide and the simulator built to\n"
    "WebAssembly) on http://127.0.0.1:N/ until stopped (Ctrl+C). Nothing else is\n"
    "served, and the page fetches nothing from elsewhere.\n"
    "\n"
    "  --port N   the port (default 8070; 0: any free one, told on the first line)\n"
    "  --open     open the page in the desktop's browser (xdg-open)\n"
    "\n"
    "The site is $ROVANTA_WEB_SITE, else the build's web/site beside this program,\n"
    "else the installed one.\n"
    "\n"
    "Exit status: 1 when the site is missing or the port is taken, 2 for a wrong\n"
    "command line; a signal ends it.\n";

constexpr int DefaultPort = 8070;
constexpr qint64 MaxRequest = 16384;

QByteArray mimeType(const QString &path)
{
    static const QHash<QString, QByteArray> types = {
        {"html", "text/html; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"}, {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"}, {"map", "application/json"},
        {"wasm", "application/wasm"}, {"zip", "application/zip"},
        {"txt", "text/plain; charset=utf-8"}, {"svg", "image/svg+xml"},
        {"png", "image/png"}, {"gif", "image/gif"}, {"cur", "image/x-icon"},
        {"mp3", "audio/mpeg"}, {"wav", "audio/wav"}, {"ogg", "audio/ogg"},
    };
    return types.value(QFileInfo(path).suffix().toLower(), "application/octet-stream");
}

// The first folder of: $ROVANTA_WEB_SITE, the build's web/site (this program is
// tools/rovanta/rovanta in the build), the installed share/rovanta/web.
QString findSite()
{
    const QString given = qEnvironmentVariable("ROVANTA_WEB_SITE");
    if (!given.isEmpty())
        return given;
    const QDir here(QCoreApplication::applicationDirPath());
    for (const QString &candidate : {here.filePath("../../web/site"),
                                     here.filePath("../share/rovanta/web")}) {
        if (QFileInfo::exists(candidate + "/index.html"))
            return QDir::cleanPath(candidate);
    }
    return {};
}

class SiteServer : public QTcpServer
{
public:
    explicit SiteServer(const QString &root) : m_root(QDir(root).canonicalPath()) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QTcpSocket(this);
        socket->setSocketDescriptor(descriptor);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_pending.remove(socket);
            socket->deleteLater();
        });
    }

private:
    void serve(QTcpSocket *socket)
    {
        if (socket->state() != QAbstractSocket::ConnectedState) {
            socket->readAll(); // answered already
            return;
        }
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            if (request.size() > MaxRequest)
                refuse(socket, "431 Request Header Fields Too Large");
            return;
        }
        const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
        m_pending.remove(socket);
        if (words.size() != 3 || !words[2].startsWith("HTTP/1.")) {
            refuse(socket, "400 Bad Request");
            return;
        }
        const bool head = words[0] == "HEAD";
        if (!head && words[0] != "GET") {
            refuse(socket, "405 Method Not Allowed", false, "Allow: GET, HEAD\r\n");
            return;
        }
        const QString path = filePath(words[1]);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            refuse(socket, "404 Not Found", head);
            return;
        }
        send(socket, "200 OK", mimeType(path), file.readAll(), head);
    }

    // The file a request's target names within the site; empty when it names none.
    QString filePath(const QByteArray &target) const
    {
        const QString decoded = QUrl::fromPercentEncoding(target.split('?').front());
        if (!decoded.startsWith('/') || decoded.contains(QChar(0)))
            return {};
        QString path = QDir::cleanPath(m_root + decoded);
        if (QFileInfo(path).isDir())
            path += "/index.html";
        const QString real = QFileInfo(path).canonicalFilePath();
        if (real.isEmpty() || !real.startsWith(m_root + '/') || !QFileInfo(real).isFile())
            return {};
        return real;
    }

    // An answer with the headers that every answer has; a HEAD request's without its body.
    static void send(QTcpSocket *socket, const QByteArray &status, const QByteArray &type,
                     const QByteArray &body, bool head, const QByteArray &headers = {})
    {
        QByteArray reply = "HTTP/1.1 " + status + "\r\n" + headers + "Content-Type: " + type
                           + "\r\nContent-Length: " + QByteArray::number(body.size())
                           + "\r\n"
                             "Cross-Origin-Opener-Policy: same-origin\r\n"
                             "Cross-Origin-Embedder-Policy: require-corp\r\n"
                             "Cross-Origin-Resource-Policy: same-origin\r\n"
                             "X-Content-Type-Options: nosniff\r\n"
                             "Cache-Control: no-cache\r\n"
                             "Connection: close\r\n\r\n";
        if (!head)
            reply += body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    static void refuse(QTcpSocket *socket, const QByteArray &status, bool head = false,
                       const QByteArray &headers = {})
    {
        send(socket, status, "text/plain; charset=utf-8", status + '\n', head, headers);
    }

    QString m_root;
    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace

int webCommand(int argc, char *argv[], std::ostream &out, std::ostream &err)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args;
    for (const QString &arg : QCoreApplication::arguments().mid(2))
        args.push_back(arg.toStdString());
    int port = DefaultPort;
    bool open = false;
    try {
        const ScannedLine line = scanCommandArguments(args, "web", false);
        if (line.has("--help")) {
            out << WebHelp;
            return Ok;
        }
        if (!line.positional.empty())
            throw UsageError{"takes no argument: \"" + line.positional.front() + "\""};
        for (const auto &[name, value] : line.options) {
            if (name == "--port")
                port = wholeNumber(value, "--port", 0, 65535);
            else if (name == "--open")
                open = true;
        }
    } catch (const UsageError &error) {
        err << "rovanta web: " << error.message << std::endl;
        return BadUsage;
    }
    const QString site = findSite();
    if (site.isEmpty() || !QFileInfo::exists(site + "/index.html")) {
        err << "rovanta web: no built page "
            << (site.isEmpty() ? std::string("found (build the target web, docs/web.md)")
                               : "in " + site.toStdString())
            << std::endl;
        return Failed;
    }
    SiteServer server(site);
    if (!server.listen(QHostAddress::LocalHost, quint16(port))) {
        err << "rovanta web: cannot listen on 127.0.0.1:" << port << ": "
            << server.errorString().toStdString() << std::endl;
        return Failed;
    }
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort());
    out << "Serving " << site.toStdString() << " at " << url.toStdString()
        << " (Ctrl+C stops)" << std::endl;
    if (open && !QProcess::startDetached(QStringLiteral("xdg-open"), {url}))
        err << "rovanta web: xdg-open could not be started; open " << url.toStdString()
            << std::endl;
    return app.exec();
}

} // namespace RovantaCli
