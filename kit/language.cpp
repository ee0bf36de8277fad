#include "kit/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {

// Installs one translation for the application's lifetime; false when it cannot be loaded.
bool install(const QString &name, const QString &folder)
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(name, folder) && QCoreApplication::installTranslator(translator))
        return true;
    delete translator;
    return false;
}

} // namespace

bool installLanguage(const QString &language)
{
    if (language != QLatin1String("pl"))
        return true;
    // Qt's own first: the translation installed last is asked first, so the program's own wins.
    const bool qt = install(QStringLiteral("qtbase_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    const bool own = install(QStringLiteral("valdor_pl"), QStringLiteral(":/i18n"));
    return qt && own;
}
