// Help > About: the banner again, with its stamp sound, a button to replay it, and what the program is for.

#include "app/main_window.h"
#include "views/banner_view.h"
#include "views/program_purpose.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// What the program does; the paragraph on who it is for, shared with the report, follows it.
const QString kAboutOpening = QStringLiteral(
    "<b>TEAM Morvak Patcher</b> 0.1<br>Builds and configures TEAM Morvak NES-to-SNES ports.<br><br>Open your own "
    "NES ROM, choose the switches, controls, splash and fonts, then save a SNES ROM or a BPS patch. No ROM data "
    "ships with the patcher: each port is a patch against your NES ROM.<br><br>");

} // namespace

void MainWindow::about()
{
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("About TEAM Morvak Patcher"));
    auto* layout = new QVBoxLayout(&dialog);

    // Created under the main window so it sizes itself against the main window's screen; the layout then
    // moves it into the dialog.
    auto* banner = new BannerView(this, 0.35, 0.5);
    layout->addWidget(banner, 0, Qt::AlignHCenter);

    auto* play = new QPushButton(QStringLiteral("\u25B6  Play"));
    play->setToolTip(QStringLiteral("Play the TEAM Morvak banner and its stamp sound again."));
    layout->addWidget(play, 0, Qt::AlignHCenter);
    connect(play, &QPushButton::clicked, banner, playBannerWithSound{banner});

    // Closing the dialog before the play starts cancels it, with the banner.
    playBannerWithSoundAfter(banner, 300);

    auto* text = new QLabel(kAboutOpening + forPlayersAndRomhackers());
    text->setTextFormat(Qt::RichText);
    text->setWordWrap(true);
    int maxWidth = 460;
    if (QScreen* s = screen())
        maxWidth = std::min(maxWidth, s->availableGeometry().width() - 80);
    text->setMaximumWidth(maxWidth);
    layout->addWidget(text);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignRight);

    dialog.exec();
}
