/*
 * Turns a nested tree of HTML blocks into a flat column of rows and offers the part in view as a
 * Qt list model. HtmlColumn flattens the tree, estimates each row's height and keeps the heights
 * in a Fenwick tree, so that a row's top, or the row at a given y, is found in logarithmic time.
 * HtmlBlockList holds one contiguous window of those rows; step() moves it towards the view under
 * a cost budget and stays pending until the view is covered. Measured heights replace the
 * estimates and mark the layout as moved, which makes the next setView step again.
 */
#include "app/shell/html/html_block_list.h"

#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace velmor::app {

namespace {

bool drawn(const QColor& color)
{
    return color.isValid() && color.alpha() > 0;
}

bool decorated(const HtmlBlock& box)
{
    return drawn(box.background) || (box.borderWidth > 0 && drawn(box.borderColor));
}

// The characters a run shows and the line breaks it holds: its rich text without the markup,
// an entity counted as one character.
void countText(const HtmlBlock& run, qsizetype& chars, int& breaks, int& pictures)
{
    // Adds to the counters without clearing them, so callers start them at 0. "a &amp; b<br>"
    // gives 5 characters and 1 break.
    for (const HtmlInline& piece : run.pieces) {
        if (piece.kind == HtmlInline::Kind::Image) {
            ++pictures;
            continue;
        }
        bool inTag = false;
        const QString& text = piece.richText;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            if (inTag) {
                if (c == u'>')
                    inTag = false;
                continue;
            }
            if (c == u'<') {
                inTag = true;
                if (text.mid(i, 3) == QLatin1String("<br"))
                    ++breaks;
                continue;
            }
            if (c == u'&') {
                const qsizetype end = text.indexOf(u';', i);
                // The length limit keeps a bare "&" from swallowing the text up to some distant
                // semicolon; such a "&" counts as one plain character.
                if (end > i && end - i < 12)
                    i = end;
            }
            ++chars;
        }
    }
}

// A line of text `fontPx` high, as the toolkit spaces lines by `lineHeight`.
double lineOf(const HtmlBlock& block)
{
    return block.fontPx * 1.2 * std::max(0.1, block.lineHeight);
}

} // namespace

HtmlColumn::HtmlColumn(const HtmlBlock* body)
{
    if (!body)
        return;
    // Vertical space passed since the last row, waiting for the next row to take it.
    double pendingAbove = 0;
    double left = 0;
    double right = 0;
    // The frames of the decorated boxes around the current place, outermost first.
    std::vector<int> open;

    const auto leaf = [&](const HtmlBlock& block) {
        HtmlRow row;
        row.block = &block;
        // Takes the gathered space and sets it back to 0, so that it is counted in one row only.
        row.above = std::exchange(pendingAbove, 0.0);
        row.left = left;
        row.right = right;
        if (block.kind == HtmlBlock::Kind::Run) {
            int breaks = 0;
            countText(block, row.chars, breaks, row.pictures);
            for (const HtmlInline& piece : block.pieces)
                row.markup += piece.richText.size();
        } else if (block.kind == HtmlBlock::Kind::Table) {
            for (const HtmlBlock& tableRow : block.children)
                row.chars += static_cast<qsizetype>(tableRow.children.size()) * 8;
        }
        // A row's frames are one contiguous slice of m_frameIndex, copied from the stack as it
        // stands now.
        row.framesBegin = static_cast<int>(m_frameIndex.size());
        row.framesCount = static_cast<int>(open.size());
        const int index = static_cast<int>(m_rows.size());
        for (const int frame : open) {
            m_frameIndex.push_back(frame);
            if (m_frames[static_cast<std::size_t>(frame)].firstRow < 0)
                m_frames[static_cast<std::size_t>(frame)].firstRow = index;
        }
        m_rows.push_back(row);
    };

    // Goes depth first and gets itself as a parameter, since a lambda cannot name itself. Sides
    // are indexed 0 top, 1 right, 2 bottom, 3 left. Margins and paddings are added up, never
    // collapsed.
    const auto walk = [&](const auto& self, const HtmlBlock& box) -> void {
        const std::size_t rowsBefore = m_rows.size();
        pendingAbove += box.margin[0];
        int frame = -1;
        if (decorated(box)) {
            frame = static_cast<int>(m_frames.size());
            // The frame's edge lies inside the margin and outside the padding, so it is recorded
            // between the two. Example: an outermost box with margin 10 and padding 5 all round,
            // holding one paragraph, has its frame at left 10 and top 10, while the row gets left
            // 15 and above 15.
            m_frames.push_back(Frame{&box, -1, -1, left + box.margin[3], right + box.margin[1], pendingAbove, 0});
            open.push_back(frame);
        }
        pendingAbove += box.padding[0];
        left += box.margin[3] + box.padding[3];
        right += box.margin[1] + box.padding[1];
        for (const HtmlBlock& child : box.children) {
            if (child.kind == HtmlBlock::Kind::Box)
                self(self, child);
            else
                leaf(child);
        }
        // A box drawn with nothing in it is a row of its own.
        if (m_rows.size() == rowsBefore && frame >= 0)
            leaf(box);
        left -= box.margin[3] + box.padding[3];
        right -= box.margin[1] + box.padding[1];
        if (frame >= 0)
            open.pop_back();
        // No row came from this box, so its lower space joins the upper space already pending and
        // goes to the next row. A decorated box does not get here, as it was given a row of its
        // own.
        if (m_rows.size() == rowsBefore) {
            pendingAbove += box.padding[2] + box.margin[2];
            return;
        }
        HtmlRow& last = m_rows.back();
        // The order matters: padding belongs inside the frame and margin outside, so endBelow is
        // taken between the two additions. In the example above, below becomes 5, endBelow is 5,
        // and below ends at 15, which leaves a gap of 10 under the frame.
        last.below += box.padding[2];
        if (frame >= 0) {
            Frame& f = m_frames[static_cast<std::size_t>(frame)];
            f.lastRow = static_cast<int>(m_rows.size()) - 1;
            f.endBelow = last.below;
        }
        last.below += box.margin[2];
    };
    walk(walk, *body);
    // Space that no later row took; contentHeight adds it at the end.
    m_trailing = pendingAbove;
    rebuildSums();
}

