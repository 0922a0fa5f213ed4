/*
 * Builds a centred vertical page with the app icon, name, tagline and version, a row of three
 * fixed-size cards and a footer. Each card comes from addCard, which lays a flat, transparent
 * button over the card and forwards its click to one of the widget's request signals. All colours
 * and fonts come from one stylesheet keyed on object names. reloadTheme builds that stylesheet
 * once in the constructor and again on every theme change, so each styled child must keep the
 * object name it is given here.
 */
#include "mainwindow/welcomewidget.h"

#include "core/pelvorversion.h"
#include "widgets/themehelpers.h"
#include "widgets/thememanager.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Card size in pixels. addCard uses it both for the frame's fixed size and for the covering
// button's geometry, so the button keeps matching the card when these change.
constexpr int cardWidth = 240;
constexpr int cardHeight = 140;

} // namespace

WelcomeWidget::WelcomeWidget(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("welcomePage"));
    // A plain QWidget subclass paints its stylesheet background only with WA_StyledBackground set.
    // Without it, the welcomePage background-color rule would have no effect.
    setAttribute(Qt::WA_StyledBackground, true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(40, 40, 40, 24);
    outer->setSpacing(0);
    // This stretch (factor 1) and the one after the cards (factor 2) share the spare height one to
    // two. With 300 px spare, 100 px go above the content and 200 px below it, so the block sits
    // above the middle.
    outer->addStretch(1);

    m_iconLabel = new QLabel(this);
    m_iconLabel->setObjectName(QStringLiteral("welcomeIcon"));
    // The SVG is rendered at 80×80 and the label is fixed to that size, so the layout can neither
    // stretch nor shrink the icon.
    m_iconLabel->setPixmap(QIcon(QStringLiteral(":/icons/app_icon.svg")).pixmap(80, 80));
    m_iconLabel->setFixedSize(80, 80);
    outer->addWidget(m_iconLabel, 0, Qt::AlignHCenter);
    outer->addSpacing(16);

    auto* name = new QLabel(QStringLiteral("Pelvor"), this);
    name->setObjectName(QStringLiteral("welcomeTitle"));
    name->setAlignment(Qt::AlignCenter);
    outer->addWidget(name);
    outer->addSpacing(6);

    auto* tagline = new QLabel(QStringLiteral("Native database management, compact, and powerful."), this);
    tagline->setObjectName(QStringLiteral("welcomeTagline"));
    tagline->setAlignment(Qt::AlignCenter);
    outer->addWidget(tagline);
    outer->addSpacing(4);

    // pelvorVersion is a Latin-1 C string. It is shown with a leading "v".
    auto* version = new QLabel(QStringLiteral("v%1").arg(QLatin1String(pelvorVersion)), this);
    version->setObjectName(QStringLiteral("welcomeVersion"));
    version->setAlignment(Qt::AlignCenter);
    outer->addWidget(version);
    outer->addSpacing(36);

    // The stretches at both ends of this row centre the three cards horizontally, 20 px apart.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(20);
    cards->addStretch(1);
    cards->addWidget(addCard(QStringLiteral(":/icons/new_connection.svg"), QStringLiteral("New Connection"),
                             QStringLiteral("Start a fresh database session."),
                             &WelcomeWidget::newConnectionRequested));
    cards->addWidget(addCard(QStringLiteral(":/icons/import.svg"), QStringLiteral("Import Connection"),
                             QStringLiteral("Reload existing setup connections."),
                             &WelcomeWidget::importConnectionRequested));
    cards->addWidget(addCard(QStringLiteral(":/icons/export.svg"), QStringLiteral("Export Connections"),
                             QStringLiteral("Backup your connections to a file."),
                             &WelcomeWidget::exportConnectionRequested));
    cards->addStretch(1);
    outer->addLayout(cards);

    outer->addStretch(2);

    auto* footer = new QLabel(
        QStringLiteral("Your connections are kept in an encrypted file on this computer."), this);
    footer->setObjectName(QStringLiteral("welcomeFooter"));
    footer->setAlignment(Qt::AlignCenter);
    outer->addWidget(footer);

    reloadTheme();
    // The direct call above styles the page at once. This connection restyles it on later theme
    // changes.
    ThemeManager::connectThemeChanged(this, [this] { reloadTheme(); });
}

