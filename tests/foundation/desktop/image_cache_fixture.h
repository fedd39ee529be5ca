#pragma once
// The image cache's tests against the stand-in's content proxy on a port of their own, with a
// cache folder that goes with the test.
#include "standins/service/content_proxy_endpoints.h"
#include "tests/support/service/standin_harness.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace velmor {

class ImageCacheTest : public ::testing::Test {
protected:
    ImageCacheTest() : port(harness.listen()) {}

    QString url(const std::string& kind, const std::string& name, int width = 24, int height = 16) const
    {
        return harness.baseUrl(port)
            + QString::fromStdString(standins::ContentProxyEndpoints::pathOf(kind, name, width, height));
    }
    std::size_t requestsSent() const { return harness.service().requests(port).size(); }
    QString folder() const { return dir.filePath(QStringLiteral("cache/images")); }

    test::StandinHarness harness;
    int port;
    QTemporaryDir dir;
};

} // namespace velmor
