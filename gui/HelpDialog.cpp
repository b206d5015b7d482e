#include "gui/HelpDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// A line of about this many characters reads well; longer ones wrap.
constexpr int lineCharacters = 60;

}  // namespace

HelpDialog::HelpDialog(const QString& title, const QString& text) {
    setWindowTitle(title);
    setModal(true);

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    icon->setAccessibleName(QStringLiteral("Information"));

    // Plain text: a description is shown as the server wrote it, never as markup.
    text_ = new QLabel(text);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    auto* scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("description"));
    scroll->setWidget(text_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // As wide as the text needs, up to a comfortable line; as tall as it needs, up to half the
    // screen: a longer text scrolls, and the OK button stays in view.
    const QFontMetrics metrics(text_->font());
    const int width =
        std::min(metrics.averageCharWidth() * lineCharacters,
                 std::max(text_->sizeHint().width(), metrics.averageCharWidth() * 20));
    const QRect screen = this->screen()->availableGeometry();
    const int height = std::min(text_->heightForWidth(width), screen.height() / 2);
    const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    scroll->setFixedSize(width + scrollBar, std::max(height, metrics.lineSpacing()));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* message = new QHBoxLayout;
    message->addWidget(icon);
    message->addWidget(scroll, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(message);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString HelpDialog::text() const {
    return text_->text();
}
