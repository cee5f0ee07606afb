/*
 * Looks an icon up by name in the bundled theme, after installing that theme for the application
 * on first use, and hands Qt the bundled files as a fallback icon.
 */
#include "themeicons.h"

#include <QFile>

namespace {

const QString bundledTheme = QStringLiteral("hosticons");

void useBundledTheme()
{
    static const bool done = [] {
        // Read before setThemeName below replaces it, or the desktop's theme could not become the
        // fallback.
        const QString desktop = QIcon::themeName();
        QStringList paths = QIcon::themeSearchPaths();
        if (!paths.contains(QStringLiteral(":/icons")))
            paths.prepend(QStringLiteral(":/icons"));
        QIcon::setThemeSearchPaths(paths);
        if (!desktop.isEmpty() && desktop != bundledTheme)
            QIcon::setFallbackThemeName(desktop);
        QIcon::setThemeName(bundledTheme);
        return true;
    }();
    Q_UNUSED(done);
}

QIcon bundledFiles(const QString &name)
{
    QIcon icon;
    // Sizes without a file are skipped, so an unknown name gives a null icon.
    for (const char *size : { "24x24", "48x48" }) {
        const QString file = QStringLiteral(":/icons/%1/%2/actions/%3.png")
                                 .arg(bundledTheme, QLatin1String(size), name);
        if (QFile::exists(file))
            icon.addFile(file);
    }
    return icon;
}

} // namespace

QIcon themeIcon(const QString &name)
{
    if (name.isEmpty())
        return QIcon();
    useBundledTheme();
    return QIcon::fromTheme(name, bundledFiles(name));
}