std::vector<HtmlRowFrame> HtmlColumn::framesOf(int index) const
{
    std::vector<HtmlRowFrame> frames;
    const HtmlRow& r = row(index);
    frames.reserve(static_cast<std::size_t>(r.framesCount));
    for (int i = 0; i < r.framesCount; ++i) {
        const Frame& f = m_frames[static_cast<std::size_t>(m_frameIndex[static_cast<std::size_t>(r.framesBegin + i)])];
        HtmlRowFrame frame;
        frame.box = f.box;
        frame.left = inset(f.left);
        frame.right = inset(f.right);
        // A frame over rows 3 to 5 opens in row 3 and closes in row 5; in row 4 it is neither, so
        // top and bottomGap are 0 and it runs through the row's whole height.
        frame.opens = f.firstRow == index;
        frame.closes = f.lastRow == index;
        frame.top = frame.opens ? f.top : 0;
        frame.bottomGap = frame.closes ? r.below - f.endBelow : 0;
        frames.push_back(frame);
    }
    return frames;
}

void HtmlColumn::setWidth(double width)
{
    m_width = width;
    for (HtmlRow& row : m_rows) {
        // A height measured at the old width no longer holds; -1 makes heightOf use the estimate
        // until a new one is reported.
        row.measured = -1;
        // The floor of 20 keeps the divisions below away from zero and negative room when insets
        // use up the width.
        const double room = std::max(20.0, width - inset(row.left) - inset(row.right));
        const HtmlBlock& block = *row.block;
        if (block.kind == HtmlBlock::Kind::Run) {
            const double line = lineOf(block);
            qsizetype chars = 0;
            int breaks = 0;
            int pictures = 0;
            countText(block, chars, breaks, pictures);
            // Takes a character as half the font size wide. Example: 200 characters at 16 px in a
            // room of 400 give 4 lines, and two breaks make 6; with lineHeight 1.5 a line is 28.8,
            // so the estimate is 172.8.
            const double lines = (chars > 0 ? std::ceil(static_cast<double>(chars) * 0.5 * block.fontPx / room) : 0) + breaks;
            double tallest = 0;
            for (const HtmlInline& piece : block.pieces) {
                if (piece.kind != HtmlInline::Kind::Image)
                    continue;
                double h = piece.height > 0 ? piece.height : line;
                // A picture wider than the room is taken as shrunk in proportion: 800x400 in a
                // room of 400 counts as 200 high.
                if (piece.width > room && piece.height > 0)
                    h = piece.height * room / piece.width;
                tallest = std::max(tallest, h);
            }
            row.estimate = std::max(std::max(1.0, lines) * line, tallest);
        } else if (block.kind == HtmlBlock::Kind::Table) {
            double rows = 0;
            for (const HtmlBlock& tableRow : block.children)
                rows += tableRow.children.empty() ? 0 : 1;
            // The constructor adds up the margins and paddings of boxes only, so a table's own are
            // counted here. The part for its rows is capped at 600.
            row.estimate = block.margin[0] + block.margin[2] + block.padding[0] + block.padding[2]
                + std::min(600.0, rows * lineOf(block));
        } else {
            row.estimate = 0;
        }
    }
    rebuildSums();
}

