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
// "../" path), which passes by the include folders.
class TestSourceLayers : public QObject
{
    Q_OBJECT

private slots:
    void includesFollowTheLayers();
};

namespace {

struct Layer
{
    QString name;
    // "core/" for a whole folder, "sqltext/sqlquoting.h" for one header.
    QStringList sees;
    // Paths relative to src/.
    QSet<QString> sources;
};

// The manifest the build writes: "layer <name>", then its "sees <entry>"
// and "source <path>" lines.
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
            layers.append(Layer{value, {}, {}});
        else if (line.startsWith(QLatin1String("sees ")) && !layers.isEmpty())
            layers.last().sees.append(value);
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

} // namespace

void TestSourceLayers::includesFollowTheLayers()
{
    QString error;
    const QList<Layer> layers = readLayers(&error);
    QVERIFY2(!layers.isEmpty(), qPrintable(error));

    QHash<QString, const Layer*> owners;
    QSet<QString> folders;
    for (const Layer& layer : layers) {
        for (const QString& source : layer.sources) {
            owners.insert(source, &layer);
            folders.insert(source.section(QLatin1Char('/'), 0, 0));
        }
    }
    QVERIFY(folders.contains(QStringLiteral("core")));

    const QString root = QStringLiteral(PELVOR_SOURCE_ROOT);
    static const QRegularExpression includeLine(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""),
                                                QRegularExpression::MultilineOption);
    QStringList faults;
    int checked = 0;
    for (const QString& folder : std::as_const(folders)) {
        QDirIterator files(root + QLatin1Char('/') + folder, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                           QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = path.mid(root.size() + 1);
            const Layer* owner = owners.value(relative);
            if (!owner) {
                faults.append(QStringLiteral("src/%1 lies in a layer's folder but no layer builds it").arg(relative));
                continue;
            }
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            const QString text = QString::fromUtf8(file.readAll());
            const QString directory = relative.section(QLatin1Char('/'), 0, -2);
            auto matches = includeLine.globalMatch(text);
            while (matches.hasNext()) {
                const QString include = matches.next().captured(1);
                ++checked;
                // The meta-object code of a class of the same target.
                if (include.startsWith(QLatin1String("moc_")))
                    continue;
                const bool fits = include.contains(QLatin1Char('/'))
                    ? !include.contains(QLatin1String("..")) && sees(*owner, include)
                    : owner->sources.contains(directory + QLatin1Char('/') + include);
                if (!fits)
                    faults.append(QStringLiteral("src/%1 (%2) includes \"%3\"").arg(relative, owner->name, include));
            }
        }
    }
    QVERIFY(checked > 0);
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

PELVOR_TEST_MAIN(TestSourceLayers)
#include "tst_sourcelayers.moc"
