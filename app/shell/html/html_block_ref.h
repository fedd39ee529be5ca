#pragma once
// The block tree as the view's items read it: a value naming one block (or one piece of a
// run) of a tree that every such value shares, so handing the tree to QML copies nothing.
// Each property is made when an item reads it; a property a block or piece does not have
// (the source of a text, any property of a value naming nothing) reads as undefined.
#include "app/shell/html/html_model.h"

#include <QVariant>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace velmor::app {

class HtmlPieceRef {
    Q_GADGET
    QML_VALUE_TYPE(htmlPiece)
    // "text" or "image".
    Q_PROPERTY(QVariant kind READ kind CONSTANT)
    // Text: the rich text.
    Q_PROPERTY(QVariant text READ text CONSTANT)
    // Image: the source, whether it is http(s), and the asked size (-1: its own).
    Q_PROPERTY(QVariant src READ src CONSTANT)
    Q_PROPERTY(QVariant network READ network CONSTANT)
    Q_PROPERTY(QVariant width READ width CONSTANT)
    Q_PROPERTY(QVariant height READ height CONSTANT)
    // Image: the target of the link around it (empty outside a link).
    Q_PROPERTY(QVariant href READ href CONSTANT)

public:
    HtmlPieceRef() = default;
    explicit HtmlPieceRef(std::shared_ptr<const HtmlInline> piece) : m_piece(std::move(piece)) {}

    [[nodiscard]] const HtmlInline* piece() const { return m_piece.get(); }
    [[nodiscard]] QVariant kind() const;
    [[nodiscard]] QVariant text() const;
    [[nodiscard]] QVariant src() const;
    [[nodiscard]] QVariant network() const;
    [[nodiscard]] QVariant width() const;
    [[nodiscard]] QVariant height() const;
    [[nodiscard]] QVariant href() const;

    friend bool operator==(const HtmlPieceRef& a, const HtmlPieceRef& b) { return a.m_piece == b.m_piece; }

private:
    std::shared_ptr<const HtmlInline> m_piece;
};

class HtmlBlockRef {
    Q_GADGET
    QML_VALUE_TYPE(htmlBlock)
    // "box", "run", "table" or "row".
    Q_PROPERTY(QVariant kind READ kind CONSTANT)
    Q_PROPERTY(QVariant tag READ tag CONSTANT)
    // Transparent when the block has none.
    Q_PROPERTY(QVariant background READ background CONSTANT)
    Q_PROPERTY(QVariant borderColor READ borderColor CONSTANT)
    Q_PROPERTY(QVariant borderWidth READ borderWidth CONSTANT)
    // [top, right, bottom, left]
    Q_PROPERTY(QVariant margin READ margin CONSTANT)
    Q_PROPERTY(QVariant padding READ padding CONSTANT)
    Q_PROPERTY(QVariant color READ color CONSTANT)
    Q_PROPERTY(QVariant fontPx READ fontPx CONSTANT)
    Q_PROPERTY(QVariant lineHeight READ lineHeight CONSTANT)
    // "left", "center" or "right".
    Q_PROPERTY(QVariant align READ align CONSTANT)
    // A table's most cells in a row; 0 for the other kinds.
    Q_PROPERTY(QVariant columns READ columns CONSTANT)
    // HtmlPieceRef values.
    Q_PROPERTY(QVariant pieces READ pieces CONSTANT)
    // HtmlBlockRef values.
    Q_PROPERTY(QVariant children READ children CONSTANT)

public:
    HtmlBlockRef() = default;
    // The root of a tree of its own.
    explicit HtmlBlockRef(HtmlBlock&& root) : m_block(std::make_shared<const HtmlBlock>(std::move(root))) {}
    explicit HtmlBlockRef(std::shared_ptr<const HtmlBlock> block) : m_block(std::move(block)) {}

    [[nodiscard]] const HtmlBlock* block() const { return m_block.get(); }
    // A block of the same tree (one this block or its tree holds), sharing the tree.
    [[nodiscard]] HtmlBlockRef at(const HtmlBlock* inTree) const
    {
        return HtmlBlockRef(std::shared_ptr<const HtmlBlock>(m_block, inTree));
    }
    [[nodiscard]] QVariant kind() const;
    [[nodiscard]] QVariant tag() const;
    [[nodiscard]] QVariant background() const;
    [[nodiscard]] QVariant borderColor() const;
    [[nodiscard]] QVariant borderWidth() const;
    [[nodiscard]] QVariant margin() const;
    [[nodiscard]] QVariant padding() const;
    [[nodiscard]] QVariant color() const;
    [[nodiscard]] QVariant fontPx() const;
    [[nodiscard]] QVariant lineHeight() const;
    [[nodiscard]] QVariant align() const;
    [[nodiscard]] QVariant columns() const;
    [[nodiscard]] QVariant pieces() const;
    [[nodiscard]] QVariant children() const;

    friend bool operator==(const HtmlBlockRef& a, const HtmlBlockRef& b) { return a.m_block == b.m_block; }

private:
    std::shared_ptr<const HtmlBlock> m_block;
};

} // namespace velmor::app

Q_DECLARE_TYPEINFO(velmor::app::HtmlPieceRef, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(velmor::app::HtmlBlockRef, Q_RELOCATABLE_TYPE);
