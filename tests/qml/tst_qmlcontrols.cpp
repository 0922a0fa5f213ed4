/*
 * Checks the look and layout of the Pv controls and LabeledField. Each test builds a small QML
 * snippet in a QmlFixture, drives it with synthetic mouse and key events or property writes, and
 * reads colours and geometry back through QML expressions. Expected colours are mostly named by
 * Theme property and resolved through the same fixture, so one table serves either theme.
 * FakeThemeService lets a test start dark and switch to light while running. COMPARE_COLOR checks
 * a value at once and TRY_COMPARE_COLOR polls until it arrives, which is how tests tell instant
 * changes from fades. The last test renders a whole page and samples pixels from a grabbed image.
 */
#include "testmain.h"

#include "fakethemeservice.h"
#include "qmlfixture.h"

#include <QDir>
#include <QImage>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRegularExpression>

namespace {

// Each value names a state that buttonLook sets up before it samples colours. Only MousePressed
// and KeyPressed expect pressed to be true.
enum class ButtonState { Rest, Hovered, MousePressed, KeyPressed, Focused, Checked, Highlighted, Disabled, DisabledHovered };

// The colour a row names: a Theme property name, "transparent" or "#aarrggbb".
QColor expectedColor(QmlFixture& fixture, const QString& spec)
{
    // Hex strings and "transparent" are parsed by QColor. Anything else is treated as a Theme
    // property name and converted to Latin-1 for themeColor. For example, "bgHover" resolves to
    // fixture.themeColor("bgHover").
    if (spec.startsWith(QLatin1Char('#')) || spec == QLatin1String("transparent"))
        return QColor(spec);
    return fixture.themeColor(spec.toLatin1().constData());
}

QPoint centreOf(QQuickItem* item)
{
    // The centre is returned in scene coordinates, rounded for QTest mouse events. An item at (40,
    // 40) sized 60 by 30 gives (70, 55).
    return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// Compares two colours and reports both in the failure text.
#define COMPARE_COLOR(actual, expected)                                                       \
    do {                                                                                      \
        const QColor a_ = (actual);                                                           \
        const QColor e_ = (expected);                                                         \
        QVERIFY2(sameColor(a_, e_), qPrintable(QStringLiteral("%1 is %2, expected %3")        \
                                                   .arg(QStringLiteral(#actual),              \
                                                        a_.name(QColor::HexArgb),             \
                                                        e_.name(QColor::HexArgb))));          \
    } while (false)

// The actual expression is evaluated again on each poll, so it must read the live value rather
// than a stored copy. The failure text evaluates it once more after the timeout.
#define TRY_COMPARE_COLOR(actual, expected)                                                   \
    do {                                                                                      \
        const QColor e_ = (expected);                                                         \
        QTRY_VERIFY2(sameColor((actual), e_),                                                 \
                     qPrintable(QStringLiteral("%1 is %2, expected %3")                       \
                                    .arg(QStringLiteral(#actual),                             \
                                         QColor(actual).name(QColor::HexArgb),                \
                                         e_.name(QColor::HexArgb))));                         \
    } while (false)

// These read the background's fill colour, border colour and border width by path through
// QmlFixture.
QColor fillOf(QObject* control) { return QmlFixture::color(control, QStringLiteral("background.color")); }
QColor frameOf(QObject* control) { return QmlFixture::color(control, QStringLiteral("background.border.color")); }
int frameWidthOf(QObject* control) { return QmlFixture::eval(control, QStringLiteral("background.border.width")).toInt(); }

} // namespace

// This registers ButtonState so it can be a QTest data column.
Q_DECLARE_METATYPE(ButtonState)

class TestQmlControls : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void buttonLook_data();
    void buttonLook();
    void buttonFadesOnlyTheFill();
    void buttonSize_data();
    void buttonSize();
    void singleLineHeight_data();
    void singleLineHeight();

    void textFieldLook_data();
    void textFieldLook();
    void textFieldFocusFrame();
    void textFieldThemeSwitch();

    void comboBoxLook_data();
    void comboBoxLook();
    void comboBoxPressFadesFill();
    void comboBoxFocusAndThemeSwitch();
    void comboBoxPopup_data();
    void comboBoxPopup();
    void comboBoxHighlightedRow();
    void comboBoxModelReplaced();

    void labeledFieldLayout_data();
    void labeledFieldLayout();
    void labeledFieldRequiredMark();
    void labeledFieldFollowsInput();

    void renderedPage_data();
    void renderedPage();
};

void TestQmlControls::initTestCase()
{
    // The style is set before any QML loads, so every snippet uses the Basic controls underneath.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    // Offscreen there is no mouse that Qt Quick Controls would trust for
    // hovering; a desktop has one.
    qputenv("QT_QUICK_CONTROLS_HOVER_ENABLED", "1");
}

void TestQmlControls::init()
{
    // Set in init, this applies to every test function, so any QML warning fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
}

// ---------------------------------------------------------------- PvButton

void TestQmlControls::buttonLook_data()
{
    // A flat button expects a frame width of 0 and every other button expects 1. fill and frame
    // are specs for expectedColor.
    QTest::addColumn<bool>("primary");
    QTest::addColumn<bool>("danger");
    QTest::addColumn<bool>("flat");
    QTest::addColumn<ButtonState>("state");
    QTest::addColumn<QString>("fill");
    QTest::addColumn<QString>("frame");
    QTest::addColumn<int>("frameWidth");
    QTest::addColumn<QString>("label");

    using S = ButtonState;
    const QString hoveredDanger = QStringLiteral("#ccd43030"); // rgba(0.83, 0.19, 0.19, 0.8)
    const QString none = QStringLiteral("transparent");
    // label defaults to textPrimary. The disabled rows pass textDisabled instead.
    auto row = [](const char* name, bool primary, bool danger, bool flat, S state, const QString& fill,
                  const QString& frame, int width, const char* label = "textPrimary") {
        QTest::newRow(name) << primary << danger << flat << state << fill << frame << width
                            << QString::fromLatin1(label);
    };

    // For a plain button, hovering and a mouse press share the bgHover fill and the borderFocus
    // frame. A key press gets bgHover but keeps borderLight, because the pointer is not over the
    // button. Focus, checked and highlighted leave the plain look unchanged.
    row("plain at rest", false, false, false, S::Rest, "bgControl", "borderLight", 1);
    row("plain hovered", false, false, false, S::Hovered, "bgHover", "borderFocus", 1);
    row("plain pressed", false, false, false, S::MousePressed, "bgHover", "borderFocus", 1);
    row("plain key pressed", false, false, false, S::KeyPressed, "bgHover", "borderLight", 1);
    row("plain focused", false, false, false, S::Focused, "bgControl", "borderLight", 1);
    row("plain checked", false, false, false, S::Checked, "bgControl", "borderLight", 1);
    row("plain highlighted", false, false, false, S::Highlighted, "bgControl", "borderLight", 1);
    row("plain disabled", false, false, false, S::Disabled, "bgControl", "borderLight", 1, "textDisabled");
    // Disabling drops the fill to bgControl, but the frame still shows the hover.
    row("plain disabled hovered", false, false, false, S::DisabledHovered, "bgControl", "borderFocus", 1, "textDisabled");

    // A primary button draws no frame colour but keeps a width of 1, so its size matches a plain
    // button.
    row("primary at rest", true, false, false, S::Rest, "accent", none, 1);
    row("primary hovered", true, false, false, S::Hovered, "accentHover", none, 1);
    row("primary pressed", true, false, false, S::MousePressed, "accentPress", none, 1);
    row("primary key pressed", true, false, false, S::KeyPressed, "accentPress", none, 1);
    row("primary highlighted", true, false, false, S::Highlighted, "accent", none, 1);
    // A disabled primary button loses the accent and takes the plain disabled fill.
    row("primary disabled", true, false, false, S::Disabled, "bgControl", none, 1, "textDisabled");

    // Hover and mouse press light the danger frame. A key press changes only the fill.
    row("danger at rest", false, true, false, S::Rest, "danger", "danger", 1);
    row("danger hovered", false, true, false, S::Hovered, hoveredDanger, "dangerLight", 1);
    row("danger pressed", false, true, false, S::MousePressed, "dangerLight", "dangerLight", 1);
    row("danger key pressed", false, true, false, S::KeyPressed, "dangerLight", "danger", 1);
    row("danger focused", false, true, false, S::Focused, "danger", "danger", 1);
    row("danger checked", false, true, false, S::Checked, "danger", "danger", 1);
    row("danger disabled", false, true, false, S::Disabled, "bgControl", "danger", 1, "textDisabled");
    row("danger disabled hovered", false, true, false, S::DisabledHovered, "bgControl", "dangerLight", 1, "textDisabled");

    // When primary and danger are both set, danger wins: these rows repeat the danger rows.
    row("primary danger at rest", true, true, false, S::Rest, "danger", "danger", 1);
    row("primary danger hovered", true, true, false, S::Hovered, hoveredDanger, "dangerLight", 1);
    row("primary danger pressed", true, true, false, S::MousePressed, "dangerLight", "dangerLight", 1);
    row("primary danger key pressed", true, true, false, S::KeyPressed, "dangerLight", "danger", 1);
    row("primary danger disabled", true, true, false, S::Disabled, "bgControl", "danger", 1, "textDisabled");

    // A flat button is transparent at rest and has no frame, but hover and press still fill it.
    row("flat at rest", false, false, true, S::Rest, none, none, 0);
    row("flat hovered", false, false, true, S::Hovered, "bgHover", none, 0);
    row("flat pressed", false, false, true, S::MousePressed, "bgHover", none, 0);
    row("flat disabled", false, false, true, S::Disabled, "bgControl", none, 0, "textDisabled");

    // A flat primary button uses the accent hover and press colours without a frame.
    row("flat primary at rest", true, false, true, S::Rest, none, none, 0);
    row("flat primary hovered", true, false, true, S::Hovered, "accentHover", none, 0);
    row("flat primary pressed", true, false, true, S::MousePressed, "accentPress", none, 0);
    row("flat primary key pressed", true, false, true, S::KeyPressed, "accentPress", none, 0);

    // A flat danger button reuses the danger fills with no frame.
    row("flat danger at rest", false, true, true, S::Rest, none, none, 0);
    row("flat danger hovered", false, true, true, S::Hovered, hoveredDanger, none, 0);
    row("flat danger pressed", false, true, true, S::MousePressed, "dangerLight", none, 0);
    row("flat danger disabled", false, true, true, S::Disabled, "bgControl", none, 0, "textDisabled");
}

void TestQmlControls::buttonLook()
{
    QFETCH(bool, primary);
    QFETCH(bool, danger);
    QFETCH(bool, flat);
    QFETCH(ButtonState, state);
    QFETCH(QString, fill);
    QFETCH(QString, frame);
    QFETCH(int, frameWidth);
    QFETCH(QString, label);

    QmlFixture fixture;
    // These flags are spliced into the QML text below as property assignments.
    const QByteArray flags = QStringLiteral("primary: %1; danger: %2; flat: %3")
                                 .arg(primary ? "true" : "false", danger ? "true" : "false", flat ? "true" : "false")
                                 .toLatin1();
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    PvButton { objectName: "button"; x: 40; y: 40; text: "Apply"; )" + flags + R"( }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* button = QmlFixture::find(window, QStringLiteral("button"));
    QVERIFY(button);
    // The point (280, 180) lies inside the 300 by 200 window, below the button. The pointer starts
    // there, so no row begins hovered.
    const QPoint outside(280, 180);
    QTest::mouseMove(window, outside);

    switch (state) {
    case ButtonState::Rest:
        break;
    case ButtonState::Hovered:
        QTest::mouseMove(window, centreOf(button));
        // hovered is polled because it may be set only after the move event has been delivered.
        QTRY_VERIFY(button->property("hovered").toBool());
        break;
    case ButtonState::MousePressed:
        QTest::mouseMove(window, centreOf(button));
        QTest::mousePress(window, Qt::LeftButton, {}, centreOf(button));
        QTRY_VERIFY(button->property("hovered").toBool());
        break;
    case ButtonState::KeyPressed:
        // The button takes focus first so that Space reaches it. The pointer stays outside, which
        // the check after the switch relies on.
        button->forceActiveFocus();
        QTest::keyPress(window, Qt::Key_Space);
        break;
    case ButtonState::Focused:
        button->forceActiveFocus();
        QVERIFY(button->hasActiveFocus());
        break;
    case ButtonState::Checked:
        button->setProperty("checkable", true);
        button->setProperty("checked", true);
        QVERIFY(button->property("checked").toBool());
        break;
    case ButtonState::Highlighted:
        button->setProperty("highlighted", true);
        break;
    case ButtonState::Disabled:
        button->setEnabled(false);
        break;
    case ButtonState::DisabledHovered:
        // The button is hovered before it is disabled. The check below confirms it stays hovered,
        // which the disabled-hovered rows' frame colours depend on.
        QTest::mouseMove(window, centreOf(button));
        QTRY_VERIFY(button->property("hovered").toBool());
        button->setEnabled(false);
        QVERIFY(button->property("hovered").toBool());
        break;
    }
    const bool pressed = state == ButtonState::MousePressed || state == ButtonState::KeyPressed;
    QCOMPARE(button->property("pressed").toBool(), pressed);
    if (state == ButtonState::KeyPressed)
        QVERIFY(!button->property("hovered").toBool());

    // The fill is polled because it animates. The frame and the label must already be right.
    TRY_COMPARE_COLOR(fillOf(button), expectedColor(fixture, fill));
    COMPARE_COLOR(frameOf(button), expectedColor(fixture, frame));
    QCOMPARE(frameWidthOf(button), frameWidth);
    QCOMPARE(QmlFixture::eval(button, QStringLiteral("background.radius")).toInt(), 4);
    COMPARE_COLOR(QmlFixture::color(button, QStringLiteral("contentItem.color")), expectedColor(fixture, label));

    // These release the press or key started in the switch.
    if (state == ButtonState::MousePressed)
        QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(button));
    if (state == ButtonState::KeyPressed)
        QTest::keyRelease(window, Qt::Key_Space);
}

void TestQmlControls::buttonFadesOnlyTheFill()
{
    // The service starts dark. setIsDark(false) below switches it to light.
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    PvButton { objectName: "plain"; x: 20; y: 20; text: "Cancel" }
    PvButton { objectName: "primary"; x: 20; y: 80; text: "OK"; primary: true }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* plain = QmlFixture::find(window, QStringLiteral("plain"));
    QQuickItem* primary = QmlFixture::find(window, QStringLiteral("primary"));
    QVERIFY(plain && primary);

    // Disabling: the label changes at once, the fill trails.
    const QColor accent = fixture.themeColor("accent");
    primary->setEnabled(false);
    // The label takes the disabled colour in the same step as setEnabled.
    COMPARE_COLOR(QmlFixture::color(primary, QStringLiteral("contentItem.color")), fixture.themeColor("textDisabled"));
    COMPARE_COLOR(fillOf(primary), accent);
    TRY_COMPARE_COLOR(fillOf(primary), fixture.themeColor("bgControl"));

    // A theme switch: frame and label at once, fill through the animation.
    const QColor darkFill = fillOf(plain);
    service.setIsDark(false);
    COMPARE_COLOR(frameOf(plain), QColor(0xbb, 0xbb, 0xbb));
    COMPARE_COLOR(QmlFixture::color(plain, QStringLiteral("contentItem.color")), QColor(0x1e, 0x1e, 0x1e));
    COMPARE_COLOR(fillOf(plain), darkFill);
    TRY_COMPARE_COLOR(fillOf(plain), QColor(0xd4, 0xd4, 0xd4));
    // The primary button is still disabled, so its fill ends on the same colour as the plain
    // button's.
    TRY_COMPARE_COLOR(fillOf(primary), QColor(0xd4, 0xd4, 0xd4));
}

void TestQmlControls::buttonSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");

