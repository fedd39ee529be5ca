#pragma once
// The store page's coupon field. The page owns the coupon's state (expanded, rejected,
// accepted), the typed code and the validation; the entry shows that state and hands the
// user's actions back. Every change of the page's state is set on the entry, which redraws.
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmor::app {

// The typed code, owned by the page.
class CouponCodeController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("owned by the store page")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    explicit CouponCodeController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
    Q_DISABLE_COPY_MOVE(CouponCodeController)

    [[nodiscard]] const QString& text() const { return m_text; }
    void setText(const QString& text);

signals:
    void textChanged();

private:
    QString m_text;
};

struct CouponEntryActions {
    // Validates the typed code; a currency of none means "rmb". The apply button waits
    // for it.
    std::function<QCoro::Task<void>(std::optional<QString> currency)> onApply;
    // Expands or collapses the entry.
    std::function<void()> onToggle;
    // Clears the result, collapses the entry and empties the field.
    std::function<void()> onRemove;
    // Clears the result and keeps the typed text.
    std::function<void()> onReset;
};

class CouponEntryState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the store page")
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool rejected READ rejected NOTIFY changed)
    Q_PROPERTY(bool accepted READ accepted NOTIFY changed)
    Q_PROPERTY(CouponCodeController* controller READ controller CONSTANT)
    // The field cannot be edited while the coupon is applied.
    Q_PROPERTY(bool readOnly READ accepted NOTIFY changed)
    // The apply button while there is no result; the remove icon otherwise.
    Q_PROPERTY(bool showsApplyButton READ showsApplyButton NOTIFY changed)
    Q_PROPERTY(bool applying READ applying NOTIFY applyingChanged)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)

public:
    CouponEntryState(bool expanded, bool rejected, bool accepted, CouponCodeController* controller,
                     CouponEntryActions actions, std::optional<bool> tablet = std::nullopt, QObject* parent = nullptr);
    ~CouponEntryState() override;
    Q_DISABLE_COPY_MOVE(CouponEntryState)

    [[nodiscard]] bool expanded() const { return m_expanded; }
    [[nodiscard]] bool rejected() const { return m_rejected; }
    [[nodiscard]] bool accepted() const { return m_accepted; }
    [[nodiscard]] CouponCodeController* controller() const { return m_controller; }
    [[nodiscard]] bool showsApplyButton() const { return !m_accepted && !m_rejected; }
    [[nodiscard]] bool applying() const { return m_applying; }
    [[nodiscard]] bool tablet() const { return m_tablet; }

    // The page's coupon state changed.
    void setCouponState(bool expanded, bool rejected, bool accepted);

    // The link of the collapsed entry.
    Q_INVOKABLE void toggle();
    // The user changed the field's text: a rejected code is cleared of its error.
    Q_INVOKABLE void edit(const QString& text);
    // The apply button or the field's submit.
    Q_INVOKABLE void apply();
    // The remove icon.
    Q_INVOKABLE void remove();

signals:
    void changed();
    void applyingChanged();

private:
    static QCoro::Task<void> runApply(QPointer<CouponEntryState> self, QCoro::Task<void> applying);

    bool m_expanded;
    bool m_rejected;
    bool m_accepted;
    CouponCodeController* m_controller;
    CouponEntryActions m_actions;
    bool m_tablet;
    bool m_applying = false;
};

} // namespace velmor::app
