#pragma once
// The state of FutureImage: an asset path that becomes known later. Until it is known the
// view shows nothing; then the image at the path, or the fallback when there is no path
// (nothing found, or the lookup failed).
#include "app/shell/views/screen_state.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace velmor::app {

class FutureImageState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // A brand asset template ("assets/images/themes/{{theme}}/error.png"), resolved when set.
    Q_PROPERTY(QString assetTemplate READ assetTemplate WRITE setAssetTemplate NOTIFY assetTemplateChanged)
    Q_PROPERTY(bool finished READ finished NOTIFY resultChanged)
    // Empty when there is no path.
    Q_PROPERTY(QUrl source READ source NOTIFY resultChanged)
    Q_PROPERTY(bool hasPath READ hasPath NOTIFY resultChanged)

public:
    explicit FutureImageState(QObject* parent = nullptr);
    ~FutureImageState() override;
    Q_DISABLE_COPY_MOVE(FutureImageState)

    [[nodiscard]] QString assetTemplate() const { return m_template; }
    void setAssetTemplate(const QString& assetTemplate);
    [[nodiscard]] bool finished() const { return m_finished; }
    [[nodiscard]] QUrl source() const { return m_source; }
    [[nodiscard]] bool hasPath() const { return !m_source.isEmpty(); }

    // Waits for a path from any lookup.
    void follow(QCoro::Task<std::optional<QString>> path);

signals:
    void assetTemplateChanged();
    void resultChanged();

private:
    static QCoro::Task<void> await(QCoro::Task<std::optional<QString>> path, AliveFlag alive,
                                   FutureImageState* self, int generation);
    void finish(const std::optional<QString>& path);

    QString m_template;
    bool m_finished = false;
    QUrl m_source;
    int m_generation = 0;
};

} // namespace velmor::app