    // A pixelSize of 0 keeps the default font.
    QTest::newRow("empty label") << QString() << 0;
    QTest::newRow("short label") << QStringLiteral("OK") << 0;
    QTest::newRow("large font") << QStringLiteral("Test Connection") << 40;
}

void TestQmlControls::buttonSize()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);

    QmlFixture fixture;
    // The button is a property value of an Item and not shown in a window, so its size comes from
    // its bindings alone.
    QObject* holder = fixture.create(R"(
import QtQuick
import Pelvor
Item { property Item button: PvButton {} }
)");
    QVERIFY2(holder, qPrintable(fixture.errors()));
    auto* button = holder->property("button").value<QQuickItem*>();
    QVERIFY(button);
    button->setProperty("text", text);
    if (pixelSize > 0)
        QVERIFY(QmlFixture::eval(button, QStringLiteral("font.pixelSize = %1").arg(pixelSize)).isValid());

    auto* label = QmlFixture::item(button, QStringLiteral("contentItem"));
    QVERIFY(label);
    // The height stays 30 at any font size. The width is the label's implicit width plus 14 on
    // each side, which is why the label sits at x 14 and an empty label leaves 28.
    QCOMPARE(button->height(), 30.0);
    QCOMPARE(button->width(), label->implicitWidth() + 28);
    if (text.isEmpty())
        QCOMPARE(button->width(), 28.0);
    QCOMPARE(label->property("text").toString(), text);
    // Without an explicit size, the label uses 12 pixels.
    QCOMPARE(label->property("font").value<QFont>().pixelSize(), pixelSize > 0 ? pixelSize : 12);
    QCOMPARE(label->property("font").value<QFont>().family(), QStringLiteral("Segoe UI"));
    // The label fills the height and sits between the side paddings.
    QCOMPARE(label->x(), 14.0);
    QCOMPARE(label->y(), 0.0);
    QCOMPARE(label->height(), 30.0);
}

