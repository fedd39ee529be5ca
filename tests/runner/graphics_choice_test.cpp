// The renderer chosen for Qt Quick before the application object, from the environment and
// the machine's graphics devices.
#include "platform/web_engine_setup.h"

#include <gtest/gtest.h>

#include <QMap>
#include <QStringList>

namespace velmor::platform {
namespace {

// One row of the table. A device is matched as the very text the probe is asked for, so
// "dri/renderD*" in a row means that this pattern finds something; no pattern is expanded here.
struct Case {
    const char* name;
    QMap<QString, QString> environment;
    QStringList devices;
    QSGRendererInterface::GraphicsApi expected;
};

TEST(GraphicsChoice, SoftwareRendererOnlyWhereOpenGLWouldDrawInSoftware)
{
    using Api = QSGRendererInterface::GraphicsApi;
    // The rows with a render node vary one variable at a time, so a wrong result points to that
    // variable. The last row gives two grounds for software drawing, no device and
    // LIBGL_ALWAYS_SOFTWARE at 1, and still expects OpenGL: a backend named by the user has to win
    // over both.
    const std::vector<Case> cases = {
        {"no graphics device", {}, {}, Api::Software},
        {"a render node", {}, {"dri/renderD*"}, Api::OpenGLRhi},
        {"a display card only", {}, {"dri/card*"}, Api::OpenGLRhi},
        {"a device of its maker's driver", {}, {"nvidia0"}, Api::OpenGLRhi},
        {"Mesa told to draw in software", {{"LIBGL_ALWAYS_SOFTWARE", "1"}}, {"dri/renderD*"}, Api::Software},
        {"Mesa told not to", {{"LIBGL_ALWAYS_SOFTWARE", "0"}}, {"dri/renderD*"}, Api::OpenGLRhi},
        {"Mesa told false", {{"LIBGL_ALWAYS_SOFTWARE", "false"}}, {"dri/renderD*"}, Api::OpenGLRhi},
        {"a software Gallium driver", {{"GALLIUM_DRIVER", "llvmpipe"}}, {"dri/renderD*"}, Api::Software},
        {"a hardware Gallium driver", {{"GALLIUM_DRIVER", "radeonsi"}}, {"dri/renderD*"}, Api::OpenGLRhi},
        {"QSG_RHI_BACKEND keeps OpenGL", {{"QSG_RHI_BACKEND", "opengl"}}, {}, Api::OpenGLRhi},
        {"QSG_RHI_BACKEND over software Mesa", {{"QSG_RHI_BACKEND", "gl"}, {"LIBGL_ALWAYS_SOFTWARE", "1"}}, {}, Api::OpenGLRhi},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both lambdas read the row by reference, so the probe must not outlive this pass of the
        // loop. A variable the row doesn't list comes back as an empty string.
        const GraphicsProbe probe{[&](const char* name) { return c.environment.value(QString::fromLatin1(name)); },
                                  [&](const QString& device) { return c.devices.contains(device); }};
        EXPECT_EQ(chooseGraphicsApi(probe), c.expected);
    }
}

// This machine's probe reads real device files: /dev/null is one, a made-up name is not, and
// a pattern finds the files it starts.
TEST(GraphicsChoice, ThisMachineFindsDeviceFiles)
{
    const GraphicsProbe machine = thisMachine();
    EXPECT_TRUE(machine.deviceExists(QStringLiteral("null")));
    EXPECT_TRUE(machine.deviceExists(QStringLiteral("nul*")));
    EXPECT_FALSE(machine.deviceExists(QStringLiteral("no-such-device-here")));
    // A pattern in a folder that does not exist has to give a plain false.
    EXPECT_FALSE(machine.deviceExists(QStringLiteral("no-such-folder/x*")));
}

} // namespace
} // namespace velmor::platform
