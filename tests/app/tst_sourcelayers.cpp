#include "testmain.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

// Every file in a layer's folder of src/ is built by that layer, and every
// header it includes is one the layer sees: its own or one of a layer it
// links. The build refuses most wrong includes by itself, since each layer
// compiles against its own include folder; this holds the rest to the same
// arrows: a file in a layer's folder that another target builds, and an
// include the compiler finds beside the including file (a bare name or a
// "../" path), which passes by the include folders. The engine's layers
// link no Qt GUI module, and transfer's dialogs are the window's to open.
class TestSourceLayers : public QObject
{
    Q_OBJECT

private slots:
    void includesFollowTheLayers();
    void engineLinksNoGui_data();
    void engineLinksNoGui();
    void onlyTheWindowOpensTransferDialogs();
};

namespace {

struct Layer
{
    QString name;
    // "core/" for a whole folder, "sqltext/sqlquoting.h" for one header.
    QStringList sees;
    // The targets it links, layers and others ("Qt6::Core").
    QStringList links;
    // Paths relative to src/.
    QSet<QString> sources;
};

// The manifest the build writes: "layer <name>", then its "sees <entry>",
// "links <target>" and "source <path>" lines.
QList<Layer> readLayers(QString* error)
{
    QFile file(QStringLiteral(PELVOR_LAYERS_FILE));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *error = file.errorString();
        return {};
    }
    QList<Layer> layers;
    QTextStream in(&file);
    while (!in.atEnd()) {
        const QString line = in.readLine();
        const QString value = line.section(QLatin1Char(' '), 1);
        if (line.startsWith(QLatin1String("layer ")))
            layers.append(Layer{value, {}, {}, {}});
        else if (line.startsWith(QLatin1String("sees ")) && !layers.isEmpty())
            layers.last().sees.append(value);
        else if (line.startsWith(QLatin1String("links ")) && !layers.isEmpty())
            layers.last().links.append(value);
        else if (line.startsWith(QLatin1String("source ")) && !layers.isEmpty())
            layers.last().sources.insert(value);
    }
    return layers;
}

bool sees(const Layer& layer, const QString& include)
{
    for (const QString& entry : layer.sees) {
        if (entry.endsWith(QLatin1Char('/')) ? include.startsWith(entry) : include == entry)
            return true;
    }
    return false;
}

// A quoted include of a file in a layer's folder.
struct Include
{
    QString file; // relative to src/
    const Layer* owner;
    QString header;
};

// The layers, and every quoted include of every file in their folders.
struct Sources
{
    QList<Layer> layers;
    QList<Include> includes;
    // Files in a layer's folder that no layer builds.
    QStringList orphans;
    QString error;
};

// False, with `error` set, when the manifest or a file cannot be read.
bool readSources(Sources* sources)
{
    const QList<Layer>& layers = sources->layers = readLayers(&sources->error);
    if (layers.isEmpty()) {
        if (sources->error.isEmpty())
            sources->error = QStringLiteral("the manifest names no layer");
        return false;
    }
    QHash<QString, const Layer*> owners;
    QSet<QString> folders;
    for (const Layer& layer : layers) {
        for (const QString& source : layer.sources) {
            owners.insert(source, &layer);
            folders.insert(source.section(QLatin1Char('/'), 0, 0));
        }
    }
    const QString root = QStringLiteral(PELVOR_SOURCE_ROOT);
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
    for (const QString& folder : std::as_const(folders)) {
        QDirIterator files(root + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = path.mid(root.size() + 1);
            const Layer* owner = owners.value(relative);
            if (!owner) {
                sources->orphans.append(relative);
                continue;
            }
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                sources->error = path + QStringLiteral(": ") + file.errorString();
                return false;
            }
            auto matches = includeLine.globalMatch(QString::fromUtf8(file.readAll()));
            while (matches.hasNext())
                sources->includes.append(Include{relative, owner, matches.next().captured(1)});
        }
    }
    return true;
}

const Layer* findLayer(const QList<Layer>& layers, const QString& name)
{
    for (const Layer& layer : layers) {
        if (layer.name == name)
            return &layer;
    }
    return nullptr;
}

} // namespace