void TestQmlControls::singleLineHeight_data()
{
    QTest::addColumn<QByteArray>("control");
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<qreal>("height");

    // Each snippet leaves its brace open. The test appends the settings and closes both the
    // control and the holding Item, for example "PvButton { text: \"Sample\"; height: 44 } }".
    const QList<QByteArray> controls = {
        "PvButton { text: \"Sample\"; ",
        "PvTextField { text: \"Sample\"; ",
        "PvComboBox { model: [\"Sample\"]; ",
    };
    for (const QByteArray& control : controls) {
        // The row name uses the type, which is the text before the first space, such as PvButton.
        const QByteArray type = control.left(control.indexOf(' '));
        QTest::addRow("%s default", type.constData()) << control << QByteArray() << 30.0;
        // A 40-pixel font still gives a height of 30.
        QTest::addRow("%s large font", type.constData()) << control << QByteArray("font.pixelSize: 40") << 30.0;
        QTest::addRow("%s own height", type.constData()) << control << QByteArray("height: 44") << 44.0;
    }
}

void TestQmlControls::singleLineHeight()
{
    QFETCH(QByteArray, control);
    QFETCH(QByteArray, settings);
    QFETCH(qreal, height);

    QmlFixture fixture;
    QObject* holder = fixture.create("import QtQuick\nimport Pelvor\nItem { property Item control: " + control
                                     + settings + " } }");
    QVERIFY2(holder, qPrintable(fixture.errors()));
    auto* item = holder->property("control").value<QQuickItem*>();
    QVERIFY(item);
    // The implicit height stays 30 even when an explicit height overrides the actual height.
    QCOMPARE(item->implicitHeight(), 30.0);
    QCOMPARE(item->height(), height);
}

// ------------------------------------------------------------- PvTextField

