/*
 * Looks up an image path asynchronously and publishes it as a source. A lookup enters through
 * setAssetTemplate() or follow(), waits in await() and ends in finish(), with a generation number
 * deciding whether its result still counts.
 */
#include "app/shell/views/future_image_state.h"

#include "app/foundation/async/spawn.h"
#include "app/shell/views/message_dialog.h"

namespace velmor::app {

namespace {

// Lets an empty template or a missing resolver take the same path as a lookup without a result.
QCoro::Task<std::optional<QString>> nothingFound()
{
    co_return std::nullopt;
}

} // namespace

FutureImageState::FutureImageState(QObject* parent)
    : ScreenState(parent)
{
}

FutureImageState::~FutureImageState() = default;

void FutureImageState::setAssetTemplate(const QString& assetTemplate)
{
    if (assetTemplate == m_template)
        return;
    m_template = assetTemplate;
    emit assetTemplateChanged();
    const auto& resolve = sharedViewSeams().resolveBrandAsset;
    follow(resolve && !assetTemplate.isEmpty() ? resolve(assetTemplate) : nothingFound());
}

void FutureImageState::follow(QCoro::Task<std::optional<QString>> path)
{
    // Makes earlier lookups stale: if lookup 1 ends after lookup 2 has begun, await() drops its
    // result.
    const int generation = ++m_generation;
    if (m_finished) {
        m_finished = false;
        m_source.clear();
        emit resultChanged();
    }
    spawn(await(std::move(path), aliveFlag(), this, generation));
}

QCoro::Task<void> FutureImageState::await(QCoro::Task<std::optional<QString>> path, AliveFlag alive,
                                          FutureImageState* self, int generation)
{
    std::optional<QString> found;
    try {
        found = co_await std::move(path);
    } catch (...) {
        // A failed lookup shows the fallback, never the failure.
        found.reset();
    }
    // The object may be gone after the wait, so the alive flag must be tested before self is
    // touched.
    if (!alive || self->m_generation != generation)
        co_return;
    self->finish(found);
}

void FutureImageState::finish(const std::optional<QString>& path)
{
    m_finished = true;
    // The path images/a.png becomes qrc:/images/a.png; an empty one counts as none.
    m_source = path && !path->isEmpty() ? QUrl(QStringLiteral("qrc:/") + *path) : QUrl();
    emit resultChanged();
}

} // namespace velmor::app
