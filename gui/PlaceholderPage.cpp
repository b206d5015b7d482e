/*
 * Holds a wizard step with only a centred notice that it is unavailable; activating it turns on
 * the previous, next and exit buttons so the user can pass either way.
 */
#include "gui/PlaceholderPage.h"

#include <QGridLayout>
#include <QLabel>

#include "gui/InstallerGUI.h"

PlaceholderPage::PlaceholderPage(std::string kind) : InstallerPage(std::move(kind)) {}

std::unique_ptr<QWidget> PlaceholderPage::createPage() {
    auto panel = std::make_unique<QWidget>();
    auto* layout = new QGridLayout(panel.get());
    auto* label = new QLabel(QStringLiteral("This step is not available in this build yet."));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label, 0, 0);
    return panel;
}

void PlaceholderPage::activatePage() {
    GUI()->enablePrev(true);
    GUI()->enableNext(true);
    GUI()->enableExit(true);
}
