/*
 * Fills the package information once, at construction. The build's app name is used only if
 * QCoreApplication has none by then; a name set later is not seen.
 */
#include "platform/build_package_info.h"

#include <QCoreApplication>

namespace velmor::platform {

BuildPackageInfo::BuildPackageInfo()
{
    m_info.appName = QCoreApplication::applicationName().isEmpty() ? QStringLiteral(VELMOR_APP_NAME)
                                                                   : QCoreApplication::applicationName();
    m_info.packageName = QStringLiteral(VELMOR_BUNDLE_ID);
    m_info.version = QStringLiteral(VELMOR_APP_VERSION);
    m_info.buildNumber = QStringLiteral(VELMOR_BUILD_NUMBER);
}

} // namespace velmor::platform