void TestQmlControls::textFieldLook_data()
{
    // Every variant expects the same size and colours, so disabled, read-only and password fields
    // look like an editable one in both themes.
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QByteArray>("extra");

    for (bool dark : {true, false}) {
        const char* theme = dark ? "dark" : "light";
        QTest::addRow("%s editable", theme) << dark << QByteArray();
        QTest::addRow("%s disabled", theme) << dark << QByteArray("enabled: false");
        QTest::addRow("%s read-only", theme) << dark << QByteArray("readOnly: true");
        QTest::addRow("%s password", theme) << dark << QByteArray("echoMode: TextInput.Password");
    }
}

void TestQmlControls::textFieldLook()
{
    QFETCH(bool, dark);
    QFETCH(QByteArray, extra);

    FakeThemeService service(dark);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QObject* holder = fixture.create(R"(
import QtQuick
import Pelvor
Item { property Item field: PvTextField { placeholderText: "Host"; text: "localhost"; )" + extra + R"( } }
)");
    QVERIFY2(holder, qPrintable(fixture.errors()));
    auto* field = holder->property("field").value<QQuickItem*>();
    QVERIFY(field);

    // The fixed height and paddings match the button's height of 30.
    QCOMPARE(field->height(), 30.0);
    QCOMPARE(field->property("leftPadding").toReal(), 8.0);
    QCOMPARE(field->property("rightPadding").toReal(), 8.0);
    const QFont font = field->property("font").value<QFont>();
    QCOMPARE(font.family(), QStringLiteral("Segoe UI"));
    QCOMPARE(font.pixelSize(), 12);

    COMPARE_COLOR(field->property("color").value<QColor>(), fixture.themeColor("textPrimary"));
    COMPARE_COLOR(field->property("placeholderTextColor").value<QColor>(), fixture.themeColor("textDisabled"));
    COMPARE_COLOR(field->property("selectionColor").value<QColor>(), fixture.themeColor("accentMuted"));
    COMPARE_COLOR(field->property("selectedTextColor").value<QColor>(), fixture.themeColor("textWhite"));
    // The fill uses bgControl like the buttons, but the frame uses border rather than borderLight.
    COMPARE_COLOR(fillOf(field), fixture.themeColor("bgControl"));
    COMPARE_COLOR(frameOf(field), fixture.themeColor("border"));
    QCOMPARE(frameWidthOf(field), 1);
    QCOMPARE(QmlFixture::eval(field, QStringLiteral("background.radius")).toInt(), 4);
}

void TestQmlControls::textFieldFocusFrame()
{
    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    PvTextField { objectName: "first"; x: 20; y: 20; width: 200 }
    PvTextField { objectName: "second"; x: 20; y: 80; width: 200; readOnly: true }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* first = QmlFixture::find(window, QStringLiteral("first"));
    QQuickItem* second = QmlFixture::find(window, QStringLiteral("second"));
    QVERIFY(first && second);
    const QColor border = fixture.themeColor("border");
    const QColor focus = fixture.themeColor("borderFocus");

    // Gaining focus: 2 pixels at once, the colour fades in.
    first->forceActiveFocus();
    QVERIFY(first->hasActiveFocus());
    // The width jumps to 2 while the colour still shows border.
    QCOMPARE(frameWidthOf(first), 2);
    COMPARE_COLOR(frameOf(first), border);
    TRY_COMPARE_COLOR(frameOf(first), focus);

    // Moving on (to a read-only field, which still shows focus): both
    // widths change at once and both colours fade at the same time.
    second->forceActiveFocus();
    QVERIFY(second->hasActiveFocus());
    // The first field's frame drops to 1 at once but starts its fade from the focus colour.
    QCOMPARE(frameWidthOf(first), 1);
    QCOMPARE(frameWidthOf(second), 2);
    COMPARE_COLOR(frameOf(first), focus);
    COMPARE_COLOR(frameOf(second), border);
    TRY_COMPARE_COLOR(frameOf(first), border);
    TRY_COMPARE_COLOR(frameOf(second), focus);
}

void TestQmlControls::textFieldThemeSwitch()
{
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    PvTextField { objectName: "idle"; x: 20; y: 20; width: 200 }
    PvTextField { objectName: "focused"; x: 20; y: 80; width: 200 }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* idle = QmlFixture::find(window, QStringLiteral("idle"));
    QQuickItem* focused = QmlFixture::find(window, QStringLiteral("focused"));
    QVERIFY(idle && focused);
    focused->forceActiveFocus();
    // The test waits for the focus fade to finish, so the checks after the switch start from
    // settled colours.
    TRY_COMPARE_COLOR(frameOf(focused), fixture.themeColor("borderFocus"));
    // The idle frame's dark colour is kept to show that it is still in place right after the
    // switch.
    const QColor darkBorder = frameOf(idle);

    service.setIsDark(false);
    // Fill and text colours at once; the idle frame fades; the focus frame
    // has one colour for both themes.
    COMPARE_COLOR(fillOf(idle), QColor(0xd4, 0xd4, 0xd4));
    COMPARE_COLOR(idle->property("color").value<QColor>(), QColor(0x1e, 0x1e, 0x1e));
    COMPARE_COLOR(idle->property("placeholderTextColor").value<QColor>(), QColor(0x99, 0x99, 0x99));
    COMPARE_COLOR(idle->property("selectionColor").value<QColor>(), QColor(0xdc, 0xe9, 0xf8));
    COMPARE_COLOR(frameOf(idle), darkBorder);
    TRY_COMPARE_COLOR(frameOf(idle), QColor(0xd0, 0xd0, 0xd0));
    // The focused frame matches borderFocus right after the switch and keeps its width of 2.
    COMPARE_COLOR(frameOf(focused), fixture.themeColor("borderFocus"));
    QCOMPARE(frameWidthOf(focused), 2);
}

// -------------------------------------------------------------- PvComboBox

void TestQmlControls::comboBoxLook_data()
{
    QTest::addColumn<bool>("dark");
    // Only the text colour depends on enabled. Fill, frame and arrow stay the same.
    QTest::addColumn<bool>("enabled");

    QTest::newRow("dark") << true << true;
    QTest::newRow("dark disabled") << true << false;
    QTest::newRow("light") << false << true;
    QTest::newRow("light disabled") << false << false;
}

