#pragma once
// The block tree laid out as one column of rows, so that the view makes items only for the
// rows on or near the screen. Each row is a leaf of the tree (a run, a table, or a box drawn
// with nothing in it) with the room its enclosing boxes take above, below and beside it, and
// the slices of the enclosing boxes' backgrounds and borders it draws. A row's height is
// estimated from its text and pictures until its item is made and reports what it measured;
// the positions of the rows below follow. The model's rows are the made rows only: the view
// says which part of the column it shows (setView), and the made rows move towards it a
// bounded amount of text at a time, so that no frame lays out more than that.
//
// The HTML view builds a body over 32 K characters on a worker thread and lays it out as one column
// of rows (`HtmlBlockList`, `app/shell/html/html_block_list.h`): each row a run, a table or a drawn
// empty box, with the slices of its enclosing boxes' backgrounds and borders (one item of
// scene-graph rectangles for all of them, `HtmlFramesItem`, which leaves out a box lying wholly
// under an opaque inner one); boxes nested past the width take at most a third of it on each side,
// so a row keeps a third for its text; the view is as tall as all rows
// (estimated until made, then measured), but makes items only for the rows in its window and half a
// window around it, wherever it sits, about 12 K characters of new text a frame; a run lays out its
// pieces in one pass over their sizes. A run of text holds about 4,096 characters at most (a longer
// text goes on in the next run), 16 K of rich text and 32 pictures, elements nested deeper than 64
// keep their text flattened, a table row at most 16 cells and a table 2,000, and a table's rows are
// a list that makes only the rows in and near its view (a table taller than the window scrolls
// within itself).
#include "app/shell/html/html_block_ref.h"

#include <QAbstractListModel>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <vector>

namespace velmor::app {

// A box's background and border over a row, in the row's own coordinates.
struct HtmlRowFrame {
    const HtmlBlock* box = nullptr;
    double left = 0;       // from the row's left edge
    double right = 0;      // from the row's right edge
    double top = 0;        // from the row's top (the box opens in this row), else 0
    double bottomGap = 0;  // from the row's bottom (the box closes in this row), else 0
    bool opens = false;
    bool closes = false;
};

struct HtmlRow {
    const HtmlBlock* block = nullptr;
    double above = 0;
    double below = 0;
    double left = 0;
    double right = 0;
    // The characters of text and the pictures the row lays out.
    qsizetype chars = 0;
    // The characters of its rich text, markup and all.
    qsizetype markup = 0;
    int pictures = 0;
    double estimate = 0;   // content height until measured
    double measured = -1;  // content height as made; -1 until then
    // The frames of the row: frameIndex[framesBegin, framesBegin + framesCount).
    int framesBegin = 0;
    int framesCount = 0;
};

// The column of rows of a tree: pure layout, no items.
class HtmlColumn {
public:
    HtmlColumn() = default;
    explicit HtmlColumn(const HtmlBlock* body);

    [[nodiscard]] int size() const { return static_cast<int>(m_rows.size()); }
    [[nodiscard]] const HtmlRow& row(int index) const { return m_rows[static_cast<std::size_t>(index)]; }
    // The room the row's boxes take beside it at the column's width. Boxes nested past the
    // width take no more than leaves their rows a third of it: each side at most a third,
    // and a deeper box's edge is drawn over the one at that bound. Before a width is set,
    // the room the boxes ask for.
    [[nodiscard]] double leftOf(int index) const { return inset(row(index).left); }
    [[nodiscard]] double rightOf(int index) const { return inset(row(index).right); }
    [[nodiscard]] std::vector<HtmlRowFrame> framesOf(int index) const;

    // Estimates the rows' content heights for a column `width` wide; measured heights are
    // forgotten (they were measured at another width).
    void setWidth(double width);
    // The content height a made row measured; false when it is what the row had.
    bool setMeasured(int index, double height);