bool HtmlColumn::setMeasured(int index, double height)
{
    // A NaN or infinite height would spoil the sums for good, since later changes are added as
    // differences.
    if (index < 0 || index >= size() || !std::isfinite(height))
        return false;
    HtmlRow& r = m_rows[static_cast<std::size_t>(index)];
    // A negative height would read as "not measured" in heightOf and break the search, which needs
    // non-negative heights.
    height = std::max(0.0, height);
    // Must be read before the new value is stored: the sums are corrected by the difference alone.
    const double before = heightOf(index);
    if (r.measured == height)
        return false;
    r.measured = height;
    add(index, heightOf(index) - before);
    return true;
}

double HtmlColumn::heightOf(int index) const
{
    const HtmlRow& r = row(index);
    return r.above + (r.measured >= 0 ? r.measured : r.estimate) + r.below;
}

void HtmlColumn::rebuildSums()
{
    const std::size_t n = m_rows.size();
    // Slot 0 stays unused; slot i sums the rows that end with row i - 1, as many as its lowest set
    // bit says. Heights 10, 20, 30, 40 give the slots 10, 30, 30, 100.
    m_sums.assign(n + 1, 0.0);
    for (std::size_t i = 1; i <= n; ++i) {
        m_sums[i] += heightOf(static_cast<int>(i - 1));
        // The expression in brackets is the lowest set bit of i: 6 gives 2, so its parent is 8.
        // Each slot is finished before it is passed on, which builds the tree in one pass.
        const std::size_t parent = i + (i & (~i + 1));
        if (parent <= n)
            m_sums[parent] += m_sums[i];
    }
}

void HtmlColumn::add(int index, double delta)
{
    // Visits just the slots that cover this row: index 4 changes slots 5, 6, 8 and so on.
    for (auto i = static_cast<std::size_t>(index) + 1; i < m_sums.size(); i += i & (~i + 1))
        m_sums[i] += delta;
}

double HtmlColumn::topOf(int index) const
{
    double sum = 0;
    // Strips the lowest bit at each turn: index 3 adds slots 3 and 2. An index equal to size()
    // gives the height of all rows.
    for (auto i = static_cast<std::size_t>(std::clamp(index, 0, size())); i > 0; i -= i & (~i + 1))
        sum += m_sums[i];
    return sum;
}

double HtmlColumn::contentHeight() const
{
    return topOf(size()) + m_trailing;
}

namespace {

// The largest count p of rows (0..n) whose heights sum to at most `y` (`inclusive`) or
// below `y`, over a Fenwick tree of non-negative heights.
int largestPrefix(const std::vector<double>& sums, double y, bool inclusive)
{
    const std::size_t n = sums.size() - 1;
    // The search begins with the largest power of two that is not above n, then halves.
    std::size_t step = 1;
    while (step * 2 <= n)
        step *= 2;
    std::size_t pos = 0;
    double rest = y;
    for (; step > 0; step /= 2) {
        const std::size_t next = pos + step;
        // Takes a whole slot when it still fits into the rest. With heights 10, 20, 30, 40 and y =
        // 30, inclusive gives 2 (10 + 20 fits exactly) and exclusive gives 1.
        if (next <= n && (inclusive ? sums[next] <= rest : sums[next] < rest)) {
            pos = next;
            rest -= sums[next];
        }
    }
    return static_cast<int>(pos);
}

} // namespace

