/*
 * Hands the fields of a shared, read-only block tree to QML as QVariants, made anew at each read.
 * A getter tests its pointer first, so a default-made value answers with an invalid QVariant. The
 * lists go one level down: a grandchild gets its value when its own parent's children are read.
 * Each value in them shares ownership of the whole tree, so an item that keeps one piece keeps the
 * tree in memory.
 */
#include "app/shell/html/html_block_ref.h"

namespace velmor::app {

namespace {

QVariant edgeList(const double (&values)[4])
{
    return QVariantList{values[0], values[1], values[2], values[3]};
}

// An unset QColor is invalid but reports alpha 255, so a reader that looks at alpha alone would
// take it for opaque black.
QVariant colorOrTransparent(const QColor& color)
{
    return color.isValid() ? QVariant(color) : QVariant(QColor(Qt::transparent));
}

} // namespace

QVariant HtmlPieceRef::kind() const
{
    if (!m_piece)
        return {};
    static const QString text = QStringLiteral("text");
    static const QString image = QStringLiteral("image");
    return m_piece->kind == HtmlInline::Kind::Text ? text : image;
}

QVariant HtmlPieceRef::text() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Text ? QVariant(m_piece->richText) : QVariant();
}

QVariant HtmlPieceRef::src() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Image ? QVariant(m_piece->src) : QVariant();
}

QVariant HtmlPieceRef::network() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Image ? QVariant(m_piece->network) : QVariant();
}

QVariant HtmlPieceRef::width() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Image ? QVariant(m_piece->width) : QVariant();
}

QVariant HtmlPieceRef::height() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Image ? QVariant(m_piece->height) : QVariant();
}

QVariant HtmlPieceRef::href() const
{
    return m_piece && m_piece->kind == HtmlInline::Kind::Image ? QVariant(m_piece->href) : QVariant();
}

QVariant HtmlBlockRef::kind() const
{
    return m_block ? QVariant(htmlBlockKindName(m_block->kind)) : QVariant();
}

QVariant HtmlBlockRef::tag() const
{
    return m_block ? QVariant(m_block->tag) : QVariant();
}

QVariant HtmlBlockRef::background() const
{
    return m_block ? colorOrTransparent(m_block->background) : QVariant();
}

QVariant HtmlBlockRef::borderColor() const
{
    return m_block ? colorOrTransparent(m_block->borderColor) : QVariant();
}

QVariant HtmlBlockRef::borderWidth() const
{
    return m_block ? QVariant(m_block->borderWidth) : QVariant();
}

QVariant HtmlBlockRef::margin() const
{
    return m_block ? edgeList(m_block->margin) : QVariant();
}

QVariant HtmlBlockRef::padding() const
{
    return m_block ? edgeList(m_block->padding) : QVariant();
}

QVariant HtmlBlockRef::color() const
{
    return m_block ? QVariant(m_block->color) : QVariant();
}

QVariant HtmlBlockRef::fontPx() const
{
    return m_block ? QVariant(m_block->fontPx) : QVariant();
}

QVariant HtmlBlockRef::lineHeight() const
{
    return m_block ? QVariant(m_block->lineHeight) : QVariant();
}

QVariant HtmlBlockRef::align() const
{
    return m_block ? QVariant(htmlAlignName(m_block->align)) : QVariant();
}

QVariant HtmlBlockRef::columns() const
{
    // Counted again at each read by walking the rows: rows of 2, 5 and 3 cells give 5.
    return m_block ? QVariant(htmlTableColumns(*m_block)) : QVariant();
}

QVariant HtmlBlockRef::pieces() const
{
    if (!m_block)
        return {};
    QVariantList list;
    list.reserve(static_cast<qsizetype>(m_block->pieces.size()));
    // The loop variable has to be a reference: its address goes into the value, and a copy would
    // be gone after the pass. The aliasing constructor points at the piece but shares the block's
    // ownership.
    for (const HtmlInline& piece : m_block->pieces)
        list.append(QVariant::fromValue(HtmlPieceRef(std::shared_ptr<const HtmlInline>(m_block, &piece))));
    return list;
}

QVariant HtmlBlockRef::children() const
{
    if (!m_block)
        return {};
    QVariantList list;
    list.reserve(static_cast<qsizetype>(m_block->children.size()));
    // Two reads give equal values, since operator== compares addresses and the children stay where
    // they are in the const tree.
    for (const HtmlBlock& child : m_block->children)
        list.append(QVariant::fromValue(HtmlBlockRef(std::shared_ptr<const HtmlBlock>(m_block, &child))));
    return list;
}

} // namespace velmor::app