// Builds one card as a child of this widget: icon, title, wrapped description and a bottom stretch
// inside fixed margins, with a covering button on top. The card is stored in m_cards and returned
// for the caller to place in the row. `requested` is the signal that the card's click emits.
QFrame* WelcomeWidget::addCard(const QString& iconPath, const QString& title,
                               const QString& description, void (WelcomeWidget::*requested)())
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("welcomeCard"));
    card->setFixedSize(cardWidth, cardHeight);
    card->setCursor(Qt::PointingHandCursor);

    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 20, 20, 18);
    layout->setSpacing(0);

    auto* icon = new QLabel(card);
    icon->setPixmap(QIcon(iconPath).pixmap(32, 32));
    icon->setFixedSize(32, 32);
    layout->addWidget(icon);
    layout->addSpacing(14);

    auto* titleLabel = new QLabel(title, card);
    titleLabel->setObjectName(QStringLiteral("welcomeCardTitle"));
    layout->addWidget(titleLabel);
    layout->addSpacing(4);

    auto* descriptionLabel = new QLabel(description, card);
    descriptionLabel->setObjectName(QStringLiteral("welcomeCardText"));
    // Word wrap keeps the description inside the card. With 240 px width and 20 px side margins,
    // the text gets 200 px.
    descriptionLabel->setWordWrap(true);
    layout->addWidget(descriptionLabel);
    layout->addStretch(1);

    // A transparent button over the whole card takes the click.
    auto* button = new QPushButton(card);
    button->setObjectName(QStringLiteral("welcomeCardButton"));
    button->setAccessibleName(title);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button is not in the card's layout. It is placed by hand over the whole 240×140 card,
    // and raise() keeps it above the labels so it receives every click.
    button->setGeometry(0, 0, cardWidth, cardHeight);
    button->raise();
    // Signal-to-signal connection: the button's click emits the chosen request signal of this
    // widget directly.
    connect(button, &QPushButton::clicked, this, requested);

    m_cards.append(card);
    return card;
}

void WelcomeWidget::reloadTheme()
{
    // The stylesheet is set on the page and reaches every child through object-name selectors. %4
    // (muted text) is shared by the version, footer and card text. The button's transparent 1 px
    // border matches the hover border's width, so hovering changes only the colour. Its 8 px
    // radius follows the card's corners.
    setStyleSheet(
        QStringLiteral(
            "QWidget#welcomePage { background-color: %1; } "
            "QLabel { background: transparent; } "
            "QLabel#welcomeTitle { color: %2; font-size: 28px; font-weight: 600; } "
            "QLabel#welcomeTagline { color: %3; font-size: 14px; } "
            "QLabel#welcomeVersion { color: %4; font-size: 12px; } "
            "QLabel#welcomeFooter { color: %4; font-size: 11px; } "
            "QFrame#welcomeCard { background-color: %5; border: 1px solid %6; border-radius: 8px; } "
            "QLabel#welcomeCardTitle { color: %2; font-size: 14px; font-weight: 600; } "
            "QLabel#welcomeCardText { color: %4; font-size: 12px; } "
            "QPushButton#welcomeCardButton { background: transparent; border: 1px solid transparent; "
            "border-radius: 8px; min-width: 0px; padding: 0px; } "
            "QPushButton#welcomeCardButton:hover { border: 1px solid %7; } "
            "QPushButton#welcomeCardButton:pressed { border: 2px solid %7; } ")
            .arg(themeColor(bgBase), themeColor(textPrimary), themeColor(textSecondary),
                 themeColor(textMuted), themeColor(bgPanel), themeColor(border), QString(accent)));
}
