#pragma once
// QrCodeView: a text drawn as a QR code (byte mode, the smallest version that holds it,
// error correction level L), black modules on a white quiet zone of four modules so that it
// reads on a dark page too. `encodable` is false when the text does not fit in a code; the
// view then paints nothing and its caller shows its own fallback.
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace velmor::app {

// The modules of one code, row by row; true is a dark module.
struct QrMatrix {
    int size = 0;
    std::vector<bool> modules;
    [[nodiscard]] bool dark(int x, int y) const { return modules[static_cast<size_t>(y) * size + x]; }
};

// The code of `text` (its UTF-8 bytes), or nothing when it is empty or too long.
[[nodiscard]] std::optional<QrMatrix> encodeQr(const QString& text);

// The quiet zone on each side, in modules.
inline constexpr int qrQuietZone = 4;

// The code with its quiet zone, `scale` pixels a module.
[[nodiscard]] QImage renderQr(const QrMatrix& matrix, int scale);

class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool encodable READ encodable NOTIFY textChanged)
    // The white border around the modules in pixels; negative: the four-module quiet zone.
    Q_PROPERTY(qreal quietBorder READ quietBorder WRITE setQuietBorder NOTIFY quietBorderChanged)

public:
    explicit QrCodeView(QQuickItem* parent = nullptr);

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString& text);
    [[nodiscard]] bool encodable() const { return m_matrix.has_value(); }
    [[nodiscard]] qreal quietBorder() const { return m_quietBorder; }
    void setQuietBorder(qreal border);

    void paint(QPainter* painter) override;

signals:
    void textChanged();
    void quietBorderChanged();

private:
    QString m_text;
    qreal m_quietBorder = -1;
    std::optional<QrMatrix> m_matrix;
};

} // namespace velmor::app