int HtmlColumn::firstEndingBelow(double y) const
{
    if (m_rows.empty())
        return 0;
    // p rows end at or before y, so row p is the first that ends after it. When all rows end by y
    // this is size(), one past the last row.
    return largestPrefix(m_sums, y, true);
}

int HtmlColumn::lastStartingAbove(double y) const
{
    if (m_rows.empty() || y <= 0)
        return -1;
    // p rows end before y, so row p still starts above it; the cap is for a y below the last row.
    return std::min(largestPrefix(m_sums, y, false), size() - 1);
}

qsizetype HtmlColumn::costOf(int index) const
{
    const HtmlRow& r = row(index);
    // Half a step's budget, so that a step has room for no more than two new tables.
    if (r.block->kind == HtmlBlock::Kind::Table)
        return HtmlBlockList::kStepChars / 2;
    return 256 + r.markup / 2 + 256 * static_cast<qsizetype>(r.pictures) + 64 * static_cast<qsizetype>(r.framesCount);
}

HtmlBlockList::HtmlBlockList(QObject* parent) : QAbstractListModel(parent) {}

void HtmlBlockList::setBody(const HtmlBlockRef& body)
{
    if (body == m_body)
        return;
    beginResetModel();
    m_body = body;
    // The column's rows point into the body's blocks, so m_body must be set first and stay with
    // the column.
    m_column = HtmlColumn(m_body.block());
    m_column.setWidth(m_width);
    // The window is emptied inside the reset; step() then brings rows in through ordinary
    // insertions.
    m_first = 0;
    m_count = 0;
    endResetModel();
    emit bodyChanged();
    moved();
    step();
}

void HtmlBlockList::setWidth(qreal width)
{
    if (width == m_width)
        return;
    m_width = width;
    // The made rows measure again at the new width and report it; the room their boxes take
    // beside them follows the width too.
    m_column.setWidth(width);
    if (m_count > 0)
        emit dataChanged(index(0), index(m_count - 1), {LeftRole, RightRole, FramesRole});
    emit widthChanged();
    moved();
    step();
}

void HtmlBlockList::setView(qreal top, qreal bottom)
{
    // Called at every frame: nothing to do when neither the view nor a row moved.
    if (top == m_viewTop && bottom == m_viewBottom && !m_pending && !m_moved)
        return;
    m_viewTop = top;
    m_viewBottom = bottom;
    // Cleared before the step, so that a height reported while rows are being inserted sets it
    // again and is seen at the next call.
    m_moved = false;
    step();
}

void HtmlBlockList::setMeasured(int position, qreal height)
{
    // `position` counts in the whole column, not in the window. No step is taken here, so several
    // heights reported between two setView calls cost a single step.
    if (m_column.setMeasured(position, height))
        moved();
}

void HtmlBlockList::step()
{
    const int first = m_column.firstEndingBelow(m_viewTop);
    const int last = m_column.lastStartingAbove(m_viewBottom);
    // No row is in view, as with an empty body or a view past the end, so the window is emptied.
    if (first > last) {
        moveTo(0, -1);
        setPending(false);
        return;
    }
    // What stays made: the made rows the view still wants.
    const auto made = [&](int index) { return index >= m_first && index < m_first + m_count; };
    // Example: with rows 10 to 20 in view and 8 to 14 made, 10 to 14 stay, and the loops below
    // extend towards 20 as far as the budget goes.
    int from = std::max(first, m_first);
    int to = std::min(last, m_first + m_count - 1);
    // Nothing made is in view, as after a long jump: start again from the first row in view.
    if (from > to) {
        from = first;
        to = first;
    }
    // At least one new row is made at each step, whatever it costs.
    bool grew = !made(from);
    qsizetype budget = kStepChars - (grew ? m_column.costOf(from) : 0);
    const auto affords = [&](int index) {
        const qsizetype cost = made(index) ? 0 : m_column.costOf(index);
        // The cost may pass the budget just once, for the first new row, so a row dearer than a
        // whole step still gets made.
        if (cost > budget && grew)
            return false;
        budget -= cost;
        grew = grew || cost > 0;
        return true;
    };
    // Downwards first (what comes into view as the reader goes on), then upwards.
    while (to < last && affords(to + 1))
        ++to;
    while (from > first && affords(from - 1))
        --from;
    moveTo(from, to);
    setPending(from != first || to != last);
}

