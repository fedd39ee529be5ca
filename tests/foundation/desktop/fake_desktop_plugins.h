// The tray, window manager, clipboard, device information and screen geometry for tests:
// every call is recorded in one shared journal, so a test can check the order across them,
// and each can be told to fail or (the clipboard) to hang.
#pragma once

#include "app/foundation/async/completer.h"
#include "velmor/engine/plugins/clipboard.h"
#include "velmor/engine/plugins/device_info.h"
#include "velmor/engine/plugins/screen_geometry.h"
#include "velmor/engine/plugins/tray.h"
#include "velmor/engine/plugins/window_manager.h"

#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velmor::app::fakes {

// Calls as "<plugin>.<operation>[ <argument>]", in order.
using Journal = std::shared_ptr<QStringList>;

// Remembers the last icon, tool tip and menu it was given, and the listeners. It raises no tray
// events itself: a test takes listeners() and calls them in the user's place.
class FakeTray final : public engine::plugins::Tray {
public:
    // The journal must not be null, as record() uses it unchecked. Fakes built with the same one
    // write into a single list.
    explicit FakeTray(Journal journal) : m_journal(std::move(journal)) {}

    [[nodiscard]] bool isAvailable() const override { return m_available; }
    QCoro::Task<void> setIcon(QString path) override;
    QCoro::Task<void> setToolTip(QString text) override;
    QCoro::Task<void> setContextMenu(std::vector<engine::plugins::TrayMenuItem> items) override;
    QCoro::Task<void> popUpContextMenu() override;
    void addListener(std::shared_ptr<engine::plugins::TrayEventListener> listener) override;
    void removeListener(const std::shared_ptr<engine::plugins::TrayEventListener>& listener) override;
    [[nodiscard]] bool hasListeners() const override { return !m_listeners.empty(); }

    // Changes only the answer of isAvailable(). The operations work as before, so a call made to
    // an unavailable tray still shows in the journal.
    void setAvailable(bool available) { m_available = available; }
    // While set, every operation throws.
    void setFailing(bool failing) { m_failing = failing; }

    [[nodiscard]] const QString& icon() const { return m_icon; }
    [[nodiscard]] const QString& toolTip() const { return m_toolTip; }
    // Refers to the fake's own vector, which the next setContextMenu() replaces; copy it to
    // compare before and after.
    [[nodiscard]] const std::vector<engine::plugins::TrayMenuItem>& menu() const { return m_menu; }
    // The labels of the menu, separators as "-".
    [[nodiscard]] QStringList menuLabels() const;
    // Loop over a copy if a listener may remove itself when called, since that changes this
    // vector.
    [[nodiscard]] const std::vector<std::shared_ptr<engine::plugins::TrayEventListener>>& listeners() const
    {
        return m_listeners;
    }

private:
    // Has to come first in an operation: it throws while m_failing is set, and a field assigned
    // earlier would keep its new value.
    void record(const QString& call);

    Journal m_journal;
    bool m_available = true;
    bool m_failing = false;
    QString m_icon;
    QString m_toolTip;
    std::vector<engine::plugins::TrayMenuItem> m_menu;
    std::vector<std::shared_ptr<engine::plugins::TrayEventListener>> m_listeners;
};

// A window that is only a set of fields. It fails by operation name instead of by one flag, so a
// test can break a single step of a sequence and see from the journal how far the app got.
class FakeWindowManager final : public engine::plugins::WindowManager {
public:
    explicit FakeWindowManager(Journal journal) : m_journal(std::move(journal)) {}

    QCoro::Task<void> ensureInitialized() override;
    QCoro::Task<void> setSize(QSize size, bool animate = false) override;
    QCoro::Task<void> setMinimumSize(QSize size) override;
    QCoro::Task<void> setMaximumSize(QSize size) override;
    QCoro::Task<void> show() override;
    QCoro::Task<void> hide() override;
    [[nodiscard]] QCoro::Task<bool> isVisible() override;
    QCoro::Task<void> setTitle(QString title) override;
    QCoro::Task<void> destroy() override;

    // Operations named here throw ("setSize", "show", "ensureInitialized", ...).
    void failOn(QStringList operations) { m_failing = std::move(operations); }
    // Sets the state without a journal line, unlike show() and hide().
    void setVisible(bool visible) { m_visible = visible; }