void TestQmlControls::comboBoxLook()
{
    QFETCH(bool, dark);
    QFETCH(bool, enabled);

    FakeThemeService service(dark);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 180; model: ["utf8mb4", "latin1"] }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QVERIFY(combo);
    // The control is disabled after loading, so the colours must follow the change.
    combo->setEnabled(enabled);

    auto* text = QmlFixture::item(combo, QStringLiteral("contentItem"));
    auto* arrow = QmlFixture::item(combo, QStringLiteral("indicator"));
    QVERIFY(text && arrow);

    QCOMPARE(combo->height(), 30.0);
    COMPARE_COLOR(fillOf(combo), fixture.themeColor("bgControl"));
    COMPARE_COLOR(frameOf(combo), fixture.themeColor("border"));
    QCOMPARE(frameWidthOf(combo), 1);
    QCOMPARE(QmlFixture::eval(combo, QStringLiteral("background.radius")).toInt(), 4);

    // With no currentIndex set, the first model entry is shown.
    QCOMPARE(text->property("text").toString(), QStringLiteral("utf8mb4"));
    COMPARE_COLOR(text->property("color").value<QColor>(),
                  fixture.themeColor(enabled ? "textPrimary" : "textDisabled"));
    // The text starts 12 pixels in: the control's padding plus its own.
    QCOMPARE(text->x() + text->property("leftPadding").toReal(), 12.0);
    QCOMPARE(text->property("elide").toInt(), int(Qt::ElideRight));

    QCOMPARE(arrow->property("text").toString(), QStringLiteral("\u25be"));
    COMPARE_COLOR(arrow->property("color").value<QColor>(), fixture.themeColor("textMuted"));
    QCOMPARE(arrow->property("font").value<QFont>().pixelSize(), 10);
    // The arrow's right edge sits 8 pixels inside the control's right edge and is centred
    // vertically.
    QCOMPARE(arrow->x() + arrow->width(), combo->width() - 8);
    QCOMPARE(arrow->y() + arrow->height() / 2, combo->height() / 2);

    // The arrow follows a change of width.
    combo->setWidth(240);
    // At width 240 the arrow ends at 240 - 8 = 232.
    QCOMPARE(arrow->x() + arrow->width(), 232.0);
}

void TestQmlControls::comboBoxPressFadesFill()
{
    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 300
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 180; model: ["utf8mb4", "latin1"] }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QVERIFY(combo);
    auto* popup = QmlFixture::eval(combo, QStringLiteral("popup")).value<QObject*>();
    QVERIFY(popup);

    // pressed is true at once, while the fill fades to bgHover.
    QTest::mousePress(window, Qt::LeftButton, {}, centreOf(combo));
    QVERIFY(combo->property("pressed").toBool());
    TRY_COMPARE_COLOR(fillOf(combo), fixture.themeColor("bgHover"));
    // The frame does not react to a press.
    QCOMPARE(frameWidthOf(combo), combo->hasActiveFocus() ? 2 : 1);

    // Releasing opens the popup; the fill fades back all the same.
    QTest::mouseRelease(window, Qt::LeftButton, {}, centreOf(combo));
    // The popup opens on release, not on press.
    QTRY_VERIFY(popup->property("visible").toBool());
    QVERIFY(!combo->property("pressed").toBool());
    // With the popup open, the fill still fades back to bgControl and the popup stays visible.
    TRY_COMPARE_COLOR(fillOf(combo), fixture.themeColor("bgControl"));
    QVERIFY(popup->property("visible").toBool());
}

void TestQmlControls::comboBoxFocusAndThemeSwitch()
{
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 300
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 180; model: ["utf8mb4", "latin1"] }
    PvTextField { objectName: "field"; x: 20; y: 100 }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QQuickItem* field = QmlFixture::find(window, QStringLiteral("field"));
    QVERIFY(combo && field);

    // Focus changes the frame at once, with no fade.
    combo->forceActiveFocus();
    QVERIFY(combo->hasActiveFocus());
    // Focus gives a frame width of 2 and the borderFocus colour with no wait. Moving focus away
    // restores both at once.
    QCOMPARE(frameWidthOf(combo), 2);
    COMPARE_COLOR(frameOf(combo), fixture.themeColor("borderFocus"));
    field->forceActiveFocus();
    QCOMPARE(frameWidthOf(combo), 1);
    // This is the unfocused frame colour in the dark theme.
    COMPARE_COLOR(frameOf(combo), QColor(0x3c, 0x3c, 0x3c));

    // A theme switch: text, arrow and frame at once, the fill fades.
    const QColor darkFill = fillOf(combo);
    service.setIsDark(false);
    // The frame, text, arrow and popup background all take their light values in the same step as
    // the switch.
    COMPARE_COLOR(frameOf(combo), QColor(0xd0, 0xd0, 0xd0));
    COMPARE_COLOR(QmlFixture::color(combo, QStringLiteral("contentItem.color")), QColor(0x1e, 0x1e, 0x1e));
    COMPARE_COLOR(QmlFixture::color(combo, QStringLiteral("indicator.color")), QColor(0x6e, 0x6e, 0x6e));
    COMPARE_COLOR(QmlFixture::color(combo, QStringLiteral("popup.background.color")), QColor(0xe8, 0xe8, 0xe8));
    // The fill still shows its dark value until the animation ends.
    COMPARE_COLOR(fillOf(combo), darkFill);
    TRY_COMPARE_COLOR(fillOf(combo), QColor(0xd4, 0xd4, 0xd4));
}

void TestQmlControls::comboBoxPopup_data()
{
    QTest::addColumn<QStringList>("entries");

    // The largest row, twelve entries, needs 28 * 12 + 2 = 338 pixels below y 50. That fits in the
    // 500-pixel window.
    QTest::newRow("empty") << QStringList();
    QTest::newRow("one entry") << QStringList{QStringLiteral("utf8mb4")};
    QTest::newRow("four character sets")
        << QStringList{QStringLiteral("utf8mb4"), QStringLiteral("utf8"), QStringLiteral("latin1"),
                       QStringLiteral("ascii")};
    QTest::newRow("twelve entries") << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
}