void TestSourceLayers::includesFollowTheLayers()
{
    Sources sources;
    QVERIFY2(readSources(&sources), qPrintable(sources.error));
    QVERIFY(!sources.includes.isEmpty());

    QStringList faults;
    for (const QString& orphan : std::as_const(sources.orphans))
        faults.append(QStringLiteral("src/%1 lies in a layer's folder but no layer builds it").arg(orphan));
    for (const Include& include : std::as_const(sources.includes)) {
        // The meta-object code of a class of the same target.
        if (include.header.startsWith(QLatin1String("moc_")))
            continue;
        const QString directory = include.file.section(QLatin1Char('/'), 0, -2);
        const bool fits = include.header.contains(QLatin1Char('/'))
            ? !include.header.contains(QLatin1String("..")) && sees(*include.owner, include.header)
            : include.owner->sources.contains(directory + QLatin1Char('/') + include.header);
        if (!fits)
            faults.append(QStringLiteral("src/%1 (%2) includes \"%3\"").arg(include.file, include.owner->name,
                                                                          include.header));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The engine builds, runs and tests without the Qt GUI: neither these
// layers nor any layer they link, however far down, link a Qt GUI module.
void TestSourceLayers::engineLinksNoGui_data()
{
    QTest::addColumn<QString>("layer");
    QTest::newRow("sqltext") << QStringLiteral("pelvor_sqltext");
    QTest::newRow("core") << QStringLiteral("pelvor_core");
    QTest::newRow("sql") << QStringLiteral("pelvor_sql");
}

void TestSourceLayers::engineLinksNoGui()
{
    QFETCH(QString, layer);
    QString error;
    const QList<Layer> layers = readLayers(&error);
    QVERIFY2(!layers.isEmpty(), qPrintable(error));
    const Layer* start = findLayer(layers, layer);
    QVERIFY2(start, qPrintable(layer));
    QVERIFY2(!start->links.isEmpty(), "the build wrote no links of the layer");

    static const QRegularExpression guiModule(
        QStringLiteral("^Qt6?::(Gui|Widgets|Qml|Quick|Svg|OpenGL|PrintSupport)"));
    QStringList faults;
    // Each layer reached with the path that reached it.
    QList<QPair<const Layer*, QString>> pending{{start, layer}};
    QSet<QString> visited{layer};
    while (!pending.isEmpty()) {
        const auto [current, path] = pending.takeFirst();
        for (const QString& link : current->links) {
            const QString through = path + QStringLiteral(" -> ") + link;
            if (guiModule.match(link).hasMatch())
                faults.append(through);
            const Layer* linked = findLayer(layers, link);
            if (linked && !visited.contains(link)) {
                visited.insert(link);
                pending.append({linked, through});
            }
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// The data and query tabs ask for an export or an import; the window opens
// the dialog. Only transfer itself and the window include its dialogs.
void TestSourceLayers::onlyTheWindowOpensTransferDialogs()
{
    Sources sources;
    QVERIFY2(readSources(&sources), qPrintable(sources.error));

    static const QRegularExpression transferDialog(QStringLiteral("^transfer/\\w*(dialog|wizard)\\.h$"));
    const QSet<QString> openers{QStringLiteral("pelvor_transfer"), QStringLiteral("pelvor_mainwindow")};
    QStringList faults;
    bool windowOpensOne = false;
    for (const Include& include : std::as_const(sources.includes)) {
        if (!transferDialog.match(include.header).hasMatch())
            continue;
        if (include.owner->name == QLatin1String("pelvor_mainwindow"))
            windowOpensOne = true;
        if (!openers.contains(include.owner->name))
            faults.append(QStringLiteral("src/%1 (%2) includes \"%3\"").arg(include.file, include.owner->name,
                                                                          include.header));
    }
    // The pattern still names the dialogs the window includes.
    QVERIFY(windowOpensOne);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

PELVOR_TEST_MAIN(TestSourceLayers)
#include "tst_sourcelayers.moc"
