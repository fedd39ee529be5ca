/*
 * Answers a logo request by reducing the link to its host and drawing a picture from the host's
 * hash. Nothing is stored between requests: the picture depends on the host text alone. The
 * special hosts are compared by exact name after hostOf, so a scheme or path in the link does not
 * matter, while a subdomain gets an ordinary logo.
 */
#include "standins/service/web_logo_endpoints.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QUrl>

namespace velmor::standins {

std::string WebLogoEndpoints::hostOf(const std::string& url)
{
    QString text = QString::fromStdString(url);
    // Without a scheme QUrl would take "example.com/a" as a relative path and report no host.
    if (!text.contains(QLatin1String("://")))
        text.prepend(QLatin1String("https://"));
    return QUrl(text).host().toStdString();
}

std::string WebLogoEndpoints::logoOf(const std::string& host)
{
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromStdString(host), QCryptographicHash::Sha256);
    // The casts matter where char is signed: a byte above 127 would become negative and make the
    // colour invalid.
    const QColor fill(static_cast<unsigned char>(digest[0]), static_cast<unsigned char>(digest[1]),
                      static_cast<unsigned char>(digest[2]));
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(fill);
    {
        // The block ends the painter before the image is saved, so that all drawing is finished by
        // then.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 220));
        // The inset runs from 12 to 19, so the disc is 40 down to 26 pixels wide and stays
        // centred.
        const int inset = 12 + static_cast<unsigned char>(digest[3]) % 8;
        painter.drawEllipse(inset, inset, 64 - 2 * inset, 64 - 2 * inset);
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64().toStdString();
}

EndpointReply WebLogoEndpoints::answer(const EndpointRequest& request)
{
    const auto field = request.fields.find("url");
    const std::string url = field != request.fields.end() && field->is_string() ? field->get<std::string>() : std::string();
    const std::string host = hostOf(url);
    if (host == "nologo.example")
        return EndpointReply::json(Json{{"status", "ok"}});
    if (host == "refused.example")
        return EndpointReply::json(Json{{"status", "fail"}, {"reason", kRefusalReason}});
    // The 401 is part of the body; no status is passed to json() here.
    if (host == "expired.example")
        return EndpointReply::json(
            Json{{"error", {{"code", 401}, {"reason", "invalid token"}, {"message", "invalid token"}}}});
    EndpointReply reply = EndpointReply::json(Json{{"status", "ok"}, {"base64_logo", logoOf(host)}});
    if (host == "slow.example") {
        // The whole body goes out as one piece, which gives the delay something to hold back.
        reply.pieces = {reply.body};
        reply.pieceDelay = kSlowAnswer;
    }
    return reply;
}

} // namespace velmor::standins