void HtmlBlockList::moveTo(int first, int last)
{
    const int count = std::max(0, last - first + 1);
    const int oldLast = m_first + m_count - 1;
    // Old and new window share no row, so all rows are replaced.
    if (count == 0 || m_count == 0 || first > oldLast || last < m_first) {
        if (m_count > 0) {
            beginRemoveRows({}, 0, m_count - 1);
            m_count = 0;
            endRemoveRows();
        }
        if (count > 0) {
            beginInsertRows({}, 0, count - 1);
            m_first = first;
            m_count = count;
            endInsertRows();
        }
        return;
    }
    // Trims both ends before growing, and leaves shared rows in place so their delegates survive.
    // Example: from 5..9 to 7..12, model rows 0 and 1 go, then three rows are inserted at 3 to 5.
    // m_first and m_count change between each begin and end call, because data() finds its rows
    // through them.
    if (first > m_first) {
        beginRemoveRows({}, 0, first - m_first - 1);
        m_count -= first - m_first;
        m_first = first;
        endRemoveRows();
    }
    if (last < m_first + m_count - 1) {
        beginRemoveRows({}, last - m_first + 1, m_count - 1);
        m_count = last - m_first + 1;
        endRemoveRows();
    }
    if (first < m_first) {
        beginInsertRows({}, 0, m_first - first - 1);
        m_count += m_first - first;
        m_first = first;
        endInsertRows();
    }
    if (last > m_first + m_count - 1) {
        beginInsertRows({}, m_count, last - m_first);
        m_count = last - m_first + 1;
        endInsertRows();
    }
}

void HtmlBlockList::setPending(bool pending)
{
    if (pending == m_pending)
        return;
    m_pending = pending;
    emit pendingChanged();
}

void HtmlBlockList::moved()
{
    // Makes the next setView step even if the view itself has not changed.
    m_moved = true;
    ++m_revision;
    emit layoutMoved();
}

int HtmlBlockList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_count;
}

QVariant HtmlBlockList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_count)
        return {};
    // Model rows count from the start of the window, column positions from the start of the body.
    const int position = m_first + index.row();
    const HtmlRow& row = m_column.row(position);
    switch (role) {
    case PositionRole: return position;
    case BlockRole: return QVariant::fromValue(m_body.at(row.block));
    case KindRole: return htmlBlockKindName(row.block->kind);
    case LeftRole: return m_column.leftOf(position);
    case RightRole: return m_column.rightOf(position);
    case AboveRole: return row.above;
    case BelowRole: return row.below;
    case FramesRole: {
        QVariantList frames;
        for (const HtmlRowFrame& frame : m_column.framesOf(position)) {
            const HtmlBlock& box = *frame.box;
            // Frames come outermost first, so drawing them in order puts an inner box over those
            // around it. A colour that is not drawn is passed as transparent, and its border as 0
            // wide.
            frames.append(QVariantMap{
                {QStringLiteral("left"), frame.left},
                {QStringLiteral("right"), frame.right},
                {QStringLiteral("top"), frame.top},
                {QStringLiteral("bottomGap"), frame.bottomGap},
                {QStringLiteral("opens"), frame.opens},
                {QStringLiteral("closes"), frame.closes},
                {QStringLiteral("color"), drawn(box.background) ? box.background : QColor(Qt::transparent)},
                {QStringLiteral("borderColor"), drawn(box.borderColor) ? box.borderColor : QColor(Qt::transparent)},
                {QStringLiteral("borderWidth"), drawn(box.borderColor) ? box.borderWidth : 0.0},
            });
        }
        return frames;
    }
    default: return {};
    }
}

QHash<int, QByteArray> HtmlBlockList::roleNames() const
{
    return {
        {PositionRole, "position"},    {BlockRole, "block"},         {KindRole, "kind"},
        {LeftRole, "leftInset"},      {RightRole, "rightInset"},    {AboveRole, "spaceAbove"},
        {BelowRole, "spaceBelow"},    {FramesRole, "frames"},
    };
}

} // namespace velmor::app
