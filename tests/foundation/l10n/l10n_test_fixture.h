// The configuration's fresh process plus analytics, the language model's hooks recorded,
// and built-in tables that the test hands over when it chooses.
#pragma once

#include "app/foundation/l10n/locale_model.h"
#include "app/foundation/l10n/locale_seams.h"
#include "app/foundation/telemetry/analytics_service.h"
#include "app/foundation/telemetry/global_status.h"
#include "tests/foundation/config/config_test_fixture.h"
#include "tests/support/fakes/fake_analytics.h"

#include <QByteArray>
#include <QMap>

#include <chrono>
#include <memory>
#include <vector>

namespace velmor::app {

// Built-in files the test controls: each read waits until the test releases that file.
class GatedTables {
public:
    // The bytes are stored before the gate is completed, because a read resumed by the gate looks
    // them up straight away. Passing no bytes stands for a file that cannot be read.
    void release(const QString& language, std::optional<QByteArray> bytes)
    {
        m_files[language] = std::move(bytes);
        gate(language).complete();
    }

    std::function<QCoro::Task<std::optional<QByteArray>>(QString)> loader()
    {
        // The lambda is not itself a coroutine: it hands the pointer and path to a static one,
        // whose frame keeps its own copies. The returned function may therefore go away during a
        // read, but this object must outlive every read.
        return [this](QString path) { return read(this, std::move(path)); };
    }

private:
    static QCoro::Task<std::optional<QByteArray>> read(GatedTables* self, QString path)
    {
        // Takes the file name up to its first dot, so a path ending in "/en.json" waits on the
        // gate "en".
        const QString language = path.section(u'/', -1).section(u'.', 0, 0);
        Completer<void> opened = self->gate(language);
        co_await opened;
        co_return self->m_files.value(language);
    }

    // Creates the gate on first use, so a test may call release() before or after the read begins.
    Completer<void>& gate(const QString& language)
    {
        if (!m_gates.contains(language))
            m_gates.insert(language, Completer<void>());
        return m_gates[language];
    }

    QMap<QString, Completer<void>> m_gates;
    QMap<QString, std::optional<QByteArray>> m_files;
};

class LocaleTest : public ConfigTest {
protected:
    LocaleTest()
    {
        resetLocaleSeams();
        globalStatus().clearForTesting();
        serviceLocator().registerInstance<AnalyticsService>(m_analytics);
        LocaleSeams& seams = localeSeams();
        seams.updateWindowTitle = [this](LocaleModel& model) { m_titles << model.appName(); };
        seams.updateTrayMenu = [this](LocaleModel&) { ++m_trayUpdates; };
        seams.showSnackBar = [this](const QString& text, std::chrono::milliseconds duration) {
            m_snackBars.emplace_back(text, duration);
        };
        seams.prefetchImage = [this](const QString& url) { m_prefetched << url; };
        seams.handleInvalidSession = [this](std::exception_ptr) { ++m_invalidSessions; };
    }
    // The hooks capture this fixture, so they are reset here, while the members they write to
    // still exist.
    ~LocaleTest() override
    {
        setAppLocaleModel(nullptr);
        resetLocaleSeams();
        globalStatus().clearForTesting();
    }

    // A model whose built-in tables are the given texts (none: the file cannot be read).
    std::unique_ptr<LocaleModel> modelWith(std::optional<QByteArray> english, std::optional<QByteArray> chinese,
                                           QString platformLocale = QStringLiteral("en_US"))
    {
        // Shared ownership keeps the texts alive after this function returns, for as long as the
        // loader or a running read holds them.
        auto tables = std::make_shared<std::pair<std::optional<QByteArray>, std::optional<QByteArray>>>(
            std::move(english), std::move(chinese));
        LocaleModel::Options options;
        options.platformLocaleName = std::move(platformLocale);
        options.loadBuiltIn = [tables](QString path) { return fixedTable(tables, std::move(path)); };
        auto model = std::make_unique<LocaleModel>(std::move(options));
        // Lets work already queued by the new model run before the test sees it.
        processPendingEvents();
        return model;
    }

    static QCoro::Task<std::optional<QByteArray>>
    fixedTable(std::shared_ptr<std::pair<std::optional<QByteArray>, std::optional<QByteArray>>> tables, QString path)
    {
        // Only a path ending in "/en.json" gets the first text; any other language, not just
        // Chinese, gets the second.
        co_return path.endsWith(QStringLiteral("/en.json")) ? tables->first : tables->second;
    }

    // Must stay declared before m_analytics, whose initializer uses it.
    std::shared_ptr<fakes::RecordingAnalyticsBackend> m_backend = std::make_shared<fakes::RecordingAnalyticsBackend>();
    std::shared_ptr<AnalyticsService> m_analytics = std::make_shared<AnalyticsService>(m_backend);
    QStringList m_titles;
    int m_trayUpdates = 0;
    std::vector<std::pair<QString, std::chrono::milliseconds>> m_snackBars;
    QStringList m_prefetched;
    int m_invalidSessions = 0;
};

} // namespace velmor::app
