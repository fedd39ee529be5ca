/*
 * Supplies the crash view's texts in Chinese or English, a choice made once in the constructor
 * from the locale name.
 */
#include "app/main/app_crash_view_state.h"

#include "app/foundation/text/real_format.h"

namespace velmor::app {

AppCrashViewState::AppCrashViewState(QString errorText, double progress, const QString& localeName, QObject* parent)
    : QObject(parent), m_errorText(std::move(errorText)), m_progress(progress), m_chinese(usesChineseTexts(localeName))
{
}

bool AppCrashViewState::usesChineseTexts(const QString& localeName)
{
    // One whole piece between underscores must equal "zh": "zh_Hans_CN" splits into "zh", "Hans"
    // and "CN" and matches, while "en_US" gives English.
    return localeName.split(QLatin1Char('_')).contains(QStringLiteral("zh"));
}

QString AppCrashViewState::title() const
{
    return m_chinese ? QStringLiteral("出错了！！！") : QStringLiteral("Something went wrong !!!");
}

QString AppCrashViewState::message() const
{
    return m_chinese ? QStringLiteral("请联系支持以获取更多信息") : QStringLiteral("Contact support for more information");
}

QString AppCrashViewState::errorLine() const
{
    // The number shown is the progress value, not the error text.
    return (m_chinese ? QStringLiteral("错误") : QStringLiteral("Error")) + QLatin1Char(' ') + formatReal(m_progress);
}

} // namespace velmor::app
