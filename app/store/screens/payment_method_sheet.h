#pragma once
// The payment-method chooser: a modal dialog listing the methods the remote configuration
// offers, one of them selected; its pay button answers the selected method's name, its
// close icon answers nothing. Callers go on only with a name.
#include "app/shell/router/navigator.h"
#include "app/shell/router/router.h"
#include "app/shell/views/screen_state.h"

#include <QColor>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace velmor::app {

// The names of a configured method list: lower-cased, split at "|", each piece trimmed, in
// order; empty pieces and repeats dropped. None configured: no names. The chooser offers
// those of them that have a label text.
[[nodiscard]] QStringList paymentMethodNames(const std::optional<QString>& configured);
// The key of a method's label: "payment_method_" and the name.
[[nodiscard]] QString paymentMethodLabelKey(const QString& method);

// The picture of a method: "assets/images/themes/zorvane/<name>.png", "card" standing for
// "creditcard".
[[nodiscard]] QString paymentMethodImagePath(const QString& method);

struct PaymentMethodSheetOptions {
    // The remote configuration's value of a key; empty: RemoteConfig's.
    std::function<std::optional<QString>(const QString& key)> configValue;
    // Wider tiles on a tablet; empty: AppContext's.
    std::function<bool()> isTablet;
};

class PaymentMethodSheetState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the chooser's dialog")
    Q_PROPERTY(QStringList methods READ methods CONSTANT)
    Q_PROPERTY(QStringList recommendedMethods READ recommendedMethods CONSTANT)
    Q_PROPERTY(QString selectedMethod READ selectedMethod NOTIFY selectedMethodChanged)
    // One map per method: name, label, image (empty when there is no picture), recommended.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY textsChanged)
    Q_PROPERTY(QString title READ title NOTIFY textsChanged)
    // "payment_method_desc", or "payment_method_empty" when nothing is offered.
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(bool descriptionAtStart READ descriptionAtStart CONSTANT)
    Q_PROPERTY(bool hasPayButton READ hasPayButton CONSTANT)
    Q_PROPERTY(QString payLabel READ payLabel CONSTANT)
    Q_PROPERTY(QString recommendedLabel READ recommendedLabel CONSTANT)
    Q_PROPERTY(QColor iconColor READ iconColor CONSTANT)
    Q_PROPERTY(QColor highlightColor READ highlightColor CONSTANT)
    Q_PROPERTY(QColor frameColor READ frameColor CONSTANT)
    Q_PROPERTY(bool tablet READ tablet CONSTANT)

public:
    // Reads the configuration once: the chooser opens.
    PaymentMethodSheetState(NavigationContext dialog, PaymentMethodSheetOptions options = {});
    ~PaymentMethodSheetState() override;
    Q_DISABLE_COPY_MOVE(PaymentMethodSheetState)

    [[nodiscard]] const QStringList& methods() const { return m_methods; }
    [[nodiscard]] const QStringList& recommendedMethods() const { return m_recommended; }
    [[nodiscard]] const QString& selectedMethod() const { return m_selected; }
    [[nodiscard]] QVariantList tiles() const;
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString description() const;
    [[nodiscard]] bool descriptionAtStart() const;
    [[nodiscard]] bool hasPayButton() const { return !m_methods.isEmpty(); }
    [[nodiscard]] QString payLabel() const;
    [[nodiscard]] QString recommendedLabel() const;
    [[nodiscard]] QColor iconColor() const;
    [[nodiscard]] QColor highlightColor() const;
    [[nodiscard]] QColor frameColor() const;
    [[nodiscard]] bool tablet() const { return m_tablet; }
    // The focus node of each tile: its method's index, the last tile's index for "the last".
    [[nodiscard]] int focusNodeCount() const { return m_focusNodes; }

    // A tap on a tile or its activation from the keyboard; names not offered are ignored.
    Q_INVOKABLE void select(const QString& method);
    // Closes with the selected method's name.
    Q_INVOKABLE void pay();
    // Closes without a result.
    Q_INVOKABLE void close();
    // The pay button lost the keyboard focus: the focus goes to the last tile.
    Q_INVOKABLE void payFocusLost();

signals:
    // A language change: the texts that have no other change read otherwise now.
    void textsChanged();
    void selectedMethodChanged();
    void tileFocusRequested(int index);

private:
    void closeWith(RouteValue answer);

    NavigationContext m_dialog;
    QStringList m_methods;
    QStringList m_recommended;
    QString m_selected;
    int m_focusNodes = 0;
    bool m_tablet = false;
    bool m_closed = false;
};

[[nodiscard]] RoutePage paymentMethodSheetPage(const NavigationContext& dialog, PaymentMethodSheetOptions options = {});

// Shows the chooser on the root navigator; the selected name when pay was pressed, none
// when it was closed or dismissed.
QCoro::Task<std::optional<QString>> showPaymentMethodSheet(NavigationContext context,
                                                           PaymentMethodSheetOptions options = {});

} // namespace velmor::app