    // These getters leave no journal line, so a test's own checks do not mix with the app's calls.
    [[nodiscard]] bool visible() const { return m_visible; }
    [[nodiscard]] bool destroyed() const { return m_destroyed; }
    [[nodiscard]] const QString& title() const { return m_title; }
    [[nodiscard]] QSize size() const { return m_size; }
    [[nodiscard]] QSize minimumSize() const { return m_minimum; }
    [[nodiscard]] QSize maximumSize() const { return m_maximum; }

private:
    void record(const QString& operation, const QString& argument = {});

    Journal m_journal;
    // failOn() replaces the whole list, so an empty one lets all operations succeed again. A
    // misspelt name matches nothing and fails nothing.
    QStringList m_failing;
    // The window starts visible; a test of a hidden one calls setVisible(false) first.
    bool m_visible = true;
    bool m_destroyed = false;
    QString m_title;
    // A default QSize is -1 x -1, so a size that was never set can be told from 0 x 0.
    QSize m_size;
    QSize m_minimum;
    QSize m_maximum;
};

// Holds one optional text, shared by the app's calls and the test's, so "no text" and an empty
// text stay distinct.
class FakeClipboard final : public engine::plugins::Clipboard {
public:
    explicit FakeClipboard(Journal journal) : m_journal(std::move(journal)) {}

    [[nodiscard]] QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<void> setText(QString text) override;

    // Works even while failing is set and is not journalled, so a test can change the text behind
    // the app's back.
    void setContent(std::optional<QString> text) { m_text = std::move(text); }
    [[nodiscard]] const std::optional<QString>& content() const { return m_text; }
    // Covers reads and writes, where hanging covers reads only.
    void setFailing(bool failing) { m_failing = failing; }
    // Reads wait until release() (or forever).
    void setHanging(bool hanging) { m_hanging = hanging; }
    // Does not clear m_hanging: a later read still awaits m_released, which is by then complete.
    void release() { m_released.complete(); }

private:
    Journal m_journal;
    std::optional<QString> m_text;
    bool m_failing = false;
    bool m_hanging = false;
    Completer<void> m_released;
};

// Answers from one record, which deviceInfo() hands out as copies.
class FakeDeviceInfo final : public engine::plugins::DeviceInfo {
public:
    explicit FakeDeviceInfo(Journal journal, engine::plugins::DeviceInfoRecord record)
        : m_journal(std::move(journal)), m_record(std::move(record))
    {
    }

    [[nodiscard]] QCoro::Task<engine::plugins::DeviceInfoRecord> deviceInfo() override;
    [[nodiscard]] std::optional<QString> marketingName(const QString& model) const override;
    // Ignores m_failing and the journal, so the version can be had even when deviceInfo() throws.
    [[nodiscard]] QString osVersion() const override { return m_record.osVersion; }

    void setFailing(bool failing) { m_failing = failing; }
    void setMarketingName(std::optional<QString> name) { m_marketingName = std::move(name); }
    // Lets a test change single fields in place. Records already handed out keep their old values,
    // and osVersion() follows the field, not the entries.
    [[nodiscard]] engine::plugins::DeviceInfoRecord& record() { return m_record; }

private:
    Journal m_journal;
    engine::plugins::DeviceInfoRecord m_record;
    std::optional<QString> m_marketingName;
    bool m_failing = false;
};

// Takes no journal, so its queries leave no trace in the order a test checks.
class FakeScreenGeometry final : public engine::plugins::ScreenGeometry {
public:
    [[nodiscard]] std::optional<engine::plugins::ViewGeometry> firstView() const override { return m_view; }
    // There is no setter for a display, so code under test gets its geometry from firstView() or
    // not at all.
    [[nodiscard]] std::optional<engine::plugins::DisplayGeometry> primaryDisplay() const override
    {
        return std::nullopt;
    }

    void setView(std::optional<engine::plugins::ViewGeometry> view) { m_view = std::move(view); }

private:
    // Empty until setView(), so by default the app is told of neither a view nor a display.
    std::optional<engine::plugins::ViewGeometry> m_view;
};

// A record with every field set; the model has capitals so lower-casing shows.
[[nodiscard]] engine::plugins::DeviceInfoRecord sampleDeviceRecord();

} // namespace velmor::app::fakes