    [[nodiscard]] double heightOf(int index) const;
    [[nodiscard]] double topOf(int index) const;
    [[nodiscard]] double contentHeight() const;
    // The first row whose bottom is below `y` (size() when none), and the last row whose top
    // is above `y` (-1 when none).
    [[nodiscard]] int firstEndingBelow(double y) const;
    [[nodiscard]] int lastStartingAbove(double y) const;

    // The cost of making a row's item, in characters: half its rich text's (the markup is
    // read, the text laid out), 256 for the row's items and for each picture's, and 64 for
    // each box it draws a slice of (deeply nested boxes are many slices to hand over and draw).
    [[nodiscard]] qsizetype costOf(int index) const;

private:
    [[nodiscard]] double inset(double asked) const { return m_width > 0 ? std::min(asked, m_width / 3) : asked; }
    void add(int index, double delta);
    void rebuildSums();

    struct Frame {
        const HtmlBlock* box;
        int firstRow;
        int lastRow;
        double left;
        double right;
        double top;
        double endBelow;
    };

    std::vector<HtmlRow> m_rows;
    std::vector<Frame> m_frames;
    std::vector<int> m_frameIndex;
    double m_trailing = 0;
    double m_width = 0;
    // A Fenwick tree of the rows' heights.
    std::vector<double> m_sums;
};

// The rows of a column the view makes items for.
class HtmlBlockList : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(velmor::app::HtmlBlockRef body READ body WRITE setBody NOTIFY bodyChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(qreal contentHeight READ contentHeight NOTIFY layoutMoved)
    // Goes up whenever a row's place may have changed; the items bind their place to it.
    Q_PROPERTY(int revision READ revision NOTIFY layoutMoved)
    // All rows of the column, made or not.
    Q_PROPERTY(int rowCount READ totalRows NOTIFY bodyChanged)
    // Whether the made rows have not reached the part of the column in view yet.
    Q_PROPERTY(bool pending READ pending NOTIFY pendingChanged)

public:
    enum Role { PositionRole = Qt::UserRole + 1, BlockRole, KindRole, LeftRole, RightRole, AboveRole, BelowRole, FramesRole };

    // The most characters of text newly made rows lay out in one step (at least one row).
    static constexpr qsizetype kStepChars = 12 * 1024;

    explicit HtmlBlockList(QObject* parent = nullptr);

    [[nodiscard]] HtmlBlockRef body() const { return m_body; }
    void setBody(const HtmlBlockRef& body);
    [[nodiscard]] qreal width() const { return m_width; }
    void setWidth(qreal width);
    [[nodiscard]] qreal contentHeight() const { return m_column.contentHeight(); }
    [[nodiscard]] int revision() const { return m_revision; }
    [[nodiscard]] int totalRows() const { return m_column.size(); }
    [[nodiscard]] bool pending() const { return m_pending; }
    [[nodiscard]] int firstMade() const { return m_first; }
    [[nodiscard]] int lastMade() const { return m_first + m_count - 1; }

    // The part of the column in view, with what is kept made around it.
    Q_INVOKABLE void setView(qreal top, qreal bottom);
    // The content height the item of row `position` measured.
    Q_INVOKABLE void setMeasured(int position, qreal height);
    Q_INVOKABLE qreal topOf(int position) const { return m_column.topOf(position); }

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

signals:
    void bodyChanged();
    void widthChanged();
    void layoutMoved();
    void pendingChanged();

private:
    void step();
    void moveTo(int first, int last);
    void setPending(bool pending);
    void moved();

    HtmlBlockRef m_body;
    HtmlColumn m_column;
    qreal m_width = 0;
    qreal m_viewTop = 0;
    qreal m_viewBottom = 0;
    int m_first = 0;
    int m_count = 0;
    int m_revision = 0;
    bool m_pending = false;
    // A row's place changed since the last step.
    bool m_moved = false;
};

} // namespace velmor::app