void TestQmlControls::comboBoxPopup()
{
    QFETCH(QStringList, entries);

    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 400; height: 500
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 180 }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QVERIFY(combo);
    // The model is set from C++ after loading, so the popup must follow a change made at run time.
    combo->setProperty("model", entries);
    auto* popup = QmlFixture::eval(combo, QStringLiteral("popup")).value<QObject*>();
    auto* list = QmlFixture::item(combo, QStringLiteral("popup.contentItem"));
    QVERIFY(popup && list);

    // Closed: no rows at all.
    QCOMPARE(list->property("count").toInt(), 0);
    // value(0) yields an empty string for an empty list, which is what an empty combo box shows.
    QCOMPARE(QmlFixture::item(combo, QStringLiteral("contentItem"))->property("text").toString(),
             entries.value(0));
    if (entries.isEmpty()) {
        // An empty popup is never opened. Its implicit height is only the constant 2 from the row
        // formula below.
        QCOMPARE(popup->property("implicitHeight").toReal(), 2.0);
        return;
    }

    // The popup is opened by method call rather than by a click, so the control's own press
    // handling plays no part.
    QMetaObject::invokeMethod(popup, "open");
    QTRY_VERIFY(popup->property("opened").toBool());
    QCOMPARE(list->property("count").toInt(), entries.size());
    // Forcing the layout makes the rows exist with their geometry before they are read.
    QMetaObject::invokeMethod(list, "forceLayout");
    // Each row is 28 pixels plus 2 in total. Four entries give 28 * 4 + 2 = 114.
    const qreal expectedHeight = 28 * entries.size() + 2;
    QCOMPARE(popup->property("height").toReal(), expectedHeight);
    QCOMPARE(popup->property("width").toReal(), combo->width());
    // The popup's x and y are relative to the control, so this puts it directly below.
    QCOMPARE(popup->property("y").toReal(), combo->height());
    QCOMPARE(popup->property("x").toReal(), 0.0);
    COMPARE_COLOR(QmlFixture::color(combo, QStringLiteral("popup.background.color")), fixture.themeColor("bgSurface"));
    COMPARE_COLOR(QmlFixture::color(combo, QStringLiteral("popup.background.border.color")), fixture.themeColor("border"));

    // The popup's top-left corner is the control's bottom-left corner.
    auto* popupItem = QmlFixture::item(combo, QStringLiteral("popup.contentItem.parent"));
    QVERIFY(popupItem);
    QCOMPARE(popupItem->mapToScene(QPointF(0, 0)), combo->mapToScene(QPointF(0, combo->height())));

    for (int i = 0; i < entries.size(); ++i) {
        QQuickItem* row = nullptr;
        // itemAtIndex returns null for a row that was not created. The failure text names the
        // index.
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        QVERIFY2(row, qPrintable(QString::number(i)));
        QCOMPARE(row->height(), 28.0);
        QCOMPARE(row->width(), combo->width());
        QCOMPARE(QmlFixture::eval(row, QStringLiteral("contentItem.text")).toString(), entries.at(i));
        COMPARE_COLOR(QmlFixture::color(row, QStringLiteral("contentItem.color")), fixture.themeColor("textPrimary"));
    }

    QMetaObject::invokeMethod(popup, "close");
    QTRY_VERIFY(!popup->property("visible").toBool());
    // Closing removes the rows again.
    QCOMPARE(list->property("count").toInt(), 0);
}

void TestQmlControls::comboBoxHighlightedRow()
{
    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 400; height: 400
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 180; model: ["utf8mb4", "utf8", "latin1", "ascii"] }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QVERIFY(combo);
    // The current entry is set before opening, so the popup starts with it highlighted.
    combo->setProperty("currentIndex", 2);
    combo->forceActiveFocus();
    auto* popup = QmlFixture::eval(combo, QStringLiteral("popup")).value<QObject*>();
    auto* list = QmlFixture::item(combo, QStringLiteral("popup.contentItem"));
    QVERIFY(popup && list);

    // Space opens the popup from the keyboard, which is also the path the key checks below follow.
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY(popup->property("opened").toBool());
    QMetaObject::invokeMethod(list, "forceLayout");

    auto rowFill = [&](int i) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        // Magenta stands for a missing row, so COMPARE_COLOR reports a wrong colour instead of
        // using a null item.
        return row ? fillOf(row) : QColor(Qt::magenta);
    };
    auto checkHighlight = [&](int highlighted) {
        for (int i = 0; i < 4; ++i) {
            // Only the highlighted row has the accent fill. Every row keeps textPrimary text, even
            // on the accent.
            COMPARE_COLOR(rowFill(i), i == highlighted ? fixture.themeColor("accent") : QColor(Qt::transparent));
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            QVERIFY(row);
            COMPARE_COLOR(QmlFixture::color(row, QStringLiteral("contentItem.color")), fixture.themeColor("textPrimary"));
        }
    };

    QCOMPARE(combo->property("highlightedIndex").toInt(), 2);
    checkHighlight(2);
    // The arrow keys move the accent at once; the current entry keeps no
    // mark of its own.
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(combo->property("highlightedIndex").toInt(), 3);
    checkHighlight(3);
    QTest::keyClick(window, Qt::Key_Up);
    QTest::keyClick(window, Qt::Key_Up);
    QCOMPARE(combo->property("highlightedIndex").toInt(), 1);
    checkHighlight(1);
    // Moving the highlight leaves currentIndex at 2.
    QCOMPARE(combo->property("currentIndex").toInt(), 2);

    // Enter takes the highlighted entry and closes the popup.
    QTest::keyClick(window, Qt::Key_Return);
    QTRY_VERIFY(!popup->property("visible").toBool());
    // Return picks the highlighted index 1, which is utf8.
    QCOMPARE(combo->property("currentText").toString(), QStringLiteral("utf8"));
}

void TestQmlControls::comboBoxModelReplaced()
{
    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 400; height: 400
    PvComboBox { objectName: "combo"; x: 20; y: 20; width: 120; model: ["a", "b"] }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* combo = QmlFixture::find(window, QStringLiteral("combo"));
    QVERIFY(combo);
    auto* popup = QmlFixture::eval(combo, QStringLiteral("popup")).value<QObject*>();
    auto* list = QmlFixture::item(combo, QStringLiteral("popup.contentItem"));
    QVERIFY(popup && list);

    combo->setProperty("model", QStringList{"x", "y", "z"});
    // While the popup is closed, the new model creates no rows.
    QCOMPARE(list->property("count").toInt(), 0);

    QMetaObject::invokeMethod(popup, "open");
    QTRY_VERIFY(popup->property("opened").toBool());
    // Three rows give 28 * 3 + 2 = 86.
    QCOMPARE(popup->property("height").toReal(), 86.0);

    combo->setProperty("model", QStringList{"one", "two", "three", "four", "five"});
    // Replacing the model while the popup is open rebuilds the rows. The popup grows to 28 * 5 + 2
    // = 142.
    QTRY_COMPARE(list->property("count").toInt(), 5);
    QTRY_COMPARE(popup->property("height").toReal(), 142.0);

    // A long current entry is cut with an ellipsis in the closed control.
    combo->setProperty("model", QStringList{QStringLiteral("utf8mb4_unicode_520_ci_with_a_very_long_name")});
    combo->setProperty("currentIndex", 0);
    auto* text = QmlFixture::item(combo, QStringLiteral("contentItem"));
    QVERIFY(text);
    // truncated is polled because the text is laid out after the model and index change.
    QTRY_VERIFY(text->property("truncated").toBool());
}

// ------------------------------------------------------------ LabeledField

