/*
 * Narrows a group and its wide boxes with the page's viewport. Sizes are worked out from the
 * widths recorded in the constructor, so repeated resizes don't add up and widening restores them.
 */
#include "FormPageFit.h"

#include <QEvent>
#include <QLayout>
#include <QScrollArea>
#include <algorithm>

FormPageFit::FormPageFit(QScrollArea* page, QWidget* group, const QList<QWidget*>& shrinking)
    : QObject(page),
      page_(page),
      group_(group),
      groupWidth_(group->width()),
      shrinking_(shrinking) {
    for (QWidget* w : shrinking_) widths_ << w->width();
    page->viewport()->installEventFilter(this);
}

bool FormPageFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == page_->viewport() && event->type() == QEvent::Resize)
        fit();
    return QObject::eventFilter(watched, event);
}

void FormPageFit::fit() {
    // The same margin on the right as the group has on the left.
    const int available = page_->viewport()->width() - 2 * group_->x();
    // The narrowest box limits the shrink. A group 800 wide at x 10 in a 700 viewport has 680
    // available and should lose 120, but a 200-wide box caps that at 100.
    int most = groupWidth_;
    for (int w : widths_) most = std::min(most, w / 2);
    const int shrink = std::clamp(groupWidth_ - available, 0, most);
    if (group_->width() == groupWidth_ - shrink)
        return;
    group_->resize(groupWidth_ - shrink, group_->height());
    for (int i = 0; i < shrinking_.size(); ++i)
        shrinking_[i]->resize(widths_[i] - shrink, shrinking_[i]->height());
    if (QWidget* content = group_->parentWidget(); content && content->layout())
        content->layout()->invalidate();
}
