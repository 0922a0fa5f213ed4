#pragma once

#include <QSettings>

// Where the program keeps its settings: three scopes, each opened with an
// explicit organisation and application, whatever the running application
// is called. Make a QSettings where a value is read or written and drop it
// at once.
namespace AppSettings {

// ("PelvorTeam", "Pelvor"): the theme switch and the profile key text.
QSettings themeScope();
// ("Pelvor", "Pelvor"): the tree's groups and the folders the tools remember.
QSettings windowScope();
// ("Pelvor", "App"): the folder of the last profile import or export.
QSettings profileFolderScope();

// themeScope()
inline constexpr char darkModeKey[] = "ui/darkMode";
inline constexpr char profileSaltKey[] = "security/profileSalt";

// windowScope()
inline constexpr char groupsKey[] = "groups";
inline constexpr char lastDumpFolderKey[] = "lastDumpFolder";
inline constexpr char lastExportFolderKey[] = "lastExportFolder";

// profileFolderScope()
inline constexpr char lastProfileDirKey[] = "LastProfileDir";

} // namespace AppSettings