void TestQmlControls::labeledFieldLayout_data()
{
    QTest::addColumn<QByteArray>("input");
    // slotHeight is 30 with no control or with a 30-pixel control, and follows a taller control's
    // implicit height, such as 48.
    QTest::addColumn<qreal>("slotHeight");

    QTest::newRow("no control") << QByteArray() << 30.0;
    QTest::newRow("text field") << QByteArray("input: PvTextField { width: parent.width }") << 30.0;
    QTest::newRow("combo box") << QByteArray("input: PvComboBox { width: parent.width; model: [\"a\"] }") << 30.0;
    QTest::newRow("taller control") << QByteArray("input: Rectangle { implicitHeight: 48; width: 10 }") << 48.0;
}

void TestQmlControls::labeledFieldLayout()
{
    QFETCH(QByteArray, input);
    QFETCH(qreal, slotHeight);

    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import QtQuick.Layouts
import Pelvor
Window {
    width: 400; height: 200
    ColumnLayout {
        x: 20; y: 20; width: 240
        LabeledField { objectName: "field"; Layout.fillWidth: true; label: "Host"; )" + input + R"( }
    }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* field = QmlFixture::find(window, QStringLiteral("field"));
    QVERIFY(field);
    // The caption is the field's first child and the slot is its second. The test depends on that
    // order.
    auto* caption = QmlFixture::item(field, QStringLiteral("children[0]"));
    auto* slot = QmlFixture::item(field, QStringLiteral("children[1]"));
    QVERIFY(caption && slot);

    QCOMPARE(caption->property("text").toString(), QStringLiteral("Host"));
    COMPARE_COLOR(caption->property("color").value<QColor>(), fixture.themeColor("textMuted"));
    QCOMPARE(caption->property("font").value<QFont>().pixelSize(), 11);
    QCOMPARE(caption->property("font").value<QFont>().family(), QStringLiteral("Segoe UI"));

    QCOMPARE(caption->y(), 0.0);
    QCOMPARE(caption->width(), 240.0);
    QCOMPARE(slot->width(), 240.0);
    // The slot starts 4 pixels below the caption. The field's implicit height is caption + 4 +
    // slot: a 15-pixel caption with a 30-pixel slot gives 49.
    QCOMPARE(slot->y(), caption->height() + 4);
    QCOMPARE(slot->height(), slotHeight);
    QCOMPARE(field->implicitHeight(), caption->height() + 4 + slotHeight);
    // The slot does not clip, so anything its control draws past its bounds stays visible.
    QVERIFY(!slot->clip());

    // A control that binds its width to the slot fills it; it starts at the
    // slot's top-left corner.
    if (!input.isEmpty()) {
        // The control is the slot's first child.
        QQuickItem* control = slot->childItems().value(0);
        QVERIFY(control);
        QCOMPARE(control->position(), QPointF(0, 0));
        // Only controls that bind to parent.width are checked for 240. The Rectangle keeps its
        // width of 10.
        if (input.contains("parent.width"))
            QCOMPARE(control->width(), 240.0);
    }
}

void TestQmlControls::labeledFieldRequiredMark()
{
    FakeThemeService service(true);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import QtQuick.Layouts
import Pelvor
Window {
    width: 400; height: 200
    ColumnLayout {
        x: 20; y: 20; width: 240
        LabeledField { objectName: "field"; Layout.fillWidth: true; label: "Name"
                       input: PvTextField { width: parent.width } }
    }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* field = QmlFixture::find(window, QStringLiteral("field"));
    QVERIFY(field);
    auto* caption = QmlFixture::item(field, QStringLiteral("children[0]"));
    auto* slot = QmlFixture::item(field, QStringLiteral("children[1]"));
    // The required mark is a child of the caption, not of the field.
    auto* mark = QmlFixture::item(field, QStringLiteral("children[0].children[0]"));
    QVERIFY(caption && slot && mark);

    // The mark is hidden until required is set.
    QVERIFY(!mark->isVisible());
    const QPointF captionAt = caption->position();
    const QPointF slotAt = slot->position();
    const qreal height = field->implicitHeight();

    field->setProperty("required", true);
    QVERIFY(mark->isVisible());
    QCOMPARE(mark->property("text").toString(), QStringLiteral(" *"));
    COMPARE_COLOR(mark->property("color").value<QColor>(), fixture.themeColor("danger"));
    // The mark uses the caption's font.
    QCOMPARE(mark->property("font").value<QFont>(), caption->property("font").value<QFont>());
    // Right after the caption's text, on its line: inside the field, not
    // beside whatever follows it.
    QCOMPARE(mark->mapToItem(field, QPointF(0, 0)), QPointF(caption->property("contentWidth").toReal(), 0));
    // The mark's right edge stays within the field's width.
    QVERIFY(mark->mapToItem(field, QPointF(mark->width(), 0)).x() < field->width());
    // Showing the mark moves nothing.
    QCOMPARE(caption->position(), captionAt);
    QCOMPARE(slot->position(), slotAt);
    QCOMPARE(field->implicitHeight(), height);

    // Theme switch: the caption recolours at once.
    service.setIsDark(false);
    // This is the light caption colour.
    COMPARE_COLOR(caption->property("color").value<QColor>(), QColor(0x6e, 0x6e, 0x6e));

    // Clearing required hides the mark again, and still nothing moves.
    field->setProperty("required", false);
    QVERIFY(!mark->isVisible());
    QCOMPARE(caption->position(), captionAt);
    QCOMPARE(slot->position(), slotAt);
}

void TestQmlControls::labeledFieldFollowsInput()
{
    QmlFixture fixture;
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import Pelvor
Window {
    width: 300; height: 200
    LabeledField {
        objectName: "field"
        width: 200
        label: "Two"
        input: [
            Rectangle { objectName: "first"; implicitHeight: 30; implicitWidth: 50 },
            Rectangle { objectName: "second"; implicitHeight: 60; implicitWidth: 80 }
        ]
    }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* field = QmlFixture::find(window, QStringLiteral("field"));
    QVERIFY(field);
    auto* caption = QmlFixture::item(field, QStringLiteral("children[0]"));
    auto* slot = QmlFixture::item(field, QStringLiteral("children[1]"));
    QVERIFY(caption && slot);
    QCOMPARE(slot->childItems().size(), 2);
    QQuickItem* first = slot->childItems().at(0);
    QQuickItem* second = slot->childItems().at(1);
    QCOMPARE(first->objectName(), QStringLiteral("first"));
    QCOMPARE(second->objectName(), QStringLiteral("second"));

    // The slot follows the first control only; neither is moved or stretched.
    QCOMPARE(slot->height(), 30.0);
    // The second control also sits at (0, 0), on top of the first.
    QCOMPARE(second->position(), QPointF(0, 0));
    QCOMPARE(first->width(), 50.0);
    QCOMPARE(second->width(), 80.0);

    // Raising the first control's implicit height resizes the slot and the field's implicit
    // height.
    first->setImplicitHeight(44);
    QTRY_COMPARE(slot->height(), 44.0);
    QTRY_COMPARE(field->implicitHeight(), caption->height() + 4 + 44);

    second->setImplicitHeight(90);
    // The test waits briefly to give any binding a chance to react to the second control. The slot
    // keeps its height of 44.
    QTest::qWait(50);
    QCOMPARE(slot->height(), 44.0);
}

// --------------------------------------------------------- rendered page

void TestQmlControls::renderedPage_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

void TestQmlControls::renderedPage()
{
    QFETCH(bool, dark);

    FakeThemeService service(dark);
    QmlFixture fixture;
    fixture.setThemeService(&service);
    // The page uses the Theme colours directly, so its window fill and text follow the service's
    // theme.
    QQuickWindow* window = fixture.showWindow(R"(
import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pelvor
Window {
    width: 520; height: 380
    color: Theme.bgPanel
    ColumnLayout {
        x: 20; y: 20; width: 480
        spacing: 12
        Text {
            text: "New Database"
            color: Theme.textPrimary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSizeMd
            font.weight: Font.DemiBold
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 24
            LabeledField {
                Layout.fillWidth: true; Layout.preferredWidth: 1
                label: "Database name"
                required: true
                input: PvTextField { objectName: "name"; width: parent.width; placeholderText: "my_database" }
            }
            LabeledField {
                Layout.fillWidth: true; Layout.preferredWidth: 1
                label: "Host"
                input: PvTextField { objectName: "host"; width: parent.width; text: "localhost" }
            }
        }
        RowLayout {
            spacing: 8
            PvButton { objectName: "plain"; text: "Cancel" }
            PvButton { objectName: "primary"; text: "OK"; primary: true }
            PvButton { text: "Drop"; danger: true }
            PvButton { text: "Flat"; flat: true }
            PvButton { text: "Disabled"; primary: true; enabled: false }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 24
            LabeledField {
                Layout.fillWidth: true; Layout.preferredWidth: 1
                label: "Character set"
                input: PvComboBox { objectName: "charset"; width: parent.width; model: ["utf8mb4", "utf8", "latin1", "ascii"] }
            }
            LabeledField {
                Layout.fillWidth: true; Layout.preferredWidth: 1
                label: "Password"
                input: PvTextField { width: parent.width; text: "secret"; echoMode: TextInput.Password }
            }
        }
    }
}
)");
    QVERIFY2(window, qPrintable(fixture.errors()));
    QQuickItem* host = QmlFixture::find(window, QStringLiteral("host"));
    QQuickItem* charset = QmlFixture::find(window, QStringLiteral("charset"));
    QVERIFY(host && charset);
    // The character-set list open from the keyboard, its second row
    // highlighted; the combo box keeps the focus frame.
    auto* popup = QmlFixture::eval(charset, QStringLiteral("popup")).value<QObject*>();
    QVERIFY(popup);
    charset->forceActiveFocus();
    QTest::keyClick(window, Qt::Key_Space);
    QTRY_VERIFY(popup->property("opened").toBool());
    QTest::keyClick(window, Qt::Key_Down);
    QCOMPARE(charset->property("highlightedIndex").toInt(), 1);
    // The test waits for the fill to settle at bgControl, so the grab holds no in-between colour
    // from the press or focus fade.
    TRY_COMPARE_COLOR(fillOf(charset), fixture.themeColor("bgControl"));

    const QImage image = window->grabWindow();
    QVERIFY(!image.isNull());
    // When this variable names a folder, the grab is saved there for viewing. The folder is
    // created first if needed.
    const QString folder = qEnvironmentVariable("PELVOR_QML_GRAB_DIR");
    if (!folder.isEmpty()) {
        QDir().mkpath(folder);
        QVERIFY(image.save(folder + (dark ? "/controls-dark.png" : "/controls-light.png")));
    }

    // Sample the drawn pixels: inside the frame, away from the text.
    const qreal ratio = image.devicePixelRatio();
    auto pixelAt = [&](QQuickItem* item, QPointF local) {
        const QPoint p = (item->mapToScene(local) * ratio).toPoint();
        return QColor(image.pixel(p));
    };
    // 4 pixels in from the left and at half height lies inside the frame but before the text,
    // which starts at a padding of 8 in a text field and 14 in a button.
    auto insideLeft = [](QQuickItem* item) { return QPointF(4, item->height() / 2); };

    // Point (2, 2) lies outside the layout, which starts at (20, 20), so it shows the window
    // colour.
    COMPARE_COLOR(QColor(image.pixel(2, 2)), fixture.themeColor("bgPanel"));
    QQuickItem* name = QmlFixture::find(window, QStringLiteral("name"));
    QQuickItem* plain = QmlFixture::find(window, QStringLiteral("plain"));
    QQuickItem* primary = QmlFixture::find(window, QStringLiteral("primary"));
    auto* list = QmlFixture::item(charset, QStringLiteral("popup.contentItem"));
    QVERIFY(name && plain && primary && list);
    COMPARE_COLOR(pixelAt(name, insideLeft(name)), fixture.themeColor("bgControl"));
    // The top-middle pixel lies on the 1-pixel frame.
    COMPARE_COLOR(pixelAt(name, QPointF(name->width() / 2, 0)), fixture.themeColor("border"));
    COMPARE_COLOR(pixelAt(host, QPointF(host->width() / 2, 0)), fixture.themeColor("border"));
    COMPARE_COLOR(pixelAt(charset, insideLeft(charset)), fixture.themeColor("bgControl"));
    // Row 1 lies within the 2-pixel focus frame, which the combo box keeps while its popup is
    // open.
    COMPARE_COLOR(pixelAt(charset, QPointF(charset->width() / 2, 1)), fixture.themeColor("borderFocus"));
    COMPARE_COLOR(pixelAt(plain, insideLeft(plain)), fixture.themeColor("bgControl"));
    COMPARE_COLOR(pixelAt(primary, insideLeft(primary)), fixture.themeColor("accent"));

    // Popup rows: the highlighted one on the accent, the others on the
    // popup's own surface.
    QMetaObject::invokeMethod(list, "forceLayout");
    // Row 1 is the one that Key_Down highlighted above.
    for (int i = 0; i < 4; ++i) {
        QQuickItem* row = nullptr;
        QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
        QVERIFY(row);
        COMPARE_COLOR(pixelAt(row, QPointF(4, row->height() / 2)),
                      fixture.themeColor(i == 1 ? "accent" : "bgSurface"));
    }
}

PELVOR_TEST_MAIN(TestQmlControls)
#include "tst_qmlcontrols.moc"
